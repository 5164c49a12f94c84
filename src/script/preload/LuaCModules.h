#pragma once
// The Lua C modules linked in from Debian's static archives (lua-cjson,
// lua-zlib, LuaFileSystem, LuaSocket), reachable through `require` once
// their openers stand in package.preload.

#include "lua.hpp"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

// Stores the openers under "cjson", "zlib", "lfs", "socket.core" and
// "mime.core" in package.preload. Needs the package library opened; leaves
// the stack as it was.
void lua_preload_c_modules(lua_State* L);
