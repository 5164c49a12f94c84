#pragma once
// The object and function registries between engine objects, Lua functions
// and the Lua state, and the two type-name maps through which a pushed object
// finds the Lua class of its own class.
//
// Registry tables (string keys):
//   "toluafix_refid_ptr_mapping"      object id -> object address
//   "toluafix_refid_type_mapping"     object id -> Lua type of the first push
//   "toluafix_refid_function_mapping" handler id -> Lua function
// and the binding core's "tolua_value_root" (address -> userdata).

#include "toluapp/tolua++.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#define TOLUA_REFID_PTR_MAPPING "toluafix_refid_ptr_mapping"
#define TOLUA_REFID_TYPE_MAPPING "toluafix_refid_type_mapping"
#define TOLUA_REFID_FUNCTION_MAPPING "toluafix_refid_function_mapping"

// Run-time type name of an engine class (typeid(T).name()) -> Lua class
// name ("cc.Sprite"). Cleared by the stack's initialisation; filled by the
// class registrars.
extern std::unordered_map<std::string, std::string> g_lua_type_by_rtti_name;
// Short class name ("Sprite") -> Lua class name ("cc.Sprite"). Never cleared.
extern std::unordered_map<std::string, std::string> g_lua_type_by_class_name;

// What a class registrar stores for its engine class T after registering the
// Lua class: both map entries, the later registration winning.
template <class T>
void register_lua_type_names(const char* className, const char* luaType)
{
    g_lua_type_by_rtti_name[typeid(T).name()] = luaType;
    g_lua_type_by_class_name[className] = luaType;
}

// The Lua class stored for a run-time type name, else `fallback`. The text
// belongs to the map: use it before the next registration.
const char* lua_type_name_by_rtti(const char* rttiName, const char* fallback);

// The Lua class under which `object` is pushed: the one registered for its
// own dynamic class (its static class when T has no virtual functions), else
// `fallback`; null for a null object. No search through base classes.
template <class T>
const char* lua_type_name_of(T* object, const char* fallback)
{
    if (!object)
        return nullptr;
    if constexpr (std::is_void_v<std::remove_cv_t<T>>)
        return fallback;
    else if constexpr (std::is_polymorphic_v<T>)
        return lua_type_name_by_rtti(typeid(*object).name(), fallback);
    else
        return lua_type_name_by_rtti(typeid(T).name(), fallback);
}

// Creates the three registry tables (once per state).
void refid_registry_open(lua_State* L);

// The push behind object_push_by_refid, with the Lua type already resolved.
int object_push_by_refid_as(lua_State* L, int refid, int* p_refid, void* ptr, const char* luaType);

// Pushes an engine object (its id, its Lua-id field, the object, the Lua type
// to use when its dynamic class is not registered). Pushes nil and returns -1
// for a null object or field, and for a type with no registered metatable
// (recording nothing); else records the object on its first push, pushes its
// one userdata (kept in the value root) and returns 0.
template <class T>
int object_push_by_refid(lua_State* L, int refid, int* p_refid, T* ptr, const char* type)
{
    if (!ptr || !p_refid) {
        lua_pushnil(L);
        return -1;
    }
    return object_push_by_refid_as(L, refid, p_refid, const_cast<void*>(static_cast<const void*>(ptr)),
                                   lua_type_name_of(ptr, type));
}

// Removes a destroyed object's entries and turns its userdata into a null
// object: 0 when done, -1 for id 0 or a broken entry, -2 when the object was
// never pushed, -3 when its userdata is gone already.
int refid_remove_object(lua_State* L, int refid);

// Stores the function at `lo` under a new handler id (ids come from one
// process-wide counter from 1 and are never reused); 0 when it is not a
// function. `def` is not used.
int refid_ref_function(lua_State* L, int lo, int def = 0);
// The same for a value of any type but nil (0 for nil or none): a value a
// callback hands back later, released like a handler.
int refid_ref_value(lua_State* L, int lo);
// Pushes the function stored under the id, nil when none.
void refid_push_function(lua_State* L, int refid);
void refid_remove_function(lua_State* L, int refid);

// Argument check for a Lua function ("LUA_FUNCTION" in the bindings): 1 when
// the argument exists and is a function; else 0 with `err` filled
// (index, array 0, "[not function]"). `type` and `def` are not used.
int tolua_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
