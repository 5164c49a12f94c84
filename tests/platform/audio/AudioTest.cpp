#include "engine/audio/RecordingAudioBackend.h"
#include "engine/platform/audio/SdlAudioDevice.h"
#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "platform/audio/SpeechOutput.h"

#include "support/TempDir.h"
#include "support/WavFixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

using namespace CocosDenshion;

namespace {

template <typename Pred>
bool waitFor(Pred pred)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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

    EXPECT_EQ(backend.playEffect(dir.file("missing.wav"), false, 1, 0, 1), 0u);
    backend.unloadEffect(effect);
}

TEST_F(DummyAudioTest, ShortEffectsAreForgottenWhenTheyEnd)
{
    std::string effect = dir.write("tick.wav", toneWav(0.02));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    backend.playEffect(effect, false, 1, 0, 1);
    EXPECT_TRUE(waitFor([&] { return backend.playingEffects() == 0; }));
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
    EXPECT_GT(device.pendingSpeechBytes(), 0u);
    sink.clear();
    EXPECT_EQ(device.pendingSpeechBytes(), 0u);

    std::vector<int16_t> brief(441, 1000); // 20 ms
    sink.write(brief.data(), brief.size(), 22050);
    EXPECT_TRUE(waitFor([&] { return device.pendingSpeechBytes() == 0; }));
}

TEST(SimpleAudioEngineTest, ForwardsToTheBackendWithSaneVolumes)
{
    auto recorder = std::make_shared<RecordingAudioBackend>();
    SimpleAudioEngine::setBackend(recorder);
    SimpleAudioEngine* engine = SimpleAudioEngine::getInstance();
    EXPECT_EQ(SimpleAudioEngine::getInstance(), engine);

    engine->setBackgroundMusicVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 0.0f);
    engine->setBackgroundMusicVolume(3.0f);
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 1.0f);
    engine->setEffectsVolume(-1.0f);
    EXPECT_EQ(engine->getEffectsVolume(), 0.0f);
    engine->setEffectsVolume(0.25f);

    recorder->clearCalls();
    engine->playBackgroundMusic("nowhere/song.mp3", true);
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    EXPECT_NE(engine->playEffect("nowhere/a.wav", false, 1.0f, 0.0f, 1.0f), 0u);
    engine->playEffect("");
    engine->stopBackgroundMusic(true);
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    const std::vector<std::string> expected = {
        "playMusic nowhere/song.mp3 loop=1", "setMusicVolume 1",
        "playEffect nowhere/a.wav loop=0 pitch=1 pan=0 gain=1", "stopMusic release=1"};
    EXPECT_EQ(recorder->calls(), expected);

    SimpleAudioEngine::end();
    EXPECT_EQ(recorder->calls().back(), "stopMusic release=1");
    SimpleAudioEngine::setBackend(nullptr);
}
