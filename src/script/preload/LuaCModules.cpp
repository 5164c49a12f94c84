/*
 * Puts C module openers into Lua's package.preload, where `require` finds them; the saved stack
 * top undoes the pushes whichever table test fails.
 */
#include "script/preload/LuaCModules.h"

void lua_preload_openers(lua_State* L, const luaL_Reg* openers)
{
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            for (const luaL_Reg* opener = openers; opener->name; ++opener) {
                lua_pushcfunction(L, opener->func);
                lua_setfield(L, -2, opener->name);
            }
        }
    }
    lua_settop(L, top);
}
