// The second step of the deprecated names support: tolua.cast understands
// old class names ("CCSprite" casts to the registered type "Sprite") and
// the short names of the generated classes ("Sprite" casts to "cc.Sprite").
//
// The array-taking forms older scripts knew ("createWithArray" and friends
// on class tables under short names such as "Menu") are not offered: every
// class is registered under its module-prefixed name only, so they would
// attach to nothing.

#include <cstring>
#include <string>

#include "bindings/ModuleEntries.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

namespace {

// Where the library's own cast is kept once the wrapper replaces it.
constexpr char kLibraryCast[] = "orvane.tolua.cast";

bool isOldName(const char* name)
{
    static const char* const kKeptWhole[] = {"CCBAnimationManager", "CCString", "CCPoint",
                                             "CCRect",              "CCSize",   "CCArray"};
    if (std::strncmp(name, "CC", 2) != 0)
        return false;
    for (const char* kept : kKeptWhole)
        if (std::strstr(name, kept))
            return false;
    return true;
}

int lua_deprecated_tolua_cast(lua_State* L)
{
    const int nameType = lua_type(L, 2);
    if (nameType != LUA_TSTRING && nameType != LUA_TNUMBER) {
        lua_pushnil(L);
        return 1;
    }
    const std::string name = lua_tostring(L, 2);
    if (isOldName(name.c_str())) {
        const std::string shortName = name.substr(2);
        void* object = lua_islightuserdata(L, 1) ? lua_touserdata(L, 1) : tolua_tousertype(L, 1, nullptr);
        // A name no class declares answers nil, never the script's own argument.
        if (object && !shortName.empty())
            tolua_pushusertype(L, object, shortName.c_str());
        else
            lua_pushnil(L);
        return 1;
    }
    const auto mapped = g_lua_type_by_class_name.find(name);
    if (mapped != g_lua_type_by_class_name.end()) {
        lua_pushstring(L, mapped->second.c_str());
        lua_replace(L, 2);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kLibraryCast);
    if (!lua_isfunction(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

void lua_tolua_cast_extend(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "tolua");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "cast");
            if (lua_tocfunction(L, -1) != lua_deprecated_tolua_cast)
                lua_setfield(L, LUA_REGISTRYINDEX, kLibraryCast);
            else
                lua_pop(L, 1);
            tolua_function(L, "cast", lua_deprecated_tolua_cast);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

int lua_deprecated_extras_register_all(lua_State* L)
{
    if (!L)
        return 0;
    lua_tolua_cast_extend(L);
    return 0;
}
