/*
 * Formats the error texts of the bindings and raises them as Lua errors. Wrong counts go through
 * luaL_error, the rest through tolua_error, which gets a record only for a failed type check.
 * Control does not come back to the caller, so nothing after a call here runs.
 */
#include "script/BindingErrors.h"

#include <cstdio>
#include <cstdlib>

namespace binding_support {

void raiseWrongCount(lua_State* L, CountFormat format, const char* displayName, int argc, int expected)
{
    switch (format) {
    case CountFormat::Member:
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", displayName, argc, expected);
        break;
    case CountFormat::Static:
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", displayName, argc, expected);
        break;
    case CountFormat::OverloadedStatic:
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", displayName, argc, expected);
        break;
    }
    // Keeps the [[noreturn]] promise for the compiler, also for a format value outside the enum.
    std::abort(); // luaL_error does not return
}

void raiseInvalidArguments(lua_State* L, const char* cName)
{
    lua_pushfstring(L, "invalid arguments in function '%s'", cName);
    // The text stays on the stack, so its pointer is valid while tolua_error reads it.
    tolua_error(L, lua_tostring(L, -1), nullptr);
}

void raiseInvalidReceiver(lua_State* L, const char* cName)
{
    lua_pushfstring(L, "invalid 'cobj' in function '%s'", cName);
    tolua_error(L, lua_tostring(L, -1), nullptr);
}

void raiseInvalidEntry(lua_State* L, const char* cName, int entry)
{
    lua_pushfstring(L, "invalid 'cobj' in function '%s' (entry %d)", cName, entry);
    tolua_error(L, lua_tostring(L, -1), nullptr);
}

void raiseTypeError(lua_State* L, const char* function, tolua_Error* err)
{
    // Not pushed: the record may name an absent argument, the slot a pushed text would take.
    char message[256];
    // The "#f" prefix makes tolua_error drop those two characters and append the details from the
    // record; longer texts are cut to fit.
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", function);
    tolua_error(L, message, err);
}

void raiseInvalidSelf(lua_State* L, const char* function)
{
    lua_pushfstring(L, "invalid 'self' in function '%s'", function);
    tolua_error(L, lua_tostring(L, -1), nullptr);
}

} // namespace binding_support
