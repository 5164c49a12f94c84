#include "platform/speech/EspeakTtsBackend.h"

#include "engine/base/Log.h"
#include "engine/platform/DeviceStartGate.h"
#include "platform/Iconv.h"
#include "platform/speech/SpeechOutput.h"

#include <espeak-ng/speak_lib.h>

#include <clocale>
#include <string>

namespace platform {
namespace speech {

namespace {

// espeak-ng is one engine per process and not thread-safe: it is set up once,
// and one synthesis runs at a time.
std::mutex& engineMutex()
{
    static std::mutex m;
    return m;
}

thread_local EspeakTtsBackend* t_backend = nullptr;
thread_local const EspeakTtsBackend::Utterance* t_utterance = nullptr;

int synthCallback(short* wav, int count, espeak_EVENT*)
{
    if (!wav || count <= 0 || !t_backend || !t_utterance)
        return 0;
    return t_backend->deliver(*t_utterance, wav, static_cast<size_t>(count)) ? 0 : 1;
}

// Sample rate, or 0 when espeak-ng or its Mandarin voice cannot be loaded.
int engineSampleRate()
{
    static int rate = [] {
        std::lock_guard<std::mutex> lock(engineMutex());
        // 20 ms buffers keep the first samples of a text close to its start.
        // espeak-ng switches the process's character-type locale to UTF-8 as
        // it starts; the rest of the program keeps the one it had (under the
        // other, SDL's windows lose their titles on X).
        const char* ctype = std::setlocale(LC_CTYPE, nullptr);
        const std::string programCtype = ctype ? ctype : "C";
        // Its audio layer probes the sound server as it starts, even for an
        // engine that only hands samples over.
        int r = 0;
        {
            const auto device = cocos2d::devicestart::holdForDevice();
            r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 20, nullptr, espeakINITIALIZE_DONT_EXIT);
        }
        std::setlocale(LC_CTYPE, programCtype.c_str());
        if (r <= 0) {
            cocos2d::log("-----espeak-ng initialize error:%d----", r);
            return 0;
        }
        espeak_SetSynthCallback(synthCallback);
        // The voice file by its path under espeak-ng's "lang" folder: a bare
        // "cmn" makes espeak-ng read every voice file to find it.
        if (espeak_SetVoiceByName("sit/cmn") != EE_OK && espeak_SetVoiceByName("cmn") != EE_OK) {
            cocos2d::log("-----espeak-ng voice cmn missing----");
            return 0;
        }
        return r;
    }();
    return rate;
}

int nextHandle()
{
    static std::atomic<int> next{1};
    return next++;
}

} // namespace

EspeakTtsBackend::EspeakTtsBackend(std::shared_ptr<SpeechSink> sink) : _sink(std::move(sink))
{
}

EspeakTtsBackend::~EspeakTtsBackend()
{
    uninitialize(_handle);
}

TTS_HANDLE EspeakTtsBackend::initialize(int)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_handle)
        return _handle;
    // The engine and the sound output start on the worker: the caller (the
    // program's start-up) does not wait for the voice to load.
    _handle = nextHandle();
    _running = true;
    _worker = std::thread([this] { run(); });
    return _handle;
}

void EspeakTtsBackend::uninitialize(TTS_HANDLE handle)
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_handle || handle != _handle)
            return;
        _handle = 0;
        _running = false;
        dropWaiting();
        ++_generation;
        worker = std::move(_worker);
    }
    _wake.notify_all();
    // Ends a synthesis waiting for the sink to make room.
    clearSink();
    if (worker.joinable())
        worker.join();
    clearSink();
}

void EspeakTtsBackend::clearSink()
{
    std::lock_guard<std::mutex> lock(_sinkMutex);
    if (_sink)
        _sink->clear();
}

bool EspeakTtsBackend::isCurrent(TTS_HANDLE handle) const
{
    return handle != 0 && handle == _handle;
}

void EspeakTtsBackend::enqueue(TTS_HANDLE handle, const std::string& gbk, bool interrupt)
{
    std::string utf8 = gbkToUtf8(gbk);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!isCurrent(handle))
            return;
        if (interrupt) {
            dropWaiting();
            ++_generation;
            // Before the new text is queued: cleared after it, the worker
            // could already have spoken it into the sink, and it would be lost.
            clearSink();
        }
        if (!utf8.empty())
            queueLocked(std::move(utf8));
    }
    _wake.notify_all();
}

void EspeakTtsBackend::dropWaiting()
{
    _queue.clear();
    _queuedBytes = 0;
    _droppingOldest = false;
}

void EspeakTtsBackend::queueLocked(std::string utf8)
{
    const size_t size = utf8.size();
    // The newest text is always kept: what the game shows now.
    size_t dropped = 0;
    while (!_queue.empty() && (_queue.size() + 1 > kMaxWaitingLines || _queuedBytes + size > kMaxWaitingBytes)) {
        _queuedBytes -= _queue.front().utf8.size();
        _queue.pop_front();
        ++dropped;
    }
    if (dropped > 0 && !_droppingOldest) {
        _droppingOldest = true;
        cocos2d::log("-----speech: more than %zu texts or %zu bytes waiting, the oldest are dropped----",
                     kMaxWaitingLines, kMaxWaitingBytes);
    }
    _queuedBytes += size;
    _queue.push_back({std::move(utf8), _generation.load()});
}

