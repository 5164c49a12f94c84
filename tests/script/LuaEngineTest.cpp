/*
 * Hands event records to the Lua script engine and compares, as text, what the Lua handlers were
 * called with and what integer came back. A test registers a recording handler for an object and a
 * handler type, wraps the object and a value pointer in a record, and dispatches it through
 * sendEvent or handleEvent. The handler appends its arguments to the Lua table __calls, which
 * callArguments and callCount then read. Call numbers therefore keep rising within a test until it
 * resets that table. Unheard, unknown or incomplete events must come back as 0 without a call.
 */
#include "HostFixture.h"

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/Node.h"
#include "engine/2d/Director.h"
#include "engine/base/Event.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/Touch.h"
#include "engine/base/Types.h"

namespace {

using cocos2d::handler_type;
using cocos2d::ScriptHandlerMgr;
using hosttest::objectText;
using Args = std::vector<std::string>;

// Nodes made directly by the tests.
class TestNode : public cocos2d::Node
{
public:
    // Public, so that tests can create nodes with plain new and hold the first reference
    // themselves.
    TestNode() = default;
};

// Fixture that declares the Lua classes the engine pushes objects as, and keeps the native objects
// alive until the handlers registered on them are gone.
class LuaEngineTest : public hosttest::LuaHostTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the class declarations below already work on L.
        LuaHostTest::SetUp();
        // Each row holds a module, a class name and the qualified name of its base. Rows are
        // declared in order, so a base has to stand above the classes that derive from it, as
        // cc.Event does above cc.EventCustom.
        const char* classes[][3] = {
            {"cc", "Ref", ""},          {"cc", "Node", "cc.Ref"},       {"cc", "MenuItem", "cc.Node"},
            {"cc", "Touch", "cc.Ref"},  {"cc", "Event", "cc.Ref"},      {"cc", "EventCustom", "cc.Event"},
            {"cc", "TableView", "cc.Node"}, {"cc", "TableViewCell", "cc.Node"},
            {"ccs", "Armature", "cc.Node"}, {"ccs", "Bone", "cc.Node"},
        };
        for (auto& c : classes)
            hosttest::declareClass(L, c[0], c[1], c[2]);
        node = make<TestNode>();
        other = make<TestNode>();
    }

    void TearDown() override
    {
        // Handlers are stored per object pointer, so they are removed while the object is still
        // alive. The release then gives back the reference that came from new.
        for (cocos2d::Ref* object : owned) {
            ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
            object->release();
        }
        // The base tear-down goes last, since the loop above still works with the script handlers.
        LuaHostTest::TearDown();
    }

    // Creates an object whose first reference belongs to the fixture. A test must not release it,
    // because TearDown does so once for each entry; T has to derive from cocos2d::Ref to fit in
    // the list.
    template <typename T, typename... A>
    T* make(A&&... arguments)
    {
        T* object = new T(std::forward<A>(arguments)...);
        owned.push_back(object);
        return object;
    }

    // Registers a recording handler for (object, type) returning `result`.
    int listen(void* object, handler_type type, const char* result = "nil")
    {
        // The result is Lua source that the handler returns, so "4" answers the number 4 and
        // "true" a boolean, which the engine reports as 1.
        const int handler = recordingHandler(result);
        ScriptHandlerMgr::getInstance()->addObjectHandler(object, handler, type);
        return handler;
    }

    // Dispatches one event and checks at once that the Lua stack is empty, so a leftover value is
    // reported at the event that caused it and not at the end of the test.
    int send(cocos2d::script_event_kind kind, void* data)
    {
        cocos2d::script_event event(kind, data);
        const int result = engine->sendEvent(&event);
        EXPECT_EQ(lua_gettop(L), 0);
        return result;
    }

    // Holds one reference for each object created through make().
    std::vector<cocos2d::Ref*> owned;
    TestNode* node = nullptr;
    TestNode* other = nullptr;
};

