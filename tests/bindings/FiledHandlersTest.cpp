// Handlers filed by type under their owner (node, menu item, layer, scroll
// and table view, event listeners, skeleton animation, physics contact
// listener): the type each one is filed under, the event reaching it, a
// later one replacing and releasing the earlier one, removal (after which
// the event calls nothing), release with the owner, and the counts, errors
// and results of every such binding.

#include <functional>
#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "bindings/ModuleEntries.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/2d/Layer.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/base/EventAcceleration.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListener.h"
#include "engine/base/EventMouse.h"
#include "engine/extension/ScrollView.h"
#include "engine/extension/TableView.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/spine/SkeletonAnimation.h"
#include "script/ScriptHandlerMgr.h"
#include "support/SkeletonFixture.h"
#include "support/StoredFunctions.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// A local `functions`: the count leaves no global behind.
const std::string kStoredFunctions = "local " + std::string(stored_functions::kDefineCount) + "return functions()";

// One row of the table below. The string fields are pieces of Lua that the test joins into chunks,
// so each must be valid after a "return " or a leading statement, and each works on the global
// `owner`. The fields with defaults stand last, so a row without an event can stop after `type`.
struct FiledCase
{
    const char* name;
    const char* luaType;
    // Answers a new object that sits in the autorelease pool; the test must retain it before it
    // clears that pool.
    std::function<Ref*()> make;
    // Run after "return " and expected to print nothing, so the binding may neither raise an error
    // nor answer a value.
    const char* registerCall;   // files `f` under `owner`
    // Where this is null, the test skips the whole removal block, and the second function it filed
    // is the one left for the owner to release.
    const char* unregisterCall; // removes it again; null where there is no removal
    // The key `filed` looks up. Where the register call carries a number, the two must agree: 38
    // goes with EVENT_KEYBOARD_PRESSED, 39 with EVENT_KEYBOARD_RELEASED.
    handler_type type;
    // Runs in the same chunk as `hits = 0` and before the stored functions are first counted, so a
    // function it stored would be part of the baseline.
    const char* setUp = "";                // run once `owner` is set
    // Left empty, the row checks only the filing, the counts and the release. It runs up to three
    // times for one owner, so it must leave the owner ready to be sent the event again.
    std::function<void(Ref*)> fire = {};  // sends the owner the event `f` is filed for
    // Takes back what `setUp` switched on if that could outlast the owner; the accelerometer row
    // turns its listener off here.
    const char* finish = "";               // run before `owner` goes
};

void dispatch(Event* event)
{
    // Listeners run before this returns, which is why the callers can keep their events on the
    // stack.
    Director::getInstance()->getEventDispatcher()->dispatchEvent(event);
}

// Runs `send` with the layer in the running scene, where its listeners hear.
void inRunningScene(Ref* owner, const std::function<void()>& send)
{
    auto* layer = static_cast<Layer*>(owner);
    Director::getInstance()->getRunningScene()->addChild(layer);
    send();
    // Removal without cleanup leaves the layer's actions and scheduled calls alone, so the same
    // layer can enter the scene again on the next fire. The test's own reference keeps it alive
    // once the scene lets go.
    layer->removeFromParentAndCleanup(false);
}

// Runs `send` with the listener added to the dispatcher.
void whileListening(Ref* owner, const std::function<void()>& send)
{
    auto* listener = static_cast<EventListener*>(owner);
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // A fixed priority must not be 0, which the dispatcher keeps for listeners tied to the scene
    // graph.
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    send();
    // A listener still registered could not be added again on the next fire, and the dispatcher's
    // reference would spoil the final count of 1.
    dispatcher->removeEventListener(listener);
}

void touchAt(float x, float y)
{
    GLView* view = Director::getInstance()->getOpenGLView();
    // Begin and end carry the same id, so the end finds the touch that was begun and frees its
    // slot. With the slot still taken, a later begin with id 0 would not count as a new touch.
    intptr_t id = 0;
    view->handleTouchesBegin(1, &id, &x, &y);
    view->handleTouchesEnd(1, &id, &x, &y);
}

