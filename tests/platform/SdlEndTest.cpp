#include "platform/SdlEnd.h"

#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "platform/speech/EspeakTtsBackend.h"
#include "platform/speech/SpeechOutput.h"
#include "platform/speech/TtsBackend.h"

#include <SDL.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using cocos2d::sounddevice::SdlAudioDevice;

// Run in a child (a death test): the end quits SDL for the whole process.
// SDL's dummy driver gives a real device without a sound card.
int endWithTheSpeechSinkAndAnUnreleasedUserOpen()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto sink = std::make_shared<platform::speech::SdlSpeechSink>();
    std::weak_ptr<platform::speech::SdlSpeechSink> watched = sink;
    platform::speech::setBackend(std::make_shared<platform::speech::EspeakTtsBackend>(sink));
    sink.reset();
    SdlAudioDevice& device = SdlAudioDevice::instance();
    // A sound user that never ends its use.
    if (!watched.lock()->hasDevice() || !device.acquire() || SDL_WasInit(SDL_INIT_AUDIO) == 0)
        return 10;
    platform::endSdl();
    if (!watched.expired())
        return 11; // the back end still holds the sink
    if (device.isOpen())
        return 12;
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0)
        return 13;
    // The user's late release, and a second end (at exit), touch SDL no more.
    device.release();
    platform::endSdl();
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0)
        return 14;
    return 0;
}

} // namespace

TEST(SdlEndTest, EndsTheSpeechSinkAndEveryUserOfTheDeviceThenEverySdlSubsystem)
{
    // The child starts afresh (fork and exec): earlier tests leave threads
    // behind, and a child forked alone from a threaded process must start
    // none (ThreadSanitizer refuses it; SDL's audio starts one).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(endWithTheSpeechSinkAndAnUnreleasedUserOpen()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
