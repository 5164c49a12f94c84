// Touch handling for any node from scripts (its script touch record), the
// cascade bounding box, and cc.LuaLoadChunksFromZIP.

#include "bindings/core/ManualBindings.h"
#include "engine/2d/Node.h"
#include "script/LuaEngine.h"
#include "script/touch/LuaEventNode.h"

using namespace cocos2d;

namespace {

// The node at index 1 of the binding `cName`; nil reads as null, a freed
// node or any other value raises.
Node* nodeAt(lua_State* L, const char* cName)
{
    return binding_support::receiverOrNil<Node>(L, "cc.Node", cName);
}

// Asking never creates a record, nor the registry.
LuaEventNode* find(lua_State* L, const char* cName)
{
    Node* node = nodeAt(L, cName);
    LuaNodeManager* manager = LuaNodeManager::current();
    // With no registry yet, no node can have a record, so the answer is null without any lookup.
    return manager ? manager->getEventNode(node, false) : nullptr;
}

// Unlike find, this goes through getInstance and asks for creation, so a node without a record
// gets one. The setters use it when they have a value to keep.
LuaEventNode* findOrCreate(lua_State* L, const char* cName)
{
    Node* node = nodeAt(L, cName);
    return LuaNodeManager::getInstance()->getEventNode(node, true);
}

int isTouchEnabled(lua_State* L)
{
    LuaEventNode* eventNode = find(L, "lua_cocos2dx_Node_isTouchEnabled");
    // A node without a record counts as not enabled: the null test stops first and false is
    // pushed.
    lua_pushboolean(L, eventNode && eventNode->isTouchEnabled());
    return 1;
}

int setTouchEnabled(lua_State* L)
{
    // The flag is read first because it decides which lookup runs. A missing argument reads as
    // false.
    const bool enabled = tolua_toboolean(L, 2, 0) != 0;
    // Only turning touch on may create a record. Turning it off for a node that has none finds
    // null and changes nothing.
    LuaEventNode* eventNode = enabled ? findOrCreate(L, "lua_cocos2dx_Node_setTouchEnabled") : find(L,
        "lua_cocos2dx_Node_setTouchEnabled");
    if (eventNode)
        eventNode->setTouchEnabled(enabled);
    return 0;
}

int isTouchSwallowEnabled(lua_State* L)
{
    LuaEventNode* eventNode = find(L, "lua_cocos2dx_Node_isTouchSwallowEnabled");
    lua_pushboolean(L, eventNode && eventNode->isTouchSwallowEnabled());
    return 1;
}

int setTouchSwallowEnabled(lua_State* L)
{
    // Here even false goes through findOrCreate, unlike in setTouchEnabled, so the choice is kept
    // on a record before touch itself is turned on.
    findOrCreate(L, "lua_cocos2dx_Node_setTouchSwallowEnabled")->setTouchSwallowEnabled(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int isTouchCaptureEnabled(lua_State* L)
{
    LuaEventNode* eventNode = find(L, "lua_cocos2dx_Node_isTouchCaptureEnabled");
    lua_pushboolean(L, eventNode && eventNode->isTouchCaptureEnabled());
    return 1;
}

int setTouchCaptureEnabled(lua_State* L)
{
    findOrCreate(L, "lua_cocos2dx_Node_setTouchCaptureEnabled")->setTouchCaptureEnabled(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int setTouchMode(lua_State* L)
{
    // The number is handed to the record as it is; this binding checks no range.
    findOrCreate(L, "lua_cocos2dx_Node_setTouchMode")->setTouchMode(binding_support::int32At(L, 2));
    return 0;
}

int getTouchMode(lua_State* L)
{
    LuaEventNode* eventNode = find(L, "lua_cocos2dx_Node_getTouchMode");
    // A node without a record reports mode 1, and asking leaves it without one.
    lua_pushnumber(L, eventNode ? eventNode->getTouchMode() : 1);
    return 1;
}

int removeTouchEvent(lua_State* L)
{
    LuaEventNode* eventNode = find(L, "lua_cocos2dx_Node_removeTouchEvent");
    if (eventNode == nullptr)
        return 0;
    // The extra reference keeps the record valid through the three calls below, whatever
    // references they drop.
    eventNode->retain();
    eventNode->setTouchEnabled(false);
    eventNode->detach();
    // A record was found, so the registry already exists and getInstance creates nothing here.
    LuaNodeManager::getInstance()->removeEventNode(eventNode);
    // Balances the retain above. The record may be destroyed here, so nothing may use it
    // afterwards.
    eventNode->release();
    return 0;
}

int getCascadeBoundingBox(lua_State* L)
{
    Node* node = nodeAt(L, "lua_cocos2dx_Node_getCascadeBoundingBox");
    // The receiver must be the only value on the stack. An extra argument or a nil node gives no
    // results rather than an error.
    if (lua_gettop(L) != 1 || node == nullptr)
        return 0;
    rect_to_luaval(L, utils::getCascadeBoundingBox(node));
    return 1;
}

int luaLoadChunksFromZIP(lua_State* L)
{
    // The loader's return value is passed straight on, so it is also the number of results Lua
    // takes from the stack.
    return LuaEngine::getInstance()->getLuaStack()->luaLoadChunksFromZIP(L);
}

} // namespace

void lua_node_touch_extend(lua_State* L)
{
    binding_support::extendType(L, "cc.Node",
                                {
                                    {"isTouchEnabled", isTouchEnabled},
                                    {"setTouchEnabled", setTouchEnabled},
                                    {"isTouchSwallowEnabled", isTouchSwallowEnabled},
                                    {"setTouchSwallowEnabled", setTouchSwallowEnabled},
                                    {"isTouchCaptureEnabled", isTouchCaptureEnabled},
                                    {"setTouchCaptureEnabled", setTouchCaptureEnabled},
                                    {"setTouchMode", setTouchMode},
                                    {"getTouchMode", getTouchMode},
                                    {"removeTouchEvent", removeTouchEvent},
                                    {"getCascadeBoundingBox", getCascadeBoundingBox},
                                });
}

void lua_zip_loader_register(lua_State* L)
{
    // From the global table, whatever table the caller left current.
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    // An existing cc table is reused and a new one is made only if there is none, so entries
    // already in it stay.
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_function(L, "LuaLoadChunksFromZIP", luaLoadChunksFromZIP);
    // Each endmodule pops the table its beginmodule pushed, cc first and then the globals, which
    // leaves the stack as it was.
    tolua_endmodule(L);
    tolua_endmodule(L);
}

int lua_zip_and_touch_register_all(lua_State* L)
{
    if (!L)
        return 0;
    lua_zip_loader_register(L);
    lua_node_touch_extend(L);
    return 0;
}
