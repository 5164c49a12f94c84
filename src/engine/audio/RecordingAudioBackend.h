#pragma once

#include "engine/audio/AudioBackend.h"

#include <string>
#include <vector>

namespace CocosDenshion {

// Test back end: logs every call as one line ("playEffect a.wav loop=0
// pitch=1 pan=0 gain=1") and keeps the state a caller can observe.
class RecordingAudioBackend : public AudioBackend
{
public:
    void preloadMusic(const std::string& path) override;
    void playMusic(const std::string& path, bool loop) override;
    void stopMusic(bool releaseData) override;
    void pauseMusic() override;
    void resumeMusic() override;
    void rewindMusic() override;
    bool willPlayMusic() override;
    bool isMusicPlaying() override;
    void setMusicVolume(float volume) override;

    void setEffectsVolume(float volume) override;
    unsigned int playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void pauseEffect(unsigned int id) override;
    void pauseAllEffects() override;
    void resumeEffect(unsigned int id) override;
    void resumeAllEffects() override;
    void stopEffect(unsigned int id) override;
    void stopAllEffects() override;
    void preloadEffect(const std::string& path) override;
    void unloadEffect(const std::string& path) override;

    const std::vector<std::string>& calls() const { return _calls; }
    void clearCalls() { _calls.clear(); }
    // What isMusicPlaying answers after the next playMusic (a machine
    // without a device reports false).
    void setMusicStarts(bool starts) { _musicStarts = starts; }
    float musicVolume() const { return _musicVolume; }
    float effectsVolume() const { return _effectsVolume; }

private:
    void record(const std::string& line) { _calls.push_back(line); }

    std::vector<std::string> _calls;
    bool _musicStarts = true;
    bool _musicPlaying = false;
    bool _musicPaused = false;
    float _musicVolume = 1.0f;
    float _effectsVolume = 1.0f;
    unsigned int _nextId = 1;
};

} // namespace CocosDenshion
