#include "platform/SdlEnd.h"

#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "platform/speech/TtsBackend.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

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

} // namespace platform
