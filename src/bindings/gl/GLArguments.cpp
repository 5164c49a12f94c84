/*
 * Checks a call's Lua arguments against a string with one letter per stack position, and raises a
 * type error at the first mismatch.
 */
#include "bindings/gl/GLArguments.h"

namespace gl_bindings {

void checkArguments(lua_State* L, const char* signature, const char* function)
{
    tolua_Error error;
    // Position 1 is the first letter, so a method's signature must also cover its receiver.
    int index = 1;
    for (const char* kind = signature; *kind; ++kind, ++index) {
        bool passed = false;
        switch (*kind) {
        case 'n': // numbers first: the common case needs no record
            passed = lua_type(L, index) == LUA_TNUMBER || tolua_isnumber(L, index, 0, &error);
            break;
        case 'N':
            // Unlike 'n', this also accepts a missing argument.
            passed = tolua_isnumber(L, index, 1, &error);
            break;
        case 's':
            passed = tolua_isstring(L, index, 0, &error);
            break;
        case 't':
            passed = tolua_istable(L, index, 0, &error);
            break;
        case 'b':
            passed = tolua_isboolean(L, index, 0, &error);
            break;
        }
        if (!passed)
            binding_support::raiseTypeError(L, function, &error);
    }
    // `index` is now one past the signature: after "nn" it is 3, so a third argument is refused.
    if (!tolua_isnoobj(L, index, &error))
        binding_support::raiseTypeError(L, function, &error);
}

} // namespace gl_bindings
