#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/HandedCost.h"
#include "engine/base/Scheduler.h"
#include "support/RecordingScriptEngine.h"

using namespace cocos2d;

namespace {

// A fresh scheduler per test, released at the end.
class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override { scheduler = new Scheduler(); }
    void TearDown() override { scheduler->release(); }
    void tick(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            scheduler->update(dt);
    }

    Scheduler* scheduler = nullptr;
    int targets[8] = {};
};

class Counter : public Ref
{
public:
    void onTick(float dt) { ++calls; last = dt; }
    int calls = 0;
    float last = 0.0f;
};

} // namespace

TEST_F(SchedulerTest, PerFrameUpdatesRunByPriorityThenOrderOfScheduling)
{
    std::vector<int> order;
    auto record = [&](int id) { return [&order, id](float) { order.push_back(id); }; };
    scheduler->schedulePerFrame(record(5), &targets[0], 5, false);
    scheduler->schedulePerFrame(record(-1), &targets[1], -1, false);
    scheduler->schedulePerFrame(record(0), &targets[2], 0, false);
    scheduler->schedulePerFrame(record(10), &targets[3], 0, false);
    tick(1, 0.1f);
    EXPECT_EQ((std::vector<int>{-1, 0, 10, 5}), order);
}

TEST_F(SchedulerTest, TimersFireByIntervalRepeatAndDelay)
{
    struct Case
    {
        const char* name;
        float interval;
        unsigned int repeat;
        float delay;
        std::vector<int> firingFrames; // 1-based frames of 0.1 s
    };
    const Case cases[] = {
        {"every frame", 0.0f, Scheduler::kRepeatForever, 0.0f, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"every 0.25 s", 0.25f, Scheduler::kRepeatForever, 0.0f, {4, 7, 10}},
        {"three times", 0.1f, 2, 0.0f, {2, 3, 4}},
        {"after a delay, twice", 0.1f, 1, 0.3f, {4, 5}},
        {"once after 0.5 s", 0.0f, 0, 0.5f, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> fired;
        int frame = 0;
        scheduler->schedule([&](float) { fired.push_back(frame); }, &targets[0], c.interval, c.repeat, c.delay, false,
                            "timer");
        for (frame = 1; frame <= 10; ++frame)
            scheduler->update(0.1f);
        EXPECT_EQ(c.firingFrames, fired);
        scheduler->unscheduleAllForTarget(&targets[0]);
    }
}

TEST_F(SchedulerTest, KeysIdentifyTimersPerTarget)
{
    int a = 0, b = 0;
    scheduler->schedule([&](float) { ++a; }, &targets[0], 0.0f, false, "k");
    scheduler->schedule([&](float) { ++a; }, &targets[0], 0.0f, false, "k"); // same key: no second timer
    scheduler->schedule([&](float) { ++b; }, &targets[1], 0.0f, false, "k");
    EXPECT_TRUE(scheduler->isScheduled("k", &targets[0]));
    tick(3, 0.1f);
    EXPECT_EQ(2, a);
    EXPECT_EQ(2, b);
    scheduler->unschedule("k", &targets[0]);
    EXPECT_FALSE(scheduler->isScheduled("k", &targets[0]));
    EXPECT_TRUE(scheduler->isScheduled("k", &targets[1]));
    tick(1, 0.1f);
    EXPECT_EQ(2, a);
    EXPECT_EQ(3, b);
}

TEST_F(SchedulerTest, SelectorTimersCallTheMember)
{
    auto* counter = new Counter();
    scheduler->schedule(CC_SCHEDULE_SELECTOR(Counter::onTick), counter, 0.0f, false);
    EXPECT_TRUE(scheduler->isScheduled(CC_SCHEDULE_SELECTOR(Counter::onTick), counter));
    tick(3, 0.5f);
    EXPECT_EQ(2, counter->calls);
    EXPECT_FLOAT_EQ(0.5f, counter->last);
    scheduler->unschedule(CC_SCHEDULE_SELECTOR(Counter::onTick), counter);
    tick(2, 0.5f);
    EXPECT_EQ(2, counter->calls);
    counter->release();
}

TEST_F(SchedulerTest, UnschedulingFromInsideACallbackIsSafe)
{
    int self = 0, sibling = 0, other = 0;
    // Removes itself after its first call.
    scheduler->schedule([&](float) { ++self; scheduler->unschedule("self", &targets[0]); }, &targets[0], 0.0f, false,
                        "self");
    // Removes its whole target (itself and the timer after it) on its first call.
    scheduler->schedule([&](float) { ++sibling; scheduler->unscheduleAllForTarget(&targets[1]); }, &targets[1], 0.0f,
                        false, "first");
    scheduler->schedule([&](float) { ++sibling; }, &targets[1], 0.0f, false, "second");
    // A per-frame update that removes another target's update before it runs.
    scheduler->schedulePerFrame([&](float) { scheduler->unscheduleUpdate(&targets[3]); }, &targets[2], -1, false);
    scheduler->schedulePerFrame([&](float) { ++other; }, &targets[3], 0, false);
    tick(4, 0.1f);
    EXPECT_EQ(1, self);
    EXPECT_EQ(1, sibling);
    EXPECT_EQ(0, other);
    EXPECT_FALSE(scheduler->isScheduled("second", &targets[1]));
}

TEST_F(SchedulerTest, AFinishedTimerThatReArmsItsKeyKeepsTheNewTimer)
{
    std::vector<int> fired;
    int frame = 0;
    std::function<void(float)> once = [&](float) {
        fired.push_back(frame);
        if (fired.size() < 3) {
            scheduler->unschedule("again", &targets[0]);
            scheduler->schedule(once, &targets[0], 0.0f, 0, 0.15f, false, "again");
        }
    };
    scheduler->schedule(once, &targets[0], 0.0f, 0, 0.15f, false, "again");
    for (frame = 1; frame <= 12; ++frame)
        scheduler->update(0.1f);
    // Each timer starts its clock in the frame after it was made.
    EXPECT_EQ((std::vector<int>{3, 5, 7}), fired);
    EXPECT_FALSE(scheduler->isScheduled("again", &targets[0]));
}

TEST_F(SchedulerTest, SchedulingFromInsideACallbackTakesEffect)
{
    int late = 0;
    scheduler->schedulePerFrame(
        [&](float) {
            scheduler->schedule([&](float) { ++late; }, &targets[1], 0.0f, false, "late");
            scheduler->schedulePerFrame([&](float) { ++late; }, &targets[2], 0, false);
        },
        &targets[0], 0, false);
    tick(3, 0.1f);
    EXPECT_GT(late, 0);
}

TEST_F(SchedulerTest, PausedTargetsAndTimeScale)
{
    int calls = 0;
    float seen = 0;
    scheduler->schedulePerFrame([&](float dt) { ++calls; seen = dt; }, &targets[0], 0, false);
    scheduler->pauseTarget(&targets[0]);
    EXPECT_TRUE(scheduler->isTargetPaused(&targets[0]));
    tick(2, 0.1f);
    EXPECT_EQ(0, calls);
    scheduler->resumeTarget(&targets[0]);
    scheduler->setTimeScale(2.0f);
    tick(1, 0.1f);
    EXPECT_EQ(1, calls);
    EXPECT_FLOAT_EQ(0.2f, seen);

    std::set<void*> paused = scheduler->pauseAllTargets();
    EXPECT_EQ(1u, paused.count(&targets[0]));
    tick(1, 0.1f);
    EXPECT_EQ(1, calls);
    scheduler->resumeTargets(paused);
    tick(1, 0.1f);
    EXPECT_EQ(2, calls);
}

// A scale of 0 holds the game's time: timed functions wait, and those run
// every frame still run, with a delta of 0, so one of them can set the
// scale back. A scale below 0 is refused: it would hold every timer for
// good, that one too.
TEST_F(SchedulerTest, ATimeScaleOf0HoldsTimedFunctionsAndAnEveryFrameOneSetsItBack)
{
    int timed = 0;
    std::vector<float> deltas;
    scheduler->schedule([&](float) { ++timed; }, &targets[0], 0.2f, Scheduler::kRepeatForever, 0.0f, false, "timed");
    scheduler->schedule(
        [&](float dt) {
            deltas.push_back(dt);
            if (deltas.size() == 3)
                scheduler->setTimeScale(1.0f);
        },
        &targets[1], 0.0f, Scheduler::kRepeatForever, 0.0f, false, "every frame");
    scheduler->setTimeScale(-1.0f);
    EXPECT_EQ(scheduler->getTimeScale(), 1.0f);
    scheduler->setTimeScale(0.0f);
    tick(4, 0.1f); // the first frame of a timer starts its clock
    EXPECT_EQ(timed, 0);
    EXPECT_EQ(deltas, std::vector<float>({0.0f, 0.0f, 0.0f}));
    tick(2, 0.1f);
    EXPECT_EQ(timed, 1);
    EXPECT_EQ(deltas.size(), 5u);
    EXPECT_FLOAT_EQ(deltas.back(), 0.1f);
}

// However short an interval or delay above 0, a time scale of 0 holds it: a
// function scheduled every 1e-9 s (a script's, a node's) waits as one every
// 0.2 s does, and runs once time runs again. Only an interval of 0 runs each
// frame.
TEST_F(SchedulerTest, ATimeScaleOf0HoldsEveryIntervalAbove0HoweverShort)
{
    RecordingScriptEngine engine;
    ScopedScriptEngine installed(&engine);
    struct Case
    {
        const char* name;
        float interval;
        float delay;
    };
    const Case cases[] = {
        {"interval 1e-9", 1e-9f, 0.0f},
        {"interval 1e-6", 1e-6f, 0.0f},
        {"interval 1.9e-5", 1.9e-5f, 0.0f},
        {"delay 1e-9", 0.0f, 1e-9f},
        {"interval and delay 1e-7", 1e-7f, 1e-7f},
    };
    int calls[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i)
        scheduler->schedule([&calls, i](float) { ++calls[i]; }, &targets[i], cases[i].interval,
                            Scheduler::kRepeatForever, cases[i].delay, false, "short");
    scheduler->scheduleScriptFunc(21, 1e-9f, false);
    scheduler->setTimeScale(0.0f);
    tick(5, 0.1f);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i], 0) << cases[i].name;
    EXPECT_EQ(engine.scheduleEvents.size(), 0u) << "scheduleScriptFunc(fn, 1e-9)";

    scheduler->setTimeScale(1.0f);
    tick(2, 0.1f);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i], 2) << cases[i].name << " runs once a frame once time runs";
    EXPECT_EQ(engine.scheduleEvents.size(), 2u);
}
TEST_F(SchedulerTest, ScriptEntriesSendScheduleEventsAndReleaseTheirHandler)
{
    RecordingScriptEngine engine;
    ScopedScriptEngine installed(&engine);
    unsigned int entry = scheduler->scheduleScriptFunc(17, 0.0f, false);
    unsigned int pausedEntry = scheduler->scheduleScriptFunc(18, 0.0f, true);
    EXPECT_NE(entry, pausedEntry);
    tick(3, 0.25f);
    ASSERT_EQ(2u, engine.scheduleEvents.size());
    EXPECT_EQ(17, engine.scheduleEvents[0].handler);
    EXPECT_FLOAT_EQ(0.25f, engine.scheduleEvents[0].elapsed);
    scheduler->unscheduleScriptEntry(entry);
    tick(2, 0.25f);
    EXPECT_EQ(2u, engine.scheduleEvents.size());
    EXPECT_EQ(std::vector<int>{17}, engine.removedHandlers);
}

