// Playing animations on tracks: listener calls over virtual time, queued
// entries, mixing, and changes made from inside listeners.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/spine/SkeletonAnimation.h"
#include "support/LogCapture.h"
#include "support/SkeletonFixture.h"

using namespace spine;

namespace {

// 1/64 s adds up exactly in floats, so loop ends fall on a step.
constexpr float kStep = 1.0f / 64;

// Records every listener call as one line of text in `calls`, so a test can compare a whole
// sequence at once. Time is virtual: it moves only through `node->update`, which the tests call
// directly or through `play`.
class AnimationStateTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        node = SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
        ASSERT_NE(node, nullptr);
        node->setStartListener([this](const TrackEntry& entry) { note("start", entry.trackIndex); });
        node->setEndListener([this](const TrackEntry& entry) { note("end", entry.trackIndex); });
        // The count is part of the text, so "complete2" is the second finished pass of a loop.
        node->setCompleteListener([this](const TrackEntry& entry, int loops) {
            note("complete" + std::to_string(loops), entry.trackIndex);
        });
        // An event reads as name(int,float,'string'), for example "hit(5,0.5,'')".
        node->setEventListener([this](const TrackEntry& entry, const Event* event) {
            char values[96];
            std::snprintf(values, sizeof values, "(%d,%g,'%s')", event->intValue, event->floatValue,
                          event->stringValue.c_str());
            note(event->data->name + values, entry.trackIndex);
        });
    }

    // "<what> <track> <current animation>@<its time>"
    void note(const std::string& what, int track)
    {
        // Looks up what is current at the moment of the call, not the entry the listener was
        // given. An "end" line therefore names the successor, and a track with nothing on it gives
        // "-@-1".
        const TrackEntry* current = node->getCurrent(track);
        char at[32];
        std::snprintf(at, sizeof at, "@%g", current ? current->time : -1.0f);
        calls.push_back(what + " " + std::to_string(track) + " " +
                        (current ? current->animation->getName() : std::string("-")) + at);
    }

    void play(float seconds)
    {
        // Rounds to whole steps, so 2 s are exactly 128 updates and a division that lands slightly
        // low cannot lose one.
        for (int i = 0; i < static_cast<int>(std::lround(seconds / kStep)); ++i)
            node->update(kStep);
    }

    float armRotation() { return node->getSkeleton()->findBone("arm")->rotation; }

    TempDir dir;
    // Built from `dir`, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    SkeletonFixture files{dir};
    SkeletonAnimation* node = nullptr;
    std::vector<std::string> calls;
};

TEST_F(AnimationStateTest, LoopingWalkGivesStartEventsAndCountedCompletions)
{
    ASSERT_NE(node->setAnimation(0, "walk", true), nullptr);
    EXPECT_TRUE(calls.empty()) << "listeners wait for the next update";
    play(2);
    // The first line shows 0.015625 because the start is delivered by the first update, after the
    // clock has moved one step. The walk lasts 1 s and the entry's time runs on over the loops, so
    // the second pass has its events at 1.5 and 1.75.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "start 0 walk@0.015625",
                         "hit(5,0.5,'') 0 walk@0.5",
                         "shout(1,0.25,'hey') 0 walk@0.75",
                         "complete1 0 walk@1",
                         "hit(5,0.5,'') 0 walk@1.5",
                         "shout(1,0.25,'hey') 0 walk@1.75",
                         "complete2 0 walk@2",
                     }));
}

TEST_F(AnimationStateTest, OneShotCompletesOnceAndHoldsItsLastPose)
{
    auto bodyColor = [this] {
        const Color& c = node->getSkeleton()->getSlots()[0].color;
        return std::vector<float>{c.r, c.g, c.b, c.a};
    };
    TrackEntry* entry = node->setAnimation(1, "jump", false);
    ASSERT_NE(entry, nullptr);
    // A listener for this one entry, next to the one for the whole node. Both are called, and the
    // entry's own comes first.
    node->setTrackCompleteListener(entry, [this](const TrackEntry& completed, int loops) {
        calls.push_back("own complete" + std::to_string(loops) + " " + std::to_string(completed.trackIndex));
    });
    // The four calls to `play` add up: the pose is checked at 0.125, 0.25, 0.375 and finally 2 s.
    play(0.125);
    EXPECT_EQ(bodyColor(), (std::vector<float>{1, 1, 1, 1})) << "a stepped key holds";
    play(0.125);
    EXPECT_FLOAT_EQ(armRotation(), -60);
    EXPECT_NE(node->getSkeleton()->getSlots()[1].attachment, nullptr);
    play(0.125);
    const std::vector<float> between = bodyColor();
    // At 0.375 s the colour is halfway between two keys. Red and green are both at one half, and
    // alpha lies midway between 128/255 and 1, at about 0.751.
    EXPECT_NEAR(between[0], 0.5f, 1e-3);
    EXPECT_NEAR(between[1], 0.5f, 1e-3);
    EXPECT_NEAR(between[2], 0.0f, 1e-3);
    EXPECT_NEAR(between[3], (128 / 255.0f + 1) / 2, 1e-3);
    // Runs to 2 s, four times the 0.5 s of the jump. An entry that does not loop must still report
    // a single completion and keep the pose of its end.
    play(1.625);
    EXPECT_EQ(calls, (std::vector<std::string>{"start 1 jump@0.015625", "own complete1 1", "complete1 1 jump@0.5"}));
    EXPECT_EQ(bodyColor(), (std::vector<float>{0, 1, 0, 1}));
    EXPECT_EQ(node->getSkeleton()->getSlots()[1].attachment, nullptr) << "the arm is hidden from 0.4 s on";
}

