// The hand-written half of the CocosBuilder bindings: the CCBProxy class,
// CCBReader:load, CCBAnimationManager:setCallFuncForLuaCallbackNamed, and the
// module step that adds them after the generated classes.

#include "bindings/cocosbuilder/CCBProxy.h"
#include "bindings/cocosbuilder/cocosbuilder_bindings.h"

#include "bindings/ModuleEntries.h"
#include "script/BindingSupport.h"
#include "script/LuaCallback.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <string>
#include <typeinfo>

using namespace cocos2d;

int lua_cocosbuilder_register_CCBProxy(lua_State* L);
int lua_cocosbuilder_extend_CCBReader(lua_State* L);
int lua_cocosbuilder_extend_CCBAnimationManager(lua_State* L);
int lua_cocosbuilder_manual_register_all(lua_State* L);

namespace {

using binding_support::argumentCount;
using binding_support::objectOrNil;
using binding_support::receiverOrRaise;

// A node pushed under the Lua type of its own class, or "cc.Node".
void pushNode(lua_State* L, Node* node)
{
    object_to_luaval<Node>(L, "cc.Node", node);
}

// Called as cc.CCBProxy:create(), where the class table takes index 1. argumentCount leaves that
// slot out, so the plain call counts as 0 arguments.
int lua_cocos2dx_CCBProxy_create(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 0)
        return luaL_error(L, "%s function of CCBProxy has wrong number of arguments: %d, was expecting %d\n",
                          "cc.CCBProxy:create", argc, 0);
    object_to_luaval<CCBProxy>(L, "cc.CCBProxy", CCBProxy::create());
    return 1;
}

int lua_cocos2dx_CCBProxy_createCCBReader(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 0)
        return luaL_error(L, "%s function of CCBProxy  has wrong number of arguments: %d, was expecting %d\n",
                          "cc.CCBProxy:createCCBReader", argc, 0);
    CCBProxy* proxy = receiverOrRaise<CCBProxy>(L, "cc.CCBProxy", "lua_cocos2dx_CCBProxy_createCCBReader");
    object_to_luaval<cocosbuilder::CCBReader>(L, "cc.CCBReader", proxy->createCCBReader());
    return 1;
}

// The count leaves out the receiver, so the two required arguments sit at indexes 2 and 3 and the
// optional third at index 4.
int lua_cocos2dx_CCBProxy_readCCBFromFile(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 2 && argc != 3)
        return luaL_error(L, "%s function of CCBProxy  has wrong number of arguments: %d, was expecting %d\n",
                          "cc.CCBReader:readCCBFromFile", argc, 2);
    CCBProxy* proxy = receiverOrRaise<CCBProxy>(L, "cc.CCBProxy", "lua_cocos2dx_CCBProxy_readCCBFromFile");
    // Points into the Lua string at index 2. It stays valid through the read because that slot is
    // not popped before the function returns.
    const char* fileName = tolua_tostring(L, 2, nullptr);
    auto* reader = objectOrNil<cocosbuilder::CCBReader>(L, 3, "cc.CCBReader", "lua_cocos2dx_CCBProxy_readCCBFromFile");
    // An omitted third argument counts as true, unlike the C++ default of false. With
    // readCCBFromFile(name, reader) the stack top is 3, so index 4 is absent and the default 1
    // applies; an explicit nil or false fills index 4 and gives false.
    const bool setOwner = tolua_toboolean(L, 4, 1) != 0;
    pushNode(L, proxy->readCCBFromFile(fileName, reader, setOwner));
    return 1;
}

int lua_cocos2dx_CCBProxy_getNodeTypeName(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 1)
        return luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBProxy:getNodeTypeName",
                          argc, 1);
    CCBProxy* proxy = receiverOrRaise<CCBProxy>(L, "cc.CCBProxy", "lua_cocos2dx_CCBProxy_getNodeTypeName");
    auto* node = objectOrNil<Node>(L, 2, "cc.Node", "lua_cocos2dx_CCBProxy_getNodeTypeName");
    const char* name = proxy->getNodeTypeName(node);
    // A null node has no name and becomes nil. An unsupported class still arrives as the string
    // "No Support", so a script can tell the two apart.
    if (name)
        tolua_pushstring(L, name);
    else
        lua_pushnil(L);
    return 1;
}

int lua_cocos2dx_CCBProxy_setCallback(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 2 && argc != 3)
        return luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBProxy:setCallback",
                          argc, 2);
    CCBProxy* proxy = receiverOrRaise<CCBProxy>(L, "cc.CCBProxy", "lua_cocos2dx_CCBProxy_setCallback");
    auto* node = objectOrNil<Node>(L, 2, "cc.Node", "lua_cocos2dx_CCBProxy_setCallback");
    // Starts at 0 so that setCallback receives a defined value even when readHandler stores
    // nothing.
    int handler = 0;
    binding_support::readHandler(L, 3, &handler);
    const int controlEvents = binding_support::intOrZeroAt(L, 4, 1);
    proxy->setCallback(node, handler, controlEvents);
    return 0;
}