// Functions handed over by a worker run on the main thread, each once and in
// the order handed, at most 8,192 an update (the README's budget: 8 MiB of
// cost, 1 KiB a call): a flood spreads over the following updates instead
// of holding one. (The time share is set out of reach: the cost alone
// counts here, whatever the machine's load.)
TEST_F(SchedulerTest, FunctionsFromAWorkerThreadRunInOrderAtMostAFramesBudgetOfCallsAnUpdate)
{
    scheduler->setQueuedTimePerUpdate(std::chrono::minutes(10));
    constexpr size_t kBudget = 8192; // README: calls an update, of values that cost nothing more
    constexpr int kFunctions = 20000;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<int> ran; // only touched on this thread
    bool allOnMain = true;
    size_t mostInOneUpdate = 0;
    auto update = [&] {
        const size_t before = ran.size();
        scheduler->update(0.0f);
        mostInOneUpdate = std::max(mostInOneUpdate, ran.size() - before);
    };
    std::atomic<bool> queued{false};
    std::thread worker([&] {
        for (int i = 0; i < kFunctions; ++i)
            scheduler->performFunctionInCocosThread([&, i] {
                ran.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
            });
        queued = true;
    });
    // Updates race with the worker on purpose; every function runs exactly once.
    while (!queued)
        update();
    worker.join();
    const size_t left = kFunctions - ran.size();
    for (size_t i = 0; i < (left + kBudget - 1) / kBudget; ++i)
        update();
    ASSERT_EQ(static_cast<size_t>(kFunctions), ran.size());
    for (int i = 0; i < kFunctions; ++i)
        ASSERT_EQ(i, ran[i]);
    EXPECT_TRUE(allOnMain);
    EXPECT_LE(mostInOneUpdate, kBudget);
    update();
    EXPECT_EQ(static_cast<size_t>(kFunctions), ran.size());

    // Queued at once: a budget an update, the rest on the next ones; one
    // queued while they run comes after everything queued before it.
    ran.clear();
    for (int i = 0; i < 20000; ++i)
        scheduler->performFunctionInCocosThread([&, i] {
            ran.push_back(i);
            if (i == 0)
                scheduler->performFunctionInCocosThread([&] { ran.push_back(-1); });
        });
    const size_t expectedAfter[] = {8192, 16384, 20001, 20001};
    for (size_t expected : expectedAfter) {
        scheduler->update(0.0f);
        EXPECT_EQ(expected, ran.size());
    }
    ASSERT_EQ(20001u, ran.size());
    EXPECT_EQ(-1, ran.back());
    for (int i = 0; i < 20000; ++i)
        EXPECT_EQ(i, ran[i]);
}

