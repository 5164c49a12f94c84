// Handler ids: Lua functions kept by native code.
#include "script/registry/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the integer ids under which native code keeps Lua functions, and the type checks around
// them. Each test starts with a fresh Lua state that has the standard libraries, tolua and the
// registry opened; load runs a chunk and leaves its single result on the stack, refid_ref_function
// turns that stack slot into an id, and call goes the other way, from id to function to text. The
// id counter outlives a state, so the tests compare ids with each other and never expect a fixed
// starting number.
class FunctionRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_open(L);
        refid_registry_open(L);
    }
    void TearDown() override { lua_close(L); }

    void load(const char* code)
    {
        ASSERT_EQ(luaL_loadstring(L, code), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    }
    // Calls the function under the id and gives its result as text.
    std::string call(int id)
    {
        refid_push_function(L, id);
        // An id without a function still pushes one value, so this branch has to pop it as well to
        // keep the stack level for the caller.
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return "(none)";
        }
        lua_call(L, 0, 1);
        // Copied into a std::string before the pop, because Lua may free the characters once the
        // value is off the stack.
        std::string result = lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    lua_State* L = nullptr;
};

TEST_F(FunctionRegistryTest, SameFunctionTwiceGivesTwoIdsThatLiveApart)
{
    load("return function() return 'hi' end");
    const int first = refid_ref_function(L, -1);
    const int second = refid_ref_function(L, -1);
    EXPECT_EQ(lua_gettop(L), 1); // the function stays where it was
    lua_pop(L, 1);
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    refid_remove_function(L, first);
    EXPECT_EQ(call(first), "(none)");
    EXPECT_EQ(call(second), "hi");
}

TEST_F(FunctionRegistryTest, IdsComeFromOneCounterAndAreNeverReused)
{
    load("return print");
    const int a = refid_ref_function(L, 1);
    refid_remove_function(L, a);
    const int b = refid_ref_function(L, 1);
    // Removing a does not give its number back: the next id is a + 1, so a stale id held by native
    // code cannot reach a later function.
    EXPECT_EQ(b, a + 1);
    // A second state shares the counter.
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    refid_registry_open(other);
    lua_getglobal(other, "print");
    EXPECT_EQ(refid_ref_function(other, -1), b + 1);
    lua_close(other);
    lua_settop(L, 0);
}

TEST_F(FunctionRegistryTest, NonFunctionsGetNoId)
{
    load("return 1");
    EXPECT_EQ(refid_ref_function(L, -1), 0);
    EXPECT_EQ(refid_ref_function(L, 5), 0); // absent
    lua_settop(L, 0);
    refid_push_function(L, 0);
    // Id 0 pushes nil rather than nothing, so callers can count on exactly one new stack slot.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(FunctionRegistryTest, IsFunctionCheck)
{
    struct Case
    {
        const char* value; // nullptr: absent
        int expected;
    };
    const std::vector<Case> cases = {
        {"function() end", 1}, {"print", 1}, {"1", 0}, {"nil", 0}, {"{}", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        lua_settop(L, 0);
        if (c.value) {
            load((std::string("return ") + c.value).c_str());
        }
        // Filled with -1 so that the index 1 and array 0 expected below can only come from the
        // check itself writing them.
        tolua_Error err{-1, -1, nullptr};
        EXPECT_EQ(tolua_isfunction(L, 1, "LUA_FUNCTION", 0, &err), c.expected) << (c.value ? c.value : "absent");
        if (!c.expected) {
            EXPECT_EQ(err.index, 1);
            EXPECT_EQ(err.array, 0);
            EXPECT_STREQ(err.type, "[not function]");
        }
    }
    // The default flag does not let an absent argument pass.
    lua_settop(L, 0);
    tolua_Error err{};
    EXPECT_EQ(tolua_isfunction(L, 1, "LUA_FUNCTION", 1, &err), 0);
}

TEST_F(FunctionRegistryTest, IsNullOfValues)
{
    load("return tolua.isnull(1), tolua.isnull('x'), tolua.isnull(nil)");
    lua_settop(L, 0);
    // Loaded by hand because load asks lua_pcall for one result and would drop the second and
    // third values.
    ASSERT_EQ(luaL_loadstring(L, "return tolua.isnull(1), tolua.isnull('x'), tolua.isnull(nil)"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0);
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
    EXPECT_TRUE(lua_toboolean(L, 3));
    lua_settop(L, 0);
}

} // namespace
