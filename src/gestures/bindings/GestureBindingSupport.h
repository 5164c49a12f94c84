#pragma once

// Shared pieces of the gesture bindings: receiver checks, count and type
// errors, and the self result.

#include "engine/base/Ref.h"
#include "toluapp/tolua++.h"

#include <initializer_list>

namespace gesture_binding {

struct Names
{
    const char* lua;      // "FingerGestures:JumpToLayer"
    const char* function; // "lua_InteractiveClass_FingerGestures_JumpToLayer"
};

// The object of argument 1, or a Lua error when it is not a live object of
// `type` (or a derived class).
void* receiver(lua_State* L, const char* type, const char* function);

// Number of arguments after self.
inline int argumentCount(lua_State* L)
{
    return lua_gettop(L) - 1;
}

// Raises the count error ("... was expecting <minimum> \n") unless the count
// lies in [minimum, maximum].
void requireCount(lua_State* L, const Names& names, int minimum, int maximum);
[[noreturn]] void invalidArguments(lua_State* L, const char* function);

// Argument `index` as int32, else the type error.
int intArgument(lua_State* L, int index, const Names& names);
// Arguments 2.. as int32; absent trailing ones take their default.
// `defaults` holds one entry per accepted argument.
void intArguments(lua_State* L, const Names& names, std::initializer_list<int> defaults, int* out);
bool boolArgument(lua_State* L, int index, const Names& names);
// A Lua function stored in the function registry; the type error when the
// argument is not a function (functions stored before stay stored).
int handlerArgument(lua_State* L, int index, const Names& names);

// Keeps the receiver alive across a native call that may run scripts, and
// pushes it again afterwards: a handler call empties the binding's frame.
class SelfResult
{
public:
    explicit SelfResult(cocos2d::Ref* object) : _object(object) { _object->retain(); }
    ~SelfResult()
    {
        if (_object)
            _object->release();
    }
    SelfResult(const SelfResult&) = delete;
    SelfResult& operator=(const SelfResult&) = delete;

    // Pushes the object (under its own class, else `type`) and returns 1.
    int push(lua_State* L, const char* type);

private:
    cocos2d::Ref* _object;
};

} // namespace gesture_binding
