#pragma once

#include <cstddef>

#include "toluapp/tolua++.h"

// Enters the functions of module gl, in their registration order, into the
// module open on top of the stack.
void lua_gl_register_functions(lua_State* L);
size_t lua_gl_function_count();
