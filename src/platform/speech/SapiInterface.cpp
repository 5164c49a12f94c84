/*
 * Forwards the C speech calls to one TtsBackend shared by the whole process. Each call fetches the
 * current back end through backend(), which creates the espeak one if none is set, and then runs
 * on it after the mutex has been released. Handles are passed on as they come, so choose the back
 * end before TTsInitialize: after a swap, handles given out by the old one reach the new one.
 */
#include "platform/speech/SapiInterface.h"

#include "platform/speech/EspeakTtsBackend.h"
#include "platform/speech/TtsBackend.h"

#include <mutex>

namespace platform {
namespace speech {

namespace {

std::mutex& backendMutex()
{
    static std::mutex m;
    return m;
}

// Read or write this only with backendMutex() held. Being a local static, it is built on first
// use, whatever the order in which other files' globals are set up.
std::shared_ptr<TtsBackend>& currentBackend()
{
    static std::shared_ptr<TtsBackend> b;
    return b;
}

} // namespace

void setBackend(std::shared_ptr<TtsBackend> replacement)
{
    // The old one ends (its worker joined) outside the lock.
    std::shared_ptr<TtsBackend> old;
    std::lock_guard<std::mutex> lock(backendMutex());
    // Locals end in reverse order, so the lock is released before `old` drops its reference. A
    // null replacement leaves the slot empty, and the next backend() call fills it.
    old.swap(currentBackend());
    currentBackend() = std::move(replacement);
}

std::shared_ptr<TtsBackend> backend()
{
    std::lock_guard<std::mutex> lock(backendMutex());
    if (!currentBackend())
        currentBackend() = std::make_shared<EspeakTtsBackend>();
    // The copy is made under the lock and keeps the back end alive for its caller, even if
    // setBackend replaces it in the middle of a call.
    return currentBackend();
}

} // namespace speech
} // namespace platform

using platform::speech::backend;

namespace {

// Null becomes an empty text, since building a std::string from a null pointer is undefined.
std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

extern "C" {

TTS_HANDLE TTsInitialize(int mode)
{
    return backend()->initialize(mode);
}

void TTsUninitialize(TTS_HANDLE handle)
{
    backend()->uninitialize(handle);
}

void TTsSoundAsyncStopAll(TTS_HANDLE handle, const char* text)
{
    backend()->speakInterrupting(handle, textOf(text));
}

void TTsSoundAsync(TTS_HANDLE handle, const char* text)
{
    backend()->speakQueued(handle, textOf(text));
}

void TTsStopSound(TTS_HANDLE handle)
{
    backend()->stop(handle);
}

void TTsShowCtrlDlg(TTS_HANDLE handle, int show)
{
    backend()->showControlDialog(handle, show);
}

int TTsSetPlaySpeed(TTS_HANDLE handle, int value)
{
    return backend()->setParameter(handle, TTS_PARAM_SPEED, value);
}

int TTsSetPlayVolume(TTS_HANDLE handle, int value)
{
    return backend()->setParameter(handle, TTS_PARAM_VOLUME, value);
}

int TTsSetPlayPitch(TTS_HANDLE handle, int value)
{
    return backend()->setParameter(handle, TTS_PARAM_PITCH, value);
}

int TTsChangePlaySpeed(TTS_HANDLE handle, int direction)
{
    return backend()->changeParameter(handle, TTS_PARAM_SPEED, direction);
}

int TTsChangePlayVolume(TTS_HANDLE handle, int direction)
{
    return backend()->changeParameter(handle, TTS_PARAM_VOLUME, direction);
}

int TTsChangePlayPitch(TTS_HANDLE handle, int direction)
{
    return backend()->changeParameter(handle, TTS_PARAM_PITCH, direction);
}

void TTsGetParamRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue)
{
    backend()->parameterRange(handle, kind, minimum, maximum, defaultValue);
}

TTS_HWND TTsGetParentHWnd(TTS_HANDLE handle)
{
    return backend()->parentWindow(handle);
}

int TTsIsWindowVisible(TTS_HANDLE handle)
{
    return backend()->isDialogVisible(handle);
}

void TTsShowWindow(TTS_HANDLE handle, int show)
{
    backend()->showDialogWindow(handle, show);
}

void TTsTabCtrl(TTS_HANDLE handle, int forward)
{
    backend()->tabDialog(handle, forward);
}

} // extern "C"
