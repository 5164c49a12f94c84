#pragma once

#include "platform/speech/SpeechSink.h"
#include "platform/speech/TtsBackend.h"
#include "platform/speech/TtsSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace speech {

// Speech over espeak-ng with its Mandarin voice. Texts (GBK) are converted to
// UTF-8 and synthesised on a worker thread, so the caller never waits for
// synthesis, which keeps pace with playback (the sink's waitForRoom).
// Interrupting speech drops the queue, aborts the text being synthesised and
// drops the samples not yet heard; queued speech follows what is being said.
// At most kMaxWaitingLines texts, kMaxWaitingBytes in all, wait behind the
// one being spoken: past that the oldest waiting ones are dropped, as they
// are the furthest behind what the game now shows.
class EspeakTtsBackend : public TtsBackend
{
public:
    static constexpr size_t kMaxWaitingLines = 64;
    static constexpr size_t kMaxWaitingBytes = 4u << 20;

    // Null sink: the shared audio output (silent when there is no device).
    explicit EspeakTtsBackend(std::shared_ptr<SpeechSink> sink = nullptr);
    ~EspeakTtsBackend() override;

    TTS_HANDLE initialize(int mode) override;
    void uninitialize(TTS_HANDLE handle) override;
    void speakInterrupting(TTS_HANDLE handle, const std::string& gbk) override;
    void speakQueued(TTS_HANDLE handle, const std::string& gbk) override;
    void stop(TTS_HANDLE handle) override;
    void showControlDialog(TTS_HANDLE handle, int show) override;
    bool setParameter(TTS_HANDLE handle, int kind, int value) override;
    bool changeParameter(TTS_HANDLE handle, int kind, int direction) override;
    void parameterRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue) override;
    TTS_HWND parentWindow(TTS_HANDLE handle) override;
    bool isDialogVisible(TTS_HANDLE handle) override;
    void showDialogWindow(TTS_HANDLE handle, int show) override;
    void tabDialog(TTS_HANDLE handle, int forward) override;

    // Waits until nothing is queued or being synthesised.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Texts waiting behind the one being spoken.
    size_t waitingLines() const;
    int parameter(int kind) const;

    // Called from the espeak-ng callback on the worker thread.
    struct Utterance
    {
        std::string utf8;
        uint64_t generation;
    };
    bool deliver(const Utterance& utterance, const int16_t* samples, size_t count);

private:
    bool isCurrent(TTS_HANDLE handle) const;
    void enqueue(TTS_HANDLE handle, const std::string& gbk, bool interrupt);
    // Under _mutex.
    void queueLocked(std::string utf8);
    void dropWaiting();
    void run();
    // The worker's first step: the shared engine, the voice and the sound output.
    void start();
    void clearSink();

    std::shared_ptr<SpeechSink> _sink;
    std::mutex _sinkMutex; // taken after _mutex where both are held
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Utterance> _queue;
    size_t _queuedBytes = 0;
    bool _droppingOldest = false; // logged once until the queue has room again
    std::atomic<uint64_t> _generation{0};
    bool _running = false;
    bool _busy = false;
    TTS_HANDLE _handle = 0;
    int _sampleRate = 0;
    TtsSettings _settings;
    ControlDialogModel _dialog;
    std::thread _worker;
};

} // namespace speech
} // namespace platform
