// The launch wiring: the first Lua texts, the order of the game's module
// registration, the script cipher settings, the spoken-text echo and the
// keyboard walk of the window menus.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/ProgramBindings.h"
#include "engine/base/AutoreleasePool.h"
#include "platform/Iconv.h"
#include "platform/ProgramPaths.h"
#include "platform/speech/RecordingTtsBackend.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/KeyMap.h"
#include "script/LuaStack.h"
#include "shell/AppDelegate.h"
#include "shell/MenuKeyboardWalk.h"
#include "shell/ScriptCipherSettings.h"
#include "shell/SpokenTextEcho.h"
#include "shell/player/PlayerMenuServiceWin.h"
#include "support/LogCapture.h"
#include "support/NamedPipe.h"
#include "support/TempDir.h"

extern "C" {
#include "lauxlib.h"
}

using namespace platform::window;
using KeyCode = cocos2d::EventKeyboard::KeyCode;

namespace {

// A Lua state as the engine's stack opens it, released at the end.
class LuaState
{
public:
    // The stack from create() is autoreleased, so it belongs to the current pool; this retain
    // keeps it alive if the pool is cleared during a test, and the destructor's release balances
    // it.
    LuaState() : _stack(cocos2d::LuaStack::create()) { _stack->retain(); }
    ~LuaState() { _stack->release(); }
    lua_State* L() const { return _stack->getLuaState(); }
    cocos2d::LuaStack* stack() const { return _stack; }

    // Runs one Lua expression and hands back its value as text, or the error message with "error:
    // " in front, so a failing expression shows up as a readable mismatch in EXPECT_EQ. Both paths
    // empty the whole Lua stack, so a caller must not keep values of its own on it across a call.
    std::string evaluate(const char* expression)
    {
        // tostring() turns booleans and nil into text, which lua_tostring alone would give back as
        // a null pointer. It also uses just the first of several results: "pcall(f, 'boom')"
        // yields the status, "true" or "false", whatever f returns after it.
        const std::string chunk = std::string("return tostring(") + expression + ")";
        if (luaL_dostring(L(), chunk.c_str()) != 0) {
            std::string error = lua_tostring(L(), -1);
            lua_settop(L(), 0);
            return "error: " + error;
        }
        // The characters belong to Lua and are sure to stay valid only while the value is on the
        // stack, so they are copied into the std::string before lua_settop drops it.
        std::string value = lua_tostring(L(), -1);
        lua_settop(L(), 0);
        return value;
    }

private:
    cocos2d::LuaStack* _stack;
};

} // namespace

TEST(LaunchTexts, TrackbackAndEntryTextsAreExactAndRun)
{
    // The length is pinned as well as the behaviour: a changed space or line break in the text
    // would still run, but would fail here.
    EXPECT_EQ(std::string(kTrackbackDefinition).size(), 270u);
    EXPECT_EQ(std::string(kUpdateAppStart), "require(\"src.update.UpdateApp\").new(\"update\"):run(true)");
    EXPECT_EQ(std::string(kUpdateAppStart).size(), 55u);

    LuaState lua;
    EXPECT_EQ(lua.stack()->executeString(kTrackbackDefinition), 0);
    EXPECT_EQ(lua.evaluate("type(__G__TRACKBACK__)"), "function");
    // The handler only prints, and print is silent: calling it must not fail.
    EXPECT_EQ(lua.evaluate("pcall(__G__TRACKBACK__, 'boom')"), "true");
}

