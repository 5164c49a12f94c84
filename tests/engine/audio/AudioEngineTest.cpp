/*
 * Plays generated WAV files through AudioEngine and checks ids, states, times, limits and finish
 * callbacks. Two clocks are at work: the dummy driver moves playback on in real time, while finish
 * callbacks arrive only when a test runs scheduler updates through frame(). Tests that expect a
 * callback therefore use frameUntil or framesFor, and tests that only watch playback time can use
 * waitUntil. The engine is static, so each test starts it in SetUp and ends it in TearDown, and
 * whatever else a test changes globally it puts back itself.
 */
#include "engine/audio/AudioEngine.h"
#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/platform/sounddevice/MixerLibrary.h"

#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/WavFixture.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using cocos2d::experimental::AudioEngine;
using cocos2d::experimental::AudioProfile;
using State = AudioEngine::AudioState;

namespace {

// AudioEngine over SDL's dummy driver, which consumes sound in real time on
// its own thread; frames of the main loop are run by hand.
class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before lazyInit, since SDL picks its audio driver when audio is opened.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(AudioEngine::lazyInit());
        shortSound = dir.write("short.wav", toneWav(0.1));
        longSound = dir.write("long.wav", toneWav(3.0));
    }
    // Runs after a failed assertion as well, so sounds of one test do not play on into the next.
    void TearDown() override { AudioEngine::end(); }

    // One update of the scheduler the director holds at that moment, looked up anew on each call
    // so that it follows a replaced scheduler.
    static void frame() { cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60); }

    // Runs frames until `done` holds, at most ten seconds.
    template <typename Pred>
    static bool frameUntil(Pred done)
    {
        return framesUntil(done, frame, std::chrono::seconds(10), std::chrono::milliseconds(5));
    }

    // Measures wall-clock time rather than counting frames, because the sound is consumed in real
    // time. The sleep keeps the loop from spinning; frames are thus about 5 ms apart although each
    // reports 1/60 s.
    static void framesFor(std::chrono::milliseconds time)
    {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TempDir dir;
    // 0.1 s long, for tests that wait for a sound to end.
    std::string shortSound;
    // 3 s long, for tests that need a sound still playing while they check it.
    std::string longSound;
};

} // namespace

TEST_F(AudioEngineTest, PlayGivesDistinctIdsThatStopEnds)
{
    const int a = AudioEngine::play2d(longSound);
    // Looped and at half volume, to differ from `a`, which takes the defaults: no loop, volume 1.
    const int b = AudioEngine::play2d(longSound, true, 0.5f);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(AudioEngine::getState(a), State::PLAYING);
    EXPECT_FALSE(AudioEngine::isLoop(a));
    EXPECT_TRUE(AudioEngine::isLoop(b));
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(a), 1.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(b), 0.5f);
    EXPECT_NEAR(AudioEngine::getDuration(a), 3.0f, 0.001f);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 2);

    AudioEngine::stop(a);
    // A stopped id is no longer known to the engine: its state reads ERROR and its duration
    // TIME_UNKNOWN, the same answers as for a sound that never was.
    EXPECT_EQ(AudioEngine::getState(a), State::ERROR);
    EXPECT_EQ(AudioEngine::getState(b), State::PLAYING);
    EXPECT_EQ(AudioEngine::getDuration(a), AudioEngine::TIME_UNKNOWN);
    AudioEngine::stopAll();
    EXPECT_EQ(AudioEngine::getState(b), State::ERROR);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST_F(AudioEngineTest, MissingOrUnreadableFilesGiveInvalidIdWithLogLine)
{
    const std::string garbage = dir.write("garbage.wav", "not a sound");
    // The empty path counts as a file that does not exist, while the garbage file exists and fails
    // only on loading, hence the different log text.
    struct Case
    {
        std::string path;
        std::string logged;
    } cases[] = {{dir.file("absent.wav"), "AudioEngine: no file"},
                 {garbage, "AudioEngine: cannot load"},
                 {"", "AudioEngine: no file"}};
    for (const Case& c : cases) {
        // A new capture per case, so a line logged for an earlier path cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(AudioEngine::play2d(c.path), AudioEngine::INVALID_AUDIO_ID) << c.path;
        EXPECT_TRUE(log.contains(c.logged)) << c.path;
    }
    // Starts as true so that the false below proves the callback ran. Both results are read right
    // after preload returns, so for these files the callback has to run before that.
    bool preloaded = true;
    AudioEngine::preload(dir.file("absent.wav"), [&](bool ok) { preloaded = ok; });
    EXPECT_FALSE(preloaded);
    AudioEngine::preload(shortSound, [&](bool ok) { preloaded = ok; });
    EXPECT_TRUE(preloaded);
}

