#pragma once

struct lua_State;

// Module "c_update": the classes Updater and UpdaterDelegateProtocol.
int lua_register_updater_Updater(lua_State* L);
int lua_register_updater_UpdaterDelegateProtocol(lua_State* L);
int lua_updater_register_all(lua_State* L);
