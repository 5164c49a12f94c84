/*
 * Pins down what the binding core's argument checks accept, what they record on refusal, and what
 * its reads and pushes do with nil, absent and null values. Most checks run from tables of cases:
 * a Lua expression is evaluated to stack index 1, the check is called on it, and the result and
 * the error record are compared with the row. The remaining tests set up the stack by hand, where
 * several arguments or a changing type name matter. Each test starts from the fixture's empty
 * stack and clears what it pushes.
 */
#include "LuaFixture.h"

#include <cstdio>
#include <vector>

namespace {

// One row for the class checks. The name only labels a failure; a nonzero def lets an absent
// argument pass, while a nil is judged by the check itself.
struct CheckCase
{
    const char* name;
    const char* value; // Lua expression; "" leaves the argument absent
    const char* type;
    int def;
    int expected;
};

// Holds the step the case tables share. The check comes in as a callable taking state, index and
// error record, so a row's type and default are captured by the caller's lambda.
class ToluaChecksTest : public LuaFixture
{
protected:
    // Pushes the value (or nothing) and runs the check at index 1.
    template <class Check>
    int checkOn(const char* value, Check check, tolua_Error* err)
    {
        // With an empty stack the value lands at index 1. When nothing is pushed, index 1 lies
        // beyond the top, which Lua treats as "none", not as nil.
        lua_settop(L, 0);
        if (*value) {
            const std::string chunk = std::string("return ") + value;
            EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
            EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << value;
        }
        const int result = check(L, 1, err);
        lua_settop(L, 0);
        return result;
    }
};

// The rows separate nil, which passes, from an absent argument, which needs a default.
// newproxy(false) has no metatable and newproxy(true) has one that was not registered, so the two
// refusals cover different lookups. A table passes through the object in its '.c_instance' field,
// and that object's class still counts.
TEST_F(ToluaChecksTest, IsUsertypeAcceptsNilExactAndDerivedObjectsOnly)
{
    const std::vector<CheckCase> cases = {
        {"nil", "nil", "test.Base", 0, 1},
        {"absent without default", "", "test.Base", 0, 0},
        {"absent with default", "", "test.Base", 1, 1},
        {"exact type", "test.Base:create()", "test.Base", 0, 1},
        {"derived object as base", "test.Derived:create()", "test.Base", 0, 1},
        {"base object as derived", "test.Base:create()", "test.Derived", 0, 0},
        {"unrelated class", "test.Other:create()", "test.Base", 0, 0},
        {"object as its const twin", "test.Derived:create()", "const test.Base", 0, 1},
        {"foreign userdata", "newproxy(false)", "test.Base", 0, 0},
        {"userdata of an unknown type", "newproxy(true)", "test.Base", 0, 0},
        {"instance table", "{['.c_instance'] = test.Derived:create()}", "test.Base", 0, 1},
        {"instance table of another class", "{['.c_instance'] = test.Other:create()}", "test.Base", 0, 0},
        {"plain table", "{}", "test.Base", 0, 0},
        {"class table", "test.Base", "test.Base", 0, 0},
        {"number", "1", "test.Base", 0, 0},
        {"false", "false", "test.Base", 0, 0},
        {"undeclared type name", "test.Base:create()", "test.Nothing", 0, 0},
    };
    for (const CheckCase& c : cases) {
        // Starts from values a refusal does not produce, so index 1 and array 0 below show that
        // the check wrote them.
        tolua_Error err{-1, -1, nullptr};
        const int result = checkOn(
            c.value, [&](lua_State* S, int lo, tolua_Error* e) { return tolua_isusertype(S, lo, c.type, c.def, e); },
            &err);
        EXPECT_EQ(result, c.expected) << c.name;
        if (!result) {
            EXPECT_EQ(err.index, 1) << c.name;
            EXPECT_EQ(err.array, 0) << c.name;
            EXPECT_STREQ(err.type, c.type) << c.name;
        }
    }
}

// This check combines the type test with the read of the pointer. Unlike tolua_isusertype it
// refuses nil, but it accepts an object whose pointer was cleared and hands back null, so a caller
// still has to test the pointer after success.
TEST_F(ToluaChecksTest, CombinedReceiverReadRefusesWhatIsNotAnObjectOfTheType)
{
    TestDerived destroyed;
    // Pushed without ownership, since the object lives on this function's stack and must not be
    // deleted by the collector.
    tolua_pushusertype(L, &destroyed, "test.Derived");
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr; // as after the engine destroyed it
    lua_setglobal(L, "destroyed");
    // A userdata made by other code with a registered metatable.
    static TestBase foreignBoxed;
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &foreignBoxed;
    // The boxed object is really a TestBase; the Derived metatable alone decides the outcome, so
    // it passes as test.Base by inheritance.
    tolua_getmetatable(L, "test.Derived");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "madeElsewhere");

