/*
 * Gives the game one object for speech and system services: a base class that does little more
 * than log or record, and a derived class that calls the speech library. GetInstance hands out the
 * derived one, so virtual calls reach the library. A text passes the gesture mode test, is
 * recorded in LastSpokenText, has its percent signs reworded and is then spoken. The clipboard
 * shortcuts later read that shared string, which is why service words are spoken without
 * recording.
 */
#include "game/services/PlatformAdaptManage.h"

#include "engine/base/Log.h"
#include "game/services/GestureMode.h"
#include "game/services/ProgramGlobals.h"
#include "platform/NetworkAdapters.h"
#include "platform/Process.h"

#include <climits>

// Holds the text as the caller gave it, since Record runs before Speak rewords the percent signs.
std::string LastSpokenText;

const char* const kCopyWordGbk = "\xB8\xB4\xD6\xC6";
const char* const kAddWordGbk = "\xD4\xF6\xBC\xD3";

namespace {

// "百分之" in GBK.
const char* const kPercentWordsGbk = "\xB0\xD9\xB7\xD6\xD6\xAE";

// The package name StartLauncher passes on.
const char* const kLauncherPackageName = "MelvarAutoUpdate";

// value * 10 without overflow.
int timesTen(int value)
{
    // The product is formed in 64 bits, where it cannot overflow, and then limited: 50 gives 500,
    // while 300000000 gives INT_MAX.
    long long scaled = static_cast<long long>(value) * 10;
    if (scaled > INT_MAX)
        return INT_MAX;
    if (scaled < INT_MIN)
        return INT_MIN;
    return static_cast<int>(scaled);
}

} // namespace

// "80%" becomes the words and then "80"; "1%2" becomes the words and then "12"; "5%%" gets the
// words twice. A '%' without digits is replaced where it stands. Testing single bytes works on GBK
// because the second byte of a character is at least 0x40, above '%' and the digits.
std::string FormatSpeechPercent(const std::string& text)
{
    // One pass. Removing a '%' joins the digits on either side of it, so the
    // text's tail is held back as the words put before its run of digits
    // (one per '%' seen since the run began) and that run; any other byte
    // ends the run.
    std::string result;
    // Only a first estimate: each '%' grows from one byte to six.
    result.reserve(text.size());
    size_t words = 0;
    std::string digits;
    // Writes the held words before the held digits and leaves both empty, ready for the next run.
    auto flush = [&] {
        for (; words > 0; --words)
            result += kPercentWordsGbk;
        result += digits;
        digits.clear();
    };
    for (const char c : text) {
        if (c == '%') {
            ++words;
        } else if (c >= '0' && c <= '9') {
            digits += c;
        } else {
            flush();
            result += c;
        }
    }
    // Text ending in digits or '%' is still held back here; for "80%" the entire result comes from
    // this call.
    flush();
    return result;
}

// ---- CPlatformAdaptManage: the operations of a platform without services ----

CPlatformAdaptManage* CPlatformAdaptManage::GetInstance()
{
    // The first call also opens the speech library, through the constructor. The object is reached
    // by a plain pointer and not deleted, so it remains usable during static destruction.
    static CPlatformAdaptManage* instance = new CWndPlatformAdaptManage();
    return instance;
}

CPlatformAdaptManage::~CPlatformAdaptManage() = default;

void CPlatformAdaptManage::Record(const std::string& text)
{
    // Skips the copy when a caller replays LastSpokenText itself.
    if (&text != &LastSpokenText)
        LastSpokenText = text;
}

void CPlatformAdaptManage::PlayTts(const std::string& text, bool noRecord)
{
    if (!noRecord)
        Record(text);
}

void CPlatformAdaptManage::PlayTtsCache(const std::string& text)
{
    Record(text);
}

void CPlatformAdaptManage::PlayTtsSpecial(const std::string&, bool)
{
}

std::string CPlatformAdaptManage::sysIdentity()
{
    cocos2d::log("sysIdentity base class");
    return "";
}

void CPlatformAdaptManage::ShowDlg(int)
{
    cocos2d::log("CPlatformAdaptManage::ShowDlg base class");
}

// False tells the caller that nothing was applied, as with the other setters of the base class.
bool CPlatformAdaptManage::SetPlaySpeed(int)
{
    cocos2d::log("CPlatformAdaptManage::SetPlaySpeed base class");
    return false;
}

bool CPlatformAdaptManage::SetPlayVolume(int)
{
    cocos2d::log("CPlatformAdaptManage::SetPlayVolume base class");
    return false;
}

bool CPlatformAdaptManage::SetPlayPitch(int)
{
    cocos2d::log("CPlatformAdaptManage::SetPlayPitch base class");
    return false;
}

bool CPlatformAdaptManage::ChangePlaySpeed(int)
{
    return false;
}

bool CPlatformAdaptManage::ChangePlayVolume(int)
{
    return false;
}

bool CPlatformAdaptManage::ChangePlayPitch(int)
{
    return false;
}

void CPlatformAdaptManage::InstallHooks()
{
}

TtsParamRange CPlatformAdaptManage::GetParamRange(int)
{
    return TtsParamRange();
}

void CPlatformAdaptManage::ReservedA()
{
}

void CPlatformAdaptManage::ReservedB()
{
}

void CPlatformAdaptManage::ReservedC()
{
}

void CPlatformAdaptManage::ReservedD()
{
}

bool CPlatformAdaptManage::ShellOpen(const std::string&)
{
    return false;
}

