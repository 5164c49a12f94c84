/*
 * Places each child from the node's absolute position, the child's ratio and its offset. addChild
 * records these in a list beside the child list and sets the first position; visit moves the
 * children again once the absolute position has changed. Both removal methods keep the two lists
 * in step.
 */
#include "engine/2d/ParallaxNode.h"

#include <algorithm>
#include <string>

#include "engine/base/Log.h"

namespace cocos2d {

ParallaxNode* ParallaxNode::create()
{
    auto* node = new ParallaxNode();
    return autoreleaseIfInitialised(node, node->init());
}

ParallaxNode::~ParallaxNode() = default;

void ParallaxNode::addChild(Node* child, int z, const Vec2& parallaxRatio, const Vec2& positionOffset)
{
    if (!child) {
        log("-----ParallaxNode::addChild: null child-----");
        return;
    }
    if (child->getParent()) {
        log("-----ParallaxNode::addChild: child already added to a parent-----");
        return;
    }
    _parallaxArray.push_back(PointObject{parallaxRatio, positionOffset, child});
    Vec2 pos = absolutePosition();
    // With the node at x = 100, ratio 0.5 and offset 10 this gives -100 + 50 + 10 = -40, so the
    // child appears at 60. It is set here because visit leaves children alone while the node
    // stands still.
    pos.x = -pos.x + pos.x * parallaxRatio.x + positionOffset.x;
    pos.y = -pos.y + pos.y * parallaxRatio.y + positionOffset.y;
    child->setPosition(pos);
    Node::addChild(child, z, child->getName());
}

namespace {

void refusePlainAdd()
{
    log("-----ParallaxNode: use addChild(child, z, parallaxRatio, positionOffset)-----");
}

} // namespace

void ParallaxNode::addChild(Node*, int, int)
{
    refusePlainAdd();
}

void ParallaxNode::addChild(Node*, int, const std::string&)
{
    refusePlainAdd();
}

void ParallaxNode::removeChild(Node* child, bool cleanup)
{
    // The entry goes first: it holds a plain pointer, which would dangle if the base call released
    // the last reference to the child.
    _parallaxArray.erase(std::remove_if(_parallaxArray.begin(), _parallaxArray.end(),
                                        [child](const PointObject& p) { return p.child == child; }),
                         _parallaxArray.end());
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    _parallaxArray.clear();
    Node::removeAllChildrenWithCleanup(cleanup);
}

Vec2 ParallaxNode::absolutePosition() const
{
    Vec2 position = _position;
    // A plain sum of positions; the scale and rotation of ancestors do not enter into it.
    for (const Node* node = _parent; node; node = node->getParent())
        position = position + node->getPosition();
    return position;
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    const Vec2 position = absolutePosition();
    if (!position.equals(_lastPosition)) {
        for (const PointObject& point : _parallaxArray)
            point.child->setPosition(-position.x + position.x * point.ratio.x + point.offset.x,
                                     -position.y + position.y * point.ratio.y + point.offset.y);
        _lastPosition = position;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace cocos2d
