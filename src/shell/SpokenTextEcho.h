#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/speech/TtsBackend.h"

// A speech back end in front of another that also prints every text it is
// asked to say, as "[speech] <text>" in UTF-8. A window without a screen
// uses it so that a user (or a scripted walk) can read what is spoken.
class SpokenTextEcho : public platform::speech::TtsBackend
{
public:
    using Output = std::function<void(const std::string& line)>;

    // `output` empty: standard output.
    SpokenTextEcho(std::shared_ptr<platform::speech::TtsBackend> inner, Output output = nullptr);

    TTS_HANDLE initialize(int mode) override { return _inner->initialize(mode); }
    void uninitialize(TTS_HANDLE handle) override { _inner->uninitialize(handle); }
    void speakInterrupting(TTS_HANDLE handle, const std::string& gbk) override;
    void speakQueued(TTS_HANDLE handle, const std::string& gbk) override;
    void stop(TTS_HANDLE handle) override { _inner->stop(handle); }
    void showControlDialog(TTS_HANDLE handle, int show) override { _inner->showControlDialog(handle, show); }
    bool setParameter(TTS_HANDLE handle, int kind, int value) override
    {
        return _inner->setParameter(handle, kind, value);
    }
    bool changeParameter(TTS_HANDLE handle, int kind, int direction) override
    {
        return _inner->changeParameter(handle, kind, direction);
    }
    void parameterRange(TTS_HANDLE handle, int kind, int* minimum, int* maximum, int* defaultValue) override
    {
        _inner->parameterRange(handle, kind, minimum, maximum, defaultValue);
    }
    TTS_HWND parentWindow(TTS_HANDLE handle) override { return _inner->parentWindow(handle); }
    bool isDialogVisible(TTS_HANDLE handle) override { return _inner->isDialogVisible(handle); }
    void showDialogWindow(TTS_HANDLE handle, int show) override { _inner->showDialogWindow(handle, show); }
    void tabDialog(TTS_HANDLE handle, int forward) override { _inner->tabDialog(handle, forward); }

private:
    void echo(const std::string& gbk);

    std::shared_ptr<platform::speech::TtsBackend> _inner;
    Output _output;
};