// What the functions hand Lua counts against the same budget, across
// whoever queued them (README: 8 MiB a frame, each call 1 KiB and what Lua
// pays for its value; a bigger one alone), and the order stays the order
// queued: a costly function waits for the next update with everything after
// it.
TEST_F(SchedulerTest, QueuedFunctionsShareAnUpdatesCostBudgetInTheOrderQueued)
{
    scheduler->setQueuedTimePerUpdate(std::chrono::minutes(10));
    constexpr size_t kReadmeCostPerFrame = 8u << 20;
    constexpr size_t kReadmeCostOfACall = 1024;
    constexpr size_t MiB = 1u << 20;
    constexpr size_t kValueFillingAFrame = kReadmeCostPerFrame - kReadmeCostOfACall;
    struct Case
    {
        const char* name;
        std::vector<size_t> costs;
        std::vector<size_t> ranAfterEachUpdate;
    };
    const Case cases[] = {
        {"seven mebibytes and their calls fit, the eighth waits", std::vector<size_t>(9, MiB), {7, 9}},
        {"a bigger one runs alone", {1, 20 * MiB, 1, 1}, {1, 2, 4}},
        {"a bigger one first runs alone", {20 * MiB, 0, 0}, {1, 3}},
        {"a value filling the budget with its call runs alone", {kValueFillingAFrame, 0}, {1, 2}},
        {"one byte past the budget waits", {kValueFillingAFrame - kReadmeCostOfACall - 10, 11, 10}, {1, 3}},
        {"calls alone count", std::vector<size_t>(10000, 0), {8192, 10000}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> ran;
        for (size_t i = 0; i < c.costs.size(); ++i)
            scheduler->performFunctionInCocosThread([&ran, i] { ran.push_back(i); }, c.costs[i]);
        std::vector<size_t> counts;
        for (size_t k = 0; k < c.ranAfterEachUpdate.size(); ++k) {
            scheduler->update(0.0f);
            counts.push_back(ran.size());
        }
        EXPECT_EQ(counts, c.ranAfterEachUpdate) << c.name;
        for (size_t i = 0; i < ran.size(); ++i)
            EXPECT_EQ(ran[i], i) << c.name;
    }
}

// A source that closes takes its waiting functions out of the queue at once;
// the others keep their places and their order.
TEST_F(SchedulerTest, RemovingASourcesFunctionsLeavesTheOthersInOrder)
{
    int closing = 0;
    int other = 0;
    std::vector<std::string> ran;
    auto hand = [&](const void* source, const std::string& name) {
        scheduler->performFunctionInCocosThread([&ran, name] { ran.push_back(name); }, 0, source);
    };
    hand(&closing, "c1");
    hand(&other, "o1");
    hand(nullptr, "n1");
    hand(&closing, "c2");
    hand(&other, "o2");
    scheduler->removeFunctionsHandedBy(&closing);
    EXPECT_EQ(scheduler->queuedFunctionCount(), 3u);
    scheduler->removeFunctionsHandedBy(nullptr); // names no source: removes nothing
    scheduler->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"o1", "n1", "o2"}));
}

