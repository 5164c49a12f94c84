#pragma once

struct lua_State;

// The hand-written functions of module "FingerGestures": the ones taking Lua
// functions (handlers) and reading page ranges. The entry opens the global
// module "FingerGestures" itself and adds them to the classes
// GesturesPageTableView and GesturesTableView.
int lua_FingerGestures_manual_register_all(lua_State* L);
