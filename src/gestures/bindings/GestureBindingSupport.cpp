/*
 * Holds the steps that Lua bindings of the gesture classes share: checking the receiver and the
 * argument count, reading arguments, pushing results and registering classes. Stack slot 1 is the
 * receiver or class table, and the arguments follow from slot 2. The checks return no status; a
 * failure goes to a raise function of binding_support.
 */
#include "gestures/bindings/GestureBindingSupport.h"

#include "script/conversions/LuaBasicConversions.h"

namespace gesture_binding {

void* receiver(lua_State* L, const char* type, const char* function)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, type, 0, &err))
        binding_support::raiseTypeError(L, function, &err);
    // A value can pass the type test and still hold no object, as nil does in tolua; that case
    // gets its own error.
    void* object = tolua_tousertype(L, 1, nullptr);
    if (!object)
        binding_support::raiseInvalidReceiver(L, function);
    return object;
}

void requireClassTable(lua_State* L, const char* type, const char* function)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, type, 0, &err))
        binding_support::raiseTypeError(L, function, &err);
}

void requireCountIn(lua_State* L, CountFormat format, const char* luaName, int minimum, int maximum)
{
    const int given = argumentCount(L);
    if (given < minimum || given > maximum)
        binding_support::raiseWrongCount(L, format, luaName, given, minimum);
}

void requireCount(lua_State* L, const Names& names, int minimum, int maximum)
{
    requireCountIn(L, CountFormat::Member, names.lua, minimum, maximum);
}

void invalidArguments(lua_State* L, const char* function)
{
    binding_support::raiseInvalidArguments(L, function);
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
        // With defaults {1, 5} and one argument given, slot 2 is read into out[0] and out[1]
        // becomes 5. The caller's array needs room for each default.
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
    // Handler id 0 calls nothing in the gesture code, so it is rejected here as an argument.
    if (handler == 0)
        invalidArguments(L, names.function);
    return handler;
}

int pushObjectOrNil(lua_State* L, const char* type, cocos2d::Ref* object)
{
    object_to_luaval<cocos2d::Ref>(L, type, object);
    return 1;
}

int SelfResult::push(lua_State* L, const char* type)
{
    // Works once per object: the pointer is dereferenced here and the member is null afterwards.
    cocos2d::Ref* object = _object;
    object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, type);
    // Released after the push: should this be the last reference, the
    // pushed userdata turns into a null object.
    _object = nullptr;
    object->release();
    return 1;
}

void declareClass(lua_State* L, const char* type, const char* base, const Function* functions, size_t count)
{
    tolua_usertype(L, type);
    // With a null collector, Lua's garbage collection does not destroy the C++ object.
    tolua_cclass(L, type, type, base, nullptr);
    tolua_beginmodule(L, type);
    for (size_t i = 0; i < count; ++i)
        tolua_function(L, functions[i].name, functions[i].function);
    tolua_endmodule(L);
}

int registerModule(lua_State* L, const char* name, std::initializer_list<lua_CFunction> registrations)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    // The outer begin opens the global table and the inner one the named module, so classes
    // declared in the loop land under `name`. Each begin needs its end to keep the Lua stack
    // balanced.
    tolua_beginmodule(L, nullptr);
    tolua_module(L, name, 0);
    tolua_beginmodule(L, name);
    for (lua_CFunction registration : registrations)
        registration(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

} // namespace gesture_binding
