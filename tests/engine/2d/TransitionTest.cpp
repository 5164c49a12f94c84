// Every transition hands the running scene over to the new one with the
// node events in the engine's order, and the director runs the new scene
// once it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "support/WithoutGL.h"

using namespace cocos2d;

namespace {

// A scene that records its life-cycle events by name, and its end in
// `freed` when given one. A handler given for an event runs once, the next
// time the scene hears it, as a script's node handler would.
class RecordingScene : public Scene
{
public:
    static RecordingScene* create(const std::string& name, std::vector<std::string>* log,
                                  std::vector<std::string>* freed = nullptr)
    {
        auto* scene = new RecordingScene();
        scene->init();
        scene->setName(name);
        scene->_log = log;
        scene->_freed = freed;
        scene->autorelease();
        return scene;
    }
    ~RecordingScene() override
    {
        if (_freed)
            _freed->push_back(getName());
    }
    void onEnter() override { Scene::onEnter(); heard("enter"); }
    void onEnterTransitionDidFinish() override { Scene::onEnterTransitionDidFinish(); heard("enterTransitionFinish"); }
    void onExitTransitionDidStart() override { Scene::onExitTransitionDidStart(); heard("exitTransitionStart"); }
    void onExit() override { Scene::onExit(); heard("exit"); }
    void cleanupFrom(uint64_t begun) override { Scene::cleanupFrom(begun); heard("cleanup"); }

    void onNext(const std::string& event, std::function<void()> handler) { _handlers[event] = std::move(handler); }

private:
    void heard(const std::string& event)
    {
        _log->push_back(getName() + ":" + event);
        auto found = _handlers.find(event);
        if (found == _handlers.end())
            return;
        std::function<void()> handler = std::move(found->second);
        _handlers.erase(found);
        handler();
    }
    std::vector<std::string>* _log = nullptr;
    std::vector<std::string>* _freed = nullptr;
    std::map<std::string, std::function<void()>> _handlers;
};

// What is wrong in the order in which each scene heard its events ("name:event"
// entries): each time it comes and goes, whatever cut a change short, a scene
// hears enter, enterTransitionFinish, exitTransitionStart and exit in that
// order, each once; and it is cleaned at most once after it left.
std::string eventOrderFaults(const std::vector<std::string>& log)
{
    enum Stage { Out, Entering, In, Leaving };
    struct State
    {
        Stage stage = Out;
        bool cleaned = false;
    };
    std::map<std::string, State> scenes;
    std::string faults;
    for (size_t i = 0; i < log.size(); ++i) {
        const size_t colon = log[i].find(':');
        const std::string event = log[i].substr(colon + 1);
        State& s = scenes[log[i].substr(0, colon)];
        bool fine = true;
        if (event == "enter") {
            fine = s.stage == Out;
            s = {Entering, false};
        } else if (event == "enterTransitionFinish") {
            fine = s.stage == Entering;
            s.stage = In;
        } else if (event == "exitTransitionStart") {
            fine = s.stage == In;
            s.stage = Leaving;
        } else if (event == "exit") {
            fine = s.stage == Leaving;
            s.stage = Out;
        } else if (event == "cleanup") {
            fine = s.stage == Out && !s.cleaned;
            s.cleaned = true;
        }
        if (!fine)
            faults += (faults.empty() ? "" : ", ") + log[i] + " (#" + std::to_string(i) + ")";
    }
    return faults;
}

struct Kind
{
    const char* name;
    std::function<TransitionScene*(float, Scene*)> make;
};

template <class T>
Kind kind(const char* name)
{
    return {name, [](float t, Scene* s) -> TransitionScene* { return T::create(t, s); }};
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        kind<TransitionScene>("TransitionScene"),
        kind<TransitionFade>("TransitionFade"),
        kind<TransitionRotoZoom>("TransitionRotoZoom"),
        kind<TransitionJumpZoom>("TransitionJumpZoom"),
        kind<TransitionMoveInL>("TransitionMoveInL"),
        kind<TransitionMoveInR>("TransitionMoveInR"),
        kind<TransitionMoveInT>("TransitionMoveInT"),
        kind<TransitionMoveInB>("TransitionMoveInB"),
        kind<TransitionSlideInL>("TransitionSlideInL"),
        kind<TransitionSlideInR>("TransitionSlideInR"),
        kind<TransitionSlideInT>("TransitionSlideInT"),
        kind<TransitionSlideInB>("TransitionSlideInB"),
        kind<TransitionShrinkGrow>("TransitionShrinkGrow"),
        kind<TransitionFlipX>("TransitionFlipX"),
        kind<TransitionFlipY>("TransitionFlipY"),
        kind<TransitionFlipAngular>("TransitionFlipAngular"),
        kind<TransitionZoomFlipX>("TransitionZoomFlipX"),
        kind<TransitionZoomFlipY>("TransitionZoomFlipY"),
        kind<TransitionZoomFlipAngular>("TransitionZoomFlipAngular"),
        kind<TransitionCrossFade>("TransitionCrossFade"),
        kind<TransitionTurnOffTiles>("TransitionTurnOffTiles"),
        kind<TransitionSplitCols>("TransitionSplitCols"),
        kind<TransitionSplitRows>("TransitionSplitRows"),
        kind<TransitionFadeTR>("TransitionFadeTR"),
        kind<TransitionFadeBL>("TransitionFadeBL"),
        kind<TransitionFadeUp>("TransitionFadeUp"),
        kind<TransitionFadeDown>("TransitionFadeDown"),
        kind<TransitionProgress>("TransitionProgress"),
        kind<TransitionProgressRadialCCW>("TransitionProgressRadialCCW"),
        kind<TransitionProgressRadialCW>("TransitionProgressRadialCW"),
        kind<TransitionProgressHorizontal>("TransitionProgressHorizontal"),
        kind<TransitionProgressVertical>("TransitionProgressVertical"),
        kind<TransitionProgressInOut>("TransitionProgressInOut"),
        kind<TransitionProgressOutIn>("TransitionProgressOutIn"),
        {"TransitionPageTurn", [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, false); }},
        {"TransitionPageTurn backwards",
         [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, true); }},
        {"TransitionSceneOriented DOWN_OVER",
         [](float t, Scene* s) -> TransitionScene* {
             return TransitionFlipY::create(t, s, TransitionScene::Orientation::DOWN_OVER);
         }},
    };
    return all;
}

} // namespace

