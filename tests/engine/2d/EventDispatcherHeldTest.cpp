// Every press ends, once, for every listener that heard it: released (keys,
// buttons) or cancelled (touches) when the listener stops being able to hear
// (removed, paused, its node removed or its scene covered), even from its
// own handler, and nothing of that press reaches it after.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"

using namespace cocos2d;

namespace {

using Key = EventKeyboard::KeyCode;

// Sends one touch through whichever view handler is passed in, wrapped in arrays of one element
// because the handlers take batches. Callers give y upwards and the view takes it downwards, so y
// 10 is sent as 310; this holds only for a view 320 high.
void touchAt(GLView* view, void (GLView::*handler)(int, intptr_t[], float[], float[]), intptr_t id, float x = 10,
             float y = 10)
{
    intptr_t ids[] = {id};
    float xs[] = {x};
    float ys[] = {320 - y};
    (view->*handler)(1, ids, xs, ys);
}

// The inputs a listener can hear begin.
enum class Input { Key, Button, OneByOne, AllAtOnce };

// Gives each kind of input the same three steps: listen() hangs up a listener, press() starts a
// press and letGo() plays out the rest of it. What the listener hears gathers in log, which the
// tests compare as a whole, so an extra or repeated call shows as clearly as a missing one.
class EventDispatcherHeldTest : public EngineTest
{
protected:
    // A listener of `input` on `node` that notes "<what>" in `log` and runs
    // `onPress` from its own press (or began) handler.
    EventListener* listen(Input input, Node* node, std::function<void()> onPress, int priority = 0)
    {
        EventListener* listener = nullptr;
        switch (input) {
        case Input::Key: {
            auto* keys = EventListenerKeyboard::create();
            // The comma runs note() first, so "down" is in the log before anything that onPress
            // sets off. The callback captures copies, since the parameters of listen() are gone by
            // the time of the press.
            keys->onKeyPressed = [=](Key, Event*) { note("down"), onPress(); };
            keys->onKeyReleased = [=](Key, Event*) { note("up"); };
            listener = keys;
            break;
        }
        case Input::Button: {
            auto* mouse = EventListenerMouse::create();
            mouse->onMouseDown = [=](EventMouse*) { note("down"), onPress(); };
            mouse->onMouseUp = [=](EventMouse*) { note("up"); };
            listener = mouse;
            break;
        }
        case Input::OneByOne: {
            auto* one = EventListenerTouchOneByOne::create();
            // The touch is claimed only when this returns true, which is after onPress has already
            // taken the listener away. The cancel is expected all the same, so the dispatcher has
            // to cope with a claim by a listener that has left.
            one->onTouchBegan = [=](Touch*, Event*) { return note("down"), onPress(), true; };
            one->onTouchMoved = [=](Touch*, Event*) { note("moved"); };
            one->onTouchEnded = [=](Touch*, Event*) { note("up"); };
            one->onTouchCancelled = [=](Touch*, Event*) { note("cancelled"); };
            listener = one;
            break;
        }
        case Input::AllAtOnce: {
            auto* all = EventListenerTouchAllAtOnce::create();
            all->onTouchesBegan = [=](const std::vector<Touch*>&, Event*) { note("down"), onPress(); };
            all->onTouchesMoved = [=](const std::vector<Touch*>&, Event*) { note("moved"); };
            all->onTouchesEnded = [=](const std::vector<Touch*>&, Event*) { note("up"); };
            all->onTouchesCancelled = [=](const std::vector<Touch*>&, Event*) { note("cancelled"); };
            listener = all;
            break;
        }
        }
        EventDispatcher* dispatcher = director->getEventDispatcher();
        // Priority 0 stands for scene graph order here. With a fixed priority the node is passed
        // as the owner, so both sorts of listener depend on the same node and can be put through
        // the same cases.
        if (priority != 0)
            dispatcher->addEventListenerWithFixedPriority(listener, priority, node);
        else
            dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
        // The caller gets a borrowed pointer: nothing here retains the listener, so it may be gone
        // once it is removed or its node dies.
        return listener;
    }
    void press(Input input)
    {
        // Each kind has one fixed source, the right arrow, the left button or touch 1, and letGo()
        // must use the same one to continue this press. Both touch kinds share the last branch, as
        // the view does not know which listener will hear.
        if (input == Input::Key)
            view->handleKey(Key::KEY_RIGHT_ARROW, true);
        else if (input == Input::Button)
            view->handleMouse(EventMouse::MouseEventType::MOUSE_DOWN, 10, 10, EventMouse::MouseButton::BUTTON_LEFT);
        else
            touchAt(view, &GLView::handleTouchesBegin, 1);
    }
    // What follows the press: a repeat or a move, then the release or end.
    void letGo(Input input)
    {
        if (input == Input::Key) {
            // The last argument marks a repeat. The listeners made by listen() do not ask for
            // repeats, so a repeat that reached one would show up as a second "down".
            view->handleKey(Key::KEY_RIGHT_ARROW, true, true);
            view->handleKey(Key::KEY_RIGHT_ARROW, false);
        } else if (input == Input::Button) {
            view->handleMouse(EventMouse::MouseEventType::MOUSE_UP, 12, 12, EventMouse::MouseButton::BUTTON_LEFT);
        } else {
            touchAt(view, &GLView::handleTouchesMove, 1, 12, 12);
            touchAt(view, &GLView::handleTouchesEnd, 1, 12, 12);
        }
    }
    void note(const std::string& what) { log.push_back(what); }

