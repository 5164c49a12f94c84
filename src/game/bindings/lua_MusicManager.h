#pragma once

struct lua_State;

// The Lua class MusicManager (global, base "cc.Ref", no collector).
int lua_register_MusicManager(lua_State* L);
int lua_MusicManager_register_all(lua_State* L);
