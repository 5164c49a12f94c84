#pragma once

extern "C" {
#include "lua.h"
}

// Registers the global table `MemComm`: the scripts' access to the game
// server connection, the gateway query, speech and the draw-image switch.
// Every function answers bad arguments with its return code and never raises
// a Lua error. Leaves the stack as it was.
void lua_register_MemComm(lua_State* L);
