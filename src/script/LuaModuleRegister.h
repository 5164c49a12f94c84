#pragma once

extern "C" {
#include "lua.h"
}

// Registers the bindings of the engine's optional modules into a state the
// Lua stack has initialised. Each step runs its registrations only when the
// global _G is a table and leaves the stack as it was; all return 1.
int lua_module_register(lua_State* L);

int lua_module_register_cocosdenshion(lua_State* L);
int lua_module_register_network(lua_State* L);
