#include "engine/cocostudio/timeline/ActionTimelineNode.h"

using namespace cocos2d;

namespace cocostudio {
namespace timeline {

ActionTimelineNode* ActionTimelineNode::create(Node* root, ActionTimeline* action)
{
    auto* node = new ActionTimelineNode();
    return autoreleaseIfInitialised(node, node->init(root, action));
}

ActionTimelineNode::ActionTimelineNode() = default;

ActionTimelineNode::~ActionTimelineNode() { CC_SAFE_RELEASE(_action); }

bool ActionTimelineNode::init(Node* root, ActionTimeline* action)
{
    if (!Node::init())
        return false;
    setRoot(root);
    setActionTimeline(action);
    return true;
}

void ActionTimelineNode::setRoot(Node* root)
{
    if (root == _root)
        return;
    if (_root)
        removeChild(_root, true);
    _root = root;
    if (root) {
        root->retain(); // its old parent may hold the only reference
        root->removeFromParent();
        addChild(root);
        root->release();
    }
}

void ActionTimelineNode::setActionTimeline(ActionTimeline* action)
{
    if (action == _action)
        return;
    if (_action && _action->getTarget() == this)
        stopAction(_action);
    setRetained(_action, action);
    if (_action && isRunning())
        runAction(_action);
}

void ActionTimelineNode::onEnter()
{
    Node::onEnter();
    if (_action && _action->getTarget() != this)
        runAction(_action);
}

void ActionTimelineNode::onExit()
{
    if (_action && _action->getTarget() == this)
        stopAction(_action);
    Node::onExit();
}

} // namespace timeline
} // namespace cocostudio
