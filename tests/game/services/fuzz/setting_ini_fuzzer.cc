// libFuzzer entry for the Setting.ini reader: any file content is read
// without a crash and leaves every volume inside its range.
#include <memory>

#include "game/services/MusicManager.h"
#include "platform/ProgramPaths.h"
#include "engine/audio/RecordingAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "platform/speech/RecordingTtsBackend.h"
#include "support/fuzz/FuzzSupport.h"

namespace {

struct Setup {
    std::shared_ptr<platform::speech::RecordingTtsBackend> speech =
        std::make_shared<platform::speech::RecordingTtsBackend>(1);
    MusicManager* manager = nullptr;

    Setup()
    {
        platform::speech::setBackend(speech);
        CocosDenshion::SimpleAudioEngine::setBackend(std::make_shared<CocosDenshion::RecordingAudioBackend>());
        platform::setProgramFileOverride(fuzz_support::ScratchFolder() + "/Orvane");
        manager = MusicManager::getInstance(); // writes the defaults
    }
};

bool Within(float value, float maximum)
{
    return value >= 0.0f && value <= maximum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup* setup = new Setup(); // lives as long as the run
    fuzz_support::WriteInput("Setting.ini", data, size);
    MusicManager& m = *setup->manager;
    m.GetSettingIni();
    setup->speech->clearCalls();
    if (!Within(m.GetBgSoundVolume(), 1) || !Within(m.GetEffectSoundVolume(), 1) ||
        !Within(m.GetPeopleEffectSoundVolume(), 1) || !Within(m.GetTTSSoundVomume(), 10))
        fuzz_support::Fail("a volume left its range");
    return 0;
}
