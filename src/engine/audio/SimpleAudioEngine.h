#pragma once

#include "engine/audio/AudioBackend.h"

#include <memory>

namespace CocosDenshion {

// The engine's simple audio engine: one background music and any number of
// effects. File names are resolved through the engine's search paths. The
// sound goes to SDL2_mixer (silent without an audio device) unless a back end
// was chosen with setBackend.
class SimpleAudioEngine
{
public:
    static SimpleAudioEngine* getInstance();
    // Stops everything and destroys the instance; a later getInstance makes a
    // new one.
    static void end();
    // The back end of instances made from now on (and of the current one);
    // null restores SDL2_mixer.
    static void setBackend(std::shared_ptr<AudioBackend> backend);

    virtual ~SimpleAudioEngine();

    virtual void preloadBackgroundMusic(const char* filePath);
    virtual void playBackgroundMusic(const char* filePath, bool loop = false);
    virtual void stopBackgroundMusic(bool releaseData = false);
    virtual void pauseBackgroundMusic();
    virtual void resumeBackgroundMusic();
    virtual void rewindBackgroundMusic();
    virtual bool willPlayBackgroundMusic();
    virtual bool isBackgroundMusicPlaying();
    virtual float getBackgroundMusicVolume();
    // Volumes are clamped to 0..1; a non-number becomes 0.
    virtual void setBackgroundMusicVolume(float volume);
    virtual float getEffectsVolume();
    virtual void setEffectsVolume(float volume);
    virtual unsigned int playEffect(const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                                    float gain = 1.0f);
    virtual void pauseEffect(unsigned int soundId);
    virtual void pauseAllEffects();
    virtual void resumeEffect(unsigned int soundId);
    virtual void resumeAllEffects();
    virtual void stopEffect(unsigned int soundId);
    virtual void stopAllEffects();
    virtual void preloadEffect(const char* filePath);
    virtual void unloadEffect(const char* filePath);

protected:
    explicit SimpleAudioEngine(std::shared_ptr<AudioBackend> backend);

private:
    std::shared_ptr<AudioBackend> _backend;
    float _musicVolume = 1.0f;
    float _effectsVolume = 1.0f;
};

} // namespace CocosDenshion
