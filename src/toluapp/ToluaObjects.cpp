// Boxed objects: the push with its box and value root, the object reads and
// type tests, ownership and collection, peers.

#include "toluapp/ToluaInternal.h"

#include <cstring>

using namespace toluapp;

namespace toluapp {

bool pushInstanceUserdata(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type == LUA_TUSERDATA) {
        lua_pushvalue(L, index);
        return true;
    }
    if (type != LUA_TTABLE)
        return false;
    lua_pushliteral(L, ".c_instance");
    lua_rawget(L, index > 0 || index <= LUA_REGISTRYINDEX ? index : index - 1);
    if (lua_type(L, -1) == LUA_TUSERDATA)
        return true;
    lua_pop(L, 1);
    return false;
}

namespace {

// Remembered outcomes of "is an object with this metatable of this type",
// keyed by the metatable's and the type name's addresses. The name is
// compared again on a hit: a caller's buffer may be reused for another name.
struct CheckSlot
{
    const void* metatable = nullptr;
    const char* type = nullptr;
    unsigned generation = 0;
    const TypeInfo* wanted = nullptr;
    bool result = false;
};
thread_local CheckSlot t_checks[512];

bool sameName(const TypeInfo& wanted, const char* type)
{
    return isProgramConstant(type) || std::strcmp(wanted.name.c_str(), type) == 0;
}

// Pops the metatable on top and tells whether it is of `type`.
bool popMetatableIsOfType(lua_State* L, const char* type)
{
    const void* mt = lua_topointer(L, -1);
    CheckSlot& slot =
        t_checks[((reinterpret_cast<std::uintptr_t>(mt) >> 4) ^ (reinterpret_cast<std::uintptr_t>(type) >> 2)) & 511u];
    if (slot.metatable == mt && slot.type == type && slot.generation == generation() && sameName(*slot.wanted, type)) {
        lua_settop(L, -2);
        return slot.result;
    }
    State* state = stateOf(L);
    TypeInfo* actual = state ? state->typeOfMetatableOnTop(L) : nullptr;
    lua_settop(L, -2);
    TypeInfo* wanted = actual ? state->find(type) : nullptr;
    if (!wanted)
        return false;
    const bool result = actual == wanted || actual->derivesFrom(*wanted);
    slot = CheckSlot{mt, type, generation(), wanted, result};
    return result;
}

} // namespace

bool isObjectOfType(lua_State* L, int index, const char* type)
{
    const int valueType = lua_type(L, index);
    if (valueType == LUA_TUSERDATA) {
        if (const Box* box = boxAt(L, index))
            return boxIsOfType(*box, type);
        // A userdata made elsewhere: judged by its metatable.
        if (!lua_getmetatable(L, index))
            return false;
    } else if (valueType == LUA_TTABLE) {
        if (!pushInstanceUserdata(L, index))
            return false;
        const bool hasMetatable = lua_getmetatable(L, -1);
        lua_remove(L, hasMetatable ? -2 : -1);
        if (!hasMetatable)
            return false;
    } else {
        return false;
    }
    return popMetatableIsOfType(L, type);
}

int pushUsertype(lua_State* L, void* value, const char* type, bool rooted)
{
    if (!value) {
        lua_pushnil(L);
        return -1;
    }
    State* state = stateOf(L);
    TypeInfo* info = (state && type) ? state->find(type) : nullptr;
    if (!info || !info->metatable) {
        // Nothing to box it as: nil keeps the caller's result count honest.
        lua_pushnil(L);
        return -1;
    }
    pushRef(L, info->boxRef);
    lua_pushlightuserdata(L, value);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *static_cast<Box*>(lua_newuserdata(L, sizeof(Box))) = Box{value, info, g_boxMark};
        pushRef(L, info->metatableRef);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setfenv(L, -2);
        lua_pushlightuserdata(L, value);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    } else if (lua_getmetatable(L, -1)) {
        TypeInfo* current = state->typeOfMetatableOnTop(L);
        lua_pop(L, 1);
        if (current && current != info && info->derivesFrom(*current)) {
            // Pushed again as a derived type: the object is that type.
            pushRef(L, info->metatableRef);
            lua_setmetatable(L, -2);
            if (Box* box = boxAt(L, -1))
                box->type = info;
        }
    }
    lua_remove(L, -2);
    if (rooted) {
        pushRef(L, state->rootRef);
        lua_pushlightuserdata(L, value);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return 0;
}

namespace {

// Whether the userdata at 1 is the one that holds an object owned with the
// metatable at `owner`: its metatable is that one or, after a cast upgrade,
// derives from it. Another userdata of the same address (an unrelated class
// family) is not.
bool ownedThroughThisUserdata(lua_State* L, int owner)
{
    const int top = lua_gettop(L);
    bool found = false;
    if (lua_getmetatable(L, 1)) {
        for (int depth = 0; depth < 64 && !found; ++depth) {
            found = lua_rawequal(L, -1, owner);
            if (!found && !lua_getmetatable(L, -1))
                break;
        }
    }
    lua_settop(L, top);
    return found;
}

} // namespace

int classGcEvent(lua_State* L)
{
    // Runs during lua_close too, so it needs nothing but the registry.
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return 0;
    auto* box = static_cast<void**>(lua_touserdata(L, 1));
    if (!*box)
        return 0;
    void* object = *box;
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (!lua_istable(L, -1))
        return 0;
    const int gc = lua_gettop(L);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, gc);
    const int owner = lua_gettop(L); // the metatable the object was handed over with
    if (lua_isnil(L, owner) || !ownedThroughThisUserdata(L, owner))
        return 0;
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, gc);
    // The collector of the type Lua took the object as: a later cast may
    // have named a type the object is not.
    lua_pushliteral(L, ".collector");
    lua_rawget(L, owner);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, tolua_default_collect);
    }
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    *box = nullptr;
    return 0;
}

} // namespace toluapp