// The integer behind the record's value pointer selects the name: 0 gives "enter" and 4 gives
// "cleanup". The loop runs on to 5, one past the last name, where the handler must not be called
// although it is registered.
TEST_F(LuaEngineTest, NodeEventsPassTheActionName)
{
    listen(node, handler_type::NODE, "4");
    const char* names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
    for (int action = 0; action <= 5; ++action) {
        // Starting each round with an empty table makes call 1 the call of this round, and lets a
        // count of 0 prove that action 5 reached nobody.
        run("__calls = {}");
        int value = action;
        cocos2d::script_object_data data(node, &value);
        const int result = send(cocos2d::NODE_EVENT, &data);
        if (action <= 4) {
            EXPECT_EQ(result, 4);
            EXPECT_EQ(callArguments(1), Args{names[action]});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(callCount(), 0);
        }
    }
    // Two ways to reach no handler: an object on which none is registered, and an event without
    // any record.
    int value = 0;
    cocos2d::script_object_data unheard(other, &value);
    EXPECT_EQ(send(cocos2d::NODE_EVENT, &unheard), 0);
    EXPECT_EQ(send(cocos2d::NODE_EVENT, nullptr), 0);
}

// The recorded calls are numbered through the whole test: 1 is the menu click, 2 and 3 the call
// functions, 4 the schedule, 5 to 7 the common events. An extra call anywhere would shift the
// later numbers.
TEST_F(LuaEngineTest, MenuCallFuncScheduleAndCommonEvents)
{
    // The menu handler gets the node's tag as its first argument, hence the "17" expected below.
    node->setTag(17);
    listen(node, handler_type::MENU_CLICKED, "true");
    cocos2d::script_object_data menu(node);
    EXPECT_EQ(send(cocos2d::MENU_CLICKED_EVENT, &menu), 1);
    EXPECT_EQ(callArguments(1), (Args{"17", objectText("cc.MenuItem", node)}));

    auto* action = make<TestNode>(); // any object serves as the action key
    listen(action, handler_type::CALLFUNC, "2");
    // The handler is found through the action, while the target is merely passed on as the
    // argument. Pushing it here also fixes the Lua type of other as cc.Node for the rest of the
    // test.
    cocos2d::script_object_data withTarget(action, other);
    EXPECT_EQ(send(cocos2d::CALLFUNC_EVENT, &withTarget), 2);
    EXPECT_EQ(callArguments(2), (Args{objectText("cc.Node", other)}));
    // Without a target the handler still runs, but with an empty argument list and not with a nil.
    cocos2d::script_object_data withoutTarget(action, nullptr);
    EXPECT_EQ(send(cocos2d::CALLFUNC_EVENT, &withoutTarget), 2);
    EXPECT_EQ(callArguments(3), Args{});

    // A schedule record carries the handler id itself, so nothing is registered for the node. The
    // interval 0.25 has an exact binary form and therefore prints without rounding digits.
    cocos2d::script_schedule_data schedule(recordingHandler("9"), 0.25f, node);
    EXPECT_EQ(send(cocos2d::SCHEDULE_EVENT, &schedule), 9);
    EXPECT_EQ(callArguments(4), Args{"0.25"});
    // Handler id 0 stands for no handler: the result is 0 and nothing is recorded.
    cocos2d::script_schedule_data noHandler(0, 0.25f);
    EXPECT_EQ(send(cocos2d::SCHEDULE_EVENT, &noHandler), 0);

    const int common = recordingHandler();
    cocos2d::script_common_data bare(common, "loaded");
    send(cocos2d::COMMON_EVENT, &bare);
    EXPECT_EQ(callArguments(5), Args{"loaded"});
    cocos2d::script_common_data withSource(common, "clicked", other);
    send(cocos2d::COMMON_EVENT, &withSource);
    EXPECT_EQ(callArguments(6), (Args{"clicked", objectText("cc.Node", other)}))
        << "the object keeps the type of its first push";
    cocos2d::script_common_data zero(0, "never");
    EXPECT_EQ(send(cocos2d::COMMON_EVENT, &zero), 0);
    // Still six calls, so neither the schedule record nor the common record with handler 0 ran
    // anything.
    EXPECT_EQ(callCount(), 6);

    // This node has not been pushed before, so it shows the class used when the record names none:
    // cc.Ref. With other, the earlier push as cc.Node would hide that.
    auto* fresh = make<TestNode>();
    cocos2d::script_common_data defaultClass(common, "source", fresh);
    send(cocos2d::COMMON_EVENT, &defaultClass);
    EXPECT_EQ(callArguments(7), (Args{"source", objectText("cc.Ref", fresh)}));

    // The record itself is the one that worked for the menu click, so the 0 comes from the unknown
    // event kind alone.
    cocos2d::script_event unknown(static_cast<cocos2d::script_event_kind>(10), &menu);
    EXPECT_EQ(engine->sendEvent(&unknown), 0);
}

