/*
 * Checks what Lua hands to a native binding, pushes answers back, and registers classes and
 * functions with tolua. The check and require functions raise a Lua error on bad input, so code
 * after them can rely on the value; the read functions answer false and leave the reaction to the
 * caller. Registration fills the tables tolua keeps under each type name, which is why a class
 * must be registered before extendType can add to it.
 */
#include "script/BindingSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/Log.h"
#include "script/LuaStack.h"

namespace binding_support {

void* checkReceiver(lua_State* L, const char* luaType, const char* cName)
{
    void* object = receiverObject(L, luaType);
    if (object == nullptr)
        raiseInvalidReceiver(L, cName);
    return object;
}

// Tells two failures apart: a value of the wrong type raises with the record of the check, while a
// value of the right type whose native pointer is null raises the receiver error.
void* checkTypedReceiver(lua_State* L, const char* luaType, const char* cName)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, luaType, 0, &err))
        raiseTypeError(L, cName, &err);
    void* object = tolua_tousertype(L, 1, nullptr);
    if (object == nullptr)
        raiseInvalidReceiver(L, cName);
    return object;
}

int requireArgumentCount(lua_State* L, CountFormat format, const char* displayName, int minimum, int maximum)
{
    // Index 1 is the receiver: a call obj:f(3, 4) has a top of 3 and gives 2. The error names the
    // minimum even when too many were given.
    const int given = lua_gettop(L) - 1;
    if (given < minimum || given > maximum)
        raiseWrongCount(L, format, displayName, given, minimum);
    return given;
}

bool readScriptHandler(lua_State* L, int index, ScriptHandler* out)
{
    if (lua_type(L, index) != LUA_TFUNCTION)
        return false;
    out->id = refid_ref_function(L, index, 0);
    return out->id != 0;
}

// Stops at the first value that is not a function, so a false result can leave the leading entries
// of out already filled.
bool readScriptHandlers(lua_State* L, int first, int count, int* out)
{
    for (int i = 0; i < count; ++i) {
        ScriptHandler handler;
        if (!readScriptHandler(L, first + i, &handler))
            return false;
        out[i] = handler;
    }
    return true;
}

int registerInModule(lua_State* L, const char* name, std::initializer_list<lua_CFunction> registrations)
{
    // Enters the global table first and the named module inside it, so that each registration
    // finds the module table on top of the stack. The two tolua_endmodule calls leave them in
    // reverse.
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, name, 0);
    tolua_beginmodule(L, name);
    for (lua_CFunction registration : registrations)
        registration(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

void reportNullObject()
{
    luaval_report_precondition(__FILE__, __LINE__, "luaval_to_object", "Invalid Native Object");
}

// Does not test the object itself: anything but nil raises, an absent argument included. Call it
// only once the conversion of that argument has given null.
void refuseDestroyedObject(lua_State* L, int index, const char* cName)
{
    if (!lua_isnil(L, index))
        raiseInvalidReceiver(L, cName);
}

void reportFreedAnswer(lua_State* L, int handler, const std::string& what)
{
    std::string where = "handler " + std::to_string(handler);
    refid_push_function(L, handler);
    lua_Debug info;
    // The ">" makes lua_getinfo take the function off the stack, so only the other branch has a
    // value left to pop.
    if (lua_isfunction(L, -1) && lua_getinfo(L, ">S", &info) != 0)
        where = std::string("the handler at ") + info.short_src + ":" + std::to_string(info.linedefined);
    else
        lua_pop(L, 1);
    cocos2d::log("%sinvalid 'cobj' in the answer of %s (%s)", cocos2d::kScriptErrorPrefix, where.c_str(),
                 what.c_str());
}

void pushCString(lua_State* L, const char* text)
{
    if (text == nullptr)
        lua_pushnil(L);
    else
        tolua_pushstring(L, text);
}

// Decides by scriptId whether the address may still be used: a negative id pushes the object
// without a lookup, 0 gives nil, and a positive id must still map to this same address.
int pushReceiverAgain(lua_State* L, void* object, int scriptId, const char* luaType)
{
    bool alive = scriptId < 0; // classes the engine never destroys under Lua
    if (scriptId > 0) {
        // A destroyed object has left the id map: then the address must not be used.
        lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_PTR_MAPPING);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, scriptId);
            alive = lua_touserdata(L, -1) == object;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    if (alive)
        tolua_pushusertype(L, object, luaType);
    else
        lua_pushnil(L);
    return 1;
}