// Takes a file name, an optional owner and an optional parent size at indexes 2, 3 and 4. They are
// told apart by position alone, so a size without an owner needs a placeholder: reader:load(name,
// nil, size) counts as 3 arguments.
int lua_cocos2dx_CCBReader_load(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 1 || argc > 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBReader:load", argc, 1);
    auto* reader = receiverOrRaise<cocosbuilder::CCBReader>(L, "cc.CCBReader", "lua_cocos2dx_CCBReader_load");
    std::string fileName;
    // A name that does not convert ends the call with no results: nothing is loaded and the script
    // sees nil.
    if (!luaval_to_std_string(L, 2, &fileName, "cc.CCBReader:load"))
        return 0;
    // An owner that is no object (a script's table) is none, as it always was; a freed one raises.
    Ref* owner = nullptr;
    // With one argument the test stops before index 3 is read and the owner stays null. Clearing
    // it after a failed read means the reader gets either a converted object or null.
    if (argc >= 2 && !binding_support::readObject(L, 3, "cc.Ref", &owner, "lua_cocos2dx_CCBReader_load",
                                                  binding_support::NilObject::Quiet))
        owner = nullptr;
    Size parentSize;
    // Unlike a bad owner, a size that was given but does not convert abandons the load.
    if (argc == 3 && !luaval_to_size(L, 4, &parentSize, "cc.CCBReader:load"))
        return 0;
    Node* node = nullptr;
    // The overload without a size is chosen when none was given, so the unread parentSize is not
    // passed off as the script's choice.
    if (argc == 3)
        node = reader->readNodeGraphFromFile(fileName.c_str(), owner, parentSize);
    else
        node = reader->readNodeGraphFromFile(fileName.c_str(), owner);
    pushNode(L, node);
    return 1;
}

int lua_cocos2dx_CCBAnimationManager_setCallFuncForLuaCallbackNamed(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n",
                          "cc.CCBAnimationManager:setCallFuncForLuaCallbackNamed", argc, 2);
    auto* manager = receiverOrRaise<cocosbuilder::CCBAnimationManager>(L, "cc.CCBAnimationManager",
        "lua_cocos2dx_CCBAnimationManager_setCallFuncForLuaCallbackNamed");
    auto* action = objectOrNil<CallFunc>(L, 2, "cc.CallFunc",
        "lua_cocos2dx_CCBAnimationManager_setCallFuncForLuaCallbackNamed");
    // This is null when the value is neither a string nor a number, and the fallback below keeps
    // that null from reaching setCallFunc.
    const char* name = tolua_tostring(L, 3, nullptr);
    manager->setCallFunc(action, name ? name : "");
    return 0;
}

} // namespace

// Needs the global table on top of the stack, and leaves the stack as deep as it found it.
int lua_cocosbuilder_register_CCBProxy(lua_State* L)
{
    // tolua_module looks for "cc" in the table on top of the stack and creates it there if absent.
    // tolua_beginmodule then pushes it, so the class lands inside it until tolua_endmodule pops
    // it.
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    binding_support::registerClass(L, "CCBProxy", "cc.CCBProxy", "cc.Layer",
                                   {
                                       {"create", lua_cocos2dx_CCBProxy_create},
                                       {"createCCBReader", lua_cocos2dx_CCBProxy_createCCBReader},
                                       {"readCCBFromFile", lua_cocos2dx_CCBProxy_readCCBFromFile},
                                       {"getNodeTypeName", lua_cocos2dx_CCBProxy_getNodeTypeName},
                                       {"setCallback", lua_cocos2dx_CCBProxy_setCallback},
                                   });
    tolua_endmodule(L);
    // Keyed by the C++ run-time type name, so a proxy reached through a base pointer can still be
    // matched to its own Lua type.
    g_lua_type_by_rtti_name[typeid(CCBProxy).name()] = "cc.CCBProxy";
    return 1;
}

// Adds to a type that already exists, so the generated classes have to be registered first. The
// same holds for the animation manager below.
int lua_cocosbuilder_extend_CCBReader(lua_State* L)
{
    binding_support::extendType(L, "cc.CCBReader", {{"load", lua_cocos2dx_CCBReader_load}});
    return 1;
}

int lua_cocosbuilder_extend_CCBAnimationManager(lua_State* L)
{
    binding_support::extendType(
        L, "cc.CCBAnimationManager",
        {{"setCallFuncForLuaCallbackNamed", lua_cocos2dx_CCBAnimationManager_setCallFuncForLuaCallbackNamed}});
    return 1;
}

// Runs the hand-written steps alone, in the same order as the module entry. The caller must have
// registered the generated classes and left the global table on top of the stack.
int lua_cocosbuilder_manual_register_all(lua_State* L)
{
    lua_cocosbuilder_register_CCBProxy(L);
    lua_cocosbuilder_extend_CCBReader(L);
    lua_cocosbuilder_extend_CCBAnimationManager(L);
    return 0;
}

int lua_module_register_cocosbuilder(lua_State* L)
{
    // Pushed for the steps below, which find or create "cc" in whatever table is on top of the
    // stack.
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        // Goes first because the two extend steps add functions to classes made here.
        lua_cocosbuilder_register_all(L);
        lua_cocosbuilder_register_CCBProxy(L);
        lua_cocosbuilder_extend_CCBReader(L);
        lua_cocosbuilder_extend_CCBAnimationManager(L);
    }
    // Stands outside the test so that the pushed value is removed whether or not it was a table.
    lua_pop(L, 1);
    return 1;
}
