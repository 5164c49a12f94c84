#pragma once

#include <cstddef>

extern "C" {
#include "lua.h"
}

// LuaSocket's own Lua modules, embedded at build time from the texts that
// Debian's lua-socket installs (a generated source in the build tree), in
// the order they are preloaded.
struct LuaSocketText
{
    const char* module; // "socket.http"
    const char* text;
    size_t length;
};

extern const LuaSocketText kLuaSocketTexts[];
extern const size_t kLuaSocketTextCount;

// Stores each Lua module's compiled chunk in package.preload under its name;
// leaves the stack as it was. lua_preload_socket_modules (the C modules)
// ends by calling it.
void lua_preload_socket_scripts(lua_State* L);