void tolua_pushusertype(lua_State* L, void* value, const char* type)
{
    pushUsertype(L, value, type, false);
}

int tolua_pushusertype_checked(lua_State* L, void* value, const char* type)
{
    return pushUsertype(L, value, type, false);
}

int tolua_pushusertype_rooted(lua_State* L, void* value, const char* type)
{
    return pushUsertype(L, value, type, true);
}

void tolua_pushusertype_and_takeownership(lua_State* L, void* value, const char* type)
{
    if (pushUsertype(L, value, type, false) == 0)
        tolua_register_gc(L, lua_gettop(L));
}

void* toluapp::tousertypeNotUserdata(lua_State* L, int narg, int type, void* def)
{
    if (type == LUA_TNONE)
        return def;
    if (type != LUA_TTABLE || !pushInstanceUserdata(L, narg))
        return nullptr;
    void* object = *static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return object;
}

namespace {

[[gnu::noinline]] int isUsertypeSlow(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (def && isAbsent(L, lo))
        return 1;
    if (isObjectOfType(L, lo, type) || lua_isnil(L, lo))
        return 1;
    fillError(err, lo, 0, type);
    return 0;
}

} // namespace

// Every LuaJIT API call costs a few nanoseconds here, a sizeable share of a
// binding call: the checks of our own boxes use as few as they can.
int tolua_isusertype(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (const Box* box = boxAt(L, lo)) {
        if (boxIsOfType(*box, type))
            return 1;
        fillError(err, lo, 0, type);
        return 0;
    }
    return isUsertypeSlow(L, lo, type, def, err);
}

int tolua_tousertype_checked(lua_State* L, int lo, const char* type, void** object, tolua_Error* err)
{
    if (const Box* box = boxAt(L, lo)) {
        if (boxIsOfType(*box, type)) {
            *object = box->object;
            return 1;
        }
    } else if (isObjectOfType(L, lo, type)) {
        *object = tolua_tousertype(L, lo, nullptr);
        return 1;
    }
    fillError(err, lo, 0, type);
    return 0;
}

int tolua_isusertable(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (def && isAbsent(L, lo))
        return 1;
    if (lua_istable(L, lo) && lua_getmetatable(L, lo)) {
        State* state = stateOf(L);
        TypeInfo* wanted = state ? state->find(type) : nullptr;
        const bool sameClass = wanted && lua_topointer(L, -1) == wanted->metatable;
        lua_pop(L, 1);
        if (sameClass) {
            lua_pushliteral(L, ".isclass");
            lua_rawget(L, lo > 0 ? lo : lo - 1);
            const bool isClass = lua_toboolean(L, -1);
            lua_pop(L, 1);
            if (isClass)
                return 1;
        }
    }
    if (lua_istable(L, lo)) {
        // The class metatable itself stands for its class too.
        State* state = stateOf(L);
        TypeInfo* wanted = state ? state->find(type) : nullptr;
        if (wanted && lua_topointer(L, lo) == wanted->metatable)
            return 1;
    }
    fillError(err, lo, 0, type);
    return 0;
}

int tolua_register_gc(lua_State* L, int lo)
{
    lo = absIndex(L, lo);
    if (lua_type(L, lo) != LUA_TUSERDATA)
        return 0;
    void* object = *static_cast<void**>(lua_touserdata(L, lo));
    if (!object)
        return 0;
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    const bool owned = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (owned || !lua_getmetatable(L, lo)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushlightuserdata(L, object);
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return 1;
}

int tolua_default_collect(lua_State* L)
{
    std::free(tolua_tousertype(L, 1, nullptr));
    return 0;
}

void tolua_getpeer(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        lua_pushnil(L);
        return;
    }
    lua_getfenv(L, lo);
    if (!lua_istable(L, -1) || lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void tolua_setpeer(lua_State* L, int lo)
{
    lo = absIndex(L, lo);
    if (lua_type(L, lo) != LUA_TUSERDATA || !(lua_istable(L, -1) || lua_isnil(L, -1))) {
        lua_pop(L, 1);
        return;
    }
    const bool attach = lua_istable(L, -1);
    if (!attach) {
        lua_pop(L, 1);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
    }
    lua_setfenv(L, lo);
    if (State* state = stateOf(L)) {
        pushRef(L, state->peerIndexRef);
        lua_pushvalue(L, lo);
        if (attach)
            lua_pushboolean(L, 1);
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

void tolua_value_root_add(lua_State* L, void* ptr)
{
    State* state = stateOf(L);
    if (!state) {
        lua_pop(L, 1);
        return;
    }
    pushRef(L, state->rootRef);
    lua_pushlightuserdata(L, ptr);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void tolua_value_root_remove(lua_State* L, void* ptr)
{
    State* state = stateOf(L);
    if (!state)
        return;
    pushRef(L, state->rootRef);
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int tolua_clear_object(lua_State* L, void* ptr)
{
    State* state = ptr ? stateOf(L) : nullptr;
    if (!state)
        return 0;
    int cleared = 0;
    for (int ref : state->boxRefs) {
        pushRef(L, ref);
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            lua_pushnil(L);
            tolua_setpeer(L, -2);
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
            lua_pushlightuserdata(L, ptr);
            lua_pushnil(L);
            lua_rawset(L, -4);
            ++cleared;
        }
        lua_pop(L, 2);
    }
    return cleared;
}
