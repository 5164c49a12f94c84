#pragma once

struct lua_State;

// Lua module "FingerGestures": the classes GesturesTableView (base
// cc.TableView), GesturesPageTableView (base ccui.PageView) and ButtonItem
// (base ccui.Button). Their bases must be declared first.
int lua_register_FingerGestures_GesturesTableView(lua_State* L);
int lua_register_FingerGestures_GesturesPageTableView(lua_State* L);
int lua_register_FingerGestures_ButtonItem(lua_State* L);
int lua_FingerGestures_register_all(lua_State* L);