// Each source's functions run in the order it handed them, the sources
// sharing the updates fairly by cost (README): sources of equal costs take
// turns, among equals a source with nothing waiting goes first, cheap
// functions beside floods of costly ones run as they come, and one the
// budget had no room for runs in the next update.
// Each step hands functions or runs an update, which must run exactly what
// it names.
TEST_F(SchedulerTest, SourcesTakeTurnsEachInTheOrderItHanded)
{
    scheduler->setQueuedTimePerUpdate(std::chrono::minutes(10));
    constexpr size_t MiB = 1u << 20;
    int a = 0, b = 0, c = 0;
    struct Hand
    {
        const void* source;
        std::string name;
        size_t cost;
    };
    struct Step
    {
        std::vector<Hand> hand;
        std::vector<std::string> updateRuns;
        const void* removedBeforeTheUpdate = nullptr;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"sources take turns, each in its order",
         {{{{&a, "a1", 0}, {&a, "a2", 0}, {&a, "a3", 0}, {&b, "b1", 0}, {&b, "b2", 0}, {nullptr, "n1", 0}},
           {"a1", "b1", "n1", "a2", "b2", "a3"}}}},
        // Three mebibytes a function: two fit an update's 8 MiB.
        {"a source that had nothing waiting goes first at the next update",
         {{{{&a, "a1", 3 * MiB}, {&a, "a2", 3 * MiB}, {&a, "a3", 3 * MiB}, {&a, "a4", 3 * MiB}, {&b, "b1", 3 * MiB},
            {&b, "b2", 3 * MiB}},
           {"a1", "b1"}},
          {{{&c, "c1", 0}}, {"c1", "a2", "b2"}},
          {{}, {"a3", "a4"}}}},
        {"a cheap function goes before costly ones; a spent budget leaves the next for the next update",
         {{{{&a, "a1", 5 * MiB}, {&b, "b1", 5 * MiB}, {&c, "c1", 0}}, {"c1", "a1"}}, {{}, {"b1"}}}},
        // Six mebibytes a function: one an update. The cheap source's
        // function, handed before each update, runs in it, however the
        // floods take turns.
        {"a source of cheap functions beside floods of costly ones runs each as it comes",
         {{{{&a, "a1", 6 * MiB}, {&a, "a2", 6 * MiB}, {&a, "a3", 6 * MiB}, {&b, "b1", 6 * MiB}, {&b, "b2", 6 * MiB}},
           {"a1"}},
          {{{&c, "c1", 0}}, {"c1", "b1"}},
          {{{&c, "c2", 0}}, {"c2", "a2"}},
          {{{&c, "c3", 0}}, {"c3", "b2"}},
          {{{&c, "c4", 0}}, {"c4", "a3"}}}},
        {"a source removed loses its turn, the others keep theirs",
         {{{{&a, "a1", 0}, {&b, "b1", 0}, {&c, "c1", 0}, {&b, "b2", 0}, {&c, "c2", 0}}, {"a1", "c1", "c2"}, &b}}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> ran;
        std::vector<std::vector<std::string>> got, expected;
        for (const Step& step : k.steps) {
            for (const Hand& h : step.hand)
                scheduler->performFunctionInCocosThread([&ran, name = h.name] { ran.push_back(name); }, h.cost,
                                                        h.source);
            scheduler->removeFunctionsHandedBy(step.removedBeforeTheUpdate);
            ran.clear();
            scheduler->update(0.0f);
            got.push_back(ran);
            expected.push_back(step.updateRuns);
        }
        EXPECT_EQ(got, expected) << k.name;
        EXPECT_EQ(scheduler->queuedFunctionCount(), 0u) << k.name;
    }
}