// A single touch arrives as phase, x and y; a group arrives as the phase and one flat table with
// x, y and id for each touch.
TEST_F(LuaEngineTest, TouchEventsPassPhaseAndGlCoordinates)
{
    auto* touch = make<cocos2d::Touch>();
    touch->setTouchInfo(3, 10.0f, 20.0f);
    auto* second = make<cocos2d::Touch>();
    second->setTouchInfo(8, 30.5f, 40.0f);
    // The conversion depends on the director's view, so the expected coordinates are computed
    // through the same call and not written down as constants.
    const cocos2d::Vec2 gl = cocos2d::Director::getInstance()->convertToGL(touch->getLocationInView());
    const cocos2d::Vec2 gl2 = cocos2d::Director::getInstance()->convertToGL(second->getLocationInView());
    // Formats a float as Lua prints its numbers, widened to double and with 14 significant digits,
    // so that the texts can be compared exactly.
    auto number = [](float value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.14g", double(value));
        return std::string(text);
    };

    listen(node, handler_type::TOUCHES, "true");
    const char* phases[] = {"began", "moved", "ended", "cancelled"};
    for (int action = 0; action < 4; ++action) {
        cocos2d::script_touch_data data(action, node, touch);
        EXPECT_EQ(send(cocos2d::TOUCH_EVENT, &data), 1);
        // No reset happens in this loop, so the current count is also the number of the latest
        // call.
        EXPECT_EQ(callArguments(callCount()), (Args{phases[action], number(gl.x), number(gl.y)}));
    }
    // Phase 4 lies one past "cancelled", and the second record has a valid phase but no touch.
    // Both must be dropped before the handler, which the unchanged count of 4 confirms.
    cocos2d::script_touch_data badPhase(4, node, touch);
    cocos2d::script_touch_data noTouch(0, node, nullptr);
    EXPECT_EQ(send(cocos2d::TOUCH_EVENT, &badPhase), 0);
    EXPECT_EQ(send(cocos2d::TOUCH_EVENT, &noTouch), 0);
    EXPECT_EQ(callCount(), 4);

    // Action 1 is "moved". The ids 3 and 8 given to setTouchInfo come back as the third and sixth
    // entries of the table.
    const std::vector<cocos2d::Touch*> both = {touch, second};
    cocos2d::script_touches_data many(1, node, &both);
    EXPECT_EQ(send(cocos2d::TOUCHES_EVENT, &many), 1);
    EXPECT_EQ(callArguments(5),
              (Args{"moved", "{" + number(gl.x) + "," + number(gl.y) + ",3," + number(gl2.x) + "," +
                                 number(gl2.y) + ",8}"}));
    // A list without touches makes no call at all; the handler does not receive an empty table.
    const std::vector<cocos2d::Touch*> none;
    cocos2d::script_touches_data empty(1, node, &none);
    EXPECT_EQ(send(cocos2d::TOUCHES_EVENT, &empty), 0);
    EXPECT_EQ(callCount(), 5);
}

