// Stand-ins for scene classes of the core bindings still being generated.
// Delete this file when the generated module cc has Director, Scene and Layer.

#include "shell/SceneBindingStandIns.h"

#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "script/BindingErrors.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

// Fetches the receiver from stack index 1. A failed conversion and a null object are treated
// alike. The callers use the result unchecked, so they rely on the raise not returning.
template <class T>
T* self(lua_State* L, const char* type, const char* function)
{
    T* object = nullptr;
    if (!luaval_to_object(L, 1, type, &object) || !object)
        binding_support::raiseInvalidReceiver(L, function);
    return object;
}

// Works as self() does for a later stack index, but reports a bad argument rather than a bad
// receiver.
template <class T>
T* argument(lua_State* L, int index, const char* type, const char* function)
{
    T* object = nullptr;
    if (!luaval_to_object(L, index, type, &object) || !object)
        binding_support::raiseInvalidArguments(L, function);
    return object;
}

int ref_retain(lua_State* L)
{
    self<cocos2d::Ref>(L, "cc.Ref", "lua_stand_in_Ref_retain")->retain();
    // Cutting the stack to the receiver drops extra arguments and returns the object itself, so
    // script calls can be chained.
    lua_settop(L, 1);
    return 1;
}

int ref_release(lua_State* L)
{
    self<cocos2d::Ref>(L, "cc.Ref", "lua_stand_in_Ref_release")->release();
    // Returns nothing, because the release may have destroyed the object.
    return 0;
}

int node_addChild(lua_State* L)
{
    auto* node = self<cocos2d::Node>(L, "cc.Node", "lua_stand_in_Node_addChild");
    auto* child = argument<cocos2d::Node>(L, 2, "cc.Node", "lua_stand_in_Node_addChild");
    // The receiver is not counted: node:addChild(child, 5, 7) has four stack slots and argc 3. An
    // explicit nil does count, so addChild(child, nil) takes the two-argument branch and fails the
    // integer check.
    const int argc = lua_gettop(L) - 1;
    if (argc >= 3)
        node->addChild(child, static_cast<int>(luaL_checkinteger(L, 3)), static_cast<int>(luaL_checkinteger(L, 4)));
    else if (argc == 2)
        node->addChild(child, static_cast<int>(luaL_checkinteger(L, 3)));
    else
        node->addChild(child);
    lua_settop(L, 1);
    return 1;
}

int scene_create(lua_State* L)
{
    object_to_luaval(L, "cc.Scene", cocos2d::Scene::create());
    return 1;
}

int layer_setTouchEnabled(lua_State* L)
{
    auto* layer = self<cocos2d::Layer>(L, "cc.Layer", "lua_stand_in_Layer_setTouchEnabled");
    // Lua truth applies: a missing argument or nil disables touch, while the number 0 enables it.
    layer->setTouchEnabled(lua_toboolean(L, 2) != 0);
    lua_settop(L, 1);
    return 1;
}

int layer_setTouchMode(lua_State* L)
{
    auto* layer = self<cocos2d::Layer>(L, "cc.Layer", "lua_stand_in_Layer_setTouchMode");
    // Zero selects ALL_AT_ONCE and other integers select ONE_BY_ONE; a missing or non-numeric mode
    // raises a Lua error.
    const auto mode = luaL_checkinteger(L, 2) == 0 ? cocos2d::Touch::DispatchMode::ALL_AT_ONCE
                                                   : cocos2d::Touch::DispatchMode::ONE_BY_ONE;
    layer->setTouchMode(mode);
    lua_settop(L, 1);
    return 1;
}

int director_getInstance(lua_State* L)
{
    object_to_luaval(L, "cc.Director", cocos2d::Director::getInstance());
    return 1;
}

int director_getWinSize(lua_State* L)
{
    auto* director = self<cocos2d::Director>(L, "cc.Director", "lua_stand_in_Director_getWinSize");
    size_to_luaval(L, director->getWinSize());
    return 1;
}

int director_getRunningScene(lua_State* L)
{
    auto* director = self<cocos2d::Director>(L, "cc.Director", "lua_stand_in_Director_getRunningScene");
    object_to_luaval(L, "cc.Scene", director->getRunningScene());
    return 1;
}

