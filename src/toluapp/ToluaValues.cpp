// Plain values: argument checks, reads, pushes, type names and the argument
// error.

#include "toluapp/ToluaInternal.h"

using namespace toluapp;

namespace {

// The shared shape of the scalar checks.
template <class Accepts>
int check(lua_State* L, int lo, int def, tolua_Error* err, const char* expected, Accepts accepts)
{
    // An absent argument passes only when def is set; without def it falls through to accepts, so
    // the kind of value decides.
    if (def && isAbsent(L, lo))
        return 1;
    if (accepts(L, lo))
        return 1;
    fillError(err, lo, 0, expected);
    return 0;
}

// The shared shape of the array checks: a table whose entries 1..dim pass.
template <class Accepts>
int checkArray(lua_State* L, int lo, int dim, int def, tolua_Error* err, const char* expected, Accepts accepts)
{
    // A value that is no table fails here with the scalar "table" error, so the element type is
    // never mentioned for it.
    if (!tolua_istable(L, lo, def, err))
        return 0;
    // The table check also passes for an absent argument when def is set, and then there is no
    // table to index.
    if (isAbsent(L, lo))
        return 1;
    // The pushes below would shift what a negative index refers to.
    lo = absIndex(L, lo);
    for (int i = 1; i <= dim; ++i) {
        lua_pushnumber(L, i);
        lua_gettable(L, lo);
        // With def set, a missing entry fits as well. For {1, 2} with dim 3, the number check
        // fails at t[3] when def is 0 and passes when it is 1. A dim of 0 accepts any table.
        const bool ok = accepts(L, -1) || (def && lua_isnil(L, -1));
        lua_pop(L, 1);
        if (!ok) {
            // The index handed over is that of the table argument, not the position i of the entry
            // that failed.
            fillError(err, lo, 1, expected);
            return 0;
        }
    }
    return 1;
}

bool isBooleanOrNil(lua_State* L, int lo) { return lua_isnil(L, lo) || lua_isboolean(L, lo); }
// lua_isnumber also accepts strings that convert to a number, such as "12".
bool isNumber(lua_State* L, int lo) { return lua_isnumber(L, lo) != 0; }
// lua_isstring also accepts numbers, since Lua converts them to strings.
bool isStringOrNil(lua_State* L, int lo) { return lua_isnil(L, lo) || lua_isstring(L, lo); }
// Nil is refused here, as it is for numbers; the boolean, string and userdata checks let it
// through.
bool isTable(lua_State* L, int lo) { return lua_istable(L, lo); }
bool isUserdataOrNil(lua_State* L, int lo) { return lua_isnil(L, lo) || lua_isuserdata(L, lo); }
// An entry fetched by checkArray always occupies a stack slot, even when nil, so the value array
// check in effect only requires a table.
bool isPresent(lua_State* L, int lo) { return lua_type(L, lo) != LUA_TNONE; }

// Pushes t[index] of the table at lo; returns the absolute table index.
int pushField(lua_State* L, int lo, int index)
{
    lo = absIndex(L, lo);
    lua_pushnumber(L, index);
    lua_gettable(L, lo);
    return lo;
}

// Pops the value on top of the stack and stores it as t[index]. A caller with a negative lo must
// make it absolute before pushing that value, because here it would already count from the new
// top.
void setField(lua_State* L, int lo, int index)
{
    lo = absIndex(L, lo);
    lua_pushnumber(L, index);
    // lua_settable wants the key below the value, while the value was pushed first.
    lua_insert(L, -2);
    lua_settable(L, lo);
}

} // namespace

int tolua_isnoobj(lua_State* L, int lo, tolua_Error* err)
{
    if (isAbsent(L, lo))
        return 1;
    fillError(err, lo, 0, "[no object]");
    return 0;
}

int tolua_isvalue(lua_State* L, int lo, int def, tolua_Error* err)
{
    if (def || !isAbsent(L, lo))
        return 1;
    fillError(err, lo, 0, "value");
    return 0;
}

int tolua_isvaluenil(lua_State* L, int lo, tolua_Error* err)
{
    // The result is the reverse of the other checks: 1 means the argument is to be rejected, and 0
    // covers both an absent argument and a non-nil one.
    if (isAbsent(L, lo) || !lua_isnil(L, lo))
        return 0;
    fillError(err, lo, 0, "value");
    return 1;
}

int tolua_isboolean(lua_State* L, int lo, int def, tolua_Error* err)
{
    return check(L, lo, def, err, "boolean", isBooleanOrNil);
}

int tolua_isnumber(lua_State* L, int lo, int def, tolua_Error* err)
{
    return check(L, lo, def, err, "number", isNumber);
}

