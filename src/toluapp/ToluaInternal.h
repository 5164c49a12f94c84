#pragma once
// Helpers shared by the binding core's source files.

#include "toluapp/ToluaState.h"
#include "toluapp/tolua++.h"

#include <cstdlib>

namespace toluapp {

inline int absIndex(lua_State* L, int index)
{
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

inline bool isAbsent(lua_State* L, int lo)
{
    return lua_gettop(L) < std::abs(lo);
}

inline void fillError(tolua_Error* err, int index, int array, const char* type)
{
    if (err) {
        err->index = index;
        err->array = array;
        err->type = type;
    }
}

// The userdata at `index`, or the one a ".c_instance" table holds, pushed;
// returns false (pushing nothing) when there is none.
bool pushInstanceUserdata(lua_State* L, int index);

// True when the value at `index` is an object (userdata or instance table)
// of `type` or of a type derived from it.
bool isObjectOfType(lua_State* L, int index, const char* type);

// The push behind tolua_pushusertype and tolua_pushusertype_rooted.
int pushUsertype(lua_State* L, void* value, const char* type, bool rooted);

// Registry table fetched by a reference kept in the state.
inline void pushRef(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

// Forgets where the look-up found inherited methods (the ".owners" of the
// class metatables); run before anything changes a class.
void forgetMethodCopies(lua_State* L);

// __gc of every class metatable.
int classGcEvent(lua_State* L);

// Registers the functions of the Lua module `tolua` in the table on top.
void registerToluaModule(lua_State* L);

} // namespace toluapp
