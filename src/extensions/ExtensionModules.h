#pragma once

#include "lua.hpp"

// Makes the extension modules available to the engine's Lua state: first the
// preloads (none is opened here), then, when _G is a table, the extension
// classes of module cc. Called once at launch, on the main thread, right
// after lua_module_register.
void lua_extension_modules_register();

// package.preload["cjson"], ["zlib"], ["pack"] and ["lfs"], in that order.
void lua_preload_extension_modules(lua_State* L);

// The registrars run by lua_extension_modules_register, in this order, each
// with _G on top of the stack. Their results are not looked at.
int lua_zip_and_touch_register_all(lua_State* L); // hand-written core bindings
int lua_extra_register_all(lua_State* L);         // Crypto, Native, HTTPRequest, Network
int lua_filters_register_all(lua_State* L);       // sprite filters
int lua_nanovg_register_all(lua_State* L);        // cc.NVGNode, cc.NVGDrawNode
int lua_nanovg_manual_register_all(lua_State* L); // their point-array methods
int lua_helperfunc_register_all(lua_State* L);    // cc.HelperFunc
