#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace speech {

// Where synthesised speech goes: mono 16-bit samples at the synthesiser's
// rate. write() runs on the synthesis thread, clear() on any thread.
class SpeechSink
{
public:
    virtual ~SpeechSink() = default;
    virtual void write(const int16_t* samples, size_t count, int sampleRate) = 0;
    // Drops what is still waiting to be heard.
    virtual void clear() = 0;
    // On the synthesis thread before a write: waits while the sink holds as
    // much as it keeps ahead of what is heard, so that synthesis keeps pace
    // with playback. A clear() ends the wait.
    virtual void waitForRoom() {}
};

// For machines without an audio device: counts and forgets.
class DiscardingSpeechSink : public SpeechSink
{
public:
    void write(const int16_t*, size_t count, int) override { _samples += count; }
    void clear() override {}
    size_t samplesWritten() const { return _samples; }

private:
    std::atomic<size_t> _samples{0};
};

} // namespace speech
} // namespace platform
