/*
 * Opens SDL2_mixer at run time and fills one process-wide table of function pointers. loadMixer()
 * must succeed before mixer() is used, as until then the table's pointers may be null.
 */
#include "engine/platform/sounddevice/MixerLibrary.h"

#include "engine/base/Log.h"

#include <dlfcn.h>

namespace cocos2d {
namespace sounddevice {

namespace {

MixerLibrary g_mixer;

bool load()
{
    void* handle = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        cocos2d::log("-----audio library error:%s----", dlerror());
        return false;
    }
    // A missing function does not stop the loop, so one run logs every name that is absent.
    bool complete = true;
#define ORVANE_MIXER_RESOLVE(name)                                                        \
    g_mixer.name = reinterpret_cast<decltype(g_mixer.name)>(dlsym(handle, #name));        \
    if (!g_mixer.name) {                                                                  \
        cocos2d::log("-----audio library error: %s missing----", #name);                  \
        complete = false;                                                                 \
    }
    ORVANE_MIXER_FUNCTIONS(ORVANE_MIXER_RESOLVE)
#undef ORVANE_MIXER_RESOLVE
    // Kept loaded for the rest of the process, as a linked library is.
    return complete;
}

} // namespace

const MixerLibrary* loadMixer()
{
    // The initialiser runs once, so a failure is remembered too and later calls return null
    // without trying again.
    static const bool loaded = load();
    return loaded ? &g_mixer : nullptr;
}

const MixerLibrary& mixer()
{
    return g_mixer;
}

} // namespace sounddevice
} // namespace cocos2d