// Three record kinds with different decoding: a key code turned into a name, an acceleration
// spread over four arguments, and a bit mask that can reach several handlers.
TEST_F(LuaEngineTest, KeypadAccelerometerAndControlEvents)
{
    listen(node, handler_type::KEYPAD, "1");
    struct KeyCase {
        int keyCode;
        const char* name;
    };
    // Codes 7 and 18 have names and reach the handler. Code 6 has none, so a null name marks the
    // case in which nothing may be called.
    for (const KeyCase& c : {KeyCase{7, "backClicked"}, KeyCase{18, "menuClicked"}, KeyCase{6, nullptr}}) {
        run("__calls = {}");
        cocos2d::script_keypad_data data(c.keyCode, node);
        EXPECT_EQ(send(cocos2d::KEYPAD_EVENT, &data), c.name ? 1 : 0) << c.keyCode;
        EXPECT_EQ(callCount(), c.name ? 1 : 0);
        if (c.name) {
            EXPECT_EQ(callArguments(1), Args{c.name});
        }
    }

    run("__calls = {}");
    listen(node, handler_type::ACCELEROMETER);
    cocos2d::Acceleration acceleration;
    // All four values are exact in binary, so they print as short texts. The timestamp comes last,
    // after x, y and z.
    acceleration.x = 0.5;
    acceleration.y = -1.0;
    acceleration.z = 0.25;
    acceleration.timestamp = 12.0;
    cocos2d::script_object_data accelerometer(node, &acceleration);
    send(cocos2d::ACCELEROMETER_EVENT, &accelerometer);
    EXPECT_EQ(callArguments(1), (Args{"0.5", "-1", "0.25", "12"}));

    run("__calls = {}");
    auto* control = make<TestNode>();
    // A control handler's type is 7 plus the number of the event bit it listens to, so these two
    // listen to bits 0 and 6. Their answers differ so that the test can tell whose result is
    // returned.
    listen(control, static_cast<handler_type>(7 + 0), "10");
    listen(control, static_cast<handler_type>(7 + 6), "16");
    // The mask is 1 + 8 + 64 = 73. Bits 0 and 6 have handlers and bit 3 has none, so two calls are
    // expected and the bit without a handler is passed over.
    int mask = (1 << 0) | (1 << 3) | (1 << 6);
    cocos2d::script_object_data controlEvent(control, &mask);
    EXPECT_EQ(send(cocos2d::CONTROL_EVENT, &controlEvent), 16) << "the last handler's result";
    ASSERT_EQ(callCount(), 2);
    EXPECT_EQ(callArguments(1), (Args{objectText("cc.Ref", control), std::to_string(mask)}));
    // Both handlers receive the whole mask, "73", and not just the bit that selected them.
    EXPECT_EQ(callArguments(2), callArguments(1));
    // Bit 2 has no handler on this control, so the event ends with 0 even though the control
    // listens to other bits.
    int unheard = 1 << 2;
    cocos2d::script_object_data quiet(control, &unheard);
    EXPECT_EQ(send(cocos2d::CONTROL_EVENT, &quiet), 0);
}

