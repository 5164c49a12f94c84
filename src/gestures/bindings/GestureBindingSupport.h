#pragma once

// Shared pieces of the gesture bindings: receiver checks, count and type
// errors, the self result, methods that take handlers, and class and module
// registration.

#include "engine/base/Ref.h"
#include "script/BindingErrors.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <tuple>
#include <type_traits>

namespace gesture_binding {

struct Names
{
    const char* lua;      // "FingerGestures:JumpToLayer"
    const char* function; // "lua_InteractiveClass_FingerGestures_JumpToLayer"
};

// The Names of method `method` of class `cls` in module `module`.
#define GESTURE_BINDING_NAMES(module, cls, method) \
    ::gesture_binding::Names { #cls ":" #method, "lua_" #module "_" #cls "_" #method }

using binding_support::CountFormat;

// The object of argument 1, or a Lua error when it is not a live object of
// `type` (or a derived class).
void* receiver(lua_State* L, const char* type, const char* function);

template <class T>
T* receiverAs(lua_State* L, const char* type, const Names& names)
{
    return static_cast<T*>(receiver(L, type, names.function));
}

// Static functions are called on their class table, which does not count as
// an argument; anything else there is the type error.
void requireClassTable(lua_State* L, const char* type, const char* function);

// Number of arguments after self.
inline int argumentCount(lua_State* L)
{
    return lua_gettop(L) - 1;
}

// Raises the count error in `format` (with the Lua name, the count given and
// `minimum`) unless the count lies in [minimum, maximum]: Member for methods
// and constructors, Static for the create functions, OverloadedStatic for
// GesturesTableView:create.
void requireCountIn(lua_State* L, CountFormat format, const char* luaName, int minimum, int maximum);
// The same in the Member format ("... was expecting <minimum> \n").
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

// Pushes a native object under its own class (else `type`), nil for null.
int pushObjectOrNil(lua_State* L, const char* type, cocos2d::Ref* object);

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

// A method that takes one boolean -> self.
template <class Receiver, class Owner>
int callWithBool(lua_State* L, const Names& names, const char* type, void (Owner::*method)(bool))
{
    static_assert(std::is_base_of_v<Owner, Receiver>, "a method of the receiver's class");
    Receiver* object = receiverAs<Receiver>(L, type, names);
    requireCount(L, names, 1, 1);
    const bool value = boolArgument(L, 2, names);
    SelfResult self(object);
    (object->*method)(value);
    return self.push(L, type);
}

// A method that takes only Lua functions, stored and passed on as handler
// ids in order -> self.
template <class Receiver, class Owner, class... Ids>
int callWithHandlers(lua_State* L, const Names& names, const char* type, void (Owner::*method)(Ids...))
{
    static_assert(std::is_base_of_v<Owner, Receiver>, "a method of the receiver's class");
    static_assert((std::is_same_v<Ids, int> && ...), "handler ids only");
    Receiver* object = receiverAs<Receiver>(L, type, names);
    constexpr int count = static_cast<int>(sizeof...(Ids));
    requireCount(L, names, count, count);
    std::array<int, sizeof...(Ids)> handlers{};
    for (int i = 0; i < count; ++i)
        handlers[static_cast<size_t>(i)] = handlerArgument(L, i + 2, names);
    SelfResult self(object);
    std::apply([object, method](auto... handler) { (object->*method)(handler...); }, handlers);
    return self.push(L, type);
}

// ---- registration ----------------------------------------------------------------------------

struct Function
{
    const char* name;
    lua_CFunction function;
};

// Declares the Lua class `type` (base `base`, no collector) in the open
// module, with the functions in order.
void declareClass(lua_State* L, const char* type, const char* base, const Function* functions, size_t count);

template <size_t Count>
void declareClass(lua_State* L, const char* type, const char* base, const Function (&functions)[Count])
{
    declareClass(L, type, base, functions, Count);
}

// declareClass, then objects of NativeClass are pushed under `type`.
template <class NativeClass, size_t Count>
void registerClass(lua_State* L, const char* type, const char* base, const Function (&functions)[Count])
{
    declareClass(L, type, base, functions, Count);
    register_lua_type_names<NativeClass>(type, type);
}

// Opens the module `name` of the global table, runs the class registrations
// in order and closes it again; returns 1.
int registerModule(lua_State* L, const char* name, std::initializer_list<lua_CFunction> registrations);

} // namespace gesture_binding