TEST_F(AudioEngineTest, FinishCallbackRunsOnceOnTheMainThreadWithIdAndPath)
{
    const int id = AudioEngine::play2d(shortSound);
    ASSERT_GT(id, 0);
    struct Call
    {
        int id;
        std::string path;
        std::thread::id thread;
    };
    std::vector<Call> calls;
    // Set after the sound has started. That is early enough even for a very short sound, because
    // the callbacks are run by frames and none has run yet.
    AudioEngine::setFinishCallback(id, [&calls](int audioId, const std::string& path) {
        calls.push_back({audioId, path, std::this_thread::get_id()});
    });
    ASSERT_TRUE(frameUntil([&] { return !calls.empty(); }));
    // Keeps running frames after the first call, so that a second one would show up in the count.
    framesFor(std::chrono::milliseconds(100));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, id);
    EXPECT_EQ(calls[0].path, shortSound);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(AudioEngine::getState(id), State::ERROR);
}

TEST_F(AudioEngineTest, FinishCallbackMayPlayAgainFromInsideIt)
{
    int replayed = 0;
    const int first = AudioEngine::play2d(shortSound);
    // Starting a sound here changes the engine's set of sounds while it is still handling the end
    // of the first one; the new sound must survive that.
    AudioEngine::setFinishCallback(first, [&](int, const std::string& path) { replayed = AudioEngine::play2d(path); });
    ASSERT_TRUE(frameUntil([&] { return replayed != 0; }));
    // Ids grow, so the replayed sound cannot be mistaken for the finished one.
    EXPECT_GT(replayed, first);
    EXPECT_EQ(AudioEngine::getState(replayed), State::PLAYING);
}

// Five ways to end a sound before its time must each drop the callback without calling it.
// Releasing matters as much as not calling: a callback that is kept would keep alive whatever it
// captured.
TEST_F(AudioEngineTest, DroppedCallbacksAreReleasedUncalled)
{
    struct Drop
    {
        const char* how;
        void (*drop)(int id, const std::string& path);
    } drops[] = {{"stop", [](int id, const std::string&) { AudioEngine::stop(id); }},
                 {"stopAll", [](int, const std::string&) { AudioEngine::stopAll(); }},
                 {"uncache", [](int, const std::string& path) { AudioEngine::uncache(path); }},
                 {"uncacheAll", [](int, const std::string&) { AudioEngine::uncacheAll(); }},
                 {"end", [](int, const std::string&) { AudioEngine::end(); }}};
    for (const Drop& d : drops) {
        // Repeated in each round, so that no round depends on what the drop before it shut down.
        ASSERT_TRUE(AudioEngine::lazyInit());
        const int id = AudioEngine::play2d(shortSound);
        ASSERT_GT(id, 0) << d.how;
        auto token = std::make_shared<int>(0);
        int calls = 0;
        // The callback holds a copy of the token, so use_count stays above 1 for as long as the
        // engine keeps the callback.
        AudioEngine::setFinishCallback(id, [token, &calls](int, const std::string&) { ++calls; });
        d.drop(id, shortSound);
        // Checked before any frame runs: the callback has to be gone when the drop returns, not at
        // some later update.
        EXPECT_EQ(token.use_count(), 1) << d.how;
        // Longer than the 0.1 s sound, so its natural end would have passed and a callback still
        // registered would have been called.
        framesFor(std::chrono::milliseconds(250));
        EXPECT_EQ(calls, 0) << d.how;
        EXPECT_EQ(AudioEngine::getState(id), State::ERROR) << d.how;
    }
}

