#pragma once

// The binding sets that the Lua stack's init and lua_module_register run.
// Each takes the Lua state; the callers ignore the results. They belong to
// the binding modules; until a module lands, BindingSetStandIns.cpp holds a
// stand-in with the same name and result.

extern "C" {
#include "lua.h"
}

// Run by LuaStack::init, in this order (_G is on top of the stack).
int lua_core_register_all(lua_State* L);
int lua_gl_register_all(lua_State* L);
int lua_core_manual_register_all(lua_State* L);
int lua_utils_register_all(lua_State* L);
int lua_math_register_all(lua_State* L);
int lua_experimental_register_all(lua_State* L);
int lua_experimental_manual_register_all(lua_State* L);
int lua_glnode_extend(lua_State* L);
int lua_physics_register_all(lua_State* L);
int lua_physics_manual_register_all(lua_State* L);
int lua_deprecated_register_all(lua_State* L);
int lua_deprecated_extras_register_all(lua_State* L);

// Run by the steps of lua_module_register.
int lua_cocosdenshion_register_all(lua_State* L);
void lua_preload_socket_modules(lua_State* L);
int lua_websocket_register(lua_State* L);
int lua_websocket_extend(lua_State* L);
int lua_xmlhttprequest_register(lua_State* L);
int lua_module_register_cocosbuilder(lua_State* L);
int lua_module_register_studio(lua_State* L);
int lua_module_register_ui(lua_State* L);
int lua_module_register_extension(lua_State* L);
int lua_module_register_spine(lua_State* L);
int lua_module_register_3d(lua_State* L);
int lua_module_register_audioengine(lua_State* L);
