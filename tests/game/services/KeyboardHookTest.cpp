#include "AdapterFixture.h"
#include "game/services/GestureMode.h"
#include "platform/Clipboard.h"
#include "platform/Hooks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <optional>

using namespace platform;

namespace {

int g_sentinelCalls = 0;

// Installed before the adapter's hooks, so it sees what they pass on.
HookResult sentinel(int, uintptr_t, intptr_t)
{
    ++g_sentinelCalls;
    return 0;
}

enum class Event { Press, Repeat, Release };

intptr_t flagsOf(Event e)
{
    switch (e) {
    case Event::Press: return keyMessageFlags(1, false, false);
    case Event::Repeat: return keyMessageFlags(1, true, false);
    default: return keyMessageFlags(1, true, true);
    }
}

class KeyboardHookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clipboard::reset();
        clearKeyStates();
        SetGesturesMode(true);
        LastSpokenText.clear();
        g_sentinelCalls = 0;
        sentinelHook = installHook(kHookKeyboard, sentinel, currentThreadId());
        a = std::make_unique<TestAdapter>();
        a->adapter->InstallHooks();
        a->speech->clearCalls();
    }
    void TearDown() override
    {
        a.reset(); // Shutdown removes the adapter's hooks
        uninstallHook(sentinelHook);
        clipboard::reset();
        clearKeyStates();
        SetGesturesMode(false);
        LastSpokenText.clear();
    }

    // Sends a key through the chain with the modifiers held; true when the
    // event was passed on to the hooks behind the adapter's.
    bool key(int vk, Event e, const std::vector<int>& modifiers = {})
    {
        for (int m : modifiers)
            setKeyDown(m, true);
        int before = g_sentinelCalls;
        HookResult r = runHookChain(kHookKeyboard, kHookActionCode, static_cast<uintptr_t>(vk), flagsOf(e));
        EXPECT_EQ(r, 0); // keys always reach the window
        for (int m : modifiers)
            setKeyDown(m, false);
        return g_sentinelCalls > before;
    }

    HookHandle sentinelHook = 0;
    std::unique_ptr<TestAdapter> a;
};

constexpr int C = 67, D = 68, Y = 89, A = 65;

} // namespace

