#pragma once

#include <initializer_list>
// What every generated binding function shares: the receiver check, the
// reads that the conversions leave to the binding, the error texts, and the
// way a binding hands back its receiver, a new object or a class table.
// tools/bindgen writes the calls; hand-written bindings may use them too.

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "engine/base/Ref.h"
#include "script/BindingErrors.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaNumberRules.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/ToluaState.h"
#include "toluapp/tolua++.h"

namespace binding_support {

// Whether T is a complete type where this is first asked (once per unit:
// the generated units ask after including every header they need).
template <class T, class = void>
struct Complete : std::false_type
{
};
template <class T>
struct Complete<T, std::void_t<decltype(sizeof(T))>> : std::true_type
{
};
template <class T>
inline constexpr bool isComplete = Complete<T>::value;

// Whether T's relation to cocos2d::Ref is the `expected` one; true for an
// incomplete T, which its own check reports.
template <class T>
constexpr bool derivesFromRef(bool expected)
{
    if constexpr (isComplete<T>)
        return std::is_base_of<cocos2d::Ref, T>::value == expected;
    else
        return true;
}

// What the engine receives for a parameter that is counted but not read.
template <class T>
T unread()
{
    return T{};
}

// 64-bit integers, truncated toward zero. Signed: outside the range, and
// NaN, the lowest value. Unsigned: a negative number wraps as its signed
// truncation does (-1 gives the highest value), as the 32-bit rule does;
// outside [-2^63, 2^64), and NaN, 0.
inline long long toInt64(double number)
{
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(number);
}

inline unsigned long long toUint64(double number)
{
    if (!(number >= -9223372036854775808.0 && number < 18446744073709551616.0))
        return 0;
    if (number < 0)
        return static_cast<unsigned long long>(static_cast<long long>(number));
    return static_cast<unsigned long long>(number);
}

// The object at stack index 1 when it is a live object of `luaType` or of a
// class derived from it (a userdata, or a table whose ".c_instance" holds
// one); null for anything else: nil, numbers, foreign userdata, objects of
// other classes and destroyed objects. The binding core reads the class from
// the object's box: no string is compared. Bindings read their receiver
// with receiver(), receiverOrRaise() or receiverOrNil(), which raise where
// this answers null.
inline void* receiverObject(lua_State* L, const char* luaType)
{
    void* object = nullptr;
    tolua_Error err;
    if (!tolua_tousertype_checked(L, 1, luaType, &object, &err))
        return nullptr;
    return object;
}

// The receiver of a binding that fails quietly: null for any value that is
// not a live object of `luaType` or a derived class (the binding then gives
// no value), except a freed object, which raises "invalid 'cobj' in
// function '<cName>'": the script holds an object that no longer exists.
template <class T>
T* quietReceiver(lua_State* L, const char* luaType, const char* cName)
{
    void* object = receiverObject(L, luaType);
    if (object == nullptr && luaval_is_freed_object(L, 1))
        raiseInvalidReceiver(L, cName);
    return static_cast<T*>(object);
}

// The class of a file's member bindings, by its process-wide index: a
// receiver passes when its box type has the class in its lineage, whatever
// classes the same call site saw before. Made before main, one per class
// and file.
struct ReceiverClass
{
    explicit ReceiverClass(const char* luaType) : index(toluapp::classIndex(luaType)) {}
    const int index;
};

// The full check behind receiver(); refuses with the binding's error.
void* checkReceiver(lua_State* L, const char* luaType, const char* cName);

// A member binding's receiver; refuses any other value with a Lua error
// naming the binding, before anything reaches the engine. A live boxed
// receiver costs two API calls (lua_touserdata, lua_objlen: a light
// userdata must not be read as a box) and a bit test; destroyed objects
// (a cleared box) and tables holding an instance take the full check.
// `self`, when given, gets the identity (lua_topointer) of the value at
// index 1, which returnReceiver compares after the engine call.
template <class T>
__attribute__((always_inline)) inline T* receiver(lua_State* L, const char* luaType, const char* cName,
                                                  const ReceiverClass& cls, const void** self = nullptr)
{
    const toluapp::Box* box = toluapp::boxAt(L, 1);
    if (box != nullptr && box->object != nullptr && box->type->isA(cls.index)) {
        if (self)
            *self = box; // a full userdata's pointer is its identity
        return static_cast<T*>(box->object);
    }
    T* object = static_cast<T*>(checkReceiver(L, luaType, cName));
    if (self)
        *self = lua_topointer(L, 1);
    return object;
}

// A member binding's receiver, checked as the object-binding library checks
// a typed argument: any value but an object of `luaType` (or a derived
// class) raises its type error naming the binding; a destroyed object
// raises "invalid 'cobj'".
void* checkTypedReceiver(lua_State* L, const char* luaType, const char* cName);

template <class T>
T* typedReceiver(lua_State* L, const char* luaType, const char* cName)
{
    return static_cast<T*>(checkTypedReceiver(L, luaType, cName));
}

// Count errors of the hand-written bindings: raised unless the count of the
// arguments after index 1 lies in [minimum, maximum]; the message reports
// `minimum`. Answers the count.
int requireArgumentCount(lua_State* L, CountFormat format, const char* displayName, int minimum, int maximum);

// A Lua function handed to the engine as a handler: stored in the function
// registry, the engine gets its id. Anything but a function fails the read
// and stores nothing.
struct ScriptHandler
{
    int id = 0;
    operator int() const { return id; }
};

bool readScriptHandler(lua_State* L, int index, ScriptHandler* out);

// `count` handlers from index `first` on, in order, as their ids; stops at
// the first value that is not a function (the ones before it stay stored).
bool readScriptHandlers(lua_State* L, int first, int count, int* out);

// A hand-written member that takes only `Count` handlers: the receiver, the
// count, the handlers, then `call(object, ids)`; hands back its receiver.
template <class T, int Count, class Call>
int callWithHandlers(lua_State* L, const char* luaType, const ReceiverClass& cls, const char* cName,
                     const char* displayName, Call call);

// Opens the global table (whatever the caller left on the stack) and in it
// the module `name`, runs the registrations in order and closes both;
// returns 1.
int registerInModule(lua_State* L, const char* name, std::initializer_list<lua_CFunction> registrations);

// The scalar readers accept what luaval_to_number, luaval_to_int32 ... and
// luaval_to_boolean accept and give the same values; inline, and without the
// stack-top test that the binding's count check has already made, they
// cost one or two API calls. An index above the top reads as none (fails).

// A Lua number or a numeric string. lua_tonumber answers 0 for anything
// else, so only a 0 needs the second look.
inline bool readNumber(lua_State* L, int index, double* out)
{
    const lua_Number number = lua_tonumber(L, index);
    if (number == 0 && !lua_isnumber(L, index))
        return false;
    *out = number;
    return true;
}

// A number narrowed to a parameter type by one of cocos2d::lua_number_rules.
template <class T, class Rule>
inline bool readNumber(lua_State* L, int index, T* out, Rule rule)
{
    double number;
    if (!readNumber(L, index, &number))
        return false;
    *out = static_cast<T>(rule(number));
    return true;
}

// An int parameter: luaval_to_int32's rule.
inline bool readInt(lua_State* L, int index, int* out)
{
    return readNumber(L, index, out, cocos2d::lua_number_rules::toInt32);
}

// A float parameter: any Lua number, rounded to the nearest float.
inline bool readFloat(lua_State* L, int index, float* out)
{
    return readNumber(L, index, out, cocos2d::lua_number_rules::toFloat);
}

// A boolean, or nil read as false.
inline bool readBoolean(lua_State* L, int index, bool* out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TBOOLEAN && type != LUA_TNIL)
        return false;
    *out = lua_toboolean(L, index) != 0;
    return true;
}