class TransitionTest : public EngineTest
{
protected:
    // "enter exit enterTransitionFinish cleanup": how often the scene got each.
    std::string counts(const std::string& name) const
    {
        std::string out;
        for (const char* event : {"enter", "exit", "enterTransitionFinish", "cleanup"}) {
            const std::string entry = name + ":" + event;
            out += (out.empty() ? "" : " ") + std::to_string(std::count(log.begin(), log.end(), entry));
        }
        return out;
    }
    // Steps frames until no transition runs, or the bound.
    void settle(int bound = 600)
    {
        for (int i = 0; i < bound; ++i) {
            frame();
            if (!dynamic_cast<TransitionScene*>(director->getRunningScene()))
                break;
        }
        frames(150); // whatever a cut-short transition still had to do
    }
    // The events the scene heard, in order.
    std::string events(const std::string& name) const
    {
        std::string out;
        for (const std::string& entry : log)
            if (entry.compare(0, name.size() + 1, name + ":") == 0)
                out += (out.empty() ? "" : " ") + entry.substr(name.size() + 1);
        return out;
    }
    long timesFreed(const std::string& name) const { return std::count(freed.begin(), freed.end(), name); }
    // Steps frames until no transition runs, no scene is asked for and
    // `done` holds, or the bound; then a few more.
    void settleUntil(const std::function<bool()>& done, int bound = 600)
    {
        for (int i = 0; i < bound; ++i) {
            if (done() && !director->hasPendingScene() &&
                !dynamic_cast<TransitionScene*>(director->getRunningScene()))
                break;
            frame();
        }
        frames(5);
    }
    // A new director, as for the next test.
    void restart()
    {
        TearDown();
        SetUp();
    }

    std::vector<std::string> log;   // outlive the scenes, which log until the director goes
    std::vector<std::string> freed;
};

TEST_F(TransitionTest, EveryTransitionHandsOverWithTheEnginesEventOrder)
{
    director->setVirtualTime(true);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        log.clear();
        auto* before = RecordingScene::create("old", &log);
        director->replaceScene(before);
        frame();
        log.clear();

        auto* after = RecordingScene::create("new", &log);
        after->retain();
        TransitionScene* transition = k.make(0.5f, after);
        ASSERT_NE(nullptr, transition);
        director->replaceScene(transition);
        director->mainLoop();
        EXPECT_EQ(transition, director->getRunningScene());
        EXPECT_EQ((std::vector<std::string>{"old:exitTransitionStart", "new:enter"}), log);
        EXPECT_FALSE(director->getEventDispatcher()->isEnabled()) << "input stays off while it runs";

        // 0.5 s at 60 frames a second, one frame to start the clock, one to switch.
        for (int i = 0; i < 34 && director->getRunningScene() != after; ++i)
            director->mainLoop();
        EXPECT_EQ(after, director->getRunningScene());
        EXPECT_EQ((std::vector<std::string>{"old:exitTransitionStart", "new:enter", "old:exit",
                                            "new:enterTransitionFinish", "old:cleanup"}),
                  log);
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
        EXPECT_TRUE(after->isRunning());
        EXPECT_TRUE(after->isVisible());
        EXPECT_EQ(Vec2::ZERO, after->getPosition());
        EXPECT_FLOAT_EQ(1.0f, after->getScale());
        after->release();
    }
}

