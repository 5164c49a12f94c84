#pragma once

#include "platform/Hooks.h"
#include "platform/speech/SapiInterface.h"

#include <string>

// The last text a speak operation recorded (GBK). The clipboard shortcuts
// copy it.
extern std::string LastSpokenText;

// Reads "80%" as "百分之80": each '%' is removed and the GBK words for per
// cent are put before the digits that stood in front of it.
std::string FormatSpeechPercent(const std::string& text);

// Minimum, maximum and default of a speech parameter.
struct TtsParamRange
{
    int minimum = 0;
    int maximum = 0;
    int defaultValue = 0;
};

// The game's gateway to speech and a few system services. The base class
// only logs or records; CWndPlatformAdaptManage does the work. Texts are GBK.
class CPlatformAdaptManage
{
public:
    // The one adapter, created on first use and never destroyed.
    static CPlatformAdaptManage* GetInstance();

    virtual ~CPlatformAdaptManage();

    // Interrupting speech; records the text unless noRecord.
    virtual void PlayTts(const std::string& text, bool noRecord);
    // Queued speech; always records.
    virtual void PlayTtsCache(const std::string& text);
    // Interrupting speech whatever the gesture mode.
    virtual void PlayTtsSpecial(const std::string& text, bool noRecord);
    // The machine's MAC address as "00-1A-2B-3C-4D-5E", or "".
    virtual std::string sysIdentity();
    virtual void ShowDlg(int show);
    virtual bool SetPlaySpeed(int value);
    virtual bool SetPlayVolume(int value);
    virtual bool SetPlayPitch(int value);
    // direction: 1 up, 0 down.
    virtual bool ChangePlaySpeed(int direction);
    virtual bool ChangePlayVolume(int direction);
    virtual bool ChangePlayPitch(int direction);
    virtual void InstallHooks();
    virtual TtsParamRange GetParamRange(int kind);
    virtual void ReservedA();
    virtual void ReservedB();
    virtual void ReservedC();
    virtual void ReservedD();
    // Opens a path or URL (UTF-8) with the desktop's default program.
    virtual bool ShellOpen(const std::string& target);
    virtual bool StartLauncher(const std::string& url);
    virtual int IsSupported();
    virtual void CopyToClipboard();
    virtual void CopyToClipboard(const std::string& text);
    virtual void CopyAllClipboard();
    virtual void CopyAllClipboard(const std::string& text);
    virtual void PlayTtsStop();
    virtual void Shutdown();

protected:
    CPlatformAdaptManage() = default;
    // LastSpokenText becomes the text (unless it is LastSpokenText itself).
    static void Record(const std::string& text);
};

class CWndPlatformAdaptManage : public CPlatformAdaptManage
{
public:
    // Opens the speech library (TTsInitialize with 2).
    CWndPlatformAdaptManage();

    using CPlatformAdaptManage::CopyAllClipboard;
    using CPlatformAdaptManage::CopyToClipboard;

    void PlayTts(const std::string& text, bool noRecord) override;
    void PlayTtsCache(const std::string& text) override;
    void PlayTtsSpecial(const std::string& text, bool noRecord) override;
    std::string sysIdentity() override;
    void ShowDlg(int show) override;
    bool SetPlaySpeed(int value) override;
    bool SetPlayVolume(int value) override;
    bool SetPlayPitch(int value) override;
    bool ChangePlaySpeed(int direction) override;
    bool ChangePlayVolume(int direction) override;
    bool ChangePlayPitch(int direction) override;
    // Installs the keyboard, window-creation and call-window hooks on the
    // calling thread; the hooks then serve this adapter.
    void InstallHooks() override;
    TtsParamRange GetParamRange(int kind) override;
    void ReservedA() override;
    void ReservedB() override;
    void ReservedC() override;
    void ReservedD() override;
    bool ShellOpen(const std::string& target) override;
    bool StartLauncher(const std::string& url) override;
    int IsSupported() override;
    // Speaks "复制" and puts LastSpokenText with "\r\n" on the clipboard.
    void CopyToClipboard(const std::string& text) override;
    // Speaks "增加" and appends LastSpokenText with "\r\n" to the clipboard.
    void CopyAllClipboard(const std::string& text) override;
    void PlayTtsStop() override;
    // Closes the speech library and removes the hooks; harmless twice.
    void Shutdown() override;

    TTS_HANDLE speechHandle() const { return m_speechHandle; }

    static platform::HookResult KeyboardHookProc(int code, uintptr_t virtualKey, intptr_t flags);
    static platform::HookResult CbtHookProc(int code, uintptr_t wParam, intptr_t lParam);
    static platform::HookResult CallWndHookProc(int code, uintptr_t wParam, intptr_t lParam);

private:
    void Speak(const std::string& text, bool interrupting);

    TTS_HANDLE m_speechHandle = 0;
    TTS_HWND m_parentWindow = nullptr;
};

// The two words the clipboard operations speak, in GBK.
extern const char* const kCopyWordGbk; // "复制"
extern const char* const kAddWordGbk;  // "增加"
