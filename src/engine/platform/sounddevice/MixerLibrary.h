#pragma once
// SDL2_mixer, loaded when the first sound device opens rather than at exec:
// its codec libraries (Vorbis, FLAC, MP3, Opus, MOD, MIDI) cost start-up
// time that a program which never plays a sound should not pay.

#include <SDL_mixer.h>

namespace cocos2d {
namespace sounddevice {

// The SDL2_mixer functions the sound code calls.
#define ORVANE_MIXER_FUNCTIONS(X)                                                                                   \
    X(Mix_AllocateChannels) X(Mix_ChannelFinished) X(Mix_CloseAudio) X(Mix_FreeChunk) X(Mix_FreeMusic) X(Mix_HaltChannel) X(Mix_HaltMusic)  \
    X(Mix_LoadMUS) X(Mix_LoadWAV) X(Mix_OpenAudio) X(Mix_Pause) X(Mix_PauseMusic) X(Mix_PausedMusic)             \
    X(Mix_PlayChannel) X(Mix_Playing) X(Mix_PlayingMusic) X(Mix_PlayMusic) X(Mix_QuerySpec)                    \
    X(Mix_QuickLoad_RAW) X(Mix_ReserveChannels) X(Mix_Resume) X(Mix_ResumeMusic) X(Mix_RewindMusic) X(Mix_SetPanning) X(Mix_SetPostMix)    \
    X(Mix_Volume) X(Mix_VolumeMusic)

struct MixerLibrary
{
#define ORVANE_MIXER_POINTER(name) decltype(&::name) name = nullptr;
    ORVANE_MIXER_FUNCTIONS(ORVANE_MIXER_POINTER)
#undef ORVANE_MIXER_POINTER
};

// The library, loaded on the first call (thread-safe); null, with a log
// line, when it or one of its functions is missing.
const MixerLibrary* loadMixer();

// The loaded library; only after loadMixer() gave it (an open device).
const MixerLibrary& mixer();

} // namespace sounddevice
} // namespace cocos2d