TEST_F(TransitionTest, ATransitionReplacedBeforeItEndsLetsBothScenesGo)
{
    auto* before = RecordingScene::create("old", &log);
    director->replaceScene(before);
    frame();
    auto* dropped = RecordingScene::create("dropped", &log);
    dropped->retain();
    director->replaceScene(TransitionFade::create(1.0f, dropped));
    frame();
    log.clear();
    auto* last = RecordingScene::create("last", &log);
    director->replaceScene(last);
    frame();
    EXPECT_EQ(last, director->getRunningScene());
    EXPECT_EQ((std::vector<std::string>{"old:exit", "dropped:enterTransitionFinish", "dropped:exitTransitionStart",
                                        "dropped:exit", "old:cleanup", "dropped:cleanup", "last:enter",
                                        "last:enterTransitionFinish"}),
              log);
    EXPECT_FALSE(dropped->isRunning());
    dropped->release();
}

// A one-second fade from "old" to "first", then, ten frames in, another
// request: the scene asked for last is the one that runs, and each scene
// gets its events once each time it comes and goes: "first", cut short,
// finishes coming in before it goes; a pop comes back to a scene, which
// exits and enters again.
TEST_F(TransitionTest, TheSceneAskedForLastRunsWhenATransitionIsUnderWay)
{
    struct Case
    {
        const char* name;
        bool pushFirst; // the fade to "first" pushed over "old" rather than replacing it
        std::function<void(Director*, Scene* second)> then;
        const char* runs;
        const char* oldCounts;
        const char* firstCounts;
        const char* secondCounts;
    };
    auto fade = [](float seconds) {
        return [seconds](Director* d, Scene* second) { d->replaceScene(TransitionFade::create(seconds, second)); };
    };
    const Case cases[] = {
        {"a fade of the same length", false, fade(1.0f), "second", "1 1 1 1", "1 1 1 1", "1 0 1 0"},
        {"a shorter fade", false, fade(0.5f), "second", "1 1 1 1", "1 1 1 1", "1 0 1 0"},
        {"a longer fade", false, fade(2.0f), "second", "1 1 1 1", "1 1 1 1", "1 0 1 0"},
        {"a move-in", false,
         [](Director* d, Scene* second) { d->replaceScene(TransitionMoveInL::create(1.0f, second)); }, "second",
         "1 1 1 1", "1 1 1 1", "1 0 1 0"},
        {"a plain replace", false, [](Director* d, Scene* second) { d->replaceScene(second); }, "second",
         "1 1 1 1", "1 1 1 1", "1 0 1 0"},
        // The pushed scene goes over the scene the fade was bringing in.
        {"a push", false, [](Director* d, Scene* second) { d->pushScene(second); }, "second", "1 1 1 1",
         "1 1 1 0", "1 0 1 0"},
        {"a push, popped again", false,
         [this](Director* d, Scene* second) {
             d->pushScene(second);
             frames(10);
             d->popScene();
         },
         "first", "1 1 1 1", "2 1 2 0", "1 1 1 1"},
        // A pop during a pushed fade hands the scene below back.
        {"a pop", true, [](Director* d, Scene*) { d->popScene(); }, "old", "2 1 2 0", "1 1 1 1", "0 0 0 0"},
        {"a replace of the pushed fade", true, [](Director* d, Scene* second) { d->replaceScene(second); },
         "second", "1 1 1 0", "1 1 1 1", "1 0 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto* old = RecordingScene::create("old", &log);
        director->replaceScene(old);
        frame();
        auto* first = RecordingScene::create("first", &log);
        auto* second = RecordingScene::create("second", &log);
        second->retain(); // past the frames' autorelease pools until asked for
        TransitionScene* toFirst = TransitionFade::create(1.0f, first);
        c.pushFirst ? director->pushScene(toFirst) : director->replaceScene(toFirst);
        frames(10);
        c.then(director, second);
        settle();
        ASSERT_NE(director->getRunningScene(), nullptr);
        EXPECT_EQ(director->getRunningScene()->getName(), c.runs);
        EXPECT_TRUE(director->getRunningScene()->isVisible());
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
        EXPECT_EQ(counts("old"), c.oldCounts);
        EXPECT_EQ(counts("first"), c.firstCounts);
        EXPECT_EQ(counts("second"), c.secondCounts);
        EXPECT_EQ(eventOrderFaults(log), "");
        second->release();
        // Back to one plain scene for the next case.
        director->popToRootScene();
        frame();
        director->replaceScene(Scene::create());
        frame();
    }
}

// A scene's enter handler that asks for another fade while the fade that
// brings it in has only started.
TEST_F(TransitionTest, AnEnterHandlerThatAsksForAnotherFadeHasItsWay)
{
    auto* old = RecordingScene::create("old", &log);
    director->replaceScene(old);
    frame();
    auto* first = RecordingScene::create("first", &log);
    auto* second = RecordingScene::create("second", &log);
    second->retain();
    first->onNext("enter", [this, second] { director->replaceScene(TransitionFade::create(1.0f, second)); });
    director->replaceScene(TransitionFade::create(1.0f, first));
    settle();
    EXPECT_EQ(director->getRunningScene(), second);
    EXPECT_EQ(counts("old"), "1 1 1 1");
    EXPECT_EQ(counts("first"), "1 1 1 1");
    EXPECT_EQ(counts("second"), "1 0 1 0");
    second->release();
}

// The usual splash screen: A is brought over to B, and B, once it is in,
// asks for C the same way. C runs once the second transition ends; every
// scene hears each event once; A and B are let go.
TEST_F(TransitionTest, ASceneThatAsksForTheNextOnceItIsInHandsOverOnce)
{
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        log.clear();
        freed.clear();
        director->replaceScene(RecordingScene::create("A", &log, &freed));
        frame();
        auto* b = RecordingScene::create("B", &log, &freed);
        auto* c = RecordingScene::create("C", &log, &freed);
        c->retain(); // until asked for
        b->onNext("enterTransitionFinish", [this, &k, c] { director->replaceScene(k.make(0.5f, c)); });
        director->replaceScene(k.make(0.5f, b));
        settleUntil([] { return true; });
        c->release();
        EXPECT_EQ(director->getRunningScene(), c);
        EXPECT_EQ(eventOrderFaults(log), "");
        for (const char* gone : {"A", "B"}) {
            EXPECT_EQ(events(gone), "enter enterTransitionFinish exitTransitionStart exit cleanup") << gone;
            EXPECT_EQ(timesFreed(gone), 1) << gone;
        }
        EXPECT_EQ(events("C"), "enter enterTransitionFinish");
        EXPECT_TRUE(c->isRunning());
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
        restart();
        EXPECT_EQ(timesFreed("C"), 1);
    }
}

