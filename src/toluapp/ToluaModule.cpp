// The Lua module `tolua`.

#include "toluapp/ToluaInternal.h"

namespace toluapp {

namespace {

int luaType(lua_State* L)
{
    // Pads a missing argument with nil and drops extra ones, so index 1 exists.
    lua_settop(L, 1);
    tolua_typename(L, 1);
    return 1;
}

// tolua.cast(object, type name): the same object pushed as that type.
int luaCast(lua_State* L)
{
    if (lua_gettop(L) < 2 || lua_isnil(L, 1) || lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    // A light userdata is the address itself; a boxed object or an instance table has to be
    // unwrapped. A null result or an unknown type name ends as nil.
    void* object = lua_islightuserdata(L, 1) ? lua_touserdata(L, 1) : tolua_tousertype(L, 1, nullptr);
    tolua_pushusertype(L, object, lua_tostring(L, 2));
    return 1;
}

// Gives false when the object is already owned or its box has been cleared, so a second call
// changes nothing.
int luaTakeOwnership(lua_State* L)
{
    const int taken = lua_type(L, 1) == LUA_TUSERDATA ? tolua_register_gc(L, 1) : 0;
    lua_pushboolean(L, taken);
    return 1;
}

// Ownership is the object's record in "tolua_gc". Once it is gone, classGcEvent finds no owner and
// leaves the object alone. The result tells whether there was a record.
int luaReleaseOwnership(lua_State* L)
{
    bool released = false;
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        void* object = *static_cast<void**>(lua_touserdata(L, 1));
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        if (object && lua_istable(L, -1)) {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            released = !lua_isnil(L, -1);
            lua_pop(L, 1);
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pushboolean(L, released);
    return 1;
}

// tolua.inherit(table, object): the table stands for the object in checks
// and reads.
int luaInherit(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // A missing object becomes nil, and storing nil removes an earlier ".c_instance".
    lua_settop(L, 2);
    lua_pushliteral(L, ".c_instance");
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

int luaSetPeer(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    // tolua_setpeer takes the peer from the top of the stack, so extra arguments must go. Nil
    // detaches the current peer.
    lua_settop(L, 2);
    if (!lua_isnil(L, 2))
        luaL_checktype(L, 2, LUA_TTABLE);
    tolua_setpeer(L, 1);
    return 0;
}

// Gives nil for a userdata whose environment is still the registry, the mark of having no peer.
int luaGetPeer(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    tolua_getpeer(L, 1);
    return 1;
}

// tolua.isnull(value): true unless the value (the last argument) is a
// userdata that still holds an object.
int luaIsNull(lua_State* L)
{
    // Numbers, strings and tables keep this default. A box emptied by tolua_clear_object also
    // counts as null.
    bool isNull = true;
    const int type = lua_type(L, -1);
    if (type == LUA_TUSERDATA)
        isNull = *static_cast<void**>(lua_touserdata(L, -1)) == nullptr;
    else if (type == LUA_TLIGHTUSERDATA)
        isNull = lua_touserdata(L, -1) == nullptr;
    lua_pushboolean(L, isNull);
    return 1;
}

} // namespace

void registerToluaModule(lua_State* L)
{
    tolua_function(L, "type", luaType);
    tolua_function(L, "cast", luaCast);
    tolua_function(L, "takeownership", luaTakeOwnership);
    tolua_function(L, "releaseownership", luaReleaseOwnership);
    tolua_function(L, "inherit", luaInherit);
    tolua_function(L, "setpeer", luaSetPeer);
    tolua_function(L, "getpeer", luaGetPeer);
    tolua_function(L, "isnull", luaIsNull);
}

} // namespace toluapp
