#pragma once

namespace cocos2d {

class Node;

// Something a module above this one keeps on a node, living and dying with
// it: the node knows nothing of its type, only these calls. A scene's
// attachments are how it owns objects of those modules (a world).
class NodeAttachment
{
public:
    // Tells one module's attachments from another's: the address of an
    // object of that module.
    using Key = const void*;

    virtual ~NodeAttachment() = default;
    // The node was added to a parent (also moved there), before it enters
    // there.
    virtual void onAdded(Node& node) {}
    // The node runs: its subtree and its components have entered.
    virtual void onEnter(Node& node) {}
    // The node stopped running; its children have not left yet.
    virtual void onExit(Node& node) {}
    // Each update of the node (while it is scheduled), after its components'.
    virtual void update(Node& node, float delta) {}
};

} // namespace cocos2d
