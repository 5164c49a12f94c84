// Gesture layers in a running scene: the replaced event dispatcher, the
// keyboard listener and screens closed from their own handlers.

#include "LuaGestureFixture.h"

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListener.h"
#include "game/services/GestureMode.h"
#include "gestures/GesturesEventDispatcher.h"
#include "support/LogCapture.h"

namespace {

// closeScreen is a plain C function for Lua and cannot see the fixture, so its targets are
// globals. They hold no reference: a test sets them before the handler runs, and TearDown clears
// them so that no later call meets a stale pointer.
cocos2d::Node* g_parent = nullptr;
cocos2d::Node* g_closing = nullptr;

// Lua global closeScreen(): removes the layer under test from its parent.
int closeScreen(lua_State*)
{
    if (g_parent && g_closing)
        g_parent->removeChild(g_closing);
    return 0;
}

// Puts a fresh scene on the shared director for each test and makes sure the gesture dispatcher is
// installed.
class SceneTest : public LuaGestureTest
{
protected:
    void SetUp() override
    {
        LuaGestureTest::SetUp();
        director = cocos2d::Director::getInstance();
        // The director is a singleton that outlives the tests, so the dispatcher is installed once
        // and found again afterwards.
        if (!dynamic_cast<CGesturesEventDispatcher*>(director->getEventDispatcher())) {
            auto* dispatcher = new CGesturesEventDispatcher();
            director->setEventDispatcher(dispatcher);
            // The director keeps its own reference; this gives up the one from new.
            dispatcher->release();
        }
        scene = cocos2d::Scene::create();
        // runWithScene is meant for a director that has no scene yet; later tests have to replace
        // the one left running.
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
        // A scene change takes effect in the main loop. Without this frame the scene would not be
        // running, and layers added to it would not enter.
        director->mainLoop(1.0f / 60);
        lua_register(L, "closeScreen", closeScreen);
    }
    void TearDown() override
    {
        g_parent = nullptr;
        g_closing = nullptr;
        // Layers leave the scene while Lua is still up, before the base fixture is torn down.
        scene->removeAllChildren();
        LuaGestureTest::TearDown();
    }

    // Presses a key through the director's dispatcher; whether it stopped.
    bool press(int code)
    {
        cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(code), true);
        director->getEventDispatcher()->dispatchEvent(&event);
        return event.isStopped();
    }

    cocos2d::Director* director = nullptr;
    cocos2d::Scene* scene = nullptr;
};

TEST(GesturesEventDispatcherTest, ReplacingTheDispatcherKeepsEarlierListeners)
{
    cocos2d::Director* director = cocos2d::Director::getInstance();
    int seen = 0;
    auto* listener = cocos2d::EventListenerKeyboard::create();
    listener->onKeyPressed = [&seen](cocos2d::EventKeyboard::KeyCode, cocos2d::Event*) { ++seen; };
    // The priority must not be 0, which cocos2d reserves for listeners tied to the scene graph.
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    auto* dispatcher = new CGesturesEventDispatcher();
    // A disabled dispatcher drops its events, so the replacement has to be enabled from the start.
    EXPECT_TRUE(dispatcher->isEnabled());
    director->setEventDispatcher(dispatcher);
    dispatcher->release();
    ASSERT_EQ(director->getEventDispatcher(), dispatcher);

    cocos2d::EventKeyboard event(cocos2d::EventKeyboard::KeyCode::KEY_A, true);
    director->getEventDispatcher()->dispatchEvent(&event);
    EXPECT_EQ(seen, 1);
    // The listener writes to the local variable seen, so it must be gone before this function
    // returns; the dispatcher lives on.
    director->getEventDispatcher()->removeEventListener(listener);
}

TEST_F(SceneTest, KeyboardListenerFollowsTheScene)
{
    auto* layer = RecordingLayer::create();
    EXPECT_FALSE(layer->IsListenerEnabled());
    layer->SetTouchesListener(true);
    EXPECT_FALSE(layer->IsListenerEnabled()); // only entering adds it
    scene->addChild(layer);
    EXPECT_TRUE(layer->IsListenerEnabled());

    // Key 24 is handled, so the event stops and one operation is recorded; key 59 passes through
    // untouched.
    EXPECT_TRUE(press(24));
    EXPECT_FALSE(press(59));
    EXPECT_EQ(layer->ops, (std::vector<std::string>{"FingerRightII 0 0"}));

    layer->SetListenerEnabled(false);
    EXPECT_FALSE(press(24));
    layer->SetListenerEnabled(true);

    // Keeps the layer alive after the scene drops it, so that its state and ops can still be read.
    layer->retain();
    scene->removeChild(layer);
    EXPECT_FALSE(layer->IsListenerEnabled());
    EXPECT_FALSE(press(24));
    // Still the one entry from the first press: neither the disabled nor the removed layer
    // reacted.
    EXPECT_EQ(layer->ops.size(), 1u);
    layer->release();
}

TEST_F(SceneTest, KeyHandlerMayCloseItsSpecialLayer)
{
    LogCapture log;
    SetGesturesMode(false);
    auto* layer = SpecialGesturesLayer::create();
    layer->SetTouchesListener(true);
    scene->addChild(layer);
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear(); // the scene holds the only reference
    ASSERT_EQ(layer->getReferenceCount(), 1u);
    g_parent = scene;
    g_closing = layer;
    setGlobal("special", layer, "SpecialGesturesLayer");
    // The key has to reach the closing function from the second call, not the empty one given
    // first.
    ASSERT_EQ(run("local f = function() end\n"
                  "special:RegisterScreenHandler(f, f, f, f, 2)\n"
                  "special:RegisterScreenHandler(function() closeScreen() end, f, f, f, 2)"),
              "");

    // The event counts as stopped even though the handler took its layer out of the scene during
    // dispatch.
    EXPECT_TRUE(press(24));
    EXPECT_EQ(scene->getChildrenCount(), 0);
    // It heard the key go down: it is kept until told the key went up, at
    // the next frame, and goes then.
    director->mainLoop(1.0f / 60);
    EXPECT_TRUE(log.contains("~FingerGestures"));
    // The script may still hold the name, but the object behind it must read as null once the
    // layer is destroyed.
    EXPECT_EQ(eval("tolua.isnull(special)"), "true");
    EXPECT_FALSE(press(24));
}

TEST_F(SceneTest, SwipeHandlerMayCloseItsLayer)
{
    LogCapture log;
    auto* layer = GesturesBaseLayer::create();
    scene->addChild(layer);
    // Empties the pool so that the scene holds the last reference and the removal really destroys
    // the layer.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    g_parent = scene;
    g_closing = layer;
    setGlobal("closing", layer);
    ASSERT_EQ(run("local f = function() end\n"
                  "closing:RegisterScreenHandler(function() closeScreen() end, f, f, f, 1)"),
              "");
    TestClock clock;
    // 80 to the right in the lower half runs the closing handler. Unlike the key case, the layer
    // must be gone as soon as the stroke ends, with no frame in between.
    runStroke(layer, clock, 0, {{400, 500}, {480, 500}});
    EXPECT_TRUE(log.contains("~FingerGestures"));
    EXPECT_EQ(eval("tolua.isnull(closing)"), "true");
}

} // namespace
