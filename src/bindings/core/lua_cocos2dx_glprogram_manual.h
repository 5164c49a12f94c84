#pragma once

#include "toluapp/tolua++.h"

// The hand-written methods of cc.GLProgram and cc.GLProgramState, entered
// into their method tables (nothing when a class is not registered). Steps
// of the manual core registration.
void lua_core_extend_GLProgram(lua_State* L);
void lua_core_extend_GLProgramState(lua_State* L);
