#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/FairQueue.h"
#include "engine/base/HandedCost.h"

using namespace cocos2d;
using namespace std::chrono_literals;

namespace {

constexpr size_t kBudget = 8u << 20;                 // README: 8 MiB of cost a frame
constexpr std::chrono::nanoseconds kShare = 8ms;     // and 8 ms of time
constexpr size_t kMiB = 1u << 20;

// A queue on a clock that only the handlers move: each handler says how
// long it takes, so the time share cuts the frames the same way on every
// machine.
class FairQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { restart(true); }

    // A new queue with no sources, at frame 0 and time 0.
    void restart(bool timed, std::chrono::nanoseconds share = kShare)
    {
        sources.clear();
        queue = std::make_unique<FairQueue>(kBudget, share);
        queue->setClock([this] { return std::chrono::nanoseconds(now); });
        queue->setTimed(timed);
        now = 0;
        frame = 0;
    }

    // A source handing messages of `bytes` (text or binary, as a socket
    // costs them) into a handler taking `handler`; each run is counted.
    struct Source
    {
        size_t cost = 0;
        std::chrono::nanoseconds handler{0};
        int handed = 0;
        int ran = 0;
        std::chrono::nanoseconds took{0};
        std::vector<int> ranInFrame; // the frame each function ran in
    };

    Source& source(size_t bytes, bool binary, std::chrono::nanoseconds handler)
    {
        sources.push_back(std::make_unique<Source>());
        Source& s = *sources.back();
        s.cost = handed_cost::ofHanded(handed_cost::ofMessage(bytes, binary));
        s.handler = handler;
        return s;
    }

    void hand(Source& s)
    {
        s.handed++;
        queue->push(
            [this, &s] {
                now += s.handler.count();
                s.took += s.handler;
                s.ran++;
                s.ranInFrame.push_back(frame);
            },
            s.cost, &s);
    }

    // Keeps `waiting` of each flood queued, as a socket's backlog does.
    void topUp(Source& s, int waiting)
    {
        while (s.handed - s.ran < waiting)
            hand(s);
    }

    void runFrame()
    {
        queue->runFrame();
        ++frame;
    }

    std::unique_ptr<FairQueue> queue;
    int64_t now = 0;
    int frame = 0;
    std::vector<std::unique_ptr<Source>> sources;
};

} // namespace

// What a function takes is the larger of its cost and its time, a frame's
// share of time counting as its budget of cost: sources share the frames by
// time when their handlers are slower than their costs say, by cost when
// faster, and by cost alone when untimed (virtual time).
TEST_F(FairQueueTest, EachFunctionCountsTheLargerOfItsCostAndItsTime)
{
    enum class Shared
    {
        ByTime,
        ByCost,
        ByCount, // equal costs, untimed: one each in turn
    };
    struct Case
    {
        const char* name;
        bool timed;
        size_t bytesA;
        std::chrono::nanoseconds handlerA;
        size_t bytesB;
        std::chrono::nanoseconds handlerB;
        Shared shared;
        double timeRatio = 1.0; // by time: A's time over B's
    };
    const Case cases[] = {
        {"4 ms handlers beside 1 us ones share the time", true, 1, 4ms, 1, 1us, Shared::ByTime},
        {"6 ms handlers beside 20 us ones share the time", true, 33, 6ms, 33, 20us, Shared::ByTime},
        // A function counts at most a frame's share (8 ms), as a preempted
        // handler would: 10 ms handlers get 10 ms for every 8 of the others'.
        {"10 ms handlers count a frame's share beside 20 us ones", true, 33, 10ms, 33, 20us, Shared::ByTime, 1.25},
        {"fast handlers of 64 KiB text beside 1 byte share the cost", true, 64 << 10, 500ns, 1, 500ns, Shared::ByCost},
        {"untimed, 4 ms handlers beside 1 us ones take turns", false, 1, 4ms, 1, 1us, Shared::ByCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.timed);
        Source& a = source(c.bytesA, false, c.handlerA);
        Source& b = source(c.bytesB, false, c.handlerB);
        for (int i = 0; i < 200; ++i) {
            topUp(a, 9000);
            topUp(b, 9000);
            runFrame();
        }
        ASSERT_GT(a.ran, 10);
        ASSERT_GT(b.ran, 10);
        // Within a few functions' worth of each other over 200 frames.
        if (c.shared == Shared::ByTime) {
            const double ratio = double(a.took.count()) / double(b.took.count());
            EXPECT_NEAR(ratio, c.timeRatio, 0.05) << a.ran << " and " << b.ran << " ran";
        } else if (c.shared == Shared::ByCost) {
            const double ratio = double(a.ran) * double(a.cost) / (double(b.ran) * double(b.cost));
            EXPECT_NEAR(ratio, 1.0, 0.05) << a.ran << " and " << b.ran << " ran";
        } else {
            EXPECT_NEAR(a.ran, b.ran, 1);
        }
    }
}

