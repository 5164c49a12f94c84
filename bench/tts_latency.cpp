// Time from an interrupting speak call to the first synthesised sample.
//
// Baseline: espeak-ng called directly on the calling thread (set-up, convert
// and synthesise inline). Measured: the speech back end's interrupting call,
// which converts the GBK text, queues it, wakes the synthesis thread and
// aborts what that thread was saying - from idle, while a long text is being
// synthesised, and while a long text is being synthesised with more long
// texts queued behind it (what a screen reader does to a user who moves on),
// and while a long text plays on the sound device (SDL's dummy driver).
// The ratios show what the hand-over and the interruption cost on top of
// synthesis itself. They compare wall time alone: each measured iteration
// also sets up what it interrupts, synthesises the whole short text and
// waits for the stop, where the baseline stops at its first sample, so
// their CPU times are of different work.

#include "engine/platform/sounddevice/SdlAudioDevice.h"
#include "platform/speech/EspeakTtsBackend.h"
#include "platform/speech/SpeechOutput.h"

#include "BenchRatios.h"

#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// "你好，世界" in GBK and UTF-8.
const char kGbkText[] = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";
const char kUtf8Text[] = "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C";

// A long text: the short one fifty times.
std::string longGbkText()
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += kGbkText;
    return text;
}

bool g_firstSeen = false;
Clock::time_point g_firstAt;

int directCallback(short* wav, int count, espeak_EVENT*)
{
    if (wav && count > 0 && !g_firstSeen) {
        g_firstSeen = true;
        g_firstAt = Clock::now();
        return 1; // the first sample is all we time
    }
    return 0;
}

void BM_DirectEspeakFirstSample(benchmark::State& state)
{
    espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 20, nullptr, espeakINITIALIZE_DONT_EXIT);
    espeak_SetSynthCallback(directCallback);
    espeak_SetVoiceByName("cmn");
    for (auto _ : state) {
        g_firstSeen = false;
        auto start = Clock::now();
        espeak_Synth(kUtf8Text, sizeof kUtf8Text, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(g_firstAt - start).count());
    }
}

// Notes when the first sample after a clear arrives.
class FirstSampleSink : public platform::speech::SpeechSink
{
public:
    void write(const int16_t*, size_t count, int) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (count > 0 && !_seen) {
            _seen = true;
            _at = Clock::now();
            _arrived.notify_all();
        }
    }
    void clear() override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _seen = false;
    }
    Clock::time_point waitFirst()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _arrived.wait_for(lock, std::chrono::seconds(10), [this] { return _seen; });
        return _at;
    }

private:
    std::mutex _mutex;
    std::condition_variable _arrived;
    bool _seen = false;
    Clock::time_point _at;
};

// Speaks once, so that the worker and the voice are up before timing.
bool warmUp(platform::speech::EspeakTtsBackend& backend, TTS_HANDLE handle)
{
    backend.speakInterrupting(handle, kGbkText);
    return backend.waitIdle(std::chrono::seconds(10));
}

// Times each iteration from an interrupting call of the short text to its
// first sample at `sink`, after `setScene` has set up what it interrupts.
template <typename Sink, typename SetScene>
void timeInterruptions(benchmark::State& state, platform::speech::EspeakTtsBackend& backend, TTS_HANDLE handle,
                       Sink& sink, SetScene setScene)
{
    for (auto _ : state) {
        setScene();
        auto start = Clock::now();
        backend.speakInterrupting(handle, kGbkText);
        auto first = sink.waitFirst();
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
        backend.stop(handle);
        backend.waitIdle(std::chrono::seconds(10));
    }
    backend.uninitialize(handle);
}

void BM_InterruptingSpeakFirstSample(benchmark::State& state)
{
    auto sink = std::make_shared<FirstSampleSink>();
    platform::speech::EspeakTtsBackend backend(sink);
    TTS_HANDLE handle = backend.initialize(2);
    if (!warmUp(backend, handle)) {
        state.SkipWithError("espeak-ng did not speak");
        return;
    }
    timeInterruptions(state, backend, handle, *sink, [] {});
}

