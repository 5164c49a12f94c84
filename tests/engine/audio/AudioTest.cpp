/*
 * Tests the sound back ends at two levels. The DummyAudioTest cases drive SdlMixerAudioBackend
 * directly with small generated files, on SDL's dummy driver. The last test puts a recording back
 * end under SimpleAudioEngine and compares the calls that reach it, so it needs neither files nor
 * a device. The back end set there is static state and is taken out again at the end.
 */
#include "engine/audio/RecordingAudioBackend.h"
#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace CocosDenshion;

namespace {


// SDL's dummy driver: a real mixing thread, no sound card.
class DummyAudioTest : public ::testing::Test
{
protected:
    // Set before the test body creates its back end, because SDL reads the variable when it opens
    // audio.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    TempDir dir;
};

} // namespace

TEST_F(DummyAudioTest, EffectsPlayStopAndPitch)
{
    std::string effect = dir.write("beep.wav", toneWav(2.0));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    unsigned int a = backend.playEffect(effect, false, 1.0f, 0.0f, 1.0f);
    // The numbers are pitch, pan and gain in that order: an octave up, halfway to the left, half
    // as loud.
    unsigned int b = backend.playEffect(effect, true, 2.0f, -0.5f, 0.5f);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(backend.playingEffects(), 2);
    backend.stopEffect(a);
    EXPECT_EQ(backend.playingEffects(), 1);
    backend.setEffectsVolume(0.3f);
    backend.stopAllEffects();
    EXPECT_EQ(backend.playingEffects(), 0);

    // Zero is the id for failure, which is why the ids above are checked against it.
    EXPECT_EQ(backend.playEffect(dir.file("missing.wav"), false, 1, 0, 1), 0u);
    backend.unloadEffect(effect);
}

TEST_F(DummyAudioTest, ShortEffectsAreForgottenWhenTheyEnd)
{
    std::string effect = dir.write("tick.wav", toneWav(0.02));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    backend.playEffect(effect, false, 1, 0, 1);
    // No update call is needed: asking for the count is enough for the ended effect to drop out of
    // it.
    EXPECT_TRUE(waitUntil([&] { return backend.playingEffects() == 0; }));
}

TEST_F(DummyAudioTest, MusicPlaysPausesAndStops)
{
    std::string music = dir.write("song.wav", toneWav(3.0));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    backend.playMusic(music, true);
    EXPECT_TRUE(backend.isMusicPlaying());
    backend.pauseMusic();
    EXPECT_FALSE(backend.isMusicPlaying());
    backend.resumeMusic();
    EXPECT_TRUE(backend.isMusicPlaying());
    backend.stopMusic(true);
    EXPECT_FALSE(backend.isMusicPlaying());
    // Follows a stop, so music still reported as playing could only come from this failed load.
    backend.playMusic(dir.file("missing.wav"), false);
    EXPECT_FALSE(backend.isMusicPlaying());
}

// A game supplies its own sound files: the line for one that cannot be
// loaded names it, so a missing or broken file is found from the log.
TEST_F(DummyAudioTest, ASoundThatCannotBeLoadedIsNamedInItsLogLine)
{
    const std::string broken = dir.write("broken.mp3", "not a sound");
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    struct Case
    {
        // Selects the call to make and is also the word expected in the log line.
        const char* kind;
        std::string path;
    } cases[] = {{"effect", dir.file("res/audio/button/btn_edge.mp3")}, {"effect", broken},
                 {"music", dir.file("missing.ogg")}, {"music", broken}};
    for (const Case& c : cases) {
        // Fresh for each case: the broken file appears as effect and as music, and each must log
        // its own line.
        LogCapture log;
        if (std::string(c.kind) == "effect")
            EXPECT_EQ(backend.playEffect(c.path, false, 1, 0, 1), 0u) << c.path;
        else
            backend.playMusic(c.path, false);
        EXPECT_TRUE(log.contains(std::string("load ") + c.kind + " error:" + c.path + ": ")) << c.path;
    }
}

TEST(SimpleAudioEngineTest, ForwardsToTheBackendWithSaneVolumes)
{
    // Shared with the engine, so the test can read the recorded calls while the engine makes them.
    auto recorder = std::make_shared<RecordingAudioBackend>();
    SimpleAudioEngine::setBackend(recorder);
    SimpleAudioEngine* engine = SimpleAudioEngine::getInstance();
    EXPECT_EQ(SimpleAudioEngine::getInstance(), engine);

    engine->setBackgroundMusicVolume(0.5f);
    // NaN is ignored and the old 0.5 stays, whereas numbers outside 0..1 are clamped to the nearer
    // end.
    engine->setBackgroundMusicVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 0.5f) << "refused, it stays";
    engine->setBackgroundMusicVolume(3.0f);
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 1.0f);
    engine->setEffectsVolume(-1.0f);
    EXPECT_EQ(engine->getEffectsVolume(), 0.0f);
    engine->setEffectsVolume(0.25f);

    // Drops what the volume calls above recorded, so the list below starts with playMusic.
    recorder->clearCalls();
    engine->playBackgroundMusic("nowhere/song.mp3", true);
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    EXPECT_NE(engine->playEffect("nowhere/a.wav", false, 1.0f, 0.0f, 1.0f), 0u);
    // An empty path goes no further than the engine: the expected list has no entry for it.
    engine->playEffect("");
    engine->stopBackgroundMusic(true);
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    // The music volume of 1 is the clamped 3.0, sent again after the music starts. The effect's
    // gain stays 1 although the effects volume is 0.25, so that volume is not multiplied into it.
    const std::vector<std::string> expected = {
        "playMusic nowhere/song.mp3 loop=1", "setMusicVolume 1",
        "playEffect nowhere/a.wav loop=0 pitch=1 pan=0 gain=1", "stopMusic release=1"};
    EXPECT_EQ(recorder->calls(), expected);

    // Stops music with release even though it was already stopped above.
    SimpleAudioEngine::end();
    EXPECT_EQ(recorder->calls().back(), "stopMusic release=1");
    SimpleAudioEngine::setBackend(nullptr);
}
