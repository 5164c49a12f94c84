/*
 * Prepares the shared recorders and the adapter singleton from a global GoogleTest environment,
 * and turns a recorder's call list into tagged strings that tests can compare in order. The
 * recorders must be in place before the singleton is first requested.
 */
#include "ServicesFixture.h"

#include "game/services/PlatformAdaptManage.h"
#include "engine/audio/SimpleAudioEngine.h"

#include <gtest/gtest.h>

const std::string kGbkCopy = "\xB8\xB4\xD6\xC6";
const std::string kGbkAdd = "\xD4\xF6\xBC\xD3";
const std::string kGbkPercent = "\xB0\xD9\xB7\xD6\xD6\xAE";

namespace {

class ServicesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        speechRecorder();
        audioRecorder();
        // The adapter singleton opens its speech now, not inside a test.
        CPlatformAdaptManage::GetInstance();
    }
};

// Initializing this constant performs the registration; GoogleTest takes ownership of the
// environment and deletes it.
const bool g_registered = (::testing::AddGlobalTestEnvironment(new ServicesEnvironment), true);

} // namespace

void useSharedSpeechRecorder()
{
    platform::speech::setBackend(sharedSpeechRecorder());
}

std::vector<std::string> spokenTexts()
{
    return spokenTextsOf(speechRecorder());
}

// Calls to functions other than these two are left out, so the result shows speech only.
std::vector<std::string> spokenTextsOf(const platform::speech::RecordingTtsBackend& recorder)
{
    std::vector<std::string> texts;
    for (const auto& call : recorder.calls()) {
        if (call.function == "TTsSoundAsyncStopAll")
            texts.push_back("StopAll:" + call.text);
        else if (call.function == "TTsSoundAsync")
            texts.push_back("Async:" + call.text);
    }
    return texts;
}
