#include "extensions/cjson/lua_cjson_nil.h"

extern "C" int luaopen_cjson_safe(lua_State* L);

namespace {

// The instance's setting lives in a userdata shared, as upvalue 1, by its
// decode and decode_lua_nil.
int* flagOf(lua_State* L)
{
    return static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
}

bool isJsonNull(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == nullptr;
}

// Removes every JSON null from the freshly decoded table at `index` and the
// tables inside it. The decoder bounds the nesting depth (1000 by default).
void dropNulls(lua_State* L, int index)
{
    luaL_checkstack(L, 4, "JSON nesting");
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (isJsonNull(L, -1)) {
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, index); // clearing a present key keeps lua_next valid
        } else if (lua_type(L, -1) == LUA_TTABLE) {
            dropNulls(L, lua_gettop(L));
        }
        lua_pop(L, 1);
    }
}

int protectedDecode(lua_State* L)
{
    luaL_argcheck(L, lua_gettop(L) == 1, 1, "expected 1 argument");
    lua_pushvalue(L, lua_upvalueindex(2)); // the library's protected decode
    lua_insert(L, 1);
    lua_call(L, 1, LUA_MULTRET);
    if (*flagOf(L) && !lua_isnil(L, 1)) {
        if (isJsonNull(L, 1)) {
            lua_pushnil(L);
            lua_replace(L, 1);
        } else if (lua_type(L, 1) == LUA_TTABLE) {
            dropNulls(L, 1);
        }
    }
    return lua_gettop(L);
}

int decodeLuaNil(lua_State* L)
{
    static const char* const kOptions[] = {"off", "on", nullptr};
    luaL_argcheck(L, lua_gettop(L) <= 1, 2, "found too many arguments");
    int* flag = flagOf(L);
    if (!lua_isnoneornil(L, 1)) {
        if (lua_type(L, 1) == LUA_TBOOLEAN)
            *flag = lua_toboolean(L, 1);
        else
            *flag = luaL_checkoption(L, 1, nullptr, kOptions);
    }
    lua_pushboolean(L, *flag);
    return 1;
}

} // namespace

int luaopen_cjson_with_lua_nil(lua_State* L)
{
    luaopen_cjson_safe(L);
    const int module = lua_gettop(L);

    int* flag = static_cast<int*>(lua_newuserdata(L, sizeof(int)));
    *flag = 1;
    const int flagIndex = lua_gettop(L);

    lua_pushvalue(L, flagIndex);
    lua_getfield(L, module, "decode");
    lua_pushcclosure(L, protectedDecode, 2);
    lua_setfield(L, module, "decode");

    lua_pushvalue(L, flagIndex);
    lua_pushcclosure(L, decodeLuaNil, 1);
    lua_setfield(L, module, "decode_lua_nil");

    lua_pushcfunction(L, luaopen_cjson_with_lua_nil);
    lua_setfield(L, module, "new");

    lua_pushliteral(L, "2.1devel");
    lua_setfield(L, module, "_VERSION");

    lua_settop(L, module);
    return 1;
}
