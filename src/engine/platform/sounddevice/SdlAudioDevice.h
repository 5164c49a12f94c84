#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct _SDL_AudioStream;

namespace cocos2d {
namespace sounddevice {

// The one SDL2_mixer output of the process, shared by music, effects and
// speech. Speech is mixed over everything else from its own sample queue.
// Opening fails on a machine without an audio device; callers then stay
// silent. Tests open it with SDL's dummy driver.
class SdlAudioDevice
{
public:
    static SdlAudioDevice& instance();

    // Opens the device on first use (reference counted). False: no device.
    bool acquire();
    void release();
    // Closes the device whatever users are left (one that never ended), so
    // that SDL_Quit follows a closed mixer; their later releases do nothing.
    void closeForProgramEnd();
    bool isOpen() const;
    // Where the sound cards' devices appear (/dev/snd). Without it the device
    // opens SDL's silent driver, unless SDL_AUDIODRIVER names one. Tests
    // point it at a folder of their own.
    void setSoundCardFolder(std::string folder);

    // Speech: mono 16-bit samples at `sampleRate`, converted to the device's
    // format and played after what is queued.
    void queueSpeech(const int16_t* samples, size_t count, int sampleRate);
    void clearSpeech();
    // Bytes of converted speech not yet mixed.
    size_t pendingSpeechBytes() const;
    // How far speech may be queued ahead of what is heard.
    static constexpr int kSpeechAheadSeconds = 2;
    size_t speechAheadBytes() const;
    // For the speech synthesiser, which is far faster than playback: waits
    // while more than kSpeechAheadSeconds of speech are queued, until mixing
    // makes room, the speech is cleared or the device closes.
    void waitForSpeechRoom();

    // The device's sample format (valid while open).
    int frequency() const { return _frequency; }
    uint16_t format() const { return _format; }
    int channels() const { return _channels; }

private:
    SdlAudioDevice() = default;
    static void postMix(void* self, uint8_t* stream, int length);

    mutable std::mutex _mutex; // open state and reference count
    int _users = 0;
    bool _open = false;
    std::string _soundCardFolder = "/dev/snd";
    int _frequency = 0;
    uint16_t _format = 0;
    int _channels = 0;

    mutable std::mutex _speechMutex;
    _SDL_AudioStream* _speechStream = nullptr;
    int _speechRate = 0;
    std::vector<uint8_t> _speech; // converted bytes waiting to be mixed
    size_t _speechRead = 0;
    std::condition_variable _speechRoom;
    uint64_t _speechClears = 0; // ends a wait for room
    int _speechWaiters = 0;
};

} // namespace sounddevice
} // namespace cocos2d
