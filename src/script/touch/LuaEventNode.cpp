/*
 * Turns the touch steps of a node into calls of one Lua function and keeps the registry of touch
 * records. The capture and target methods merely choose a kind number and a phase; they end in
 * dispatchScriptTouch or dispatchScriptTouches, which run prepareCall, build the event table and
 * run finishCall, in that order. Enabling or disabling touch moves the record in or out of the
 * touch manager. When a node dies, nodeDestroyed disables its record, detaches it and drops it
 * from the registry.
 */
#include "script/touch/LuaEventNode.h"

#include <cstdio>

#include "engine/2d/Node.h"
#include "engine/2d/Director.h"
#include "engine/base/Touch.h"
#include "script/LuaEngine.h"
#include "script/touch/LuaTouchEventManager.h"

namespace cocos2d {

namespace {

// Indexed by kind, so the order must match the numbers the methods below pass: kind 4 gives
// "added". Single touches use only the first four.
const char* const kKindNames[] = {"began", "moved", "ended", "cancelled", "added", "removed"};

const char* phaseName(int phase)
{
    return phase == 0 ? "capturing" : phase == 1 ? "targeting" : "unknown";
}

void setNumber(lua_State* L, const char* key, float value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void setString(lua_State* L, const char* key, const char* value)
{
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// x, y, prevX and prevY of a touch, in GL coordinates, into the table on top.
void setLocations(lua_State* L, Touch* touch)
{
    Director* director = Director::getInstance();
    const Vec2 location = director->convertToGL(touch->getLocationInView());
    const Vec2 previous = director->convertToGL(touch->getPreviousLocationInView());
    setNumber(L, "x", location.x);
    setNumber(L, "y", location.y);
    setNumber(L, "prevX", previous.x);
    setNumber(L, "prevY", previous.y);
}

// The event table's name, mode and phase, into a new table left on top.
void pushEventTable(lua_State* L, int kind, int mode, int phase, int more)
{
    // `more` counts the fields the caller adds: 4 for x, y, prevX and prevY, 1 for points. The sum
    // is a size hint; a wrong one costs a table resize, not a wrong result.
    lua_createtable(L, 0, 3 + more);
    setString(L, "name", kKindNames[kind]);
    lua_pushinteger(L, mode);
    lua_setfield(L, -2, "mode");
    setString(L, "phase", phaseName(phase));
}

// Holds the reference made by `new`, which destroyInstance gives back.
LuaNodeManager* s_manager = nullptr;

} // namespace

// ---- LuaEventNode ----

LuaEventNode* LuaEventNode::create(Node* node)
{
    auto* eventNode = new LuaEventNode(node);
    // The node's destruction must reach the registry even when scripts
    // never received the node.
    if (node != nullptr)
        node->_scriptHandlers = true;
    // Gives up the creating reference, so a caller that keeps the record must retain it, as
    // getEventNode does by putting it in its vector.
    eventNode->autorelease();
    return eventNode;
}

void LuaEventNode::detach()
{
    if (_node == nullptr)
        return;
    // Kept as a lookup key only: the touch manager still has to erase its map entry for this node.
    // The node may be destroyed by then, so the pointer must not be followed. A second call
    // returns above and cannot overwrite the key with null.
    _detachedNode = _node;
    _node = nullptr;
}

LuaEventNode* LuaEventNode::findParentEventNode()
{
    if (_node == nullptr)
        return nullptr;
    LuaNodeManager* manager = LuaNodeManager::getInstance();
    // Looks up without creating, so ancestors that have no record are skipped: with records on A
    // and C and a plain B between them, the parent record of C is that of A.
    for (Node* parent = _node->getParent(); parent != nullptr; parent = parent->getParent())
        if (LuaEventNode* found = manager->getEventNode(parent, false))
            return found;
    return nullptr;
}

bool LuaEventNode::isNodeVisible()
{
    if (_node == nullptr)
        return false;
    // A visible node below a hidden ancestor counts as hidden, so the walk goes up to the root.
    for (Node* node = _node; node != nullptr; node = node->getParent())
        if (!node->isVisible())
            return false;
    return true;
}

bool LuaEventNode::isNodeRunning()
{
    return _node != nullptr && _node->isRunning();
}

// A record without a node never joins, so it makes no dispatcher either;
// leaving one that does not exist makes none.
void LuaEventNode::addToDispatcher()
{
    if (_node == nullptr)
        return;
    if (LuaTouchEventManager* manager = LuaTouchEventManager::getInstance())
        manager->addTouchNode(this);
}

void LuaEventNode::removeFromDispatcher()
{
    if (LuaTouchEventManager* manager = LuaTouchEventManager::current())
        manager->removeTouchNode(this);
}

bool LuaEventNode::captureTouchBegan(Touch* touch, void*)
{
    // Only a dispatcher answer of 1 gives true. A node that cannot be called yields 0, hence
    // false, and the touch manager then stops the touch on its way to the target.
    return dispatchScriptTouch(0, touch, 0) == 1;
}

bool LuaEventNode::captureTouchMoved(Touch* touch, void*)
{
    // The touch manager ignores this answer; only the began step can be stopped.
    return dispatchScriptTouch(1, touch, 0) == 1;
}

int LuaEventNode::captureTouchEnded(Touch* touch, void*)
{
    return dispatchScriptTouch(2, touch, 0);
}

int LuaEventNode::captureTouchCancelled(Touch* touch, void*)
{
    return dispatchScriptTouch(3, touch, 0);
}

int LuaEventNode::captureTouchesBegan(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(0, touches, 0);
}

int LuaEventNode::captureTouchesMoved(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(1, touches, 0);
}

int LuaEventNode::captureTouchesEnded(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(2, touches, 0);
}

int LuaEventNode::captureTouchesCancelled(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(3, touches, 0);
}

int LuaEventNode::captureTouchesAdded(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(4, touches, 0);
}

int LuaEventNode::captureTouchesRemoved(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(5, touches, 0);
}

void LuaEventNode::setTouchEnabled(bool enabled)
{
    if (enabled == _touchEnabled)
        return;
    // The flag changes before the manager is told, because removeTouchNode ignores calls made
    // while a step is being delivered; pruneDisabledNodes afterwards finds such records by this
    // flag.
    _touchEnabled = enabled;
    if (enabled)
        addToDispatcher();
    else
        removeFromDispatcher();
}

void LuaEventNode::setTouchMode(int mode)
{
    if (mode == _touchMode)
        return;
    _touchMode = mode;
    // Leaves and rejoins the touch manager. If this was the only record, leaving may destroy that
    // manager and rejoining makes a new one. A target already following a touch keeps the mode it
    // copied at its start.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

bool LuaEventNode::targetTouchBegan(Touch* touch, void*)
{
    // The script's answer is dropped: once the capturing phase let the touch through, the manager
    // follows it for this node even if the handler returned false.
    dispatchScriptTouch(0, touch, 1);
    return true;
}

int LuaEventNode::targetTouchMoved(Touch* touch, void*)
{
    return dispatchScriptTouch(1, touch, 1);
}

int LuaEventNode::targetTouchEnded(Touch* touch, void*)
{
    return dispatchScriptTouch(2, touch, 1);
}

int LuaEventNode::targetTouchCancelled(Touch* touch, void*)
{
    return dispatchScriptTouch(3, touch, 1);
}

int LuaEventNode::targetTouchesBegan(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(0, touches, 1);
}

int LuaEventNode::targetTouchesMoved(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(1, touches, 1);
}

int LuaEventNode::targetTouchesEnded(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(2, touches, 1);
}

int LuaEventNode::targetTouchesCancelled(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(3, touches, 1);
}

int LuaEventNode::targetTouchesAdded(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(4, touches, 1);
}

int LuaEventNode::targetTouchesRemoved(const std::vector<Touch*>& touches, void*)
{
    return dispatchScriptTouches(5, touches, 1);
}

bool LuaEventNode::prepareCall(int phase, int* base)
{
    // Only a node that scripts received has a userdata to hand over.
    if (_node == nullptr || _node->_luaID < 1)
        return false;
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    // A touch may be dispatched while Lua code runs: what lies below the
    // top found here is not ours.
    *base = lua_gettop(L);
    // An absolute index, which stays right while the pushes below move the top.
    const int nodeClass = *base + 1;
    lua_pushstring(L, "cc.Node");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, *base);
        return false;
    }
    lua_pushstring(L, "EventDispatcher");
    lua_rawget(L, nodeClass);
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, nodeClass);
    // A class table without a box of its own shares the registry's, the same choice that pushBox
    // makes in the object registry.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (!lua_istable(L, -1)) {
        lua_settop(L, *base);
        return false;
    }
    // Boxes are keyed by object address. A nil here means that the node has no userdata left to
    // pass.
    lua_pushlightuserdata(L, _node);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_settop(L, *base);
        return false;
    }
    // The event id is 3 for capturing and 2 for targeting. With it on top the stack holds class,
    // dispatcher, box, userdata, id, so index -3 is the box; removing it leaves the function
    // directly below its first two arguments.
    lua_pushinteger(L, phase == 0 ? 3 : 2);
    lua_remove(L, -3); // the box table
    return true;
}