// The many-case tables below are about which scene hears what: they run in a
// child without GL, where frames cost next to nothing.
using TransitionRequestTest = TransitionTest;

// A transition brings in a scene, never another transition, which would be
// handed over without the scene it starts from.
TEST_F(TransitionTest, ATransitionOfATransitionIsRefused)
{
    TransitionScene* inner = TransitionFade::create(1.0f, Scene::create());
    ASSERT_NE(inner, nullptr);
    for (const Kind& k : kinds())
        EXPECT_EQ(k.make(1.0f, inner), nullptr) << k.name;
}

// A double tap: a second transition to the same kept scene B while the first
// one still brings it in, or in the same frame. B comes in once and runs, with
// what it started before it was shown.
TEST_F(TransitionRequestTest, TwoTransitionsToOneSceneBringItInOnce)
{
    if (!runningWithoutGL("TransitionRequestTest.TwoTransitionsToOneSceneBringItInOnce"))
        return;
    for (const Kind& k : kinds()) {
        for (const int apart : {0, 1, 30, 59, 60, 61, 62}) {
            for (const bool push : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(apart) + " frames apart" +
                             (push ? ", pushed" : ""));
                log.clear();
                freed.clear();
                director->replaceScene(RecordingScene::create("A", &log, &freed));
                frame();
                auto* b = RecordingScene::create("B", &log, &freed);
                b->retain();
                Node* spinner = Node::create();
                b->addChild(spinner);
                spinner->runAction(RepeatForever::create(RotateBy::create(1.0f, 360.0f)));
                auto ask = [&] {
                    TransitionScene* transition = k.make(1.0f, b);
                    push ? director->pushScene(transition) : director->replaceScene(transition);
                };
                ask();
                frames(apart);
                ask();
                settleUntil([] { return true; });
                EXPECT_EQ(director->getRunningScene(), b);
                EXPECT_TRUE(b->isRunning());
                EXPECT_EQ(eventOrderFaults(log), "");
                EXPECT_EQ(events("B"), "enter enterTransitionFinish");
                EXPECT_EQ(events("A"), push ? "enter enterTransitionFinish exitTransitionStart exit"
                                            : "enter enterTransitionFinish exitTransitionStart exit cleanup");
                EXPECT_EQ(director->getSceneStackSize(), push ? 3 : 1) << "pushed twice, B is twice above A";
                EXPECT_EQ(spinner->getNumberOfRunningActions(), 1u) << "B's own actions still run";
                const float turned = spinner->getRotation();
                frames(3);
                EXPECT_NE(spinner->getRotation(), turned);
                b->release();
                restart();
                EXPECT_EQ(timesFreed("A"), 1);
                EXPECT_EQ(timesFreed("B"), 1);
            }
        }
    }
}

