#include "engine/audio/AudioEngine.h"

#include "engine/platform/sounddevice/MixerLibrary.h"

#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/sounddevice/SdlAudioDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace cocos2d {
namespace experimental {

namespace {

// The mixer channels kept for AudioEngine (the lowest ones, reserved so that
// SimpleAudioEngine, which plays on any free channel, never shares one: its
// stop of an ended effect would otherwise halt our sound on that channel).
constexpr int kOwnChannels = 24;
// Channels left for everything else.
constexpr int kSharedChannels = 32;

using Clock = std::chrono::steady_clock;

// A profile as play2d applies it: its settings, how many sounds it plays and
// when it last started one.
struct ProfileState
{
    AudioProfile profile;
    int playing = 0;
    Clock::time_point lastStart{};
    bool started = false;
};

struct Sound
{
    std::string path;
    Mix_Chunk* chunk = nullptr; // the cached samples
    Mix_Chunk* view = nullptr;  // the samples from a set time on, owned
    int channel = -1;
    bool loop = false;
    float volume = 1.0f;
    bool paused = false;
    double positionBase = 0.0; // seconds played before `resumedAt`
    Clock::time_point resumedAt{};
    ProfileState* profile = nullptr;
    AudioEngine::FinishCallback onFinish;
};

// Shared with the mixer's channel-finished hook, which runs on the audio
// thread (or inside Mix_HaltChannel): which audio id owns each channel, and
// the ids whose channel has ended. Never held while calling the mixer.
struct HookShared
{
    std::mutex mutex;
    std::vector<int> owner; // audio id per channel, 0 for none
    std::vector<int> finished;
};

HookShared& hookShared()
{
    static HookShared shared;
    return shared;
}

void onChannelFinished(int channel)
{
    HookShared& shared = hookShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (channel < 0 || channel >= static_cast<int>(shared.owner.size()) || shared.owner[channel] == 0)
        return;
    shared.finished.push_back(shared.owner[channel]);
    shared.owner[channel] = 0;
}

void setOwner(int channel, int audioId)
{
    HookShared& shared = hookShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (channel >= 0 && channel < static_cast<int>(shared.owner.size()))
        shared.owner[channel] = audioId;
}

// Clears the channel's owner if it is still `audioId` (the channel may have
// ended and been taken by another sound since); true if it was.
bool releaseOwner(int channel, int audioId)
{
    HookShared& shared = hookShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (channel < 0 || channel >= static_cast<int>(shared.owner.size()) || shared.owner[channel] != audioId)
        return false;
    shared.owner[channel] = 0;
    return true;
}

// The channel the sound still plays on, -1 once it has ended (the mixer
// reads -1 as every channel, so callers skip it).
int liveChannel(int audioId, const Sound& sound)
{
    HookShared& shared = hookShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    const int channel = sound.channel;
    if (channel < 0 || channel >= static_cast<int>(shared.owner.size()) || shared.owner[channel] != audioId)
        return -1;
    return channel;
}

bool ownedByAnyone(int channel)
{
    HookShared& shared = hookShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return channel < static_cast<int>(shared.owner.size()) && shared.owner[channel] != 0;
}

struct EngineState
{
    bool initialised = false;
    Scheduler* scheduler = nullptr;
    std::map<std::string, Mix_Chunk*> chunks;
    std::map<int, Sound> sounds;
    std::map<std::string, ProfileState> profiles; // by name
    ProfileState defaultProfile;
    int nextId = 1;
};

// Never destroyed: finish callbacks must not run their destructors (which
// may reach the script engine) during the program's static teardown.
EngineState& state()
{
    static auto* engine = new EngineState;
    return *engine;
}

char updateTarget; // the scheduler's key for the per-frame update

float clampVolume(float volume)
{
    return std::clamp(volume, 0.0f, 1.0f);
}

int mixVolume(float volume)
{
    return static_cast<int>(std::lround(clampVolume(volume) * MIX_MAX_VOLUME));
}

size_t frameBytes()
{
    auto& device = cocos2d::sounddevice::SdlAudioDevice::instance();
    return static_cast<size_t>(SDL_AUDIO_BITSIZE(device.format()) / 8) * static_cast<size_t>(device.channels());
}

double chunkSeconds(const Mix_Chunk* chunk)
{
    const int frequency = cocos2d::sounddevice::SdlAudioDevice::instance().frequency();
    if (!chunk || frequency <= 0 || frameBytes() == 0)
        return 0.0;
    return static_cast<double>(chunk->alen) / static_cast<double>(frameBytes()) / frequency;
}

Sound* findSound(int audioId)
{
    auto& sounds = state().sounds;
    auto it = sounds.find(audioId);
    return it == sounds.end() ? nullptr : &it->second;
}

std::string resolve(const std::string& filePath)
{
    if (filePath.empty())
        return "";
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(filePath);
    return !full.empty() && files->isFileExist(full) ? full : "";
}

Mix_Chunk* loadChunk(const std::string& filePath)
{
    EngineState& engine = state();
    auto cached = engine.chunks.find(filePath);
    if (cached != engine.chunks.end())
        return cached->second;
    const std::string full = resolve(filePath);
    if (full.empty()) {
        log("AudioEngine: no file %s", filePath.c_str());
        return nullptr;
    }
    Mix_Chunk* chunk = cocos2d::sounddevice::mixer().Mix_LoadWAV(full.c_str());
    if (!chunk) {
        log("AudioEngine: cannot load %s: %s", filePath.c_str(), Mix_GetError());
        return nullptr;
    }
    engine.chunks[filePath] = chunk;
    return chunk;
}

double playedSeconds(const Sound& sound)
{
    double seconds = sound.positionBase;
    if (!sound.paused)
        seconds += std::chrono::duration<double>(Clock::now() - sound.resumedAt).count();
    const double duration = chunkSeconds(sound.chunk);
    if (duration <= 0.0)
        return 0.0;
    return sound.loop ? std::fmod(seconds, duration) : std::min(seconds, duration);
}

// A channel that neither the mixer nor a sound of ours uses.
int freeChannel()
{
    for (int channel = 0; channel < kOwnChannels; ++channel)
        if (!cocos2d::sounddevice::mixer().Mix_Playing(channel) && !ownedByAnyone(channel))
            return channel;
    return -1;
}

// Starts `chunk` for the sound on its channel (or a free one).
bool startChannel(int audioId, Sound& sound, Mix_Chunk* chunk, bool loop)
{
    const int channel = sound.channel >= 0 ? sound.channel : freeChannel();
    if (channel < 0)
        return false;
    setOwner(channel, audioId); // before playing: a very short sound may end at once
    cocos2d::sounddevice::mixer().Mix_Volume(channel, mixVolume(sound.volume));
    if (cocos2d::sounddevice::mixer().Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
        setOwner(channel, 0);
        log("AudioEngine: cannot play %s: %s", sound.path.c_str(), Mix_GetError());
        return false;
    }
    sound.channel = channel;
    sound.resumedAt = Clock::now();
    if (sound.paused)
        cocos2d::sounddevice::mixer().Mix_Pause(channel);
    return true;
}

// Silences the sound's channel without reporting it as finished.
void haltChannel(int audioId, Sound& sound)
{
    if (releaseOwner(sound.channel, audioId))
        cocos2d::sounddevice::mixer().Mix_HaltChannel(sound.channel);
    sound.channel = -1;
}

void freeView(Sound& sound)
{
    if (sound.view)
        cocos2d::sounddevice::mixer().Mix_FreeChunk(sound.view); // frees the header only: the samples belong to the cache
    sound.view = nullptr;
}

// Forgets the sound; its callback is returned to the caller (to run or drop).
AudioEngine::FinishCallback forget(std::map<int, Sound>::iterator it)
{
    Sound& sound = it->second;
    haltChannel(it->first, sound);
    freeView(sound);
    if (sound.profile && sound.profile->playing > 0)
        --sound.profile->playing;
    AudioEngine::FinishCallback callback = std::move(sound.onFinish);
    state().sounds.erase(it);
    return callback;
}

// Moves the per-frame update to `scheduler` (none for nullptr). The scheduler
// is held while it runs the update: the director may let it go (a restart
// hands it a new one), and a freed one must not be reached, nor a new one
// made at its address be taken for it.
void moveUpdatesTo(Scheduler* scheduler)
{
    EngineState& engine = state();
    if (scheduler == engine.scheduler)
        return;
    if (engine.scheduler) {
        engine.scheduler->unscheduleUpdate(&updateTarget);
        engine.scheduler->release();
    }
    engine.scheduler = scheduler;
    if (scheduler) {
        scheduler->retain();
        scheduler->schedulePerFrame(&AudioEngine::update, &updateTarget, Scheduler::PRIORITY_SYSTEM, false);
    }
}

ProfileState* profileFor(const AudioProfile* profile)
{
    EngineState& engine = state();
    if (!profile)
        return &engine.defaultProfile;
    if (profile == &engine.defaultProfile.profile)
        return &engine.defaultProfile;
    for (auto& [name, known] : engine.profiles)
        if (profile == &known.profile)
            return &known;
    // A profile of the caller's: remembered (and updated) by its name.
    ProfileState& known = engine.profiles[profile->name];
    known.profile = *profile;
    return &known;
}

} // namespace

int AudioEngine::_maxInstances = kOwnChannels;

bool AudioEngine::lazyInit()
{
    EngineState& engine = state();
    if (!engine.initialised) {
        if (!cocos2d::sounddevice::SdlAudioDevice::instance().acquire())
            return false;
        {
            HookShared& shared = hookShared();
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.owner.assign(kOwnChannels, 0);
            shared.finished.clear();
        }
        cocos2d::sounddevice::mixer().Mix_AllocateChannels(std::max(cocos2d::sounddevice::mixer().Mix_AllocateChannels(-1), kOwnChannels + kSharedChannels));
        cocos2d::sounddevice::mixer().Mix_ReserveChannels(kOwnChannels);
        cocos2d::sounddevice::mixer().Mix_ChannelFinished(&onChannelFinished);
        engine.initialised = true;
    }
    moveUpdatesTo(Director::getInstance()->getScheduler());
    return true;
}

void AudioEngine::end()
{
    EngineState& engine = state();
    if (!engine.initialised)
        return;
    stopAll();
    uncacheAll();
    cocos2d::sounddevice::mixer().Mix_ChannelFinished(nullptr);
    cocos2d::sounddevice::mixer().Mix_ReserveChannels(0);
    moveUpdatesTo(nullptr);
    engine.profiles.clear();
    engine.defaultProfile = ProfileState{};
    {
        HookShared& shared = hookShared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.owner.clear();
        shared.finished.clear();
    }
    cocos2d::sounddevice::SdlAudioDevice::instance().release();
    engine.initialised = false;
}

AudioProfile* AudioEngine::getDefaultProfile()
{
    return &state().defaultProfile.profile;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile)
{
    // Asked first, so that the line does not hang on whether a device is there.
    const bool volumeAccepted = acceptFinite("AudioEngine play2d", {volume});
    if (!lazyInit()) {
        log("AudioEngine: no audio device for %s", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    EngineState& engine = state();
    if (static_cast<int>(engine.sounds.size()) >= _maxInstances) {
        log("AudioEngine: %d sounds play already, %s not started", _maxInstances, filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    ProfileState* applied = profileFor(profile);
    const Clock::time_point now = Clock::now();
    if (applied->profile.maxInstances > 0 &&
        applied->playing >= static_cast<int>(applied->profile.maxInstances))
        return INVALID_AUDIO_ID;
    if (applied->started && applied->profile.minDelay > 0.0 &&
        std::chrono::duration<double>(now - applied->lastStart).count() < applied->profile.minDelay)
        return INVALID_AUDIO_ID;

    Mix_Chunk* chunk = loadChunk(filePath);
    if (!chunk)
        return INVALID_AUDIO_ID;

    const int audioId = engine.nextId;
    engine.nextId = engine.nextId == INT32_MAX ? 1 : engine.nextId + 1;
    Sound sound;
    sound.path = filePath;
    sound.chunk = chunk;
    sound.loop = loop;
    sound.volume = volumeAccepted ? clampVolume(volume) : 1.0f;
    sound.profile = applied;
    Sound& stored = engine.sounds[audioId] = std::move(sound);
    if (!startChannel(audioId, stored, chunk, loop)) {
        engine.sounds.erase(audioId);
        log("AudioEngine: no free channel for %s", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    ++applied->playing;
    applied->lastStart = now;
    applied->started = true;
    return audioId;
}

void AudioEngine::setLoop(int audioID, bool loop)
{
    Sound* sound = findSound(audioID);
    if (!sound || sound->loop == loop)
        return;
    // The mixer fixes the loop count at start: restart from where it is.
    const double at = playedSeconds(*sound);
    sound->loop = loop;
    setCurrentTime(audioID, static_cast<float>(at));
}

bool AudioEngine::isLoop(int audioID)
{
    Sound* sound = findSound(audioID);
    return sound && sound->loop;
}

void AudioEngine::setVolume(int audioID, float volume)
{
    if (!acceptFinite("AudioEngine setVolume", {volume}))
        return;
    Sound* sound = findSound(audioID);
    if (sound) {
        sound->volume = clampVolume(volume);
        const int channel = liveChannel(audioID, *sound);
        if (channel >= 0)
            cocos2d::sounddevice::mixer().Mix_Volume(channel, mixVolume(sound->volume));
    }
}

float AudioEngine::getVolume(int audioID)
{
    Sound* sound = findSound(audioID);
    return sound ? sound->volume : 0.0f;
}

void AudioEngine::pause(int audioID)
{
    Sound* sound = findSound(audioID);
    if (!sound || sound->paused)
        return;
    sound->positionBase += std::chrono::duration<double>(Clock::now() - sound->resumedAt).count();
    sound->paused = true;
    const int channel = liveChannel(audioID, *sound);
    if (channel >= 0)
        cocos2d::sounddevice::mixer().Mix_Pause(channel);
}

void AudioEngine::pauseAll()
{
    for (auto& [id, sound] : state().sounds)
        pause(id);
}

void AudioEngine::resume(int audioID)
{
    Sound* sound = findSound(audioID);
    if (!sound || !sound->paused)
        return;
    sound->paused = false;
    sound->resumedAt = Clock::now();
    const int channel = liveChannel(audioID, *sound);
    if (channel >= 0)
        cocos2d::sounddevice::mixer().Mix_Resume(channel);
}

void AudioEngine::resumeAll()
{
    for (auto& [id, sound] : state().sounds)
        resume(id);
}

void AudioEngine::stop(int audioID)
{
    auto& sounds = state().sounds;
    auto it = sounds.find(audioID);
    if (it != sounds.end())
        forget(it); // the callback is dropped uncalled
}

void AudioEngine::stopAll()
{
    auto& sounds = state().sounds;
    while (!sounds.empty())
        forget(sounds.begin());
}

bool AudioEngine::setCurrentTime(int audioID, float sec)
{
    if (!acceptFinite("AudioEngine setCurrentTime", {sec}))
        return false;
    Sound* sound = findSound(audioID);
    const double duration = sound ? chunkSeconds(sound->chunk) : 0.0;
    if (!sound || std::isnan(sec) || sec < 0.0f || sec >= duration)
        return false;
    const size_t frame = frameBytes();
    const size_t offset = static_cast<size_t>(sec / duration * (sound->chunk->alen / frame)) * frame;
    const int channel = liveChannel(audioID, *sound);
    haltChannel(audioID, *sound);
    sound->channel = channel; // free again now: nothing else ran since
    freeView(*sound);
    Mix_Chunk* chunk = sound->chunk;
    bool loopChunk = sound->loop;
    if (offset > 0) {
        // The rest of the samples once; a looping sound starts over whole when it ends.
        sound->view = cocos2d::sounddevice::mixer().Mix_QuickLoad_RAW(sound->chunk->abuf + offset, static_cast<Uint32>(sound->chunk->alen - offset));
        chunk = sound->view;
        loopChunk = false;
    }
    sound->positionBase = static_cast<double>(offset) / frame / cocos2d::sounddevice::SdlAudioDevice::instance().frequency();
    if (!chunk || !startChannel(audioID, *sound, chunk, loopChunk)) {
        forget(state().sounds.find(audioID));
        return false;
    }
    return true;
}

float AudioEngine::getCurrentTime(int audioID)
{
    Sound* sound = findSound(audioID);
    return sound ? static_cast<float>(playedSeconds(*sound)) : 0.0f;
}

float AudioEngine::getDuration(int audioID)
{
    Sound* sound = findSound(audioID);
    return sound ? static_cast<float>(chunkSeconds(sound->chunk)) : TIME_UNKNOWN;
}

AudioEngine::AudioState AudioEngine::getState(int audioID)
{
    Sound* sound = findSound(audioID);
    if (!sound)
        return AudioState::ERROR;
    return sound->paused ? AudioState::PAUSED : AudioState::PLAYING;
}

void AudioEngine::setFinishCallback(int audioID, const FinishCallback& callback)
{
    if (Sound* sound = findSound(audioID))
        sound->onFinish = callback;
}

bool AudioEngine::setMaxAudioInstance(int maxInstances)
{
    if (maxInstances < 1 || maxInstances > kOwnChannels)
        return false;
    _maxInstances = maxInstances;
    return true;
}

void AudioEngine::uncache(const std::string& filePath)
{
    EngineState& engine = state();
    for (auto it = engine.sounds.begin(); it != engine.sounds.end();) {
        auto current = it++;
        if (current->second.path == filePath)
            forget(current);
    }
    auto cached = engine.chunks.find(filePath);
    if (cached != engine.chunks.end()) {
        cocos2d::sounddevice::mixer().Mix_FreeChunk(cached->second);
        engine.chunks.erase(cached);
    }
}

void AudioEngine::uncacheAll()
{
    EngineState& engine = state();
    stopAll();
    for (auto& [path, chunk] : engine.chunks)
        cocos2d::sounddevice::mixer().Mix_FreeChunk(chunk);
    engine.chunks.clear();
}

AudioProfile* AudioEngine::getProfile(int audioID)
{
    Sound* sound = findSound(audioID);
    return sound && sound->profile ? &sound->profile->profile : nullptr;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName)
{
    auto& profiles = state().profiles;
    auto it = profiles.find(profileName);
    return it == profiles.end() ? nullptr : &it->second.profile;
}

void AudioEngine::preload(const std::string& filePath, const std::function<void(bool)>& callback)
{
    const bool loaded = lazyInit() && loadChunk(filePath) != nullptr;
    if (callback)
        callback(loaded);
}

int AudioEngine::getPlayingAudioCount()
{
    return static_cast<int>(state().sounds.size());
}

void AudioEngine::update(float)
{
    std::vector<int> finished;
    {
        HookShared& shared = hookShared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        finished.swap(shared.finished);
    }
    auto& sounds = state().sounds;
    for (int audioId : finished) {
        auto it = sounds.find(audioId);
        if (it == sounds.end())
            continue;
        Sound& sound = it->second;
        if (sound.loop) {
            // A looping sound that was playing from a set time starts over whole.
            freeView(sound);
            sound.positionBase = 0.0;
            sound.channel = -1; // another sound may have taken it since
            if (startChannel(audioId, sound, sound.chunk, true))
                continue;
        }
        const std::string path = sound.path;
        FinishCallback callback = forget(it);
        if (callback)
            callback(audioId, path); // may call the engine again
    }
}

} // namespace experimental
} // namespace cocos2d
