/*
 * Exercises the SDL audio backend, the speech sink and the shared device they play through, then
 * checks the engine's front end against a recorder. SDL reads its driver choice when audio is
 * opened, so the environment is set before a backend or sink is built. Playing state is read
 * straight after a call, on sounds long enough to be still running, or polled until the mixing
 * thread has used them up. The device object and the environment outlive a single test, so the
 * driver-choice test starts from a closed device and puts its settings back.
 */
#include "engine/audio/RecordingAudioBackend.h"
#include "engine/platform/audio/SdlAudioDevice.h"
#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "platform/audio/SpeechOutput.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <SDL.h>
#include <string>
#include <thread>
#include <vector>

using namespace CocosDenshion;

namespace {


// SDL's dummy driver: a real mixing thread, no sound card.
class DummyAudioTest : public ::testing::Test
{
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    TempDir dir;
};

} // namespace

TEST_F(DummyAudioTest, EffectsPlayStopAndPitch)
{
    // Two seconds of tone keep the unlooped effect alive through the counts below; a much shorter
    // one could end by itself before it is stopped.
    std::string effect = dir.write("beep.wav", toneWav(2.0));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    unsigned int a = backend.playEffect(effect, false, 1.0f, 0.0f, 1.0f);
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

    // 0 is the id of an effect that did not start, which is why the two ids above must differ from
    // it.
    EXPECT_EQ(backend.playEffect(dir.file("missing.wav"), false, 1, 0, 1), 0u);
    backend.unloadEffect(effect);
}

TEST_F(DummyAudioTest, ShortEffectsAreForgottenWhenTheyEnd)
{
    std::string effect = dir.write("tick.wav", toneWav(0.02));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    backend.playEffect(effect, false, 1, 0, 1);
    // Nothing stops the effect, so the count has to fall through playback ending. That happens on
    // the mixing thread, hence polling.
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
    // Paused music counts as not playing, though it can still be resumed.
    EXPECT_FALSE(backend.isMusicPlaying());
    backend.resumeMusic();
    EXPECT_TRUE(backend.isMusicPlaying());
    backend.stopMusic(true);
    EXPECT_FALSE(backend.isMusicPlaying());
    backend.playMusic(dir.file("missing.wav"), false);
    EXPECT_FALSE(backend.isMusicPlaying());
}

TEST_F(DummyAudioTest, SpeechIsMixedAndCanBeDropped)
{
    platform::audio::SdlSpeechSink sink;
    ASSERT_TRUE(sink.hasDevice());
    auto& device = platform::audio::SdlAudioDevice::instance();
    std::vector<int16_t> samples(22050, 1000); // one second at 22.05 kHz
    sink.write(samples.data(), samples.size(), 22050);
    // The second of speech is consumed in playback time, so part of it is still pending here and
    // clear() has something to drop.
    EXPECT_GT(device.pendingSpeechBytes(), 0u);
    sink.clear();
    EXPECT_EQ(device.pendingSpeechBytes(), 0u);

    std::vector<int16_t> brief(441, 1000); // 20 ms
    sink.write(brief.data(), brief.size(), 22050);
    // Without a clear() this time, the queue can only empty by being mixed.
    EXPECT_TRUE(waitUntil([&] { return device.pendingSpeechBytes() == 0; }));
}

TEST(SdlAudioDeviceTest, WithoutASoundCardItPlaysSilentlyUnlessADriverIsChosen)
{
    const std::string silently = "-----no sound card: sound plays silently----";
    const struct
    {
        const char* what;
        bool soundCard;
        std::optional<std::string> driver; // SDL_AUDIODRIVER; nullopt: unset
        // True where silence was nobody's choice: naming the dummy driver explicitly is just as
        // silent but must not be announced.
        bool saysSilent;
    } cases[] = {
        {"no card, no driver chosen", false, std::nullopt, true},
        {"no card, an empty choice", false, std::string(), true},
        {"no card, the silent driver chosen", false, std::string("dummy"), false},
        {"a card, no driver chosen", true, std::nullopt, false},
    };
    auto& device = platform::audio::SdlAudioDevice::instance();
    ASSERT_FALSE(device.isOpen()) << "another test left the device open";
    const char* before = getenv("SDL_AUDIODRIVER");
    // Copied into a string because the pointer from getenv may not survive the setenv and unsetenv
    // calls in the loop.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string cards = folder.file("snd");
        if (c.soundCard)
            folder.write("snd/controlC0", "");
        // Points the device at the temporary folder before it opens, so the outcome does not
        // depend on the machine's own cards. Without a card, nothing is created at that path.
        device.setSoundCardFolder(cards);
        if (c.driver)
            setenv("SDL_AUDIODRIVER", c.driver->c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        // Capturing starts before acquire(), which is when the message is expected.
        LogCapture log;
        const bool opened = device.acquire();
        std::vector<std::string> said;
        for (const std::string& line : log.lines())
            if (line == silently)
                said.push_back(line);
        EXPECT_EQ(said.size(), c.saysSilent ? 1u : 0u);
        if (!c.soundCard) {
            EXPECT_TRUE(opened);
            EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
        } else if (opened) { // a machine without a card fails here; one with a sound server plays through it
            EXPECT_STRNE(SDL_GetCurrentAudioDriver(), "dummy");
        }
        // Only a successful acquire() is paired with a release. The device must close between
        // cases, or the next one would not choose its driver afresh.
        if (opened)
            device.release();
    }
    device.setSoundCardFolder("/dev/snd");
    if (saved)
        setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

TEST(SimpleAudioEngineTest, ForwardsToTheBackendWithSaneVolumes)
{
    auto recorder = std::make_shared<RecordingAudioBackend>();
    SimpleAudioEngine::setBackend(recorder);
    SimpleAudioEngine* engine = SimpleAudioEngine::getInstance();
    EXPECT_EQ(SimpleAudioEngine::getInstance(), engine);

    // NaN needs its own check, as it compares false with both bounds. It becomes 0, while 3 is cut
    // to 1 and -1 is raised to 0.
    engine->setBackgroundMusicVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 0.0f);
    engine->setBackgroundMusicVolume(3.0f);
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 1.0f);
    engine->setEffectsVolume(-1.0f);
    EXPECT_EQ(engine->getEffectsVolume(), 0.0f);
    engine->setEffectsVolume(0.25f);

    // Forgets the volume calls made so far, so that the list below holds only what playing and
    // stopping send.
    recorder->clearCalls();
    engine->playBackgroundMusic("nowhere/song.mp3", true);
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    EXPECT_NE(engine->playEffect("nowhere/a.wav", false, 1.0f, 0.0f, 1.0f), 0u);
    engine->playEffect("");
    engine->stopBackgroundMusic(true);
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    // Starting music sends the stored volume again, here the 1 that 3.0 was cut to. The effect's
    // gain stays 1 although the effects volume is 0.25, so the two are not multiplied before the
    // backend. The second playEffect leaves no entry.
    const std::vector<std::string> expected = {
        "playMusic nowhere/song.mp3 loop=1", "setMusicVolume 1",
        "playEffect nowhere/a.wav loop=0 pitch=1 pan=0 gain=1", "stopMusic release=1"};
    EXPECT_EQ(recorder->calls(), expected);

    SimpleAudioEngine::end();
    EXPECT_EQ(recorder->calls().back(), "stopMusic release=1");
    // The backend is set statically, so the recorder is detached here rather than left for later
    // tests.
    SimpleAudioEngine::setBackend(nullptr);
}
