#pragma once

#include <memory>
#include <string>

namespace CocosDenshion {

// What SimpleAudioEngine plays through. Paths arrive resolved; volumes arrive
// within 0..1, pitch, pan and gain as given.
class AudioBackend
{
public:
    virtual ~AudioBackend() = default;

    virtual void preloadMusic(const std::string& path) = 0;
    virtual void playMusic(const std::string& path, bool loop) = 0;
    virtual void stopMusic(bool releaseData) = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void rewindMusic() = 0;
    virtual bool willPlayMusic() = 0;
    virtual bool isMusicPlaying() = 0;
    virtual void setMusicVolume(float volume) = 0;

    virtual void setEffectsVolume(float volume) = 0;
    // A non-zero id for the started effect, 0 when it could not start.
    virtual unsigned int playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) = 0;
    virtual void pauseEffect(unsigned int id) = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeEffect(unsigned int id) = 0;
    virtual void resumeAllEffects() = 0;
    virtual void stopEffect(unsigned int id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void preloadEffect(const std::string& path) = 0;
    virtual void unloadEffect(const std::string& path) = 0;
};

} // namespace CocosDenshion
