#pragma once
// The binding steps the Lua host runs on behalf of the program. The host
// knows none of the binding modules: the program (or a test) hands it their
// registration functions, in their required order, before the engine starts.

extern "C" {
#include "lua.h"
}

#include <vector>

using LuaBindingStep = int (*)(lua_State* L);

struct LuaBindingSteps
{
    // Run by LuaStack::init, in order, each with _G on top of the stack,
    // before the host's own script handler registration.
    std::vector<LuaBindingStep> stackSets;
    // Run by lua_module_register, in order.
    std::vector<LuaBindingStep> moduleSteps;
    // Run by lua_extension_modules_register after its preloads, in order,
    // when _G is a table (it is on top for the first).
    std::vector<LuaBindingStep> extensionSteps;
};

// Replaces the steps. Stacks initialised later and later calls of the two
// registrations run the new ones; a host without steps has only its own
// registrations.
void setLuaBindingSteps(LuaBindingSteps steps);

const LuaBindingSteps& luaBindingSteps();
