/*
 * Declares a node component that holds one sound file and a loop flag and offers the music and
 * effect calls of the shared audio engine.
 */
#pragma once

#include <string>

#include "engine/2d/Component.h"

namespace cocostudio {

// A node's sound: its file and loop flag, played through the simple audio engine.
class ComAudio : public cocos2d::Component
{
public:
    static ComAudio* create();
    static cocos2d::Ref* createInstance() { return create(); }
    bool init() override;

    void end();
    void preloadBackgroundMusic(const char* filePath);
    void playBackgroundMusic(const char* filePath, bool loop);
    void playBackgroundMusic(const char* filePath);
    // Plays the file given to setFile with the flag given to setLoop, which is false until set;
    // playEffect() does the same for an effect.
    void playBackgroundMusic();
    void stopBackgroundMusic(bool releaseData);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);
    unsigned int playEffect(const char* filePath, bool loop);
    unsigned int playEffect(const char* filePath);
    unsigned int playEffect();
    void pauseEffect(unsigned int soundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int soundId);
    void resumeAllEffects();
    void stopEffect(unsigned int soundId);
    void stopAllEffects();
    void preloadEffect(const char* filePath);
    void unloadEffect(const char* filePath);
    // Null is stored as an empty path, since a std::string must not be assigned a null pointer.
    void setFile(const char* filePath) { _filePath = filePath ? filePath : ""; }
    // Points into _filePath, so it is valid until the next setFile or the component's destruction.
    const char* getFile() const { return _filePath.c_str(); }
    void setLoop(bool loop) { _loop = loop; }
    bool isLoop() const { return _loop; }

private:
    std::string _filePath;
    bool _loop = false;
};

} // namespace cocostudio