namespace {

// A request for a scene, as the stack of scene names it leaves (a transition
// stands for the scene it brings in).
struct Ask
{
    const char* name;
    std::function<void(Director*, const std::function<Scene*(const char*)>& bring, std::vector<std::string>& stack)>
        make;
};

const std::vector<Ask>& asks()
{
    static const std::vector<Ask> all = {
        {"replace by C", [](Director* d, auto& bring, auto& stack) { d->replaceScene(bring("C")); stack.back() = "C"; }},
        {"push C", [](Director* d, auto& bring, auto& stack) { d->pushScene(bring("C")); stack.push_back("C"); }},
        {"pop", [](Director* d, auto&, auto& stack) { d->popScene(); stack.pop_back(); }},
        {"pop to the root", [](Director* d, auto&, auto& stack) { d->popToRootScene(); stack.resize(1); }},
        {"pop to level 2", [](Director* d, auto&, auto& stack) { d->popToSceneStackLevel(2); stack.resize(2); }},
        // Refused: a scene runs.
        {"run with C", [](Director* d, auto& bring, auto&) { d->runWithScene(bring("C")); }},
        // B, which runs or has run by now, once more.
        {"back to B", [](Director* d, auto& bring, auto& stack) { d->replaceScene(bring("B again")); stack.back() = "B"; }},
    };
    return all;
}

} // namespace

// Every request, made from each event of a scene coming or going, or from a
// scheduled function at frames around a transition's end, with and without
// transitions: the scene asked for last runs, every scene hears its events in
// order and once each time it comes and goes, the stack keeps what it should
// and a scene nobody keeps is cleaned and let go.
TEST_F(TransitionRequestTest, EveryRequestFromAnyEventOrScheduleEndsOnTheSceneAskedForLast)
{
    if (!runningWithoutGL("TransitionRequestTest.EveryRequestFromAnyEventOrScheduleEndsOnTheSceneAskedForLast"))
        return;
    const Kind* plain = nullptr;
    std::vector<const Kind*> ways = {plain};
    for (const Kind& k : kinds())
        for (const char* name : {"TransitionFade", "TransitionSlideInL", "TransitionCrossFade", "TransitionFlipX",
                                 "TransitionTurnOffTiles", "TransitionProgressInOut", "TransitionScene"})
            if (name == std::string(k.name))
                ways.push_back(&k);
    const std::vector<std::string> whens = {"enter", "enterTransitionFinish", "exitTransitionStart", "exit",
                                            "cleanup", "frame 0", "frame 1", "frame 10", "frame 30",
                                            "frame 31", "frame 32", "frame 33", "frame 34"};
    for (const Kind* way : ways) {
        for (const std::string& when : whens) {
            for (const Ask& ask : asks()) {
                SCOPED_TRACE(std::string(way ? way->name : "plainly") + ", " + ask.name + " at " + when);
                log.clear();
                freed.clear();
                std::map<std::string, RecordingScene*> scenes;
                for (const char* name : {"R", "A", "B", "C", "D"}) {
                    scenes[name] = RecordingScene::create(name, &log, &freed);
                    scenes[name]->retain(); // named by the requests until the end of the case
                }
                Vector<Scene*> made; // what the requests are made of, kept alike
                auto bring = [&](const char* name) -> Scene* {
                    Scene* scene = scenes[std::string(name).substr(0, 1)];
                    if (way)
                        scene = way->make(0.5f, scene);
                    made.pushBack(scene);
                    return scene;
                };
                std::vector<std::string> stack = {"R"};
                director->replaceScene(bring("R"));
                settleUntil([] { return true; });
                director->pushScene(bring("A"));
                stack.push_back("A");
                settleUntil([] { return true; });
                // Made while B does not run, to be asked for while it does.
                Scene* backToB = bring("B again");
                auto bringAgain = [&](const char* name) { return name == std::string("B again") ? backToB : bring(name); };

                bool asked = false;
                auto request = [&] {
                    asked = true;
                    ask.make(director, bringAgain, stack);
                };
                const bool leaving = when == "exitTransitionStart" || when == "exit" || when == "cleanup";
                if (when == "enter" || when == "enterTransitionFinish")
                    scenes["B"]->onNext(when, request);
                int framesSeen = 0;
                if (when.compare(0, 6, "frame ") == 0) {
                    const int at = std::stoi(when.substr(6));
                    director->getScheduler()->schedulePerFrame(
                        [&, at](float) {
                            if (framesSeen++ == at)
                                request();
                        },
                        &framesSeen, 0, false);
                }
                director->pushScene(bring("B"));
                stack.push_back("B");
                settleUntil([&] { return asked || leaving; });
                if (leaving) {
                    scenes["B"]->onNext(when, request);
                    director->replaceScene(bring("D"));
                    stack.back() = "D";
                    settleUntil([&] { return asked; });
                }
                ASSERT_TRUE(asked);

                EXPECT_EQ(eventOrderFaults(log), "");
                Scene* running = director->getRunningScene();
                ASSERT_NE(running, nullptr);
                EXPECT_EQ(running->getName(), stack.back());
                EXPECT_TRUE(running->isRunning());
                EXPECT_TRUE(running->isVisible());
                EXPECT_EQ(running->getPosition(), Vec2::ZERO);
                const std::string shown = events(stack.back());
                EXPECT_EQ(shown.substr(shown.rfind(' ') + 1), "enterTransitionFinish") << shown;
                EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
                EXPECT_EQ(director->getSceneStackSize(), static_cast<ssize_t>(stack.size()));
                for (const std::string& name : stack)
                    EXPECT_TRUE(director->isSceneInStack(scenes[name])) << name;
                for (const char* once : {"C", "D"})
                    EXPECT_LE(std::count(log.begin(), log.end(), std::string(once) + ":enter"), 1) << once;

                for (auto& named : scenes)
                    named.second->release();
                made.clear();
                frame(); // what nothing keeps goes with the frame's pool
                for (const char* name : {"R", "A", "B", "C", "D"}) {
                    const bool kept = std::find(stack.begin(), stack.end(), name) != stack.end();
                    const std::string heard = events(name);
                    const std::string last = heard.substr(heard.rfind(' ') + 1);
                    if (!kept) {
                        EXPECT_TRUE(heard.empty() || last == "cleanup") << name << ": " << heard;
                        EXPECT_EQ(timesFreed(name), 1) << name;
                    } else {
                        EXPECT_EQ(timesFreed(name), 0) << name;
                        if (name != stack.back()) {
                            EXPECT_TRUE(heard.empty() || last == "exit") << name << ": " << heard;
                        }
                    }
                }
                restart();
                EXPECT_EQ(eventOrderFaults(log), "") << "as the director ends";
                EXPECT_EQ(freed.size(), 5u);
            }
        }
    }
}