// Runs one table over many handler types, first with a complete value and then with none, and
// afterwards tries values that are present but have a null or an empty list inside.
TEST_F(LuaEngineTest, ListenerHandlerTypes)
{
    auto* touch = make<cocos2d::Touch>();
    auto* second = make<cocos2d::Touch>();
    auto* event = make<cocos2d::Event>(cocos2d::Event::Type::TOUCH);
    auto* custom = make<cocos2d::EventCustom>("game_event");
    auto* cell = make<TestNode>();
    // Table cell events carry the address of a pointer to the cell, not the cell itself. That
    // extra level is what lets noCell describe a valid value holding no cell.
    cocos2d::Ref* cellSlot = cell;
    cocos2d::Ref* noCell = nullptr;
    cocos2d::Acceleration acceleration;
    acceleration.x = 1.5;
    acceleration.timestamp = 2.0;
    cocos2d::lua_acceleration_event_data accelerationData{&acceleration, event};
    cocos2d::lua_keyboard_event_data keyData{124, event};
    cocos2d::lua_touch_event_data touchData{touch, event};
    cocos2d::lua_touches_event_data touchesData{{touch, second}, event};
    cocos2d::lua_mouse_event_data mouseData{event};
    int progress = 42;

    const std::string view = objectText("cc.TableView", node);
    const std::string ev = objectText("cc.Event", event);
    const std::string t1 = objectText("cc.Touch", touch);
    const std::string t2 = objectText("cc.Touch", second);
    // The value is untyped, so each row has to pair a handler type with a pointer to exactly the
    // structure the engine reads for that type.
    struct Case {
        handler_type type;
        void* value;
        Args expected;
    };
    const Case cases[] = {
        {handler_type::SCROLLVIEW_SCROLL, node, {view}},
        {handler_type::SCROLLVIEW_ZOOM, node, {view}},
        {handler_type::TABLECELL_TOUCHED, &cellSlot, {view, objectText("cc.TableViewCell", cell)}},
        {handler_type::TABLECELL_WILL_RECYCLE, &cellSlot, {view, objectText("cc.TableViewCell", cell)}},
        {handler_type::ASSETSMANAGER_PROGRESS, &progress, {"42"}},
        {handler_type::ASSETSMANAGER_ERROR, &progress, {"42"}},
        {handler_type::ASSETSMANAGER_SUCCESS, &progress, {}},
        {handler_type::EVENT_ACCELERATION, &accelerationData, {ev, "1.5", "0", "0", "2"}},
        {handler_type::EVENT_CUSTOM, custom, {objectText("cc.EventCustom", custom)}},
        {handler_type::EVENT_KEYBOARD_PRESSED, &keyData, {"124", ev}},
        {handler_type::EVENT_KEYBOARD_RELEASED, &keyData, {"124", ev}},
        {handler_type::EVENT_TOUCH_BEGAN, &touchData, {t1, ev}},
        {handler_type::EVENT_TOUCH_CANCELLED, &touchData, {t1, ev}},
        {handler_type::EVENT_TOUCHES_ENDED, &touchesData, {"{" + t1 + "," + t2 + "}", ev}},
        {handler_type::EVENT_MOUSE_SCROLL, &mouseData, {ev}},
    };
    for (const Case& c : cases) {
        run("__calls = {}");
        // Each round adds a handler for another type on the same node. Dispatch is by type, so the
        // handlers of earlier rounds stay silent and the count remains 1.
        listen(node, c.type, "true");
        cocos2d::script_object_data data(node, c.value);
        EXPECT_EQ(engine->handleEvent(c.type, &data), 1) << int(c.type);
        EXPECT_EQ(callArguments(1), c.expected) << int(c.type);
        EXPECT_EQ(lua_gettop(L), 0);
        // Without a value nothing is called, not even for ASSETSMANAGER_SUCCESS, whose handler
        // takes no arguments from it.
        cocos2d::script_object_data noValue(node, nullptr);
        EXPECT_EQ(engine->handleEvent(c.type, &noValue), 0) << int(c.type);
        EXPECT_EQ(callCount(), 1);
    }

    run("__calls = {}");
    // From here the record has a value but something inside it is missing: a null cell, a null
    // event, and an empty touch list.
    cocos2d::script_object_data emptyCell(node, &noCell);
    EXPECT_EQ(engine->handleEvent(handler_type::TABLECELL_TOUCHED, &emptyCell), 0);
    cocos2d::lua_touch_event_data noEvent{touch, nullptr};
    cocos2d::script_object_data missingEvent(node, &noEvent);
    EXPECT_EQ(engine->handleEvent(handler_type::EVENT_TOUCH_BEGAN, &missingEvent), 0);
    cocos2d::lua_touches_event_data noTouches{{}, event};
    cocos2d::script_object_data missingTouches(node, &noTouches);
    EXPECT_EQ(engine->handleEvent(handler_type::EVENT_TOUCHES_ENDED, &missingTouches), 0);
    // This type has both a handler and a value, yet handleEvent answers 0 and leaves the handler
    // uncalled.
    listen(node, handler_type::GLNODE_DRAW);
    cocos2d::script_object_data drawData(node, &progress);
    EXPECT_EQ(engine->handleEvent(handler_type::GLNODE_DRAW, &drawData), 0);
    EXPECT_EQ(engine->handleEvent(handler_type::NODE, nullptr), 0);
    EXPECT_EQ(callCount(), 0);
}

