// cc.Layer's touch, keyboard and accelerometer for scripts: the property
// dictionary, the listeners it makes, and the handlers reached through the
// real view and event dispatcher.

#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/Layer.h"
#include "engine/platform/Boxed.h"
#include "engine/base/EventAcceleration.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListener.h"
#include "engine/2d/Application.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Follows input from the engine to Lua handlers registered on a layer. Setters called from scripts
// keep their settings and listeners in a dictionary stored as the layer's user object, which the
// tests inspect through stored. Touches enter through the fixture's began, moved and ended, while
// key and acceleration events go straight to the dispatcher. The script function record notes what
// a handler receives, and calls returns those notes and empties the list, so each check sees just
// the events since the last one.
class LayerScriptInputTest : public ManualCallsTest
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        layer = share("layer", Layer::create(), "cc.Layer");
        scene->addChild(layer);
    }
    void TearDown() override
    {
        layer->removeFromParent();
        ManualCallsTest::TearDown();
    }

    __Dictionary* inputs() { return dynamic_cast<__Dictionary*>(layer->getUserObject()); }
    // Null covers several cases: no user object, one of another class, no such key, or a listener
    // of another type. A test that needs the listener therefore asserts on it first.
    template <class T>
    T* stored(const char* key)
    {
        return inputs() ? dynamic_cast<T*>(inputs()->objectForKey(key)) : nullptr;
    }

    Layer* layer = nullptr;
};

TEST_F(LayerScriptInputTest, AllAtOnceTouchesReachTheHandlerAsAFlatArray)
{
    // select('#') counts returned values, so 0 means that the getters returned nothing, not even
    // nil, before any setting was made.
    EXPECT_EQ(run("return select('#', layer:isTouchEnabled()), select('#', layer:getTouchMode())"), "0, 0");
    run("layer:registerScriptTouchHandler(record, true) layer:setTouchEnabled(true)");
    ASSERT_NE(stored<EventListenerTouchAllAtOnce>("touchListenerAllAtOnce"), nullptr);
    EXPECT_EQ(stored<EventListenerTouchOneByOne>("touchListenerOneByOne"), nullptr);
    began({{10, 20, 0}, {30, 40, 1}});
    ended({{10, 20, 0}, {30, 40, 1}});
    EXPECT_EQ(calls(), (Calls{"\"began\", {10,20,0,30,40,1}", "\"ended\", {10,20,0,30,40,1}"}));
    EXPECT_EQ(run("return layer:isTouchEnabled(), layer:getTouchMode(), layer:isSwallowsTouches()"),
              "true, 0, true");
}

TEST_F(LayerScriptInputTest, OneByOneDefaultsSwallowAndBeganAnswersWhatTheHandlerAnswers)
{
    // The handler reads the global answer at each call, so the test can change the reply without
    // registering again.
    run("answer = false layer:registerScriptTouchHandler(function(phase, x, y) record(phase, x, y) return answer end)");
    EXPECT_EQ(run("return layer:getTouchMode(), layer:isSwallowsTouches(), layer:isTouchEnabled()"), "1, true, false");
    run("layer:setTouchEnabled(true)");
    auto* listener = stored<EventListenerTouchOneByOne>("touchListenerOneByOne");
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->isSwallowTouches());
    began({{5, 6, 1}});
    ended({{5, 6, 1}});
    // The handler answered false, so the touch was not claimed and its end is never delivered.
    // Once answer is true, the same touch goes through all three phases.
    EXPECT_EQ(calls(), Calls{"\"began\", 5, 6"});
    run("answer = true");
    began({{5, 6, 1}});
    moved({{7, 8, 1}});
    ended({{7, 8, 1}});
    EXPECT_EQ(calls(), (Calls{"\"began\", 5, 6", "\"moved\", 7, 8", "\"ended\", 7, 8"}));
}