// A __newindex handler on _G notes the order in which new globals appear while the modules
// register. It fires just for names not yet present and set without rawset, so a module stored
// raw, such as c_update, is missing from the list and is looked up by type afterwards. The table
// "created" itself exists before the metatable is set, so it isn't listed either.
TEST(LaunchModules, GameModulesAndGlobalsAreRegisteredInOrder)
{
    LuaState lua;
    // Record the globals created through the globals table, in order (the
    // binding library's modules are stored raw and only checked afterwards).
    ASSERT_EQ(luaL_dostring(lua.L(), "created = {} "
                                     "setmetatable(_G, {__newindex = function(t, k, v) "
                                     "  rawset(created, #created + 1, k) rawset(t, k, v) end})"),
              0);
    // The recording chunk returns nothing, so the stack is empty at this point and the check for 0
    // below measures the registration alone.
    lua_game_modules_register(lua.L());
    EXPECT_EQ(lua_gettop(lua.L()), 0) << "the registration leaves the stack as it found it";
    // Ends the recording, so that later chunks work on a plain globals table.
    ASSERT_EQ(luaL_dostring(lua.L(), "setmetatable(_G, nil)"), 0);

    EXPECT_EQ(lua.evaluate("table.concat(created, ',')"), "MemComm,pb,GetPCWritablePath,RestartGame,UpdateClient");
    // type() of an undefined global gives "nil" rather than an error, so a module that is missing
    // fails with its name in the message.
    for (const char* module : {"c_update", "InteractiveClass", "FingerGestures", "MusicManager", "MemComm", "pb"})
        EXPECT_EQ(lua.evaluate((std::string("type(") + module + ")").c_str()), "table") << module;
    for (const char* global : {"GetPCWritablePath", "RestartGame", "UpdateClient"})
        EXPECT_EQ(lua.evaluate((std::string("type(") + global + ")").c_str()), "function") << global;
    // The hand-written additions joined the classes the generated part made.
    EXPECT_EQ(lua.evaluate("type(InteractiveClass.GesturesBaseLayer.PushElement)"), "function");
    EXPECT_EQ(lua.evaluate("type(InteractiveClass.GesturesBaseLayer.create)"), "function");
    // A metatable that is its own __index lets values carrying it find their methods in the same
    // table. Were the registry entry absent, indexing it would raise an error and evaluate would
    // return "error: ..." instead of "true".
    EXPECT_EQ(lua.evaluate("debug.getregistry()['protobuf.IOString'].__index == "
                           "debug.getregistry()['protobuf.IOString']"),
              "true");
}

// ---- script cipher settings ---------------------------------------------------------------

class CipherSettingsTest : public ::testing::Test
{
protected:
    // Environment variables belong to the whole process, so values set in the shell that starts
    // the tests could otherwise decide the outcome.
    void SetUp() override
    {
        unsetenv("ORVANE_SCRIPT_KEY");
        unsetenv("ORVANE_SCRIPT_SIGN");
    }
    // Clears the variables again, so what one test sets doesn't reach the tests that run after it.
    void TearDown() override { SetUp(); }
    TempDir folder;
};

// One settings object is loaded again and again while the sources change: nothing, file alone,
// file plus half an environment pair, file plus a full pair. The steps build on each other, so
// their order matters. Key and sign are taken as a pair from one source and never mixed.
TEST_F(CipherSettingsTest, EnvironmentFirstThenTheFileBesideTheProgram)
{
    ScriptCipherSettings settings;
    EXPECT_FALSE(settings.load(folder.path())) << "none given: scripts run unenciphered";

    folder.write(ScriptCipherSettings::kFileName, "{\"key\":\"k3y456\",\"sign\":\"SIGN-12345\"}");
    ASSERT_TRUE(settings.load(folder.path()));
    EXPECT_EQ(settings.key, "k3y456");
    EXPECT_EQ(settings.sign, "SIGN-12345");

    setenv("ORVANE_SCRIPT_KEY", "env123", 1);
    EXPECT_TRUE(settings.load(folder.path())) << "a key without a sign in the environment: the file serves";
    EXPECT_EQ(settings.key, "k3y456");
    // With both variables present the environment wins, although the file is still there with
    // valid values.
    setenv("ORVANE_SCRIPT_SIGN", "ENVSIGN-10", 1);
    ASSERT_TRUE(settings.load(folder.path()));
    EXPECT_EQ(settings.key, "env123");
    EXPECT_EQ(settings.sign, "ENVSIGN-10");
}

// The accepted values in these tests have a key of 6 characters and a sign of 10. The first case
// breaks the key's length ("toolongkey" has 10), the second the sign's ("SHORT" has 5), the third
// gives the key as a number and the last isn't JSON at all.
TEST_F(CipherSettingsTest, WrongLengthsAreRefusedWithoutLoggingTheValues)
{
    const struct
    {
        const char* file;
        // Whether load() is expected to write a log line: a key of the wrong type is refused
        // silently, the other cases are reported.
        bool logged;
    } cases[] = {
        {"{\"key\":\"toolongkey\",\"sign\":\"SIGN-12345\"}", true},
        {"{\"key\":\"k3y456\",\"sign\":\"SHORT\"}", true},
        {"{\"key\":7,\"sign\":\"SIGN-12345\"}", false},
        {"not json", true},
    };
    for (const auto& c : cases) {
        folder.write(ScriptCipherSettings::kFileName, c.file);
        // A new capture and new settings for each case, so neither log lines nor values from the
        // case before can satisfy the checks.
        LogCapture log;
        ScriptCipherSettings settings;
        EXPECT_FALSE(settings.load(folder.path())) << c.file;
        EXPECT_TRUE(settings.key.empty());
        EXPECT_EQ(!log.lines().empty(), c.logged) << c.file;
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find("toolongkey"), std::string::npos);
            EXPECT_EQ(line.find("SIGN-12345"), std::string::npos);
        }
    }
}