TEST_F(AudioEngineTest, LoopingSoundKeepsPlayingPastItsEnd)
{
    const int id = AudioEngine::play2d(shortSound, true);
    int calls = 0;
    AudioEngine::setFinishCallback(id, [&calls](int, const std::string&) { ++calls; });
    // Three and a half lengths of the 0.1 s sound, so it has to start over several times without
    // reporting an end.
    framesFor(std::chrono::milliseconds(350));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(AudioEngine::getState(id), State::PLAYING);
    // The time is the position within the sound and not the total time played, which would be
    // about 0.35 s by now.
    EXPECT_LT(AudioEngine::getCurrentTime(id), 0.1f + 0.001f);

    // Turned off, the loop ends with the sound's end.
    AudioEngine::setLoop(id, false);
    EXPECT_FALSE(AudioEngine::isLoop(id));
    ASSERT_TRUE(frameUntil([&] { return calls == 1; }));
}

TEST_F(AudioEngineTest, PauseFreezesTimeAndResumeContinues)
{
    const int id = AudioEngine::play2d(longSound);
    // Waits for the mixer to take the first samples, since a pause at time zero could not be told
    // from a sound that never started.
    ASSERT_TRUE(waitUntil([&] { return AudioEngine::getCurrentTime(id) > 0.0f; }));
    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), State::PAUSED);
    const float pausedAt = AudioEngine::getCurrentTime(id);
    EXPECT_GT(pausedAt, 0.0f);
    // Another sound plays on meanwhile: its time shows that time passed.
    const int other = AudioEngine::play2d(longSound);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(waitUntil([&] { return AudioEngine::getCurrentTime(other) >= 0.05f; }));
    // The two readings must be the same, with no tolerance for drift, although at least 0.05 s of
    // the other sound has gone by.
    EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(id), pausedAt);
    AudioEngine::stop(other);
    AudioEngine::resume(id);
    EXPECT_EQ(AudioEngine::getState(id), State::PLAYING);

    AudioEngine::pauseAll();
    EXPECT_EQ(AudioEngine::getState(id), State::PAUSED);
    AudioEngine::resumeAll();
    EXPECT_EQ(AudioEngine::getState(id), State::PLAYING);
}

TEST_F(AudioEngineTest, CurrentTimeAndVolumeStayInRange)
{
    const int id = AudioEngine::play2d(longSound);
    EXPECT_TRUE(AudioEngine::setCurrentTime(id, 2.5f));
    // The tolerance covers what the driver plays between setting the position and reading it back.
    EXPECT_NEAR(AudioEngine::getCurrentTime(id), 2.5f, 0.05f);
    EXPECT_TRUE(AudioEngine::setCurrentTime(id, 0.0f));
    EXPECT_NEAR(AudioEngine::getCurrentTime(id), 0.0f, 0.05f);
    // Valid positions start at 0 and end before the duration: 3.0 is the length of the sound
    // itself and is refused too. A refused value returns false and leaves the sound playing.
    for (float outside : {-0.1f, 3.0f, 99.0f, std::nanf("")})
        EXPECT_FALSE(AudioEngine::setCurrentTime(id, outside)) << outside;
    EXPECT_EQ(AudioEngine::getState(id), State::PLAYING);

    // Volumes are clamped to 0..1 instead of being refused, so -1 becomes 0 and 7 becomes 1; NaN
    // becomes full volume.
    for (auto [given, kept] : {std::pair{0.25f, 0.25f}, {-1.0f, 0.0f}, {7.0f, 1.0f}, {std::nanf(""), 1.0f}}) {
        AudioEngine::setVolume(id, given);
        EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), kept) << given;
    }
    // An id that belongs to no sound is refused even with a valid time.
    EXPECT_FALSE(AudioEngine::setCurrentTime(12345, 0.0f));
}

TEST_F(AudioEngineTest, SoundStartedLateEndsAfterTheRest)
{
    const int id = AudioEngine::play2d(longSound);
    int calls = 0;
    AudioEngine::setFinishCallback(id, [&calls](int, const std::string&) { ++calls; });
    // Leaves 0.1 s of the 3 s to play, so the end comes soon and is reached from a position that
    // was set.
    ASSERT_TRUE(AudioEngine::setCurrentTime(id, 2.9f));
    ASSERT_TRUE(frameUntil([&] { return calls == 1; }));
}