TEST_F(LayerScriptInputTest, SettingsRemakeTheListenerOnlyWhenTheyChange)
{
    run("layer:registerScriptTouchHandler(record, true) layer:setTouchEnabled(true) layer:setTouchEnabled(true)");
    began({{1, 1, 0}});
    EXPECT_EQ(calls(), Calls{"\"began\", {1,1,0}"}); // one listener, not two
    ended({{1, 1, 0}});
    calls();
    auto* current = stored<EventListener>("touchListenerAllAtOnce");
    current->retain(); // so that a new listener cannot take its address
    // These are the values already in force, so the listener must stay the same object; only the
    // false below replaces it.
    run("layer:setTouchMode(0) layer:setSwallowsTouches(true)");
    EXPECT_EQ(stored<EventListener>("touchListenerAllAtOnce"), current);
    run("layer:setSwallowsTouches(false)");
    EXPECT_NE(stored<EventListener>("touchListenerAllAtOnce"), current);
    current->release();
    // Registering for single touches while touch is enabled swaps the listener at once: the new
    // one appears under its own key and the old key is emptied.
    run("layer:registerScriptTouchHandler(record, false, -10)");
    auto* fixed = stored<EventListenerTouchOneByOne>("touchListenerOneByOne");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(stored<EventListener>("touchListenerAllAtOnce"), nullptr);
    began({{1, 1, 0}});
    ended({{1, 1, 0}});
    EXPECT_EQ(calls(), Calls{"\"began\", 1, 1"});
    run("layer:unregisterScriptTouchHandler()");
    began({{1, 1, 0}});
    ended({{1, 1, 0}});
    EXPECT_EQ(calls(), Calls{});
    // Removing the handler does not switch touch off; the setting outlives it.
    EXPECT_EQ(run("return layer:isTouchEnabled()"), "true");
}

TEST_F(LayerScriptInputTest, KeyReleaseCallsTheKeypadHandlerAndKeyPressCallsNothing)
{
    run("layer:registerScriptKeypadHandler(record) layer:setKeyboardEnabled(true)");
    struct Row
    {
        int code;
        bool pressed;
        Calls expected;
    };
    // Code 7 appears both pressed and released to show that the release alone calls the handler.
    // Code 30 has no message, so even its release stays silent.
    const std::vector<Row> rows = {
        {7, true, {}}, {7, false, {"\"backClicked\""}}, {18, false, {"\"menuClicked\""}}, {30, false, {}}};
    for (const Row& row : rows) {
        EventKeyboard event(static_cast<EventKeyboard::KeyCode>(row.code), row.pressed);
        director->getEventDispatcher()->dispatchEvent(&event);
        EXPECT_EQ(calls(), row.expected) << row.code << " " << row.pressed;
    }
    EXPECT_EQ(run("return layer:isKeyboardEnabled()"), "true");
    run("layer:unregisterScriptKeypadHandler()");
    EventKeyboard release(static_cast<EventKeyboard::KeyCode>(7), false);
    director->getEventDispatcher()->dispatchEvent(&release);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(LayerScriptInputTest, AccelerationReachesTheAccelerateHandlerOnceEnabled)
{
    // Four different numbers, so that the expected "1, 2, 3, 4" also proves the argument order x,
    // y, z, timestamp.
    Acceleration value;
    value.x = 1;
    value.y = 2;
    value.z = 3;
    value.timestamp = 4;
    EventAcceleration event(value);
    run("layer:registerScriptAccelerateHandler(record)");
    director->getEventDispatcher()->dispatchEvent(&event);
    // A registered handler is not enough: the same event is dropped until the accelerometer is
    // enabled.
    EXPECT_EQ(calls(), Calls{});
    run("layer:setAccelerometerEnabled(true) layer:setAccelerometerInterval(0.5)");
    EXPECT_TRUE(Device::isAccelerometerEnabled());
    director->getEventDispatcher()->dispatchEvent(&event);
    EXPECT_EQ(calls(), Calls{"1, 2, 3, 4"});
    run("layer:unregisterScriptAccelerateHandler()");
    director->getEventDispatcher()->dispatchEvent(&event);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(run("layer:setAccelerometerEnabled(false) return layer:isAccelerometerEnabled()"), "false");
}

TEST_F(LayerScriptInputTest, AUserObjectOfAnotherClassIsNeverTakenAsTheDictionary)
{
    // The user object slot is already taken by a string. The setters must leave it in place and
    // the getters return no values, as on an untouched layer, while wrong argument counts still
    // raise their errors.
    layer->setUserObject(__String::create("mine"));
    EXPECT_EQ(run("layer:setTouchEnabled(true) layer:setKeyboardEnabled(true) "
                  "return select('#', layer:isTouchEnabled()), select('#', layer:getTouchMode())"),
              "0, 0");
    EXPECT_NE(dynamic_cast<__String*>(layer->getUserObject()), nullptr);
    EXPECT_EQ(run("return layer:setTouchEnabled()"),
              "error: cc.Layer:setTouchEnabled has wrong number of arguments: 0, was expecting 1\n");
    EXPECT_EQ(run("return layer:getTouchMode(1)"),
              "error: cc.Layer:getTouchMode has wrong number of arguments: 1, was expecting 0\n");
}

} // namespace
} // namespace bindingtest
