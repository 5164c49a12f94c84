#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "platform/speech/SpeechOutput.h"

#include "support/WaitUntil.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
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
