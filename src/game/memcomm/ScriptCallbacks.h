#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include "lua.h"
}

// Native code tells the game scripts about network results by calling Lua
// globals the scripts define. Each call runs on the main thread through the
// script engine's stack: a failure is reported as every script error is
// ("[LUA ERROR]" with its traceback), logged with the callback's own line and
// otherwise ignored. Texts are pushed with their full byte length.

// The script engine's state.
lua_State* GameScriptState();

void CallGetServerData(const std::string& host, int port, const std::string& session);
void CallDispatchEvent(int connectionId, int state);
void CallDispatchTask(int command, const uint8_t* payload, size_t length);
// Called even when ShowErrText is not a function: the failed call is logged.
void CallShowErrText(int errorId, const uint8_t* payload, size_t length);
void CallShowMsgPromtLayer(const std::string& message);
void CallCheckListReloadState();

// The package dispatcher: a non-zero error id logs "get errorId:%d  , cmd:%d "
// and goes to ShowErrText, anything else to DispatchTask.
void DispatchPackageToScripts(uint16_t command, uint16_t errorId, const uint8_t* body, size_t bodyLength);