    std::vector<std::string> log;
};

const char* nameOf(Input input)
{
    // The last kind falls to default, so every path returns a name. The result is used only to
    // label failures.
    switch (input) {
    case Input::Key: return "key";
    case Input::Button: return "button";
    case Input::OneByOne: return "touch one by one";
    default: return "touches all at once";
    }
}

} // namespace

// The press's own handler takes its listener away in each way a game does:
// the listener hears its end once, by the next frame, and nothing more.
TEST_F(EventDispatcherHeldTest, ListenerLeavingInItsOwnPressHandlerHearsOneEnd)
{
    // freesNode tells the clean-up whether leave() has destroyed the node, in which case the
    // pointer must not be touched again.
    const struct
    {
        const char* name;
        std::function<void(Node*, EventListener*)> leave;
        bool freesNode;
    } ways[] = {
        {"its node removed and freed", [](Node* node, EventListener*) { node->removeFromParent(); }, true},
        {"its node paused", [](Node* node, EventListener*) { node->pause(); }, false},
        {"the listener removed",
         [](Node*, EventListener* listener) {
             Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
         },
         false},
        {"its scene covered", [](Node*, EventListener*) { Director::getInstance()->pushScene(Scene::create()); },
         false},
    };
    // Four ways, four inputs and two priorities make 32 rounds. They share one fixture, so each
    // has to put back the scene, the listeners and the log for the next.
    for (const auto& way : ways)
        for (Input input : {Input::Key, Input::Button, Input::OneByOne, Input::AllAtOnce})
            for (const int priority : {0, -5}) {
                SCOPED_TRACE(std::string(way.name) + ", " + nameOf(input) + (priority ? ", fixed priority" : ""));
                Node* node = Node::create();
                scene->addChild(node);
                // The callback needs the pointer that listen() returns only after the callback is
                // made, so the variable is declared first and captured by reference. It is filled
                // in before the press that reads it.
                EventListener* listener = nullptr;
                listener = listen(input, node, [&] { way.leave(node, listener); }, priority);
                // The frame drains the autorelease pool and with it the reference from create().
                // From here removeFromParent() destroys the node at once, while the handler of its
                // own listener is still running.
                frame(); // nothing holds the node but its parent
                press(input);
                frame();
                // Keys and buttons have no cancel callback, so their press is ended by an ordinary
                // release, while touches are told that they were cancelled.
                const std::string end = input == Input::OneByOne || input == Input::AllAtOnce ? "cancelled" : "up";
                EXPECT_EQ((std::vector<std::string>{"down", end}), log);
                // The player only now lets go. The end has already been heard, so the log must not
                // grow.
                letGo(input);
                frame();
                EXPECT_EQ((std::vector<std::string>{"down", end}), log);
                // Only the covering case leaves another scene running. The frame makes the pop
                // take effect before the next round adds its node.
                if (director->getRunningScene() != scene) {
                    director->popScene();
                    frame();
                }
                if (!way.freesNode)
                    node->removeFromParent();
                frame();
                // With the node gone, its listener must be gone too, whichever way it left; a
                // leftover would also hear the presses of the next round.
                EXPECT_EQ(0u, director->getEventDispatcher()->getListenerCount());
                log.clear();
            }
}

