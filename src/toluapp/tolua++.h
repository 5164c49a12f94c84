#pragma once
// The object-binding core: modules, classes with bases, boxed C++ objects,
// argument checks, class events and the `tolua` Lua module, over LuaJIT.
//
// Layout in the Lua registry (string keys):
//   registry[type name]        the type's metatable (also "const <type>")
//   registry[metatable]        the type name
//   "tolua_ubox"               box of types without a class box (weak values)
//   "tolua_super"              metatable -> { [base type name] = true, ... }
//   "tolua_gc"                 object address -> metatable, objects Lua owns
//   "tolua_commonclass"        parent metatable of classes without a base
//   "tolua_value_root"         object address -> userdata kept alive
//   "tolua_opened"             true once tolua_open ran
//   "tolua_peer_index"         userdata that have a peer (weak keys)
// A class metatable holds its methods, ".get"/".set" variable tables,
// ".collector" and "tolua_ubox" (one box table per class family: object
// address -> the one userdata of that address, weak values). Methods an
// object found in a base class are copied into its class metatable on first
// use; the library removes the copies whenever a class changes through its
// registration functions or an assignment on a class table, so a method
// added to a base or overridden in a class still wins. Code that writes raw
// into a class metatable over an existing entry bypasses that. A boxed
// object's userdata begins with the object pointer; its environment is its
// peer table, or the registry when it has none.

#include "lua.hpp"

#include <string>

#define TOLUA_API extern
#define TOLUA_VERSION "tolua++ 1.0.93 (orvane)"
#define TOLUA_NOPEER LUA_REGISTRYINDEX

#ifndef TEMPLATE_BIND
#define TEMPLATE_BIND(p)
#endif

// A failed argument check: the argument index, whether an array was
// expected, and the expected type text.
struct tolua_Error
{
    int index;
    int array;
    const char* type;
};

// Library set-up and registration.
TOLUA_API void tolua_open(lua_State* L);
TOLUA_API void tolua_module(lua_State* L, const char* name, int hasvar);
TOLUA_API void tolua_beginmodule(lua_State* L, const char* name);
TOLUA_API void tolua_endmodule(lua_State* L);
TOLUA_API void tolua_usertype(lua_State* L, const char* type);
TOLUA_API void tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col);
TOLUA_API void tolua_function(lua_State* L, const char* name, lua_CFunction func);
TOLUA_API void tolua_constant(lua_State* L, const char* name, lua_Number value);
TOLUA_API void tolua_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set);

// Ownership: Lua takes the object boxed at `lo`; when its userdata is
// collected the class's ".collector" runs, else tolua_default_collect.
// Returns 1, or 0 when Lua owned the object already.
TOLUA_API int tolua_register_gc(lua_State* L, int lo);
// Frees the object at argument 1 with free(); for C records made by malloc.
// C++ classes pass a collector such as tolua_collect_delete<T>.
TOLUA_API int tolua_default_collect(lua_State* L);

// Type name of the value at `lo`, pushed and returned: "[no object]", a Lua
// type name, the registered type of a userdata, "class <type>" for a class
// table.
TOLUA_API const char* tolua_typename(lua_State* L, int lo);
// Raises a Lua error (never returns). "#f..." and "#v..." messages are
// expanded from `err`; any other message is raised as it is.
[[noreturn]] TOLUA_API void tolua_error(lua_State* L, const char* msg, tolua_Error* err);