// A player who keeps asking: a one-second fade every ten frames, a hundred
// times. The last scene asked for runs, and every scene entered once.
TEST_F(TransitionTest, AFadeEveryTenFramesEndsOnTheLastSceneAskedFor)
{
    auto* start = RecordingScene::create("scene0", &log);
    director->replaceScene(start);
    frame();
    constexpr int kScenes = 100;
    for (int i = 1; i <= kScenes; ++i) {
        director->replaceScene(TransitionFade::create(1.0f, RecordingScene::create("scene" + std::to_string(i), &log)));
        frames(10);
    }
    settle();
    ASSERT_NE(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getRunningScene()->getName(), "scene" + std::to_string(kScenes));
    const long enters = std::count_if(log.begin(), log.end(),
                                      [](const std::string& e) { return e.size() > 6 && e.substr(e.size() - 6) == ":enter"; });
    EXPECT_EQ(enters, kScenes + 1);
    for (int i = 0; i < kScenes; ++i)
        EXPECT_EQ(counts("scene" + std::to_string(i)), "1 1 1 1") << i;
    EXPECT_EQ(counts("scene" + std::to_string(kScenes)), "1 0 1 0");
}

TEST_F(TransitionTest, FadeCoversWithItsColourAndHidesTheOutSceneHalfWay)
{
    director->setVirtualTime(true);
    auto* before = Scene::create();
    director->replaceScene(before);
    frame();
    auto* after = Scene::create();
    auto* fade = TransitionFade::create(1.0f, after, Color3B(255, 0, 0));
    director->replaceScene(fade);
    director->mainLoop();
    ASSERT_EQ(1, fade->getChildrenCount());
    auto* cover = dynamic_cast<LayerColor*>(fade->getChildren().at(0));
    ASSERT_NE(nullptr, cover);
    EXPECT_EQ(Color3B(255, 0, 0), cover->getColor());
    EXPECT_FALSE(after->isVisible());
    for (int i = 0; i < 31; ++i)
        director->mainLoop();
    EXPECT_NEAR(255, cover->getOpacity(), 10);
    EXPECT_TRUE(after->isVisible());
    EXPECT_FALSE(before->isVisible());
}

TEST_F(TransitionTest, MoveInStartsOutsideAndEasesIn)
{
    director->setVirtualTime(true);
    auto* after = Scene::create();
    auto* move = TransitionMoveInR::create(1.0f, after);
    director->replaceScene(move);
    director->mainLoop();
    EXPECT_FLOAT_EQ(480, after->getPositionX());
    for (int i = 0; i < 31; ++i) // the first one starts the action's clock
        director->mainLoop();
    // Half way through an ease out of rate 2: 0.5^(1/2) of the way.
    EXPECT_NEAR(480 * (1 - std::sqrt(0.5f)), after->getPositionX(), 3);
    auto* eased = move->easeActionWithAction(MoveBy::create(1, Vec2(10, 0)));
    EXPECT_NE(nullptr, dynamic_cast<EaseOut*>(eased));
}

