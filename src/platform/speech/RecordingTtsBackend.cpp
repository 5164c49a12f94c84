/*
 * Stands in for a speech engine: each call of the back-end interface is appended to one list, and
 * those about parameters or the dialog then go to the settings and dialog models, whose state
 * gives the answers. One mutex guards the list and both models, so calls may come from several
 * threads. Handles are logged but not compared with the one initialize answered, so a call with a
 * stale handle is recorded and takes effect like any other.
 */
#include "platform/speech/RecordingTtsBackend.h"

namespace platform {
namespace speech {

namespace {

const char* setName(int kind)
{
    switch (kind) {
    case TTS_PARAM_SPEED: return "TTsSetPlaySpeed";
    case TTS_PARAM_VOLUME: return "TTsSetPlayVolume";
    // Every kind other than speed and volume is logged under the pitch name, an unknown one
    // included.
    default: return "TTsSetPlayPitch";
    }
}

const char* changeName(int kind)
{
    switch (kind) {
    case TTS_PARAM_SPEED: return "TTsChangePlaySpeed";
    case TTS_PARAM_VOLUME: return "TTsChangePlayVolume";
    default: return "TTsChangePlayPitch";
    }
}

} // namespace

// The caller must already hold _mutex. Locking it here would deadlock, since std::mutex is not
// recursive and the callers keep it until their model is updated too.
void RecordingTtsBackend::record(Call call)
{
    _calls.push_back(std::move(call));
}

TTS_HANDLE RecordingTtsBackend::initialize(int mode)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // No handle exists yet at this point, so the entry carries 0 whatever is answered.
    record({"TTsInitialize", 0, "", {mode}});
    return _handleToReturn;
}

void RecordingTtsBackend::uninitialize(TTS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Only logged: earlier calls, settings and dialog state all stay readable afterwards.
    record({"TTsUninitialize", handle, "", {}});
}

void RecordingTtsBackend::speakInterrupting(TTS_HANDLE handle, const std::string& gbk)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsSoundAsyncStopAll", handle, gbk, {}});
}

void RecordingTtsBackend::speakQueued(TTS_HANDLE handle, const std::string& gbk)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsSoundAsync", handle, gbk, {}});
}

void RecordingTtsBackend::stop(TTS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsStopSound", handle, "", {}});
}

void RecordingTtsBackend::showControlDialog(TTS_HANDLE handle, int show)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsShowCtrlDlg", handle, "", {show}});
    _dialog.show(show != 0);
}

bool RecordingTtsBackend::setParameter(TTS_HANDLE handle, int kind, int value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({setName(kind), handle, "", {value}});
    return _settings.set(kind, value);
}

bool RecordingTtsBackend::changeParameter(TTS_HANDLE handle, int kind, int direction)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The log keeps the direction asked for, not the value it led to; parameter() tells that one.
    record({changeName(kind), handle, "", {direction}});
    return _settings.change(kind, direction);
}

void RecordingTtsBackend::parameterRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsGetParamRange", handle, "", {kind}});
    ParameterRange r;
    // The call is already logged here, but for a kind without a range the three outputs keep what
    // the caller put in them.
    if (!rangeOf(kind, &r))
        return;
    *minimum = r.minimum;
    *maximum = r.maximum;
    *defaultValue = r.defaultValue;
}

TTS_HWND RecordingTtsBackend::parentWindow(TTS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsGetParentHWnd", handle, "", {}});
    // An opaque token that is never null, valid only as long as this object lives.
    return &_dialog;
}

bool RecordingTtsBackend::isDialogVisible(TTS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsIsWindowVisible", handle, "", {}});
    return _dialog.visible();
}

void RecordingTtsBackend::showDialogWindow(TTS_HANDLE handle, int show)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsShowWindow", handle, "", {show}});
    _dialog.show(show != 0);
}

void RecordingTtsBackend::tabDialog(TTS_HANDLE handle, int forward)
{
    std::lock_guard<std::mutex> lock(_mutex);
    record({"TTsTabCtrl", handle, "", {forward}});
    _dialog.tab(forward != 0);
}

std::vector<RecordingTtsBackend::Call> RecordingTtsBackend::calls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Copied under the lock, so a test can walk the result while other threads go on recording.
    return _calls;
}

std::vector<RecordingTtsBackend::Call> RecordingTtsBackend::callsOf(const std::string& function) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Call> selected;
    // Names must match exactly, and the matches keep the order in which they were made; no match
    // gives an empty list.
    for (const Call& c : _calls)
        if (c.function == function)
            selected.push_back(c);
    return selected;
}

void RecordingTtsBackend::clearCalls()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Settings and dialog state are kept, so a test can prepare them first and then log only what
    // follows.
    _calls.clear();
}

void RecordingTtsBackend::setDialogVisible(bool visible)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _dialog.show(visible);
}

int RecordingTtsBackend::parameter(int kind) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _settings.value(kind);
}

} // namespace speech
} // namespace platform
