#pragma once
// The error texts every Lua binding raises, written once: generated bindings,
// the hand-written ones and the game's own modules all call these.

#include "toluapp/tolua++.h"

namespace binding_support {

// The three endings of the wrong-count message.
enum class CountFormat
{
    Member,           // "... was expecting %d \n": members and constructors
    Static,           // "... was expecting %d\n ": statics with one signature
    OverloadedStatic, // "... was expecting %d": statics with several forms
};

// Raise a Lua error; they never return.
[[noreturn]] void raiseWrongCount(lua_State* L, CountFormat format, const char* displayName, int argc,
                                  int expected);
// "invalid arguments in function '<cName>'"
[[noreturn]] void raiseInvalidArguments(lua_State* L, const char* cName);
// "invalid 'cobj' in function '<cName>'"
[[noreturn]] void raiseInvalidReceiver(lua_State* L, const char* cName);

} // namespace binding_support