// A press is let go while the listener listens: one removed holding a key
// would be owed its release (and kept for it) until the next frame.
void pressKey(Ref* owner, bool pressed)
{
    EventKeyboard event(EventKeyboard::KeyCode::KEY_BACK, pressed);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_BACK, false);
    // With `pressed` true the listener hears two events, the press and its release; with false it
    // hears just the one release. Either way the event the row is filed for comes once.
    whileListening(owner, [&] {
        dispatch(&event);
        if (pressed)
            dispatch(&release);
    });
}

spine::SkeletonAnimation* makeSkeleton()
{
    // Built on the first call and kept until the program ends, folder before files because the
    // files are written into it. Later rows make new nodes from the same files.
    static const TempDir folder;
    static const SkeletonFixture files(folder);
    return spine::SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
}

void physicsContactBegins(Ref* owner)
{
    // The callback is called directly, with no world stepped and no dispatcher involved, so the
    // cast must hold: this function belongs to rows whose owner is a physics contact listener.
    auto* listener = static_cast<EventListenerPhysicsContact*>(owner);
    PhysicsShape* a = PhysicsShapeCircle::create(5);
    PhysicsShape* b = PhysicsShapeCircle::create(5);
    PhysicsContact contact(a, b);
    // The callback is an empty std::function as long as nothing has set it, and calling an empty
    // one throws.
    if (listener->onContactBegin)
        listener->onContactBegin(contact);
}