    const std::vector<CheckCase> cases = {
        {"exact type", "test.Base:create()", "test.Base", 0, 1},
        {"derived object as base", "test.Derived:create()", "test.Base", 0, 1},
        {"base object as derived", "test.Base:create()", "test.Derived", 0, 0},
        {"nil", "nil", "test.Base", 0, 0},
        {"absent", "", "test.Base", 0, 0},
        {"destroyed object", "destroyed", "test.Base", 0, 1},
        {"instance table", "{['.c_instance'] = test.Derived:create()}", "test.Base", 0, 1},
        {"foreign userdata", "newproxy(true)", "test.Base", 0, 0},
        {"userdata made elsewhere", "madeElsewhere", "test.Base", 0, 1},
        {"class table", "test.Base", "test.Base", 0, 0},
    };
    for (const CheckCase& c : cases) {
        tolua_Error err{-1, -1, nullptr};
        // The record's own address serves as a marker that no row can yield, so a changed pointer
        // proves that success wrote the output, even when it wrote null.
        void* object = &err;
        const int result = checkOn(
            c.value,
            [&](lua_State* S, int lo, tolua_Error* e) { return tolua_tousertype_checked(S, lo, c.type, &object, e); },
            &err);
        EXPECT_EQ(result, c.expected) << c.name;
        if (result) {
            EXPECT_NE(object, &err) << c.name;
        } else {
            EXPECT_EQ(err.index, 1) << c.name;
            EXPECT_STREQ(err.type, c.type) << c.name;
        }
    }
    // The table above only shows that the cleared object is accepted; this part shows which
    // pointer comes out. Both objects are still reachable as globals after the stack is cleared.
    lua_settop(L, 0);
    lua_getglobal(L, "destroyed");
    // Seeded with a non-null address, so the null expected below must come from the call.
    void* object = &destroyed;
    tolua_Error err{};
    ASSERT_EQ(tolua_tousertype_checked(L, 1, "test.Base", &object, &err), 1);
    EXPECT_EQ(object, nullptr);
    lua_getglobal(L, "madeElsewhere");
    // Index 2, because the cleared object still occupies index 1. The plain check agrees with the
    // combined one: Derived's metatable satisfies test.Base and not test.Other.
    EXPECT_EQ(tolua_isusertype(L, 2, "test.Base", 0, &err), 1);
    EXPECT_EQ(tolua_isusertype(L, 2, "test.Other", 0, &err), 0);
    lua_settop(L, 0);
}

TEST_F(ToluaChecksTest, TypeNameInAReusedBufferIsReadAgain)
{
    // Checks remember outcomes by the name's address; a caller's buffer may
    // hold another name at the same address later.
    run("object = test.Derived:create()");
    lua_getglobal(L, "object");
    // One buffer keeps one address through the three names. The expected answers run 1, 0, 1, so
    // an outcome kept from the previous name would show in either direction, accepted or refused.
    char name[32] = "test.Base";
    tolua_Error err{};
    EXPECT_EQ(tolua_isusertype(L, 1, name, 0, &err), 1);
    std::snprintf(name, sizeof name, "%s", "test.Other");
    EXPECT_EQ(tolua_isusertype(L, 1, name, 0, &err), 0);
    std::snprintf(name, sizeof name, "%s", "test.Derived");
    EXPECT_EQ(tolua_isusertype(L, 1, name, 0, &err), 1);
    lua_settop(L, 0);
}