// A cheap source beside floods of big values gets its share of every
// frame's budget, not one function a frame: a flood of 1-byte messages
// beside two floods of 1 MiB binary messages (README: its equal share of
// the 8 MiB budget is about 2,700 a frame), untimed as under virtual time,
// and timed with handlers that take what handing such values takes.
TEST_F(FairQueueTest, ACheapFloodBesideFloodsOfMebibyteMessagesGetsItsShareOfEveryFrame)
{
    constexpr int kFrames = 60;
    constexpr int kReadmeAtLeastAFrame = 100;
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed" : "untimed");
        restart(timed);
        Source& big1 = source(kMiB, true, 35ms);
        Source& tiny = source(1, false, 2us);
        Source& big2 = source(kMiB, true, 35ms);
        for (int i = 0; i < kFrames; ++i) {
            topUp(big1, 2);
            topUp(tiny, 9000);
            topUp(big2, 2);
            runFrame();
        }
        std::printf("%s: 1-byte flood %.1f a frame, the two floods of 1 MiB %d and %d in %d frames\n",
                    timed ? "timed" : "untimed", double(tiny.ran) / kFrames, big1.ran, big2.ran, kFrames);
        EXPECT_GE(tiny.ran, kReadmeAtLeastAFrame * kFrames);
        EXPECT_GE(big1.ran, 3);
        EXPECT_NEAR(big1.ran, big2.ran, 1);
    }
}

// Handlers slower than a frame's share beside a quiet source: each quiet
// message runs first in the frame after it came, whatever the floods' handlers
// take; the floods take turns.
TEST_F(FairQueueTest, AQuietSourceBesideFloodsIntoSlowHandlersRunsFirstInTheNextFrame)
{
    Source& flood1 = source(33, false, 10ms);
    Source& quiet = source(33, false, 20us);
    Source& flood2 = source(33, false, 10ms);
    std::vector<int> quietHandedBefore;
    for (int i = 0; i < 300; ++i) {
        topUp(flood1, 100);
        topUp(flood2, 100);
        // Once each flood has run one (and shown how slow it is), a
        // message every other frame.
        if (i > 0 && i % 2 == 0 && quiet.handed == quiet.ran) {
            quietHandedBefore.push_back(frame);
            hand(quiet);
        }
        runFrame();
    }
    ASSERT_EQ(quiet.ranInFrame.size(), quietHandedBefore.size());
    for (size_t i = 0; i < quietHandedBefore.size(); ++i)
        ASSERT_EQ(quiet.ranInFrame[i], quietHandedBefore[i]) << "message " << i;
    EXPECT_NEAR(flood1.ran, flood2.ran, 1);
}

// A function handed while a frame runs (an answer to a request sent from a
// handler) waits for the next frame; a source removed while its frame runs
// (a handler closing another socket) runs nothing more, and what it hands
// afterwards comes as new.
TEST_F(FairQueueTest, WhatComesWhileAFrameRunsWaitsAndWhatLeavesRunsNoMore)
{
    restart(false);
    std::vector<std::string> ran;
    int a = 0, b = 0;
    queue->push(
        [&] {
            ran.push_back("a1");
            queue->push([&] { ran.push_back("a-later"); }, 1024, &a);
            queue->push([&] { ran.push_back("new-later"); }, 1024, nullptr);
            queue->remove(&b);
            queue->push([&] { ran.push_back("b-again"); }, 1024, &b);
        },
        1024, &a);
    for (int i = 0; i < 3; ++i)
        queue->push([&] { ran.push_back("b"); }, 1024, &b);
    queue->runFrame();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1"}));
    EXPECT_EQ(queue->size(), 3u);
    ran.clear();
    queue->runFrame();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"a-later", "b-again", "new-later"}));
    EXPECT_FALSE(queue->hasWaiting());
}