// Numbers in the register calls choose the type, and two rows pin how odd ones are read. The text
// 'x' files under SCROLLVIEW_SCROLL and nil removes it again; 3.5 loses its fraction, so it files
// under SPINE_EVENT_EVENT and a removal with 3 finds it.
const FiledCase kFiledCases[] = {
    {"Node", "cc.Node", [] { return Node::create(); }, "owner:registerScriptHandler(f)",
     "owner:unregisterScriptHandler()", handler_type::NODE},
    {"MenuItemTap", "cc.MenuItem", [] { return MenuItem::create(); }, "owner:registerScriptTapHandler(f)",
     "owner:unregisterScriptTapHandler()", handler_type::MENU_CLICKED},
    {"LayerKeypad", "cc.Layer", [] { return Layer::create(); }, "owner:registerScriptKeypadHandler(f)",
     "owner:unregisterScriptKeypadHandler()", handler_type::KEYPAD},
    {"LayerAccelerate", "cc.Layer", [] { return Layer::create(); }, "owner:registerScriptAccelerateHandler(f)",
     "owner:unregisterScriptAccelerateHandler()", handler_type::ACCELEROMETER},
    {"ScrollViewZoom", "cc.ScrollView", [] { return extension::ScrollView::create(); },
     "owner:registerScriptHandler(f, 1)", "owner:unregisterScriptHandler(1)", handler_type::SCROLLVIEW_ZOOM},
    {"TableViewCellCount", "cc.TableView", [] { return extension::TableView::create(nullptr, Size(10, 10)); },
     "owner:registerScriptHandler(f, 8)", "owner:unregisterScriptHandler(8)", handler_type::TABLEVIEW_CELL_COUNT},
    {"TableViewNoNumber", "cc.TableView", [] { return extension::TableView::create(nullptr, Size(10, 10)); },
     "owner:registerScriptHandler(f, 'x')", "owner:unregisterScriptHandler(nil)", handler_type::SCROLLVIEW_SCROLL},
    {"LayerKeypadListener", "cc.Layer", [] { return Layer::create(); }, "owner:registerScriptKeypadHandler(f)",
     "owner:unregisterScriptKeypadHandler()", handler_type::KEYPAD, "owner:setKeyboardEnabled(true)",
     [](Ref* owner) {
         EventKeyboard release(EventKeyboard::KeyCode::KEY_BACKSPACE, false); // the back key of scripts
         inRunningScene(owner, [&] { dispatch(&release); });
     }},
    {"LayerAccelerateListener", "cc.Layer", [] { return Layer::create(); },
     "owner:registerScriptAccelerateHandler(f)", "owner:unregisterScriptAccelerateHandler()",
     handler_type::ACCELEROMETER, "owner:setAccelerometerEnabled(true)",
     [](Ref* owner) {
         // A zero reading is enough, since the row counts calls and does not look at the values.
         EventAcceleration event(Acceleration{});
         inRunningScene(owner, [&] { dispatch(&event); });
     },
     "owner:setAccelerometerEnabled(false)"},
    {"LayerTouch", "cc.Layer", [] { return Layer::create(); }, "owner:registerScriptTouchHandler(f)",
     "owner:unregisterScriptTouchHandler()", handler_type::TOUCHES, "owner:setTouchEnabled(true)",
     [](Ref* owner) { inRunningScene(owner, [] { touchAt(10, 10); }); }},
    {"KeyboardListenerPressed", "cc.EventListenerKeyboard", [] { return EventListenerKeyboard::create(); },
     "owner:registerScriptHandler(f, 38)", nullptr, handler_type::EVENT_KEYBOARD_PRESSED, "",
     [](Ref* owner) { pressKey(owner, true); }},
    {"KeyboardListenerReleased", "cc.EventListenerKeyboard", [] { return EventListenerKeyboard::create(); },
     "owner:registerScriptHandler(f, 39)", nullptr, handler_type::EVENT_KEYBOARD_RELEASED, "",
     [](Ref* owner) { pressKey(owner, false); }},
    {"TouchOneByOneListener", "cc.EventListenerTouchOneByOne", [] { return EventListenerTouchOneByOne::create(); },
     "owner:registerScriptHandler(f, 40)", nullptr, handler_type::EVENT_TOUCH_BEGAN, "",
     [](Ref* owner) { whileListening(owner, [] { touchAt(10, 10); }); }},
    {"TouchAllAtOnceListener", "cc.EventListenerTouchAllAtOnce",
     [] { return EventListenerTouchAllAtOnce::create(); }, "owner:registerScriptHandler(f, 46)", nullptr,
     handler_type::EVENT_TOUCHES_ENDED, "", [](Ref* owner) { whileListening(owner, [] { touchAt(10, 10); }); }},
    {"MouseListener", "cc.EventListenerMouse", [] { return EventListenerMouse::create(); },
     "owner:registerScriptHandler(f, 48)", nullptr, handler_type::EVENT_MOUSE_DOWN, "",
     [](Ref* owner) {
         EventMouse down(EventMouse::MouseEventType::MOUSE_DOWN);
         EventMouse up(EventMouse::MouseEventType::MOUSE_UP);
         // Both events go out in one listening period; `f` is filed for the button going down, so
         // the hit comes from the first.
         whileListening(owner, [&] {
             dispatch(&down);
             dispatch(&up);
         });
     }},
    {"SpineStart", "sp.SkeletonAnimation", [] { return makeSkeleton(); }, "owner:registerSpineEventHandler(f, 0)",
     "owner:unregisterSpineEventHandler(0)", handler_type::SPINE_EVENT_START, "",
     [](Ref* owner) {
         auto* node = static_cast<spine::SkeletonAnimation*>(owner);
         // Setting the animation anew on each fire starts it over, so the start event comes again
         // for the second function.
         node->setAnimation(0, "walk", false);
         node->update(1.0f / 64);
     }},
    {"SpineEvent", "sp.SkeletonAnimation", [] { return makeSkeleton(); }, "owner:registerSpineEventHandler(f, 3.5)",
     "owner:unregisterSpineEventHandler(3)", handler_type::SPINE_EVENT_EVENT, "",
     [](Ref* owner) {
         auto* node = static_cast<spine::SkeletonAnimation*>(owner);
         node->setAnimation(0, "walk", false);
         // Forty steps of 1/64 second play the first 0.625 seconds of the animation, so the event
         // it carries has to lie within that time.
         for (int i = 0; i < 40; ++i)
             node->update(1.0f / 64);
     }},
    {"PhysicsContactBegin", "cc.EventListenerPhysicsContact", [] { return EventListenerPhysicsContact::create(); },
     "owner:registerScriptHandler(f, 53)", nullptr, handler_type::EVENT_PHYSICS_CONTACT_BEGIN, "",
     physicsContactBegins},
};