namespace {

// Busy for at least `time`, as a handler doing real work is.
void spin(std::chrono::nanoseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

} // namespace

// An update runs handed functions for about its time share (README: 8 ms),
// always the first, then leaves the rest for the next updates, the turns
// going on where they stopped; a source with nothing waiting runs first in
// the next update. Each flood function takes at least a millisecond, so no
// update can run more than eight of them, however fast the machine; the
// quiet function takes no time, which must not let the slow ones after it
// run unwatched.
TEST_F(SchedulerTest, AnUpdateRunsItsTimeShareOfHandedFunctionsAndTheRestInLaterUpdates)
{
    constexpr auto kReadmeShare = std::chrono::milliseconds(8);
    constexpr auto kEach = std::chrono::milliseconds(1);
    constexpr int kEachSource = 12;
    ASSERT_EQ(scheduler->getQueuedTimePerUpdate(), kReadmeShare);
    int flood[2] = {};
    int quiet = 0;
    std::vector<std::string> ran;
    for (int i = 0; i < kEachSource; ++i)
        for (int f = 0; f < 2; ++f)
            scheduler->performFunctionInCocosThread(
                [&ran, f, i, kEach] {
                    spin(kEach);
                    ran.push_back(std::string(1, char('a' + f)) + std::to_string(i));
                },
                0, &flood[f]);
    std::vector<size_t> slowPerUpdate;
    bool quietFirst = false;
    for (int update = 0; update < 2 * kEachSource && ran.size() < 2 * kEachSource + 1; ++update) {
        if (update == 1)
            scheduler->performFunctionInCocosThread([&ran] { ran.push_back("q"); }, 0, &quiet);
        const size_t before = ran.size();
        scheduler->update(0.0f);
        // First, or after only the first function of a flood that had no
        // turn yet (an update 0 a loaded machine cut after one function):
        // those came with nothing waiting too, and earlier.
        const auto q = std::find(ran.begin() + long(before), ran.end(), "q");
        const bool quietRan = update == 1 && q != ran.end();
        quietFirst = quietFirst || (quietRan && std::all_of(ran.begin() + long(before), q, [](const std::string& name) {
                                        return name.size() == 2 && name[1] == '0';
                                    }));
        slowPerUpdate.push_back(ran.size() - before - (quietRan ? 1 : 0));
    }
    ASSERT_EQ(ran.size(), size_t(2 * kEachSource + 1));
    EXPECT_TRUE(quietFirst);
    for (size_t count : slowPerUpdate) {
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, size_t(kReadmeShare / kEach));
    }
    // Each source's in its order. (How the floods interleave follows the
    // time each handler took, which a loaded machine stretches at random.)
    for (const char flood : {'a', 'b'}) {
        std::vector<std::string> own;
        std::copy_if(ran.begin(), ran.end(), std::back_inserter(own),
                     [flood](const std::string& s) { return s[0] == flood; });
        ASSERT_EQ(own.size(), size_t(kEachSource));
        for (int i = 0; i < kEachSource; ++i)
            EXPECT_EQ(own[size_t(i)], std::string(1, flood) + std::to_string(i));
    }
}