int LuaEventNode::finishCall(int base)
{
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    // The three arguments are the userdata, the event id and the event table.
    const int result = stack->executeFunction(3);
    // Also drops the class table that prepareCall left below the function.
    lua_settop(stack->getLuaState(), base);
    return result == 1 ? 1 : 0;
}

// The event tables are built straight on the Lua stack: a tap makes four
// of them, and a native map of boxed values would only be copied over.
int LuaEventNode::dispatchScriptTouch(int kind, Touch* touch, int phase)
{
    int base = 0;
    // The cheap tests come first, so a refused kind or null touch leaves nothing on the stack;
    // prepareCall cleans up after itself when it fails.
    if (kind < 0 || kind > 3 || touch == nullptr || !prepareCall(phase, &base))
        return 0;
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    pushEventTable(L, kind, 1, phase, 4);
    setLocations(L, touch);
    return finishCall(base);
}

int LuaEventNode::dispatchScriptTouches(int kind, const std::vector<Touch*>& touches, int phase)
{
    int base = 0;
    if (kind < 0 || kind > 5 || !prepareCall(phase, &base))
        return 0;
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    pushEventTable(L, kind, 0, phase, 1);
    // The keys are strings, so room is asked for in the hash part. Null touches are skipped below
    // and leave it partly unused.
    lua_createtable(L, 0, static_cast<int>(touches.size()));
    for (Touch* touch : touches) {
        if (touch == nullptr)
            continue;
        // Enough for any 32-bit id: "-2147483648" has 11 characters and a terminator.
        char id[16];
        std::snprintf(id, sizeof id, "%d", touch->getID());
        lua_createtable(L, 0, 5);
        setString(L, "id", id);
        setLocations(L, touch);
        lua_setfield(L, -2, id); // the same id twice: one entry
    }
    lua_setfield(L, -2, "points");
    return finishCall(base);
}