size_t EspeakTtsBackend::waitingLines() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queue.size();
}

void EspeakTtsBackend::speakInterrupting(TTS_HANDLE handle, const std::string& gbk)
{
    enqueue(handle, gbk, true);
}

void EspeakTtsBackend::speakQueued(TTS_HANDLE handle, const std::string& gbk)
{
    enqueue(handle, gbk, false);
}

void EspeakTtsBackend::stop(TTS_HANDLE handle)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!isCurrent(handle))
            return;
        dropWaiting();
        ++_generation;
        // Under the lock, so that a text queued next is not cleared with the old ones.
        clearSink();
    }
}

void EspeakTtsBackend::showControlDialog(TTS_HANDLE handle, int show)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (isCurrent(handle))
        _dialog.show(show != 0);
}

bool EspeakTtsBackend::setParameter(TTS_HANDLE handle, int kind, int value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return isCurrent(handle) && _settings.set(kind, value);
}

bool EspeakTtsBackend::changeParameter(TTS_HANDLE handle, int kind, int direction)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return isCurrent(handle) && _settings.change(kind, direction);
}

void EspeakTtsBackend::parameterRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue)
{
    ParameterRange r;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!isCurrent(handle) || !rangeOf(kind, &r))
            return;
    }
    *minimum = r.minimum;
    *maximum = r.maximum;
    *defaultValue = r.defaultValue;
}

TTS_HWND EspeakTtsBackend::parentWindow(TTS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The dialog has no window; its model stands in as an opaque token.
    return isCurrent(handle) ? &_dialog : nullptr;
}

bool EspeakTtsBackend::isDialogVisible(TTS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return isCurrent(handle) && _dialog.visible();
}

void EspeakTtsBackend::showDialogWindow(TTS_HANDLE handle, int show)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (isCurrent(handle))
        _dialog.show(show != 0);
}

void EspeakTtsBackend::tabDialog(TTS_HANDLE handle, int forward)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (isCurrent(handle))
        _dialog.tab(forward != 0);
}

bool EspeakTtsBackend::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _idle.wait_for(lock, timeout, [this] { return _queue.empty() && !_busy; });
}

int EspeakTtsBackend::parameter(int kind) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _settings.value(kind);
}

bool EspeakTtsBackend::deliver(const Utterance& utterance, const int16_t* samples, size_t count)
{
    // A newer interrupting call or a stop made this text stale: abort it.
    if (utterance.generation != _generation.load())
        return false;
    // Synthesis runs far faster than speech is heard: it waits here while the
    // sink is full, outside the sink lock that interruptions take. Their clear
    // ends the wait.
    _sink->waitForRoom();
    // Checked again under the sink lock so nothing stale lands after a clear.
    std::lock_guard<std::mutex> lock(_sinkMutex);
    if (utterance.generation != _generation.load())
        return false;
    _sink->write(samples, count, _sampleRate);
    return true;
}

void EspeakTtsBackend::start()
{
    const int rate = engineSampleRate();
    std::lock_guard<std::mutex> lock(_sinkMutex);
    _sampleRate = rate;
    if (rate && !_sink)
        _sink = makeSpeechOutput();
}

void EspeakTtsBackend::run()
{
    t_backend = this;
    start();
    // Without an engine the texts are dropped, as the speech of a missing voice.
    const bool speaking = _sampleRate != 0;
    while (true) {
        Utterance utterance;
        int wanted[3];
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _busy = false;
            if (_queue.empty())
                _idle.notify_all();
            _wake.wait(lock, [this] { return !_running || !_queue.empty(); });
            if (!_running)
                break;
            utterance = std::move(_queue.front());
            _queue.pop_front();
            _queuedBytes -= utterance.utf8.size();
            if (_queue.empty())
                _droppingOldest = false;
            _busy = true;
            for (int kind = 0; kind < 3; ++kind)
                wanted[kind] = _settings.value(kind);
        }
        if (!speaking)
            continue;
        // The engine is shared, so the parameters and the callback are set
        // for every text.
        std::lock_guard<std::mutex> engine(engineMutex());
        espeak_SetSynthCallback(synthCallback);
        espeak_SetParameter(espeakRATE, espeakRateForSpeed(wanted[TTS_PARAM_SPEED]), 0);
        espeak_SetParameter(espeakVOLUME, espeakVolumeForVolume(wanted[TTS_PARAM_VOLUME]), 0);
        espeak_SetParameter(espeakPITCH, espeakPitchForPitch(wanted[TTS_PARAM_PITCH]), 0);
        t_utterance = &utterance;
        espeak_Synth(utterance.utf8.c_str(), utterance.utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, nullptr);
        t_utterance = nullptr;
    }
    endSpeechOutputThread();
    std::lock_guard<std::mutex> lock(_mutex);
    _busy = false;
    _idle.notify_all();
}

} // namespace speech
} // namespace platform