// A function that removes another source's functions (a handler closing
// another socket) keeps them from running, also those its update had
// already taken; what it hands afterwards runs in a later update.
TEST_F(SchedulerTest, FunctionsRemovedWhileTheirUpdateRunsDoNotRun)
{
    int closer = 0, closed = 0;
    std::vector<std::string> ran;
    scheduler->performFunctionInCocosThread(
        [&] {
            ran.push_back("closer");
            scheduler->removeFunctionsHandedBy(&closed);
            scheduler->performFunctionInCocosThread([&ran] { ran.push_back("closed again"); }, 0, &closed);
        },
        0, &closer);
    for (int i = 0; i < 3; ++i)
        scheduler->performFunctionInCocosThread([&ran] { ran.push_back("closed"); }, 0, &closed);
    scheduler->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"closer"}));
    scheduler->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"closer", "closed again"}));
}

namespace {

// A game's sources as the fair queue meets them, for the model below: what
// each hands (messages of 1 B to 1 MiB, text or binary, costed as a socket
// costs them), how often, and how long its handler takes on a clock the
// test moves itself, so that the time share cuts the updates the same way
// on any machine.
struct ModelSource
{
    enum Pattern
    {
        Flood,  // keeps functions waiting, topped up before every update
        Quiet,  // now and then one function, only once the last has run
        Bursts, // now and then a burst of functions
    };
    Pattern pattern;
    size_t smallest, largest; // bytes a message
    bool binary;
    std::chrono::nanoseconds handler;
    int handed = 0;
    int ran = 0;
    int framesWaiting = 0; // updates in a row it had functions waiting and none ran
    int mostFramesWaiting = 0;
};

std::string describe(const std::vector<ModelSource>& sources, std::chrono::nanoseconds share)
{
    std::string text = "share " + std::to_string(share.count() / 1000) + " us;";
    for (const ModelSource& s : sources)
        text += " [" + std::string(s.pattern == ModelSource::Flood ? "flood" : s.pattern == ModelSource::Quiet ? "quiet" : "bursts")
                + " " + std::to_string(s.smallest) + "-" + std::to_string(s.largest) + (s.binary ? " B binary " : " B text ")
                + std::to_string(s.handler.count() / 1000) + " us: most " + std::to_string(s.mostFramesWaiting) + "]";
    return text;
}

} // namespace

