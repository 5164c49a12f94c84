/*
 * Plays music and effects through SDL2_mixer and owns what it loads. One piece of music is kept at
 * a time, while effect samples stay cached by path until they are unloaded or the back end is
 * destroyed. Each started effect gets an entry in _playing that ties its id to a mixer channel,
 * its gain and, if pitched, a private resampled copy. Finished effects are not reported to this
 * class; it polls the channels when an effect is started or counted. Entries are removed through
 * endEffect, which also frees the copy.
 */
#include "engine/audio/SdlMixerAudioBackend.h"

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/sounddevice/MixerLibrary.h"
#include "engine/platform/sounddevice/SdlAudioDevice.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace CocosDenshion {

using cocos2d::finiteOr;
using cocos2d::sounddevice::mixer;
using cocos2d::sounddevice::SdlAudioDevice;

namespace {

// These bounds also limit the size of a resampled copy: pitch 0.25 makes it four times as long as
// the source, pitch 4 a quarter as long.
constexpr float kMinimumPitch = 0.25f;
constexpr float kMaximumPitch = 4.0f;

} // namespace

// The device is requested once, here; the result decides for the object's whole life whether calls
// reach the mixer.
SdlMixerAudioBackend::SdlMixerAudioBackend() : _hasDevice(SdlAudioDevice::instance().acquire())
{
}

SdlMixerAudioBackend::~SdlMixerAudioBackend()
{
    if (!_hasDevice)
        return;
    // The order matters: effects and music stop before their samples are freed, and the device is
    // released last because the frees still go through the mixer. Without a device nothing was
    // acquired, so there is nothing to give back.
    stopAllEffects();
    stopMusic(true);
    for (auto& [path, chunk] : _chunks)
        mixer().Mix_FreeChunk(chunk);
    _chunks.clear();
    SdlAudioDevice::instance().release();
}

Mix_Music* SdlMixerAudioBackend::loadMusic(const std::string& path)
{
    // Asking for the piece already loaded reuses it without interrupting it. Any other path halts
    // and frees the old piece first, so even a preload ends the music that is playing, and a
    // failed load leaves none loaded.
    if (_music && _musicPath == path)
        return _music;
    if (_music) {
        mixer().Mix_HaltMusic();
        mixer().Mix_FreeMusic(_music);
        _music = nullptr;
        _musicPath.clear();
    }
    _music = mixer().Mix_LoadMUS(path.c_str());
    if (!_music) {
        cocos2d::log("-----load music error:%s: %s----", path.c_str(), Mix_GetError());
        return nullptr;
    }
    _musicPath = path;
    return _music;
}

Mix_Chunk* SdlMixerAudioBackend::loadChunk(const std::string& path)
{
    // Only successful loads are cached, so a file that failed is tried again on the next call.
    auto it = _chunks.find(path);
    if (it != _chunks.end())
        return it->second;
    Mix_Chunk* chunk = mixer().Mix_LoadWAV(path.c_str());
    if (!chunk) {
        cocos2d::log("-----load effect error:%s: %s----", path.c_str(), Mix_GetError());
        return nullptr;
    }
    _chunks.emplace(path, chunk);
    return chunk;
}

void SdlMixerAudioBackend::preloadMusic(const std::string& path)
{
    if (_hasDevice)
        loadMusic(path);
}

void SdlMixerAudioBackend::playMusic(const std::string& path, bool loop)
{
    if (!_hasDevice)
        return;
    Mix_Music* music = loadMusic(path);
    if (!music)
        return;
    // The mixer's loop count is -1 for endless and 0 for a single pass.
    if (mixer().Mix_PlayMusic(music, loop ? -1 : 0) != 0)
        cocos2d::log("-----play music error:%s: %s----", path.c_str(), Mix_GetError());
    setMusicVolume(_musicVolume);
}

void SdlMixerAudioBackend::stopMusic(bool releaseData)
{
    if (!_hasDevice)
        return;
    mixer().Mix_HaltMusic();
    // Without releaseData the piece stays loaded, and playing the same path again needs no reload.
    if (releaseData && _music) {
        mixer().Mix_FreeMusic(_music);
        _music = nullptr;
        _musicPath.clear();
    }
}

void SdlMixerAudioBackend::pauseMusic()
{
    if (_hasDevice)
        mixer().Mix_PauseMusic();
}

