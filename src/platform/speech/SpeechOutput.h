#pragma once

#include "platform/speech/SpeechSink.h"

#include <memory>

namespace platform {
namespace speech {

// Speech played through the shared audio device.
class SdlSpeechSink : public speech::SpeechSink
{
public:
    // Holds the device open for its lifetime; hasDevice() is false when
    // there was none to open (the sink then drops everything).
    SdlSpeechSink();
    ~SdlSpeechSink() override;
    void write(const int16_t* samples, size_t count, int sampleRate) override;
    void clear() override;
    void waitForRoom() override;
    bool hasDevice() const { return _hasDevice; }

private:
    bool _hasDevice;
};

// The speech output for this machine: the shared audio device when one
// opens, otherwise a sink that discards the samples.
std::shared_ptr<speech::SpeechSink> makeSpeechOutput();

// At the end of a thread that made or fed a speech output: SDL frees what it
// kept for the thread (its error text), which SDL_Quit frees only for its own.
void endSpeechOutputThread();

} // namespace speech
} // namespace platform