class FiledHandlersTest : public ManualCallsTest, public ::testing::WithParamInterface<FiledCase>
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        // The Lua state may already hold the module, so it is registered only when its class is
        // absent.
        if (run("return cc.TableView ~= nil") != "true")
            lua_module_register_extension(L);
        // `sp` itself is tested first, since indexing a nil global would raise an error instead of
        // answering false.
        if (run("return sp ~= nil and sp.SkeletonAnimation ~= nil") != "true")
            lua_module_register_spine(L);
        globals.insert(globals.end(), {"owner", "f", "hits"});
    }

    // How often the event reached a filed `f` since the last look.
    int hitsSinceLastLook()
    {
        // std::stoi throws on text that is no number, so `hits` must be set before the first look;
        // the test's opening chunk does that.
        const int hits = std::stoi(run("return hits"));
        run("hits = 0");
        return hits;
    }
    void fire(Ref* owner)
    {
        if (GetParam().fire)
            GetParam().fire(owner);
    }

    // The total can include functions stored by others, so the tests compare it with an earlier
    // count and never with a fixed number.
    int stored() { return std::stoi(run(kStoredFunctions)); }
    // The id filed under the owner for the row's type, 0 when nothing is filed there.
    int filed(Ref* owner) { return ScriptHandlerMgr::getInstance()->getObjectHandler(owner, GetParam().type); }
    // Whether the id filed under the owner is the function now in `f`.
    std::string filedIsF(Ref* owner)
    {
        // Lua compares functions by identity. The test makes a new closure for each registration,
        // so an id still pointing at the earlier one answers false although both have the same
        // text.
        return run("return debug.getregistry().toluafix_refid_function_mapping[" + std::to_string(filed(owner)) +
                   "] == f");
    }
};