// A fixed-priority listener with an owner keeps its place in the order, ahead
// of the scene graph, but hears only while its owner is on the scene the
// player sees, is let go when the owner's scene is covered, and goes with the
// owner.
TEST_F(EventDispatcherHeldTest, FixedPriorityListenerFollowsItsOwner)
{
    Node* owner = Node::create();
    // The test's own reference keeps the owner alive before it joins the scene and after it
    // leaves, so the final release is the moment that destroys it.
    owner->retain();
    listen(Input::OneByOne, owner, [] {}, -5);
    auto* below = EventListenerTouchOneByOne::create();
    // Returning false claims nothing, so this listener hears the start of a touch but no move, end
    // or cancel. A "cancelled" in the log can only come from the owner's listener.
    below->onTouchBegan = [&](Touch*, Event*) { return note("scene graph down"), false; };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(below, scene);

    touchAt(view, &GLView::handleTouchesBegin, 1); // the owner is not on the scene
    touchAt(view, &GLView::handleTouchesEnd, 1);
    EXPECT_EQ((std::vector<std::string>{"scene graph down"}), log);

    scene->addChild(owner);
    log.clear();
    // This touch is left down on purpose, so that the pushed scene finds a claim to cancel.
    touchAt(view, &GLView::handleTouchesBegin, 1);
    EXPECT_EQ((std::vector<std::string>{"down", "scene graph down"}), log);
    director->pushScene(Scene::create());
    frame();
    // These go to the touch cancelled by the covering, so they must add nothing after the single
    // "cancelled".
    touchAt(view, &GLView::handleTouchesMove, 1, 14, 14);
    touchAt(view, &GLView::handleTouchesEnd, 1, 14, 14);
    EXPECT_EQ((std::vector<std::string>{"down", "scene graph down", "cancelled"}), log);
    director->popScene();
    frame();

    const size_t listeners = director->getEventDispatcher()->getListenerCount();
    owner->removeFromParent();
    owner->release();
    // No frame runs in between: the listener has to go with the owner's last reference, not at
    // some later tidying. Taking the count beforehand leaves the scene's own listener out of the
    // sum.
    EXPECT_EQ(listeners - 1, director->getEventDispatcher()->getListenerCount());
}

