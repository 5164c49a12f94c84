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
using binding_support::receiverOrNull;

// A node pushed under the Lua type of its own class, or "cc.Node".
void pushNode(lua_State* L, Node* node)
{
    object_to_luaval<Node>(L, "cc.Node", node);
}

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
    CCBProxy* proxy = receiverOrNull<CCBProxy>(L, "cc.CCBProxy");
    object_to_luaval<cocosbuilder::CCBReader>(L, "cc.CCBReader", proxy ? proxy->createCCBReader() : nullptr);
    return 1;
}

int lua_cocos2dx_CCBProxy_readCCBFromFile(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 2 && argc != 3)
        return luaL_error(L, "%s function of CCBProxy  has wrong number of arguments: %d, was expecting %d\n",
                          "cc.CCBReader:readCCBFromFile", argc, 2);
    CCBProxy* proxy = receiverOrNull<CCBProxy>(L, "cc.CCBProxy");
    const char* fileName = tolua_tostring(L, 2, nullptr);
    auto* reader = static_cast<cocosbuilder::CCBReader*>(tolua_tousertype(L, 3, nullptr));
    const bool setOwner = tolua_toboolean(L, 4, 1) != 0;
    pushNode(L, proxy ? proxy->readCCBFromFile(fileName, reader, setOwner) : nullptr);
    return 1;
}

int lua_cocos2dx_CCBProxy_getNodeTypeName(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc != 1)
        return luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBProxy:getNodeTypeName",
                          argc, 1);
    CCBProxy* proxy = receiverOrNull<CCBProxy>(L, "cc.CCBProxy");
    auto* node = static_cast<Node*>(tolua_tousertype(L, 2, nullptr));
    const char* name = proxy ? proxy->getNodeTypeName(node) : nullptr;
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
    CCBProxy* proxy = receiverOrNull<CCBProxy>(L, "cc.CCBProxy");
    auto* node = static_cast<Node*>(tolua_tousertype(L, 2, nullptr));
    int handler = 0;
    binding_support::readHandler(L, 3, &handler);
    const int controlEvents = binding_support::intOrZeroAt(L, 4, 1);
    if (proxy)
        proxy->setCallback(node, handler, controlEvents);
    return 0;
}

int lua_cocos2dx_CCBReader_load(lua_State* L)
{
    const int argc = argumentCount(L);
    if (argc < 1 || argc > 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", "cc.CCBReader:load", argc, 1);
    auto* reader = receiverOrNull<cocosbuilder::CCBReader>(L, "cc.CCBReader");
    std::string fileName;
    if (!luaval_to_std_string(L, 2, &fileName, "cc.CCBReader:load"))
        return 0;
    Ref* owner = argc >= 2 ? static_cast<Ref*>(tolua_tousertype(L, 3, nullptr)) : nullptr;
    Size parentSize;
    if (argc == 3 && !luaval_to_size(L, 4, &parentSize, "cc.CCBReader:load"))
        return 0;
    Node* node = nullptr;
    if (reader && argc == 3)
        node = reader->readNodeGraphFromFile(fileName.c_str(), owner, parentSize);
    else if (reader)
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
    auto* manager = receiverOrNull<cocosbuilder::CCBAnimationManager>(L, "cc.CCBAnimationManager");
    auto* action = static_cast<CallFunc*>(tolua_tousertype(L, 2, nullptr));
    const char* name = tolua_tostring(L, 3, nullptr);
    if (manager)
        manager->setCallFunc(action, name ? name : "");
    return 0;
}

} // namespace

int lua_cocosbuilder_register_CCBProxy(lua_State* L)
{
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
    g_lua_type_by_rtti_name[typeid(CCBProxy).name()] = "cc.CCBProxy";
    return 1;
}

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

int lua_cocosbuilder_manual_register_all(lua_State* L)
{
    lua_cocosbuilder_register_CCBProxy(L);
    lua_cocosbuilder_extend_CCBReader(L);
    lua_cocosbuilder_extend_CCBAnimationManager(L);
    return 0;
}

int lua_module_register_cocosbuilder(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        lua_cocosbuilder_register_all(L);
        lua_cocosbuilder_register_CCBProxy(L);
        lua_cocosbuilder_extend_CCBReader(L);
        lua_cocosbuilder_extend_CCBAnimationManager(L);
    }
    lua_pop(L, 1);
    return 1;
}
