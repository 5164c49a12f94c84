#include "engine/2d/Node.h"

namespace cocos2d {

Node::Node() : _tag(INVALID_TAG)
{
}

Node::~Node() = default;

Node* Node::create()
{
    Node* node = new Node();
    node->autorelease();
    return node;
}

} // namespace cocos2d
