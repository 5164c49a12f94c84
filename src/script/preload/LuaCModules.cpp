#include "script/preload/LuaCModules.h"

void lua_preload_c_modules(lua_State* L)
{
    static const luaL_Reg modules[] = {
        {"cjson", luaopen_cjson},
        {"zlib", luaopen_zlib},
        {"lfs", luaopen_lfs},
        {"socket.core", luaopen_socket_core},
        {"mime.core", luaopen_mime_core},
    };
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            for (const luaL_Reg& module : modules) {
                lua_pushcfunction(L, module.func);
                lua_setfield(L, -2, module.name);
            }
        }
    }
    lua_settop(L, top);
}
