// The hand-written additions to the core classes of module cc, registered
// after the generated ones (a function of the same Lua name replaces the
// generated one). So far the touch switch of cc.Layer; the layer keeps its
// touch state and listener itself (Layer::setTouchEnabled and friends).

#include "bindings/core/lua_cocos2dx_glprogram_manual.h"
#include "engine/2d/Layer.h"
#include "script/BindingSets.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

// The count message of the hand-written functions: the count includes the layer.
const char* const kCountFormat = "%s has wrong number of arguments: %d, was expecting %d\n";

cocos2d::Layer* layerOf(lua_State* L, const char* name, int count, int expected)
{
    const int given = lua_gettop(L);
    if (given != count) {
        luaL_error(L, kCountFormat, name, given, expected);
        return nullptr;
    }
    cocos2d::Layer* layer = nullptr;
    if (!luaval_to_object(L, 1, "cc.Layer", &layer) || !layer)
        luaL_error(L, "invalid 'cobj' in function '%s'", name);
    return layer;
}

int setTouchEnabled(lua_State* L)
{
    cocos2d::Layer* layer = layerOf(L, "cc.Layer:setTouchEnabled", 2, 1);
    layer->setTouchEnabled(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int isTouchEnabled(lua_State* L)
{
    cocos2d::Layer* layer = layerOf(L, "cc.Layer:isTouchEnabled", 1, 0);
    lua_pushboolean(L, layer->isTouchEnabled());
    return 1;
}

// 0 all at once, anything else one by one.
int setTouchMode(lua_State* L)
{
    cocos2d::Layer* layer = layerOf(L, "cc.Layer:setTouchMode", 2, 1);
    const int mode = static_cast<int>(tolua_tonumber(L, 2, 0));
    layer->setTouchMode(mode == 0 ? cocos2d::Touch::DispatchMode::ALL_AT_ONCE
                                  : cocos2d::Touch::DispatchMode::ONE_BY_ONE);
    return 0;
}

int getTouchMode(lua_State* L)
{
    cocos2d::Layer* layer = layerOf(L, "cc.Layer:getTouchMode", 1, 0);
    lua_pushnumber(L, layer->getTouchMode() == cocos2d::Touch::DispatchMode::ALL_AT_ONCE ? 0 : 1);
    return 1;
}

int setSwallowsTouches(lua_State* L)
{
    cocos2d::Layer* layer = layerOf(L, "cc.Layer:setSwallowsTouches", 2, 1);
    layer->setSwallowsTouches(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int isSwallowsTouches(lua_State* L)
{
    cocos2d::Layer* layer = layerOf(L, "cc.Layer:isSwallowsTouches", 1, 0);
    lua_pushboolean(L, layer->isSwallowsTouches());
    return 1;
}

} // namespace

int lua_core_manual_register_all(lua_State* L)
{
    if (!L)
        return 0;
    static const luaL_Reg layerFunctions[] = {
        {"setTouchEnabled", setTouchEnabled},       {"isTouchEnabled", isTouchEnabled},
        {"setTouchMode", setTouchMode},             {"getTouchMode", getTouchMode},
        {"setSwallowsTouches", setSwallowsTouches}, {"isSwallowsTouches", isSwallowsTouches},
    };
    lua_core_extend_GLProgram(L);
    lua_core_extend_GLProgramState(L);
    if (tolua_getmetatable(L, "cc.Layer") == 0)
        return 0;
    for (const luaL_Reg& f : layerFunctions)
        tolua_function(L, f.name, f.func);
    lua_pop(L, 1);
    return 0;
}
