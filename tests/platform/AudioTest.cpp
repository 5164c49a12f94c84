/*
 * Plays generated sine-wave WAVs through the SDL mixer back end on a driver that needs no sound
 * card, and checks how effects, music and speech are counted, paused and dropped. The fixture
 * picks the driver before a test body builds its back end or sink. Sounds end on the mixing
 * thread's own time, so the tests of natural endings poll with a deadline instead of reading a
 * count once. The engine test needs no device: it puts a recording back end behind the engine
 * singleton, compares the calls that come through, and takes the recorder out again because it
 * outlives the test.
 */
#include "engine/audio/RecordingAudioBackend.h"
#include "engine/platform/audio/SdlAudioDevice.h"
#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "platform/audio/SpeechOutput.h"

#include "support/TempDir.h"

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

// A 16-bit stereo WAV of a sine tone.
std::string wavFile(double seconds)
{
    const uint32_t rate = 44100;
    const uint16_t channels = 2;
    // The cast drops any part of a frame: 0.02 s gives 882 frames, 2.0 s gives 88200.
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> samples(frames * channels);
    // Both channels get the same sample; 0.05 radians a frame is a tone of about 351 Hz.
    for (uint32_t f = 0; f < frames; ++f)
        samples[f * 2] = samples[f * 2 + 1] = static_cast<int16_t>(8000 * std::sin(f * 0.05));
    // Two bytes a sample: 882 stereo frames are 1764 samples, or 3528 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    // WAV fields are little-endian, and these append a value's bytes as they lie in memory, so the
    // layout holds on a little-endian host.
    auto put32 = [&wav](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&wav](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8
    // of the data chunk's header, then the samples.
    put32(36 + dataBytes);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    // Bytes a second (176400), then bytes a frame (4), then bits a sample.
    put32(rate * channels * 2);
    put16(channels * 2);
    put16(16);
    wav += "data";
    put32(dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return wav;
}

template <typename Pred>
bool waitFor(Pred pred)
{
    // The condition is tested before the clock, so one that already holds returns at once, without
    // a sleep.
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
    // Two seconds keep the unlooped effect playing until it is counted; a very short one could end
    // first and spoil the count of 2.
    std::string effect = dir.write("beep.wav", wavFile(2.0));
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

    // A file that cannot be played gives the handle 0, which a started effect must not have.
    EXPECT_EQ(backend.playEffect(dir.file("missing.wav"), false, 1, 0, 1), 0u);
    backend.unloadEffect(effect);
}

TEST_F(DummyAudioTest, ShortEffectsAreForgottenWhenTheyEnd)
{
    std::string effect = dir.write("tick.wav", wavFile(0.02));
    SdlMixerAudioBackend backend;
    ASSERT_TRUE(backend.hasDevice());
    backend.playEffect(effect, false, 1, 0, 1);
    EXPECT_TRUE(waitFor([&] { return backend.playingEffects() == 0; }));
}

TEST_F(DummyAudioTest, MusicPlaysPausesAndStops)
{
    std::string music = dir.write("song.wav", wavFile(3.0));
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
    // 22050 samples for one second means a single channel. That much sound cannot be used up
    // before the next check, so some of it must still be pending.
    std::vector<int16_t> samples(22050, 1000); // one second at 22.05 kHz
    sink.write(samples.data(), samples.size(), 22050);
    EXPECT_GT(device.pendingSpeechBytes(), 0u);
    sink.clear();
    EXPECT_EQ(device.pendingSpeechBytes(), 0u);

    // This time nothing clears the sink: the mixing thread itself has to use up the speech.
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

    // NaN fails every ordered comparison, so a plain clamp can let it through; it has to come out
    // as 0. Other values are held to the range 0 to 1.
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
    // The empty name must stop in the engine: the expected calls hold no entry for it.
    engine->playEffect("");
    engine->stopBackgroundMusic(true);
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    // Starting music also sends the current volume, here the 3.0 that was held to 1. The effect
    // keeps its own gain of 1 although the effects volume is 0.25, so the engine does not multiply
    // the two.
    const std::vector<std::string> expected = {
        "playMusic nowhere/song.mp3 loop=1", "setMusicVolume 1",
        "playEffect nowhere/a.wav loop=0 pitch=1 pan=0 gain=1", "stopMusic release=1"};
    EXPECT_EQ(recorder->calls(), expected);

    SimpleAudioEngine::end();
    EXPECT_EQ(recorder->calls().back(), "stopMusic release=1");
    SimpleAudioEngine::setBackend(nullptr);
}
