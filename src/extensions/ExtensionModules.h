#pragma once

#include "lua.hpp"

// Makes the extension modules available to the engine's Lua state: first the
// preloads (none is opened here), then, when _G is a table, the extension
// steps the program handed the host, in their order (_G on top for the
// first): the extension classes of module cc. Called once at launch, on the
// main thread, right after lua_module_register.
void lua_extension_modules_register();

// package.preload["cjson"], ["zlib"], ["pack"] and ["lfs"], in that order.
void lua_preload_extension_modules(lua_State* L);

// This library's registrars, among the extension steps the program hands
// the host (LuaBindingSteps.h); lua_extension_modules_register runs those
// steps. Their results are not looked at.
int lua_extra_register_all(lua_State* L);         // Crypto, Native, HTTPRequest, Network
int lua_nanovg_register_all(lua_State* L);        // cc.NVGNode, cc.NVGDrawNode
int lua_nanovg_manual_register_all(lua_State* L); // their point-array methods
int lua_helperfunc_register_all(lua_State* L);    // cc.HelperFunc
