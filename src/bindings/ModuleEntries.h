#pragma once
// The entries of the binding modules that the program's binding steps
// (ProgramBindings.h) name. Each takes the Lua state; the host ignores the
// results.

extern "C" {
#include "lua.h"
}

// Stack sets, run in this order by LuaStack::init (_G on top).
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

// Module steps, run in this order by lua_module_register. Each registers
// only when _G is a table and returns 1.
int lua_module_register_cocosdenshion(lua_State* L); // audio/
int lua_module_register_network(lua_State* L);       // network/
int lua_module_register_cocosbuilder(lua_State* L);
int lua_module_register_studio(lua_State* L);
int lua_module_register_ui(lua_State* L);
int lua_module_register_extension(lua_State* L);
int lua_module_register_spine(lua_State* L);
int lua_module_register_3d(lua_State* L);
int lua_module_register_audioengine(lua_State* L);

// What the module steps of audio/ and network/ register.
int lua_cocosdenshion_register_all(lua_State* L);
void lua_preload_socket_modules(lua_State* L);
int lua_websocket_register(lua_State* L);
int lua_websocket_extend(lua_State* L);
int lua_xmlhttprequest_register(lua_State* L);

// This library's extension steps, run by lua_extension_modules_register.
int lua_zip_and_touch_register_all(lua_State* L); // core/: cc.LuaLoadChunksFromZIP and the node touch functions
int lua_filters_register_all(lua_State* L);       // filters/: sprite filters