// Logs the two lines of a null object argument.
void reportNullObject();

// For an object argument read as null: unless it is nil, it is a destroyed
// object (its box cleared when the object was freed), and the binding
// `cName` raises "invalid 'cobj' in function '<cName>'", as a call on it
// does: the script holds an object that no longer exists, which must not
// reach the engine as none.
void refuseDestroyedObject(lua_State* L, int index, const char* cName);

// Whether a nil object argument is logged (the generated bindings' rule) or
// taken quietly (the hand-written ones that take nil).
enum class NilObject
{
    Logged,
    Quiet,
};

// The one read of an object argument, for every binding: nil or an object
// of `luaType` or a derived class. Nil is accepted as null (logged unless
// `nil` says otherwise); a destroyed object raises (see
// refuseDestroyedObject); anything else, and an absent argument, gives
// false.
template <class T>
bool readObject(lua_State* L, int index, const char* luaType, T** out, const char* cName,
                NilObject nil = NilObject::Logged)
{
    if (!luaval_to_object(L, index, luaType, out))
        return false;
    if (*out == nullptr) {
        refuseDestroyedObject(L, index, cName);
        if (nil == NilObject::Logged)
            reportNullObject();
    }
    return true;
}

// An object parameter the engine takes by value or reference (a record that
// Lua holds as an object, such as cc.AABB): an object of `luaType` or a
// derived class; nil and a destroyed object are refused.
template <class T>
bool readObjectValue(lua_State* L, int index, const char* luaType, T** out)
{
    return luaval_to_object(L, index, luaType, out) && *out != nullptr;
}

