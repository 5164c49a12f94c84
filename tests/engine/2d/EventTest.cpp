/*
 * Checks how input and custom events travel from the view or a direct dispatch to their listeners:
 * in what order, how far, and what happens when listeners pause, leave or return in between.
 * Listeners append short strings to a log that is compared whole, so order and silence are tested
 * along with content. A frame is more than drawing here: it applies scene changes, settles the
 * ends owed for held presses and drains the autorelease pool, so where a test calls it matters.
 * Listeners are borrowed pointers unless a test retains them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// Injects one touch through the view at a GL point of the 480x320 view.
class TouchDriver
{
public:
    // The view is borrowed and must outlive the driver. The driver keeps no record of touches, so
    // a test that leaves touch 1 down has to pass another id to begin a fresh one.
    explicit TouchDriver(GLView* view) : _view(view) {}
    void began(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesBegin, x, y, id); }
    void moved(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesMove, x, y, id); }
    void ended(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesEnd, x, y, id); }

private:
    // The public calls differ only in the view handler they name. Flipping y with 320 undoes the
    // view's downward axis, so began(10, 10) is sent as (10, 310) and read by listeners as (10,
    // 10). This holds only while frame and design sizes are equal; tests that scale the view call
    // its handlers directly.
    void send(void (GLView::*handler)(int, intptr_t[], float[], float[]), float x, float y, intptr_t id)
    {
        intptr_t ids[] = {id};
        float xs[] = {x};
        float ys[] = {320 - y};
        (_view->*handler)(1, ids, xs, ys);
    }
    GLView* _view;
};

// Holds the log that the listeners write to and the helpers that make them. The callbacks capture
// the fixture by pointer and strings and flags by value, so they stay usable after the helper has
// returned.
class EventTest : public EngineTest
{
protected:
    // A node on the scene at z order `z` with a one-by-one listener that
    // records "<name>:<phase>" and claims touches when `claim` is set.
    Node* touchNode(const std::string& name, int z, bool claim, bool swallow)
    {
        Node* node = Node::create();
        scene->addChild(node, z);
        auto* listener = EventListenerTouchOneByOne::create();
        // Swallowing counts only together with a claim: a listener that returns false from
        // onTouchBegan lets the touch go on, whatever this flag says.
        listener->setSwallowTouches(swallow);
        listener->onTouchBegan = [=](Touch*, Event*) { log.push_back(name + ":began"); return claim; };
        listener->onTouchMoved = [=](Touch*, Event*) { log.push_back(name + ":moved"); };
        listener->onTouchEnded = [=](Touch*, Event*) { log.push_back(name + ":ended"); };
        node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        return node;
    }
    EventListenerTouchOneByOne* fixedListener(const std::string& name, int priority)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        // Never claims the touch, so every listener further down the order is still asked and the
        // log shows the complete order.
        listener->onTouchBegan = [=](Touch*, Event*) { log.push_back(name + ":began"); return false; };
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, priority);
        return listener;
    }

    // A node under `parent` whose keyboard (repeats too), mouse, one-by-one
    // and all-at-once touch listeners record "<who>:<what they heard>".
    Node* listenForAll(Node* parent, const std::string& who)
    {
        using Key = EventKeyboard::KeyCode;
        // After the helper returns, the node is held by its parent and, until the next frame, by
        // the autorelease pool. A test that removes it and uses it later has to retain it.
        Node* node = Node::create();
        parent->addChild(node);
        EventDispatcher* dispatcher = node->getEventDispatcher();
        auto* keys = EventListenerKeyboard::create();
        keys->setHearsRepeats(true);
        keys->onKeyPressed = [=](Key key, Event* e) {
            // Repeats get a word of their own, so a repeat that arrives wrongly cannot pass for a
            // new press.
            log.push_back(who + (static_cast<EventKeyboard*>(e)->isRepeat() ? ":repeat " : ":down ") +
                          std::to_string(int(key)));
        };
        keys->onKeyReleased = [=](Key key, Event*) { log.push_back(who + ":up " + std::to_string(int(key))); };
        dispatcher->addEventListenerWithSceneGraphPriority(keys, node);
        auto* mouse = EventListenerMouse::create();
        mouse->onMouseDown = [=](EventMouse*) { log.push_back(who + ":press"); };
        mouse->onMouseUp = [=](EventMouse*) { log.push_back(who + ":let go"); };
        dispatcher->addEventListenerWithSceneGraphPriority(mouse, node);
        auto* one = EventListenerTouchOneByOne::create();
        one->onTouchBegan = [=](Touch*, Event*) { log.push_back(who + ":began"); return true; };
        one->onTouchMoved = [=](Touch*, Event*) { log.push_back(who + ":moved"); };
        one->onTouchEnded = [=](Touch*, Event*) { log.push_back(who + ":ended"); };
        one->onTouchCancelled = [=](Touch*, Event*) { log.push_back(who + ":cancelled"); };
        dispatcher->addEventListenerWithSceneGraphPriority(one, node);
        // There is no callback for the start of touches, so a press logs nothing for this
        // listener. It is still told of the moves, the end and the cancel.
        auto* all = EventListenerTouchAllAtOnce::create();
        all->onTouchesMoved = [=](const std::vector<Touch*>&, Event*) { log.push_back(who + ":all moved"); };
        all->onTouchesEnded = [=](const std::vector<Touch*>&, Event*) { log.push_back(who + ":all ended"); };
        all->onTouchesCancelled = [=](const std::vector<Touch*>&, Event*) { log.push_back(who + ":all cancelled"); };
        dispatcher->addEventListenerWithSceneGraphPriority(all, node);
        return node;
    }

    // Holds the right arrow, the left button and a touch at (10, 10).
    void pressAll(TouchDriver& touch)
    {
        // The order of key, button and touch is the order in which the tests expect the logged
        // lines. Nothing is let go here, so a later letGoAll() has to complete the press.
        view->handleKey(EventKeyboard::KeyCode::KEY_RIGHT_ARROW, true);
        view->handleMouse(EventMouse::MouseEventType::MOUSE_DOWN, 10, 10, EventMouse::MouseButton::BUTTON_LEFT);
        touch.began(10, 10);
    }
    // The held right arrow repeats and is let go, the button let go; the
    // touch moves and ends.
    void letGoAll(TouchDriver& touch)
    {
        // The arguments after the key say that it is down and that this is a repeat. The repeat
        // comes before the release, as a repeat of a key already up would belong to no press.
        view->handleKey(EventKeyboard::KeyCode::KEY_RIGHT_ARROW, true, true);
        view->handleKey(EventKeyboard::KeyCode::KEY_RIGHT_ARROW, false);
        view->handleMouse(EventMouse::MouseEventType::MOUSE_UP, 10, 10, EventMouse::MouseButton::BUTTON_LEFT);
        touch.moved(12, 12);
        touch.ended(12, 12);
    }

    std::vector<std::string> log;
};

} // namespace

TEST_F(EventTest, ClaimedTouchesFollowTheirListenerAndSwallowingStopsLowerOnes)
{
    touchNode("low", 0, true, false);
    // The node with the higher z order is asked first. It claims and swallows, so "low" is not
    // even offered the touch, though it would have claimed it.
    touchNode("top", 1, true, true);
    TouchDriver touch(view);
    touch.began(10, 10);
    touch.moved(12, 12);
    touch.ended(12, 12);
    EXPECT_EQ((std::vector<std::string>{"top:began", "top:moved", "top:ended"}), log);
}

TEST_F(EventTest, WithoutSwallowingEveryClaimingListenerFollowsTheTouch)
{
    touchNode("low", 0, true, false);
    touchNode("top", 1, true, false);
    // This listener has swallowing switched on but refuses the touch. It is asked first and then
    // left out, and the touch goes on to the two below, which both claim it.
    touchNode("refuses", 2, false, true);
    TouchDriver touch(view);
    touch.began(10, 10);
    touch.ended(10, 10);
    EXPECT_EQ((std::vector<std::string>{"refuses:began", "top:began", "low:began", "top:ended", "low:ended"}), log);
}

TEST_F(EventTest, FixedPrioritiesSurroundTheSceneGraphInOrder)
{
    // The listeners are added out of order on purpose, so the expected sequence can come only from
    // sorting: negative priorities rising, then the scene graph from front to back, then positive
    // priorities rising.
    fixedListener("plus2", 2);
    fixedListener("minus1", -1);
    touchNode("child", 0, false, false);
    Node* parent = touchNode("parent", 1, false, false);
    // A child is drawn above its parent, so it is asked first.
    auto* childListener = EventListenerTouchOneByOne::create();
    childListener->onTouchBegan = [&](Touch*, Event*) { log.push_back("nested:began"); return false; };
    Node* nested = Node::create();
    parent->addChild(nested);
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(childListener, nested);
    fixedListener("minus5", -5);
    fixedListener("plus1", 1);

    TouchDriver(view).began(5, 5);
    EXPECT_EQ((std::vector<std::string>{"minus5:began", "minus1:began", "nested:began", "parent:began",
                                        "child:began", "plus1:began", "plus2:began"}),
              log);

    log.clear();
    // The change of z order must reach the dispatcher's sorting after the listeners have already
    // been sorted once. The whole branch moves behind "child", yet "nested" still comes before its
    // own parent.
    parent->setLocalZOrder(-1); // now drawn below "child"
    // Touch 1 is still down from the first round, so a new id is needed for another start.
    TouchDriver(view).began(5, 5, 2);
    EXPECT_EQ((std::vector<std::string>{"minus5:began", "minus1:began", "child:began", "nested:began",
                                        "parent:began", "plus1:began", "plus2:began"}),
              log);
}

TEST_F(EventTest, AllAtOnceListenersGetTheTouchesNobodySwallowed)
{
    Node* node = Node::create();
    scene->addChild(node);
    auto* all = EventListenerTouchAllAtOnce::create();
    std::vector<size_t> sizes;
    all->onTouchesBegan = [&](const std::vector<Touch*>& touches, Event*) { sizes.push_back(touches.size()); };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(all, node);

    auto* swallower = EventListenerTouchOneByOne::create();
    swallower->setSwallowTouches(true);
    // Of the touches at x 50, 150 and 250 this claims just the first, and with swallowing on it
    // vanishes from the batch the other listener gets.
    swallower->onTouchBegan = [](Touch* t, Event*) { return t->getLocation().x < 100; };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(swallower, -1);

    intptr_t ids[] = {1, 2, 3};
    float xs[] = {50, 150, 250};
    float ys[] = {10, 10, 10};
    view->handleTouchesBegin(3, ids, xs, ys);
    // The two remaining touches arrive together in one call, not in a call for each.
    ASSERT_EQ(1u, sizes.size());
    EXPECT_EQ(2u, sizes[0]);
}

TEST_F(EventTest, ListenersMayBeRemovedOrAddedDuringADispatch)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    EventListenerCustom* second = nullptr;
    EventListenerCustom* added = nullptr;
    std::vector<std::string> calls;
    // The callback names listeners that are created further down, so it captures the variables by
    // reference. They are set before the first dispatch.
    auto* first = EventListenerCustom::create("ping", [&](EventCustom*) {
        calls.push_back("first");
        // This runs on the second dispatch too, when "second" is already out. The pointer is still
        // valid then because no frame has drained the autorelease pool, so a frame must not be put
        // between the two dispatches.
        dispatcher->removeEventListener(second);
        if (!added) {
            added = EventListenerCustom::create("ping", [&](EventCustom*) { calls.push_back("added"); });
            dispatcher->addEventListenerWithFixedPriority(added, 5);
        }
    });
    second = EventListenerCustom::create("ping", [&](EventCustom*) { calls.push_back("second"); });
    EventListenerCustom* selfRemoving = nullptr;
    selfRemoving = EventListenerCustom::create("ping", [&](EventCustom*) {
        calls.push_back("self");
        dispatcher->removeEventListener(selfRemoving);
    });
    dispatcher->addEventListenerWithFixedPriority(first, 1);
    dispatcher->addEventListenerWithFixedPriority(second, 2);
    dispatcher->addEventListenerWithFixedPriority(selfRemoving, 3);

    dispatcher->dispatchCustomEvent("ping");
    // The removed listener is skipped although its turn had not come, the one added during the
    // dispatch waits for the next event, and the one that removes itself still finishes its call.
    EXPECT_EQ((std::vector<std::string>{"first", "self"}), calls);
    calls.clear();
    dispatcher->dispatchCustomEvent("ping");
    EXPECT_EQ((std::vector<std::string>{"first", "added"}), calls);
    // What remains is "first" and "added"; the other two took themselves out or were removed.
    EXPECT_EQ(2u, dispatcher->getListenerCount());
}

TEST_F(EventTest, ARemovedNodesListenersPauseAndGoWithTheNode)
{
    Node* node = touchNode("gone", 0, true, true);
    // No frame has run since the node was made, so the autorelease pool still holds it. That gives
    // a moment in which the node is off the scene but its listener is still counted.
    node->removeFromParent();
    TouchDriver(view).began(5, 5);
    EXPECT_TRUE(log.empty()); // paused while off stage
    EXPECT_EQ(1u, director->getEventDispatcher()->getListenerCount());
    frame(); // the frame's autorelease drain destroys the node
    EXPECT_EQ(0u, director->getEventDispatcher()->getListenerCount());
}

TEST_F(EventTest, ListenersPauseWithTheirNode)
{
    Node* offstage = Node::create();
    // The node is taken in and out of the scene across the test, so the test holds it itself.
    offstage->retain();
    auto* listener = EventListenerKeyboard::create();
    int keys = 0;
    listener->onKeyReleased = [&](EventKeyboard::KeyCode, Event*) { ++keys; };
    // The node is not on a running scene yet, so the listener starts out paused and the first key
    // event must pass it by.
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, offstage);
    view->handleKey(EventKeyboard::KeyCode::KEY_BACKSPACE, false);
    EXPECT_EQ(0, keys);
    // Joining the running scene wakes the listener without any call to the dispatcher. The key is
    // only ever released here, and a release without a press goes to every listener that is shown.
    scene->addChild(offstage);
    view->handleKey(EventKeyboard::KeyCode::KEY_BACKSPACE, false);
    EXPECT_EQ(1, keys);
    offstage->removeFromParentAndCleanup(false);
    view->handleKey(EventKeyboard::KeyCode::KEY_BACKSPACE, false);
    EXPECT_EQ(1, keys);
    offstage->release();
}

TEST_F(EventTest, StopPropagationAndDisabledListeners)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    std::vector<int> codes;
    auto* stopper = EventListenerKeyboard::create();
    // The event is stopped after this listener has noted it, so the one at priority 2 must stay
    // silent. F1 has the number 47, and the later listener writes -1 to tell itself apart.
    stopper->onKeyPressed = [&](EventKeyboard::KeyCode code, Event* e) {
        codes.push_back(static_cast<int>(code));
        e->stopPropagation();
    };
    auto* later = EventListenerKeyboard::create();
    later->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) { codes.push_back(-1); };
    dispatcher->addEventListenerWithFixedPriority(stopper, 1);
    dispatcher->addEventListenerWithFixedPriority(later, 2);
    view->handleKey(EventKeyboard::KeyCode::KEY_F1, true);
    EXPECT_EQ(std::vector<int>{47}, codes);

    // A disabled listener is not called, so it cannot stop the event either. The list still holds
    // the 47 from the first round, and only the -1 is new.
    stopper->setEnabled(false);
    view->handleKey(EventKeyboard::KeyCode::KEY_F1, true);
    EXPECT_EQ((std::vector<int>{47, -1}), codes);
}

TEST_F(EventTest, CustomEventsCarryTheirData)
{
    int payload = 99;
    void* received = nullptr;
    director->getEventDispatcher()->addCustomEventListener("APP.EVENT", [&](EventCustom* e) { received = e->getUserData(); });
    // An event of another name goes first, to show that the name decides who is called and not
    // merely that something was sent.
    director->getEventDispatcher()->dispatchCustomEvent("OTHER", &payload);
    EXPECT_EQ(nullptr, received);
    director->getEventDispatcher()->dispatchCustomEvent("APP.EVENT", &payload);
    // Compares addresses: the data travels as a plain pointer and reaches the listener as the one
    // that was sent. The sender keeps ownership.
    EXPECT_EQ(&payload, received);
}

namespace {
// Counts the events that pass through and hands each on to the base class, so dispatching works as
// usual. The count shows that the director's dispatcher was really exchanged.
class CountingDispatcher : public EventDispatcher
{
public:
    void dispatchEvent(Event* event) override
    {
        ++dispatched;
        EventDispatcher::dispatchEvent(event);
    }
    int dispatched = 0;
};
} // namespace

TEST_F(EventTest, AReplacedDispatcherKeepsTheListenersAndReceivesTheEvents)
{
    touchNode("before", 0, true, true);
    auto* replacement = new CountingDispatcher();
    replacement->setEnabled(true);
    director->setEventDispatcher(replacement);
    // The director holds the replacement from here on, so the test gives up its own reference but
    // may keep using the pointer.
    replacement->release();
    // Added after the exchange, in front of the older node, and claims nothing. The touch
    // therefore runs through both, which shows old and new listeners sorted together in one
    // dispatcher.
    touchNode("after", 1, false, false);

    TouchDriver(view).began(5, 5);
    EXPECT_EQ((std::vector<std::string>{"after:began", "before:began"}), log);
    EXPECT_GE(replacement->dispatched, 1);
    EXPECT_EQ(replacement, scene->getEventDispatcher());
}

TEST_F(EventTest, ViewTurnsFramePixelsIntoGLPointsOfTheDesignResolution)
{
    view->setFrameSize(960, 640);
    // The frame is twice the design size in both directions, so frame pixels are halved on their
    // way to a listener.
    view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(Size(480, 320), director->getWinSize());
    std::vector<Vec2> began;
    std::vector<Vec2> inView;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch* t, Event*) {
        began.push_back(t->getLocation());
        inView.push_back(t->getLocationInView());
        return true;
    };
    // The deltas go into the same list as the start position, which is why the list has two
    // entries after the move.
    listener->onTouchMoved = [&](Touch* t, Event*) { began.push_back(t->getDelta()); };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    intptr_t id[] = {7};
    float x[] = {100}, y[] = {40};
    view->handleTouchesBegin(1, id, x, y);
    x[0] = 110;
    view->handleTouchesMove(1, id, x, y);
    ASSERT_EQ(2u, began.size());
    // Pixel (100, 40) becomes (50, 20) in the view, and with y turned upwards (50, 320 - 20) =
    // (50, 300). The move by 10 pixels gives a delta of 5.
    EXPECT_EQ(Vec2(50, 300), began[0]);
    EXPECT_EQ(Vec2(50, 20), inView[0]);
    EXPECT_EQ(Vec2(5, 0), began[1]);
    EXPECT_EQ(1u, view->getAllTouches().size());
    view->handleTouchesEnd(1, id, x, y);
    EXPECT_TRUE(view->getAllTouches().empty());
    view->handleTouchesMove(1, id, x, y); // a touch that is not down is ignored
    EXPECT_EQ(2u, began.size());
}

TEST_F(EventTest, LayerTouchModesCallItsHandlers)
{
    // Counts the calls of each touch mode separately, so a layer that answered in both modes, or
    // in the old one after a switch, would be noticed.
    struct Probe : Layer
    {
        bool onTouchBegan(Touch*, Event*) override { ++single; return true; }
        void onTouchesBegan(const std::vector<Touch*>& t, Event*) override { multi += static_cast<int>(t.size()); }
        int single = 0, multi = 0;
    };
    auto* layer = new Probe();
    // A layer made with new has to be initialised and put in the autorelease pool by hand, as a
    // create() function would do. The scene then keeps it alive.
    layer->init();
    layer->autorelease();
    scene->addChild(layer);
    layer->setTouchEnabled(true);
    TouchDriver(view).began(1, 1, 1);
    EXPECT_EQ(1, layer->multi);
    // Switching the mode while touch is on has to exchange the layer's listener: multi stays at 1
    // when the second touch arrives. Each touch has its own id because none of them is ended.
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    TouchDriver(view).began(1, 1, 2);
    EXPECT_EQ(1, layer->single);
    EXPECT_EQ(1, layer->multi);
    layer->setTouchEnabled(false);
    TouchDriver(view).began(1, 1, 3);
    EXPECT_EQ(1, layer->single);
    // Switching touch off must take the listener out, not just silence it.
    EXPECT_EQ(0u, director->getEventDispatcher()->getListenerCount());
}

TEST_F(EventTest, CustomEventNamedLikeABuiltInListenerListReachesNoTouchListener)
{
    touchNode("touch", 0, true, true);
    EventDispatcher* dispatcher = director->getEventDispatcher();
    // The names are the ids under which the dispatcher keeps the touch listeners. A custom event
    // so named carries no touch, and handing it to a touch listener would treat it as something it
    // is not.
    for (const std::string& name : {EventListenerTouchOneByOne::LISTENER_ID, EventListenerTouchAllAtOnce::LISTENER_ID}) {
        SCOPED_TRACE(name);
        auto* all = EventListenerTouchAllAtOnce::create();
        all->onTouchesBegan = [](const std::vector<Touch*>&, Event*) {};
        // Makes sure that a list with the all-at-once id exists while the custom event is sent;
        // the one-by-one list comes from the node above.
        dispatcher->addEventListenerWithFixedPriority(all, 1);
        dispatcher->dispatchCustomEvent(name);
        dispatcher->removeEventListener(all);
    }
    EXPECT_TRUE(log.empty());
    TouchDriver(view).began(5, 5); // the touch listener still works
    EXPECT_EQ(std::vector<std::string>{"touch:began"}, log);
}

TEST_F(EventTest, SettingARenderViewportLeavesTouchMappingAlone)
{
    view->setFrameSize(960, 640);
    view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    const Rect design = view->getViewPortRect();
    view->setViewPortInPoints(10, 20, 100, 50);
    // With two pixels to a point, (10, 20, 100, 50) becomes (20, 40, 200, 100).
    EXPECT_EQ(Rect(20, 40, 200, 100), view->getViewportInPixels());
    director->setViewport();
    EXPECT_EQ(design, view->getViewPortRect());

    std::vector<Vec2> began;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch* t, Event*) { began.push_back(t->getLocation()); return false; };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    intptr_t id[] = {1};
    float x[] = {100}, y[] = {40};
    view->handleTouchesBegin(1, id, x, y);
    ASSERT_EQ(1u, began.size());
    // The same arithmetic as without the extra viewport: 100 / 2 = 50 across and 320 - 40 / 2 =
    // 300 up. Had the render viewport leaked into the mapping, its offset would show here.
    EXPECT_EQ(Vec2(50, 300), began[0]);
}

TEST(KeyCodeTest, ScriptVisibleNumbersFollowTheEngineNumbering)
{
    using K = EventKeyboard::KeyCode;
    // Fixes points along the numbering, so a key inserted or removed between them shifts a number
    // and fails. A to Z, for example, runs from 124 to 149, exactly 26 codes, and F1 to F12 from
    // 47 to 58. KEY_BACK and KEY_ESCAPE share the number 6.
    const struct
    {
        K code;
        int number;
    } cases[] = {
        {K::KEY_NONE, 0},        {K::KEY_ESCAPE, 6},        {K::KEY_BACKSPACE, 7},       {K::KEY_MENU, 18},
        {K::KEY_END, 24},        {K::KEY_LEFT_ARROW, 26},   {K::KEY_RIGHT_ARROW, 27},    {K::KEY_UP_ARROW, 28},
        {K::KEY_DOWN_ARROW, 29}, {K::KEY_KP_ENTER, 35},     {K::KEY_KP_HOME, 36},        {K::KEY_F1, 47},
        {K::KEY_F2, 48},         {K::KEY_F12, 58},          {K::KEY_SPACE, 59},          {K::KEY_0, 76},
        {K::KEY_A, 124},         {K::KEY_Z, 149},           {K::KEY_ENTER, 164},         {K::KEY_BACK, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.number, static_cast<int>(c.code));
}

TEST_F(EventTest, MouseAndAccelerationListenersGetTheirEvents)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    std::vector<std::string> seen;
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [&](EventMouse* e) {
        // Turned into integers, the values compare as plain text. The press at frame y 20 is
        // logged as 300, since 320 - 20 = 300, and the right button has the number 1.
        seen.push_back("down " + std::to_string(static_cast<int>(e->getMouseButton())) + " " +
                       std::to_string(static_cast<int>(e->getLocation().y)) + " cursor " +
                       std::to_string(static_cast<int>(e->getCursorX())) + "," +
                       std::to_string(static_cast<int>(e->getCursorY())));
    };
    mouse->onMouseMove = [&](EventMouse* e) { seen.push_back("move " + std::to_string(static_cast<int>(e->getDelta().x))); };
    mouse->onMouseScroll = [&](EventMouse* e) { seen.push_back("scroll " + std::to_string(static_cast<int>(e->getScrollY()))); };
    dispatcher->addEventListenerWithFixedPriority(mouse, 1);
    auto* acc = EventListenerAcceleration::create(
        [&](Acceleration* a, Event*) { seen.push_back("acc " + std::to_string(static_cast<int>(a->x))); });
    dispatcher->addEventListenerWithFixedPriority(acc, 1);

    view->handleMouse(EventMouse::MouseEventType::MOUSE_DOWN, 10, 20, EventMouse::MouseButton::BUTTON_RIGHT);
    // The pointer was at x 10 for the press and is at 14 now, so the delta is 4 even though no
    // earlier move was sent.
    view->handleMouse(EventMouse::MouseEventType::MOUSE_MOVE, 14, 20); // the delta spans two events
    view->handleMouse(EventMouse::MouseEventType::MOUSE_SCROLL, 11, 20, EventMouse::MouseButton::BUTTON_UNSET, 0, -3);
    Acceleration value;
    value.x = 2;
    // The acceleration event is built on the stack and dispatched directly, so this part does not
    // pass through the view.
    EventAcceleration event(value);
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ((std::vector<std::string>{"down 1 300 cursor 10,300", "move 4", "scroll -3", "acc 2"}), seen)
        << "the cursor is in view coordinates with y up, as the location";
}

TEST_F(EventTest, TouchListenersRemovedOrTheirNodeDestroyedDuringATouchAreSkipped)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    // "top" takes away the node of "middle" (destroying it) and removes "bottom".
    Node* middleNode = touchNode("middle", 1, true, false);
    auto* bottom = EventListenerTouchOneByOne::create();
    bottom->onTouchBegan = [&](Touch*, Event*) { log.push_back("bottom:began"); return true; };
    dispatcher->addEventListenerWithFixedPriority(bottom, 1);
    Node* topNode = Node::create();
    scene->addChild(topNode, 2);
    auto* top = EventListenerTouchOneByOne::create();
    // Runs for the first touch only. It uses middleNode, which it destroys, and it must not be
    // called again; the listener removes itself when that touch ends, so the second touch finds
    // nobody.
    top->onTouchBegan = [&](Touch*, Event*) {
        log.push_back("top:began");
        middleNode->removeFromParent();
        dispatcher->removeEventListener(bottom);
        return true;
    };
    top->onTouchEnded = [&](Touch*, Event*) {
        log.push_back("top:ended");
        dispatcher->removeEventListener(top);
    };
    // Swallowing is not switched on by the test, and the nodes below would claim the touch. Their
    // silence comes from being taken away before their turn in the same dispatch.
    dispatcher->addEventListenerWithSceneGraphPriority(top, topNode);
    frame(); // middleNode's last reference was the pool's: removal destroyed it

    TouchDriver touch(view);
    touch.began(5, 5);
    touch.moved(6, 6);
    touch.ended(6, 6);
    touch.began(5, 5, 2);
    EXPECT_EQ((std::vector<std::string>{"top:began", "top:ended"}), log);
    // All three are gone by now: one with its node, one removed by "top", and "top" by its own
    // hand.
    EXPECT_EQ(0u, dispatcher->getListenerCount());
}

TEST_F(EventTest, PausingForATargetReachesChildrenOnlyWhenRecursive)
{
    Node* parent = touchNode("parent", 0, false, false);
    Node* child = Node::create();
    parent->addChild(child);
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch*, Event*) { log.push_back("child:began"); return false; };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, child);
    EventDispatcher* dispatcher = director->getEventDispatcher();

    // Without the second argument only the parent's own listeners pause, so the child goes on
    // hearing although it hangs below a paused node.
    dispatcher->pauseEventListenersForTarget(parent);
    TouchDriver(view).began(5, 5, 1);
    EXPECT_EQ(std::vector<std::string>{"child:began"}, log);
    dispatcher->pauseEventListenersForTarget(parent, true);
    TouchDriver(view).began(5, 5, 2);
    // The log still has just the entry of the first touch, so the recursive pause silenced the
    // child as well.
    EXPECT_EQ(std::vector<std::string>{"child:began"}, log);
    dispatcher->resumeEventListenersForTarget(parent, true);
    TouchDriver(view).began(5, 5, 3);
    // The resume reaches both again, and the child is asked before its parent. The first entry is
    // left over from before the recursive pause.
    EXPECT_EQ((std::vector<std::string>{"child:began", "child:began", "parent:began"}), log);
}

TEST_F(EventTest, LayerKeyboardAndAccelerometerSwitchesCallItsHandlers)
{
    struct Probe : Layer
    {
        // Releases are stored as negative numbers, so one list shows both the kind and the order
        // of the key events: Backspace down and up gives 7 and -7.
        void onKeyPressed(EventKeyboard::KeyCode k, Event*) override { keys.push_back(static_cast<int>(k)); }
        void onKeyReleased(EventKeyboard::KeyCode k, Event*) override { keys.push_back(-static_cast<int>(k)); }
        void onAcceleration(Acceleration* a, Event*) override { accelerations.push_back(a->y); }
        std::vector<int> keys;
        std::vector<double> accelerations;
    };
    auto* layer = new Probe();
    layer->init();
    layer->autorelease();
    scene->addChild(layer);
    Acceleration value;
    value.y = 0.5;
    EventAcceleration acceleration(value);

    layer->setKeyboardEnabled(true);
    layer->setAccelerometerEnabled(true);
    EXPECT_TRUE(layer->isKeyboardEnabled());
    // The switch on the layer also has to turn the device's sensor on, and off again below;
    // registering a listener alone would not be enough.
    EXPECT_TRUE(Device::isAccelerometerEnabled());
    view->handleKey(EventKeyboard::KeyCode::KEY_BACKSPACE, true);
    view->handleKey(EventKeyboard::KeyCode::KEY_BACKSPACE, false);
    director->getEventDispatcher()->dispatchEvent(&acceleration);
    EXPECT_EQ((std::vector<int>{7, -7}), layer->keys);
    EXPECT_EQ(std::vector<double>{0.5}, layer->accelerations);

    layer->setKeyboardEnabled(false);
    layer->setAccelerometerEnabled(false);
    EXPECT_FALSE(Device::isAccelerometerEnabled());
    // Sends the same sorts of events again after both switches are off. The lists must keep their
    // sizes, which shows that nothing arrived.
    view->handleKey(EventKeyboard::KeyCode::KEY_MENU, true);
    director->getEventDispatcher()->dispatchEvent(&acceleration);
    EXPECT_EQ(2u, layer->keys.size());
    EXPECT_EQ(1u, layer->accelerations.size());
    EXPECT_EQ(0u, director->getEventDispatcher()->getListenerCount());
}

TEST_F(EventTest, AListenerIsAddedOnceAndOnlyWithItsCallbacks)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    Node* node = touchNode("node", 0, false, false);
    // Has to exist before the calls it is to observe, as the refusals are told apart by their log
    // messages.
    LogCapture captured;
    auto* listener = EventListenerKeyboard::create();
    dispatcher->addEventListenerWithFixedPriority(listener, 1); // no key callback yet
    // The single listener counted is the one that touchNode() added, so the keyboard listener
    // without callbacks was turned away.
    EXPECT_EQ(1u, dispatcher->getListenerCount());
    listener->onKeyPressed = [](EventKeyboard::KeyCode, Event*) {};
    // Now that it has a callback the first add succeeds. The two after it are refused, whether
    // they use another priority or the scene graph, so the count rises by one.
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    dispatcher->addEventListenerWithFixedPriority(listener, 2);
    dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    // Fixed priority 0 is refused with a message of its own. The count is checked after it, so
    // this listener must not have been kept either.
    dispatcher->addEventListenerWithFixedPriority(EventListenerKeyboard::create(), 0);
    EXPECT_EQ(2u, dispatcher->getListenerCount());
    EXPECT_TRUE(captured.contains("-----EventDispatcher: the listener is already added----"));
    EXPECT_TRUE(captured.contains("-----EventDispatcher: fixed priority 0 is reserved for scene-graph listeners----"));
}

// Each event name used once and let go leaves the dispatcher as it was: a
// list that empties goes, also when its listener is removed while an event
// is dispatched to it (then once the dispatch ends).
TEST_F(EventTest, ListsOfEventNamesUsedOnceGoWhenTheyEmpty)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    // The starting count is taken as found, so the test does not depend on what the engine has
    // registered for itself.
    const size_t lists = dispatcher->getListenerListCount();
    int heard = 0;
    for (int i = 0; i < 50000; ++i) {
        const std::string name = "once " + std::to_string(i);
        EventListenerCustom* listener = nullptr;
        const bool removedInDispatch = i % 2 == 0;
        // The flag is captured by value and the listener by reference, as the pointer is assigned
        // only when create() returns. Even rounds remove the listener from inside its callback,
        // odd ones after the dispatch, so both paths are covered 25000 times.
        listener = EventListenerCustom::create(name, [&, removedInDispatch](EventCustom*) {
            ++heard;
            if (removedInDispatch)
                dispatcher->removeEventListener(listener);
        });
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        EventCustom event(name);
        dispatcher->dispatchEvent(&event);
        if (!removedInDispatch)
            dispatcher->removeEventListener(listener);
        // No frame runs in this loop, so the autoreleased listeners would pile up to the last
        // round. Emptying the pool now and then keeps memory flat.
        if (i % 1000 == 0)
            PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_EQ(heard, 50000);
    EXPECT_EQ(dispatcher->getListenerListCount(), lists);

    // A list that empties in a dispatch of another name stays whole for it.
    int pings = 0;
    auto* pong = EventListenerCustom::create("pong", [&](EventCustom*) {});
    auto* ping = EventListenerCustom::create("ping", [&](EventCustom*) {
        ++pings;
        // Empties the list of "pong" while a dispatch of "ping" is under way, then sends "pong"
        // into that emptied list. The nested dispatch has to find the list in order and call
        // nobody.
        dispatcher->removeEventListener(pong);
        EventCustom inner("pong");
        dispatcher->dispatchEvent(&inner);
    });
    dispatcher->addEventListenerWithFixedPriority(pong, 1);
    dispatcher->addEventListenerWithFixedPriority(ping, 1);
    EventCustom event("ping");
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(pings, 1);
    EXPECT_FALSE(dispatcher->hasEventListener("pong"));
    // Only the list of "ping" is left on top of the starting count. The one of "pong" has gone
    // once the outer dispatch ended, without a further call.
    EXPECT_EQ(dispatcher->getListenerListCount(), lists + 1);
    dispatcher->removeEventListener(ping);
    EXPECT_EQ(dispatcher->getListenerListCount(), lists);
}

// Switched off and on again, the dispatcher settles what it missed: touches
// still down are cancelled and their moves and end heard no more; a key let
// go meanwhile is released to the listeners that heard it go down, once for
// each of its presses let go (Enter and keypad Enter share a code), and one
// removed meanwhile hears the release of each press it heard; what went
// down meanwhile repeats and goes up unheard.
TEST_F(EventTest, SwitchedOnAgainTheDispatcherSettlesWhatItMissed)
{
    using Key = EventKeyboard::KeyCode;
    EventDispatcher* dispatcher = director->getEventDispatcher();
    const auto keyListener = [&](const std::string& who) {
        auto* keys = EventListenerKeyboard::create();
        keys->setHearsRepeats(true);
        // Repeats are heard and written as "down" too, so a repeat that should go unheard would
        // spoil the log below.
        keys->onKeyPressed = [=](Key key, Event*) { log.push_back(who + ":down " + std::to_string(int(key))); };
        keys->onKeyReleased = [=](Key key, Event*) { log.push_back(who + ":up " + std::to_string(int(key))); };
        dispatcher->addEventListenerWithFixedPriority(keys, 1);
        return keys;
    };
    keyListener("stays");
    EventListenerKeyboard* goes = keyListener("goes");
    auto* claim = EventListenerTouchOneByOne::create();
    // Claims the touch without switching swallowing on, so the all-at-once listener follows the
    // same touch and both have something to be cancelled.
    claim->onTouchBegan = [&](Touch*, Event*) { log.push_back("claim:began"); return true; };
    claim->onTouchMoved = [&](Touch*, Event*) { log.push_back("claim:moved"); };
    claim->onTouchEnded = [&](Touch*, Event*) { log.push_back("claim:ended"); };
    claim->onTouchCancelled = [&](Touch*, Event*) { log.push_back("claim:cancelled"); };
    dispatcher->addEventListenerWithFixedPriority(claim, 1);
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesMoved = [&](const std::vector<Touch*>&, Event*) { log.push_back("all:moved"); };
    all->onTouchesEnded = [&](const std::vector<Touch*>&, Event*) { log.push_back("all:ended"); };
    all->onTouchesCancelled = [&](const std::vector<Touch*>& t, Event*) {
        log.push_back("all:cancelled " + std::to_string(t.size()));
    };
    dispatcher->addEventListenerWithFixedPriority(all, 2);
    TouchDriver touch(view);

    touch.began(10, 10);
    view->handleKey(Key::KEY_KP_ENTER, true);
    // Sent as a press and not as a repeat, so two presses of one code are now held and each is
    // owed its own release.
    view->handleKey(Key::KEY_KP_ENTER, true); // its twin
    log.clear();
    dispatcher->setEnabled(false);
    // While the dispatcher is off nobody hears this. It lets go one of the two presses, so "stays"
    // is owed one release on switching on, and its second press remains held.
    view->handleKey(Key::KEY_KP_ENTER, false);
    view->handleKey(Key::KEY_A, true);
    dispatcher->removeEventListener(goes); // owed a release for each of the two presses
    dispatcher->setEnabled(true);
    // The removed listener is settled first, with both its releases, then the missed key release,
    // then the touch. The A pressed meanwhile is not made up for.
    EXPECT_EQ((std::vector<std::string>{"goes:up 35", "goes:up 35", "stays:up 35", "claim:cancelled",
                                        "all:cancelled 1"}),
              log);

    log.clear();
    touch.moved(12, 12);
    touch.ended(12, 12);
    // A went down while the dispatcher was off, so no listener has heard that press and neither
    // its repeat nor its release may be passed on. The touch has been cancelled, so its move and
    // end are dropped as well.
    view->handleKey(Key::KEY_A, true, true);
    view->handleKey(Key::KEY_A, false);
    EXPECT_TRUE(log.empty()) << log.front();
    view->handleKey(Key::KEY_KP_ENTER, false); // the twin still held
    // A new touch with the same id must work normally after the cancelled one, so no trace of the
    // old touch may be left behind. The all-at-once listener has no start callback and shows up
    // only at the end.
    touch.began(10, 10);
    touch.ended(10, 10);
    EXPECT_EQ((std::vector<std::string>{"stays:up 35", "claim:began", "claim:ended", "all:ended"}), log);
}

// A listener paused while a key, a button and a touch are held hears the
// release or the cancel once, by the next frame, and nothing more of the
// press, even resumed before it ends (so a widget paused mid-press neither
// clicks nor slides). Listeners added since hear none of it; a release
// nobody pressed (a script's own event) goes to every listener shown.
TEST_F(EventTest, PausedListenerIsLetGoOnceAndNewcomersHearNothingOfThePress)
{
    using Key = EventKeyboard::KeyCode;
    // Both rounds expect the same silence after the pause and differ only in the last check, where
    // a resumed listener hears a new event again.
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed before the release" : "still paused");
        Node* first = listenForAll(scene, "first");
        TouchDriver touch(view);
        pressAll(touch);
        EXPECT_EQ((std::vector<std::string>{"first:down 27", "first:press", "first:began"}), log);

        EventDispatcher* dispatcher = director->getEventDispatcher();
        dispatcher->pauseEventListenersForTarget(first);
        // Added after the press but before the release, so it is on screen and able to hear while
        // the old press is still held. It must not be given the end of something it did not hear
        // begin.
        Node* newcomer = listenForAll(scene, "newcomer");
        log.clear();
        frame();
        // The newcomer is absent from this log: the ends go only to the listener that heard the
        // press.
        EXPECT_EQ((std::vector<std::string>{"first:up 27", "first:let go", "first:cancelled", "first:all cancelled"}),
                  log);
        if (resumed)
            dispatcher->resumeEventListenersForTarget(first);
        log.clear();
        letGoAll(touch);
        EXPECT_TRUE(log.empty()) << log.front();

        // A was not pressed, so no listener owns this release and it goes to everyone shown. The
        // newcomer was added to the scene later and lies in front, so it comes first; A has the
        // number 124.
        view->handleKey(Key::KEY_A, false);
        const std::vector<std::string> shown =
            resumed ? std::vector<std::string>{"newcomer:up 124", "first:up 124"}
                    : std::vector<std::string>{"newcomer:up 124"};
        EXPECT_EQ(shown, log);
        first->removeFromParent();
        newcomer->removeFromParent();
        log.clear();
    }
}

// A listener whose node leaves the screen while a key, a button and a touch
// are held (removed from the scene, or its scene covered by a pushed one)
// hears the release or the cancel once, by the next frame, and nothing more
// of the press: no repeat, no second release, no move, no end. One that stays
// hears all of it.
TEST_F(EventTest, ListenerWhoseNodeLeavesTheScreenIsLetGoOnceAndHearsNoMore)
{
    // Shared by both ways of leaving, since the listener must not be able to tell them apart. The
    // order is key, button, touch one by one, touches all at once.
    const std::vector<std::string> letGo{"held:up 27", "held:let go", "held:cancelled", "held:all cancelled"};
    const struct
    {
        const char* name;
        // Tells a case that may have covered the scene from the control case, in which the
        // listener stays and has to hear the full course of events.
        bool leaves;
        std::function<void(Node*)> change;
        std::vector<std::string> heardAtTheChange;
        std::vector<std::string> heardAfter;
    } cases[] = {
        {"its node removed", true, [](Node* node) { node->removeFromParent(); }, letGo, {}},
        {"its scene covered", true, [&](Node*) { director->pushScene(Scene::create()); }, letGo, {}},
        {"it stays", false, [](Node*) {}, {},
         {"held:repeat 27", "held:up 27", "held:let go", "held:moved", "held:all moved", "held:ended",
          "held:all ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = listenForAll(scene, "held");
        // The change may take the node off the scene, and the frame after it would then destroy
        // it. The test still needs it for the clean-up.
        node->retain();
        TouchDriver touch(view);
        pressAll(touch);
        log.clear();
        c.change(node);
        frame();
        EXPECT_EQ(c.heardAtTheChange, log);
        log.clear();
        letGoAll(touch);
        // For a listener that left this is an empty list. For the one that stayed, each step of
        // the touch reaches the one-by-one listener before the all-at-once one.
        EXPECT_EQ(c.heardAfter, log);
        if (c.leaves && director->getRunningScene() != scene) {
            director->popScene();
            frame();
        }
        // In the first case the node is already out of the scene, and the call then does nothing.
        // The release gives back the test's own reference.
        node->removeFromParent();
        node->release();
        log.clear();
    }
}

// A key, a button and a touch held on listeners that are removed: each hears
// its release or cancel once, at the removal's next event, and nothing more
// of the press, put back before it ends or not.
TEST_F(EventTest, ListenerRemovedWhilePressedHearsTheEndOnceAndNothingMorePutBackOrNot)
{
    using Key = EventKeyboard::KeyCode;
    for (const bool putBack : {true, false}) {
        SCOPED_TRACE(putBack ? "put back" : "removed for good");
        EventDispatcher* dispatcher = director->getEventDispatcher();
        auto* keys = EventListenerKeyboard::create();
        // Repeats are not asked for and no step here sends one, so a second "down" would mean that
        // putting the listener back had replayed the press.
        keys->onKeyPressed = [&](Key, Event*) { log.push_back("down"); };
        keys->onKeyReleased = [&](Key, Event*) { log.push_back("up"); };
        auto* mouse = EventListenerMouse::create();
        mouse->onMouseDown = [&](EventMouse*) { log.push_back("press"); };
        mouse->onMouseUp = [&](EventMouse*) { log.push_back("let go"); };
        auto* one = EventListenerTouchOneByOne::create();
        one->onTouchBegan = [&](Touch*, Event*) { log.push_back("began"); return true; };
        one->onTouchMoved = [&](Touch*, Event*) { log.push_back("moved"); };
        one->onTouchEnded = [&](Touch*, Event*) { log.push_back("ended"); };
        one->onTouchCancelled = [&](Touch*, Event*) { log.push_back("cancelled"); };
        const std::vector<EventListener*> listeners{keys, mouse, one};
        for (EventListener* listener : listeners) {
            // The dispatcher drops its hold on removal, so without this reference the listener
            // could be gone before it is put back or cleaned up.
            listener->retain();
            dispatcher->addEventListenerWithSceneGraphPriority(listener, scene);
        }
        TouchDriver touch(view);
        pressAll(touch);
        for (EventListener* listener : listeners)
            dispatcher->removeEventListener(listener);
        // Comes before the listeners return, so the ends are paid while they are still out. No
        // frame is needed for that; the next event is enough.
        touch.moved(11, 11); // the ends owed are paid first; the move is nobody's
        if (putBack)
            for (EventListener* listener : listeners)
                dispatcher->addEventListenerWithSceneGraphPriority(listener, scene);
        frame();
        touch.moved(12, 12);
        // The real releases come last, after a possible return. A listener that was put back is
        // able to hear them but has already had its end.
        view->handleKey(Key::KEY_RIGHT_ARROW, false);
        view->handleMouse(EventMouse::MouseEventType::MOUSE_UP, 12, 12, EventMouse::MouseButton::BUTTON_LEFT);
        touch.ended(12, 12);
        // Both rounds must give the same log, with three starts and three ends. The move at (11,
        // 11) and everything after it leaves no line.
        EXPECT_EQ((std::vector<std::string>{"down", "press", "began", "up", "let go", "cancelled"}), log);
        for (EventListener* listener : listeners) {
            // For listeners removed for good there is nothing left to remove. Those put back must
            // go before the next round, or they would hear its presses too.
            dispatcher->removeEventListener(listener);
            listener->release();
        }
        log.clear();
    }
}
