#pragma once

#include "platform/speech/TtsBackend.h"
#include "platform/speech/TtsSettings.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace speech {

// Test back end: logs every call with its arguments and answers like the real
// one (parameter and dialog state models), without making a sound.
class RecordingTtsBackend : public TtsBackend
{
public:
    struct Call
    {
        std::string function; // the TTs* name, e.g. "TTsSoundAsyncStopAll"
        TTS_HANDLE handle = 0;
        std::string text;      // GBK, for the speak calls
        std::vector<int> values; // the int arguments in order
    };

    // The handle initialize() answers (0: speech unavailable).
    explicit RecordingTtsBackend(TTS_HANDLE handleToReturn = 1) : _handleToReturn(handleToReturn) {}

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

    std::vector<Call> calls() const;
    // Calls of one function only.
    std::vector<Call> callsOf(const std::string& function) const;
    void clearCalls();
    // Shows or hides the dialog without logging a call.
    void setDialogVisible(bool visible);
    int parameter(int kind) const;

private:
    void record(Call call);

    mutable std::mutex _mutex;
    TTS_HANDLE _handleToReturn;
    std::vector<Call> _calls;
    TtsSettings _settings;
    ControlDialogModel _dialog;
};

} // namespace speech
} // namespace platform
