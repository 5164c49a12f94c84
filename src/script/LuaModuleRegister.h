#pragma once

extern "C" {
#include "lua.h"
}

// Registers the bindings of the engine's optional modules into a state the
// Lua stack has initialised: runs the module steps the program handed over
// (LuaBindingSteps.h), in their order. Each step runs its registrations only
// when the global _G is a table and leaves the stack as it was. Returns 1.
int lua_module_register(lua_State* L);
