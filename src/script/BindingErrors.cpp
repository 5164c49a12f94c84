#include "script/BindingErrors.h"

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
    std::abort(); // luaL_error does not return
}

void raiseInvalidArguments(lua_State* L, const char* cName)
{
    lua_pushfstring(L, "invalid arguments in function '%s'", cName);
    tolua_error(L, lua_tostring(L, -1), nullptr);
}

void raiseInvalidReceiver(lua_State* L, const char* cName)
{
    lua_pushfstring(L, "invalid 'cobj' in function '%s'", cName);
    tolua_error(L, lua_tostring(L, -1), nullptr);
}

void raiseTypeError(lua_State* L, const char* function, tolua_Error* err)
{
    lua_pushfstring(L, "#ferror in function '%s'.", function);
    tolua_error(L, lua_tostring(L, -1), err);
}

} // namespace binding_support
