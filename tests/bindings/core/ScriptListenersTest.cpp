// Event listeners made and cloned by scripts, fed by the real event
// dispatcher and view.

#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/base/EventAcceleration.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListener.h"
#include "engine/base/EventMouse.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Registers Lua functions on event listeners and checks what reaches them when touches, keys,
// mouse, custom and acceleration events are sent. Most tests create the listener in Lua, fetch it
// as a C++ object, add it to the director's dispatcher, send an event and compare the log of
// record. A listener added to the dispatcher is removed again before its test ends. One test skips
// the dispatcher and calls the listener's callbacks directly, to hand them null or empty input.
class ScriptListenersTest : public ManualCallsTest
{
protected:
    EventDispatcher* dispatcher() { return director->getEventDispatcher(); }
};

TEST_F(ScriptListenersTest, ATouchBeganHandlerClaimsTheTouchWithTrueOrOne)
{
    // The answer does not follow Lua's own idea of truth, where 0 counts as true: here the number
    // 0 refuses the touch as false and nil do.
    const std::vector<std::pair<const char*, bool>> answers = {
        {"true", true}, {"1", true}, {"nil", false}, {"false", false}, {"0", false}};
    for (const auto& [answer, claims] : answers) {
        // The answer is pasted in as source, giving for example return 1 end. Type 40 registers
        // the began handler and type 42 the ended one.
        run(std::string("l = cc.EventListenerTouchOneByOne:create() "
                        "l:registerScriptHandler(function(t, e) record('began', t:getId()) return ") +
            answer + " end, 40) l:registerScriptHandler(function(t, e) record('ended', tolua.type(e)) end, 42)");
        auto* listener = global<EventListenerTouchOneByOne>("l");
        // A fixed priority needs no node in the scene, but cocos2d-x does not accept 0 there, as
        // it is reserved for scene graph listeners.
        dispatcher()->addEventListenerWithFixedPriority(listener, 1);
        // The handler logs the touch id as 0, not the 3 given here.
        began({{10, 10, 3}});
        ended({{10, 10, 3}});
        // A one-by-one listener gets the rest of a touch only if it claimed the beginning, so a
        // refused touch logs began and nothing more.
        const Calls expected = claims ? Calls{"\"began\", 0", "\"ended\", \"cc.EventTouch\""} : Calls{"\"began\", 0"};
        EXPECT_EQ(calls(), expected) << answer;
        // Each round makes a new listener; left in place, this one would also answer the next
        // round's touch.
        dispatcher()->removeEventListener(listener);
    }
}

TEST_F(ScriptListenersTest, ForwardersCallNothingForMissingTouchesOrEvents)
{
    run("one = cc.EventListenerTouchOneByOne:create() one:registerScriptHandler(record, 40) "
        "all = cc.EventListenerTouchAllAtOnce:create() all:registerScriptHandler(record, 44)");
    auto* one = global<EventListenerTouchOneByOne>("one");
    auto* all = global<EventListenerTouchAllAtOnce>("all");
    Touch touch;
    EventTouch event;
    // With the touch or the event missing, the forwarder returns false without calling Lua, so the
    // touch counts as not claimed.
    EXPECT_FALSE(one->onTouchBegan(nullptr, &event));
    EXPECT_FALSE(one->onTouchBegan(&touch, nullptr));
    all->onTouchesBegan(std::vector<Touch*>{}, &event);
    all->onTouchesBegan(std::vector<Touch*>{&touch}, nullptr);
    EXPECT_EQ(calls(), Calls{});
    // The whole vector arrives in one call, as a Lua table of two touches followed by the event.
    all->onTouchesBegan(std::vector<Touch*>{&touch, &touch}, &event);
    EXPECT_EQ(calls(), Calls{"{<cc.Touch>,<cc.Touch>}, <cc.EventTouch>"});
}