// Argument checks: 1 when the value fits, else 0 with `err` filled. With
// `def` set an absent argument fits.
TOLUA_API int tolua_isnoobj(lua_State* L, int lo, tolua_Error* err);
TOLUA_API int tolua_isvalue(lua_State* L, int lo, int def, tolua_Error* err);
// 1 (with `err` filled) when the argument is present and nil.
TOLUA_API int tolua_isvaluenil(lua_State* L, int lo, tolua_Error* err);
TOLUA_API int tolua_isboolean(lua_State* L, int lo, int def, tolua_Error* err);
TOLUA_API int tolua_isnumber(lua_State* L, int lo, int def, tolua_Error* err);
TOLUA_API int tolua_isstring(lua_State* L, int lo, int def, tolua_Error* err);
TOLUA_API int tolua_istable(lua_State* L, int lo, int def, tolua_Error* err);
TOLUA_API int tolua_isusertable(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
TOLUA_API int tolua_isuserdata(lua_State* L, int lo, int def, tolua_Error* err);
TOLUA_API int tolua_isusertype(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
// The receiver (or any object argument) read and checked at once: when the
// value at `lo` is an object of `type` or of a type derived from it, stores
// its pointer in *object (null once the engine destroyed it) and returns 1;
// else returns 0 with `err` filled. Unlike tolua_isusertype, nil and an
// absent argument do not pass. The fastest form for a binding's receiver.
TOLUA_API int tolua_tousertype_checked(lua_State* L, int lo, const char* type, void** object, tolua_Error* err);
TOLUA_API int tolua_isvaluearray(lua_State* L, int lo, int dim, int def, tolua_Error* err);
TOLUA_API int tolua_isbooleanarray(lua_State* L, int lo, int dim, int def, tolua_Error* err);
TOLUA_API int tolua_isnumberarray(lua_State* L, int lo, int dim, int def, tolua_Error* err);
TOLUA_API int tolua_isstringarray(lua_State* L, int lo, int dim, int def, tolua_Error* err);
TOLUA_API int tolua_istablearray(lua_State* L, int lo, int dim, int def, tolua_Error* err);
TOLUA_API int tolua_isuserdataarray(lua_State* L, int lo, int dim, int def, tolua_Error* err);
TOLUA_API int tolua_isusertypearray(lua_State* L, int lo, const char* type, int dim, int def, tolua_Error* err);

// Pushes.
TOLUA_API void tolua_pushvalue(lua_State* L, int lo);
TOLUA_API void tolua_pushboolean(lua_State* L, int value);
TOLUA_API void tolua_pushnumber(lua_State* L, lua_Number value);
TOLUA_API void tolua_pushstring(lua_State* L, const char* value);
TOLUA_API void tolua_pushuserdata(lua_State* L, void* value);
// Pushes the one userdata of `value` as `type` (nil for a null pointer, and
// nil for a type that was never declared). A userdata already boxed takes
// `type` when `type` derives from its current type.
TOLUA_API void tolua_pushusertype(lua_State* L, void* value, const char* type);
TOLUA_API void tolua_pushusertype_and_takeownership(lua_State* L, void* value, const char* type);
// The same push, also keeping the userdata in "tolua_value_root" under the
// object address. Returns 0, or -1 when it pushed nil.
TOLUA_API int tolua_pushusertype_rooted(lua_State* L, void* value, const char* type);
// The plain push with its outcome: 0, or -1 when it pushed nil.
TOLUA_API int tolua_pushusertype_checked(lua_State* L, void* value, const char* type);

TOLUA_API void tolua_pushfieldvalue(lua_State* L, int lo, int index, int v);
TOLUA_API void tolua_pushfieldboolean(lua_State* L, int lo, int index, int v);
TOLUA_API void tolua_pushfieldnumber(lua_State* L, int lo, int index, lua_Number v);
TOLUA_API void tolua_pushfieldstring(lua_State* L, int lo, int index, const char* v);
TOLUA_API void tolua_pushfielduserdata(lua_State* L, int lo, int index, void* v);
TOLUA_API void tolua_pushfieldusertype(lua_State* L, int lo, int index, void* v, const char* type);

// Reads. An absent argument gives `def`.
inline lua_Number tolua_tonumber(lua_State* L, int narg, lua_Number def)
{
    return lua_gettop(L) < (narg < 0 ? -narg : narg) ? def : lua_tonumber(L, narg);
}
TOLUA_API const char* tolua_tostring(lua_State* L, int narg, const char* def);
TOLUA_API void* tolua_touserdata(lua_State* L, int narg, void* def);
// The object pointer boxed in the userdata (or ".c_instance" table) at
// `narg`; null for nil, other values and destroyed objects. No type check.
// Inline: every binding reads its receiver with it.
namespace toluapp {
void* tousertypeNotUserdata(lua_State* L, int narg, int type, void* def);
}
inline void* tolua_tousertype(lua_State* L, int narg, void* def)
{
    const int type = lua_type(L, narg);
    if (type == LUA_TUSERDATA)
        return *static_cast<void**>(lua_touserdata(L, narg));
    return toluapp::tousertypeNotUserdata(L, narg, type, def);
}
TOLUA_API int tolua_tovalue(lua_State* L, int narg, int def);
TOLUA_API int tolua_toboolean(lua_State* L, int narg, int def);
TOLUA_API lua_Number tolua_tofieldnumber(lua_State* L, int lo, int index, lua_Number def);
TOLUA_API const char* tolua_tofieldstring(lua_State* L, int lo, int index, const char* def);
TOLUA_API void* tolua_tofielduserdata(lua_State* L, int lo, int index, void* def);
TOLUA_API void* tolua_tofieldusertype(lua_State* L, int lo, int index, void* def);
TOLUA_API int tolua_tofieldvalue(lua_State* L, int lo, int index, int def);
TOLUA_API int tolua_tofieldboolean(lua_State* L, int lo, int index, int def);

// Peers: the table of script fields attached to a userdata.
// Pushes the peer of the userdata at `lo`, or nil.
TOLUA_API void tolua_getpeer(lua_State* L, int lo);
// Pops a table (or nil, which detaches) and makes it the peer of `lo`.
TOLUA_API void tolua_setpeer(lua_State* L, int lo);

// Value root: keeps a userdata alive under its object address.
// root[address] = the value on top, which is popped.
TOLUA_API void tolua_value_root_add(lua_State* L, void* ptr);
TOLUA_API void tolua_value_root_remove(lua_State* L, void* ptr);

// The object at `ptr` is gone: every userdata that holds it, in every box
// (one object may have been pushed under classes of unrelated families),
// loses its peer, holds null from now on and leaves its box. Returns how many
// there were.
TOLUA_API int tolua_clear_object(lua_State* L, void* ptr);

// Pushes the metatable registered for `type`; returns 0 (and pushes nothing)
// when the type was never declared.
TOLUA_API int tolua_getmetatable(lua_State* L, const char* type);

// std::string forms.
inline int tolua_iscppstring(lua_State* L, int lo, int def, tolua_Error* err)
{
    return tolua_isstring(L, lo, def, err);
}
inline std::string tolua_tocppstring(lua_State* L, int narg, const char* def)
{
    const char* s = tolua_tostring(L, narg, def);
    return s ? std::string(s) : std::string();
}
inline void tolua_pushcppstring(lua_State* L, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
}

// A collector that deletes a C++ object of class T.
template <class T>
int tolua_collect_delete(lua_State* L)
{
    delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}
