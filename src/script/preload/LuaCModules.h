#pragma once
// The Lua C modules linked in from Debian's static archives (lua-cjson,
// lua-zlib, LuaFileSystem, LuaSocket), reachable through `require` once
// their openers stand in package.preload: the extension modules put cjson,
// zlib, pack and lfs there, the network module socket.core and mime.core.

#include "lua.hpp"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

// Stores each opener of the list (ended by a null name) in package.preload
// under its name, in order, running none. Does nothing without the package
// library; leaves the stack as it was.
void lua_preload_openers(lua_State* L, const luaL_Reg* openers);
