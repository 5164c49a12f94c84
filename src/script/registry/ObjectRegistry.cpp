/*
 * Links engine objects and Lua functions to integer ids through tables in the Lua registry. The
 * first push of an object records its address and Lua type under its id; removal reads both back
 * to find the box that holds its userdata, then nulls that userdata. Functions and other values
 * get their ids from one counter here and stay referenced until the id is removed, while object
 * ids come from the caller.
 */
#include "script/registry/ObjectRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

std::unordered_map<std::string, std::string> g_lua_type_by_rtti_name;
std::unordered_map<std::string, std::string> g_lua_type_by_class_name;

namespace {

// One counter for the whole process: a handler id never names two functions.
int g_lastFunctionId = 0;

// Pushes the registry table under `key`, creating it when missing.
void pushMapping(lua_State* L, const char* key)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    // setfield pops the value it stores, so the copy goes into the registry and the original stays
    // on top as the result.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// Pushes the box the objects of `type` live in: its class metatable's
// "tolua_ubox", else the registry's.
void pushBox(lua_State* L, const char* type)
{
    lua_getfield(L, LUA_REGISTRYINDEX, type);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_istable(L, -1))
            return;
    }
    // Reached with one value that is not a usable table on top. The registry's box pushed instead
    // may itself be missing, so the caller tests it.
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
}

} // namespace

const char* lua_type_name_by_rtti(const char* rttiName, const char* fallback)
{
    auto it = g_lua_type_by_rtti_name.find(rttiName);
    return it != g_lua_type_by_rtti_name.end() ? it->second.c_str() : fallback;
}

void refid_registry_open(lua_State* L)
{
    for (const char* key : {TOLUA_REFID_PTR_MAPPING, TOLUA_REFID_TYPE_MAPPING, TOLUA_REFID_FUNCTION_MAPPING}) {
        pushMapping(L, key);
        lua_pop(L, 1);
    }
}

int object_push_by_refid_as(lua_State* L, int refid, int* p_refid, void* ptr, const char* luaType)
{
    if (!ptr || !p_refid) {
        lua_pushnil(L);
        return -1;
    }
    // Push first: a type without a metatable pushes nil and records nothing.
    if (tolua_pushusertype_rooted(L, ptr, luaType) != 0)
        return -1;
    // A zero field means never recorded. Later pushes, even under another type, leave both entries
    // alone, so removal looks in the box of the first type.
    if (*p_refid == 0) {
        *p_refid = refid;
        pushMapping(L, TOLUA_REFID_PTR_MAPPING);
        lua_pushlightuserdata(L, ptr);
        lua_rawseti(L, -2, refid);
        lua_pop(L, 1);
        pushMapping(L, TOLUA_REFID_TYPE_MAPPING);
        lua_pushstring(L, luaType);
        lua_rawseti(L, -2, refid);
        lua_pop(L, 1);
    }
    return 0;
}

int refid_remove_object(lua_State* L, int refid)
{
    if (refid == 0)
        return -1;
    const int top = lua_gettop(L);
    auto finish = [L, top](int result) {
        lua_settop(L, top);
        return result;
    };

    pushMapping(L, TOLUA_REFID_PTR_MAPPING);
    lua_rawgeti(L, -1, refid);
    void* ptr = lua_touserdata(L, -1);
    if (lua_isnil(L, -1))
        return finish(-2);
    lua_pop(L, 1);
    // Deleting the address entry first makes a second removal of the same id stop at the nil test
    // above with -2.
    lua_pushnil(L);
    lua_rawseti(L, -2, refid);

    pushMapping(L, TOLUA_REFID_TYPE_MAPPING);
    lua_rawgeti(L, -1, refid);
    if (lua_isnil(L, -1)) {
        std::printf("[LUA ERROR] remove CCObject with NULL type, refid: %d, ptr: %p\n", refid, ptr);
        return finish(-1);
    }
    // Copied because Lua may collect the string once it is popped and its table entry is cleared.
    const std::string type = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawseti(L, -2, refid);

    pushBox(L, type.c_str());
    // The box may be nil here; its test waits until the value root and ownership entries are
    // cleared, which has to happen either way.
    const int box = lua_gettop(L);
    tolua_value_root_remove(L, ptr);
    // A later object at this address is not owned by Lua.
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);

    // Another userdata of the object (a cast to a class of another family)
    // is cleared too, whatever the box of the first push says.
    if (!lua_istable(L, box)) {
        tolua_clear_object(L, ptr);
        return finish(-3);
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, box);
    if (lua_isnil(L, -1)) {
        tolua_clear_object(L, ptr);
        return finish(-3);
    }
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        std::printf("[LUA ERROR] remove CCObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", refid, ptr,
                    type.c_str());
        tolua_clear_object(L, ptr);
        return finish(-1);
    }
    lua_pushnil(L);
    tolua_setpeer(L, -2); // detach what a script attached
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
    // Scripts may still hold the userdata, whose pointer is now null. Without its box entry, a
    // later object at the same address cannot be given this dead userdata.
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, box);
    tolua_clear_object(L, ptr);
    return finish(0);
}

int refid_ref_function(lua_State* L, int lo, int def)
{
    if (!lua_isfunction(L, lo))
        return 0;
    return refid_ref_value(L, lo);
}

int refid_ref_value(lua_State* L, int lo)
{
    if (lua_isnoneornil(L, lo))
        return 0;
    lua_pushvalue(L, lo);
    const int id = ++g_lastFunctionId;
    pushMapping(L, TOLUA_REFID_FUNCTION_MAPPING);
    // rawseti takes the value from the top and needs the table below it: value, table becomes
    // table, value.
    lua_insert(L, -2);
    lua_rawseti(L, -2, id);
    lua_pop(L, 1);
    return id;
}

void refid_push_function(lua_State* L, int refid)
{
    pushMapping(L, TOLUA_REFID_FUNCTION_MAPPING);
    lua_rawgeti(L, -1, refid);
    lua_remove(L, -2);
}

void refid_remove_function(lua_State* L, int refid)
{
    pushMapping(L, TOLUA_REFID_FUNCTION_MAPPING);
    lua_pushnil(L);
    lua_rawseti(L, -2, refid);
    lua_pop(L, 1);
}

int tolua_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    // The count test comes first: with one argument and `lo` 2, 1 >= 2 fails and the missing slot
    // is not read. abs lets negative indices use the same test.
    if (lua_gettop(L) >= std::abs(lo) && lua_isfunction(L, lo))
        return 1;
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = "[not function]";
    }
    return 0;
}