// Guards calls such as test.Base:create(), where the receiver is the class and not an object.
// Inheritance does not count here: test.Derived is refused as test.Base, although a Derived object
// passes the object check. The class's metatable is accepted as well as the class table.
TEST_F(ToluaChecksTest, IsUsertableAcceptsOnlyTheClassTableOfThatType)
{
    const std::vector<CheckCase> cases = {
        {"own class table", "test.Base", "test.Base", 0, 1},
        {"derived class table", "test.Derived", "test.Base", 0, 0},
        {"class metatable", "getmetatable(test.Base)", "test.Base", 0, 1},
        {"instance", "test.Base:create()", "test.Base", 0, 0},
        {"plain table", "{}", "test.Base", 0, 0},
        {"nil", "nil", "test.Base", 0, 0},
        {"absent with default", "", "test.Base", 1, 1},
    };
    for (const CheckCase& c : cases) {
        tolua_Error err{};
        EXPECT_EQ(checkOn(c.value,
                          [&](lua_State* S, int lo, tolua_Error* e) {
                              return tolua_isusertable(S, lo, c.type, c.def, e);
                          },
                          &err),
                  c.expected)
            << c.name;
    }
}

// The checks allow Lua's own conversions: '12' passes as a number and 3 as a string, but 0 is no
// boolean. Nil passes as string and userdata, where it can stand for a null pointer, and fails as
// number and table.
TEST_F(ToluaChecksTest, ScalarChecksFollowTheLibrary)
{
    using Check = int (*)(lua_State*, int, int, tolua_Error*);
    // Unlike CheckCase, a row carries the check itself, and type is the name expected in the error
    // record after a refusal.
    struct ScalarCase
    {
        const char* name;
        Check check;
        const char* value;
        int def;
        int expected;
        const char* type;
    };
    const std::vector<ScalarCase> cases = {
        {"number", tolua_isnumber, "1.5", 0, 1, "number"},
        {"numeric text as number", tolua_isnumber, "'12'", 0, 1, "number"},
        {"boolean as number", tolua_isnumber, "true", 0, 0, "number"},
        {"nil as number", tolua_isnumber, "nil", 0, 0, "number"},
        {"absent number with default", tolua_isnumber, "", 1, 1, "number"},
        {"string", tolua_isstring, "'a'", 0, 1, "string"},
        {"number as string", tolua_isstring, "3", 0, 1, "string"},
        {"nil as string", tolua_isstring, "nil", 0, 1, "string"},
        {"table as string", tolua_isstring, "{}", 0, 0, "string"},
        {"table", tolua_istable, "{}", 0, 1, "table"},
        {"nil as table", tolua_istable, "nil", 0, 0, "table"},
        {"boolean", tolua_isboolean, "false", 0, 1, "boolean"},
        {"number as boolean", tolua_isboolean, "0", 0, 0, "boolean"},
        {"nil as userdata", tolua_isuserdata, "nil", 0, 1, "userdata"},
        {"string as userdata", tolua_isuserdata, "'x'", 0, 0, "userdata"},
        {"absent value", tolua_isvalue, "", 0, 0, "value"},
        {"present value", tolua_isvalue, "false", 0, 1, "value"},
    };
    for (const ScalarCase& c : cases) {
        tolua_Error err{};
        const int result =
            checkOn(c.value, [&](lua_State* S, int lo, tolua_Error* e) { return c.check(S, lo, c.def, e); }, &err);
        EXPECT_EQ(result, c.expected) << c.name;
        if (!result) {
            // The record names the type that was wanted, not the one found.
            EXPECT_STREQ(err.type, c.type) << c.name;
        }
    }
}