// An interrupting call while a long text is being synthesised (its first
// samples arrived), with `queued` more long texts waiting behind it.
void measureInterruption(benchmark::State& state, int queued)
{
    auto sink = std::make_shared<FirstSampleSink>();
    platform::speech::EspeakTtsBackend backend(sink);
    TTS_HANDLE handle = backend.initialize(2);
    const std::string longText = longGbkText();
    if (!warmUp(backend, handle)) {
        state.SkipWithError("espeak-ng did not speak");
        return;
    }
    timeInterruptions(state, backend, handle, *sink, [&] {
        backend.speakInterrupting(handle, longText);
        sink->waitFirst(); // the long text is being synthesised now
        for (int i = 0; i < queued; ++i)
            backend.speakQueued(handle, longText);
    });
}

// The sound device's sink (SDL's dummy driver, played in real time), noting
// when the first sample after a clear arrives.
class FirstSampleDeviceSink : public platform::speech::SdlSpeechSink
{
public:
    void write(const int16_t* samples, size_t count, int rate) override
    {
        _first.write(samples, count, rate);
        SdlSpeechSink::write(samples, count, rate);
    }
    void clear() override
    {
        _first.clear();
        SdlSpeechSink::clear();
    }
    Clock::time_point waitFirst() { return _first.waitFirst(); }

private:
    FirstSampleSink _first;
};

// An interrupting call while a long text plays on the sound device with a
// second of it or more queued there (synthesis has run ahead of playback).
void BM_InterruptDeviceSpeechFirstSample(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto sink = std::make_shared<FirstSampleDeviceSink>();
    auto& device = cocos2d::sounddevice::SdlAudioDevice::instance();
    platform::speech::EspeakTtsBackend backend(sink);
    TTS_HANDLE handle = backend.initialize(2);
    const std::string longText = longGbkText();
    if (!warmUp(backend, handle) || !sink->hasDevice()) {
        state.SkipWithError("no speech on the sound device");
        return;
    }
    const size_t secondQueued = device.frequency() * device.channels() * sizeof(int16_t);
    timeInterruptions(state, backend, handle, *sink, [&] {
        backend.speakInterrupting(handle, longText);
        sink->waitFirst();
        while (device.pendingSpeechBytes() < secondQueued)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

void BM_InterruptLongTextFirstSample(benchmark::State& state) { measureInterruption(state, 0); }
void BM_InterruptLongTextAndQueueFirstSample(benchmark::State& state) { measureInterruption(state, 8); }

} // namespace

#define TTS_BENCHMARK(name)                                                                                       \
    BENCHMARK(name)->MeasureProcessCPUTime()->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5)->ComputeStatistics( \
        "min", bench::fastest)->ComputeStatistics("max", bench::slowest)->ReportAggregatesOnly(true)
TTS_BENCHMARK(BM_DirectEspeakFirstSample);
TTS_BENCHMARK(BM_InterruptingSpeakFirstSample);
TTS_BENCHMARK(BM_InterruptLongTextFirstSample);
TTS_BENCHMARK(BM_InterruptLongTextAndQueueFirstSample);
TTS_BENCHMARK(BM_InterruptDeviceSpeechFirstSample);

int main(int argc, char** argv)
{
    return bench::runInterleaved(argc, argv,
                                 {{"BM_InterruptingSpeakFirstSample", "BM_DirectEspeakFirstSample"},
                                  {"BM_InterruptLongTextFirstSample", "BM_DirectEspeakFirstSample"},
                                  {"BM_InterruptLongTextAndQueueFirstSample", "BM_DirectEspeakFirstSample"},
                                  {"BM_InterruptDeviceSpeechFirstSample", "BM_DirectEspeakFirstSample"}},
                                 {"min", "median", "max"}, bench::CpuRatios::NotCompared);
}
