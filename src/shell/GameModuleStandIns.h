#pragma once

// Registrations the launch needs from modules that have not landed yet. Each
// call site in AppDelegate.cpp picks the real function once its header
// exists; until then these stand-ins keep the launch order intact.

struct lua_State;

// Engine extension modules and preloaded Lua libraries. The stand-in
// preloads the Lua C modules (cjson, zlib, lfs, socket, mime) and "pack";
// the extension bindings come with the extension modules.
void lua_extension_modules_register_stand_in();

// Module FingerGestures (the table views): the stand-in opens the empty module.
int lua_FingerGestures_register_all_stand_in(lua_State* L);