TEST_F(AnimationStateTest, QueuedEntriesStartAfterTheirDelay)
{
    struct Case
    {
        float delay;
        float switchAt; // seconds after the walk started
    };
    // A delay of 0 waits for the end of the walk, at 1 s. A positive delay counts from the start
    // of the walk. A negative one counts back from its end: 1 - 0.5 = 0.5 s.
    for (const Case& c : {Case{0, 1.0f}, Case{0.25f, 0.25f}, Case{-0.5f, 0.5f}}) {
        calls.clear();
        node->clearTracks();
        // Ending the old entries leaves calls waiting for the next update. This update of zero
        // length delivers them without moving time, and the second `clear` then discards them.
        node->update(0);
        calls.clear();
        node->setAnimation(0, "walk", false);
        ASSERT_NE(node->addAnimation(0, "jump", false, c.delay), nullptr);
        // Stops one step short of the switch, so the next step pins down the exact update in which
        // it happens.
        play(c.switchAt - kStep);
        EXPECT_EQ(node->getCurrent(0)->animation->getName(), "walk") << c.delay;
        play(kStep);
        EXPECT_EQ(node->getCurrent(0)->animation->getName(), "jump") << c.delay;
        ASSERT_GE(calls.size(), 3u);
        // The "end" belongs to the walk but names the jump, because the track has already switched
        // when the listeners run. The jump is still at time 0.
        EXPECT_EQ(calls[calls.size() - 2], "end 0 jump@0") << c.delay;
        EXPECT_EQ(calls.back(), "start 0 jump@0") << c.delay;
    }
    // Queued on an empty track, an entry starts at once.
    node->clearTracks();
    // There is no predecessor to wait for, so the delay of 5 s has no effect.
    node->addAnimation(3, "jump", true, 5);
    EXPECT_EQ(node->getCurrent(3)->animation->getName(), "jump");
}

TEST_F(AnimationStateTest, MixingTurnsTheArmSmoothlyOntoTheNewAnimation)
{
    for (float mix : {0.0f, 0.5f}) {
        // Empties the tracks so the walk starts with nothing to mix from; the jump of the previous
        // round would otherwise still be there.
        node->clearTracks();
        node->setMix("walk", "jump", mix);
        node->setAnimation(0, "walk", true);
        play(0.25);
        EXPECT_NEAR(armRotation(), 45, 1e-3);
        node->setAnimation(0, "jump", true);
        std::vector<float> angles;
        // 40 steps are 0.625 s, which covers the 32 steps of the 0.5 s mix and leaves a few with
        // the jump alone.
        for (int i = 0; i < 40; ++i) {
            node->update(kStep);
            angles.push_back(armRotation());
        }
        if (mix == 0) {
            EXPECT_FLOAT_EQ(angles.front(), -60) << "without a mix the new pose applies at once";
            continue;
        }
        // Starts with the step from 45, the angle before the change, so a jump in the very first
        // update is caught too.
        float largestStep = std::fabs(angles.front() - 45);
        for (size_t i = 1; i < angles.size(); ++i) {
            largestStep = std::max(largestStep, std::fabs(angles[i] - angles[i - 1]));
            // The arm may only turn towards -60. The 0.001 allows for float rounding.
            EXPECT_LE(angles[i], angles[i - 1] + 1e-3) << "step " << i;
        }
        // From 45 to -60 are 105 degrees, about 3.3 per step over 32 steps. The limit of 8 leaves
        // room for the walk's own motion but not for a sudden switch of pose.
        EXPECT_LT(largestStep, 8) << "each 1/64 s moves the arm a little";
        // Eleven updates, about 0.17 s, into the mix, the arm must be clear of both poses.
        EXPECT_GT(angles[10], -55);
        EXPECT_LT(angles[10], 40);
        EXPECT_FLOAT_EQ(angles.back(), -60) << "after the mix the new animation alone poses the arm";
    }
}