int tolua_isstring(lua_State* L, int lo, int def, tolua_Error* err)
{
    return check(L, lo, def, err, "string", isStringOrNil);
}

int tolua_istable(lua_State* L, int lo, int def, tolua_Error* err)
{
    return check(L, lo, def, err, "table", isTable);
}

int tolua_isuserdata(lua_State* L, int lo, int def, tolua_Error* err)
{
    return check(L, lo, def, err, "userdata", isUserdataOrNil);
}

int tolua_isvaluearray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, "value", isPresent);
}

int tolua_isbooleanarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, "boolean", isBooleanOrNil);
}

int tolua_isnumberarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, "number", isNumber);
}

int tolua_isstringarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, "string", isStringOrNil);
}

int tolua_istablearray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, "table", isTable);
}

int tolua_isuserdataarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, "userdata", isUserdataOrNil);
}

int tolua_isusertypearray(lua_State* L, int lo, const char* type, int dim, int def, tolua_Error* err)
{
    return checkArray(L, lo, dim, def, err, type, [type](lua_State* S, int index) {
        // Nil entries pass whatever def says; other entries must be objects of the type.
        return lua_isnil(S, index) || isObjectOfType(S, index, type);
    });
}

const char* tolua_tostring(lua_State* L, int narg, const char* def)
{
    return isAbsent(L, narg) ? def : lua_tostring(L, narg);
}

void* tolua_touserdata(lua_State* L, int narg, void* def)
{
    return isAbsent(L, narg) ? def : lua_touserdata(L, narg);
}

int tolua_tovalue(lua_State* L, int narg, int def)
{
    // The result is a stack index, not the value itself, and the stack is left unchanged.
    return isAbsent(L, narg) ? def : narg;
}

int tolua_toboolean(lua_State* L, int narg, int def)
{
    return isAbsent(L, narg) ? def : lua_toboolean(L, narg);
}

lua_Number tolua_tofieldnumber(lua_State* L, int lo, int index, lua_Number def)
{
    pushField(L, lo, index);
    // Only nil gives def; an entry that does not convert to a number reads as 0.
    const lua_Number v = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

const char* tolua_tofieldstring(lua_State* L, int lo, int index, const char* def)
{
    // The string stays alive in the table it was read from.
    pushField(L, lo, index);
    const char* v = lua_isnil(L, -1) ? def : lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
}

void* tolua_tofielduserdata(lua_State* L, int lo, int index, void* def)
{
    pushField(L, lo, index);
    // For a full userdata this is the address of its block, not the object pointer stored in it;
    // tolua_tofieldusertype reads that pointer.
    void* v = lua_isnil(L, -1) ? def : lua_touserdata(L, -1);
    lua_pop(L, 1);
    return v;
}

void* tolua_tofieldusertype(lua_State* L, int lo, int index, void* def)
{
    pushField(L, lo, index);
    // Nil is handled here because tolua_tousertype is not left to choose the default for it. The
    // read comes before the pop, while the userdata is still on the stack.
    void* v = lua_isnil(L, -1) ? def : tolua_tousertype(L, -1, def);
    lua_pop(L, 1);
    return v;
}

int tolua_tofieldvalue(lua_State* L, int lo, int index, int def)
{
    // The value is left on the stack: its index is the result.
    pushField(L, lo, index);
    // The stack grows by one slot only when the entry is not nil. With three values on it, a found
    // entry returns 4 and stays for the caller to remove, while a nil entry returns def and leaves
    // three.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return def;
    }
    return lua_gettop(L);
}

int tolua_tofieldboolean(lua_State* L, int lo, int index, int def)
{
    pushField(L, lo, index);
    // A stored false is not nil, so it returns 0 even when def is 1.
    const int v = lua_isnil(L, -1) ? def : lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
}

void tolua_pushvalue(lua_State* L, int lo)
{
    lua_pushvalue(L, lo);
}

void tolua_pushboolean(lua_State* L, int value)
{
    lua_pushboolean(L, value);
}

void tolua_pushnumber(lua_State* L, lua_Number value)
{
    lua_pushnumber(L, value);
}

void tolua_pushstring(lua_State* L, const char* value)
{
    if (value)
        lua_pushstring(L, value);
    else
        lua_pushnil(L);
}

void tolua_pushuserdata(lua_State* L, void* value)
{
    // A null light userdata would count as true in Lua, so null becomes nil and scripts can test
    // for it.
    if (value)
        lua_pushlightuserdata(L, value);
    else
        lua_pushnil(L);
}

