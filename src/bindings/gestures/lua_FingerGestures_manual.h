#pragma once

struct lua_State;

// The hand-written functions of module "FingerGestures": the ones taking Lua
// functions (handlers) and reading page ranges. The two class registrations
// expect the module "FingerGestures" to be open; the entry below opens it.
int lua_FingerGestures_manual_register_GesturesPageTableView(lua_State* L);
int lua_FingerGestures_manual_register_GesturesTableView(lua_State* L);
int lua_FingerGestures_manual_register_all(lua_State* L);
