/*
 * Drives the adapter's keyboard hook with made-up key events and checks the speech calls, the
 * clipboard and whether the event went on. The fixture installs a sentinel hook first and the
 * adapter's hooks after it; key() sets the modifiers, runs the chain and compares the sentinel's
 * count. Clipboard, key states, gesture mode and LastSpokenText are global to the process, so
 * SetUp and TearDown both reset them. One test repeats the copy and append shortcuts on an X
 * server with other programs, and the last ones make clipboard steps fail and shut the adapter
 * down.
 */
#include "AdapterFixture.h"
#include "game/services/GestureMode.h"
#include "platform/Clipboard.h"
#include "platform/Hooks.h"
#include "platform/SdlEnd.h"
#include "support/LogCapture.h"

#include "platform/window/SdlWindow.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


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

// The second argument says the key was already down, the third that it is going up. A release sets
// both, so the third alone tells it from a repeat.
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
        // These globals may hold values from an earlier test. Gesture mode is on here because the
        // spoken confirmation of a copy depends on it.
        clipboard::reset();
        clearKeyStates();
        SetGesturesMode(true);
        LastSpokenText.clear();
        g_sentinelCalls = 0;
        sentinelHook = installHook(kHookKeyboard, sentinel, currentThreadId());
        a = std::make_unique<TestAdapter>();
        a->adapter->InstallHooks();
        // Forgets calls made while the hooks were installed, so a test sees its own calls alone.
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
        // Modifiers are global key state that the hook looks up, so they are held for the length
        // of the chain and let go afterwards, also when the event is consumed.
        for (int m : modifiers)
            setKeyDown(m, true);
        int before = g_sentinelCalls;
        HookResult r = runHookChain(kHookKeyboard, kHookActionCode, static_cast<uintptr_t>(vk), flagsOf(e));
        EXPECT_EQ(r, 0); // keys always reach the window
        for (int m : modifiers)
            setKeyDown(m, false);
        // The chain's result is 0 either way, so the sentinel's count is what tells a consumed
        // event from one passed on.
        return g_sentinelCalls > before;
    }

    HookHandle sentinelHook = 0;
    std::unique_ptr<TestAdapter> a;
};

// Letter keys use the codes of their capital letters, such as 67 for C.
constexpr int C = 67, D = 68, Y = 89, A = 65;

} // namespace

// The steps form one sequence: clipboard contents and LastSpokenText carry over from row to row,
// so moving or removing a row changes what later ones expect. After the copy of "abc", the append
// of "def" yields "abc\r\ndef\r\n", which the remaining rows keep.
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
        // nullopt means the clipboard holds no text at all, which differs from an empty text.
        std::optional<std::string> clipboard;
    };
    const std::string copy = "TTsSoundAsyncStopAll " + kGbkCopy;
    const std::string add = "TTsSoundAsyncStopAll " + kGbkAdd;
    // Copying runs on press, repeat and release, but appending on release alone. For the numpad
    // keys the exact set of modifiers matters: Ctrl picks speed, Ctrl+Shift volume, Alt pitch,
    // while Ctrl+Alt and Alt+Shift do nothing; 1 goes with plus and 0 with minus, and the key
    // still goes on. Tab is consumed on press and release even with the dialog hidden, Enter on
    // press alone.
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
        // Tab and Enter ask the back end for this and act on the answer: Enter hides a shown
        // dialog and stops the sound otherwise.
        a->speech->setDialogVisible(s.dialogShown);
        a->speech->clearCalls();
        EXPECT_EQ(key(s.vk, s.event, s.modifiers), s.passedOn) << s.what;
        EXPECT_EQ(a->callLines(), s.calls) << s.what;
        EXPECT_EQ(clipboard::contents(clipboard::kText), s.clipboard) << s.what;
    }
}

TEST_F(KeyboardHookTest, NonActionCodesArePassedOnUntouched)
{
    // Everything for a Ctrl+C copy is in place, so the hook code alone keeps it from happening.
    // TearDown clears the held Ctrl.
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
    // Gesture mode governs the spoken confirmation alone: the text is still copied and the key
    // still consumed.
    SetGesturesMode(false);
    LastSpokenText = "abc";
    EXPECT_FALSE(key(C, Event::Press, {vk::Control}));
    EXPECT_TRUE(a->spoken().empty());
    EXPECT_EQ(clipboard::contents(clipboard::kText), "abc\r\n");
}

