#pragma once

#include <string>

struct lua_State;

// The package name the update launcher expects after the installer URL.
extern const char* const kUpdatePackageName; // "OrvaneAutoUpdate"

// Starts <program folder>/Wendrel with the installer URL and the package name
// as two separate arguments (no shell, so a blank in the URL splits nothing).
// True when the launcher started.
bool StartUpdateLauncher(const std::string& url, const std::string& packageName);

// Starts another instance of the game program (<program folder>/Orvane)
// without waiting for it. True when it started.
bool StartGameInstance();

// Lua globals.
// GetPCWritablePath() -> the program folder with a trailing '/'.
int lua_GetPCWritablePath(lua_State* L);
// RestartGame() -> 0, after starting a new instance of the game.
int lua_RestartGame(lua_State* L);
// UpdateClient(url) -> 0; when the launcher starts, the process ends at once
// instead. The last argument is the URL; none at all is an argument error.
int lua_UpdateClient(lua_State* L);

// Stores the three functions in the globals table, in the order
// GetPCWritablePath, RestartGame, UpdateClient.
void lua_register_program_globals(lua_State* L);
