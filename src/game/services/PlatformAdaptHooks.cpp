// The keyboard shortcuts of the speech adapter, the clipboard copies and the
// shutdown of CWndPlatformAdaptManage.

#include "engine/base/Log.h"
#include "game/services/PlatformAdaptManage.h"
#include "platform/Clipboard.h"

#include <cstring>

using namespace platform;

namespace {

// The hook procedures are static and get no object, so the handles and the adapter live at file
// scope. There is room for one set of hooks at a time.
HookHandle s_keyboardHook = 0;
HookHandle s_cbtHook = 0;
HookHandle s_callWndHook = 0;
// The adapter whose InstallHooks installed the hooks.
CWndPlatformAdaptManage* s_hookedAdapter = nullptr;

// The virtual key code of a letter is its uppercase ASCII code, so 'C' is 67.
constexpr int kKeyC = 67;
constexpr int kKeyD = 68;
constexpr int kKeyY = 89;

bool held(int virtualKey)
{
    // The high bit says the key is down now; the low bit concerns earlier presses and is ignored.
    return (getAsyncKeyState(virtualKey) & 0x8000) != 0;
}

// The format must hold exactly one %d. Call this before clipboard::close or another call that
// could replace the last error.
void logClipboardError(const char* format)
{
    cocos2d::log(format, static_cast<int>(clipboard::lastError()));
}

} // namespace

// Call this on the thread that receives the keys, and not again before Shutdown, because the
// stored handles are overwritten.
void CWndPlatformAdaptManage::InstallHooks()
{
    uint64_t thread = currentThreadId();
    s_keyboardHook = installHook(kHookKeyboard, &CWndPlatformAdaptManage::KeyboardHookProc, thread);
    s_cbtHook = installHook(kHookCbt, &CWndPlatformAdaptManage::CbtHookProc, thread);
    s_callWndHook = installHook(kHookCallWndProc, &CWndPlatformAdaptManage::CallWndHookProc, thread);
    s_hookedAdapter = this;
    m_parentWindow = TTsGetParentHWnd(m_speechHandle);
}

// Decodes one key event and runs the matching speech or clipboard action. Branches that return 0
// end the chain here; those that break, such as Alt+Y and the plus and minus keys, act and still
// pass the event to the next hook.
HookResult CWndPlatformAdaptManage::KeyboardHookProc(int code, uintptr_t virtualKey, intptr_t flags)
{
    CWndPlatformAdaptManage* adapter = s_hookedAdapter;
    if (code != kHookActionCode || !adapter)
        return callNextHook(s_keyboardHook, code, virtualKey, flags);

    // Bit 31 is set on release and the low bits hold the repeat count. Flags 0x00000001 are thus a
    // press and 0xC0000001 a release, although both have bit 0 set.
    const auto bits = static_cast<uint32_t>(flags);
    const bool releasing = (bits & 0x80000000u) != 0;
    const bool press = (bits & 1u) && !releasing;
    const bool shift = held(vk::Shift);
    const bool control = held(vk::Control);
    const bool alt = held(vk::Menu);
    const TTS_HANDLE speech = adapter->m_speechHandle;

    switch (static_cast<int>(virtualKey)) {
    case vk::Tab:
        // Tab is kept from the next hook on press and release alike, even when the speech window
        // is hidden and nothing moves.
        if (press && TTsIsWindowVisible(speech))
            TTsTabCtrl(speech, shift ? 0 : 1);
        return 0;
    case vk::Return:
    case vk::Escape:
        if (!press)
            break;
        // The first press closes an open speech window; without one, the key silences the current
        // speech. Releases go on down the chain.
        if (TTsIsWindowVisible(speech))
            TTsShowWindow(speech, 0);
        else
            adapter->PlayTtsStop();
        return 0;
    case kKeyC:
        // Every event of C while Control is held: press, repeats and release.
        if (control && !LastSpokenText.empty()) {
            adapter->CopyToClipboard(LastSpokenText);
            return 0;
        }
        break;
    case kKeyD:
        // Acting on release appends once however long the key is held; acting on repeats would
        // append the text many times.
        if (releasing && control && !LastSpokenText.empty()) {
            adapter->CopyAllClipboard(LastSpokenText);
            return 0;
        }
        break;
    case kKeyY:
        if (releasing && alt)
            adapter->ShowDlg(1);
        break;
    case vk::Add:
    case vk::Subtract: {
        if (!press)
            break;
        const int direction = virtualKey == static_cast<uintptr_t>(vk::Add) ? 1 : 0;
        // Order matters: Control with Alt is caught first, with or without Shift, and Control with
        // Shift must be tested before Control alone, or volume changes would become speed changes.
        if (control && alt) {
            // reserved: nothing
        } else if (control && shift) {
            adapter->ChangePlayVolume(direction);
        } else if (control) {
            adapter->ChangePlaySpeed(direction);
        } else if (alt && !shift) {
            adapter->ChangePlayPitch(direction);
        }
        break;
    }
    default:
        break;
    }
    return callNextHook(s_keyboardHook, code, virtualKey, flags);
}

HookResult CWndPlatformAdaptManage::CbtHookProc(int code, uintptr_t wParam, intptr_t lParam)
{
    return callNextHook(s_cbtHook, code, wParam, lParam);
}

