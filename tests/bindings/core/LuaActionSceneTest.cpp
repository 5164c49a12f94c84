// A script runs a scene with a sequence of eased moves, then hands it over to
// a second scene (a label, a menu, a particle system) through a transition;
// the director steps in virtual time and the script's node handlers see the
// node events in the engine's order.

#include <gtest/gtest.h>

#include <string>

#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Layer.h"
#include "engine/2d/transitions/Transition.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/base/ScriptSupport.h"
#include "engine/renderer/GLViewImpl.h"
#include "lua.hpp"
#include "script/LuaEngine.h"

namespace {

class LuaActionSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = cocos2d::Director::getInstance();
        director->setOpenGLView(cocos2d::GLViewImpl::createWithRect("scene-test", cocos2d::Rect(0, 0, 480, 320)));
        director->setVirtualTime(true);
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
    }

    void TearDown() override
    {
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance(); // the last node events reach the handlers
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        script("watch, events, first, second, mover, dropper, transition, title, menu, play, quit, sparks, taps = nil");
    }

    void script(const char* code)
    {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    // The text the snippet returns.
    std::string value(const char* code)
    {
        lua_settop(L, 0);
        if (luaL_dostring(L, code) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not text)";
        lua_settop(L, 0);
        return text;
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            director->mainLoop();
    }

    cocos2d::Director* director = nullptr;
    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(LuaActionSceneTest, EasedMovesThenATransitionToAMenuSceneWithParticles)
{
    script(R"lua(
        events = {}
        function watch(node, name)
            ScriptHandlerMgr:getInstance():registerScriptHandler(node, function(event)
                events[#events + 1] = name .. ":" .. event
            end, 0)
        end
        first = cc.Scene:create()
        watch(first, "first")
        mover = cc.Node:create()
        mover:setPosition(10, 20)
        first:addChild(mover)
        -- 0.5 s eased in by 100 to the right, then 0.5 s bouncing to (110, 220).
        mover:runAction(cc.Sequence:create(cc.EaseIn:create(cc.MoveBy:create(0.5, {x = 100, y = 0}), 2),
                                           cc.EaseBounceOut:create(cc.MoveTo:create(0.5, {x = 110, y = 220}))))
        cc.Director:getInstance():runWithScene(first)
    )lua");
    frames(1);
    EXPECT_EQ("first:enter first:enterTransitionFinish", value("return table.concat(events, ' ')"));
    frames(16); // a quarter second: a quarter of the way along the ease in
    EXPECT_EQ("true", value("local x = mover:getPositionX() return tostring(math.abs(x - (10 + 100 * 0.25)) < 3)"));
    frames(50);
    EXPECT_EQ("110 220", value("return mover:getPositionX() .. ' ' .. mover:getPositionY()"));

    // The second scene: a label, a menu of two font items and a particle
    // system, all made by the script-facing factories.
    script(R"lua(
        events = {}
        taps = {}
        second = cc.Scene:create()
        watch(second, "second")
        dropper = cc.Node:create()
        dropper:setPosition(0, 300)
        second:addChild(dropper)
        dropper:runAction(cc.EaseSineInOut:create(cc.MoveBy:create(1, {x = 0, y = -300})))
        title = cc.Label:createWithSystemFont("Orvane", "DejaVu Sans", 16)
        title:setPosition(240, 280)
        second:addChild(title)
        play = cc.MenuItemFont:create("Play")
        quit = cc.MenuItemFont:create("Quit")
        for i, item in ipairs({play, quit}) do
            item:setTag(i)
            item:registerScriptTapHandler(function(tag, sender)
                taps[#taps + 1] = (sender == play and "Play" or sender == quit and "Quit" or "?") .. tag
            end)
        end
        menu = cc.Menu:create(play, quit)
        menu:alignItemsVerticallyWithPadding(4)
        menu:setPosition(240, 160)
        watch(menu, "menu")
        second:addChild(menu)
        sparks = cc.ParticleSystemQuad:create({maxParticles = 50, duration = 0.5, emissionRate = 40,
            particleLifespan = 0.5, startParticleSize = 2, emitterType = 0})
        sparks:setPosition(240, 40)
        sparks:setAutoRemoveOnFinish(true)
        second:addChild(sparks)
        transition = cc.TransitionSlideInR:create(0.5, second)
        cc.Director:getInstance():replaceScene(transition)
    )lua");
    frames(1);
    EXPECT_EQ("first:exitTransitionStart menu:enter second:enter", value("return table.concat(events, ' ')"));
    EXPECT_EQ("true", value("return tostring(cc.Director:getInstance():getRunningScene() == transition)"));
    EXPECT_EQ("480", value("return tostring(second:getPositionX())")) << "the in scene starts off the right side";
    frames(10);
    EXPECT_EQ("true", value("return tostring(sparks:isActive() and sparks:getParticleCount() > 0)"));
    frames(30);
    EXPECT_EQ("first:exitTransitionStart menu:enter second:enter first:exit menu:enterTransitionFinish "
              "second:enterTransitionFinish first:cleanup",
              value("return table.concat(events, ' ')"));
    EXPECT_EQ("true", value("return tostring(cc.Director:getInstance():getRunningScene() == second)"));
    EXPECT_EQ("0 0", value("return second:getPositionX() .. ' ' .. second:getPositionY()"));
    EXPECT_EQ("true", value("return tostring(tolua.isnull(mover))")) << "the first scene went with its nodes";

    // The menu stacks its items about its centre, the first on top, and a tap
    // reaches the item's script handler.
    EXPECT_EQ("Orvane 240 280", value("return title:getString() .. ' ' .. title:getPositionX() .. ' ' .. title:getPositionY()"));
    EXPECT_EQ("true true 0",
              value("return tostring(play:getPositionY() > 0) .. ' ' .. "
                    "tostring(play:getPositionY() == -quit:getPositionY()) .. ' ' .. play:getPositionX()"));
    EXPECT_EQ("Play1 Quit2", value("play:activate() quit:activate() return table.concat(taps, ' ')"));

    frames(40); // the drop ran alongside the slide: a second in all
    EXPECT_EQ("0 0", value("return dropper:getPositionX() .. ' ' .. dropper:getPositionY()"));
    EXPECT_EQ("true", value("return tostring(tolua.isnull(sparks) or sparks:getParent() == nil)"))
        << "the particle system removes itself once its duration and its particles' lives are over";

    // Children hear of leaving before their parent; cleanup runs from the top.
    script("events = {} cc.Director:getInstance():replaceScene(cc.Scene:create())");
    frames(2);
    EXPECT_EQ("menu:exitTransitionStart second:exitTransitionStart menu:exit second:exit second:cleanup menu:cleanup",
              value("return table.concat(events, ' ')"));
}

// The fade's colour is the one the script gave, on the cover it lays over the
// scenes; without a colour the cover is black.
TEST_F(LuaActionSceneTest, FadeCoversTheScenesInTheScriptsColour)
{
    for (const char* make : {"cc.TransitionFade:create(0.5, second, {r = 255})", "cc.TransitionFade:create(0.5, second)"}) {
        SCOPED_TRACE(make);
        const std::string code = std::string("second = cc.Scene:create() transition = ") + make +
                                 " cc.Director:getInstance():replaceScene(transition)";
        script(code.c_str());
        frames(2);
        auto* running = director->getRunningScene();
        ASSERT_NE(nullptr, dynamic_cast<cocos2d::TransitionFade*>(running));
        ASSERT_EQ(1, running->getChildrenCount());
        auto* cover = dynamic_cast<cocos2d::LayerColor*>(running->getChildren().at(0));
        ASSERT_NE(nullptr, cover);
        const bool red = std::string(make).find("255") != std::string::npos;
        EXPECT_EQ(red ? cocos2d::Color3B(255, 0, 0) : cocos2d::Color3B::BLACK, cover->getColor());
        frames(40);
        EXPECT_EQ("true", value("return tostring(cc.Director:getInstance():getRunningScene() == second)"));
    }
}

} // namespace

// A call after an action that never ends is never made, and a node that a
// sibling's "cleanup" handler moves into the next scene runs there: its
// actions and scheduled functions go on.
TEST_F(LuaActionSceneTest, EndlessActionsHoldWhatFollowsAndAMovedNodeRunsInItsNewScene)
{
    script(R"lua(
        calls = 0
        first = cc.Scene:create()
        second = cc.Scene:create()
        second:retain() -- until it runs
        cc.Director:getInstance():runWithScene(first)
        local count = function() calls = calls + 1 end
        for _, endless in ipairs({cc.DelayTime:create(math.huge), cc.DelayTime:create(100 / 0),
                                  cc.MoveBy:create(math.huge, {x = 5, y = 0})}) do
            local node = cc.Node:create()
            first:addChild(node)
            node:runAction(cc.Sequence:create(endless, cc.CallFunc:create(count)))
        end
    )lua");
    frames(100);
    EXPECT_EQ(value("return tostring(calls)"), "0");

    script(R"lua(
        events = {}
        local mover = cc.Node:create()
        dropper = cc.Node:create()
        first:addChild(mover)
        first:addChild(dropper)
        ScriptHandlerMgr:getInstance():registerScriptHandler(mover, function(event)
            if event == "cleanup" then
                dropper:retain()
                dropper:removeFromParent(false)
                second:addChild(dropper)
                dropper:release()
            end
        end, 0)
        ticks = 0
        dropper:scheduleUpdateWithPriorityLua(function() ticks = ticks + 1 end, 0)
        dropper:runAction(cc.MoveBy:create(0.5, {x = 30, y = 0}))
        cc.Director:getInstance():replaceScene(second)
    )lua");
    frames(60);
    script("second:release()");
    EXPECT_EQ(value("return tostring(dropper:getParent() == second)"), "true");
    EXPECT_EQ(value("return tostring(ticks > 30)"), "true") << value("return tostring(ticks)");
    EXPECT_EQ(value("return tostring(dropper:getPositionX())"), "30");
    EXPECT_EQ(value("return tostring(dropper:getNumberOfRunningActions())"), "0");
    script("calls, ticks = nil, nil");
}