bool CPlatformAdaptManage::StartLauncher(const std::string&)
{
    return false;
}

int CPlatformAdaptManage::IsSupported()
{
    return 0;
}

// The derived class overrides only the overload taking a string, so this one speaks the word
// through the virtual PlayTts and leaves the clipboard unchanged.
void CPlatformAdaptManage::CopyToClipboard()
{
    PlayTts(kCopyWordGbk, true);
}

void CPlatformAdaptManage::CopyToClipboard(const std::string&)
{
    PlayTts(kCopyWordGbk, true);
}

// Speaks only, like CopyToClipboard without an argument.
void CPlatformAdaptManage::CopyAllClipboard()
{
    PlayTts(kAddWordGbk, true);
}

void CPlatformAdaptManage::CopyAllClipboard(const std::string&)
{
    PlayTts(kAddWordGbk, true);
}

void CPlatformAdaptManage::PlayTtsStop()
{
}

void CPlatformAdaptManage::Shutdown()
{
    ReservedD();
}

// ---- CWndPlatformAdaptManage: speech, identity and shell ----
// (hooks, clipboard and shutdown are in PlatformAdaptHooks.cpp)

CWndPlatformAdaptManage::CWndPlatformAdaptManage()
{
    m_speechHandle = TTsInitialize(2);
}

// Common end of the three speak operations; the mode test and recording are their business, done
// before this. Without a speech handle, as after Shutdown, it does nothing.
void CWndPlatformAdaptManage::Speak(const std::string& text, bool interrupting)
{
    if (!m_speechHandle)
        return;
    std::string filtered = FormatSpeechPercent(text);
    if (interrupting)
        TTsSoundAsyncStopAll(m_speechHandle, filtered.c_str());
    else
        TTsSoundAsync(m_speechHandle, filtered.c_str());
}

void CWndPlatformAdaptManage::PlayTts(const std::string& text, bool noRecord)
{
    // The test comes before Record, so while gesture mode is off LastSpokenText keeps its earlier
    // text.
    if (!GetGesturesMode())
        return;
    if (!noRecord)
        Record(text);
    Speak(text, true);
}

void CWndPlatformAdaptManage::PlayTtsCache(const std::string& text)
{
    if (!GetGesturesMode())
        return;
    Record(text);
    // Passing false queues the text behind running speech instead of cutting it off.
    Speak(text, false);
}

// Skips the mode test, so the text is recorded and spoken on plain touch screens too.
void CWndPlatformAdaptManage::PlayTtsSpecial(const std::string& text, bool noRecord)
{
    if (!noRecord)
        Record(text);
    Speak(text, true);
}

std::string CWndPlatformAdaptManage::sysIdentity()
{
    return platform::identityAddress(platform::listNetworkAdapters());
}

void CWndPlatformAdaptManage::ShowDlg(int show)
{
    TTsShowCtrlDlg(m_speechHandle, show);
}

bool CWndPlatformAdaptManage::SetPlaySpeed(int value)
{
    return TTsSetPlaySpeed(m_speechHandle, value) != 0;
}

// Scales by ten, unlike speed and pitch: MusicManager sends 50 for volume 5.0 and the library gets
// 500. timesTen limits the result because the caller may pass any int.
bool CWndPlatformAdaptManage::SetPlayVolume(int value)
{
    return TTsSetPlayVolume(m_speechHandle, timesTen(value)) != 0;
}

bool CWndPlatformAdaptManage::SetPlayPitch(int value)
{
    return TTsSetPlayPitch(m_speechHandle, value) != 0;
}

bool CWndPlatformAdaptManage::ChangePlaySpeed(int direction)
{
    return TTsChangePlaySpeed(m_speechHandle, direction) != 0;
}

bool CWndPlatformAdaptManage::ChangePlayVolume(int direction)
{
    return TTsChangePlayVolume(m_speechHandle, direction) != 0;
}

bool CWndPlatformAdaptManage::ChangePlayPitch(int direction)
{
    return TTsChangePlayPitch(m_speechHandle, direction) != 0;
}

TtsParamRange CWndPlatformAdaptManage::GetParamRange(int kind)
{
    // The range starts as zeros, which remain wherever the library writes nothing.
    TtsParamRange range;
    TTsGetParamRange(m_speechHandle, kind, &range.minimum, &range.maximum, &range.defaultValue);
    return range;
}

void CWndPlatformAdaptManage::ReservedA()
{
}

void CWndPlatformAdaptManage::ReservedB()
{
}

void CWndPlatformAdaptManage::ReservedC()
{
}

void CWndPlatformAdaptManage::ReservedD()
{
}

bool CWndPlatformAdaptManage::ShellOpen(const std::string& target)
{
    if (target.empty())
        return false;
    // The target is one element of the argument list, so a path with spaces stays whole. The
    // program runs detached, so the result says nothing about whether the target really opened.
    return platform::processStarter()->startDetached("xdg-open", {target});
}

bool CWndPlatformAdaptManage::StartLauncher(const std::string& url)
{
    return StartUpdateLauncher(url, kLauncherPackageName);
}

// Differs from the base class's 0, so a caller can tell an adapter with working services.
int CWndPlatformAdaptManage::IsSupported()
{
    return 1;
}

// KeyboardHookProc calls this for Enter and Escape when the speech window is hidden.
void CWndPlatformAdaptManage::PlayTtsStop()
{
    TTsStopSound(m_speechHandle);
}