TEST_P(FiledHandlersTest, FilesUnderItsTypeReplacesRemovesAndGoesWithTheOwner)
{
    const FiledCase& c = GetParam();
    Ref* owner = c.make();
    ASSERT_NE(owner, nullptr);
    // This reference must come before the pool is cleared, or the owner would be destroyed there.
    // Clearing drops the pool's own reference, which makes the exact count at the end possible.
    owner->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    object_to_luaval(L, c.luaType, owner);
    lua_setglobal(L, "owner");
    ASSERT_EQ(run(std::string("hits = 0 ") + c.setUp), "");
    // Taken after `setUp`, so every later difference comes from the calls under test.
    const int before = stored();
    // Each use puts a new closure in `f`. The trailing space lets the register call or a "return "
    // follow directly.
    const char kCounting[] = "f = function() hits = hits + 1 end ";

    ASSERT_EQ(run(std::string(kCounting) + "return " + c.registerCall), "");
    EXPECT_EQ(stored(), before + 1);
    EXPECT_EQ(filedIsF(owner), "true");
    fire(owner);
    if (c.fire) {
        // More than 0 rather than exactly 1, since one fire may send several events or play many
        // frames.
        EXPECT_GT(hitsSinceLastLook(), 0) << "the event reaches the filed function";
    }

    // A second one of the same type releases the first.
    run(std::string(kCounting) + c.registerCall);
    // Had the first function been kept, the count would be two above the baseline here.
    EXPECT_EQ(stored(), before + 1);
    EXPECT_EQ(filedIsF(owner), "true");
    fire(owner);
    if (c.fire) {
        EXPECT_GT(hitsSinceLastLook(), 0) << "the event reaches the second function";
    }

    if (c.unregisterCall) {
        EXPECT_EQ(run(std::string("return ") + c.unregisterCall), "");
        EXPECT_EQ(filed(owner), 0);
        EXPECT_EQ(stored(), before);
        // Nothing from `setUp` has been undone, so the event is sent just as before and only the
        // missing handler can keep `hits` at 0.
        fire(owner);
        EXPECT_EQ(hitsSinceLastLook(), 0) << "after removal the event calls nothing";
        // Files a third function, so rows with a removal and rows without one both reach the end
        // with one function stored.
        run(std::string(kCounting) + c.registerCall);
    }

    EXPECT_EQ(stored(), before + 1);
    ASSERT_EQ(run(c.finish), "");
    // With both globals gone and a full collection run, Lua no longer keeps the owner, and `f`
    // survives only through its filing.
    run("owner = nil f = nil collectgarbage()");
    // The one reference left is the test's. A scene, dispatcher or Lua object still holding the
    // owner would make this 2 and keep the release below from destroying it.
    EXPECT_EQ(owner->getReferenceCount(), 1u);
    owner->release();
    // Nothing unregistered the last function, so a count back at the baseline shows that
    // destroying the owner released it.
    EXPECT_EQ(stored(), before);
}

// The row's name becomes the last part of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bindings, FiledHandlersTest, ::testing::ValuesIn(kFiledCases),
                         [](const ::testing::TestParamInfo<FiledCase>& info) { return info.param.name; });

using FiledHandlerErrorsTest = ManualCallsTest;

