#include "gestures/bindings/GestureBindingSupport.h"

#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"

#include <cstdio>

namespace gesture_binding {

void* receiver(lua_State* L, const char* type, const char* function)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, type, 0, &err)) {
        char message[160];
        std::snprintf(message, sizeof message, "#ferror in function '%s'.", function);
        tolua_error(L, message, &err);
    }
    void* object = tolua_tousertype(L, 1, nullptr);
    if (!object)
        luaL_error(L, "invalid 'cobj' in function '%s'", function);
    return object;
}

void requireCount(lua_State* L, const Names& names, int minimum, int maximum)
{
    const int given = argumentCount(L);
    if (given < minimum || given > maximum)
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", names.lua, given, minimum);
}

void invalidArguments(lua_State* L, const char* function)
{
    char message[160];
    std::snprintf(message, sizeof message, "invalid arguments in function '%s'", function);
    tolua_error(L, message, nullptr);
}

int intArgument(lua_State* L, int index, const Names& names)
{
    int value = 0;
    if (!luaval_to_int32(L, index, &value, names.lua))
        invalidArguments(L, names.function);
    return value;
}

void intArguments(lua_State* L, const Names& names, std::initializer_list<int> defaults, int* out)
{
    const int given = argumentCount(L);
    int index = 0;
    for (int fallback : defaults) {
        out[index] = index < given ? intArgument(L, index + 2, names) : fallback;
        ++index;
    }
}

bool boolArgument(lua_State* L, int index, const Names& names)
{
    bool value = false;
    if (!luaval_to_boolean(L, index, &value, names.lua))
        invalidArguments(L, names.function);
    return value;
}

int handlerArgument(lua_State* L, int index, const Names& names)
{
    const int handler = refid_ref_function(L, index, 0);
    if (handler == 0)
        invalidArguments(L, names.function);
    return handler;
}

int SelfResult::push(lua_State* L, const char* type)
{
    cocos2d::Ref* object = _object;
    object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, type);
    // Released after the push: should this be the last reference, the
    // pushed userdata turns into a null object.
    _object = nullptr;
    object->release();
    return 1;
}

} // namespace gesture_binding
