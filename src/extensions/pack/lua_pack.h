#pragma once

struct lua_State;

// Opener of the "pack" module: adds string.pack and string.unpack to the string
// library and returns no value, so `require "pack"` yields true.
extern "C" int luaopen_pack(lua_State* L);