// Counts, receivers and results: each binding keeps the texts of the
// hand-written functions it replaced.
TEST_F(FiledHandlerErrorsTest, CountsReceiversAndResultsOfEveryFiledBinding)
{
    if (run("return cc.TableView ~= nil") != "true")
        lua_module_register_extension(L);
    newNode("node");
    share("item", MenuItem::create(), "cc.MenuItem");
    share("layer", Layer::create(), "cc.Layer");
    share("scroll", extension::ScrollView::create(), "cc.ScrollView");
    share("tableView", extension::TableView::create(nullptr, Size(10, 10)), "cc.TableView");
    share("keyboard", EventListenerKeyboard::create(), "cc.EventListenerKeyboard");
    share("mouse", EventListenerMouse::create(), "cc.EventListenerMouse");
    share("contact", EventListenerPhysicsContact::create(), "cc.EventListenerPhysicsContact");
    // Counted once the shared objects exist, so making them cannot shift the final comparison.
    const int before = std::stoi(run(kStoredFunctions));
    struct Row
    {
        const char* code;
        const char* result;
    };
    // The rows run in order on the same objects. An empty result means the call returned nothing
    // and raised nothing. The counts in the messages leave out the receiver, so a call with no
    // arguments at all reports 0 - 1 = -1.
    const std::vector<Row> rows = {
        {"node:registerScriptHandler()",
         "error: cc.Node:registerScriptHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"cc.Node.registerScriptHandler()",
         "error: cc.Node:registerScriptHandler has wrong number of arguments: -1, was expecting 1\n"},
        {"cc.Node.registerScriptHandler(item, print)", ""},
        {"cc.Node.registerScriptHandler(1, print)", "error: invalid 'cobj' in function 'cc.Node:registerScriptHandler'"},
        {"node:unregisterScriptHandler(1)",
         "error: cc.Node:unregisterScriptHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"cc.Node.unregisterScriptHandler({})", "error: invalid 'cobj' in function 'cc.Node:unregisterScriptHandler'"},
        {"item:registerScriptTapHandler(print, 1)",
         "error: cc.MenuItem:registerScriptTapHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"cc.MenuItem.registerScriptTapHandler(node, print)",
         "error: invalid 'cobj' in function 'cc.MenuItem:registerScriptTapHandler'"},
        {"item:unregisterScriptTapHandler(print)",
         "error: cc.MenuItem:unregisterScriptTapHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"cc.MenuItem.unregisterScriptTapHandler(node)",
         "error: invalid 'cobj' in function 'cc.MenuItem:unregisterScriptTapHandler'"},
        {"layer:registerScriptKeypadHandler()",
         "error: cc.Layer:registerScriptKeypadHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"cc.Layer.registerScriptKeypadHandler(node, print)",
         "error: invalid 'cobj' in function 'cc.Layer:registerScriptKeypadHandler'"},
        {"layer:registerScriptAccelerateHandler(print, print)",
         "error: cc.Layer:registerScriptAccelerateHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"cc.Layer.registerScriptAccelerateHandler(node, print)",
         "error: invalid 'cobj' in function 'cc.Layer:registerScriptAccelerateHandler'"},
        {"scroll:registerScriptHandler(print)",
         "error: cc.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was "
         "expecting 2\n"},
        {"scroll:unregisterScriptHandler()",
         "error: cc.ScrollView:unregisterScriptHandler function of ScrollView  has wrong number of arguments: 0, was "
         "expecting 1\n"},
        {"cc.ScrollView.registerScriptHandler(node, print, 0)", ""},
        {"cc.ScrollView.registerScriptHandler(node, print)",
         "error: cc.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was "
         "expecting 2\n"},
        {"cc.ScrollView.unregisterScriptHandler(1, 0)", ""},
        {"tableView:registerScriptHandler(print)",
         "error: cc.TableView:registerScriptHandler has wrong number of arguments: 1, was expecting 2\n"},
        {"tableView:unregisterScriptHandler(1, 2)",
         "error: cc.TableView:unregisterScriptHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"cc.TableView.registerScriptHandler(scroll, print, 0)", ""},
        {"tableView:unregisterScriptHandler(2)", ""},
        {"layer:unregisterScriptKeypadHandler(1)",
         "error: cc.Layer:unregisterScriptKeypadHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"cc.Layer.unregisterScriptAccelerateHandler(node)",
         "error: invalid 'cobj' in function 'cc.Layer:unregisterScriptAccelerateHandler'"},
        {"layer:unregisterScriptTouchHandler(print)",
         "error: cc.Layer:unregisterScriptTouchHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"cc.Layer.unregisterScriptTouchHandler(nil)",
         "error: invalid 'cobj' in function 'cc.Layer:unregisterScriptTouchHandler'"},
        {"keyboard:registerScriptHandler(print)",
         "error: cc.EventListenerKeyboard:registerScriptHandler has wrong number of arguments: 1, was expecting 2\n"},
        {"cc.EventListenerMouse.registerScriptHandler(keyboard, print, 48)",
         "error: invalid 'cobj' in function 'cc.EventListenerMouse:registerScriptHandler'"},
        {"keyboard:registerScriptHandler(print, 40)", ""},
        {"mouse:registerScriptHandler(print, 'x')", ""},
        {"contact:registerScriptHandler(print)",
         "error: 'registerScriptHandler' has wrong number of arguments: 1, was expecting 2\n"},
        {"contact:registerScriptHandler(print, 52)", ""},
        {"cc.EventListenerPhysicsContact.registerScriptHandler(nil, print, 53)", ""},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs, each
    // with its code.
    for (const Row& row : rows)
        EXPECT_EQ(run(std::string("return ") + row.code), row.result) << row.code;
    // A type out of a listener's range, or no live receiver, stores no function.
    EXPECT_EQ(std::stoi(run(kStoredFunctions)), before + 1) << "only the menu item filed under NODE";
}

} // namespace
} // namespace bindingtest