TEST_F(KeyboardHookTest, ShortcutTable)
{
    struct Step
    {
        const char* what;
        const char* lastSpoken; // nullptr: unchanged
        bool dialogShown;
        int vk;
        Event event;
        std::vector<int> modifiers;
        bool passedOn;
        std::vector<std::string> calls;
        std::optional<std::string> clipboard;
    };
    const std::string copy = "TTsSoundAsyncStopAll " + kGbkCopy;
    const std::string add = "TTsSoundAsyncStopAll " + kGbkAdd;
    const std::vector<Step> steps = {
        {"Ctrl+C, nothing spoken yet", "", false, C, Event::Press, {vk::Control}, true, {}, std::nullopt},
        {"Ctrl+C copies", "abc", false, C, Event::Press, {vk::Control}, false, {copy}, "abc\r\n"},
        {"Ctrl+C repeat copies again", nullptr, false, C, Event::Repeat, {vk::Control}, false, {copy}, "abc\r\n"},
        {"Ctrl+C release copies again", nullptr, false, C, Event::Release, {vk::Control}, false, {copy}, "abc\r\n"},
        {"C alone", nullptr, false, C, Event::Press, {}, true, {}, "abc\r\n"},
        {"Ctrl+D press does nothing", "def", false, D, Event::Press, {vk::Control}, true, {}, "abc\r\n"},
        {"Ctrl+D release appends", nullptr, false, D, Event::Release, {vk::Control}, false, {add},
         "abc\r\ndef\r\n"},
        {"Ctrl+D, nothing spoken", "", false, D, Event::Release, {vk::Control}, true, {}, "abc\r\ndef\r\n"},
        {"Ctrl + numpad+", nullptr, false, vk::Add, Event::Press, {vk::Control}, true, {"TTsChangePlaySpeed 1"},
         "abc\r\ndef\r\n"},
        {"Ctrl+Shift + numpad-", nullptr, false, vk::Subtract, Event::Press, {vk::Control, vk::Shift}, true,
         {"TTsChangePlayVolume 0"}, "abc\r\ndef\r\n"},
        {"Alt + numpad+", nullptr, false, vk::Add, Event::Press, {vk::Menu}, true, {"TTsChangePlayPitch 1"},
         "abc\r\ndef\r\n"},
        {"Alt + numpad-", nullptr, false, vk::Subtract, Event::Press, {vk::Menu}, true, {"TTsChangePlayPitch 0"},
         "abc\r\ndef\r\n"},
        {"Ctrl+Alt + numpad+", nullptr, false, vk::Add, Event::Press, {vk::Control, vk::Menu}, true, {},
         "abc\r\ndef\r\n"},
        {"Alt+Shift + numpad+", nullptr, false, vk::Add, Event::Press, {vk::Menu, vk::Shift}, true, {},
         "abc\r\ndef\r\n"},
        {"numpad+ alone", nullptr, false, vk::Add, Event::Press, {}, true, {}, "abc\r\ndef\r\n"},
        {"Ctrl + numpad+ release", nullptr, false, vk::Add, Event::Release, {vk::Control}, true, {},
         "abc\r\ndef\r\n"},
        {"Tab, dialog hidden", nullptr, false, vk::Tab, Event::Press, {}, false, {"TTsIsWindowVisible"},
         "abc\r\ndef\r\n"},
        {"Tab, dialog shown", nullptr, true, vk::Tab, Event::Press, {}, false,
         {"TTsIsWindowVisible", "TTsTabCtrl 1"}, "abc\r\ndef\r\n"},
        {"Shift+Tab, dialog shown", nullptr, true, vk::Tab, Event::Press, {vk::Shift}, false,
         {"TTsIsWindowVisible", "TTsTabCtrl 0"}, "abc\r\ndef\r\n"},
        {"Tab release", nullptr, true, vk::Tab, Event::Release, {}, false, {}, "abc\r\ndef\r\n"},
        {"Enter, dialog hidden", nullptr, false, vk::Return, Event::Press, {}, false,
         {"TTsIsWindowVisible", "TTsStopSound"}, "abc\r\ndef\r\n"},
        {"Enter, dialog shown", nullptr, true, vk::Return, Event::Press, {}, false,
         {"TTsIsWindowVisible", "TTsShowWindow 0"}, "abc\r\ndef\r\n"},
        {"Enter release", nullptr, false, vk::Return, Event::Release, {}, true, {}, "abc\r\ndef\r\n"},
        {"Esc, dialog hidden", nullptr, false, vk::Escape, Event::Press, {}, false,
         {"TTsIsWindowVisible", "TTsStopSound"}, "abc\r\ndef\r\n"},
        {"Alt+Y release", nullptr, false, Y, Event::Release, {vk::Menu}, true, {"TTsShowCtrlDlg 1"},
         "abc\r\ndef\r\n"},
        {"Alt+Y press", nullptr, false, Y, Event::Press, {vk::Menu}, true, {}, "abc\r\ndef\r\n"},
        {"other key", nullptr, false, A, Event::Press, {vk::Control}, true, {}, "abc\r\ndef\r\n"},
    };
    for (const Step& s : steps) {
        if (s.lastSpoken)
            LastSpokenText = s.lastSpoken;
        a->speech->setDialogVisible(s.dialogShown);
        a->speech->clearCalls();
        EXPECT_EQ(key(s.vk, s.event, s.modifiers), s.passedOn) << s.what;
        EXPECT_EQ(a->callLines(), s.calls) << s.what;
        EXPECT_EQ(clipboard::contents(clipboard::kText), s.clipboard) << s.what;
    }
}

TEST_F(KeyboardHookTest, NonActionCodesArePassedOnUntouched)
{
    LastSpokenText = "abc";
    setKeyDown(vk::Control, true);
    int before = g_sentinelCalls;
    runHookChain(kHookKeyboard, 3, C, flagsOf(Event::Press));
    EXPECT_EQ(g_sentinelCalls, before + 1);
    EXPECT_TRUE(a->callLines().empty());
    EXPECT_FALSE(clipboard::contents(clipboard::kText).has_value());
}

