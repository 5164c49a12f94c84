#pragma once

#include "platform/speech/SapiInterface.h"

#include <memory>
#include <string>

namespace platform {
namespace speech {

// What the speech calls are forwarded to. Texts arrive as GBK bytes.
class TtsBackend
{
public:
    virtual ~TtsBackend() = default;

    virtual TTS_HANDLE initialize(int mode) = 0;
    virtual void uninitialize(TTS_HANDLE handle) = 0;
    virtual void speakInterrupting(TTS_HANDLE handle, const std::string& gbk) = 0;
    virtual void speakQueued(TTS_HANDLE handle, const std::string& gbk) = 0;
    virtual void stop(TTS_HANDLE handle) = 0;
    virtual void showControlDialog(TTS_HANDLE handle, int show) = 0;
    virtual bool setParameter(TTS_HANDLE handle, int kind, int value) = 0;
    virtual bool changeParameter(TTS_HANDLE handle, int kind, int direction) = 0;
    virtual void parameterRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue) = 0;
    virtual TTS_HWND parentWindow(TTS_HANDLE handle) = 0;
    virtual bool isDialogVisible(TTS_HANDLE handle) = 0;
    virtual void showDialogWindow(TTS_HANDLE handle, int show) = 0;
    virtual void tabDialog(TTS_HANDLE handle, int forward) = 0;
};

// The back end the TTs* calls use. Null restores the default (espeak-ng).
void setBackend(std::shared_ptr<TtsBackend> backend);
std::shared_ptr<TtsBackend> backend();

} // namespace speech
} // namespace platform