void tolua_pushfieldvalue(lua_State* L, int lo, int index, int v)
{
    // Fixed before the push: with five values on the stack, -2 means slot 4, but after the push it
    // would mean slot 5. The other field setters do this for the same reason.
    lo = absIndex(L, lo);
    lua_pushvalue(L, v);
    setField(L, lo, index);
}

void tolua_pushfieldboolean(lua_State* L, int lo, int index, int v)
{
    lo = absIndex(L, lo);
    lua_pushboolean(L, v);
    setField(L, lo, index);
}

void tolua_pushfieldnumber(lua_State* L, int lo, int index, lua_Number v)
{
    lo = absIndex(L, lo);
    lua_pushnumber(L, v);
    setField(L, lo, index);
}

void tolua_pushfieldstring(lua_State* L, int lo, int index, const char* v)
{
    lo = absIndex(L, lo);
    // A null string is pushed as nil, which removes the entry.
    tolua_pushstring(L, v);
    setField(L, lo, index);
}

void tolua_pushfielduserdata(lua_State* L, int lo, int index, void* v)
{
    lo = absIndex(L, lo);
    tolua_pushuserdata(L, v);
    setField(L, lo, index);
}

void tolua_pushfieldusertype(lua_State* L, int lo, int index, void* v, const char* type)
{
    lo = absIndex(L, lo);
    // This pushes nil for a null pointer or an undeclared type, and the entry is then cleared.
    tolua_pushusertype(L, v, type);
    setField(L, lo, index);
}

const char* tolua_typename(lua_State* L, int lo)
{
    // Every branch below leaves exactly one string on the stack above the caller's values, and the
    // raw reads need an index that those pushes do not shift.
    lo = absIndex(L, lo);
    const int tag = lua_type(L, lo);
    if (tag == LUA_TNONE) {
        lua_pushliteral(L, "[no object]");
    } else if (tag == LUA_TUSERDATA) {
        if (!lua_getmetatable(L, lo)) {
            lua_pushliteral(L, "userdata");
        } else {
            // Replaces the metatable on top with registry[metatable], the type name if it was
            // registered.
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) != LUA_TSTRING) {
                lua_pop(L, 1);
                lua_pushliteral(L, "[undefined]");
            }
        }
    } else if (tag == LUA_TTABLE) {
        // A class table (or a class metatable) names its class.
        bool named = false;
        lua_pushliteral(L, ".isclass");
        lua_rawget(L, lo);
        const bool isClass = lua_toboolean(L, -1);
        lua_pop(L, 1);
        // A class table is looked up by its metatable, anything else by itself. lua_getmetatable
        // pushes nothing when it fails, so exactly one key is on the stack either way.
        if (!(isClass && lua_getmetatable(L, lo)))
            lua_pushvalue(L, lo);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_pushliteral(L, "class ");
            // lua_concat joins in stack order, so the prefix has to go below the name: "class "
            // and "Node" give "class Node".
            lua_insert(L, -2);
            lua_concat(L, 2);
            named = true;
        }
        if (!named) {
            lua_pop(L, 1);
            lua_pushliteral(L, "table");
        }
    } else {
        lua_pushstring(L, lua_typename(L, tag));
    }
    // The pointer is valid while the pushed string stays on the stack, so a caller must not pop it
    // before using the result.
    return lua_tostring(L, -1);
}

void tolua_error(lua_State* L, const char* msg, tolua_Error* err)
{
    if (!msg)
        msg = "";
    // Without err there is nothing to expand, and a "#f" or "#v" message is then raised unchanged.
    if (msg[0] == '#' && err && (msg[1] == 'f' || msg[1] == 'v')) {
        const char* expected = err->type ? err->type : "";
        // The name stays on the stack, which keeps the text alive until luaL_error has formatted
        // it.
        const char* provided = tolua_typename(L, err->index);
        if (msg[1] == 'f') {
            if (err->array)
                luaL_error(L, "%s\n     argument #%d is array of '%s'; array of '%s' expected.\n",
                           msg + 2, err->index, provided, expected);
            // The first two characters are the marker and are skipped. With index 2, a string
            // given and "number" expected, the second line reads: argument #2 is 'string';
            // 'number' expected.
            luaL_error(L, "%s\n     argument #%d is '%s'; '%s' expected.\n", msg + 2, err->index, provided,
                       expected);
        }
        if (err->array)
            luaL_error(L, "%s\n     value is array of '%s'; array of '%s' expected.\n", msg + 2, provided,
                       expected);
        luaL_error(L, "%s\n     value is '%s'; '%s' expected.\n", msg + 2, provided, expected);
    }
    // Passing the message as an argument keeps any percent signs in it from being read as format
    // directives.
    luaL_error(L, "%s", msg);
    std::abort(); // luaL_error does not return
}