TEST_F(KeyboardHookTest, WithGestureModeOffCtrlCCopiesSilently)
{
    SetGesturesMode(false);
    LastSpokenText = "abc";
    EXPECT_FALSE(key(C, Event::Press, {vk::Control}));
    EXPECT_TRUE(a->spoken().empty());
    EXPECT_EQ(clipboard::contents(clipboard::kText), "abc\r\n");
}

TEST_F(KeyboardHookTest, CtrlDOverOtherFormatsAndOverAnEmptyText)
{
    LastSpokenText = "def";
    clipboard::setContents(clipboard::kBitmap, "pixels");
    EXPECT_FALSE(key(D, Event::Release, {vk::Control}));
    EXPECT_EQ(clipboard::contents(clipboard::kText), "def\r\n");
    EXPECT_FALSE(clipboard::contents(clipboard::kBitmap).has_value());

    clipboard::reset();
    clipboard::setContents(clipboard::kText, "");
    clipboard::setContents(clipboard::kBitmap, "pixels");
    a->speech->clearCalls();
    EXPECT_FALSE(key(D, Event::Release, {vk::Control}));
    EXPECT_EQ(a->spoken(), std::vector<std::string>{"StopAll:" + kGbkAdd});
    EXPECT_EQ(clipboard::contents(clipboard::kText), "");
    EXPECT_EQ(clipboard::contents(clipboard::kBitmap), "pixels");
}

TEST_F(KeyboardHookTest, ClipboardFailuresAreLoggedAndLeaveItClosed)
{
    using Op = clipboard::Operation;
    struct Case
    {
        bool append;
        Op op;
        const char* log; // nullptr: no log line
        std::optional<std::string> clipboardAfter;
    };
    const Case cases[] = {
        {false, Op::Open, "OpenClipboard error=91", "old\r\n"},
        {false, Op::Empty, "EmptyClipboard error=91", "old\r\n"},
        {false, Op::Alloc, "GlobalAlloc error=91", std::nullopt},
        {false, Op::Lock, "GlobalLock error=91", std::nullopt},
        {false, Op::SetData, nullptr, std::nullopt},
        {true, Op::Open, "OpenClipboard error=91", "old\r\n"},
        {true, Op::GetData, "GetClipboardData error=91", "old\r\n"},
        {true, Op::Lock, nullptr, "old\r\n"},
        {true, Op::Alloc, "GlobalAlloc error=91", "old\r\n"},
        {true, Op::Empty, "EmptyClipboard error=91", "old\r\n"},
        {true, Op::SetData, nullptr, std::nullopt},
    };
    LastSpokenText = "new";
    for (const Case& c : cases) {
        clipboard::reset();
        clipboard::setContents(clipboard::kText, "old\r\n");
        clipboard::failNext(c.op, 91);
        LogCapture log;
        if (c.append)
            a->adapter->CopyAllClipboard(LastSpokenText);
        else
            a->adapter->CopyToClipboard(LastSpokenText);
        std::vector<std::string> expectedLog;
        if (c.log)
            expectedLog.push_back(c.log);
        const std::string label = std::string(c.append ? "append " : "copy ") + std::to_string(int(c.op));
        EXPECT_EQ(log.lines(), expectedLog) << label;
        EXPECT_EQ(clipboard::contents(clipboard::kText), c.clipboardAfter) << label;
        EXPECT_FALSE(clipboard::close()) << label << ": left open";
    }
}

TEST_F(KeyboardHookTest, ShutdownRemovesTheHooksAndIsHarmlessTwice)
{
    int before = hookCount(currentThreadId());
    a->adapter->Shutdown();
    EXPECT_EQ(hookCount(currentThreadId()), before - 3);
    a->adapter->Shutdown();
    EXPECT_EQ(a->speech->callsOf("TTsUninitialize").size(), 1u);
    LastSpokenText = "abc";
    EXPECT_TRUE(key(C, Event::Press, {vk::Control}));
    EXPECT_FALSE(clipboard::contents(clipboard::kText).has_value());
}