// Opening a named pipe for reading normally blocks until someone opens it for writing, which would
// hang the launch. load() has to notice that the path isn't a regular file, report it and return
// false.
TEST_F(CipherSettingsTest, APipeByTheFilesNameIsNotWaitedOn)
{
    const std::string pipe = folder.file(ScriptCipherSettings::kFileName);
    ASSERT_TRUE(makeNamedPipe(pipe));
    LogCapture log;
    ScriptCipherSettings settings;
    // Starts as true so that the false checked below can only come from load() having returned it.
    bool loaded = true;
    EXPECT_TRUE(returnsWithoutWaitingOnPipes([&] { loaded = settings.load(folder.path()); }, {pipe}));
    EXPECT_FALSE(loaded) << "scripts run unenciphered";
    EXPECT_EQ(log.lines(), std::vector<std::string>{"-----script cipher settings: " + pipe +
                                                    " is not a regular file----"});
}

// ---- spoken-text echo ---------------------------------------------------------------------------

TEST(SpokenTextEchoTest, PrintsWhatIsSaidInUtf8AndPassesEveryCallOn)
{
    auto inner = std::make_shared<platform::speech::RecordingTtsBackend>();
    std::vector<std::string> lines;
    // The second argument receives the printed lines; collecting them here stands in for a
    // console. "lines" is captured by reference and therefore declared before the echo.
    SpokenTextEcho echo(inner, [&](const std::string& line) { lines.push_back(line); });
    const TTS_HANDLE handle = echo.initialize(2);
    // Text reaches the speech interface in GBK, while the echoed line is expected in UTF-8, so the
    // echo has to convert it. "ok" below is ASCII and reads the same in both.
    echo.speakInterrupting(handle, platform::utf8ToGbk("开始游戏"));
    echo.speakQueued(handle, "ok");
    echo.speakInterrupting(0, "closed"); // a closed speech library says nothing
    echo.stop(handle);
    EXPECT_EQ(lines, (std::vector<std::string>{"[speech] 开始游戏", "[speech] ok"}));
    // Two matches the two speakInterrupting calls, the one on handle 0 included: the echo prints
    // nothing for it but still passes it on.
    EXPECT_EQ(inner->callsOf("TTsSoundAsyncStopAll").size(), 2u);
    EXPECT_EQ(inner->callsOf("TTsSoundAsync").size(), 1u);
    EXPECT_EQ(inner->callsOf("TTsStopSound").size(), 1u);
}

// ---- the window menu from the keyboard ------------------------------------------------------

// A window with a system menu, the keyboard walk of its menus as its key filter.
class MenuKeyboardWalkTest : public ::testing::Test
{
protected:
    // The body runs after the members are built, so the key filter can capture "this" and use
    // walk, although walk is declared further down.
    MenuKeyboardWalkTest()
    {
        window.create("t", 100, 100);
        // Gives the window the handle of a window in the menu model, which is how the walk and a
        // menu service built on the same handle come to work on the same menus.
        window.setHandle(model.createWindow(true));
        window.setKeyFilter(
            [this](int key, KeyCode code, bool pressed, bool repeat) { return walk.onKey(key, code, pressed, repeat); });
    }

    // Declaration order matters: walk is built from model and window and its callback writes to
    // spoken, so it comes last and is destroyed first.
    player::MenuModel model;
    HeadlessWindow window;
    std::vector<std::string> spoken;
    MenuKeyboardWalk walk{model, window, [this](const std::string& text) { spoken.push_back(text); }};
};