// A random model: listeners of every kind on nodes under two scenes; random
// presses, repeats, moves and releases of two keys, two buttons and two
// touches, mixed with the ways a listener stops or starts hearing (its node
// removed and put back, paused and resumed, the listener removed and put
// back, a scene pushed and popped), some run from a press's own handler. Every
// listener hears, for every press it heard, exactly one end, and nothing of
// that press (no repeat, move or second end) after it.
TEST_F(EventDispatcherHeldTest, RandomPressesAndLeavingsEndEveryPressOnceForEachHearer)
{
    constexpr int kListeners = 8;
    constexpr int kSources = 6; // keys Right and Left, buttons 0 and 1, touches 1 and 2
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The seed fixes the choices, so a failing seed named in the trace can be run again. The
        // plain remainder is used because the results of the standard distributions differ between
        // libraries. chance(n) gives 0 to n - 1.
        std::mt19937 random(seed);
        const auto chance = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Scene* other = Scene::create();
        // The scene is pushed and popped many times, and each pop drops the director's hold on it,
        // so the test keeps a reference of its own.
        other->retain();
        // open[listener][source]: presses heard and not yet ended.
        std::vector<std::map<int, int>> open(kListeners);
        // Handlers only note what is wrong, and the seed reports once at the end with the first
        // fault and the total.
        std::vector<std::string> faults;
        std::vector<Node*> nodes;
        std::vector<EventListener*> listeners;
        std::function<void()> pendingInHandler;
        const auto sourceOfKey = [](Key key) { return key == Key::KEY_RIGHT_ARROW ? 0 : 1; };
        // Touch 1 goes down at x 10, touch 2 at x 100.
        const auto sourceOfTouch = [](Touch* touch) { return touch->getStartLocation().x < 50 ? 4 : 5; };
        const auto sourceOfTouches = [&](const std::vector<Touch*>& touches) {
            return touches.empty() ? -1 : sourceOfTouch(touches.front());
        };
        // Counts the press before running the pending action, because that action may bring about
        // the end of this very press. The action is moved out and the variable set to null first:
        // a moved-from std::function has no specified content, and the action must run only once.
        const auto began = [&](int who, int source) {
            ++open[who][source];
            if (pendingInHandler) {
                auto run = std::move(pendingInHandler);
                pendingInHandler = nullptr;
                run();
            }
        };
        const auto ongoing = [&](int who, int source, const char* what) {
            if (open[who][source] <= 0)
                faults.push_back(std::to_string(who) + " heard " + what + " of " + std::to_string(source) +
                                 " it holds nothing of");
        };
        // An end is checked like a move and then counted down. A second end of one press is
        // therefore noted at once and leaves the count at -1, which the final tally reports as
        // well.
        const auto ended = [&](int who, int source, const char* what) {
            ongoing(who, source, what);
            --open[who][source];
        };
        // The remainder by 4 picks the kind and the remainder by 3 the scene. Listeners 2 (one by
        // one) and 5 (mouse) hang under the other scene, the rest under the first. The action that
        // puts a node back repeats the same choice of scene.
        for (int i = 0; i < kListeners; ++i) {
            Node* node = Node::create();
            node->retain();
            (i % 3 == 2 ? other : scene)->addChild(node);
            nodes.push_back(node);
            EventListener* listener = nullptr;
            switch (i % 4) {
            case 0: {
                auto* keys = EventListenerKeyboard::create();
                keys->setHearsRepeats(true);
                // The index is captured by value because it changes with the loop; the rest is
                // captured by reference and outlives the listeners' use within this seed.
                keys->onKeyPressed = [&, i](Key key, Event* e) {
                    if (static_cast<EventKeyboard*>(e)->isRepeat())
                        ongoing(i, sourceOfKey(key), "a repeat");
                    else
                        began(i, sourceOfKey(key));
                };
                keys->onKeyReleased = [&, i](Key key, Event*) { ended(i, sourceOfKey(key), "a release"); };
                listener = keys;
                break;
            }
            case 1: {
                auto* mouse = EventListenerMouse::create();
                // Buttons 0 and 1 become sources 2 and 3, the reverse of the subtraction made when
                // the input is sent.
                const auto source = [](EventMouse* e) { return 2 + static_cast<int>(e->getMouseButton()); };
                mouse->onMouseDown = [&, i, source](EventMouse* e) { began(i, source(e)); };
                mouse->onMouseUp = [&, i, source](EventMouse* e) { ended(i, source(e), "a release"); };
                listener = mouse;
                break;
            }
            case 2: {
                auto* one = EventListenerTouchOneByOne::create();
                // Swallowing would hide a touch from the listeners below, and this model wants
                // several hearers for one press.
                one->setSwallowTouches(false);
                one->onTouchBegan = [&, i](Touch* t, Event*) { return began(i, sourceOfTouch(t)), true; };
                one->onTouchMoved = [&, i](Touch* t, Event*) { ongoing(i, sourceOfTouch(t), "a move"); };
                one->onTouchEnded = [&, i](Touch* t, Event*) { ended(i, sourceOfTouch(t), "an end"); };
                one->onTouchCancelled = [&, i](Touch* t, Event*) { ended(i, sourceOfTouch(t), "a cancel"); };
                listener = one;
                break;
            }
            default: {
                auto* all = EventListenerTouchAllAtOnce::create();
                using Touches = const std::vector<Touch*>&;
                all->onTouchesBegan = [&, i](Touches t, Event*) { began(i, sourceOfTouches(t)); };
                all->onTouchesMoved = [&, i](Touches t, Event*) { ongoing(i, sourceOfTouches(t), "a move"); };
                all->onTouchesEnded = [&, i](Touches t, Event*) { ended(i, sourceOfTouches(t), "an end"); };
                all->onTouchesCancelled = [&, i](Touches t, Event*) { ended(i, sourceOfTouches(t), "a cancel"); };
                listener = all;
                break;
            }
            }
            // The listener is removed and added again at random, so it must survive the times when
            // the dispatcher does not hold it.
            listener->retain();
            listeners.push_back(listener);
            director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        }
        frame();

        // Tracks what the player physically holds, whoever heard it, while open tracks what each
        // listener believes. The two part as soon as a listener leaves in the middle of a press.
        std::vector<bool> down(kSources, false);
        // A push or pop takes effect at the next frame, and until then getRunningScene() still
        // names the old scene. A second request in the same frame would be based on that stale
        // answer.
        bool sceneAsked = false; // one scene change a frame
        const auto nextFrame = [&] {
            frame();
            sceneAsked = false;
        };
        // Picks the listener and the action now but returns the action to be run later, either at
        // once or from inside a press handler. The state is checked when the action runs, since
        // the node or listener may have moved in the meantime.
        const auto leaving = [&]() -> std::function<void()> {
            const int who = chance(kListeners);
            Node* node = nodes[who];
            EventListener* listener = listeners[who];
            EventDispatcher* dispatcher = director->getEventDispatcher();
            switch (chance(7)) {
            case 0: return [node] { node->removeFromParentAndCleanup(false); };
            case 1:
                return [=] {
                    if (!node->getParent())
                        (who % 3 == 2 ? other : scene)->addChild(node);
                };
            case 2: return [node] { node->pause(); };
            case 3: return [node] { node->resume(); };
            case 4: return [=] { dispatcher->removeEventListener(listener); };
            case 5:
                return [=] {
                    if (!listener->isRegistered())
                        dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
                };
            default:
                return [&, other] {
                    if (sceneAsked)
                        return;
                    sceneAsked = true;
                    if (director->getRunningScene() == scene)
                        director->pushScene(other);
                    else if (director->getRunningScene() == other)
                        director->popScene();
                };
            }
        };
        // Two flags describe three inputs: pressing is a press, following is a repeat or a move,
        // and neither is a release. Buttons have nothing that follows, so the caller must not ask
        // that of sources 2 and 3.
        const auto input = [&](int source, bool pressing, bool following) {
            if (source < 2) {
                const Key key = source == 0 ? Key::KEY_RIGHT_ARROW : Key::KEY_LEFT_ARROW;
                view->handleKey(key, pressing || following, following);
            } else if (source < 4) {
                const auto type = pressing ? EventMouse::MouseEventType::MOUSE_DOWN
                                           : EventMouse::MouseEventType::MOUSE_UP;
                view->handleMouse(type, 10, 10, static_cast<EventMouse::MouseButton>(source - 2));
            } else {
                const intptr_t id = source - 3;
                // A press lands exactly at x 10 or 100, which is what tells the touches apart
                // afterwards. Later events shift x by up to 4.
                touchAt(view,
                        pressing    ? &GLView::handleTouchesBegin
                        : following ? &GLView::handleTouchesMove
                                    : &GLView::handleTouchesEnd,
                        id, (id == 1 ? 10 : 100) + (pressing ? 0 : chance(5)), 10 + chance(5));
            }
        };
        for (int step = 0; step < 80; ++step) {
            // Of ten equal choices, four toggle a source, two repeat or move it, three make a
            // listener leave or return at once, and one runs a frame.
            const int what = chance(10);
            const int source = chance(kSources);
            if (what < 4) {
                // The toggle below may be a release, or a press that nobody hears. The action then
                // waits for a later press, unless a newer one replaces it.
                if (what == 0)
                    pendingInHandler = leaving(); // run by the next press heard
                input(source, !down[source], false);
                down[source] = !down[source];
            } else if (what < 6) {
                if (down[source] && source != 2 && source != 3)
                    input(source, false, true);
            } else if (what < 9) {
                leaving()();
            } else {
                nextFrame();
            }
        }
        // Whatever is still held is let go and two more frames run, so that any end still owed has
        // arrived before the counts are read.
        for (int source = 0; source < kSources; ++source)
            if (down[source])
                input(source, false, false);
        nextFrame();
        nextFrame();
        // A count above zero is a press whose end did not come; one below zero had more ends than
        // presses.
        for (int who = 0; who < kListeners; ++who)
            for (const auto& [source, count] : open[who])
                if (count != 0)
                    faults.push_back(std::to_string(who) + " has " + std::to_string(count) + " end(s) missing of " +
                                     std::to_string(source));
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(faults.empty()) << faults.front() << " (" << faults.size() << " faults)";

        if (director->getRunningScene() != scene) {
            director->popScene();
            nextFrame();
        }
        for (int i = 0; i < kListeners; ++i) {
            // The callbacks refer to variables of this seed, so the listeners are taken out of the
            // dispatcher before those go out of scope. The closing frame still runs inside that
            // scope.
            director->getEventDispatcher()->removeEventListener(listeners[i]);
            listeners[i]->release();
            nodes[i]->removeFromParent();
            nodes[i]->release();
        }
        other->release();
        frame();
    }
}