namespace {

template <class T>
T* childOf(Node* parent)
{
    for (Node* child : parent->getChildren())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

} // namespace

TEST_F(TransitionTest, TileTransitionsRunTheirGridEffectOnOneScene)
{
    director->setVirtualTime(true);
    struct Case
    {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> make;
        bool gridsInScene;   // else the out scene
        bool tiled;          // TiledGrid3D, else Grid3D
        bool inSceneAtHalf;  // the grid shows the in scene after half the time
    };
    const Case cases[] = {
        {"TurnOffTiles", kind<TransitionTurnOffTiles>("").make, false, true, false},
        {"FadeTR", kind<TransitionFadeTR>("").make, false, true, false},
        {"FadeBL", kind<TransitionFadeBL>("").make, false, true, false},
        {"FadeUp", kind<TransitionFadeUp>("").make, false, true, false},
        {"FadeDown", kind<TransitionFadeDown>("").make, false, true, false},
        {"SplitCols", kind<TransitionSplitCols>("").make, false, true, true},
        {"SplitRows", kind<TransitionSplitRows>("").make, false, true, true},
        {"PageTurn", [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, false); },
         false, false, false},
        {"PageTurn backwards",
         [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, true); }, true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* before = Scene::create();
        director->replaceScene(before);
        frame();
        auto* after = Scene::create();
        TransitionScene* transition = c.make(1.0f, after);
        ASSERT_NE(nullptr, transition);
        director->replaceScene(transition);
        frames(3);
        auto* gridNode = childOf<NodeGrid>(transition);
        ASSERT_NE(nullptr, gridNode);
        gridNode->retain(); // outlives the transition, to be looked at after
        EXPECT_EQ(c.gridsInScene ? static_cast<Node*>(after) : before, gridNode->getTarget());
        ASSERT_NE(nullptr, gridNode->getGrid());
        EXPECT_TRUE(gridNode->getGrid()->isActive());
        EXPECT_EQ(c.tiled, dynamic_cast<TiledGrid3D*>(gridNode->getGrid()) != nullptr);
        frames(32);
        EXPECT_EQ(c.inSceneAtHalf ? static_cast<Node*>(after) : (c.gridsInScene ? after : before),
                  gridNode->getTarget());
        for (int i = 0; i < 40 && director->getRunningScene() != after; ++i)
            frame();
        EXPECT_EQ(after, director->getRunningScene());
        EXPECT_EQ(nullptr, gridNode->getTarget()) << "the grid lets the scene go";
        gridNode->release();
    }
}