// Follows one session through the menus: keys while closed, opening, wrapping, entering a submenu,
// choosing an entry and leaving with Escape. "messages" shows what still reaches the window and
// "spoken" what the walk says; messages is cleared between stages so that its counts start at
// zero.
TEST_F(MenuKeyboardWalkTest, WalksSpeaksAndChoosesLikeAClick)
{
    player::PlayerMenuServiceWin service(window.handle(), model);
    service.addItem("FILE_MENU", "File");
    service.addItem("EXIT_MENU", "Exit", "FILE_MENU", 9999);
    service.addItem("SEP", "-", "FILE_MENU", 9999);
    auto* about = service.addItem("ABOUT_MENUITEM", "About", "FILE_MENU", 9999);
    about->setChecked(true);
    std::vector<Message> messages;
    // "previous" has no value yet when the lambda is made, hence the capture by reference; it is
    // filled in by the time a message arrives. Passing the message on keeps the window's normal
    // handling.
    WindowProc previous = window.setWindowProc([&](Window& w, const Message& m) {
        messages.push_back(m);
        return previous(w, m);
    });
    const auto press = [&](int key) {
        window.injectKey(key, KeyCode::KEY_NONE, true);
        window.injectKey(key, KeyCode::KEY_NONE, false);
    };

    press(vk::Down);
    EXPECT_TRUE(spoken.empty()) << "closed: keys go to the game";
    // One message for the key going down and one for its release.
    EXPECT_EQ(messages.size(), 2u);
    messages.clear();
    // The context-menu key is the game's menu key, not the window's.
    window.injectKey(vk::Apps, KeyCode::KEY_MENU, true);
    window.injectKey(vk::Apps, KeyCode::KEY_MENU, false);
    EXPECT_FALSE(walk.isOpen());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].engineKey, static_cast<int>(KeyCode::KEY_MENU));
    messages.clear();

    press(vk::F10);
    ASSERT_TRUE(walk.isOpen());
    const std::string first = spoken.back();
    // Up from the first entry and Down from the last both wrap, so the pair ends where it began.
    press(vk::Up); // wraps to the last entry of the system menu
    press(vk::Down);
    EXPECT_EQ(spoken.back(), first);
    // Find File among the top entries, open it, walk over the separator.
    for (int i = 0; i < 12 && spoken.back() != "File"; ++i)
        press(vk::Down);
    // The loop above gives up after 12 presses, so a missing File entry fails here instead of
    // looping forever.
    ASSERT_EQ(spoken.back(), "File");
    press(vk::Right);
    EXPECT_EQ(spoken.back(), "Exit");
    press(vk::Down);
    EXPECT_EQ(spoken.back(), std::string("About ") + MenuKeyboardWalk::kCheckedWord);
    press(vk::Left);
    EXPECT_EQ(spoken.back(), "File");
    // Entering the submenu again starts at its first entry, Exit, and not at About where the walk
    // last stood.
    press(vk::Right);
    press(vk::Return); // chooses Exit: the system command a click sends
    EXPECT_FALSE(walk.isOpen());
    // messages was last cleared before F10, so the single entry is the command itself: presses and
    // releases, including Return's release after the menu closed, were all taken.
    ASSERT_EQ(messages.size(), 1u) << "the walk took every key while open";
    EXPECT_EQ(messages[0].id, msg::kSysCommand);
    EXPECT_EQ(service.getItemByCommandId(static_cast<std::uint16_t>(messages[0].wParam)),
              service.getItem("EXIT_MENU"));

    press(vk::F10);
    press(vk::Escape);
    EXPECT_FALSE(walk.isOpen());
    EXPECT_EQ(spoken.back(), MenuKeyboardWalk::kClosedWord);

    // The new items wait in the autorelease pool; they must go while the
    // menu model they use still exists.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}