TEST_F(KeyboardHookTest, CtrlDOverOtherFormatsAndOverAnEmptyText)
{
    LastSpokenText = "def";
    // With a picture but no text there is nothing to append to, so the text replaces the contents
    // and the picture goes.
    clipboard::setContents(clipboard::kBitmap, "pixels");
    EXPECT_FALSE(key(D, Event::Release, {vk::Control}));
    EXPECT_EQ(clipboard::contents(clipboard::kText), "def\r\n");
    EXPECT_FALSE(clipboard::contents(clipboard::kBitmap).has_value());

    clipboard::reset();
    // An empty text is a different case from no text: the confirmation is spoken and the key
    // consumed, yet the clipboard keeps both formats as they were.
    clipboard::setContents(clipboard::kText, "");
    clipboard::setContents(clipboard::kBitmap, "pixels");
    a->speech->clearCalls();
    EXPECT_FALSE(key(D, Event::Release, {vk::Control}));
    EXPECT_EQ(a->spoken(), std::vector<std::string>{"StopAll:" + kGbkAdd});
    EXPECT_EQ(clipboard::contents(clipboard::kText), "");
    EXPECT_EQ(clipboard::contents(clipboard::kBitmap), "pixels");
}

namespace {

// Sets environment variables (nullopt: removes them) and puts the old values back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // Give each name once: values go back in list order, so a name listed twice would end with
        // its first new value.
        for (const auto& [name, value] : values) {
            const char* old = getenv(name);
            _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : _saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> _saved;
};

// Pumps the window's events until `done` holds; false when it still does not
// after ten seconds (a hang guard).
bool pumpUntil(platform::window::Window& window, const std::function<bool()>& done)
{
    return framesUntil(done, [&window] { window.pumpEvents(); }, std::chrono::seconds(10),
                       std::chrono::milliseconds(5));
}

// Runs a shell command while the window's events are pumped: SDL answers
// another program's requests for the clipboard it holds only from its event
// pump. The command's standard output; nullopt when it failed or hung.
std::optional<std::string> runPumping(platform::window::Window& window, const std::string& command)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Done in the child in this order: the pipe's write end becomes standard output, then both
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    // environ passes on DISPLAY as ScopedEnvironment set it, so the tools reach the test's X
    // server.
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end stays open, read() cannot report the end of the output.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    // A blocking read would stop the event pump, and a command waiting for this window's clipboard
    // could then not finish.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string output;
    bool outputEnded = false;
    int status = 0;
    bool exited = false;
    pumpUntil(window, [&] {
        char buffer[256];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(n));
        // Both flags stay set once true: after waitpid has reaped the child, a second call for it
        // would fail. Both are needed, as a command can exit with output still in the pipe.
        outputEnded = outputEnded || n == 0;
        exited = exited || waitpid(pid, &status, WNOHANG) == pid;
        return outputEnded && exited;
    });
    close(fds[0]);
    // A command that outlived the time limit is killed and then waited for, so no zombie stays
    // behind.
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    if (!outputEnded || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// A 1x1 PNG picture.
const std::string kPicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
                           "\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63"
                           "\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
                           "\x42\x60\x82",
                           69);

} // namespace