HookResult CWndPlatformAdaptManage::CallWndHookProc(int code, uintptr_t wParam, intptr_t lParam)
{
    return callNextHook(s_callWndHook, code, wParam, lParam);
}

// Ignores its argument and copies LastSpokenText. Once the clipboard is open, each exit must close
// it.
void CWndPlatformAdaptManage::CopyToClipboard(const std::string&)
{
    // noRecord must be true: recording the spoken word would replace the very text about to be
    // copied.
    PlayTts(kCopyWordGbk, true);
    if (!clipboard::open()) {
        logClipboardError("OpenClipboard error=%d");
        return;
    }
    if (!clipboard::empty()) {
        logClipboardError("EmptyClipboard error=%d");
        clipboard::close();
        return;
    }
    const char* last = LastSpokenText.c_str();
    const size_t length = std::strlen(last);
    // The copy needs length + 3 bytes, and length is at most size(), so the extra 20 suffice.
    MemoryHandle block = globalAlloc(LastSpokenText.size() + 20);
    if (!block) {
        // The error is saved first because closing the clipboard may change it.
        unsigned error = clipboard::lastError();
        clipboard::close();
        cocos2d::log("GlobalAlloc error=%d", static_cast<int>(error));
        return;
    }
    auto* bytes = static_cast<char*>(globalLock(block));
    if (!bytes) {
        logClipboardError("GlobalLock error=%d");
        globalFree(block);
        clipboard::close();
        return;
    }
    std::memcpy(bytes, last, length);
    // The three bytes are CR, LF and the terminating zero. "AB" thus fills 5 bytes of a 22-byte
    // block.
    std::memcpy(bytes + length, "\r\n", 3);
    globalUnlock(block);
    // After success the clipboard owns the block, so it is freed only on failure.
    if (!clipboard::setData(clipboard::kText, block))
        globalFree(block);
    clipboard::close();
}

// Builds old text plus LastSpokenText in a new block, then swaps it in; the argument is ignored.
// Without text on the clipboard the old part is "" and the result is the last text alone.
void CWndPlatformAdaptManage::CopyAllClipboard(const std::string&)
{
    PlayTts(kAddWordGbk, true);
    if (!clipboard::open()) {
        logClipboardError("OpenClipboard error=%d");
        return;
    }
    MemoryHandle oldBlock = nullptr;
    const char* oldText = "";
    if (!clipboard::isFormatAvailable(clipboard::kText)) {
        clipboard::empty();
    } else {
        // This block belongs to the clipboard: it is locked for reading and must be unlocked on
        // each way out, but not freed here.
        oldBlock = clipboard::getData(clipboard::kText);
        if (!oldBlock) {
            logClipboardError("GetClipboardData error=%d");
            clipboard::close();
            return;
        }
        oldText = static_cast<const char*>(globalLock(oldBlock));
        if (!oldText) {
            clipboard::close();
            return;
        }
        if (std::strlen(oldText) == 0) {
            // An empty text stays as it is.
            globalUnlock(oldBlock);
            clipboard::close();
            return;
        }
    }
    const size_t oldLength = std::strlen(oldText);
    const char* last = LastSpokenText.c_str();
    const size_t lastLength = std::strlen(last);
    // For "one\r\n" and "two" the block has 3 + 5 + 10 = 18 bytes, of which 5 + 3 + 3 = 11 are
    // written.
    MemoryHandle block = globalAlloc(LastSpokenText.size() + oldLength + 10);
    if (!block) {
        logClipboardError("GlobalAlloc error=%d");
        if (oldBlock)
            globalUnlock(oldBlock);
        clipboard::close();
        return;
    }
    auto* bytes = static_cast<char*>(globalLock(block));
    if (!bytes) {
        logClipboardError("GlobalLock error=%d");
        globalFree(block);
        if (oldBlock)
            globalUnlock(oldBlock);
        clipboard::close();
        return;
    }
    // The old text must be copied before the clipboard is emptied, since emptying releases the
    // block oldText points into.
    std::memcpy(bytes, oldText, oldLength);
    std::memcpy(bytes + oldLength, last, lastLength);
    std::memcpy(bytes + oldLength + lastLength, "\r\n", 3);
    globalUnlock(block);
    if (oldBlock)
        globalUnlock(oldBlock);
    // Emptying waits until the new block is complete, so a failed allocation or lock leaves the
    // old text in place.
    if (!clipboard::empty()) {
        logClipboardError("EmptyClipboard error=%d");
        globalFree(block);
    } else if (!clipboard::setData(clipboard::kText, block)) {
        globalFree(block);
    }
    clipboard::close();
}

void CWndPlatformAdaptManage::Shutdown()
{
    // Zeroing the handle makes a second call skip this step and makes Speak return at once.
    if (m_speechHandle) {
        TTsUninitialize(m_speechHandle);
        m_speechHandle = 0;
    }
    // Loops over the addresses so that the file-level handles themselves are reset.
    for (HookHandle* hook : {&s_keyboardHook, &s_cbtHook, &s_callWndHook}) {
        if (*hook) {
            uninstallHook(*hook);
            *hook = 0;
        }
    }
    // An adapter that did not install the hooks leaves the pointer alone.
    if (s_hookedAdapter == this)
        s_hookedAdapter = nullptr;
}
