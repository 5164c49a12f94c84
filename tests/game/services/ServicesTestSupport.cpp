/*
 * Owns the speech and audio recorders that the tests share, and creates each one on first use. A
 * global environment requests both before it touches the adapter singleton, so the singleton finds
 * the recording back ends. The text helpers then reduce the recorded calls to the spoken ones.
 */
#include "ServicesTestSupport.h"

#include "game/services/PlatformAdaptManage.h"
#include "engine/audio/SimpleAudioEngine.h"

#include <gtest/gtest.h>

const std::string kGbkCopy = "\xB8\xB4\xD6\xC6";
const std::string kGbkAdd = "\xD4\xF6\xBC\xD3";
const std::string kGbkPercent = "\xB0\xD9\xB7\xD6\xD6\xAE";

namespace {

std::shared_ptr<platform::speech::RecordingTtsBackend> g_speech;
std::shared_ptr<CocosDenshion::RecordingAudioBackend> g_audio;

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

const bool g_registered = (::testing::AddGlobalTestEnvironment(new ServicesEnvironment), true);

} // namespace

// The back end is installed only when the recorder is created. Later calls return the same object
// and do not undo a back end that a test has set.
platform::speech::RecordingTtsBackend& speechRecorder()
{
    if (!g_speech) {
        g_speech = std::make_shared<platform::speech::RecordingTtsBackend>(1);
        platform::speech::setBackend(g_speech);
    }
    return *g_speech;
}

CocosDenshion::RecordingAudioBackend& audioRecorder()
{
    if (!g_audio) {
        g_audio = std::make_shared<CocosDenshion::RecordingAudioBackend>();
        CocosDenshion::SimpleAudioEngine::setBackend(g_audio);
    }
    return *g_audio;
}

void useSharedSpeechRecorder()
{
    // Makes sure g_speech exists; the explicit setBackend below is still needed when the recorder
    // was created earlier.
    speechRecorder();
    platform::speech::setBackend(g_speech);
}

std::vector<std::string> spokenTexts()
{
    return spokenTextsOf(speechRecorder());
}

// Keeps the recorded order and skips calls to other functions.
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