// The fair queue against a model of a game's sources, over several hundred
// seeded runs: random sources (floods, quiet ones, bursts) of random
// message sizes (1 B to 1 MiB, text or binary) into handlers of 0 to 10 ms,
// on a clock the handlers move, so that an update runs one function, a few
// or as many as its time share or its budget lets. Every source runs its
// functions in the order it handed them, and every source that has
// functions waiting runs one within two updates for each source beside it,
// times the updates' shares its own functions take (README "Answers from
// other threads"), whatever the others' costs.
TEST_F(SchedulerTest, TheFairQueueServesEverySourceWithinAFewUpdatesWhateverTheCostsAndKeepsEachSourcesOrder)
{
    constexpr int kSeeds = 400;
    constexpr int kUpdates = 120;
    const std::chrono::nanoseconds handlers[] = {std::chrono::nanoseconds(0), std::chrono::microseconds(2),
                                                 std::chrono::microseconds(20), std::chrono::microseconds(150),
                                                 std::chrono::milliseconds(3), std::chrono::milliseconds(10)};
    // Updates a source waits at most with functions waiting and none run:
    // a round of the other sources, each one function an update, or as
    // many rounds as its own functions take updates' shares (of time, or of
    // the budget).
    auto waitBound = [](size_t sources, const ModelSource& s, std::chrono::nanoseconds share) {
        const double updates = std::max({1.0, double(s.handler.count()) / double(share.count()),
                                         double(handed_cost::ofHanded(handed_cost::ofMessage(s.largest, s.binary)))
                                             / double(Scheduler::kQueuedCostPerUpdate)});
        return 2 * int(sources) * int(std::ceil(updates));
    };
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937_64 random{uint64_t(seed)};
        auto pick = [&](uint64_t n) { return random() % n; };
        auto* queue = new Scheduler();
        int64_t now = 0;
        queue->setQueuedClock([&now] { return std::chrono::nanoseconds(now); });
        const std::chrono::nanoseconds share = pick(4) == 0 ? std::chrono::milliseconds(1) : Scheduler::kQueuedTimePerUpdate;
        queue->setQueuedTimePerUpdate(share);

        std::vector<ModelSource> sources(2 + pick(7));
        for (ModelSource& s : sources) {
            s.pattern = ModelSource::Pattern(pick(3));
            s.smallest = size_t(1) << pick(21);
            s.largest = pick(2) ? s.smallest : std::max(s.smallest, size_t(1) << pick(21));
            s.binary = pick(2) == 0;
            s.handler = handlers[pick(std::size(handlers))];
            if (s.pattern == ModelSource::Quiet) {
                // A quiet source's messages are small and its handler cheap.
                s.smallest = s.largest = 1 + pick(64);
                s.binary = false;
                s.handler = handlers[pick(2)];
            }
        }
        bool inOrder = true;
        auto hand = [&](size_t i) {
            ModelSource& s = sources[i];
            const size_t bytes = s.smallest + size_t(pick(s.largest - s.smallest + 1));
            const int number = s.handed++;
            queue->performFunctionInCocosThread(
                [&, i, number] {
                    ModelSource& own = sources[i];
                    inOrder = inOrder && number == own.ran;
                    ++own.ran;
                    now += own.handler.count();
                },
                handed_cost::ofMessage(bytes, s.binary), &s);
        };
        for (int update = 0; update < kUpdates; ++update) {
            for (size_t i = 0; i < sources.size(); ++i) {
                ModelSource& s = sources[i];
                const int waiting = s.handed - s.ran;
                if (s.pattern == ModelSource::Flood) {
                    for (int k = waiting; k < 8; ++k)
                        hand(i);
                } else if (s.pattern == ModelSource::Quiet) {
                    if (waiting == 0 && pick(3) == 0)
                        hand(i);
                } else if (pick(6) == 0) {
                    for (uint64_t k = 1 + pick(40); k > 0; --k)
                        hand(i);
                }
            }
            std::vector<int> before;
            for (const ModelSource& s : sources)
                before.push_back(s.ran);
            queue->update(0.0f);
            for (size_t i = 0; i < sources.size(); ++i) {
                ModelSource& s = sources[i];
                const bool hadWaiting = s.handed - before[i] > 0;
                if (!hadWaiting || s.ran > before[i]) {
                    s.framesWaiting = 0;
                    continue;
                }
                ++s.framesWaiting;
                s.mostFramesWaiting = std::max(s.mostFramesWaiting, s.framesWaiting);
            }
        }
        EXPECT_TRUE(inOrder) << "seed " << seed;
        for (const ModelSource& s : sources)
            EXPECT_LE(s.mostFramesWaiting, waitBound(sources.size(), s, share)) << "seed " << seed << ": "
                                                                       << describe(sources, share);
        queue->release();
    }
}