TEST_F(AnimationStateTest, ListenersMayChangeTracksAndReleaseTheNode)
{
    // The test holds the only reference.
    node->retain();
    // Drops the reference the pool kept from the node's creation. Only then is the `release()` in
    // the start listener further down really the last one.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    // Replaces the entry whose completion is being delivered, and clears a track that was never
    // used. Both happen in the middle of an update.
    node->setCompleteListener([this](const TrackEntry& entry, int) {
        node->setAnimation(entry.trackIndex, "jump", false);
        node->clearTrack(5);
    });
    node->setAnimation(0, "walk", false);
    // The walk completes in the last of these 64 steps, so the jump is set while that update is
    // still delivering its calls.
    play(1);
    EXPECT_EQ(node->getCurrent(0)->animation->getName(), "jump");
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("start 0 jump"), std::string::npos) << "what the listener caused waits";
    play(kStep);
    // The start arrives with the next update, when the jump has already advanced by one step.
    EXPECT_EQ(calls.back(), "start 0 jump@0.015625");

    // A listener that drops the last reference: the update ends safely.
    node->setStartListener([this](const TrackEntry&) { node->release(); });
    node->setAnimation(0, "walk", false);
    node->update(kStep);
    // The node is gone after that update, so the fixture must not keep the pointer.
    node = nullptr;
}

TEST_F(AnimationStateTest, UnknownAnimationsAndTracksAreRefused)
{
    LogCapture log;
    EXPECT_EQ(node->setAnimation(0, "fly", true), nullptr);
    EXPECT_TRUE(log.contains("no animation fly"));
    EXPECT_EQ(node->addAnimation(-1, "walk", true), nullptr);
    // Beyond the upper end of the range, as -1 above is below the lower end.
    EXPECT_EQ(node->setAnimation(AnimationState::kMaxTracks + 1, "walk", true), nullptr);
    EXPECT_TRUE(log.contains("track index -1 is out of range"));
    EXPECT_FALSE(node->setMix("walk", "fly", 1));
    // Clearing a track that holds nothing must not queue an "end"; the empty `calls` after the
    // update confirms it.
    node->clearTrack(40);
    node->update(kStep);
    EXPECT_TRUE(calls.empty());
}

TEST_F(AnimationStateTest, TimeScaleOfTheNodeSpeedsTheState)
{
    node->setTimeScale(2);
    node->setAnimation(0, "walk", true);
    // 32 steps of 1/64 s, each doubled, bring the entry to exactly 1 s, the end of the first pass.
    play(0.5);
    EXPECT_FLOAT_EQ(node->getCurrent(0)->time, 1);
    EXPECT_EQ(calls.back(), "complete1 0 walk@1");
    node->clearTrack(0);
    play(kStep);
    EXPECT_EQ(calls.back(), "end 0 -@-1") << "a cleared track has no current entry";

    // A scale no clock keeps up with: the pass count saturates.
    node->setTimeScale(1e30f);
    node->setAnimation(0, "walk", true);
    play(kStep);
    play(kStep);
    // Each step adds 1e30 / 64 = 1.5625e28, so two give 3.125e28. With passes of 1 s the count
    // would be just as large; it stops at 2147483520, which is 2^31 - 128, the largest float that
    // still fits an int.
    EXPECT_EQ(calls.back(), "complete2147483520 0 walk@3.125e+28");
}

// The node's time scale never runs back (a script's -1 is refused and the
// scale stays); the state's own scale, which only the engine sets, may.
TEST_F(AnimationStateTest, ANodeRefusesABackwardTimeScale)
{
    node->setTimeScale(2);
    // Opened after the valid call, so the one line expected below can only come from the refusal.
    LogCapture log;
    node->setTimeScale(-1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("spine setTimeScale: -1 is below 0; refused, it stays 2")) << log.lines()[0];
    EXPECT_EQ(node->getTimeScale(), 2);
}

