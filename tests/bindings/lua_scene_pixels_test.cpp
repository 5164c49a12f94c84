// A script builds a scene of colour layers through the generated bindings,
// the director runs it on the EGL context, and the pixels read back are the
// layers' colours.

#include "engine/base/ScriptSupport.h"
#include "lua.hpp"
#include "script/LuaEngine.h"
#include "support/GLFixture.h"

namespace {

// Joins the GL fixture to the Lua engine: SetUp makes the engine the active script engine and
// keeps its state, script() runs a chunk there, and the test compares pixels after frame().
class LuaScenePixelTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
    }

    // A failed assertion returns from this helper alone and skips the last line, so the error
    // message stays on the stack until the next call clears it; the test itself carries on.
    void script(const char* code)
    {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(LuaScenePixelTest, ScriptedSceneOfColourLayersIsDrawn)
{
    script(R"lua(
        local director = cc.Director:getInstance()
        local size = director:getWinSize()
        local scene = cc.Scene:create()
        local left = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, size.width / 2, size.height)
        local right = cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255})
        right:changeWidthAndHeight(size.width / 2, size.height)
        right:setPosition(size.width / 2, 0)
        -- Half-transparent green over the top quarter of the left half.
        local veil = cc.LayerColor:create({r = 0, g = 255, b = 0, a = 128}, size.width / 2, size.height / 4)
        veil:setPosition(0, size.height * 3 / 4)
        scene:addChild(left)
        scene:addChild(right)
        scene:addChild(veil, 1)
        director:replaceScene(scene)
        sceneFromScript = scene
    )lua");
    // replaceScene takes effect when the director runs a frame, not at the call, so the running
    // scene is checked after the frames.
    frame();
    frame();
    script("assert(cc.Director:getInstance():getRunningScene() == sceneFromScript)");
    // A quarter of the way up the left half lies below the veil, which starts at three quarters of
    // the height.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(kWidth / 4, kHeight / 4)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(kWidth * 3 / 4, kHeight / 2)));
    // The veil's alpha is 128 / 255, about 0.502: green becomes 128, red 255 * 0.498 = 127, and
    // alpha 128 * 0.502 + 255 * 0.498 = 191. The tolerance of 3 allows for rounding in the blend.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(127, 128, 0, 191), pixel(kWidth / 4, kHeight - 2), 3));

    // Changes made by the script show in the next frame.
    script("sceneFromScript:getChildren()[2]:setVisible(false) sceneFromScript = nil");
    // Lua counts children from 1, and the veil sorts last with z order 1, so the hidden child is
    // the right layer and its half falls back to black.
    frame();
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(kWidth * 3 / 4, kHeight / 2)));
}

} // namespace