// ---- LuaNodeManager ----

LuaNodeManager* LuaNodeManager::getInstance()
{
    if (s_manager == nullptr)
        s_manager = new LuaNodeManager();
    return s_manager;
}

LuaNodeManager* LuaNodeManager::current()
{
    return s_manager;
}

void LuaNodeManager::destroyInstance()
{
    LuaNodeManager* manager = s_manager;
    // Cleared before the release, so that nothing run during the destruction finds the dying
    // registry through current().
    s_manager = nullptr;
    if (manager != nullptr)
        manager->release();
}

void LuaNodeManager::nodeDestroyed(Ref* object)
{
    if (s_manager == nullptr || object == nullptr)
        return;
    LuaEventNode* found = nullptr;
    for (LuaEventNode* eventNode : s_manager->_nodes) {
        Node* node = eventNode->getAttachedNode();
        // Compared as Ref pointers, since a base class pointer may differ in value from the Node
        // pointer. Detached records have no node and are passed over.
        if (node != nullptr && static_cast<Ref*>(node) == object) {
            found = eventNode;
            break;
        }
    }
    if (found == nullptr)
        return;
    // Held because leaving the manager and the registry may drop the last other references while
    // the record is still in use.
    found->retain();
    found->setTouchEnabled(false);
    found->detach();
    // May destroy the registry when this was its last record, so s_manager must not be used after
    // it.
    s_manager->removeEventNode(found);
    found->release();
}

LuaNodeManager::~LuaNodeManager()
{
    if (s_manager == this)
        s_manager = nullptr;
}

LuaEventNode* LuaNodeManager::getEventNode(Node* node, bool create)
{
    for (LuaEventNode* eventNode : _nodes)
        if (eventNode->getAttachedNode() == node)
            return eventNode;
    if (!create)
        return nullptr;
    LuaEventNode* eventNode = LuaEventNode::create(node);
    _nodes.pushBack(eventNode);
    return eventNode;
}

void LuaNodeManager::removeEventNode(LuaEventNode* eventNode)
{
    // Erasing the last record destroys the registry, possibly this very object, so no member may
    // be touched afterwards. The next getInstance makes a fresh one.
    _nodes.eraseObject(eventNode);
    if (_nodes.empty() && s_manager == this)
        destroyInstance();
}

} // namespace cocos2d
