#pragma once

#include "engine/2d/Node.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"

namespace cocostudio {
namespace timeline {

// Holds a node tree (its root as the one child) with the timeline action that
// animates it; the action runs on this node while it is in a running scene.
class ActionTimelineNode : public cocos2d::Node
{
public:
    static ActionTimelineNode* create(cocos2d::Node* root, ActionTimeline* action);
    ActionTimelineNode();
    ~ActionTimelineNode() override;

    using cocos2d::Node::init;
    virtual bool init(cocos2d::Node* root, ActionTimeline* action);

    // Replaces the child root, taking the new one from its old parent. This
    // node or an ancestor of it is refused, with a line, and nothing changes.
    virtual void setRoot(cocos2d::Node* root);
    // Held while it is the root, also once the game took it out of this node.
    virtual cocos2d::Node* getRoot() { return _root; }
    // Retained; replaces (and stops) the action it held.
    virtual void setActionTimeline(ActionTimeline* action);
    virtual ActionTimeline* getActionTimeline() { return _action; }

    void onEnter() override;
    void onExit() override;

private:
    cocos2d::Node* _root = nullptr;   // retained; a child until the game takes it out
    ActionTimeline* _action = nullptr;
};

} // namespace timeline
} // namespace cocostudio
