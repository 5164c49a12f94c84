/*
 * Passes each sound call of a component on to the engine-wide SimpleAudioEngine. Since that player
 * is shared, volume, pause, resume and stop calls act on sounds started elsewhere too. A
 * component's own state is a file path and a loop flag, which just the playBackgroundMusic and
 * playEffect overloads without arguments read; the other calls work from their arguments alone.
 */
#include "engine/cocostudio/ComAudio.h"

#include "engine/audio/SimpleAudioEngine.h"

using CocosDenshion::SimpleAudioEngine;

namespace cocostudio {

namespace {
// Fetched on each call and not kept, so no component holds an engine pointer that end() could
// leave stale.
SimpleAudioEngine* audio() { return SimpleAudioEngine::getInstance(); }
} // namespace

// The component comes back autoreleased, so a caller that keeps it must retain it or hand it to an
// owner. The result of init() can go unchecked because it is true in every case here.
ComAudio* ComAudio::create()
{
    auto* component = new ComAudio();
    component->init();
    component->autorelease();
    return component;
}

bool ComAudio::init()
{
    setName("CCComAudio");
    return true;
}

// Ends the shared engine for all its users, not just for this component.
void ComAudio::end() { SimpleAudioEngine::end(); }
void ComAudio::preloadBackgroundMusic(const char* filePath) { audio()->preloadBackgroundMusic(filePath); }
void ComAudio::playBackgroundMusic(const char* filePath, bool loop) { audio()->playBackgroundMusic(filePath, loop); }
void ComAudio::playBackgroundMusic(const char* filePath) { audio()->playBackgroundMusic(filePath, false); }
void ComAudio::playBackgroundMusic() { audio()->playBackgroundMusic(_filePath.c_str(), _loop); }
void ComAudio::stopBackgroundMusic(bool releaseData) { audio()->stopBackgroundMusic(releaseData); }
void ComAudio::stopBackgroundMusic() { audio()->stopBackgroundMusic(false); }
void ComAudio::pauseBackgroundMusic() { audio()->pauseBackgroundMusic(); }
void ComAudio::resumeBackgroundMusic() { audio()->resumeBackgroundMusic(); }
void ComAudio::rewindBackgroundMusic() { audio()->rewindBackgroundMusic(); }
bool ComAudio::willPlayBackgroundMusic() { return audio()->willPlayBackgroundMusic(); }
bool ComAudio::isBackgroundMusicPlaying() { return audio()->isBackgroundMusicPlaying(); }
float ComAudio::getBackgroundMusicVolume() { return audio()->getBackgroundMusicVolume(); }
void ComAudio::setBackgroundMusicVolume(float volume) { audio()->setBackgroundMusicVolume(volume); }
float ComAudio::getEffectsVolume() { return audio()->getEffectsVolume(); }
void ComAudio::setEffectsVolume(float volume) { audio()->setEffectsVolume(volume); }
// The id returned is what pauseEffect, resumeEffect and stopEffect take.
unsigned int ComAudio::playEffect(const char* filePath, bool loop) { return audio()->playEffect(filePath, loop); }
unsigned int ComAudio::playEffect(const char* filePath) { return audio()->playEffect(filePath, false); }
unsigned int ComAudio::playEffect() { return audio()->playEffect(_filePath.c_str(), _loop); }
void ComAudio::pauseEffect(unsigned int soundId) { audio()->pauseEffect(soundId); }
void ComAudio::pauseAllEffects() { audio()->pauseAllEffects(); }
void ComAudio::resumeEffect(unsigned int soundId) { audio()->resumeEffect(soundId); }
void ComAudio::resumeAllEffects() { audio()->resumeAllEffects(); }
void ComAudio::stopEffect(unsigned int soundId) { audio()->stopEffect(soundId); }
void ComAudio::stopAllEffects() { audio()->stopAllEffects(); }
void ComAudio::preloadEffect(const char* filePath) { audio()->preloadEffect(filePath); }
void ComAudio::unloadEffect(const char* filePath) { audio()->unloadEffect(filePath); }

} // namespace cocostudio
