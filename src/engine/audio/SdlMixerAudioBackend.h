#pragma once

#include "engine/audio/AudioBackend.h"

#include <map>
#include <string>

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace CocosDenshion {

// Music and effects through SDL2_mixer on the shared audio device. Without a
// device every call does nothing (effects still get ids). Effects with a
// pitch other than 1 play a resampled copy of their sound.
class SdlMixerAudioBackend : public AudioBackend
{
public:
    SdlMixerAudioBackend();
    ~SdlMixerAudioBackend() override;

    bool hasDevice() const { return _hasDevice; }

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

    // Number of effects still playing (finished channels are collected first).
    int playingEffects();

private:
    struct Playing
    {
        int channel;
        float gain;
        Mix_Chunk* chunk;     // the loaded sound
        Mix_Chunk* ownedCopy; // its pitched copy, freed when the effect ends
    };

    Mix_Music* loadMusic(const std::string& path);
    Mix_Chunk* loadChunk(const std::string& path);
    Mix_Chunk* pitchedCopy(Mix_Chunk* chunk, float pitch) const;
    // Forgets effects whose channel has fallen silent.
    void collectFinished();
    void endEffect(std::map<unsigned int, Playing>::iterator it, bool halt);
    int channelVolume(float gain) const;

    bool _hasDevice;
    Mix_Music* _music = nullptr;
    std::string _musicPath;
    float _musicVolume = 1.0f;
    float _effectsVolume = 1.0f;
    std::map<std::string, Mix_Chunk*> _chunks;
    std::map<unsigned int, Playing> _playing;
    unsigned int _nextId = 1;
};

} // namespace CocosDenshion
