#pragma once
// The program's binding steps: every binding module's entry, in the order
// the Lua host runs them. The program and the tests hand the same list to
// the host (setLuaBindingSteps) before the engine starts.

#include "script/LuaBindingSteps.h"

LuaBindingSteps programLuaBindingSteps();

// setLuaBindingSteps(programLuaBindingSteps()).
void installProgramLuaBindingSteps();
