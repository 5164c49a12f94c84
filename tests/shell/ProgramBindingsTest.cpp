// The classes the program registers into its Lua state, as the launch
// registers them: every class reaches its bases, and objects of classes
// declared in the engine's modules behave as their bases' objects.

#include <gtest/gtest.h>

#include <string>

#include "ClassChainWalk.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "shell/AppDelegate.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

class ProgramBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_program_bindings_register(L);
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, kClassChainWalk), 0);
    }
    void TearDown() override
    {
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // tostring of what the chunk returns, or "error: ..." when it fails.
    std::string eval(const std::string& chunk)
    {
        const std::string wrapped = "return tostring((function() " + chunk + " end)())";
        std::string result;
        if (luaL_dostring(L, wrapped.c_str()) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }

    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(ProgramBindingsTest, EveryClassReachesEachOfItsBasesAndSharesTheirBox)
{
    const std::string walk = eval("return classChainProblems()");
    EXPECT_GT(std::stoi(walk), 20) << walk;
    EXPECT_EQ(walk.substr(walk.find(':')), ": ") << walk;
}

// The program's binding steps bring the hand-written core additions: the
// math globals, cc.utils, the chunk archive loader and the script touch
// functions of nodes and layers; a gesture layer keeps its own (native)
// touch switch.
TEST_F(ProgramBindingsTest, TheHandWrittenCoreAdditionsReachScripts)
{
    EXPECT_EQ(eval("return type(mat4_multiply) .. type(vec3_cross) .. type(cc.utils.captureScreen) .. "
                   "type(cc.LuaLoadChunksFromZIP)"),
              "functionfunctionfunctionfunction");
    EXPECT_EQ(eval("return type(cc.Node.removeTouchEvent) .. type(cc.Node.registerScriptHandler) .. "
                   "type(cc.Layer.registerScriptTouchHandler) .. type(cc.EventListenerMouse.clone)"),
              "functionfunctionfunctionfunction");
    EXPECT_EQ(eval("return cc.Layer.setTouchEnabled ~= cc.Node.setTouchEnabled and "
                   "InteractiveClass.GesturesBaseLayer.setTouchEnabled ~= cc.Layer.setTouchEnabled"),
              "true");
}

TEST_F(ProgramBindingsTest, TableViewsMadeFromLuaAnswerNodeMethodsAndPassAsRef)
{
    ASSERT_EQ(eval("tv = FingerGestures.GesturesTableView:create({width = 300, height = 100}); return 1"), "1");
    EXPECT_EQ(eval("return type(tv.addChild) .. type(tv.setPosition) .. type(tv.retain)"),
              "functionfunctionfunction");
    EXPECT_EQ(eval("local child = cc.Node:create(); tv:addChild(child); return tv:getChildrenCount() > 0"), "true");
    EXPECT_EQ(eval("return tostring(pcall(ScriptHandlerMgr.registerScriptHandler, ScriptHandlerMgr:getInstance(),"
                   " tv, function() end, 1))"),
              "true");
}

TEST_F(ProgramBindingsTest, EveryUserdataOfADestroyedTableViewTurnsNull)
{
    ASSERT_EQ(eval("tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                   "asNode = tolua.cast(tv, 'cc.Node'); asView = tolua.cast(tv, 'cc.TableView'); return 1"),
              "1");
    // The view was autoreleased and nothing retains it: the pool ends it.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("return tostring(tolua.isnull(tv)) .. tostring(tolua.isnull(asNode)) .. tostring(tolua.isnull(asView))"),
              "truetruetrue");
    EXPECT_EQ(eval("return (pcall(asNode.getChildrenCount, asNode))"), "false");
    EXPECT_EQ(eval("return (pcall(tv.getChildrenCount, tv))"), "false");
}

} // namespace