void SdlMixerAudioBackend::resumeMusic()
{
    if (_hasDevice)
        mixer().Mix_ResumeMusic();
}

void SdlMixerAudioBackend::rewindMusic()
{
    if (_hasDevice && _music)
        mixer().Mix_RewindMusic();
}

bool SdlMixerAudioBackend::willPlayMusic()
{
    return false;
}

bool SdlMixerAudioBackend::isMusicPlaying()
{
    return _hasDevice && mixer().Mix_PlayingMusic() && !mixer().Mix_PausedMusic();
}

void SdlMixerAudioBackend::setMusicVolume(float volume)
{
    // The value is stored even without a device, and playMusic applies it again after each start.
    _musicVolume = volume;
    if (_hasDevice)
        mixer().Mix_VolumeMusic(static_cast<int>(std::lround(volume * MIX_MAX_VOLUME)));
}

int SdlMixerAudioBackend::channelVolume(float gain) const
{
    // Clamping comes after the multiplication, so a gain above 1 can make up for a low effects
    // volume: 0.5 * 2 gives the full 128, while 0.5 * 0.5 gives 32.
    float v = std::clamp(finiteOr(_effectsVolume * gain, 0.0f), 0.0f, 1.0f);
    return static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
}

void SdlMixerAudioBackend::setEffectsVolume(float volume)
{
    _effectsVolume = volume;
    if (!_hasDevice)
        return;
    // The gain kept in each entry lets running effects be rescaled without losing their own
    // loudness.
    for (auto& [id, playing] : _playing)
        mixer().Mix_Volume(playing.channel, channelVolume(playing.gain));
}

// Resamples by linear interpolation, stepping through the source `pitch` frames at a time, so
// speed and pitch change together. A null result makes playEffect use the unpitched sound.
Mix_Chunk* SdlMixerAudioBackend::pitchedCopy(Mix_Chunk* chunk, float pitch) const
{
    SdlAudioDevice& device = SdlAudioDevice::instance();
    if (device.format() != AUDIO_S16SYS || device.channels() <= 0)
        return nullptr;
    const size_t channels = static_cast<size_t>(device.channels());
    const auto* source = reinterpret_cast<const int16_t*>(chunk->abuf);
    const size_t frames = chunk->alen / (sizeof(int16_t) * channels);
    // Interpolation reads a frame and its successor, so at least two are needed.
    if (frames < 2)
        return nullptr;
    const size_t outFrames = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(frames) / pitch));
    const size_t bytes = outFrames * channels * sizeof(int16_t);
    // Mix_FreeChunk will release this buffer with SDL's own allocator, so it has to come from
    // SDL_malloc.
    auto* out = static_cast<int16_t*>(SDL_malloc(bytes));
    if (!out)
        return nullptr;
    for (size_t f = 0; f < outFrames; ++f) {
        double position = static_cast<double>(f) * pitch;
        // With 1000 frames at pitch 0.5, output frame 3 sits at 1.5, halfway between frames 1 and
        // 2. The last one, 1999, sits at 999.5: the index is held at 998 and t at 1, which yields
        // frame 999 instead of reading past the end.
        size_t i = std::min(static_cast<size_t>(position), frames - 2);
        double t = std::min(position - static_cast<double>(i), 1.0);
        for (size_t c = 0; c < channels; ++c) {
            double a = source[i * channels + c];
            double b = source[(i + 1) * channels + c];
            out[f * channels + c] = static_cast<int16_t>(a + (b - a) * t);
        }
    }
    // The mixer wraps the buffer without copying it, so the buffer is freed here only if the
    // wrapping fails.
    Mix_Chunk* copy = mixer().Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(out), static_cast<Uint32>(bytes));
    if (!copy) {
        SDL_free(out);
        return nullptr;
    }
    copy->allocated = 1; // Mix_FreeChunk frees the samples too
    return copy;
}

