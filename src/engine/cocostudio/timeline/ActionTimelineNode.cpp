#include "engine/cocostudio/timeline/ActionTimelineNode.h"

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/Log.h"

using namespace cocos2d;

namespace cocostudio {
namespace timeline {

ActionTimelineNode* ActionTimelineNode::create(Node* root, ActionTimeline* action)
{
    auto* node = new ActionTimelineNode();
    return autoreleaseIfInitialised(node, node->init(root, action));
}

ActionTimelineNode::ActionTimelineNode() = default;

ActionTimelineNode::~ActionTimelineNode()
{
    CC_SAFE_RELEASE(_root);
    CC_SAFE_RELEASE(_action);
}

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
    if (root == _root && (!root || root->getParent() == this))
        return;
    // Checked before anything changes: taking an ancestor out of its parent
    // would take this node out of the scene with it.
    if (root && isWithin(this, root)) {
        log("-----ActionTimelineNode::setRoot: a node cannot be added below itself----");
        return;
    }
    // The handlers of the old root's exit and of the new one's move may free
    // this node, or the new root (its old parent may hold the only reference).
    const NodeEventGuard keep(this), keepRoot(root);
    Node* old = _root;
    CC_SAFE_RETAIN(root);
    _root = root;
    if (old && old != root && old->getParent() == this)
        removeChild(old, true);
    CC_SAFE_RELEASE(old);
    // A handler may have set another root meanwhile.
    if (root && _root == root && root->getParent() != this) {
        root->removeFromParent();
        addChild(root);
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
