/*
 * Replaces playback with bookkeeping: commands become text lines through record, while the two
 * music queries log nothing. No file is opened and no path is checked. Music state is held in two
 * flags, playing and paused, which playMusic and stopMusic reset together and isMusicPlaying
 * combines.
 */
#include "engine/audio/RecordingAudioBackend.h"

#include <sstream>

namespace CocosDenshion {

namespace {

// Stream formatting keeps the log lines short: 1.0f becomes "1" and 0.5f becomes "0.5", where
// std::to_string would give "1.000000".
std::string number(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

void RecordingAudioBackend::preloadMusic(const std::string& path)
{
    record("preloadMusic " + path);
}

void RecordingAudioBackend::playMusic(const std::string& path, bool loop)
{
    record("playMusic " + path + " loop=" + (loop ? "1" : "0"));
    // The setMusicStarts setting is read only here, so changing it later does not affect music
    // that has already been started.
    _musicPlaying = _musicStarts;
    _musicPaused = false;
}

void RecordingAudioBackend::stopMusic(bool releaseData)
{
    record(std::string("stopMusic release=") + (releaseData ? "1" : "0"));
    _musicPlaying = false;
    _musicPaused = false;
}

void RecordingAudioBackend::pauseMusic()
{
    record("pauseMusic");
    // Pausing while nothing plays leaves the flag false, so a pause counts only for music that was
    // started.
    _musicPaused = _musicPlaying;
}

void RecordingAudioBackend::resumeMusic()
{
    record("resumeMusic");
    _musicPaused = false;
}

void RecordingAudioBackend::rewindMusic()
{
    record("rewindMusic");
}

bool RecordingAudioBackend::willPlayMusic()
{
    return false;
}

bool RecordingAudioBackend::isMusicPlaying()
{
    return _musicPlaying && !_musicPaused;
}

void RecordingAudioBackend::setMusicVolume(float volume)
{
    record("setMusicVolume " + number(volume));
    _musicVolume = volume;
}

void RecordingAudioBackend::setEffectsVolume(float volume)
{
    record("setEffectsVolume " + number(volume));
    _effectsVolume = volume;
}

unsigned int RecordingAudioBackend::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain)
{
    record("playEffect " + path + " loop=" + (loop ? "1" : "0") + " pitch=" + number(pitch) + " pan=" + number(pan) +
           " gain=" + number(gain));
    // Ids count up from 1 on each call, whatever the path, and clearCalls does not reset them.
    return _nextId++;
}

void RecordingAudioBackend::pauseEffect(unsigned int id)
{
    record("pauseEffect " + std::to_string(id));
}

void RecordingAudioBackend::pauseAllEffects()
{
    record("pauseAllEffects");
}

void RecordingAudioBackend::resumeEffect(unsigned int id)
{
    record("resumeEffect " + std::to_string(id));
}

void RecordingAudioBackend::resumeAllEffects()
{
    record("resumeAllEffects");
}

void RecordingAudioBackend::stopEffect(unsigned int id)
{
    record("stopEffect " + std::to_string(id));
}

void RecordingAudioBackend::stopAllEffects()
{
    record("stopAllEffects");
}

void RecordingAudioBackend::preloadEffect(const std::string& path)
{
    record("preloadEffect " + path);
}

void RecordingAudioBackend::unloadEffect(const std::string& path)
{
    record("unloadEffect " + path);
}

} // namespace CocosDenshion
