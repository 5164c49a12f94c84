#pragma once

struct lua_State;

// The hand-written functions of module "InteractiveClass": the ones taking
// Lua functions (handlers) or building elements. Registered after
// lua_InteractiveClass_register_all; they join the same class tables.
int lua_InteractiveClass_manual_register_GesturesBaseLayer(lua_State* L);
int lua_InteractiveClass_manual_register_all(lua_State* L);
