/*
 * Checks the exact texts of tolua's error messages in two ways. The first test builds an error
 * record by hand, binds it to a Lua function named raise and calls that with chosen arguments, so
 * wording can be tested without a binding that fails in just that way. The second makes real bound
 * functions fail. Both compare the text that run returns for the failed script.
 */
#include "LuaFixture.h"

#include <vector>

namespace {

// raise(...): calls tolua_error with the message and record kept in upvalues;
// the call's own arguments are what the record's index points at.
int raiseError(lua_State* L)
{
    // The upvalues are numbered in the order raise() pushes them: message, index, array flag,
    // type. The closure keeps both strings alive while tolua_error reads them.
    const char* msg = lua_tostring(L, lua_upvalueindex(1));
    tolua_Error err;
    err.index = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2)));
    err.array = static_cast<int>(lua_tonumber(L, lua_upvalueindex(3)));
    err.type = lua_tostring(L, lua_upvalueindex(4));
    // Leaves through a Lua error, which is why no return statement follows in a function declared
    // to return int.
    tolua_error(L, msg, &err);
}

struct ErrorCase
{
    const char* name;
    const char* args; // Lua expressions passed to raise
    const char* msg;
    int index;
    int array;
    const char* type;
    const char* expected;
};

class ToluaErrorTest : public LuaFixture
{
protected:
    std::string raise(const ErrorCase& c)
    {
        // Pushes exactly the four values that lua_pushcclosure then takes off the stack, so the
        // stack is level again once the global is set.
        lua_pushstring(L, c.msg);
        lua_pushnumber(L, c.index);
        lua_pushnumber(L, c.array);
        lua_pushstring(L, c.type);
        lua_pushcclosure(L, raiseError, 4);
        lua_setglobal(L, "raise");
        return run(std::string("raise(") + c.args + ")");
    }
};

TEST_F(ToluaErrorTest, MessagesMatchTheLibraryTexts)
{
    // A message starting with #f or #v loses that mark and gains a line on the argument or value;
    // other texts pass unchanged, percent signs included. The array flag alters the wording, but
    // the type named is that of the argument itself, so an empty table still reads as array of
    // 'table'. newproxy(false) has no metatable and gives 'userdata', while newproxy(true) has an
    // unregistered one and gives '[undefined]'.
    const std::vector<ErrorCase> cases = {
        {"plain", "", "plain failure", 0, 0, "", "plain failure"},
        {"plain with format signs", "", "100% sure %d %s", 0, 0, "", "100% sure %d %s"},
        {"hash without f or v", "1", "#x odd", 1, 0, "number", "#x odd"},
        {"argument", "test.Base:create(), 'abc'", "#ferror in function 'setValue'.", 2, 0, "number",
         "error in function 'setValue'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"argument array", "1, {}", "#ferror in function 'fill'.", 2, 1, "number",
         "error in function 'fill'.\n     argument #2 is array of 'table'; array of 'number' expected.\n"},
        {"value", "nil", "#verror in value.", 1, 0, "test.Base",
         "error in value.\n     value is 'nil'; 'test.Base' expected.\n"},
        {"value array", "{}", "#verror in value.", 1, 1, "string",
         "error in value.\n     value is array of 'table'; array of 'string' expected.\n"},
        {"absent argument", "1", "#ferror in function 'f'.", 3, 0, "number",
         "error in function 'f'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
        {"registered userdata", "test.Derived:create()", "#ferror in function 'f'.", 1, 0, "test.Other",
         "error in function 'f'.\n     argument #1 is 'test.Derived'; 'test.Other' expected.\n"},
        {"class table", "test.Base", "#ferror in function 'f'.", 1, 0, "test.Other",
         "error in function 'f'.\n     argument #1 is 'class test.Base'; 'test.Other' expected.\n"},
        {"foreign userdata", "newproxy(false)", "#ferror in function 'f'.", 1, 0, "test.Base",
         "error in function 'f'.\n     argument #1 is 'userdata'; 'test.Base' expected.\n"},
        {"userdata of an unknown type", "newproxy(true)", "#ferror in function 'f'.", 1, 0, "test.Base",
         "error in function 'f'.\n     argument #1 is '[undefined]'; 'test.Base' expected.\n"},
        {"boolean", "true", "#ferror in function 'f'.", 1, 0, "number",
         "error in function 'f'.\n     argument #1 is 'boolean'; 'number' expected.\n"},
        {"function", "print", "#ferror in function 'f'.", 1, 0, "LUA_FUNCTION",
         "error in function 'f'.\n     argument #1 is 'function'; 'LUA_FUNCTION' expected.\n"},
        {"plain table", "{}", "#ferror in function 'f'.", 1, 0, "test.Base",
         "error in function 'f'.\n     argument #1 is 'table'; 'test.Base' expected.\n"},
    };
    // The position prefix is the same for the whole list, so it is added here instead of in the
    // table.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(raise(c), std::string("test:1: ") + c.expected) << c.name;
}

TEST_F(ToluaErrorTest, BindingChecksReportTheFailingArgument)
{
    // luaL_error puts the caller's position in front.
    EXPECT_EQ(run("test.Base:create():setValue('x')"),
              "test:1: error in function 'setValue'.\n     argument #2 is 'string'; 'number' expected.\n");
    // Self counts as argument 1, so the surplus 2 is argument 3, and '[no object]' says that
    // nothing was expected there.
    EXPECT_EQ(run("test.Base:create():setValue(1, 2)"),
              "test:1: error in function 'setValue'.\n     argument #3 is 'number'; '[no object]' expected.\n");
    EXPECT_EQ(run("test.Base.setValue(test.Other:create(), 1)"),
              "test:1: error in function 'setValue'.\n     argument #1 is 'test.Other'; 'test.Base' expected.\n");
    // A class table is told apart from an instance by the word class before its type name.
    EXPECT_EQ(run("test.Base.create(test.Other)"),
              "test:1: error in function 'create'.\n     argument #1 is 'class test.Other'; 'test.Base' expected.\n");
}

} // namespace