// The same functions handed by enrolled sources run in the same frames
// whatever order their threads handed them in: sources standing level go
// in the order they were enrolled, not the order they first came.
TEST_F(FairQueueTest, EnrolledSourcesRunTheSameFunctionsInTheSameFramesWhateverOrderTheyCameIn)
{
    struct Ran
    {
        int frame;
        int source;
        int number;
        bool operator==(const Ran& o) const { return frame == o.frame && source == o.source && number == o.number; }
    };
    constexpr int kSources = 6;
    const size_t sizes[kSources] = {1, 33, 1, 4096, 33, 1};
    const bool binary[kSources] = {false, false, false, true, false, false};
    auto runInterleaving = [&](uint64_t seed) {
        restart(false);
        int tags[kSources] = {};
        for (int s = 0; s < kSources; ++s)
            queue->enrol(&tags[s]);
        std::vector<Ran> ran;
        // Each source's 2,000 messages in its order, the sources interleaved at random.
        std::vector<int> order;
        for (int s = 0; s < kSources; ++s)
            order.insert(order.end(), sizes[s] == 4096 ? 60 : 2000, s);
        std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
        int counts[kSources] = {};
        for (int s : order) {
            const int number = counts[s]++;
            queue->push([&ran, this, s, number] { ran.push_back({frame, s, number}); },
                        handed_cost::ofHanded(handed_cost::ofMessage(sizes[s], binary[s])), &tags[s]);
        }
        while (queue->hasWaiting())
            runFrame();
        return ran;
    };
    const std::vector<Ran> first = runInterleaving(1);
    ASSERT_GE(first.back().frame, 1); // frames cut by the budget, where an unstable order would show
    for (uint64_t seed = 2; seed <= 20; ++seed)
        ASSERT_TRUE(runInterleaving(seed) == first) << "seed " << seed;
}

namespace {

// A game's sources as the queue meets them, for the model below.
struct ModelSource
{
    enum Kind
    {
        Flood,  // keeps functions waiting, topped up before every frame
        Bursts, // now and then a burst of functions
        Quiet,  // at most 50 a second, small messages
    };
    Kind kind = Flood;
    size_t smallest = 1, largest = 1; // bytes a message
    bool binary = false;
    std::chrono::nanoseconds handler{0};
    int handed = 0;
    int ran = 0;
    int64_t nextAt = 0;            // a quiet source's next message, model time
    std::vector<int> handedBefore; // a quiet source's: the frame each came before
    int mostFramesLate = 0;        // a quiet message's frames after the next
    int framesWaiting = 0;         // frames in a row with functions waiting and none run
    int mostFramesWaiting = 0;
};

std::string describe(const std::vector<ModelSource>& sources, bool timed)
{
    static const char* const kinds[] = {"flood", "bursts", "quiet"};
    std::string text = timed ? "timed;" : "untimed;";
    for (const ModelSource& s : sources)
        text += std::string(" [") + kinds[s.kind] + " " + std::to_string(s.smallest) + "-" + std::to_string(s.largest)
                + (s.binary ? " B binary " : " B text ") + std::to_string(s.handler.count() / 1000) + " us: late "
                + std::to_string(s.mostFramesLate) + ", waited " + std::to_string(s.mostFramesWaiting) + "]";
    return text;
}

} // namespace