unsigned int SdlMixerAudioBackend::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain)
{
    // Collecting first frees the copies of ended effects and drops entries whose channel number
    // the mixer may now hand out again.
    collectFinished();
    unsigned int id = _nextId++;
    // Zero means failure to the caller, so the counter skips it when it wraps around.
    if (_nextId == 0)
        _nextId = 1;
    if (!_hasDevice)
        return id;
    Mix_Chunk* chunk = loadChunk(path);
    if (!chunk)
        return 0;

    pitch = std::clamp(finiteOr(pitch, 1.0f), kMinimumPitch, kMaximumPitch);
    Mix_Chunk* copy = std::fabs(pitch - 1.0f) > 0.001f ? pitchedCopy(chunk, pitch) : nullptr;
    // Channel -1 lets the mixer pick a free one; a negative result means none was available, and
    // the unused copy must then be freed.
    int channel = mixer().Mix_PlayChannel(-1, copy ? copy : chunk, loop ? -1 : 0);
    if (channel < 0) {
        if (copy)
            mixer().Mix_FreeChunk(copy);
        return 0;
    }
    // An effect that still holds this channel has ended without our noticing.
    for (auto it = _playing.begin(); it != _playing.end();) {
        // A channel can fall silent between collectFinished and Mix_PlayChannel. The stale entry
        // is ended without a halt, which would cut off the new sound. Advancing first keeps the
        // loop iterator valid when the map erases the entry.
        auto current = it++;
        if (current->second.channel == channel)
            endEffect(current, false);
    }

    mixer().Mix_Volume(channel, channelVolume(gain));
    pan = std::clamp(finiteOr(pan, 0.0f), -1.0f, 1.0f);
    // Panning only lowers the opposite side: pan 0.5 gives left 128 and right 255, and pan 0
    // leaves both at 255.
    auto left = static_cast<Uint8>(std::lround(255 * (pan > 0 ? 1.0f - pan : 1.0f)));
    auto right = static_cast<Uint8>(std::lround(255 * (pan < 0 ? 1.0f + pan : 1.0f)));
    mixer().Mix_SetPanning(channel, left, right);
    _playing[id] = Playing{channel, gain, chunk, copy};
    return id;
}

void SdlMixerAudioBackend::endEffect(std::map<unsigned int, Playing>::iterator it, bool halt)
{
    // Without a halt the channel is silent or already plays another sound,
    // so the pitched copy is no longer in use either way.
    if (halt)
        mixer().Mix_HaltChannel(it->second.channel);
    if (it->second.ownedCopy)
        mixer().Mix_FreeChunk(it->second.ownedCopy);
    _playing.erase(it);
}

void SdlMixerAudioBackend::collectFinished()
{
    for (auto it = _playing.begin(); it != _playing.end();) {
        auto current = it++;
        if (!mixer().Mix_Playing(current->second.channel))
            endEffect(current, false);
    }
}

void SdlMixerAudioBackend::pauseEffect(unsigned int id)
{
    auto it = _playing.find(id);
    if (it != _playing.end())
        mixer().Mix_Pause(it->second.channel);
}

void SdlMixerAudioBackend::pauseAllEffects()
{
    for (auto& [id, playing] : _playing)
        mixer().Mix_Pause(playing.channel);
}

void SdlMixerAudioBackend::resumeEffect(unsigned int id)
{
    auto it = _playing.find(id);
    if (it != _playing.end())
        mixer().Mix_Resume(it->second.channel);
}

void SdlMixerAudioBackend::resumeAllEffects()
{
    for (auto& [id, playing] : _playing)
        mixer().Mix_Resume(playing.channel);
}

void SdlMixerAudioBackend::stopEffect(unsigned int id)
{
    auto it = _playing.find(id);
    if (it != _playing.end())
        endEffect(it, true);
}

void SdlMixerAudioBackend::stopAllEffects()
{
    while (!_playing.empty())
        endEffect(_playing.begin(), true);
}

void SdlMixerAudioBackend::preloadEffect(const std::string& path)
{
    if (_hasDevice)
        loadChunk(path);
}

void SdlMixerAudioBackend::unloadEffect(const std::string& path)
{
    auto chunk = _chunks.find(path);
    if (chunk == _chunks.end())
        return;
    // Entries are matched by the loaded sound, not the copy, so pitched effects of this file stop
    // too. All must be halted before the shared samples are freed.
    for (auto it = _playing.begin(); it != _playing.end();) {
        auto current = it++;
        if (current->second.chunk == chunk->second)
            endEffect(current, true);
    }
    mixer().Mix_FreeChunk(chunk->second);
    _chunks.erase(chunk);
}

int SdlMixerAudioBackend::playingEffects()
{
    collectFinished();
    return static_cast<int>(_playing.size());
}

} // namespace CocosDenshion
