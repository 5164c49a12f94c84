#pragma once

#include "toluapp/tolua++.h"

// Enters the 16 functions of cc.DrawPrimitives, in their registration order,
// into the module open on top of the stack.
void lua_draw_primitives_register_functions(lua_State* L);