// tolua_isnoobj succeeds when nothing is at the index, which is how a glue function refuses
// surplus arguments. tolua_isvaluenil works the other way round: 1 reports a nil that is present
// and fills in the record.
TEST_F(ToluaChecksTest, NoObjectAndValueNilChecks)
{
    tolua_Error err{};
    lua_pushnumber(L, 1);
    EXPECT_EQ(tolua_isnoobj(L, 2, &err), 1);
    EXPECT_EQ(tolua_isnoobj(L, 1, &err), 0);
    EXPECT_STREQ(err.type, "[no object]");
    EXPECT_EQ(tolua_isvaluenil(L, 1, &err), 0);
    EXPECT_EQ(tolua_isvaluenil(L, 2, &err), 0); // absent is someone else's check
    // Fills index 2, which was absent a moment ago, so the same call now answers 1.
    lua_pushnil(L);
    EXPECT_EQ(tolua_isvaluenil(L, 2, &err), 1);
    EXPECT_EQ(err.index, 2);
    lua_settop(L, 0);
}

// The array flag tells a bad element from a bad argument. The table {1, 'x', 3} fails as numbers
// because of 'x', yet passes as strings, since numbers convert to strings.
TEST_F(ToluaChecksTest, ArrayChecksMarkTheRecordAsArray)
{
    tolua_Error err{};
    run("good = {1, 2, 3}; bad = {1, 'x', 3}");
    lua_getglobal(L, "good");
    lua_getglobal(L, "bad");
    EXPECT_EQ(tolua_isnumberarray(L, 1, 3, 0, &err), 1);
    EXPECT_EQ(tolua_isnumberarray(L, 2, 3, 0, &err), 0);
    EXPECT_EQ(err.index, 2);
    EXPECT_EQ(err.array, 1);
    EXPECT_STREQ(err.type, "number");
    EXPECT_EQ(tolua_isstringarray(L, 2, 3, 0, &err), 1);
    lua_settop(L, 0);
}

// A default replaces an absent argument only. Index 1 holds nil, index 2 holds "7" and index 3 is
// absent, so reading index 1 gives null or false even where a default is supplied.
TEST_F(ToluaChecksTest, ReadsGiveDefaultsForAbsentArguments)
{
    int marker = 0;
    lua_pushnil(L);
    lua_pushstring(L, "7");
    EXPECT_EQ(tolua_tousertype(L, 1, &marker), nullptr);
    EXPECT_EQ(tolua_tousertype(L, 3, &marker), &marker);
    EXPECT_EQ(tolua_tonumber(L, 2, 0), 7);
    EXPECT_EQ(tolua_tonumber(L, 3, 9), 9);
    EXPECT_STREQ(tolua_tostring(L, 3, "d"), "d");
    EXPECT_EQ(tolua_tostring(L, 1, "d"), nullptr);
    EXPECT_EQ(tolua_toboolean(L, 1, 1), 0);
    EXPECT_EQ(tolua_toboolean(L, 3, 1), 1);
    lua_settop(L, 0);

    run("t = {4, nil, 6}");
    lua_getglobal(L, "t");
    EXPECT_EQ(tolua_tofieldnumber(L, 1, 1, -1), 4);
    // Fields differ from arguments here: a nil element does take the default.
    EXPECT_EQ(tolua_tofieldnumber(L, 1, 2, -1), -1);
    // A negative index must still find the table while the read pushes its own values, and the
    // stack height checked next must be unchanged.
    EXPECT_EQ(tolua_tofieldnumber(L, -1, 3, -1), 6);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

// Null pointers become nil but still take a slot, hence five values; skipping one would shift the
// results after it. Any nonzero int, here 5, becomes true.
TEST_F(ToluaChecksTest, PushesOfPlainValues)
{
    tolua_pushstring(L, nullptr);
    tolua_pushstring(L, "abc");
    tolua_pushboolean(L, 5);
    tolua_pushnumber(L, 2.5);
    tolua_pushuserdata(L, nullptr);
    ASSERT_EQ(lua_gettop(L), 5);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "abc");
    EXPECT_TRUE(lua_toboolean(L, 3));
    EXPECT_EQ(lua_tonumber(L, 4), 2.5);
    EXPECT_TRUE(lua_isnil(L, 5));
    lua_settop(L, 0);
}

} // namespace
