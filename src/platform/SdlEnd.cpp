#include "platform/SdlEnd.h"

#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "platform/speech/TtsBackend.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

void endSdl()
{
    static std::atomic<bool> ended{false};
    if (ended.exchange(true))
        return;
    // The back end joins its worker and drops the sink, which releases the
    // audio device (SDL's audio subsystem) while SDL is still up.
    speech::setBackend(nullptr);
    cocos2d::sounddevice::SdlAudioDevice::instance().closeForProgramEnd();
    SDL_Quit();
}

void endSdlAtExit()
{
    // Makes the back end's statics now, so they outlive the handler.
    speech::setBackend(nullptr);
    std::atexit(endSdl);
}

void keepLibrariesLoadedUnderLeakCheck()
{
    if (dlsym(RTLD_DEFAULT, "__lsan_do_leak_check") == nullptr)
        return;
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
            return 0;
        },
        &loaded);
    // Outside the walk: it holds the loader's lock.
    for (const std::string& library : loaded)
        dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace platform
