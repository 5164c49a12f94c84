#pragma once

#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

namespace cocos2d {

class Node;
class Touch;

// The script touch record of one engine node: its touch settings, the
// questions the touch dispatcher asks about the node, and each touch step
// turned into one call of the Lua node dispatcher (the function that
// scripts store as cc.Node.EventDispatcher) with an event table.
//
// The node is held weakly: its destruction detaches the record (see
// LuaNodeManager::nodeDestroyed), so a script that never calls
// removeTouchEvent cannot leave a dangling node behind.
class LuaEventNode : public Ref
{
public:
    static LuaEventNode* create(Node* node);
    virtual ~LuaEventNode() = default;

    Node* getAttachedNode() const { return _node; }
    // The attached node, or after detaching the node that was attached.
    Node* getKeyNode() const { return _node ? _node : _detachedNode; }
    void detach();

    virtual LuaEventNode* findParentEventNode();
    virtual bool isNodeVisible();
    virtual bool isNodeRunning();
    virtual void addToDispatcher();
    virtual void removeFromDispatcher();

    virtual bool isTouchCaptureEnabled() const { return _touchCaptureEnabled; }
    virtual void setTouchCaptureEnabled(bool value) { _touchCaptureEnabled = value; }
    virtual bool isTouchSwallowEnabled() const { return _touchSwallowEnabled; }
    virtual void setTouchSwallowEnabled(bool value) { _touchSwallowEnabled = value; }

    // Capturing phase (phase 0); `other` is never read.
    virtual bool captureTouchBegan(Touch* touch, void* other);
    virtual bool captureTouchMoved(Touch* touch, void* other);
    virtual int captureTouchEnded(Touch* touch, void* other);
    virtual int captureTouchCancelled(Touch* touch, void* other);
    virtual int captureTouchesBegan(const std::vector<Touch*>& touches, void* other);
    virtual int captureTouchesMoved(const std::vector<Touch*>& touches, void* other);
    virtual int captureTouchesEnded(const std::vector<Touch*>& touches, void* other);
    virtual int captureTouchesCancelled(const std::vector<Touch*>& touches, void* other);
    virtual int captureTouchesAdded(const std::vector<Touch*>& touches, void* other);
    virtual int captureTouchesRemoved(const std::vector<Touch*>& touches, void* other);

    virtual bool isTouchEnabled() const { return _node != nullptr && _touchEnabled; }
    virtual void setTouchEnabled(bool enabled);
    virtual void setTouchMode(int mode);
    virtual int getTouchMode() const { return _touchMode; }

    // Targeting phase (phase 1).
    virtual bool targetTouchBegan(Touch* touch, void* other);
    virtual int targetTouchMoved(Touch* touch, void* other);
    virtual int targetTouchEnded(Touch* touch, void* other);
    virtual int targetTouchCancelled(Touch* touch, void* other);
    virtual int targetTouchesBegan(const std::vector<Touch*>& touches, void* other);
    virtual int targetTouchesMoved(const std::vector<Touch*>& touches, void* other);
    virtual int targetTouchesEnded(const std::vector<Touch*>& touches, void* other);
    virtual int targetTouchesCancelled(const std::vector<Touch*>& touches, void* other);
    virtual int targetTouchesAdded(const std::vector<Touch*>& touches, void* other);
    virtual int targetTouchesRemoved(const std::vector<Touch*>& touches, void* other);

    // Kinds 0 began, 1 moved, 2 ended, 3 cancelled (4 added, 5 removed for
    // several touches); phase 0 capturing, 1 targeting. 1 when the node
    // dispatcher answered 1 (true or a number whose integer value is 1).
    virtual int dispatchScriptTouches(int kind, const std::vector<Touch*>& touches, int phase);
    virtual int dispatchScriptTouch(int kind, Touch* touch, int phase);

private:
    explicit LuaEventNode(Node* node) : _node(node) {}
    // Pushes the dispatcher, the node's userdata and the event id above
    // *base, the top it found; false (the stack cut back to *base) when the
    // node cannot be called.
    bool prepareCall(int phase, int* base);
    // Calls the dispatcher with the event on top and cuts back to base.
    int finishCall(int base);

    Node* _node;
    Node* _detachedNode = nullptr;
    bool _touchCaptureEnabled = true;
    bool _touchSwallowEnabled = true;
    bool _touchEnabled = false;
    int _touchMode = 1;
};

// Every script touch record; finds or creates the one of a node. Made on
// first use, destroyed when its last record is removed.
class LuaNodeManager : public Ref
{
public:
    static LuaNodeManager* getInstance();
    // The registry when there is one; never creates.
    static LuaNodeManager* current();
    static void destroyInstance();
    // The engine destroyed this object: a record attached to it is
    // disabled, detached and removed. Nothing happens without a registry.
    static void nodeDestroyed(Ref* object);

    virtual ~LuaNodeManager();

    LuaEventNode* getEventNode(Node* node, bool create);
    void removeEventNode(LuaEventNode* eventNode);
    const Vector<LuaEventNode*>& getEventNodes() const { return _nodes; }

private:
    LuaNodeManager() { _nodes.reserve(100); }

    Vector<LuaEventNode*> _nodes;
};

} // namespace cocos2d