// The armature record names its own kind, which decides how its data pointer is read and how many
// arguments the handler gets: three for a movement, four for a frame, one for progress.
TEST_F(LuaEngineTest, ArmatureEventsAlwaysYieldZero)
{
    auto* armature = make<TestNode>();
    auto* bone = make<TestNode>();
    cocos2d::armature_movement_event movement{armature, 1, "walk"};
    cocos2d::armature_frame_event frame{bone, "hit", 3, 5};
    float percent = 0.75f;
    struct Case {
        cocos2d::armature_event_data event;
        Args expected;
    };
    const Case cases[] = {
        {{cocos2d::ARMATURE_MOVEMENT, &movement}, {objectText("ccs.Armature", armature), "1", "walk"}},
        {{cocos2d::ARMATURE_FRAME, &frame}, {objectText("ccs.Bone", bone), "hit", "3", "5"}},
        {{cocos2d::ARMATURE_ASYNC_PROGRESS, &percent}, {"0.75"}},
    };
    // The handler answers 5, so the 0 expected below shows that its result is discarded and not
    // that it returned nothing.
    listen(node, handler_type::ARMATURE_EVENT, "5");
    int call = 0;
    for (const Case& c : cases) {
        // The table is const while the record takes a pointer to mutable data, so each round works
        // on a copy.
        cocos2d::armature_event_data event = c.event;
        cocos2d::script_object_data data(node, &event);
        EXPECT_EQ(engine->handleEvent(handler_type::ARMATURE_EVENT, &data), 0);
        EXPECT_EQ(callArguments(++call), c.expected);
    }
    // Kind 7 matches none of the three above; the count staying at 3 shows that its data was not
    // passed on.
    cocos2d::armature_event_data unknown{7, &percent};
    cocos2d::script_object_data data(node, &unknown);
    EXPECT_EQ(engine->handleEvent(handler_type::ARMATURE_EVENT, &data), 0);
    EXPECT_EQ(callCount(), 3);
    EXPECT_EQ(lua_gettop(L), 0);
}