// The queue against a model of a game's sources over many seeds: floods and
// bursts of every size (1 B to 1 MiB, text or binary) into handlers of every
// speed (2 us to 10 ms), beside quiet sources (small messages, at most 50 a
// second, handlers of up to a millisecond), timed (frames of 8 ms of handed
// functions, a game's 8 ms of its own work, at least 1/60 s) and untimed.
// Each source's functions run in the order it handed them; each quiet
// message runs in the next frame or the one after (README); a source with
// functions waiting runs one within a frame for each source beside it, or
// as many as its functions take frames' shares.
TEST_F(FairQueueTest, AModelOfRandomSourcesKeepsEveryQuietSourceWithinTheNextFrameOrTwo)
{
    constexpr int kSeeds = 300;
    constexpr int kFrames = 200;
    constexpr int kReadmeQuietLate = 1; // frames after the next
    const std::chrono::nanoseconds handlers[] = {2us, 20us, 150us, 1ms, 3ms, 10ms};
    const std::chrono::nanoseconds quietHandlers[] = {2us, 20us, 150us, 1ms};
    int quietMessages = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937_64 random{uint64_t(seed)};
        auto pick = [&](uint64_t n) { return random() % n; };
        const bool timed = seed % 4 != 0;
        restart(timed);
        std::vector<ModelSource> model(2 + pick(8));
        for (ModelSource& s : model) {
            s.kind = ModelSource::Kind(pick(3));
            s.smallest = size_t(1) << pick(21);
            s.largest = pick(2) ? s.smallest : std::max(s.smallest, size_t(1) << pick(21));
            s.binary = pick(2) == 0;
            s.handler = handlers[pick(std::size(handlers))];
            if (s.kind == ModelSource::Quiet) {
                s.smallest = s.largest = 1 + pick(64);
                s.binary = false;
                s.handler = quietHandlers[pick(std::size(quietHandlers))];
                s.nextAt = int64_t(pick(100)) * 1000000;
            }
        }
        bool inOrder = true;
        auto hand = [&](size_t i) {
            ModelSource& s = model[i];
            const size_t bytes = s.smallest + size_t(pick(s.largest - s.smallest + 1));
            const int number = s.handed++;
            if (s.kind == ModelSource::Quiet)
                s.handedBefore.push_back(frame);
            queue->push(
                [&, i, number] {
                    ModelSource& own = model[i];
                    inOrder = inOrder && number == own.ran;
                    if (own.kind == ModelSource::Quiet)
                        own.mostFramesLate = std::max(own.mostFramesLate, frame - own.handedBefore[size_t(number)]);
                    ++own.ran;
                    now += own.handler.count();
                },
                handed_cost::ofHanded(handed_cost::ofMessage(bytes, s.binary)), &s);
        };
        for (int f = 0; f < kFrames; ++f) {
            for (size_t i = 0; i < model.size(); ++i) {
                ModelSource& s = model[i];
                if (s.kind == ModelSource::Flood) {
                    for (int k = s.handed - s.ran; k < 8; ++k)
                        hand(i);
                } else if (s.kind == ModelSource::Bursts) {
                    if (pick(6) == 0)
                        for (uint64_t k = 1 + pick(40); k > 0; --k)
                            hand(i);
                } else {
                    // At most 50 a second: 20 ms apart or more.
                    for (; s.nextAt <= now; s.nextAt += 20000000 + int64_t(pick(40)) * 1000000)
                        hand(i);
                }
            }
            std::vector<int> before;
            for (const ModelSource& s : model)
                before.push_back(s.ran);
            const int64_t frameBegan = now;
            runFrame();
            // The game's own work, and frames no shorter than the display's.
            now += 8000000;
            now = std::max<int64_t>(now, frameBegan + 16666667);
            for (size_t i = 0; i < model.size(); ++i) {
                ModelSource& s = model[i];
                if (s.handed == before[i] || s.ran > before[i]) {
                    s.framesWaiting = 0;
                    continue;
                }
                s.mostFramesWaiting = std::max(s.mostFramesWaiting, ++s.framesWaiting);
            }
        }
        EXPECT_TRUE(inOrder) << "seed " << seed;
        for (const ModelSource& s : model) {
            if (s.kind == ModelSource::Quiet) {
                quietMessages += s.ran;
                EXPECT_LE(s.mostFramesLate, kReadmeQuietLate) << "seed " << seed << ": " << describe(model, timed);
            }
            // A source whose functions take more than a frame's share waits
            // as many turns of the others as its functions take frames.
            const double frames = std::max({1.0, double(handed_cost::ofHanded(handed_cost::ofMessage(s.largest, s.binary))) / double(kBudget),
                                            timed ? double(s.handler.count()) / double(kShare.count()) : 0.0});
            EXPECT_LE(s.mostFramesWaiting, int(model.size() * std::ceil(frames)) + 1)
                << "seed " << seed << ": " << describe(model, timed);
        }
    }
    std::printf("%d quiet messages\n", quietMessages);
}

// Workers hand functions while the running thread runs frames and another
// thread removes a source now and then: every function not removed runs
// once, each source's in its order, on the running thread. (Under the
// thread sanitizer, the queue's state is read and written under one rule.)
TEST_F(FairQueueTest, FunctionsHandedFromManyThreadsRunOnceEachInTheirSourcesOrder)
{
    restart(true);
    queue->setClock({}); // the steady clock: the frames are cut by real time
    queue->setTimePerFrame(200us);
    constexpr int kWorkers = 4;
    constexpr int kEach = 5000;
    int sources[kWorkers + 1] = {};
    std::vector<int> ran[kWorkers];
    std::vector<int> removedRan; // the removed source's, in order
    bool inOrder = true;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
                queue->push([&, w, i] { ran[w].push_back(i); }, 1024 + size_t(i % 7) * 4096, &sources[w]);
            ++finished;
        });
    workers.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
            queue->push([&, i] {
                inOrder = inOrder && (removedRan.empty() || removedRan.back() < i);
                removedRan.push_back(i);
            }, 1024, &sources[kWorkers]);
            if (i % 500 == 499)
                queue->remove(&sources[kWorkers]);
        }
        ++finished;
    });
    const std::thread::id running = std::this_thread::get_id();
    bool onRunningThread = true;
    queue->push([&] { onRunningThread = onRunningThread && std::this_thread::get_id() == running; }, 0, nullptr);
    while (finished < kWorkers + 1 || queue->hasWaiting())
        queue->runFrame();
    for (std::thread& t : workers)
        t.join();
    queue->runFrame();
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(ran[w].size(), size_t(kEach)) << "worker " << w;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(ran[w][size_t(i)], i) << "worker " << w;
    }
    EXPECT_TRUE(inOrder);
    EXPECT_LT(removedRan.size(), size_t(kEach));
    EXPECT_TRUE(onRunningThread);
    EXPECT_EQ(queue->size(), 0u);
}
