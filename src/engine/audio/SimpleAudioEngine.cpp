/*
 * Forwards a single global engine object's calls to a replaceable back end, after checking
 * arguments and resolving file names. The instance is created on first use with the back end
 * chosen through setBackend, or with SDL2_mixer if there is none. Volumes are kept here as well as
 * sent on, so the getters answer without asking the back end. The instance pointer has no lock, so
 * creation, replacement and end must not run concurrently.
 */
#include "engine/audio/SimpleAudioEngine.h"

#include "engine/platform/FileUtils.h"
#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/base/FiniteValue.h"

#include <algorithm>
#include <cmath>

namespace CocosDenshion {

namespace {

SimpleAudioEngine* s_instance = nullptr;

// A function-local static is built on first use, so a back end can be chosen even during static
// initialisation elsewhere.
std::shared_ptr<AudioBackend>& chosenBackend()
{
    static std::shared_ptr<AudioBackend> backend;
    return backend;
}

// The file through the search paths; a name that is found nowhere is passed
// on as given, and the back end reports it when it cannot load it.
std::string resolvedSoundPath(const char* filePath)
{
    // An empty result tells the callers to do nothing, for null as well as for "".
    if (!filePath || !*filePath)
        return "";
    std::string full = cocos2d::FileUtils::getInstance()->fullPathForFilename(filePath);
    return full.empty() ? std::string(filePath) : full;
}

// Callers reject non-finite values first, because std::clamp would let a NaN through.
float saneVolume(float volume)
{
    return std::clamp(volume, 0.0f, 1.0f);
}

// The base constructor is protected; this subclass gives getInstance a way to call it.
class EngineInstance : public SimpleAudioEngine
{
public:
    explicit EngineInstance(std::shared_ptr<AudioBackend> backend) : SimpleAudioEngine(std::move(backend)) {}
};

} // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    if (!s_instance) {
        std::shared_ptr<AudioBackend> backend = chosenBackend();
        // The default back end is not stored as the chosen one, so each new instance makes its
        // own.
        if (!backend)
            backend = std::make_shared<SdlMixerAudioBackend>();
        s_instance = new EngineInstance(std::move(backend));
    }
    return s_instance;
}

void SimpleAudioEngine::end()
{
    if (!s_instance)
        return;
    // The back end is shared and may outlive the instance, so deleting the instance alone might
    // not silence it. The chosen back end is kept for the next getInstance, but the volumes start
    // again at 1.
    s_instance->stopAllEffects();
    s_instance->stopBackgroundMusic(true);
    delete s_instance;
    s_instance = nullptr;
}

void SimpleAudioEngine::setBackend(std::shared_ptr<AudioBackend> backend)
{
    // The choice is copied before the pointer is moved into the running instance. For null, the
    // choice stays empty and the instance gets a fresh mixer back end at once.
    chosenBackend() = backend;
    if (s_instance)
        s_instance->_backend = backend ? std::move(backend) : std::make_shared<SdlMixerAudioBackend>();
}

SimpleAudioEngine::SimpleAudioEngine(std::shared_ptr<AudioBackend> backend) : _backend(std::move(backend))
{
}

SimpleAudioEngine::~SimpleAudioEngine() = default;

void SimpleAudioEngine::preloadBackgroundMusic(const char* filePath)
{
    std::string path = resolvedSoundPath(filePath);
    if (!path.empty())
        _backend->preloadMusic(path);
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop)
{
    std::string path = resolvedSoundPath(filePath);
    if (path.empty())
        return;
    _backend->playMusic(path, loop);
    // Sent after each start, so new music plays at the volume held here whatever the back end had
    // before.
    _backend->setMusicVolume(_musicVolume);
}

void SimpleAudioEngine::stopBackgroundMusic(bool releaseData)
{
    _backend->stopMusic(releaseData);
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    _backend->pauseMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    _backend->resumeMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    _backend->rewindMusic();
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return _backend->willPlayMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return _backend->isMusicPlaying();
}

float SimpleAudioEngine::getBackgroundMusicVolume()
{
    return _musicVolume;
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    // A refused value leaves both the stored volume and the back end unchanged.
    if (!cocos2d::acceptFinite("SimpleAudioEngine setBackgroundMusicVolume", {volume}))
        return;
    _musicVolume = saneVolume(volume);
    _backend->setMusicVolume(_musicVolume);
}

float SimpleAudioEngine::getEffectsVolume()
{
    return _effectsVolume;
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    if (!cocos2d::acceptFinite("SimpleAudioEngine setEffectsVolume", {volume}))
        return;
    _effectsVolume = saneVolume(volume);
    _backend->setEffectsVolume(_effectsVolume);
}

unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan, float gain)
{
    // Zero is the answer for refused numbers and for an empty name; in both cases the back end is
    // not called.
    if (!cocos2d::acceptFinite("SimpleAudioEngine playEffect", {pitch, pan, gain}))
        return 0;
    std::string path = resolvedSoundPath(filePath);
    if (path.empty())
        return 0;
    return _backend->playEffect(path, loop, pitch, pan, gain);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId)
{
    _backend->pauseEffect(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    _backend->pauseAllEffects();
}

void SimpleAudioEngine::resumeEffect(unsigned int soundId)
{
    _backend->resumeEffect(soundId);
}

void SimpleAudioEngine::resumeAllEffects()
{
    _backend->resumeAllEffects();
}

void SimpleAudioEngine::stopEffect(unsigned int soundId)
{
    _backend->stopEffect(soundId);
}

void SimpleAudioEngine::stopAllEffects()
{
    _backend->stopAllEffects();
}

void SimpleAudioEngine::preloadEffect(const char* filePath)
{
    std::string path = resolvedSoundPath(filePath);
    if (!path.empty())
        _backend->preloadEffect(path);
}

void SimpleAudioEngine::unloadEffect(const char* filePath)
{
    // Resolved the same way as in playEffect and preloadEffect, because the mixer back end finds
    // cached samples by the exact path string.
    std::string path = resolvedSoundPath(filePath);
    if (!path.empty())
        _backend->unloadEffect(path);
}

} // namespace CocosDenshion