// These handler types ask Lua for values. The results are left on the stack for a reader callback,
// and handleEvent reports 1 once the reader has had them.
TEST_F(LuaEngineTest, TableViewQuestionsHandTheirResultsToTheReader)
{
    ssize_t index = 4;
    cocos2d::lua_tableview_index_data indexData{&index};
    std::vector<std::string> read;
    // Reads from the deepest result up to the top, which is the order of the Lua return list: for
    // two results, index -2 and then -1. The reader has to pop them itself, as the later check for
    // an empty stack requires.
    auto reader = [&read](lua_State* state, int count) {
        for (int i = count; i >= 1; --i)
            read.push_back(hosttest::describe(state, -i));
        lua_pop(state, count);
    };
    struct Case {
        handler_type type;
        const char* handler;
        Args expected;
    };
    // With index 4 the size handler answers 4 * 10 and 4 * 20. The second result of the cell
    // handler is dropped, and the count handler answers 12 just when it is given the same view
    // object as __view.
    const Case cases[] = {
        {handler_type::TABLECELL_SIZE_FOR_INDEX, "function(view, i) return i * 10, i * 20 end", {"40", "80"}},
        {handler_type::TABLECELL_AT_INDEX, "function(view, i) return i + 1, 'ignored' end", {"5"}},
        {handler_type::TABLEVIEW_CELL_COUNT, "function(view) return view == __view and 12 end", {"12"}},
    };
    stack->pushObject(node, "cc.TableView");
    lua_setglobal(L, "__view");
    for (const Case& c : cases) {
        read.clear();
        ScriptHandlerMgr::getInstance()->addObjectHandler(node, handlerOf(c.handler), c.type);
        cocos2d::script_object_data data(node, &indexData);
        EXPECT_EQ(engine->handleEvent(c.type, &data, 0, reader), 0) << "a result count of 0";
        EXPECT_TRUE(read.empty());
        // The size question delivers both 40 and 80 although 1 is passed here, so the number of
        // values read follows the handler type and not this argument.
        EXPECT_EQ(engine->handleEvent(c.type, &data, 1, reader), 1);
        EXPECT_EQ(read, c.expected) << int(c.type);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // A touched cell is a notification and not a question, so this form of handleEvent refuses it
    // with 0.
    cocos2d::script_object_data data(node, &indexData);
    EXPECT_EQ(engine->handleEvent(handler_type::TABLECELL_TOUCHED, &data, 1, reader), 0);

    // The cell count reads no value; the index questions call nothing without one.
    cocos2d::script_object_data noValue(node, nullptr);
    read.clear();
    EXPECT_EQ(engine->handleEvent(handler_type::TABLEVIEW_CELL_COUNT, &noValue, 1, reader), 1);
    EXPECT_EQ(read, Args{"12"});
    cocos2d::lua_tableview_index_data noIndex{nullptr};
    cocos2d::script_object_data emptyIndex(node, &noIndex);
    // Both records lack an index, one with no value and one with a null pointer inside, and both
    // index questions must leave the reader untouched for each.
    for (cocos2d::script_object_data* record : {&noValue, &emptyIndex}) {
        read.clear();
        EXPECT_EQ(engine->handleEvent(handler_type::TABLECELL_AT_INDEX, record, 1, reader), 0);
        EXPECT_EQ(engine->handleEvent(handler_type::TABLECELL_SIZE_FOR_INDEX, record, 2, reader), 0);
        EXPECT_TRUE(read.empty());
    }
    EXPECT_EQ(lua_gettop(L), 0);
    run("__view = nil");
}

TEST_F(LuaEngineTest, ConfigNotificationScheduleAndNamedEvents)
{
    // Without a global __onParseConfig there is nothing to ask, and the answer is false.
    EXPECT_FALSE(engine->parseConfig(1, "{}"));
    EXPECT_EQ(lua_gettop(L), 0);
    // The hook returns true for kind 2 only, so the two calls below show that its boolean is
    // passed back. It also stores its arguments, which proves that they arrive in this order.
    run("__onParseConfig = function(kind, text) __parsed = kind .. ':' .. text return kind == 2 end");
    EXPECT_FALSE(engine->parseConfig(1, "{a}"));
    EXPECT_TRUE(engine->parseConfig(2, "{b}"));
    EXPECT_EQ(global("__parsed"), "2:{b}");
    run("__onParseConfig = nil");

    auto* center = cocos2d::__NotificationCenter::getInstance();
    EXPECT_EQ(engine->executeNotificationEvent(center, "nobody_listens"), 0);
    center->registerScriptObserver(node, recordingHandler("6"), "level_up");
    EXPECT_EQ(engine->executeNotificationEvent(center, "level_up"), 6);
    EXPECT_EQ(callArguments(1), Args{"level_up"});
    // The observer is taken off while node is still alive, as the fixture's tear-down removes
    // object handlers and not observers.
    center->unregisterScriptObserver(node, "level_up");

    EXPECT_EQ(engine->executeSchedule(0, 1.0f, node), 0);
    EXPECT_EQ(engine->executeSchedule(recordingHandler("6"), 0.5f, node), 6);
    EXPECT_EQ(callArguments(2), Args{"0.5"});

    const int named = recordingHandler();
    // With a null class name the source object is pushed as cc.Ref. Without a source, as in the
    // next call, the handler gets the event name alone.
    engine->executeEvent(named, "opened", node, nullptr);
    EXPECT_EQ(callArguments(3), (Args{"opened", objectText("cc.Ref", node)}));
    engine->executeEvent(named, "closed");
    EXPECT_EQ(callArguments(4), Args{"closed"});
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, DestroyingAPushedObjectDropsItsEntriesAndHandlers)
{
    // Not created through make(), because this test releases the object itself and TearDown would
    // release it a second time.
    auto* doomed = new TestNode();
    stack->pushObject(doomed, "cc.Node");
    lua_setglobal(L, "__doomed");
    const int handler = listen(doomed, handler_type::NODE);
    doomed->release(); // the destructor reaches the script engine
    run("assert(tolua.isnull(__doomed)); __doomed = nil");
    // The pointer dangles by now and serves as a lookup key. Both the object's entry and the
    // function behind the id must be gone, or a later object at the same address could inherit the
    // handler.
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(doomed, handler_type::NODE), 0);
    EXPECT_FALSE(stack->pushFunctionByHandler(handler));
}

// Goes through the engine's plain entry points, with successes and failures in turn; the single
// check at the end covers whatever any of them might leave on the stack.
TEST_F(LuaEngineTest, WrappersEmptyTheStack)
{
    EXPECT_EQ(engine->getScriptType(), 1);
    EXPECT_EQ(engine->executeString("return 3"), 3);
    EXPECT_EQ(engine->executeString("syntax error here"), 0);
    run("function __answer() return 42 end");
    EXPECT_EQ(engine->executeGlobalFunction("__answer"), 42);
    EXPECT_EQ(engine->executeGlobalFunction("__no_such_function"), 0);
    EXPECT_EQ(engine->executeScriptFile("missing/script.lua"), 0);
    // No Lua call is in progress here, so there is nothing to raise an error into and the result
    // is false.
    EXPECT_FALSE(engine->handleAssert("outside a call"));
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