TEST_F(AudioEngineTest, ProfilesLimitInstancesAndSpacing)
{
    AudioProfile ui;
    ui.name = "ui";
    ui.maxInstances = 2;
    const int a = AudioEngine::play2d(longSound, false, 1.0f, &ui);
    const int b = AudioEngine::play2d(longSound, false, 1.0f, &ui);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    // The third sound goes over the profile's limit of two while both others are still playing.
    EXPECT_EQ(AudioEngine::play2d(longSound, false, 1.0f, &ui), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_GT(AudioEngine::play2d(longSound), 0) << "the default profile has no limit";

    AudioProfile* known = AudioEngine::getProfile("ui");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->maxInstances, 2u);
    // The lookup by sound and the lookup by name give the same object.
    EXPECT_EQ(AudioEngine::getProfile(a), known);
    EXPECT_EQ(AudioEngine::getProfile("none"), nullptr);

    AudioEngine::stop(a);
    EXPECT_GT(AudioEngine::play2d(longSound, false, 1.0f, &ui), 0) << "a stopped sound frees its place";

    AudioProfile spaced;
    spaced.name = "spaced";
    // Ten seconds between starts: the second call follows at once and is refused, although this
    // profile sets no instance limit here.
    spaced.minDelay = 10.0;
    EXPECT_GT(AudioEngine::play2d(shortSound, false, 1.0f, &spaced), 0);
    EXPECT_EQ(AudioEngine::play2d(shortSound, false, 1.0f, &spaced), AudioEngine::INVALID_AUDIO_ID);
}

TEST_F(AudioEngineTest, MaxAudioInstanceLimitsAllSounds)
{
    // Kept to be set back at the end, so that the limit of 2 is not left behind for later tests.
    const int saved = AudioEngine::getMaxAudioInstance();
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(0));
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(100000));
    ASSERT_TRUE(AudioEngine::setMaxAudioInstance(2));
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), 2);
    EXPECT_GT(AudioEngine::play2d(longSound), 0);
    EXPECT_GT(AudioEngine::play2d(longSound), 0);
    EXPECT_EQ(AudioEngine::play2d(longSound), AudioEngine::INVALID_AUDIO_ID);
    ASSERT_TRUE(AudioEngine::setMaxAudioInstance(saved));
}

TEST_F(AudioEngineTest, SimpleAudioEngineStoppingAnEndedEffectLeavesOurSoundsAlone)
{
    // A second user of the same SDL mixer, so its effects and the engine's sounds draw on the same
    // channels.
    CocosDenshion::SdlMixerAudioBackend effects;
    const unsigned int ended = effects.playEffect(shortSound, false, 1.0f, 0.0f, 1.0f);
    ASSERT_NE(ended, 0u);
    // Ended on the mixer, not yet collected by the back end: its channel is
    // free for the next sound.
    ASSERT_TRUE(waitUntil([] { return cocos2d::sounddevice::mixer().Mix_Playing(-1) == 0; }));
    const int id = AudioEngine::play2d(longSound);
    ASSERT_GT(id, 0);
    // The new sound may now hold the channel the ended effect had. Halting by channel number alone
    // would silence it.
    effects.stopEffect(ended);
    effects.stopAllEffects();
    // Gives the engine frames in which it would notice a halted channel and forget the id.
    framesFor(std::chrono::milliseconds(100));
    EXPECT_EQ(AudioEngine::getState(id), State::PLAYING);
}

// A restart hands the director a new scheduler and lets the old one go: the
// engine's updates (which run the finish callbacks) move to the new one, even
// where it is made at the address of the one just freed.
TEST_F(AudioEngineTest, UpdatesFollowTheDirectorToANewScheduler)
{
    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::Scheduler* original = director->getScheduler();
    // Our own reference keeps the original alive while the director holds others; it is given back
    // after the last setScheduler.
    original->retain();
    // Several rounds, so that a new scheduler has a chance to land on the address of one already
    // freed.
    for (int restart = 0; restart < 3; ++restart) {
        auto* scheduler = new cocos2d::Scheduler();
        director->setScheduler(scheduler);
        scheduler->release(); // the director's now
        ASSERT_TRUE(AudioEngine::lazyInit());
        const int id = AudioEngine::play2d(shortSound);
        ASSERT_GT(id, 0);
        bool finished = false;
        AudioEngine::setFinishCallback(id, [&finished](int, const std::string&) { finished = true; });
        // frame() updates only the director's current scheduler, so the callback arrives only if
        // the engine's update is registered there.
        EXPECT_TRUE(frameUntil([&] { return finished; })) << "restart " << restart;
    }
    director->setScheduler(original);
    original->release();
}
