/*
 * Runs lua_module_register on a Lua state of its own and asks that state, through small Lua
 * chunks, which modules it can now see. SetUp makes the stack and keeps the one reference that
 * TearDown drops. In both tests the call returns 1 and leaves the Lua stack as it was, so only the
 * tables and preload entries tell success from doing nothing.
 */
#include "HostFixture.h"

#include "engine/base/AutoreleasePool.h"
#include "script/LuaModuleRegister.h"

namespace {

class ModuleRegisterTest : public ::testing::Test
{
protected:
    // A private initialised stack, so that registering twice stays invisible
    // to the other tests.
    void SetUp() override
    {
        cocos2d::AutoreleasePool pool; // so that the release below closes the state
        own = cocos2d::LuaStack::create();
        own->retain();
        pool.clear();
        state = own->getLuaState();
    }
    void TearDown() override { own->release(); }

    bool holds(const char* code)
    {
        EXPECT_EQ(luaL_dostring(state, code), 0) << lua_tostring(state, -1);
        const bool result = lua_toboolean(state, -1) != 0;
        lua_settop(state, 0);
        return result;
    }

    cocos2d::LuaStack* own = nullptr;
    lua_State* state = nullptr;
};

TEST_F(ModuleRegisterTest, RegistersTheModulesWhenTheGlobalsAreATable)
{
    EXPECT_EQ(lua_module_register(state), 1);
    EXPECT_EQ(lua_gettop(state), 0);
    EXPECT_TRUE(holds("return type(cc.SimpleAudioEngine) == 'table' and type(cc.WebSocket) == 'table' "
                      "and type(cc.XMLHttpRequest) == 'table'"));
    EXPECT_TRUE(holds("return type(require('socket.core')) == 'table' and "
                      "type(require('mime.core')) == 'table'"));
}

TEST_F(ModuleRegisterTest, DoesNothingWhenTheGlobalsAreReplaced)
{
    // Only the field named _G changes; chunks still reach cc and package through the real globals
    // table, so the checks at the end can run.
    ASSERT_EQ(luaL_dostring(state, "_G = 5"), 0);
    // A value already on the stack would show a stray push or pop.
    lua_pushstring(state, "caller's value");
    EXPECT_EQ(lua_module_register(state), 1);
    ASSERT_EQ(lua_gettop(state), 1);
    EXPECT_EQ(hosttest::describe(state, 1), "caller's value");
    lua_settop(state, 0);
    EXPECT_TRUE(holds("return cc.SimpleAudioEngine == nil and cc.WebSocket == nil and "
                      "cc.XMLHttpRequest == nil and package.preload['socket.core'] == nil"));
}

} // namespace
