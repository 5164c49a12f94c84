#pragma once

#include "engine/2d/Node.h"

namespace cocos2d {

// Held by a node while it calls out to a listener or a script that may
// remove it, its parent or an ancestor: keeps the node alive until the
// guard ends, and tells whether the call took the node out of the tree it
// was in, so the caller can skip what remains of its work.
class NodeEventGuard
{
public:
    explicit NodeEventGuard(Node* node)
        : _node(node), _parent(node ? node->getParent() : nullptr), _wasRunning(node && node->isRunning()),
          // A node already in its destructor is not kept.
          _kept(node && node->getReferenceCount() > 0)
    {
        if (_kept)
            _node->retain();
    }
    ~NodeEventGuard()
    {
        if (_kept)
            _node->release();
    }
    NodeEventGuard(const NodeEventGuard&) = delete;
    NodeEventGuard& operator=(const NodeEventGuard&) = delete;

    // Whether the node was removed (or an ancestor was) since the guard began.
    bool leftTree() const
    {
        return !_node || _node->getParent() != _parent || (_wasRunning && !_node->isRunning());
    }

private:
    Node* _node;
    Node* _parent;
    bool _wasRunning;
    bool _kept;
};

} // namespace cocos2d
