/*
 * Gives each test its own recording speech back end and adapter, and turns the recorded calls into
 * strings that tests compare.
 */
#include "AdapterFixture.h"

TestAdapter::TestAdapter(TTS_HANDLE handle) : speech(std::make_shared<platform::speech::RecordingTtsBackend>(handle))
{
    // Set before the adapter is built, so speech calls from its construction land in this recorder
    // and are cleared below.
    platform::speech::setBackend(speech);
    adapter = std::make_unique<CWndPlatformAdaptManage>();
    speech->clearCalls();
}

TestAdapter::~TestAdapter()
{
    adapter->Shutdown();
    useSharedSpeechRecorder();
}

std::vector<std::string> TestAdapter::spoken() const
{
    return spokenTextsOf(*speech);
}

std::vector<std::string> TestAdapter::callLines() const
{
    std::vector<std::string> lines;
    for (const auto& call : speech->calls()) {
        std::string line = call.function;
        if (!call.text.empty())
            line += " " + call.text;
        if (!call.values.empty())
            line += " " + std::to_string(call.values[0]);
        lines.push_back(line);
    }
    return lines;
}