// A C string result; nil for null.
void pushCString(lua_State* L, const char* text);

// The script id of a reference-counted receiver (0 when never pushed);
// -1 for other classes, whose objects the engine never destroys under Lua.
template <class T>
int scriptIdOf(T* object)
{
    if constexpr (std::is_base_of<cocos2d::Ref, T>::value)
        return static_cast<cocos2d::Ref*>(object)->_luaID;
    else
        return -1;
}

// Slow path of returnReceiver: pushes the receiver again from its address
// and script id, or nil when the engine destroyed it during the call.
int pushReceiverAgain(lua_State* L, void* object, int scriptId, const char* luaType);

// Result of a void member: the receiver, or nil when the engine call
// destroyed it. Index 1 is handed back when it still holds the very value
// the receiver was read from (`self`, compared by identity) and, for a box,
// the box still holds the object; otherwise the receiver is pushed again
// from C values.
inline int returnReceiver(lua_State* L, const void* self, void* object, int scriptId, const char* luaType)
{
    // lua_touserdata is the cheaper look for the usual userdata receiver; a
    // table instance needs lua_topointer.
    const void* now = lua_touserdata(L, 1);
    if (now != nullptr && now == self) {
        // The receiver was read from this box: a destroyed object has
        // cleared it.
        if (static_cast<const toluapp::Box*>(now)->object == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        lua_settop(L, 1);
        return 1;
    }
    if (now == nullptr && lua_topointer(L, 1) == self) {
        lua_settop(L, 1);
        return 1;
    }
    return pushReceiverAgain(L, object, scriptId, luaType);
}

// Result of a void static: the value at index 1 (the class table) when the
// stack is as the call left it (`top` values, `self` the identity of index 1
// before the engine call), else the class table of `luaType`.
int returnClassTable(lua_State* L, int top, const void* self, const char* luaType);

// Result of "new": a reference-counted object goes to the autorelease pool
// and is pushed by its object id; any other object is handed to Lua, which
// deletes it when its userdata is collected.
template <class T>
int pushConstructed(lua_State* L, T* object, const char* luaType)
{
    if constexpr (std::is_base_of<cocos2d::Ref, T>::value) {
        object->autorelease();
        cocos2d::Ref* ref = object;
        object_push_by_refid(L, static_cast<int>(ref->_ID), &ref->_luaID, object, luaType);
    } else {
        tolua_pushusertype(L, object, luaType);
        tolua_register_gc(L, lua_gettop(L));
    }
    return 1;
}

template <class T, int Count, class Call>
int callWithHandlers(lua_State* L, const char* luaType, const ReceiverClass& cls, const char* cName,
                     const char* displayName, Call call)
{
    const void* self = nullptr;
    T* object = receiver<T>(L, luaType, cName, cls, &self);
    const int given = lua_gettop(L) - 1;
    if (given != Count)
        raiseWrongCount(L, CountFormat::Member, displayName, given, Count);
    int handlers[Count];
    if (!readScriptHandlers(L, 2, Count, handlers))
        raiseInvalidArguments(L, cName);
    const int selfId = scriptIdOf(object);
    call(object, static_cast<const int*>(handlers));
    return returnReceiver(L, self, object, selfId, luaType);
}

// The class registration: declares `luaType`, makes its class table (under
// `shortName` in the current module, derived from `base`, "" for none),
// fills it from `methods` (ended by a null name) in order.
// Adds the functions to the method table that the registry holds under the
// Lua type, raw, in order; a type that nothing declared gets nothing.
void extendType(lua_State* L, const char* luaType, std::initializer_list<luaL_Reg> functions);

void registerClass(lua_State* L, const char* shortName, const char* luaType, const char* base,
                   const luaL_Reg* methods, lua_CFunction collector);


// --- What the hand-written bindings share ------------------------------------
// Their counts, receivers, checks and reads in the object-binding library's
// own style, which the generated forms do not use.

// The arguments after index 1 (the receiver or the class table).
inline int argumentCount(lua_State* L)
{
    return lua_gettop(L) - 1;
}

// Raises a hand-written binding's own wrong-count message: `format` gets
// `name` first when one is given, then the call's argument count and
// `expected`. Typed int, as luaL_error, for `return raiseCountMessage(...)`.
[[noreturn]] int raiseCountMessage(lua_State* L, const char* format, const char* name, int expected);

// True when exactly `expected` arguments follow index 1; otherwise raises
// the message above.
inline bool requireCount(lua_State* L, int expected, const char* format, const char* name = nullptr)
{
    if (argumentCount(L) != expected)
        raiseCountMessage(L, format, name, expected);
    return true;
}

// The object at index 1 when it is a live object of `luaType` or of a
// derived class; anything else raises "invalid 'cobj' in function '<cName>'".
template <class T>
T* receiverOrRaise(lua_State* L, const char* luaType, const char* cName)
{
    return static_cast<T*>(checkReceiver(L, luaType, cName));
}

// For the few hand-written members whose receiver may be nil (they answer
// for no object): null for nil or none; otherwise as receiverOrRaise, so a
// freed object raises.
template <class T>
T* receiverOrNil(lua_State* L, const char* luaType, const char* cName)
{
    return lua_isnoneornil(L, 1) ? nullptr : receiverOrRaise<T>(L, luaType, cName);
}

// An object argument of a hand-written binding that takes nil: null for nil
// or none, quietly; a freed object raises "invalid 'cobj' in function
// '<cName>'" and any other value "invalid arguments in function '<cName>'".
template <class T>
T* objectOrNil(lua_State* L, int index, const char* luaType, const char* cName)
{
    T* object = nullptr;
    if (lua_isnoneornil(L, index))
        return nullptr;
    if (!readObject(L, index, luaType, &object, cName, NilObject::Quiet))
        raiseInvalidArguments(L, cName);
    return object;
}

// An object argument that must be there: as objectOrNil, and nil or none
// raise "invalid arguments in function '<cName>'" too.
template <class T>
T* objectArgument(lua_State* L, int index, const char* luaType, const char* cName)
{
    T* object = objectOrNil<T>(L, index, luaType, cName);
    if (object == nullptr)
        raiseInvalidArguments(L, cName);
    return object;
}

// The record of a field's getter or setter (a class variable): the object
// at index 1 when it is a live one of `luaType` or a derived class; the
// class table, whose lookups reach the fields too, and other values read as
// none; a freed object raises "invalid 'cobj' in function '<cName>'".
template <class T>
T* fieldRecord(lua_State* L, const char* luaType, const char* cName)
{
    if (luaval_is_freed_object(L, 1))
        raiseInvalidReceiver(L, cName);
    T* object = nullptr;
    return luaval_to_object(L, 1, luaType, &object) ? object : nullptr;
}

// A value that is no argument of a binding (a handler's answer, an entry
// of a binding's own cache; arguments take the readers above): a live
// object of `luaType` or a derived class, else null, a freed object
// included.
template <class T>
T* objectIfLive(lua_State* L, int index, const char* luaType)
{
    T* object = nullptr;
    return luaval_to_object(L, index, luaType, &object) ? object : nullptr;
}

// Says in the log, as a script error, that a handler answered a freed
// object, as a freed argument raises: "[LUA ERROR] invalid 'cobj' in the
// answer of the handler at <source>:<line> (<what>)", the handler named by
// where its function is defined (by its id when it is gone).
void reportFreedAnswer(lua_State* L, int handler, const std::string& what);

// A handler's answer at `index` as objectIfLive reads it; a freed object
// there is reported (reportFreedAnswer) before it reads as none.
template <class T>
T* answeredObject(lua_State* L, int index, const char* luaType, int handler, const std::string& what)
{
    if (luaval_is_freed_object(L, index)) {
        reportFreedAnswer(L, handler, what);
        return nullptr;
    }
    return objectIfLive<T>(L, index, luaType);
}

// The object a collector (__gc) frees: the one its box at index 1 holds,
// null when the box was cleared. Only collectors read a box unchecked.
template <class T>
T* collectedObject(lua_State* L)
{
    return static_cast<T*>(tolua_tousertype(L, 1, nullptr));
}

// The object at index 1 once checkArguments has checked its class: nil
// raises "invalid 'self' in function '<function>'", a freed object "invalid
// 'cobj' in function '<function>'".
template <class T>
T* checkedSelf(lua_State* L, const char* function)
{
    auto* object = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (object == nullptr && lua_isnoneornil(L, 1))
        raiseInvalidSelf(L, function);
    if (object == nullptr)
        raiseInvalidReceiver(L, function);
    return object;
}

// An object argument once checkArguments has checked its class: null for
// nil or none; a freed object raises "invalid 'cobj' in function
// '<function>'".
template <class T>
T* checkedObject(lua_State* L, int index, const char* function)
{
    auto* object = static_cast<T*>(tolua_tousertype(L, index, nullptr));
    if (object == nullptr && !lua_isnoneornil(L, index))
        raiseInvalidReceiver(L, function);
    return object;
}

// The object-binding library's checks, one character per argument from
// index `first`: 'n' number, 'N' number or none, 's' string (nil passes),
// 't' table, 'b' boolean (nil passes), 'B' boolean, nil or none, 'f' Lua
// function, 'F' Lua function whose failed record names "LUA_FUNCTION" (nil
// fails as a missing value), 'c' the class table and 'u' an object (nil
// passes) of the next type in `types`; then nothing may follow. The first failure raises
// "#ferror in function '<function>'." with its record.
void checkArguments(lua_State* L, const char* kinds, const char* function,
                    std::initializer_list<const char*> types = {}, int first = 1);

// Number arguments by the engine's number rules; a value that is not a
// number reads as `absent`.
inline int32_t int32At(lua_State* L, int index, double absent = 0)
{
    return cocos2d::lua_number_rules::toInt32(tolua_tonumber(L, index, absent));
}

inline uint32_t uint32At(lua_State* L, int index, double absent = 0)
{
    return cocos2d::lua_number_rules::toUint32(tolua_tonumber(L, index, absent));
}

inline float floatAt(lua_State* L, int index, double absent = 0)
{
    return cocos2d::lua_number_rules::toFloat(tolua_tonumber(L, index, absent));
}

// Truncated toward zero; what no int holds (and NaN) gives 0.
inline int intOrZeroAt(lua_State* L, int index, double absent = 0)
{
    const double number = tolua_tonumber(L, index, absent);
    return number > -2147483649.0 && number < 2147483648.0 ? static_cast<int>(number) : 0;
}

// False only for a number that no int holds (and NaN), which intOrZeroAt
// reads as 0: a handler map's table or range matches it with no entry.
inline bool holdsIntAt(lua_State* L, int index)
{
    const double number = tolua_tonumber(L, index, 0);
    return number > -2147483649.0 && number < 2147483648.0;
}

// A string argument; nil (or any value without a text) reads as "".
inline std::string textAt(lua_State* L, int index)
{
    const char* text = tolua_tostring(L, index, "");
    return text ? text : "";
}

// A reference-counted object pushed by its id under `luaType`; nil for
// null. One result.
int pushObjectById(lua_State* L, cocos2d::Ref* object, const char* luaType);

// Sets the top to index 1 and hands it back.
inline int returnSelf(lua_State* L)
{
    lua_settop(L, 1);
    return 1;
}

// registerClass with the methods in a list.
void registerClass(lua_State* L, const char* shortName, const char* luaType, const char* base,
                   std::initializer_list<luaL_Reg> methods, lua_CFunction collector = nullptr);

} // namespace binding_support
