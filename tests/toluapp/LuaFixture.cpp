/*
 * Gives a test its own Lua state holding three small bound classes, and runs Lua text in it. Once
 * the classes are registered, a script's method call lands in a glue function here, which fetches
 * its receiver through self and leaves its result on the Lua stack. Errors raised there unwind to
 * the protected call in run or eval, which hands them back as text.
 */
#include "LuaFixture.h"

namespace {

// Nil passes tolua_isusertype, so a nil receiver gets past the first test and is stopped by the
// null test. tolua_error raises a Lua error and does not return, so callers use the result
// unchecked.
template <class T>
T* self(lua_State* L, const char* type, const char* function)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, type, 0, &err)) {
        std::string msg = std::string("#ferror in function '") + function + "'.";
        tolua_error(L, msg.c_str(), &err);
    }
    auto* object = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (!object) {
        std::string msg = std::string("invalid 'self' in function '") + function + "'";
        tolua_error(L, msg.c_str(), nullptr);
    }
    return object;
}

template <class T>
int create(lua_State* L, const char* type)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, type, 0, &err) || !tolua_isnoobj(L, 2, &err))
        tolua_error(L, "#ferror in function 'create'.", &err);
    // Lua owns the object from here on; C++ code must not delete it.
    tolua_pushusertype_and_takeownership(L, new T, type);
    return 1;
}

int baseCreate(lua_State* L) { return create<TestBase>(L, "test.Base"); }
int derivedCreate(lua_State* L) { return create<TestDerived>(L, "test.Derived"); }
int otherCreate(lua_State* L) { return create<TestOther>(L, "test.Other"); }

int baseSetValue(lua_State* L)
{
    TestBase* object = self<TestBase>(L, "test.Base", "setValue");
    tolua_Error err;
    if (!tolua_isnumber(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err))
        tolua_error(L, "#ferror in function 'setValue'.", &err);
    object->value = static_cast<int>(tolua_tonumber(L, 2, 0));
    // Leaves the receiver as the result, so calls chain: test.Base:create():setValue(5):getValue()
    // gives 5.
    lua_settop(L, 1);
    return 1;
}

int baseGetValue(lua_State* L)
{
    tolua_pushnumber(L, self<TestBase>(L, "test.Base", "getValue")->value);
    return 1;
}

int baseSetValueVar(lua_State* L)
{
    self<TestBase>(L, "test.Base", "set value")->value = static_cast<int>(tolua_tonumber(L, 2, 0));
    return 0;
}

int baseGetId(lua_State* L)
{
    tolua_pushnumber(L, self<TestBase>(L, "test.Base", "get id")->id);
    return 1;
}

int derivedGetExtra(lua_State* L)
{
    tolua_pushnumber(L, self<TestDerived>(L, "test.Derived", "getExtra")->extra);
    return 1;
}

} // namespace

// Base is declared before Derived, which names it as parent. Each tolua_beginmodule needs its
// tolua_endmodule, or later names land in the wrong table and the stack is left uneven.
void registerTestClasses(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "test.Base");
    tolua_usertype(L, "test.Derived");
    tolua_usertype(L, "test.Other");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "test", 0);
    tolua_beginmodule(L, "test");

    tolua_cclass(L, "Base", "test.Base", "", tolua_collect_delete<TestBase>);
    tolua_beginmodule(L, "Base");
    tolua_function(L, "create", baseCreate);
    tolua_function(L, "setValue", baseSetValue);
    tolua_function(L, "getValue", baseGetValue);
    tolua_variable(L, "value", baseGetValue, baseSetValueVar);
    tolua_variable(L, "id", baseGetId, nullptr);
    tolua_constant(L, "KIND", 3);
    tolua_endmodule(L);

    tolua_cclass(L, "Derived", "test.Derived", "test.Base", tolua_collect_delete<TestDerived>);
    tolua_beginmodule(L, "Derived");
    tolua_function(L, "create", derivedCreate);
    tolua_function(L, "getExtra", derivedGetExtra);
    tolua_endmodule(L);

    tolua_cclass(L, "Other", "test.Other", "", tolua_collect_delete<TestOther>);
    tolua_beginmodule(L, "Other");
    tolua_function(L, "create", otherCreate);
    tolua_endmodule(L);

    tolua_endmodule(L);
    tolua_endmodule(L);
}

void LuaFixture::SetUp()
{
    L = luaL_newstate();
    luaL_openlibs(L);
    registerTestClasses(L);
    // Tests address arguments by absolute index, which a leftover value would shift.
    ASSERT_EQ(lua_gettop(L), 0);
}

void LuaFixture::TearDown()
{
    lua_close(L);
}

std::string LuaFixture::run(const std::string& code)
{
    const int top = lua_gettop(L);
    std::string error;
    // A failed load and a failed call both leave their message on top, so one read serves both; it
    // is copied before lua_settop drops it.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
    lua_settop(L, top);
    return error;
}

// The code is a function body and needs its own return: "return 1 + 1" gives "2", and a returned
// nil gives "nil".
std::string LuaFixture::eval(const std::string& code)
{
    const int top = lua_gettop(L);
    std::string result;
    const std::string chunk = "return tostring((function() " + code + " end)())";
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        result = std::string("ERROR: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        result = lua_tostring(L, -1);
    lua_settop(L, top);
    return result;
}