// The Director method is a template parameter, so each use becomes a plain lua_CFunction of its
// own and needs no upvalue. The uses share one name in error messages.
template <void (cocos2d::Director::*Call)(cocos2d::Scene*)>
int director_withScene(lua_State* L)
{
    auto* director = self<cocos2d::Director>(L, "cc.Director", "lua_stand_in_Director_scene");
    auto* scene = argument<cocos2d::Scene>(L, 2, "cc.Scene", "lua_stand_in_Director_scene");
    (director->*Call)(scene);
    lua_settop(L, 1);
    return 1;
}

int director_endToLua(lua_State* L)
{
    self<cocos2d::Director>(L, "cc.Director", "lua_stand_in_Director_endToLua")->end();
    lua_settop(L, 1);
    return 1;
}

bool registered(lua_State* L, const char* type)
{
    // tolua keeps a class's metatable in the registry under its type name, so a table there means
    // the class is declared. The pop leaves the stack as it was found.
    luaL_getmetatable(L, type);
    const bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    return exists;
}

struct Method
{
    const char* name;
    lua_CFunction function;
};

// Declares the class when no binding set did, then adds each method the class
// does not define itself.
template <class T, size_t N>
void declare(lua_State* L, const char* className, const char* type, const char* base, const Method (&methods)[N])
{
    // tolua_cclass writes the class into the module table on top of the stack, so this must run
    // between tolua_beginmodule and tolua_endmodule. A class that exists already keeps its base
    // and type names.
    if (!registered(L, type)) {
        tolua_usertype(L, type);
        tolua_cclass(L, className, type, base, nullptr);
        register_lua_type_names<T>(className, type);
    }
    luaL_getmetatable(L, type);
    for (const Method& m : methods) {
        lua_pushstring(L, m.name);
        // The raw lookup ignores inherited methods. If cc.Node already had a "create", an ordinary
        // lookup on cc.Scene could find that one and scene_create would be left out.
        lua_rawget(L, -2);
        const bool defined = !lua_isnil(L, -1);
        // Popped before the continue, so the metatable is back on top for the next method.
        lua_pop(L, 1);
        if (defined)
            continue;
        lua_pushstring(L, m.name);
        lua_pushcfunction(L, m.function);
        // The raw write puts the function straight into the class table, past tolua's __newindex
        // handler. Scripts see this same table as the class, so calls such as cc.Scene:create()
        // find it too.
        lua_rawset(L, -3);
    }
    // Uncovers the module table again, which the next declare() needs on top.
    lua_pop(L, 1);
}

} // namespace

// Existing classes and methods are looked up during this call, so bindings registered afterwards
// are not taken into account.
void lua_scene_stand_ins_register(lua_State* L)
{
    static const Method refMethods[] = {{"retain", ref_retain}, {"release", ref_release}};
    static const Method nodeMethods[] = {{"addChild", node_addChild}};
    static const Method sceneMethods[] = {{"create", scene_create}};
    static const Method layerMethods[] = {{"setTouchEnabled", layer_setTouchEnabled},
                                          {"setTouchMode", layer_setTouchMode}};
    static const Method directorMethods[] = {
        {"getInstance", director_getInstance},
        {"getWinSize", director_getWinSize},
        {"getRunningScene", director_getRunningScene},
        {"runWithScene", director_withScene<&cocos2d::Director::runWithScene>},
        {"replaceScene", director_withScene<&cocos2d::Director::replaceScene>},
        {"endToLua", director_endToLua},
    };
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    // An existing cc table is kept and extended; the module is created when there is none.
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    // Bases come before the classes derived from them, because tolua links a class to its base's
    // metatable at the moment it is declared.
    declare<cocos2d::Ref>(L, "Ref", "cc.Ref", "", refMethods);
    declare<cocos2d::Node>(L, "Node", "cc.Node", "cc.Ref", nodeMethods);
    declare<cocos2d::Scene>(L, "Scene", "cc.Scene", "cc.Node", sceneMethods);
    declare<cocos2d::Layer>(L, "Layer", "cc.Layer", "cc.Node", layerMethods);
    declare<cocos2d::Director>(L, "Director", "cc.Director", "cc.Ref", directorMethods);
    // Closes cc and then the global module; each tolua_beginmodule needs its matching end to keep
    // the stack balanced.
    tolua_endmodule(L);
    tolua_endmodule(L);
}
