#pragma once
// What the deprecated names bindings share: argument checks in the
// object-binding library's style, each failure raising
// "#ferror in function '<name>'." with the failed check's record, the
// receiver read with its "invalid 'self'" error, and object pushes by id.

#include <initializer_list>

#include "engine/base/Ref.h"
#include "script/BindingErrors.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

namespace deprecated_bindings {

struct Check
{
    // 'c' the class table of `type`, 'u' an object of `type` (nil passes),
    // 'n' number, 's' string (nil passes), 't' table, 'B' boolean that may be absent.
    char kind;
    const char* type = nullptr;
};

// Checks the arguments from index `first` on, in order, then that nothing follows.
void check(lua_State* L, std::initializer_list<Check> checks, const char* function, int first = 1);

// Declares the class `luaType` in the module open on top of the stack and
// enters its functions in order.
void registerClass(lua_State* L, const char* luaType, const char* base, lua_CFunction collector,
                   std::initializer_list<luaL_Reg> functions);

// The object at index 1; raises "invalid 'self' in function '<name>'" when null.
template <class T>
T* self(lua_State* L, const char* function)
{
    auto* object = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (!object)
        binding_support::raiseInvalidSelf(L, function);
    return object;
}

// Pushes an engine object by its id under `luaType` (nil for null); one result.
inline int pushObject(lua_State* L, cocos2d::Ref* object, const char* luaType)
{
    if (!object)
        lua_pushnil(L);
    else
        object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, luaType);
    return 1;
}

// An optional boolean argument: absent reads as true.
inline bool releaseFlag(lua_State* L, int index)
{
    return tolua_toboolean(L, index, 1) != 0;
}

} // namespace deprecated_bindings

// The registrations the module entry runs, in the global module open on top
// of the stack (the labels open module cc themselves).
void lua_deprecated_register_CCArray(lua_State* L);
int lua_deprecated_register_LabelBMFont(lua_State* L);
int lua_deprecated_register_LabelTTF(lua_State* L);