TEST_F(AnimationStateTest, BackwardTimeScaleRewindsToTheStartWithoutEventsOrCompletions)
{
    struct Case
    {
        const char* animation;
        bool loop;
        float forward;         // seconds played before the scale turns negative
        const char* startPose; // the arm's rotation at time 0
        std::vector<std::string> backward;
        std::vector<std::string> forwardAgain; // one second at scale 1 after the rewind
    };
    const std::vector<std::string> walkPass = {"hit(5,0.5,'') 0 walk@0.5", "shout(1,0.25,'hey') 0 walk@0.75",
                                               "complete1 0 walk@1"};
    // A start is delivered once, so it is missing where the entry was already updated going
    // forward. The last second repeats the calls of a first pass, "complete1" included, even for
    // the loop that had completed a pass before the rewind.
    const Case cases[] = {
        {"walk", true, 1.25f, "0", {}, walkPass},
        {"walk", false, 0.625f, "0", {}, walkPass},
        {"jump", false, 0.75f, "-60", {}, {"complete1 0 jump@0.5"}},
        // Played backwards from its first update: only the start arrives.
        {"walk", true, 0, "0", {"start 0 walk@0"}, walkPass},
    };
    for (const Case& c : cases) {
        node->clearTracks();
        node->getState()->timeScale = 1;
        // Delivers the "end" of the previous case's entry now, so it cannot turn up among the
        // calls compared below.
        node->update(0);
        node->setAnimation(0, c.animation, c.loop);
        if (c.forward > 0)
            play(c.forward);
        calls.clear();
        node->getState()->timeScale = -1;
        // Two seconds back are more than the longest run forward, 1.25 s, so in every case the
        // clock would pass 0 if it did not stop there.
        play(2);
        EXPECT_EQ(calls, c.backward) << c.animation << " " << c.forward;
        EXPECT_EQ(node->getCurrent(0)->time, 0) << "the clock stops at the start";
        // Rounded to whole degrees and compared as text, so small float errors do not matter.
        EXPECT_EQ(std::to_string(std::lround(armRotation())), c.startPose) << c.animation;
        calls.clear();
        node->getState()->timeScale = 1;
        play(1);
        EXPECT_EQ(calls, c.forwardAgain) << c.animation << " " << c.forward;
    }

    // Mixing backwards keeps the arm between the two poses.
    node->clearTracks();
    node->setMix("walk", "jump", 0.5f);
    node->setAnimation(0, "walk", true);
    // Brings the arm to 45, the upper bound below; the jump's -60 is the lower one.
    play(0.25);
    node->setAnimation(0, "jump", true);
    play(0.125);
    node->getState()->timeScale = -1;
    // The mix has run for 0.125 s and this goes back a full second. If its progress fell below 0,
    // the blend would leave the range between the two poses.
    for (int i = 0; i < 64; ++i) {
        node->update(kStep);
        EXPECT_GE(armRotation(), -60 - 1e-3) << "step " << i;
        EXPECT_LE(armRotation(), 45 + 1e-3) << "step " << i;
    }
}

TEST_F(AnimationStateTest, LongQueuesAreBuiltAndDroppedInWorkProportionalToTheirLength)
{
    // A queue walked at every append would take minutes to build this long,
    // and one dropped by nested destructors would overflow the stack.
    constexpr int kEntries = 300000;
    // Turns a queue that is built too slowly into a failure after a minute: `fillQueue` then
    // returns fewer than `kEntries`.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto fillQueue = [&](SkeletonAnimation* target) {
        target->setAnimation(0, "walk", false);
        int queued = 0;
        for (; queued < kEntries; ++queued) {
            // Reads the clock only once per 1000 entries, so the check adds little to the work
            // being measured.
            if (queued % 1000 == 0 && std::chrono::steady_clock::now() > giveUp)
                break;
            // Entry 0 is a jump, so with the walk set above the track plays walk, jump, walk, jump
            // and so on.
            if (!target->addAnimation(0, queued % 2 ? "walk" : "jump", false, 0))
                break;
        }
        return queued;
    };
    ASSERT_EQ(fillQueue(node), kEntries);
    // Each entry waits for its predecessor's end.
    int length = 0;
    // A requested delay of 0 is stored as the length of the predecessor. The first queued jump
    // therefore holds 1, the length of the walk, and the walk after it 0.5, the length of the
    // jump.
    float expectedDelay = 1;
    bool delaysRight = true;
    for (const TrackEntry* entry = node->getCurrent(0)->next.get(); entry; entry = entry->next.get()) {
        // Gathered into one flag, so a mistake gives one failure and not up to 300000.
        delaysRight = delaysRight && entry->delay == expectedDelay;
        expectedDelay = entry->animation->getName() == "walk" ? 1.0f : 0.5f;
        ++length;
    }
    EXPECT_EQ(length, kEntries);
    EXPECT_TRUE(delaysRight);
    // 1 s of walk and 0.5 s of jump, which ends exactly where the second walk begins.
    play(1.5);
    EXPECT_EQ(node->getCurrent(0)->animation->getName(), "walk") << "walk, jump, then the second walk";
    // Nearly the whole queue is still waiting here, so this drops almost 300000 entries at once.
    node->clearTrack(0);
    node->update(kStep);
    EXPECT_EQ(node->getCurrent(0), nullptr);

    // A node destroyed with its queue full.
    SkeletonAnimation* other = SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
    ASSERT_NE(other, nullptr);
    other->retain();
    EXPECT_EQ(fillQueue(other), kEntries);
    // Takes away the pool's reference, so the `release()` below is the last one and destroys the
    // node together with its full queue.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    other->release();
}

} // namespace
