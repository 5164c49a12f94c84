// Grid effects started from a script bend or split what a grid node draws on
// the EGL context, and StopGrid brings back the plain picture; transitions
// started from a script go from the picture of the scene that leaves to that
// of the scene that comes.

#include <string>
#include <vector>

#include "engine/base/ScriptSupport.h"
#include "lua.hpp"
#include "script/LuaEngine.h"
#include "support/GLFixture.h"
#include "toluapp/tolua++.h"

namespace {

class LuaGridPixelTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        auto* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
    }

    void TearDown() override
    {
        script("gridNode, second = nil");
        GLTest::TearDown();
    }

    void script(const char* code)
    {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    cocos2d::NodeGrid* gridNode()
    {
        lua_getglobal(L, "gridNode");
        auto* node = static_cast<cocos2d::NodeGrid*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        return node;
    }

    std::vector<unsigned char> picture()
    {
        std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(view->readPixels(0, 0, kWidth, kHeight, rgba.data()));
        return rgba;
    }

    // Pixels whose colour differs by more than rounding.
    static int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
    {
        int count = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                if (a[i + c] > b[i + c] + 8 || b[i + c] > a[i + c] + 8) {
                    ++count;
                    break;
                }
        return count;
    }

    // Pixels near pure red (channel 0) or pure blue (channel 2).
    enum Channel { kRed = 0, kBlue = 2 };
    static int count(const std::vector<unsigned char>& rgba, Channel channel)
    {
        int n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += rgba[i + channel] > 200 && rgba[i + 2 - channel] < 60 && rgba[i + 1] < 60;
        return n;
    }

    lua_State* L = nullptr;
};

// A grid node with a red left half and a blue right half.
const char* const kHalves = R"lua(
    local director = cc.Director:getInstance()
    local size = director:getWinSize()
    gridNode = cc.NodeGrid:create()
    local left = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, size.width / 2, size.height)
    local right = cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, size.width / 2, size.height)
    right:setPosition(size.width / 2, 0)
    gridNode:addChild(left)
    gridNode:addChild(right)
    director:getRunningScene():addChild(gridNode)
)lua";

TEST_F(LuaGridPixelTest, EffectsChangeTheGridNodesPictureAndStopGridRestoresIt)
{
    script(kHalves);
    frame();
    const std::vector<unsigned char> plain = picture();
    ASSERT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(kWidth / 4, kHeight / 2)));
    ASSERT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(kWidth * 3 / 4, kHeight / 2)));

    struct Effect
    {
        const char* name;
        const char* action;
    };
    const Effect effects[] = {
        {"waves on the vertex grid", "cc.Waves:create(1, {width = 8, height = 6}, 2, 10, true, true)"},
        {"columns splitting on the tiled grid", "cc.SplitCols:create(1, 2)"},
        {"tiles shrinking away", "cc.FadeOutTRTiles:create(1, {width = 4, height = 3})"},
    };
    for (const Effect& effect : effects) {
        SCOPED_TRACE(effect.name);
        const std::string run = std::string("gridNode:runAction(") + effect.action + ")";
        script(run.c_str());
        frame(); // starts the effect's clock
        frame(0.3f);
        EXPECT_TRUE(gridNode()->getGrid() && gridNode()->getGrid()->isActive());
        EXPECT_GT(differing(plain, picture()), kWidth) << "the effect moved part of the picture";
        script("gridNode:stopAllActions() gridNode:runAction(cc.StopGrid:create())");
        frame();
        EXPECT_EQ(0, differing(plain, picture())) << "StopGrid brings back the plain picture";
    }
}

TEST_F(LuaGridPixelTest, CrossFadeMixesThePicturesOfBothScenes)
{
    script(R"lua(
        local director = cc.Director:getInstance()
        director:getRunningScene():addChild(cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}))
        second = cc.Scene:create()
        second:addChild(cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
        director:replaceScene(cc.TransitionCrossFade:create(1, second))
    )lua");
    frame(); // the transition enters and takes its pictures
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(kWidth / 2, kHeight / 2), 8));
    frame(); // starts the fade's clock
    frame(0.5f);
    const cocos2d::Color4B half = pixel(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(128, half.r, 12);
    EXPECT_NEAR(127, half.b, 12);
    frame(0.6f);
    frame();
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(kWidth / 2, kHeight / 2)));
}

// Waves3D moves vertices in depth only: under the perspective projection
// the picture bends; StopGrid flattens it again.
TEST_F(LuaGridPixelTest, Waves3DBendsThePictureInDepth)
{
    director->setProjection(cocos2d::Director::Projection::_3D);
    script(kHalves);
    frame();
    const std::vector<unsigned char> plain = picture();
    script("gridNode:runAction(cc.Waves3D:create(2, {width = 8, height = 6}, 2, 40))");
    frame();
    frame(0.3f);
    EXPECT_GT(differing(plain, picture()), kWidth);
    script("gridNode:stopAllActions() gridNode:runAction(cc.StopGrid:create())");
    frame();
    EXPECT_EQ(0, differing(plain, picture()));
}

// A quarter of the way through, each transition still shows part of the red
// scene that leaves; three quarters through, part of the blue one that
// comes; at the end only the blue one.
TEST_F(LuaGridPixelTest, TransitionsGoFromTheLeavingSceneToTheComingOne)
{
    const char* const transitions[] = {
        "cc.TransitionTurnOffTiles:create(1, second)",
        "cc.TransitionSplitCols:create(1, second)",
        "cc.TransitionFadeTR:create(1, second)",
        "cc.TransitionFadeDown:create(1, second)",
        "cc.TransitionPageTurn:create(1, second, false)",
        "cc.TransitionProgressRadialCCW:create(1, second)",
        "cc.TransitionProgressHorizontal:create(1, second)",
        "cc.TransitionProgressInOut:create(1, second)",
    };
    for (const char* transition : transitions) {
        SCOPED_TRACE(transition);
        script(R"lua(
            local first = cc.Scene:create()
            first:addChild(cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}))
            cc.Director:getInstance():replaceScene(first)
        )lua");
        frame();
        const std::string next = std::string(R"lua(
            second = cc.Scene:create()
            second:addChild(cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
            cc.Director:getInstance():replaceScene()lua") + transition + ")";
        script(next.c_str());
        frame(); // enters
        frame(); // starts the clock
        frame(0.25f);
        EXPECT_GT(count(picture(), kRed), kWidth) << "the leaving scene still shows";
        frame(0.5f);
        EXPECT_GT(count(picture(), kBlue), kWidth) << "the coming scene shows";
        frame(0.3f);
        frame();
        frame();
        EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(kWidth / 2, kHeight / 2)));
        EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(2, 2)));
    }
}

} // namespace