// On a real X server (Xvfb) with the program's SDL window: keys pressed by
// xdotool, another program's picture put on the clipboard by xclip, the
// clipboard read back by xclip. Runs where the three are installed (CI installs them).
TEST_F(KeyboardHookTest, CtrlDAfterAPictureWasCopiedOnTheDesktopLeavesOnlyTheLastText)
{
    if (XvfbServer::binary().empty() || access("/usr/bin/xclip", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb, xclip or xdotool is not installed here (scripts/install-deps.sh installs them)";
    // Locals are destroyed in reverse order: the mirror is unset, the window closes, the
    // environment returns and the server goes last.
    XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    // Must come before the window is created, as SDL reads these to choose its video driver and
    // display.
    ScopedEnvironment environment{
        {"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::string("x11")}};
    platform::window::SdlWindow window;
    ASSERT_TRUE(window.create("Velmora-clipboard", 160, 120));
    platform::keepLibrariesLoadedUnderLeakCheck();
    clipboard::setMirror(std::make_shared<clipboard::SdlMirror>());
    struct MirrorEnds
    {
        ~MirrorEnds() { clipboard::setMirror(nullptr); }
    } mirrorEnds; // before the window goes

    // Ctrl held down while the key goes down and up (Ctrl+D acts on the key's release).
    const auto pressWithCtrl = [&](const std::string& key) {
        // exec replaces the shell, so the process id that runPumping may kill is the tool's own.
        return runPumping(window, "exec xdotool search --sync --name '^Velmora-clipboard$' windowfocus --sync keydown ctrl "
                                  "keydown " + key + " keyup " + key + " keyup ctrl >/dev/null")
            .has_value();
    };
    const auto desktopText = [&] { return runPumping(window, "exec xclip -selection clipboard -o -t UTF8_STRING"); };
    const auto ourText = [](const char* part) {
        return [part] {
            const auto text = clipboard::contents(clipboard::kText);
            return text && text->find(part) != std::string::npos;
        };
    };

    // The program copies a spoken text: the desktop holds it.
    LastSpokenText = "abc";
    ASSERT_TRUE(pressWithCtrl("c"));
    // xdotool may exit before the window has handled the keys, hence this second wait.
    ASSERT_TRUE(pumpUntil(window, ourText("abc"))) << "Ctrl+C did not reach the program";
    EXPECT_EQ(desktopText(), "abc\r\n");

    // Another program copies a picture; xclip serves it from the background
    // until the clipboard has another owner.
    TempDir folder;
    const std::string picture = folder.write("picture.png", kPicture);
    // The xclip left in the background inherits standard output; without the redirection it would
    // hold the pipe open, and runPumping would wait for the end of the output until its time
    // limit.
    ASSERT_TRUE(runPumping(window, "exec xclip -selection clipboard -t image/png -i '" + picture + "' >/dev/null 2>&1"));
    ASSERT_TRUE(pumpUntil(window, [&] {
        const auto targets = runPumping(window, "exec xclip -selection clipboard -o -t TARGETS");
        return targets && targets->find("image/png") != std::string::npos;
    })) << "xclip did not take the clipboard";

    LastSpokenText = "def";
    ASSERT_TRUE(pressWithCtrl("d"));
    ASSERT_TRUE(pumpUntil(window, ourText("def"))) << "Ctrl+D did not reach the program";
    // The picture took the place of "abc", so the append starts from no text and "abc" does not
    // return.
    EXPECT_EQ(clipboard::contents(clipboard::kText), "def\r\n");
    EXPECT_EQ(desktopText(), "def\r\n");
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
    // Which text survives shows the order of the steps. Copying empties the clipboard before it
    // allocates, so a failure from Alloc on loses "old". Appending reads and allocates first and
    // empties afterwards, so of its failures just the one in SetData loses it.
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
        // close() succeeds just for an open clipboard, so false shows that the adapter had closed
        // it despite the failure.
        EXPECT_FALSE(clipboard::close()) << label << ": left open";
    }
}

TEST_F(KeyboardHookTest, ShutdownRemovesTheHooksAndIsHarmlessTwice)
{
    int before = hookCount(currentThreadId());
    a->adapter->Shutdown();
    // Three hooks belong to the adapter; the sentinel stays and still receives the key below.
    EXPECT_EQ(hookCount(currentThreadId()), before - 3);
    // The fixture's TestAdapter calls Shutdown yet again when it is destroyed, so repeats must do
    // nothing; the back end is uninitialized once.
    a->adapter->Shutdown();
    EXPECT_EQ(a->speech->callsOf("TTsUninitialize").size(), 1u);
    LastSpokenText = "abc";
    EXPECT_TRUE(key(C, Event::Press, {vk::Control}));
    EXPECT_FALSE(clipboard::contents(clipboard::kText).has_value());
}
