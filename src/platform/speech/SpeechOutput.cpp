/*
 * Plays speech through the shared SDL audio device, which a sink acquires when built and releases
 * when destroyed; without a device its calls do nothing.
 */
#include "platform/speech/SpeechOutput.h"

#include "engine/platform/sounddevice/SdlAudioDevice.h"

#include <SDL.h>

namespace platform {
namespace speech {

SdlSpeechSink::SdlSpeechSink() : _hasDevice(cocos2d::sounddevice::SdlAudioDevice::instance().acquire())
{
}

SdlSpeechSink::~SdlSpeechSink()
{
    if (_hasDevice) {
        // Drops the waiting speech while the device is still held, because other holders may keep
        // it open after the release.
        cocos2d::sounddevice::SdlAudioDevice::instance().clearSpeech();
        cocos2d::sounddevice::SdlAudioDevice::instance().release();
    }
}

void SdlSpeechSink::write(const int16_t* samples, size_t count, int sampleRate)
{
    if (_hasDevice)
        cocos2d::sounddevice::SdlAudioDevice::instance().queueSpeech(samples, count, sampleRate);
}

void SdlSpeechSink::clear()
{
    if (_hasDevice)
        cocos2d::sounddevice::SdlAudioDevice::instance().clearSpeech();
}

void SdlSpeechSink::waitForRoom()
{
    if (_hasDevice)
        cocos2d::sounddevice::SdlAudioDevice::instance().waitForSpeechRoom();
}

std::shared_ptr<speech::SpeechSink> makeSpeechOutput()
{
    auto sink = std::make_shared<SdlSpeechSink>();
    if (sink->hasDevice())
        return sink;
    // The failed sink is destroyed on return; it acquired nothing, so it releases nothing.
    return std::make_shared<speech::DiscardingSpeechSink>();
}

void endSpeechOutputThread()
{
    SDL_TLSCleanup();
}

} // namespace speech
} // namespace platform