TEST_F(ScriptListenersTest, KeyboardHandlersReplaceTheirTypeAndIgnoreOtherTypes)
{
    // Type 38 is registered twice, and the second function takes the place of the first. Type 40,
    // used for touches elsewhere in these tests, means nothing to a keyboard listener and sets no
    // callback.
    run("weak = setmetatable({}, {__mode = 'v'}) "
        "do local first = function() record('first') end weak.first = first "
        "k = cc.EventListenerKeyboard:create() k:registerScriptHandler(first, 38) end "
        "k:registerScriptHandler(function(code, e) record('pressed', code, tolua.type(e)) end, 38) "
        "k:registerScriptHandler(record, 40)");
    auto* listener = global<EventListenerKeyboard>("k");
    EXPECT_FALSE(listener->onKeyReleased);
    dispatcher()->addEventListenerWithFixedPriority(listener, 1);
    EventKeyboard press(EventKeyboard::KeyCode::KEY_MENU, true);
    dispatcher()->dispatchEvent(&press);
    // The key code reaches Lua as a plain number, 18 for KEY_MENU, and the replaced function is
    // not called.
    EXPECT_EQ(calls(), Calls{"\"pressed\", 18, \"cc.EventKeyboard\""});
    // Replacing a handler also lets go of the old function, so the weak entry empties while the
    // listener is still alive.
    EXPECT_EQ(run("collectgarbage() collectgarbage() return weak.first"), "nil");
    dispatcher()->removeEventListener(listener);
    EXPECT_EQ(run("return k:registerScriptHandler(record)"),
              "error: cc.EventListenerKeyboard:registerScriptHandler has wrong number of arguments: 1, was "
              "expecting 2\n");
}

TEST_F(ScriptListenersTest, ClonesCallTheSameFunctionsThroughTheirOwnHandlers)
{
    run("m = cc.EventListenerMouse:create() "
        "m:registerScriptHandler(function(e) record('down') end, 48) "
        "m:registerScriptHandler(function(e) record('scroll') end, 51) "
        "mc = m:clone() "
        "t = cc.EventListenerTouchOneByOne:create() t:setSwallowTouches(true) tc = t:clone()");
    auto* source = global<EventListenerMouse>("m");
    auto* clone = global<EventListenerMouse>("mc");
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, source);
    // The clone has callbacks for just the types registered on its source, here down and scroll.
    EXPECT_TRUE(clone->onMouseDown && clone->onMouseScroll);
    EXPECT_FALSE(clone->onMouseMove || clone->onMouseUp);
    EXPECT_TRUE(global<EventListenerTouchOneByOne>("tc")->isSwallowTouches());
    // Dropping the source's handlers leaves the clone's own ids working.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(source);
    // Only the clone is added, so both entries in the log must come from its handlers.
    dispatcher()->addEventListenerWithFixedPriority(clone, 1);
    EventMouse down(EventMouse::MouseEventType::MOUSE_DOWN);
    EventMouse scroll(EventMouse::MouseEventType::MOUSE_SCROLL);
    dispatcher()->dispatchEvent(&down);
    dispatcher()->dispatchEvent(&scroll);
    EXPECT_EQ(calls(), (Calls{"\"down\"", "\"scroll\""}));
    dispatcher()->removeEventListener(clone);
}

TEST_F(ScriptListenersTest, CustomAndAccelerationListenersHandTheirEventsToLua)
{
    // These two listeners take their function in create instead of through registerScriptHandler.
    run("c = cc.EventListenerCustom:create('ping', function(e) record(tolua.type(e), e:getEventName()) end) "
        "a = cc.EventListenerAcceleration:create(function(e, x, y, z, t) record(tolua.type(e), x, y, z, t) end)");
    auto* custom = global<EventListenerCustom>("c");
    auto* acceleration = global<EventListenerAcceleration>("a");
    dispatcher()->addEventListenerWithFixedPriority(custom, 1);
    dispatcher()->addEventListenerWithFixedPriority(acceleration, 1);
    // Builds a custom event with this name, which must match the one given to create for the
    // listener to be called.
    dispatcher()->dispatchCustomEvent("ping");
    Acceleration value;
    // All four values differ, so two arguments passed in the wrong order would show in the log,
    // which expects 0.5, -1, 2, 7.
    value.x = 0.5;
    value.y = -1;
    value.z = 2;
    value.timestamp = 7;
    EventAcceleration event(value);
    dispatcher()->dispatchEvent(&event);
    EXPECT_EQ(calls(), (Calls{"\"cc.EventCustom\", \"ping\"", "\"cc.EventAcceleration\", 0.5, -1, 2, 7"}));
    dispatcher()->removeEventListener(custom);
    dispatcher()->removeEventListener(acceleration);
    EXPECT_EQ(run("return cc.EventListenerCustom:create('x')"),
              "error: cc.EventListenerCustom:create has wrong number of arguments: 1, was expecting 2\n");
}

} // namespace
} // namespace bindingtest
