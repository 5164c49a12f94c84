#pragma once
// The program's binding steps: every binding module's entry, in the order
// the Lua host runs them, and the game's own modules, which the application
// delegate registers after them. The program and the tests hand the same
// list to the host (setLuaBindingSteps) before the engine starts, and
// register the game's modules through lua_game_modules_register.

#include "script/LuaBindingSteps.h"

LuaBindingSteps programLuaBindingSteps();

// setLuaBindingSteps(programLuaBindingSteps()).
void installProgramLuaBindingSteps();

// Registers the game's own Lua modules and globals into L, in this order:
// c_update, InteractiveClass, FingerGestures, MusicManager, MemComm, pb, the
// hand-written InteractiveClass and FingerGestures additions, then the
// globals GetPCWritablePath, RestartGame and UpdateClient. Each hand-written
// addition opens its own module, whatever the steps before it left on the
// stack.
void lua_game_modules_register(lua_State* L);
