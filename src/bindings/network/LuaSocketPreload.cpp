// The socket library's entries in package.preload: its two C modules from
// Debian's static archives, and its Lua modules compiled from the embedded
// texts.

#include "bindings/network/LuaSocketPreload.h"

#include <string>

#include "bindings/ModuleEntries.h"
#include "script/preload/LuaCModules.h"

void lua_preload_socket_modules(lua_State* L)
{
    static const luaL_Reg kSocketPreloads[] = {
        {"socket.core", luaopen_socket_core},
        {"mime.core", luaopen_mime_core},
        {nullptr, nullptr},
    };
    lua_preload_openers(L, kSocketPreloads);
    lua_preload_socket_scripts(L);
}

void lua_preload_socket_scripts(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (size_t i = 0; i < kLuaSocketTextCount; ++i) {
        const LuaSocketText& script = kLuaSocketTexts[i];
        // Compiled now; require runs the chunk. What a failed compile leaves
        // (its message) is stored as it is: the texts are the library's own.
        const std::string chunkName = std::string("=") + script.module;
        luaL_loadbuffer(L, script.text, script.length, chunkName.c_str());
        lua_setfield(L, -2, script.module);
    }
    lua_pop(L, 2);
}