TEST_F(TransitionTest, ProgressTransitionsSweepATimerOverOneScenesPicture)
{
    director->setVirtualTime(true);
    struct Case
    {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> make;
        ProgressTimer::Type type;
        bool reverse;
        float start; // the percentage it runs from, to 100 - start
    };
    const Case cases[] = {
        {"RadialCCW", kind<TransitionProgressRadialCCW>("").make, ProgressTimer::Type::RADIAL, false, 100},
        {"RadialCW", kind<TransitionProgressRadialCW>("").make, ProgressTimer::Type::RADIAL, true, 100},
        {"Horizontal", kind<TransitionProgressHorizontal>("").make, ProgressTimer::Type::BAR, false, 100},
        {"Vertical", kind<TransitionProgressVertical>("").make, ProgressTimer::Type::BAR, false, 100},
        {"InOut", kind<TransitionProgressInOut>("").make, ProgressTimer::Type::BAR, false, 0},
        {"OutIn", kind<TransitionProgressOutIn>("").make, ProgressTimer::Type::BAR, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->replaceScene(Scene::create());
        frame();
        auto* after = Scene::create();
        director->replaceScene(c.make(1.0f, after));
        frame();
        auto* timer = childOf<ProgressTimer>(director->getRunningScene());
        ASSERT_NE(nullptr, timer);
        EXPECT_EQ(c.type, timer->getType());
        EXPECT_EQ(c.reverse, timer->isReverseDirection());
        EXPECT_FLOAT_EQ(c.start, timer->getPercentage());
        frames(31); // the first one starts the clock
        EXPECT_NEAR(50, timer->getPercentage(), 2);
        frames(40);
        EXPECT_EQ(after, director->getRunningScene());
    }
    // The base only waits its time.
    auto* after = Scene::create();
    auto* plain = TransitionProgress::create(0.5f, after);
    director->replaceScene(plain);
    frame();
    EXPECT_EQ(nullptr, childOf<ProgressTimer>(plain));
    frames(40);
    EXPECT_EQ(after, director->getRunningScene());
}

TEST_F(TransitionTest, CrossFadeFadesThePictureOfTheOutSceneAway)
{
    director->setVirtualTime(true);
    auto* after = Scene::create();
    auto* fade = TransitionCrossFade::create(1.0f, after);
    director->replaceScene(fade);
    frame();
    ASSERT_EQ(2, fade->getChildrenCount());
    auto* outPicture = dynamic_cast<RenderTexture*>(fade->getChildren().at(1));
    ASSERT_NE(nullptr, outPicture);
    EXPECT_EQ(255, outPicture->getSprite()->getOpacity());
    frames(31);
    EXPECT_NEAR(128, outPicture->getSprite()->getOpacity(), 6);
    frames(40);
    EXPECT_EQ(after, director->getRunningScene());
}

// Input while a transition runs, which hears none of it: a key and a button
// let go meanwhile are released, when it ends, to the listeners that heard
// them go down (a fixed one and the old scene's, not the new scene's), and
// the touch begun before is cancelled to those that heard it begin. A key
// pressed meanwhile gives no release afterwards, and a touch begun meanwhile
// no end.
TEST_F(TransitionTest, InputThatEndsDuringAnyTransitionIsReleasedToThoseThatHeardItBegin)
{
    using Key = EventKeyboard::KeyCode;
    using Mouse = EventMouse::MouseEventType;
    std::vector<std::string> heard;
    EventDispatcher* dispatcher = director->getEventDispatcher();
    const auto keysAndButtons = [&](const std::string& who) {
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyPressed = [&heard, who](Key key, Event*) { heard.push_back(who + " down " + std::to_string(int(key))); };
        keys->onKeyReleased = [&heard, who](Key key, Event*) { heard.push_back(who + " up " + std::to_string(int(key))); };
        auto* mouse = EventListenerMouse::create();
        mouse->onMouseDown = [&heard, who](EventMouse* e) { heard.push_back(who + " press " + std::to_string(int(e->getMouseButton()))); };
        mouse->onMouseUp = [&heard, who](EventMouse* e) {
            heard.push_back(who + " let go " + std::to_string(int(e->getMouseButton())) + " at " +
                            std::to_string(int(e->getLocationInView().x)));
        };
        return std::make_pair(keys, mouse);
    };
    auto fixed = keysAndButtons("fixed");
    dispatcher->addEventListenerWithFixedPriority(fixed.first, 1);
    dispatcher->addEventListenerWithFixedPriority(fixed.second, 1);
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&](const std::vector<Touch*>&, Event*) { heard.push_back("all began"); };
    all->onTouchesEnded = [&](const std::vector<Touch*>&, Event*) { heard.push_back("all ended"); };
    all->onTouchesCancelled = [&](const std::vector<Touch*>&, Event*) { heard.push_back("all cancelled"); };
    dispatcher->addEventListenerWithFixedPriority(all, 2);
    intptr_t ids[] = {7};
    float xs[] = {40}, ys[] = {50};

    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto* before = Scene::create();
        auto old = keysAndButtons("old");
        dispatcher->addEventListenerWithSceneGraphPriority(old.first, before);
        auto* claim = EventListenerTouchOneByOne::create();
        claim->onTouchBegan = [&](Touch*, Event*) { heard.push_back("old began"); return true; };
        claim->onTouchEnded = [&](Touch*, Event*) { heard.push_back("old ended"); };
        claim->onTouchCancelled = [&](Touch*, Event*) { heard.push_back("old cancelled"); };
        dispatcher->addEventListenerWithSceneGraphPriority(claim, before);
        before->retain();
        director->replaceScene(before);
        frame();
        auto* after = Scene::create();
        auto fresh = keysAndButtons("new");
        dispatcher->addEventListenerWithSceneGraphPriority(fresh.first, after);
        dispatcher->addEventListenerWithSceneGraphPriority(fresh.second, after);

        view->handleKey(Key::KEY_LEFT_ARROW, true);
        view->handleMouse(Mouse::MOUSE_DOWN, 10, 20, EventMouse::MouseButton::BUTTON_RIGHT);
        view->handleTouchesBegin(1, ids, xs, ys);
        heard.clear();
        director->replaceScene(k.make(0.5f, after));
        frames(5);
        ASSERT_FALSE(dispatcher->isEnabled());
        view->handleKey(Key::KEY_LEFT_ARROW, false);
        view->handleMouse(Mouse::MOUSE_UP, 30, 20, EventMouse::MouseButton::BUTTON_RIGHT);
        view->handleTouchesEnd(1, ids, xs, ys);
        view->handleKey(Key::KEY_RIGHT_ARROW, true);
        view->handleTouchesBegin(1, ids, xs, ys);
        EXPECT_TRUE(heard.empty());
        settleUntil([&] { return director->getRunningScene() == after; });
        EXPECT_EQ(heard, (std::vector<std::string>{"old up 26", "fixed up 26", "fixed let go 1 at 30", "old cancelled",
                                                   "all cancelled"}));
        heard.clear();
        view->handleKey(Key::KEY_RIGHT_ARROW, true, true);
        view->handleKey(Key::KEY_RIGHT_ARROW, false);
        view->handleTouchesEnd(1, ids, xs, ys);
        EXPECT_TRUE(heard.empty()) << heard.front();
        view->handleKey(Key::KEY_LEFT_ARROW, false); // let go once more: no longer held
        EXPECT_EQ(heard, (std::vector<std::string>{"new up 26", "fixed up 26"}));
        heard.clear();
        before->release();
    }
}
