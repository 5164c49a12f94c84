/*
 * Opens one mixer output for all sound users and adds queued speech to what the mixer produces.
 * acquire() and release() count the users; the first opens the device and the last closes it.
 * Speech passes from queueSpeech() through a converting stream into a byte buffer, which postMix()
 * drains on SDL's audio thread. One mutex guards the open state and another the speech; where both
 * are held, the open state's is taken first.
 */
#include "engine/platform/sounddevice/SdlAudioDevice.h"

#include "engine/base/Log.h"
#include "engine/platform/DeviceStartGate.h"
#include "engine/platform/SdlMemory.h"
#include "engine/platform/sounddevice/MixerLibrary.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace cocos2d {
namespace sounddevice {

namespace {

constexpr int kFrequency = 44100;
// In sample frames: 1024 at 44100 Hz is about 23 ms of sound per callback.
constexpr int kChunkSize = 1024;
constexpr int kMixChannels = 32;

} // namespace

SdlAudioDevice& SdlAudioDevice::instance()
{
    // Never destroyed: SDL's audio thread may still mix speech from it while
    // the program's exit handlers run.
    static auto* device = new SdlAudioDevice;
    return *device;
}

bool SdlAudioDevice::acquire()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_open) {
        ++_users;
        return true;
    }
    // Loading the mixer's codec libraries and probing the sound drivers open
    // and close descriptors of their own.
    const auto device = devicestart::holdForDevice();
    // Must come before any mixer() call, which would otherwise go through a null pointer. Nothing
    // has been opened yet, so failing here needs no clean-up.
    if (!loadMixer())
        return false;
    nameSdlAllocations();
    // The program handles SIGINT and SIGTERM itself (a second one ends it);
    // SDL, started later on the speech thread, must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a sound card the sound drivers' probing prints pages of errors
    // on the terminal: a machine without one plays into SDL's silent driver,
    // unless the user chose a driver.
    const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
    // A variable that is set but empty counts as no choice; the 1 passed to SDL_setenv below lets
    // it be overwritten.
    const bool driverChosen = chosen && *chosen;
    if (!driverChosen && access(_soundCardFolder.c_str(), F_OK) != 0) {
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        cocos2d::log("-----no sound card: sound plays silently----");
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        cocos2d::log("-----audio init error:%s----", SDL_GetError());
        return false;
    }
    if (mixer().Mix_OpenAudio(kFrequency, AUDIO_S16SYS, 2, kChunkSize) != 0) {
        cocos2d::log("-----audio open error:%s----", Mix_GetError());
        // Balances the SDL_InitSubSystem above, so that a later acquire() starts from the same
        // state.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // The device may run with another format than the one asked for; speech is converted to what
    // is reported here.
    mixer().Mix_QuerySpec(&_frequency, &_format, &_channels);
    mixer().Mix_AllocateChannels(kMixChannels);
    // From here on the audio thread may call postMix(), so the format fields have to be filled in
    // before.
    mixer().Mix_SetPostMix(&SdlAudioDevice::postMix, this);
    _open = true;
    _users = 1;
    return true;
}

void SdlAudioDevice::release()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The open check comes first, so a release after the device has closed leaves the count alone.
    if (!_open || --_users > 0)
        return;
    const auto device = devicestart::holdForDevice();
    // The callback is removed and the mixer closed before the speech mutex is taken. postMix()
    // locks that mutex, so holding it while closing waits for the audio thread could deadlock.
    mixer().Mix_SetPostMix(nullptr, nullptr);
    mixer().Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    _open = false;
    {
        std::lock_guard<std::mutex> speech(_speechMutex);
        if (_speechStream)
            SDL_FreeAudioStream(_speechStream);
        _speechStream = nullptr;
        _speechRate = 0;
        _speech.clear();
        _speech.shrink_to_fit();
        _speechRead = 0;
        ++_speechClears;
    }
    _speechRoom.notify_all();
}

void SdlAudioDevice::closeForProgramEnd()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_open)
            return;
        // Makes the decrement in release() reach zero. The inner scope has to end first, because
        // release() locks the same non-recursive mutex.
        _users = 1;
    }
    release();
}

void SdlAudioDevice::setSoundCardFolder(std::string folder)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _soundCardFolder = std::move(folder);
}

bool SdlAudioDevice::isOpen() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _open;
}

