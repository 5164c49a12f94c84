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
// "invalid 'cobj' in function '<cName>' (entry <entry>)": a freed object at
// position `entry` of a table or an argument list of objects.
[[noreturn]] void raiseInvalidEntry(lua_State* L, const char* cName, int entry);
// The object-binding library's type error of a failed tolua_is* check:
// "#ferror in function '<function>'.", which tolua_error completes from `err`
// with the argument's index, the type it found and the type expected.
[[noreturn]] void raiseTypeError(lua_State* L, const char* function, tolua_Error* err);
// "invalid 'self' in function '<function>'", without a record.
[[noreturn]] void raiseInvalidSelf(lua_State* L, const char* function);

} // namespace binding_support