// The menu takes the keys pressed while it is open, not the releases of
// keys held before it opened; F10 held opens it once, and the repeats of a
// key that acts (Escape) act once, while those of Down walk on.
TEST_F(MenuKeyboardWalkTest, KeysHeldAcrossTheMenuGoUpToTheWindowAndHeldKeysActOnce)
{
    std::vector<Message> keys;
    // Records key messages alone, so other window messages don't disturb the counts.
    WindowProc previous = window.setWindowProc([&](Window& w, const Message& m) {
        if (m.id == msg::kKeyDown || m.id == msg::kKeyUp)
            keys.push_back(m);
        return previous(w, m);
    });
    // Presses a key and sends the given number of auto-repeats without a release: hold(F10, 5) is
    // one fresh press followed by five marked as repeats. The caller injects the release when the
    // test needs it.
    const auto hold = [&](int key, int repeats) {
        window.injectKey(key, KeyCode::KEY_NONE, true);
        for (int i = 0; i < repeats; ++i)
            window.injectKey(key, KeyCode::KEY_NONE, true, true);
    };

    // Goes down before the menu opens, so the window has seen the press and must also get the
    // release, or it would take the key as still held.
    hold(vk::Right, 0);
    hold(vk::F10, 5);
    ASSERT_TRUE(walk.isOpen()) << "opened once, not opened and closed by turns";
    EXPECT_EQ(spoken.size(), 1u);
    window.injectKey(vk::F10, KeyCode::KEY_NONE, false);
    window.injectKey(vk::Right, KeyCode::KEY_NONE, false);
    ASSERT_EQ(keys.size(), 2u) << "F10 is the menu's, Right the window's";
    EXPECT_EQ(keys[1].id, msg::kKeyUp);
    EXPECT_EQ(keys[1].wParam, static_cast<uintptr_t>(vk::Right));

    const std::string first = spoken.back();
    hold(vk::Down, 2);
    // One entry was spoken on opening; the press of Down and its two repeats add three, which
    // makes 4.
    EXPECT_EQ(spoken.size(), 4u) << "Down walks at each repeat";
    window.injectKey(vk::Down, KeyCode::KEY_NONE, false);
    hold(vk::Escape, 3);
    EXPECT_FALSE(walk.isOpen());
    EXPECT_EQ(spoken.back(), MenuKeyboardWalk::kClosedWord);
    // The closing word is the fifth text; Escape's three repeats add none.
    EXPECT_EQ(spoken.size(), 5u);
    hold(vk::F10, 0);
    EXPECT_TRUE(walk.isOpen()) << "Escape's repeats did nothing more";
    // Opening again starts at the first entry, though Down had moved three steps before the menu
    // was closed.
    EXPECT_EQ(spoken.back(), first);
    // The release makes the next F10 count as a new keystroke rather than part of the one that
    // opened the menu.
    window.injectKey(vk::F10, KeyCode::KEY_NONE, false);
    hold(vk::F10, 0); // a new keystroke of F10 closes it
    EXPECT_FALSE(walk.isOpen());
}

TEST_F(MenuKeyboardWalkTest, WindowCommandsActOnTheWindowAndSayWhatTheyDid)
{
    const auto press = [&](int key) {
        window.injectKey(key, KeyCode::KEY_NONE, true);
        window.injectKey(key, KeyCode::KEY_NONE, false);
    };
    // Opens the window menu and chooses the entry `downs` steps below the first.
    const auto choose = [&](int downs) {
        press(vk::F10);
        for (int i = 0; i < downs; ++i)
            press(vk::Down);
        press(vk::Return);
    };
    using State = Window::ShowState;
    // The cases run in order on one window, and each starts from the state the last one left:
    // Restore comes once after Minimize and once after Maximize, so it has a real change to make
    // both times. Steps are counted from the first entry, where every opening starts.
    const struct
    {
        int downs;
        const char* entry;
        State state;
        const char* said;
    } cases[] = {
        {1, "Minimize", State::Minimized, MenuKeyboardWalk::kMinimizedWord},
        {0, "Restore", State::Normal, MenuKeyboardWalk::kRestoredWord},
        {2, "Maximize", State::Maximized, MenuKeyboardWalk::kMaximizedWord},
        {0, "Restore", State::Normal, MenuKeyboardWalk::kRestoredWord},
    };
    for (const auto& c : cases) {
        press(vk::F10);
        for (int i = 0; i < c.downs; ++i)
            press(vk::Down);
        // Checked before Return, because choosing the entry speaks the result word and would
        // replace this as the last text.
        EXPECT_EQ(spoken.back(), c.entry);
        press(vk::Return);
        EXPECT_EQ(window.showState(), c.state) << c.entry;
        EXPECT_EQ(spoken.back(), c.said) << c.entry;
    }
    // Comes last because it destroys the window the other commands act on. The separator takes no
    // step: Maximize is 2 below the first entry and Close is 3.
    choose(3); // Close, after the separator
    EXPECT_TRUE(window.isDestroyed());
}