// `top` and `self` are the stack height and the table at index 1 as the caller noted them earlier.
// If both still match, that table itself is the answer; otherwise the class is looked up by name.
int returnClassTable(lua_State* L, int top, const void* self, const char* luaType)
{
    if (lua_gettop(L) == top && lua_topointer(L, 1) == self) {
        lua_settop(L, 1);
        return 1;
    }
    // "<module>.<Class>": the class table in the module's global table.
    const char* dot = std::strrchr(luaType, '.');
    // Splits at the last dot: "cc.Sprite" reads field "Sprite" of the global "cc". A name without
    // a dot, or a global that is not a table, gives nil.
    if (dot == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    const std::string module(luaType, dot);
    lua_getfield(L, LUA_GLOBALSINDEX, module.c_str());
    if (lua_istable(L, -1))
        lua_getfield(L, -1, dot + 1);
    else
        lua_pushnil(L);
    // Drops the module value from under the result, leaving one value to return.
    lua_remove(L, -2);
    return 1;
}

void registerClass(lua_State* L, const char* shortName, const char* luaType, const char* base,
                   const luaL_Reg* methods, lua_CFunction collector)
{
    // The type must be known before tolua_cclass links it to its base. The method array has to end
    // with an entry whose name is null, or the loop runs past it.
    tolua_usertype(L, luaType);
    tolua_cclass(L, shortName, luaType, base, collector);
    tolua_beginmodule(L, shortName);
    for (const luaL_Reg* method = methods; method->name != nullptr; ++method)
        tolua_function(L, method->name, method->func);
    tolua_endmodule(L);
}

void extendType(lua_State* L, const char* luaType, std::initializer_list<luaL_Reg> functions)
{
    // The registry holds the type's metatable under its name; for a type not registered yet
    // nothing is added and no error is raised.
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        // tolua_function, as the hand-written extend steps did: it sets raw
        // and also drops the method copies that lookups made before.
        for (const luaL_Reg& f : functions)
            tolua_function(L, f.name, f.func);
    }
    lua_pop(L, 1);
}


// --- What the hand-written bindings share ------------------------------------

int raiseCountMessage(lua_State* L, const char* format, const char* name, int expected)
{
    if (name != nullptr)
        luaL_error(L, format, name, argumentCount(L), expected);
    else
        luaL_error(L, format, argumentCount(L), expected);
    __builtin_unreachable();
}

// Each letter of kinds stands for one argument, starting at index first. The capitals N and B also
// accept an absent argument.
void checkArguments(lua_State* L, const char* kinds, const char* function, std::initializer_list<const char*> types,
                    int first)
{
    // Numbers only, the usual arguments of a GL call: no record is needed.
    int number = first;
    const char* numberKind = kinds;
    while (*numberKind == 'n' && lua_type(L, number) == LUA_TNUMBER) {
        ++numberKind;
        ++number;
    }
    // With kinds "nn" and first 2, two numbers bring number to 4, and a top of 3 passes. An extra
    // argument or a numeric string goes on to the full check.
    if (*numberKind == '\0' && lua_gettop(L) < number)
        return;
    tolua_Error error;
    const char* const* type = types.begin();
    // Only the letters c and u take a type name, in order: "unu" uses the first name for argument
    // one and the second for argument three.
    const auto nextType = [&] { return type != types.end() ? *type++ : ""; };
    int index = first;
    for (const char* kind = kinds; *kind; ++kind, ++index) {
        bool passed = false;
        switch (*kind) {
        case 'n': // numbers first: the common case needs no record
            passed = lua_type(L, index) == LUA_TNUMBER || tolua_isnumber(L, index, 0, &error);
            break;
        case 'N': passed = tolua_isnumber(L, index, 1, &error); break;
        case 's': passed = tolua_isstring(L, index, 0, &error); break;
        case 't': passed = tolua_istable(L, index, 0, &error); break;
        case 'b': passed = tolua_isboolean(L, index, 0, &error); break;
        case 'B': passed = tolua_isboolean(L, index, 1, &error); break;
        case 'f': passed = tolua_isfunction(L, index, "LUA_FUNCTION", 0, &error); break;
        case 'F':
            // tolua_isvaluenil fills the record itself when it finds nil; any other value that is
            // not a function, or an absent one, gets the record built below.
            passed = !tolua_isvaluenil(L, index, &error) && lua_isfunction(L, index);
            if (!passed && !lua_isnil(L, index))
                error = tolua_Error{index, 0, "LUA_FUNCTION"};
            break;
        case 'c': passed = tolua_isusertable(L, index, nextType(), 0, &error); break;
        case 'u': passed = tolua_isusertype(L, index, nextType(), 0, &error); break;
        }
        if (!passed)
            raiseTypeError(L, function, &error);
    }
    // Here index is one past the last kind, so any surplus argument raises.
    if (!tolua_isnoobj(L, index, &error))
        raiseTypeError(L, function, &error);
}

// Reads the ids from the object itself, so the pointer must be null or alive.
int pushObjectById(lua_State* L, cocos2d::Ref* object, const char* luaType)
{
    if (object == nullptr)
        lua_pushnil(L);
    else
        object_push_by_refid(L, static_cast<int>(object->_ID), &object->_luaID, object, luaType);
    return 1;
}

// Takes the same steps as the array overload, but the list knows its length and needs no closing
// null entry.
void registerClass(lua_State* L, const char* shortName, const char* luaType, const char* base,
                   std::initializer_list<luaL_Reg> methods, lua_CFunction collector)
{
    tolua_usertype(L, luaType);
    tolua_cclass(L, shortName, luaType, base, collector);
    tolua_beginmodule(L, shortName);
    for (const luaL_Reg& method : methods)
        tolua_function(L, method.name, method.func);
    tolua_endmodule(L);
}

} // namespace binding_support