void SdlAudioDevice::queueSpeech(const int16_t* samples, size_t count, int sampleRate)
{
    if (!isOpen() || count == 0)
        return;
    std::lock_guard<std::mutex> lock(_speechMutex);
    // The stream is kept between calls because it carries the resampler's state from one piece of
    // speech to the next; only a new sample rate calls for a new stream. If none can be made,
    // these samples are dropped and the next call tries again.
    if (!_speechStream || _speechRate != sampleRate) {
        if (_speechStream)
            SDL_FreeAudioStream(_speechStream);
        _speechStream = SDL_NewAudioStream(AUDIO_S16SYS, 1, sampleRate, _format, static_cast<Uint8>(_channels), _frequency);
        _speechRate = sampleRate;
        if (!_speechStream)
            return;
    }
    SDL_AudioStreamPut(_speechStream, samples, static_cast<int>(count * sizeof(int16_t)));
    // The converter may hold back some input until more arrives, so nothing being available yet is
    // no error.
    int available = SDL_AudioStreamAvailable(_speechStream);
    if (available <= 0)
        return;
    // Compact what was already mixed once it is half the buffer, so that
    // each byte is moved a bounded number of times.
    if (_speechRead > 0 && _speechRead >= _speech.size() / 2) {
        _speech.erase(_speech.begin(), _speech.begin() + static_cast<std::ptrdiff_t>(_speechRead));
        _speechRead = 0;
    }
    size_t old = _speech.size();
    _speech.resize(old + static_cast<size_t>(available));
    int got = SDL_AudioStreamGet(_speechStream, _speech.data() + old, available);
    // Trims the buffer to what really arrived; an error gives a negative count, which restores the
    // old size.
    _speech.resize(old + static_cast<size_t>(std::max(got, 0)));
}

void SdlAudioDevice::clearSpeech()
{
    {
        std::lock_guard<std::mutex> lock(_speechMutex);
        // Also drops what the converter still holds, or the tail of the cleared speech would sound
        // before the next one.
        if (_speechStream)
            SDL_AudioStreamClear(_speechStream);
        _speech.clear();
        _speechRead = 0;
        ++_speechClears;
    }
    _speechRoom.notify_all();
}

size_t SdlAudioDevice::pendingSpeechBytes() const
{
    std::lock_guard<std::mutex> lock(_speechMutex);
    return _speech.size() - _speechRead;
}

size_t SdlAudioDevice::speechAheadBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const size_t bytesPerFrame = static_cast<size_t>(_channels) * (SDL_AUDIO_BITSIZE(_format) / 8);
    // For 16-bit stereo at 44100 Hz: 44100 * 4 * 2 = 352800 bytes.
    return static_cast<size_t>(_frequency) * bytesPerFrame * kSpeechAheadSeconds;
}

void SdlAudioDevice::waitForSpeechRoom()
{
    if (!isOpen())
        return;
    // Worked out before the speech mutex is locked, since it takes the other mutex; the reverse
    // order could deadlock with release().
    const size_t limit = speechAheadBytes();
    std::unique_lock<std::mutex> lock(_speechMutex);
    // New speech may be queued between a clear and this thread's waking, putting the buffer over
    // the limit again; the changed count still ends the wait.
    const uint64_t clears = _speechClears;
    ++_speechWaiters;
    _speechRoom.wait(lock, [&] { return _speech.size() - _speechRead <= limit || _speechClears != clears; });
    --_speechWaiters;
}

void SdlAudioDevice::postMix(void* self, uint8_t* stream, int length)
{
    auto* device = static_cast<SdlAudioDevice*>(self);
    std::lock_guard<std::mutex> lock(device->_speechMutex);
    size_t pending = device->_speech.size() - device->_speechRead;
    // length is in bytes; when less speech is pending, the rest of the stream keeps the music and
    // effects as they are.
    size_t n = std::min(pending, static_cast<size_t>(length));
    if (n == 0)
        return;
    SDL_MixAudioFormat(stream, device->_speech.data() + device->_speechRead, device->_format, static_cast<Uint32>(n),
                       SDL_MIX_MAXVOLUME);
    device->_speechRead += n;
    // Waiters are counted under the same mutex, so the audio thread can skip the notify when
    // nobody waits.
    if (device->_speechWaiters > 0)
        device->_speechRoom.notify_all();
}

} // namespace sounddevice
} // namespace cocos2d
