/*
 * Feeds speech samples to the shared SDL audio device, which a sink acquires when constructed and
 * releases when destroyed. makeSpeechOutput answers a discarding sink instead when there is no
 * device, so its callers never get null.
 */
#include "platform/audio/SpeechOutput.h"

#include "engine/platform/audio/SdlAudioDevice.h"

namespace platform {
namespace audio {

SdlSpeechSink::SdlSpeechSink() : _hasDevice(SdlAudioDevice::instance().acquire())
{
}

SdlSpeechSink::~SdlSpeechSink()
{
    if (_hasDevice) {
        // Speech still queued is dropped first, while this sink still holds the shared device.
        SdlAudioDevice::instance().clearSpeech();
        SdlAudioDevice::instance().release();
    }
}

void SdlSpeechSink::write(const int16_t* samples, size_t count, int sampleRate)
{
    if (_hasDevice)
        SdlAudioDevice::instance().queueSpeech(samples, count, sampleRate);
}

void SdlSpeechSink::clear()
{
    if (_hasDevice)
        SdlAudioDevice::instance().clearSpeech();
}

std::shared_ptr<speech::SpeechSink> makeSpeechOutput()
{
    auto sink = std::make_shared<SdlSpeechSink>();
    if (sink->hasDevice())
        return sink;
    return std::make_shared<speech::DiscardingSpeechSink>();
}

} // namespace audio
} // namespace platform
