#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "platform/speech/EspeakTtsBackend.h"
#include "platform/speech/SpeechOutput.h"

#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// SDL's dummy driver: a real mixing thread, no sound card.
class SpeechOutputTest : public ::testing::Test
{
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SpeechOutputTest, SpeechIsMixedAndCanBeDropped)
{
    platform::speech::SdlSpeechSink sink;
    ASSERT_TRUE(sink.hasDevice());
    auto& device = cocos2d::sounddevice::SdlAudioDevice::instance();
    std::vector<int16_t> samples(22050, 1000); // one second at 22.05 kHz
    sink.write(samples.data(), samples.size(), 22050);
    EXPECT_GT(device.pendingSpeechBytes(), 0u);
    sink.clear();
    EXPECT_EQ(device.pendingSpeechBytes(), 0u);

    std::vector<int16_t> brief(441, 1000); // 20 ms
    sink.write(brief.data(), brief.size(), 22050);
    EXPECT_TRUE(waitUntil([&] { return device.pendingSpeechBytes() == 0; }));
}

namespace {

using platform::speech::EspeakTtsBackend;

// The device's sink, counting what synthesis hands it.
class CountedDeviceSink : public platform::speech::SdlSpeechSink
{
public:
    void write(const int16_t* samples, size_t count, int sampleRate) override
    {
        rate = sampleRate;
        written += count;
        SdlSpeechSink::write(samples, count, sampleRate);
    }
    std::atomic<int> rate{0};
    std::atomic<size_t> written{0};
};

struct DeviceSpeech
{
    std::shared_ptr<CountedDeviceSink> sink = std::make_shared<CountedDeviceSink>();
    EspeakTtsBackend backend{sink};
    TTS_HANDLE handle = backend.initialize(2);
    cocos2d::sounddevice::SdlAudioDevice& device = cocos2d::sounddevice::SdlAudioDevice::instance();

    // The most speech the device held queued while synthesis handed it
    // `seconds` of speech in all (twice what may be queued ahead, so that
    // synthesis unpaced would have run past the bound).
    size_t mostQueuedWhileSynthesising(double seconds)
    {
        size_t most = 0;
        const bool handedOver = waitUntil(
            [&] {
                most = std::max(most, device.pendingSpeechBytes());
                const int rate = sink->rate;
                return rate > 0 && double(sink->written) >= seconds * rate;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(1));
        EXPECT_TRUE(handedOver) << "synthesis stalled at " << sink->written << " samples";
        return most;
    }
    // What the README lets be queued ahead, and one tenth of a second for
    // the last buffer handed over, in the device's format (its bit size is
    // the format's low byte, as SDL writes it).
    size_t queueBound() const
    {
        const size_t bytesPerSecond =
            size_t(device.frequency()) * size_t(device.channels()) * ((device.format() & 0xFF) / 8);
        return size_t(bytesPerSecond * (kReadmeSecondsAhead + 0.1));
    }
    // The README's figures: speech is synthesised at most 2 seconds ahead of
    // what is heard, and at most 64 texts wait behind the one being said.
    static constexpr int kReadmeSecondsAhead = 2;
    static constexpr size_t kReadmeWaitingTexts = 64;
};

} // namespace

// 10,000 lines asked for at once: a bounded number wait, and synthesis stays
// a few seconds ahead of playback instead of queueing all their samples.
TEST_F(SpeechOutputTest, ManyQueuedLinesKeepTheQueuesBounded)
{
    LogCapture log;
    DeviceSpeech speech;
    ASSERT_NE(speech.handle, 0);
    ASSERT_TRUE(speech.sink->hasDevice());
    for (int line = 0; line < 10000; ++line)
        speech.backend.speakQueued(speech.handle, "Line " + std::to_string(line) + " of the long list.");
    EXPECT_LE(speech.backend.waitingLines(), DeviceSpeech::kReadmeWaitingTexts);
    EXPECT_LE(speech.mostQueuedWhileSynthesising(2.0 * DeviceSpeech::kReadmeSecondsAhead), speech.queueBound());
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("the oldest are dropped") != std::string::npos; }),
              1);

    // An interruption still cuts in at once, paced synthesis or not.
    speech.backend.speakInterrupting(speech.handle, "Now.");
    EXPECT_LE(speech.backend.waitingLines(), 1u); // at most the new text
    EXPECT_TRUE(speech.backend.waitIdle(std::chrono::seconds(20)));
}

// One text of a megabyte is synthesised as it is heard, and a stop ends it.
TEST_F(SpeechOutputTest, AMegabyteTextIsSynthesisedAsItIsHeard)
{
    DeviceSpeech speech;
    ASSERT_NE(speech.handle, 0);
    std::string text;
    while (text.size() < (1u << 20))
        text += "The quick brown fox jumps over the lazy dog. ";
    speech.backend.speakInterrupting(speech.handle, text);
    EXPECT_LE(speech.mostQueuedWhileSynthesising(2.0 * DeviceSpeech::kReadmeSecondsAhead), speech.queueBound());
    speech.backend.stop(speech.handle);
    EXPECT_TRUE(speech.backend.waitIdle(std::chrono::seconds(20)));
    EXPECT_EQ(speech.device.pendingSpeechBytes(), 0u);
}
