#pragma once

// Preloads the Lua libraries the game's scripts require (cjson, zlib, lfs,
// socket, mime, pack) into the engine's Lua state. Called once at launch,
// right after the engine modules are registered.
void lua_extension_modules_register();
