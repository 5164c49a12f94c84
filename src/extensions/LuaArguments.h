#pragma once
// Argument reads shared by the hand-written extension bindings, which read
// fixed stack positions in the object-binding library's own style.

#include <cstddef>

#include "script/BindingErrors.h"
#include "toluapp/tolua++.h"

namespace extension_bindings {

// A string argument with its byte length; data is null when the value is
// neither a string nor a number (a number is turned into its text).
struct Bytes
{
    const char* data = nullptr;
    size_t length = 0;
};

inline Bytes bytesAt(lua_State* L, int index)
{
    Bytes bytes;
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        bytes.data = lua_tolstring(L, index, &bytes.length);
    return bytes;
}

// A length argument (tolua_tonumber, truncated) limited to the bytes there
// are: a negative or missing length is 0, a longer one the string's length.
inline size_t clampedLength(lua_State* L, int index, size_t available)
{
    const lua_Number requested = tolua_tonumber(L, index, 0);
    if (!(requested > 0))
        return 0;
    return requested < static_cast<lua_Number>(available) ? static_cast<size_t>(requested) : available;
}

inline int intAt(lua_State* L, int index)
{
    return static_cast<int>(tolua_tonumber(L, index, 0));
}

// The object at index 1 when it is a live object of `luaType` (or derived),
// else null.
template <class T>
T* liveObjectAtFirst(lua_State* L, const char* luaType)
{
    void* object = nullptr;
    tolua_Error error;
    if (!tolua_tousertype_checked(L, 1, luaType, &object, &error))
        return nullptr;
    return static_cast<T*>(object);
}

// The same object; anything else is refused with the binding's
// invalid-receiver error.
template <class T>
T* liveReceiver(lua_State* L, const char* luaType, const char* cName)
{
    T* object = liveObjectAtFirst<T>(L, luaType);
    if (object == nullptr)
        binding_support::raiseInvalidReceiver(L, cName);
    return object;
}

} // namespace extension_bindings
