// The leak checker under the suppressions `make asan` uses: the blocks SDL
// keeps for the life of the process are not reported, while a block lost in
// our own callback on SDL's audio thread is. Each case runs in a child
// process of this program, whose leak check at exit is read here.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <climits>
#include <stdlib.h>
#include <sys/wait.h>

#include "engine/base/AddressSanitizer.h"
#include "engine/platform/SdlMemory.h"
#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "support/WaitUntil.h"

namespace {

const char* const kCaseVariable = "ORVANE_SDL_LEAK_CASE";


std::atomic<int> g_callbacks{0};

// An audio callback that loses one block, as a faulty one of ours would.
// Held a moment through a volatile, then dropped: clang leaves out an
// allocation whose pointer is never used, and nothing would be lost.
char* volatile g_blockLostOnTheAudioThread = nullptr;

void loseABlockOnTheAudioThread(void*, Uint8* stream, int length)
{
    SDL_memset(stream, 0, static_cast<size_t>(length));
    if (g_callbacks++ == 0) {
        g_blockLostOnTheAudioThread = new char[24]{};
        g_blockLostOnTheAudioThread = nullptr;
    }
}

// The child's part: what the case does before the process ends (only
// leak-checking builds run it).
[[maybe_unused]] void runCase(const std::string& name)
{
    if (name == "sdl-keeps-its-blocks") {
        // As the program does: the device opened, speech mixed, SDL never quit.
        auto& device = cocos2d::sounddevice::SdlAudioDevice::instance();
        ASSERT_TRUE(device.acquire());
        const std::vector<int16_t> samples(441, 1000);
        device.queueSpeech(samples.data(), samples.size(), 22050);
        EXPECT_TRUE(waitUntil([&] { return device.pendingSpeechBytes() == 0; }));
    } else if (name == "callback-loses-a-block") {
        cocos2d::nameSdlAllocations();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        SDL_AudioSpec wanted{};
        wanted.freq = 22050;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = 512;
        wanted.callback = loseABlockOnTheAudioThread;
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        ASSERT_NE(device, 0u) << SDL_GetError();
        SDL_PauseAudioDevice(device, 0);
        EXPECT_TRUE(waitUntil([] { return g_callbacks.load() > 1; }));
        SDL_CloseAudioDevice(device);
    } else {
        FAIL() << "no case " << name;
    }
}

} // namespace

TEST(SdlMemoryTest, LeakCheckHidesTheBlocksSdlKeepsButNotOneLostInOurAudioCallback)
{
#if !ORVANE_ADDRESS_SANITIZER
    GTEST_SKIP() << "needs the leak checker: make asan runs it";
#else
    if (const char* name = std::getenv(kCaseVariable)) {
        runCase(name);
        return;
    }
    // The tests run from their area's folder, beside the suppressions.
    char suppressions[PATH_MAX];
    ASSERT_NE(realpath("../lsan.supp", suppressions), nullptr) << "tests/lsan.supp is not beside the test folder";
    char program[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", program), nullptr);
    const struct
    {
        const char* name;
        bool reported;
    } cases[] = {
        {"sdl-keeps-its-blocks", false},
        {"callback-loses-a-block", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child runs this one test whatever shard of the program the
        // parent is.
        const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + std::string(kCaseVariable) +
                                    "=" + c.name + " SDL_AUDIODRIVER=dummy" +
                                    " LSAN_OPTIONS=suppressions=" + suppressions +
                                    " " + program + " --gtest_filter=SdlMemoryTest.* 2>&1";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, child))
            output.append(buffer, n);
        const int status = pclose(child);
        const bool leaked = output.find("LeakSanitizer: detected memory leaks") != std::string::npos;
        EXPECT_EQ(leaked, c.reported) << output;
        EXPECT_EQ(output.find("[  PASSED  ] 1 test.") != std::string::npos, true) << output;
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, !c.reported) << output;
        if (c.reported) {
            EXPECT_NE(output.find("loseABlockOnTheAudioThread"), std::string::npos) << output;
        }
    }
#endif
}
