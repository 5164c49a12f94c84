#pragma once

struct lua_State;

// Adds the hand-written static createTimeline to cc.CSLoader's class table
// when that table exists, and gives the engine's scene loader the lookup of
// the Lua functions that bindCallback binds. Returns 0.
int lua_csloader_extend(lua_State* L);
