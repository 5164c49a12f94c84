/*
 * Converts a timeline animation's name and frame range to a Lua table and back; a badly typed
 * field falls back to a default, while a null pointer or a value that is no table returns false.
 */
#include "bindings/studio/TimelineConversions.h"

#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

void lua_push_animation_info(lua_State* L, const cocostudio::timeline::AnimationInfo& info)
{
    if (!L)
        return;
    lua_newtable(L);
    lua_pushstring(L, "name");
    lua_pushlstring(L, info.name.data(), info.name.size());
    lua_rawset(L, -3);
    lua_pushstring(L, "startIndex");
    lua_pushnumber(L, info.startIndex);
    lua_rawset(L, -3);
    lua_pushstring(L, "endIndex");
    lua_pushnumber(L, info.endIndex);
    lua_rawset(L, -3);
}

bool lua_to_animation_info(lua_State* L, int index, cocostudio::timeline::AnimationInfo* out, const char*)
{
    if (!L || !out)
        return false;
    tolua_Error error;
    if (!tolua_istable(L, index, 0, &error))
        return false;
    // The pushes below would shift a relative index, so it is made absolute: with five values on
    // the stack, -1 becomes 5. Pseudo-indices stay as they are.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_pushstring(L, "name");
    lua_gettable(L, table);
    size_t length = 0;
    const char* name = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
    // Copied before the pop, after which Lua may free the string.
    out->name = name ? std::string(name, length) : std::string();
    lua_pop(L, 1);
    auto readIndex = [L, table](const char* key) {
        lua_pushstring(L, key);
        lua_gettable(L, table);
        int value = 0;
        if (!luaval_to_int32(L, -1, &value))
            value = 0;
        lua_pop(L, 1);
        return value;
    };
    out->startIndex = readIndex("startIndex");
    out->endIndex = readIndex("endIndex");
    return true;
}
