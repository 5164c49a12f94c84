// The step a binding asks of the collector after handing Lua a large value,
// on a Lua state of its own: it leaves a stopped collector stopped, and a
// finalizer's error during it is logged, never raised through the binding.

#include <gtest/gtest.h>

#include "lua.hpp"
#include "script/CollectorPacing.h"
#include "support/LogCapture.h"

namespace {

// A table of `entries` numbers, left on the stack, as a binding builds one.
void pushNumbers(lua_State* L, int entries)
{
    lua_createtable(L, entries, 0);
    for (int i = 1; i <= entries; ++i) {
        lua_pushinteger(L, i);
        lua_rawseti(L, -2, i);
    }
}

struct LuaState
{
    LuaState() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

} // namespace

TEST(CollectorPacingTest, AStoppedCollectorStaysStopped)
{
    LuaState state;
    lua_State* L = state.L;
    lua_gc(L, LUA_GCSTOP, 0);
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    for (int i = 0; i < 8; ++i) {
        pushNumbers(L, 131072); // a megabyte
        cocos2d::stepCollectorForAllocation(L, 131072 * sizeof(lua_Number));
        lua_pop(L, 1);
    }
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    EXPECT_GE(lua_gc(L, LUA_GCCOUNT, 0) - before, 8 * 1024) << "nothing was collected";
}

TEST(CollectorPacingTest, AFinalizersErrorDuringTheStepIsLoggedNotRaised)
{
    LuaState state;
    lua_State* L = state.L;
    ASSERT_EQ(luaL_dostring(L, "local p = newproxy(true) getmetatable(p).__gc = function() error('finalizer failed') end"),
              0);
    LogCapture log;
    for (int i = 0; i < 64 && !log.contains("finalizer failed"); ++i) {
        pushNumbers(L, 131072);
        cocos2d::stepCollectorForAllocation(L, 131072 * sizeof(lua_Number));
        lua_pop(L, 1);
    }
    EXPECT_TRUE(log.contains("[LUA ERROR] ")) << (log.lines().empty() ? "" : log.lines().front());
    EXPECT_TRUE(log.contains("finalizer failed"));
    EXPECT_EQ(lua_gettop(L), 0);
}
