// The window's mouse and keys reach the scripts: mouse listeners hear every
// button, move and wheel turn with the pointer's place, the left button
// still touches, and with D-pad navigation the arrow keys move the widgets'
// focus. Headless through the input script; on a real X server (Xvfb) with
// events from xdotool.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/cocos2d.h"
#include "engine/base/ScriptSupport.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/ui/UIWidget.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/InputScript.h"
#include "platform/window/KeyMap.h"
#include "platform/window/SdlWindow.h"
#include "script/LuaEngine.h"
#include "platform/Hooks.h"
#include "shell/AppDelegate.h"
#include "shell/MenuKeyboardWalk.h"
#include "shell/player/MenuModel.h"
#include "platform/SdlEnd.h"
#include "support/ShellCommand.h"
#include "support/XvfbServer.h"
#include "support/WaitUntil.h"
#include "support/XWindowReady.h"

extern "C" {
#include "lauxlib.h"
}


namespace {

using platform::window::HeadlessWindow;
using platform::window::InputScript;
using platform::window::Window;

// Lua that records what the mouse and touch listeners hear in `heard`:
// "move -1 100,270" is a move with no button at view point (100, 270), y up.
const char* const kListeners = R"(
    heard = {}
    local function mouse(kind)
        return function(e)
            local text = string.format('%s %d %g,%g', kind, e:getMouseButton(), e:getCursorX(), e:getCursorY())
            if kind == 'scroll' then text = text .. string.format(' by %g,%g', e:getScrollX(), e:getScrollY()) end
            heard[#heard + 1] = text
        end
    end
    local listener = cc.EventListenerMouse:create()
    listener:registerScriptHandler(mouse('down'), 48)
    listener:registerScriptHandler(mouse('up'), 49)
    listener:registerScriptHandler(mouse('move'), 50)
    listener:registerScriptHandler(mouse('scroll'), 51)
    local dispatcher = cc.Director:getInstance():getEventDispatcher()
    dispatcher:addEventListenerWithFixedPriority(listener, 1)
    local touch = cc.EventListenerTouchOneByOne:create()
    touch:registerScriptHandler(function(t)
        local p = t:getLocation()
        heard[#heard + 1] = string.format('touch %g,%g', p.x, p.y)
        return true
    end, 40)
    touch:registerScriptHandler(function(t) heard[#heard + 1] = 'touch moved' end, 41)
    touch:registerScriptHandler(function(t) heard[#heard + 1] = 'touch ended' end, 42)
    dispatcher:addEventListenerWithFixedPriority(touch, 2)
)";

class WindowInputScriptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_program_bindings_register(L);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        cocos2d::ui::Widget::enableDpadNavigation(false);
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // A scene of `width` x `height` points shown in `shown`.
    void start(Window& shown, int width, int height)
    {
        window = &shown;
        auto* director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("input", cocos2d::Rect(0, 0, width, height), 1.0f);
        director->setOpenGLView(view);
        director->runWithScene(cocos2d::Scene::create());
        director->mainLoop(1.0f / 60);
        shown.attachView(view);
        ASSERT_EQ(run("scene = cc.Director:getInstance():getRunningScene()"), "");
    }

    // The scene in a 160x120 window named `title` on an X server of its own,
    // which repeats held keys; skipped without Xvfb or xdotool.
    void startOnX(XvfbServer& server, platform::window::SdlWindow& sdl, const std::string& title)
    {
        if (XvfbServer::binary().empty() || access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is not installed here (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(server.start()) << "Xvfb did not start";
        setenv("DISPLAY", server.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // EGL on X too: GLX refuses its context in a process whose earlier tests drew through EGL.
        setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
        ASSERT_TRUE(sdl.create(title, 160, 120));
        platform::keepLibrariesLoadedUnderLeakCheck();
        start(sdl, 160, 120);
        xdoFind = "xdotool search --sync --name " + title + " ";
        // Focused and under the pointer, as SDL sees it, before any input.
        // Off the screen's middle, where the pointer starts (the window is
        // centred there): xdotool waits for a move that does not come.
        ASSERT_NO_FATAL_FAILURE(xdo("windowfocus --sync %1 mousemove --window %1 --sync 10 100"));
        ASSERT_TRUE(waitUntilXWindowTakesInput([&] { sdl.pumpEvents(); })) << "not shown, pointed at and focused";
    }

    // What the chunk returns as text, "" for nothing, or "error: ...".
    std::string run(const std::string& chunk)
    {
        std::string result;
        if (luaL_dostring(L, ("return tostring((function() " + chunk + "\nend)() or '')").c_str()) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }

    void runScript(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(script.parse(text, &error)) << error;
        script.attach(*window);
        framesUntil([&] { return script.finished(); }, [&] { window->pumpEvents(); }, 20);
    }

    // Runs xdotool on the window ("%1" in `command` is the window).
    void xdo(const std::string& command)
    {
        const std::string line = xdoFind + command + " >/dev/null 2>&1";
        ASSERT_TRUE(shellCommandSucceeds(line));
    }
    // Pumps the window until `done`, with a generous guard against a hang.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return framesUntil(done, [&] { window->pumpEvents(); }, std::chrono::seconds(10),
                           std::chrono::milliseconds(10));
    }

    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    cocos2d::GLView* view = nullptr;
    Window* window = nullptr;
    InputScript script;
    std::string xdoFind;
};

// Lua that records in `heard` what a fixed keyboard listener, mouse buttons
// and a touch listener hear: "down 26", "up 26", "press 0", "let go 0",
// "began", "ended", "cancelled".
const char* const kPressListeners = R"(
    heard = {}
    local function note(text) return function() heard[#heard + 1] = text end end
    local dispatcher = cc.Director:getInstance():getEventDispatcher()
    local keys = cc.EventListenerKeyboard:create()
    keys:registerScriptHandler(function(code) heard[#heard + 1] = 'down ' .. code end, 38)
    keys:registerScriptHandler(function(code) heard[#heard + 1] = 'up ' .. code end, 39)
    dispatcher:addEventListenerWithFixedPriority(keys, -1)
    local mouse = cc.EventListenerMouse:create()
    mouse:registerScriptHandler(function(e) heard[#heard + 1] = 'press ' .. e:getMouseButton() end, 48)
    mouse:registerScriptHandler(function(e) heard[#heard + 1] = 'let go ' .. e:getMouseButton() end, 49)
    dispatcher:addEventListenerWithFixedPriority(mouse, 1)
    local touch = cc.EventListenerTouchOneByOne:create()
    touch:registerScriptHandler(function() heard[#heard + 1] = 'began' return true end, 40)
    touch:registerScriptHandler(note('ended'), 42)
    touch:registerScriptHandler(note('cancelled'), 43)
    dispatcher:addEventListenerWithFixedPriority(touch, 2)
    function said() return table.concat(heard, ', ') end
)";

TEST_F(WindowInputScriptsTest, ScriptedMouseReachesTheMouseListenersAndTheLeftButtonTouches)
{
    HeadlessWindow headless;
    headless.create("input", 480, 320);
    start(headless, 480, 320);
    ASSERT_EQ(run(kListeners), "");

    runScript("mousemove 100 50\n"
              "click right\n"
              "scroll 1\n"
              "scroll -2 3\n"
              "mousedown\n"
              "mousemove 110 60\n"
              "mouseup left\n"
              "click middle\n"
              "click 4\n");
    EXPECT_EQ(run("return table.concat(heard, '\\n')"),
              "move -1 100,270\n"
              "down 1 100,270\n"
              "up 1 100,270\n"
              "scroll -1 100,270 by 0,-1\n"
              "scroll -1 100,270 by 3,2\n"
              "touch 100,270\n"
              "down 0 100,270\n"
              "touch moved\n"
              "move 0 110,260\n"
              "touch ended\n"
              "up 0 110,260\n"
              "down 2 110,260\n"
              "up 2 110,260\n"
              "down 4 110,260\n"
              "up 4 110,260");

    std::string error;
    EXPECT_FALSE(script.parse("mousemove 1\n", &error));
    EXPECT_EQ(error, "line 1: expected x and y");
    EXPECT_FALSE(script.parse("click thumb\n", &error));
    EXPECT_EQ(error, "line 1: unknown mouse button");
    EXPECT_FALSE(script.parse("scroll up\n", &error));
    EXPECT_EQ(error, "line 1: expected notches");
}

// Three widgets in a row, the first focused; the last one counts its clicks.
TEST_F(WindowInputScriptsTest, ArrowKeysMoveTheFocusOnlyWithDpadNavigation)
{
    HeadlessWindow headless;
    headless.create("input", 480, 320);
    start(headless, 480, 320);
    ASSERT_EQ(run(R"(
        row = ccui.Layout:create()
        row:setLayoutType(2)
        row:setContentSize({width = 300, height = 100})
        scene:addChild(row)
        clicks, moves = 0, {}
        for i = 1, 3 do
            local w = ccui.Widget:create()
            w:setName('w' .. i)
            w:setContentSize({width = 40, height = 40})
            row:addChild(w)
        end
        row:getChildByName('w3'):addClickEventListener(function() clicks = clicks + 1 end)
        local listener = cc.EventListenerFocus:create()
        listener:registerScriptHandler(function(loser, gainer)
            moves[#moves + 1] = (loser and loser:getName() or 'nil') .. '>' .. gainer:getName()
        end)
        cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
        row:getChildByName('w1'):requestFocus()
        function focused() return ccui.Widget:create():getCurrentFocusedWidget():getName() end
    )"), "");

    runScript("key Right\nkey Return\n");
    EXPECT_EQ(run("return focused() .. ' ' .. clicks"), "w1 0") << "navigation is off";

    ASSERT_EQ(run("ccui.Widget:enableDpadNavigation(true)"), "");
    runScript("key Right\nkey Right\nkey Right\nkey Return\nkey Left\nkey Up\n");
    EXPECT_EQ(run("return focused() .. ' ' .. clicks .. ' ' .. table.concat(moves, ' ')"),
              "w2 1 nil>w1 w1>w2 w2>w3 w3>w2");

    ASSERT_EQ(run("ccui.Widget:enableDpadNavigation(false)"), "");
    runScript("key Left\n");
    EXPECT_EQ(run("return focused()"), "w2");
}

// A pointer moved, clicked and turned on a real X server reaches the
// listeners once each, where the pointer was; a left click presses a button.
TEST_F(WindowInputScriptsTest, XPointerEventsReachTheMouseListenersAndAButton)
{
    XvfbServer server;
    platform::window::SdlWindow sdl;
    ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-mouse"));
    if (IsSkipped())
        return;
    ASSERT_EQ(run(kListeners), "");
    ASSERT_EQ(run(R"(
        pressed = 0
        button = ccui.Button:create()
        button:ignoreContentAdaptWithSize(false)
        button:setContentSize({width = 40, height = 40})
        button:setPosition({x = 120, y = 30})
        button:setTouchEnabled(true)
        button:addClickEventListener(function() pressed = pressed + 1 end)
        scene:addChild(button)
    )"), "");
    for (int i = 0; i < 5; ++i)
        sdl.pumpEvents();
    ASSERT_EQ(run("heard = {}"), "");

    // Runs xdotool on the window, then pumps until the scripts heard `count` things.
    const auto act = [&](const std::string& command, int count) {
        const std::string line =
            "xdotool search --sync --name Velmora-mouse " + command + " >/dev/null 2>&1";
        ASSERT_TRUE(shellCommandSucceeds(line));
        framesUntil([&] { return run("return #heard") == std::to_string(count); }, [&] { sdl.pumpEvents(); },
                    std::chrono::seconds(5), std::chrono::milliseconds(10));
        for (int i = 0; i < 5; ++i) { // and anything more that would come
            sdl.pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    act("mousemove --window %1 --sync 40 30", 1);
    act("click --window %1 3", 3);
    act("click --window %1 4", 4);
    EXPECT_EQ(run("return table.concat(heard, '\\n')"),
              "move -1 40,90\n"
              "down 1 40,90\n"
              "up 1 40,90\n"
              "scroll -1 40,90 by 0,-1");

    // The button takes the touch (and swallows it); the mouse listener hears the button too.
    act("mousemove --window %1 --sync 120 90 click --window %1 1", 7);
    EXPECT_EQ(run("return pressed"), "1");
    EXPECT_EQ(run("return table.concat(heard, '\\n', 5)"),
              "move -1 120,30\n"
              "down 0 120,30\n"
              "up 0 120,30");
    sdl.destroy();
}


// A key held on a real X server, which repeats its press while it is down:
// a script's keyboard listener hears one press and one release, as on the
// desktop, while what repeats on the desktop still does: the accessibility
// layer's focus moves (Right) and a text field's Backspace while the
// keyboard is attached. Each key is let go once three repeats have shown
// where they go.
TEST_F(WindowInputScriptsTest, XHeldKeyReachesTheScriptsListenersAsOnePressAndOneRelease)
{
    XvfbServer server;
    platform::window::SdlWindow sdl;
    ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-keys"));
    if (IsSkipped())
        return;
    ASSERT_EQ(run(R"(
        keys = {}
        local listener = cc.EventListenerKeyboard:create()
        listener:registerScriptHandler(function(code) keys[#keys + 1] = 'down ' .. code end, 38)
        listener:registerScriptHandler(function(code) keys[#keys + 1] = 'up ' .. code end, 39)
        -- Before the accessible layer, which takes the keys it acts on.
        cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, -1)
        moves = 0
        layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetTouchesListener(true)
        layer:SetGesturesEnable(true)
        layer:SpiltScreenRegion({x = 0, y = 0, width = 160, height = 120})
        local function none() end
        layer:RegisterScreenHandler(function() moves = moves + 1 end, none, none, none, 1)
        scene:addChild(layer)
        field = ccui.TextField:create('name', '', 12)
        field:setString(string.rep('x', 500))
        field:setPosition({x = 80, y = 100})
        scene:addChild(field)
    )"), "");
    for (int i = 0; i < 5; ++i)
        sdl.pumpEvents();
    const std::string find = "xdotool search --sync --name Velmora-keys windowfocus --sync ";

    struct HeldKey
    {
        const char* name;  // xdotool's
        int code;          // the engine's
        const char* setUp; // Lua, before the key goes down
        const char* count; // Lua: what the key's repeats move on
    };
    const HeldKey keys[] = {
        {"Right", 27, "", "return moves"},
        {"BackSpace", 7, "field:attachWithIME()", "return 500 - #field:getString()"},
    };
    for (const HeldKey& key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_EQ(run(std::string(key.setUp) + " keys = {} moves = 0"), "");
        const std::string before = run(key.count);
        const std::string down = find + "keydown " + key.name;
        ASSERT_TRUE(shellCommandSucceeds(down));
        // The press and three repeats (the server's delay, then its rate).
        const bool repeated = framesUntil([&] { return std::atoi(run(key.count).c_str()) >= 4; },
                                          [&] { sdl.pumpEvents(); }, std::chrono::seconds(20),
                                          std::chrono::milliseconds(10));
        const std::string up = find + "keyup " + key.name;
        ASSERT_TRUE(shellCommandSucceeds(up));
        const std::string released = "up " + std::to_string(key.code);
        framesUntil([&] { return run("return keys[#keys]") == released; }, [&] { sdl.pumpEvents(); },
                    std::chrono::seconds(5), std::chrono::milliseconds(10));
        EXPECT_TRUE(repeated) << "the key did not repeat: " << run(key.count) << " from " << before;
        EXPECT_EQ(run("return table.concat(keys, ', ')"), "down " + std::to_string(key.code) + ", " + released);
    }
    sdl.destroy();
}

// An accessible screen on a real X server with the keyboard repeating: a
// held arrow moves the focus at every repeat, while held Enter, Backspace,
// End and Ctrl+Right act once. With a text field attached, Backspace and
// Enter edit the field and run no gesture, nor does Left; the next Enter is
// the screen's again.
TEST_F(WindowInputScriptsTest, XAccessibleScreenActsOnceAKeystrokeAndLeavesTypingToItsField)
{
    XvfbServer server;
    platform::window::SdlWindow sdl;
    ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-screen"));
    if (IsSkipped())
        return;
    ASSERT_EQ(run(R"(
        ran = {}
        local function count(name) return function() ran[#ran + 1] = name end end
        layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetTouchesListener(true)
        layer:SetGesturesEnable(true)
        layer:SpiltScreenRegion({x = 0, y = 0, width = 160, height = 120})
        layer:RegisterScreenHandler(count('next'), count('previous'), count('previous'), count('next'), 1)
        layer:RegisterScreenHandler(count('where'), count('keypad'), count('choose'), count('back'), 2)
        scene:addChild(layer)
        field = ccui.TextField:create('name', '', 12)
        field:setString('abc')
        scene:addChild(field)
    )"), "");
    // Before the layer, which takes the keys it acts on: every press, repeat and release.
    int repeats = 0;
    int releases = 0;
    auto* heard = cocos2d::EventListenerKeyboard::create();
    heard->setHearsRepeats(true);
    heard->onKeyPressed = [&](cocos2d::EventKeyboard::KeyCode, cocos2d::Event* event) {
        repeats += static_cast<cocos2d::EventKeyboard*>(event)->isRepeat() ? 1 : 0;
    };
    heard->onKeyReleased = [&](cocos2d::EventKeyboard::KeyCode, cocos2d::Event*) { ++releases; };
    cocos2d::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(heard, -2);
    for (int i = 0; i < 5; ++i)
        sdl.pumpEvents();
    const std::string find = "xdotool search --sync --name Velmora-screen windowfocus --sync ";
    const auto pump = [&] { sdl.pumpEvents(); };
    const auto limit = std::chrono::seconds(20);
    const auto pause = std::chrono::milliseconds(10);

    struct HeldKey
    {
        const char* name; // xdotool's
        const char* up;   // the keys let go, the repeating one first
        int keys;         // how many keys it holds
        const char* ran;  // what the whole hold ran; "" for a focus move at every press and repeat
    };
    const HeldKey holds[] = {
        {"Right", "keyup Right", 1, ""},
        {"Return", "keyup Return", 1, "choose"},
        {"BackSpace", "keyup BackSpace", 1, "back"},
        {"End", "keyup End", 1, "where"},
        {"ctrl+Right", "keyup Right keyup ctrl", 2, "where"},
    };
    for (const HeldKey& hold : holds) {
        SCOPED_TRACE(hold.name);
        ASSERT_EQ(run("ran = {}"), "");
        repeats = 0;
        releases = 0;
        const std::string down = find + "keydown " + hold.name;
        ASSERT_TRUE(shellCommandSucceeds(down));
        // The server's delay, then five of its repeats: about 0.9 s.
        const bool repeated = framesUntil([&] { return repeats >= 5; }, pump, limit, pause);
        const std::string up = find + hold.up;
        ASSERT_TRUE(shellCommandSucceeds(up));
        EXPECT_TRUE(framesUntil([&] { return releases == hold.keys; }, pump, limit, pause));
        EXPECT_TRUE(repeated) << "the key did not repeat: " << repeats;
        std::string expected = hold.ran;
        for (int i = 0; !*hold.ran && i <= repeats; ++i)
            expected += i ? " next" : "next";
        EXPECT_EQ(run("return table.concat(ran, ' ')"), expected) << "after " << repeats << " repeats";
    }

    // Typing into the attached field; Enter ends it.
    ASSERT_EQ(run("ran = {} field:attachWithIME()"), "");
    const struct
    {
        const char* key;
        const char* field; // its text, and whether it ended
        const char* ran;
    } typing[] = {
        {"BackSpace", "ab", ""},
        {"Left", "ab", ""},
        {"Return", "ab ended", ""},
        {"Return", "ab ended", "choose"},
    };
    for (const auto& step : typing) {
        SCOPED_TRACE(step.key);
        releases = 0;
        const std::string key = find + "key " + step.key;
        ASSERT_TRUE(shellCommandSucceeds(key));
        EXPECT_TRUE(framesUntil([&] { return releases == 1; }, pump, limit, pause));
        EXPECT_EQ(run("return field:getString() .. (field:getDetachWithIME() and ' ended' or '')"), step.field);
        EXPECT_EQ(run("return table.concat(ran, ' ')"), step.ran);
    }
    sdl.destroy();
    cocos2d::Director::getInstance()->getEventDispatcher()->removeEventListener(heard);
}

// Lua: `screen(name)` makes a scene with an accessible layer whose Down
// counts in `moved[name]` (and in `movedAway[name]` when its scene was not
// the one running) and then runs `onDown()` once, if set. `enter` turns the
// Enter of a second layer's item into `chosen()`.
const char* const kScreens = R"(
    director = cc.Director:getInstance()
    moved, movedAway = {}, {}
    local none = function() end
    function accessibleLayer(size)
        local layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetTouchesListener(true)
        layer:SetGesturesEnable(true)
        layer:SpiltScreenRegion({x = 0, y = 0, width = size.width, height = size.height})
        return layer
    end
    function screen(name)
        moved[name], movedAway[name] = 0, 0
        local scene = cc.Scene:create()
        scene:retain() -- shown in a later frame; the test gives it back
        local layer = accessibleLayer({width = 160, height = 120})
        layer:RegisterScreenHandler(none, none, none, function()
            moved[name] = moved[name] + 1
            if director:getRunningScene() ~= scene then movedAway[name] = movedAway[name] + 1 end
            local run = onDown
            onDown = nil
            if run then run() end
        end, 1)
        scene:addChild(layer)
        return scene
    end
)";

// A C++ keyboard listener that counts the repeats and releases it hears
// (before the accessible layers: a fixed priority below zero).
struct KeyCounter
{
    KeyCounter()
    {
        listener = cocos2d::EventListenerKeyboard::create();
        listener->setHearsRepeats(true);
        listener->onKeyPressed = [this](cocos2d::EventKeyboard::KeyCode, cocos2d::Event* event) {
            repeats += static_cast<cocos2d::EventKeyboard*>(event)->isRepeat() ? 1 : 0;
        };
        listener->onKeyReleased = [this](cocos2d::EventKeyboard::KeyCode, cocos2d::Event*) { ++releases; };
        cocos2d::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, -2);
    }
    ~KeyCounter() { cocos2d::Director::getInstance()->getEventDispatcher()->removeEventListener(listener); }
    cocos2d::EventListenerKeyboard* listener = nullptr;
    int repeats = 0;
    int releases = 0;
};

// Down held on an accessible screen whose first Down shows a second one, at
// once or after a fade: the keyboard repeats Down for a second after, and
// the second screen, which never heard Down go down, moves nothing; nor
// does the first once it has gone. (A repeat handled before the change
// took effect, in the frame of the press on a loaded machine, is the
// first screen's.)
TEST_F(WindowInputScriptsTest, XDownHeldWhileASecondAccessibleScreenIsShownLeavesItsFocusAlone)
{
    XvfbServer server;
    platform::window::SdlWindow sdl;
    ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-screens"));
    if (IsSkipped())
        return;
    ASSERT_EQ(run(kScreens), "");
    KeyCounter counter;
    auto* director = cocos2d::Director::getInstance();
    const auto frame = [&] {
        sdl.pumpEvents();
        director->mainLoop(1.0f / 60);
    };
    const auto limit = std::chrono::seconds(20);
    const auto pause = std::chrono::milliseconds(10);
    const struct
    {
        const char* name;
        const char* show; // Lua: shows `two`
    } changes[] = {
        {"at once", "director:replaceScene(two)"},
        {"after a fade", "director:replaceScene(cc.TransitionFade:create(0.5, two))"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_EQ(run(std::string("one, two = screen('one'), screen('two') onDown = function() ") + change.show +
                      " end director:replaceScene(one)"),
                  "");
        ASSERT_TRUE(framesUntil([&] { return run("return director:getRunningScene() == one") == "true"; }, frame,
                                limit, pause));
        counter.repeats = 0;
        counter.releases = 0;
        xdo("windowfocus --sync %1 keydown Down");
        // The change, then a second of repeats heard (by the counter) on the second screen.
        const bool repeated = framesUntil(
            [&] { return run("return director:getRunningScene() == two") == "true" && counter.repeats >= 20; },
            frame, limit, pause);
        xdo("keyup Down");
        EXPECT_TRUE(framesUntil([&] { return counter.releases == 1; }, frame, limit, pause));
        EXPECT_TRUE(repeated) << "repeats heard: " << counter.repeats;
        EXPECT_EQ(run("return moved.one > 0 and movedAway.one .. ' ' .. moved.two"), "0 0");
        // Given back: the director holds the one it shows.
        EXPECT_EQ(run("one:release() two:release()"), "");
    }
    sdl.destroy();
}

// Enter held on an item whose choice attaches a text field: the field opens
// once and stays open through the keystroke's repeats and release, and the
// next Enter, the field's own, ends it.
TEST_F(WindowInputScriptsTest, XEnterHeldOnAnItemThatOpensATextFieldLeavesTheFieldOpen)
{
    XvfbServer server;
    platform::window::SdlWindow sdl;
    ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-field"));
    if (IsSkipped())
        return;
    ASSERT_EQ(run(kScreens), "");
    ASSERT_EQ(run(R"(
        field = ccui.TextField:create('name', '', 12)
        field:setPosition({x = 80, y = 100})
        scene:addChild(field)
        opened = 0
        local layer = accessibleLayer({width = 160, height = 120})
        local none = function() end
        layer:RegisterScreenHandler(none, none, function() layer:TriggerEvent() end, none, 2)
        layer:PushElement(0, "name", 1, function() opened = opened + 1 field:attachWithIME() end, 0, 0, 1)
        scene:addChild(layer)
        layer:SoundNextText()
    )"), "");
    KeyCounter counter;
    const auto pump = [&] { sdl.pumpEvents(); };
    const auto limit = std::chrono::seconds(20);
    const auto pause = std::chrono::milliseconds(10);
    const auto fieldState = [&] {
        return run("return opened .. (field:getDetachWithIME() and ' ended' or ' open') .. ' ' .. field:getString()");
    };

    xdo("windowfocus --sync %1 keydown Return");
    const bool repeated = framesUntil([&] { return counter.repeats >= 5; }, pump, limit, pause);
    xdo("keyup Return");
    EXPECT_TRUE(framesUntil([&] { return counter.releases == 1; }, pump, limit, pause));
    EXPECT_TRUE(repeated) << "repeats heard: " << counter.repeats;
    EXPECT_EQ(fieldState(), "1 open ");
    EXPECT_TRUE(cocos2d::IMEDispatcher::sharedDispatcher()->isAnyDelegateAttachedWithIME());

    xdo("key Return");
    EXPECT_TRUE(framesUntil([&] { return counter.releases == 2; }, pump, limit, pause));
    EXPECT_EQ(fieldState(), "1 ended ");
    sdl.destroy();
}

// T (or Space) held on a real X server, whose press a listener answers by
// attaching a text field: the keyboard repeats the key, typing at each
// repeat, and the field gets none of it; the next keystroke types into it.
TEST_F(WindowInputScriptsTest, XKeyHeldThatAttachesATextFieldTypesNothingIntoIt)
{
    XvfbServer server;
    platform::window::SdlWindow sdl;
    ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-chat"));
    if (IsSkipped())
        return;
    ASSERT_EQ(run(R"(
        field = ccui.TextField:create('name', '', 12)
        scene:addChild(field)
        local keys = cc.EventListenerKeyboard:create()
        keys:registerScriptHandler(function(code) if code == chatKey then field:attachWithIME() end end, 38)
        cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(keys, 1)
    )"), "");
    KeyCounter counter;
    const auto pump = [&] { sdl.pumpEvents(); };
    const auto limit = std::chrono::seconds(20);
    const auto pause = std::chrono::milliseconds(10);
    const struct
    {
        const char* name; // xdotool's
        int code;         // the engine's
    } keys[] = {{"t", 143}, {"space", 59}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_EQ(run("field:didNotSelectSelf() field:setString('') chatKey = " + std::to_string(key.code)), "");
        counter.repeats = 0;
        counter.releases = 0;
        xdo(std::string("windowfocus --sync %1 keydown ") + key.name);
        // The server's delay, then its repeats: about 0.8 s.
        const bool repeated = framesUntil([&] { return counter.repeats >= 5; }, pump, limit, pause);
        xdo(std::string("keyup ") + key.name);
        EXPECT_TRUE(framesUntil([&] { return counter.releases == 1; }, pump, limit, pause));
        EXPECT_TRUE(repeated) << "repeats heard: " << counter.repeats;
        EXPECT_TRUE(cocos2d::IMEDispatcher::sharedDispatcher()->isAnyDelegateAttachedWithIME());
        xdo("key a");
        EXPECT_TRUE(framesUntil([&] { return counter.releases == 2; }, pump, limit, pause));
        EXPECT_EQ(run("return field:getString()"), "a");
    }
    sdl.destroy();
}

// A real window on an X server of its own, with the listeners of
// kPressListeners.
class XPressesTest : public WindowInputScriptsTest
{
protected:
    void SetUp() override
    {
        WindowInputScriptsTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startOnX(server, sdl, "Velmora-presses"));
        if (IsSkipped())
            return;
        ASSERT_EQ(run(kPressListeners), "");
        moves = cocos2d::EventListenerMouse::create();
        moves->onMouseMove = [this](cocos2d::EventMouse* event) { movedToX = static_cast<int>(event->getCursorX()); };
        cocos2d::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(moves, 3);
    }
    void TearDown() override
    {
        if (moves)
            cocos2d::Director::getInstance()->getEventDispatcher()->removeEventListener(moves);
        sdl.setKeyFilter(nullptr);
        sdl.destroy();
        WindowInputScriptsTest::TearDown();
    }

    // Pumps until a pointer move made now has reached the engine: the server
    // sends the window everything the test's input caused before it, so
    // nothing more of that comes after. The press listeners hear no moves.
    void pumpUntilAllCame()
    {
        const int x = movedToX == 150 ? 151 : 150;
        xdo("mousemove --window %1 " + std::to_string(x) + " 110");
        EXPECT_TRUE(pumpUntil([&] { return movedToX == x; })) << "the pointer's move did not come";
    }

    XvfbServer server;
    platform::window::SdlWindow sdl;
    cocos2d::EventListenerMouse* moves = nullptr;
    int movedToX = -1;
};

// Right held while F10 opens the window menu and Escape closes it: the
// game hears Right go up as the menu opens, as at a focus loss, and nothing
// at its real release. F10 held opens the menu once, however often the
// keyboard repeats it.
TEST_F(XPressesTest, KeyHeldAcrossTheWindowMenuIsLetGoAndF10HeldOpensItOnce)
{
    player::MenuModel model;
    sdl.setHandle(model.createWindow(true));
    std::vector<std::string> spoken;
    MenuKeyboardWalk walk(model, sdl, [&](const std::string& text) { spoken.push_back(text); });
    int f10Repeats = 0;
    sdl.setKeyFilter([&](int key, cocos2d::EventKeyboard::KeyCode code, bool pressed, bool repeat) {
        f10Repeats += key == platform::window::vk::F10 && repeat;
        return walk.onKey(key, code, pressed, repeat);
    });

    xdo("windowfocus --sync %1 keydown Right");
    EXPECT_TRUE(pumpUntil([&] { return run("return said()") == "down 27"; })) << run("return said()");
    xdo("keydown F10");
    EXPECT_TRUE(pumpUntil([&] { return f10Repeats >= 3; })) << "F10 did not repeat: " << f10Repeats;
    EXPECT_EQ(run("return said()"), "down 27, up 27") << "let go as the menu opened";
    xdo("keyup F10");
    EXPECT_TRUE(walk.isOpen());
    EXPECT_EQ(spoken.size(), 1u) << "opened at the press alone";
    xdo("keyup Right");
    EXPECT_TRUE(pumpUntil([&] { return !(platform::getAsyncKeyState(platform::window::vk::Right) & 0x8000); }));
    EXPECT_EQ(run("return said()"), "down 27, up 27");
    xdo("key Escape");
    EXPECT_TRUE(pumpUntil([&] { return !walk.isOpen(); }));
    pumpUntilAllCame();
    EXPECT_EQ(run("return said()"), "down 27, up 27");
    EXPECT_EQ(spoken.back(), MenuKeyboardWalk::kClosedWord);
}

// The left button held on a button as F10 opens the window menu: the
// button's touch is cancelled then, and letting go while the menu is open
// clicks nothing.
TEST_F(XPressesTest, ButtonHeldAsTheWindowMenuOpensIsCancelledAndClicksNothing)
{
    player::MenuModel model;
    sdl.setHandle(model.createWindow(true));
    MenuKeyboardWalk walk(model, sdl, [](const std::string&) {});
    sdl.setKeyFilter([&](int key, cocos2d::EventKeyboard::KeyCode code, bool pressed, bool repeat) {
        return walk.onKey(key, code, pressed, repeat);
    });
    ASSERT_EQ(run(R"(
        widgetHeard = {}
        local button = ccui.Button:create()
        button:ignoreContentAdaptWithSize(false)
        button:setContentSize({width = 160, height = 120})
        button:setPosition({x = 80, y = 60})
        button:setTouchEnabled(true)
        local names = {[0] = 'began', 'moved', 'ended', 'cancelled'}
        button:addTouchEventListener(function(_, kind) widgetHeard[#widgetHeard + 1] = names[kind] end)
        button:addClickEventListener(function() widgetHeard[#widgetHeard + 1] = 'click' end)
        scene:addChild(button)
        function widgetSaid() return table.concat(widgetHeard, ', ') end
    )"), "");
    cocos2d::Director::getInstance()->mainLoop(1.0f / 60);

    xdo("windowfocus --sync %1 mousemove --window %1 --sync 80 60 mousedown 1");
    EXPECT_TRUE(pumpUntil([&] { return run("return widgetSaid()") == "began"; })) << run("return widgetSaid()");
    xdo("key F10");
    EXPECT_TRUE(pumpUntil([&] { return walk.isOpen(); }));
    EXPECT_EQ(run("return widgetSaid()"), "began, cancelled");
    EXPECT_EQ(run("return said()"), "press 0, let go 0") << "the button goes up for the game as the menu opens";
    xdo("mouseup 1");
    // The menu closed after the release: the server sends the window the
    // release, the Escape and the pointer's move in that order.
    xdo("key Escape");
    EXPECT_TRUE(pumpUntil([&] { return !walk.isOpen(); }));
    pumpUntilAllCame();
    EXPECT_EQ(run("return widgetSaid()"), "began, cancelled") << "letting go is no click on the game";
    EXPECT_EQ(run("return said()"), "press 0, let go 0");
}

// Right held on a pushed scene whose own key listener pops it at the press,
// while the keyboard repeats Right: the popped scene's listener hears Right
// go up once, as its scene goes, and nothing of the repeats or the real
// release.
TEST_F(XPressesTest, KeyWhosePressPopsItsSceneIsReleasedOnceWhileTheKeyboardRepeats)
{
    KeyCounter counter;
    auto* director = cocos2d::Director::getInstance();
    const auto frame = [&] {
        sdl.pumpEvents();
        director->mainLoop(1.0f / 60);
    };
    ASSERT_EQ(run(R"(
        poppedHeard = {}
        local director = cc.Director:getInstance()
        local pushed = cc.Scene:create()
        local keys = cc.EventListenerKeyboard:create()
        keys:registerScriptHandler(function(code)
            poppedHeard[#poppedHeard + 1] = 'down ' .. code
            director:popScene()
        end, 38)
        keys:registerScriptHandler(function(code) poppedHeard[#poppedHeard + 1] = 'up ' .. code end, 39)
        director:getEventDispatcher():addEventListenerWithSceneGraphPriority(keys, pushed)
        director:pushScene(pushed)
        function poppedSaid() return table.concat(poppedHeard, ', ') end
    )"), "");
    ASSERT_TRUE(framesUntil(
        [&] { return run("return cc.Director:getInstance():getRunningScene() ~= scene") == "true"; }, frame, 20))
        << "the pushed scene shows";
    const auto limit = std::chrono::seconds(20);
    const auto pause = std::chrono::milliseconds(10);
    xdo("windowfocus --sync %1 keydown Right");
    EXPECT_TRUE(framesUntil([&] { return run("return poppedSaid()") == "down 27, up 27"; }, frame, limit, pause))
        << run("return poppedSaid()");
    EXPECT_TRUE(framesUntil([&] { return counter.repeats >= 5; }, frame, limit, pause))
        << "repeats heard: " << counter.repeats;
    xdo("keyup Right");
    EXPECT_TRUE(framesUntil([&] { return counter.releases == 1; }, frame, limit, pause));
    EXPECT_EQ(run("return poppedSaid()"), "down 27, up 27");
    EXPECT_EQ(run("return said()"), "down 27, up 27") << "the game's other listener hears the key as usual";
}

// The window menu opened with F10 closes, and says so, when the window
// loses the focus or the game is clicked: the next Down is the game's.
TEST_F(XPressesTest, WindowMenuClosesWhenTheWindowLosesTheFocusOrIsClicked)
{
    player::MenuModel model;
    sdl.setHandle(model.createWindow(true));
    std::vector<std::string> spoken;
    MenuKeyboardWalk walk(model, sdl, [&](const std::string& text) { spoken.push_back(text); });
    sdl.setKeyFilter([&](int key, cocos2d::EventKeyboard::KeyCode code, bool pressed, bool repeat) {
        return walk.onKey(key, code, pressed, repeat);
    });
    const struct
    {
        const char* name;
        const char* command; // a shell command
    } interruptions[] = {
        {"focus lost", "xdotool windowfocus $(xdotool search --maxdepth 0 '') >/dev/null 2>&1"},
        {"clicked", "xdotool search --sync --name Velmora-presses mousemove --window %1 --sync 40 30 click 1 "
                    ">/dev/null 2>&1"},
    };
    for (const auto& interruption : interruptions) {
        SCOPED_TRACE(interruption.name);
        xdo("windowfocus --sync %1 key F10");
        ASSERT_TRUE(pumpUntil([&] { return walk.isOpen(); }));
        spoken.clear();
        ASSERT_EQ(run("heard = {}"), "");
        ASSERT_TRUE(shellCommandSucceeds(interruption.command));
        EXPECT_TRUE(pumpUntil([&] { return !walk.isOpen(); }));
        EXPECT_EQ(spoken, std::vector<std::string>{MenuKeyboardWalk::kClosedWord});
        pumpUntilAllCame();
        EXPECT_EQ(run("return said()"), "") << "the click that closed the menu is the menu's";
        xdo("windowfocus --sync %1 key Down");
        EXPECT_TRUE(pumpUntil([&] { return run("return said()") == "down 29, up 29"; })) << run("return said()");
        EXPECT_EQ(spoken.size(), 1u) << "Down walked no menu: " << spoken.back();
    }
}

// Letters typed on a real X server while the window menu is open go
// nowhere, as the keys do; the first typed after it closed reach the field.
TEST_F(XPressesTest, TextTypedWhileTheWindowMenuIsOpenLeavesTheFieldAlone)
{
    player::MenuModel model;
    sdl.setHandle(model.createWindow(true));
    MenuKeyboardWalk walk(model, sdl, [](const std::string&) {});
    sdl.setKeyFilter([&](int key, cocos2d::EventKeyboard::KeyCode code, bool pressed, bool repeat) {
        return walk.onKey(key, code, pressed, repeat);
    });
    ASSERT_EQ(run("field = ccui.TextField:create('name', '', 12) field:setString('ab') scene:addChild(field) "
                  "field:attachWithIME()"),
              "");
    xdo("windowfocus --sync %1 key F10");
    ASSERT_TRUE(pumpUntil([&] { return walk.isOpen(); }));
    xdo("type xyz");
    xdo("key Escape");
    EXPECT_TRUE(pumpUntil([&] { return !walk.isOpen(); }));
    xdo("type q");
    EXPECT_TRUE(pumpUntil([&] { return run("return field:getString()") != "ab"; }));
    pumpUntilAllCame();
    EXPECT_EQ(run("return field:getString()"), "abq");
}

// Letters typed on a real X server while a fade brings in the scene of an
// attached field go nowhere, as input does while a transition runs; once it
// has ended the field takes what is typed.
TEST_F(XPressesTest, TextTypedDuringAFadeReachesNoField)
{
    auto* director = cocos2d::Director::getInstance();
    // Counts what the window hands on; kept by the filter, which the window keeps.
    auto typed = std::make_shared<int>(0);
    sdl.setTextFilter([typed] {
        ++*typed;
        return false;
    });
    ASSERT_EQ(run("local coming = cc.Scene:create() field = ccui.TextField:create('name', '', 12) "
                  "coming:addChild(field) field:attachWithIME() "
                  "cc.Director:getInstance():replaceScene(cc.TransitionFade:create(0.5, coming))"),
              "");
    for (int i = 0; i < 3; ++i)
        director->mainLoop(1.0f / 60);
    ASSERT_FALSE(director->getEventDispatcher()->isEnabled()) << "the fade runs";
    sdl.pumpEvents(); // the window starts taking text for the attached field
    xdo("windowfocus --sync %1 type cd");
    // The window hears the letters at once; the fade's frames wait.
    // The window hands each letter on as it takes it: nothing more of them
    // is left to come. (A pointer move would not be heard while the fade runs.)
    EXPECT_TRUE(pumpUntil([&] { return *typed >= 2; })) << *typed;
    EXPECT_EQ(run("return field:getString()"), "");
    EXPECT_TRUE(framesUntil([&] { return director->getEventDispatcher()->isEnabled(); },
                            [&] { director->mainLoop(1.0f / 60); }, 200));
    xdo("type q");
    EXPECT_TRUE(pumpUntil([&] { return run("return field:getString()") != ""; }));
    pumpUntilAllCame();
    EXPECT_EQ(run("return field:getString()"), "q");
}

// Left held and the left button pressed before a fade, both let go while it
// runs, Right pressed meanwhile: when it ends Left is released to the
// listener and the touch cancelled; Right's release afterwards is not heard.
TEST_F(XPressesTest, KeyAndTouchEndingDuringAFadeAreSettledWhenItEnds)
{
    auto* director = cocos2d::Director::getInstance();

    xdo("windowfocus --sync %1 keydown Left mousemove --window %1 --sync 40 30 mousedown 1");
    EXPECT_TRUE(pumpUntil([&] { return run("return said()") == "down 26, began, press 0"; }))
        << run("return said()");
    ASSERT_EQ(run("cc.Director:getInstance():replaceScene(cc.TransitionFade:create(0.5, cc.Scene:create()))"), "");
    for (int i = 0; i < 3; ++i)
        director->mainLoop(1.0f / 60);
    ASSERT_FALSE(director->getEventDispatcher()->isEnabled()) << "the fade runs";
    xdo("keyup Left mouseup 1 keydown Right");
    // The window hears them at once; the fade's frames wait.
    EXPECT_TRUE(pumpUntil([&] {
        return !(platform::getAsyncKeyState(platform::window::vk::Left) & 0x8000) && !sdl.isMouseButtonDown(0) &&
               (platform::getAsyncKeyState(platform::window::vk::Right) & 0x8000);
    }));
    EXPECT_EQ(run("return said()"), "down 26, began, press 0");
    EXPECT_TRUE(framesUntil([&] { return director->getEventDispatcher()->isEnabled(); },
                            [&] { director->mainLoop(1.0f / 60); }, 200));
    EXPECT_EQ(run("return said()"), "down 26, began, press 0, up 26, let go 0, cancelled");
    xdo("keyup Right");
    EXPECT_TRUE(pumpUntil([&] { return !(platform::getAsyncKeyState(platform::window::vk::Right) & 0x8000); }));
    pumpUntilAllCame();
    EXPECT_EQ(run("return said()"), "down 26, began, press 0, up 26, let go 0, cancelled");
}

// The left and right keys of a pair are two keys: pressed together they
// give two presses and two releases, and the pair's modifier stays down
// while either is held.
TEST_F(XPressesTest, LeftAndRightModifiersTogetherGiveTwoPressesAndTwoReleases)
{
    const struct
    {
        const char* left;
        const char* right;
        int virtualKey;
        const char* heard;
    } pairs[] = {
        {"Control_L", "Control_R", platform::vk::Control, "down 14, down 15, up 14, up 15"},
        {"Shift_L", "Shift_R", platform::vk::Shift, "down 12, down 13, up 12, up 13"},
    };
    xdo("windowfocus --sync %1");
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.right);
        ASSERT_EQ(run("heard = {}"), "");
        xdo(std::string("keydown ") + pair.left + " keydown " + pair.right);
        EXPECT_TRUE(pumpUntil([&] { return std::string(pair.heard).rfind(run("return said()"), 0) == 0 &&
                                           run("return #heard") == "2"; }))
            << run("return said()");
        xdo(std::string("keyup ") + pair.left);
        EXPECT_TRUE(pumpUntil([&] { return run("return #heard") == "3"; })) << run("return said()");
        EXPECT_TRUE(platform::getAsyncKeyState(pair.virtualKey) & 0x8000) << "the right one is still held";
        xdo(std::string("keyup ") + pair.right);
        EXPECT_TRUE(pumpUntil([&] { return run("return #heard") == "4"; })) << run("return said()");
        pumpUntilAllCame();
        EXPECT_EQ(run("return said()"), pair.heard);
        EXPECT_FALSE(platform::getAsyncKeyState(pair.virtualKey) & 0x8000);
    }
}

// The left button pressed, the window hidden, the button let go while it is
// hidden: the game hears the button go up and the touch cancelled when the
// window goes, and the next click is a whole click of its own.
TEST_F(XPressesTest, ButtonHeldWhileTheWindowIsHiddenIsReleased)
{
    xdo("mousemove --window %1 --sync 40 30 mousedown 1");
    EXPECT_TRUE(pumpUntil([&] { return run("return said()") == "began, press 0"; })) << run("return said()");
    xdo("windowunmap --sync %1");
    EXPECT_TRUE(pumpUntil([&] { return run("return #heard") == "4"; })) << run("return said()");
    xdo("mouseup 1 windowmap --sync %1");
    // Shown again before the click: the window, whose SDL still holds the
    // button down, looks at the button then and takes the next press for a
    // click of its own.
    ASSERT_TRUE(waitUntilXWindowTakesInput([&] { sdl.pumpEvents(); }, XFocus::NotNeeded));
    xdo("mousemove --window %1 40 30 click 1");
    EXPECT_TRUE(pumpUntil([&] { return run("return #heard") == "8"; })) << run("return said()");
    pumpUntilAllCame();
    EXPECT_EQ(run("return said()"), "began, press 0, cancelled, let go 0, began, press 0, ended, let go 0");
}

} // namespace

