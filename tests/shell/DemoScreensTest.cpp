// The bundled demo's screens in the program's own Lua state: what a player
// hears is also what the screen draws. The test plays the server's part
// through the globals the program calls (DispatchEvent, DispatchTask,
// ShowMsgPromtLayer); speech and requests are recorded in Lua.

#include <gtest/gtest.h>

#include <string>

#include "engine/cocos2d.h"
#include "script/LuaEngine.h"
#include "shell/AppDelegate.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <unistd.h>

extern "C" {
#include "lauxlib.h"
}

namespace {

// Drives the demo's screens through its Lua globals and compares what is spoken with what is
// drawn. This chunk replaces the MemComm speech and network functions with recorders, so said and
// requests hold what the demo uttered and asked for, in order. The fixture starts the demo in a
// temporary folder with a real director and view, choose plays the player's input, eval reads the
// state back as text, and frame runs one turn of the main loop. The recorders must be in place
// before Demo.start, whose first utterance is already checked.
const char* const kRecorders = R"(
said = {}
local function record(text) said[#said + 1] = tostring(text); return 1 end
MemComm.TextToSound = record
MemComm.TextToSoundCache = record
requests = {}
MemComm.RequestEvent = function(command, size, text) requests[#requests + 1] = command; return 1 end
MemComm.HttpGetUrl = function() return 0 end
MemComm.ConnectServer = function() return 1 end
function lastSaid() return said[#said] end
function drawnText(screen, index) return screen.itemLabels[screen.items[index]]:getString() end
)";

class DemoScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings screen writes Setting.ini where the game runs.
        ASSERT_TRUE(getcwd(previousFolder, sizeof previousFolder));
        // The folder is process-wide state: TearDown changes back to the saved one, or later tests
        // would run inside a temporary folder.
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        setenv("SDL_AUDIODRIVER", "dummy", 1); // the demo's sounds need no sound card
        view = cocos2d::GLViewImpl::createWithRect("demo", cocos2d::Rect(0, 0, 960, 640), 1.0f);
        // Holds the view beyond the clearing of the autorelease pool in TearDown, which gives this
        // reference back.
        view->retain();
        cocos2d::Director::getInstance()->setOpenGLView(view);
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_program_bindings_register(L);
        lua_settop(L, 0);
        // The demo folder is put in front of package.path so that require finds the demo's own
        // modules first. The path, the recorders and the start form one chunk, so an error in any
        // of them appears as the text compared here.
        ASSERT_EQ(eval(std::string("package.path = '") + ORVANE_SOURCE_DIR + "/demo/?.lua;' .. package.path\n" +
                       kRecorders + "Demo = require('src.demo.Demo'); Demo.start(); return 'started'"),
                  "started");
        frame();
    }
    void TearDown() override
    {
        // Makes the next require run both modules again instead of returning the tables this test
        // has changed.
        eval("package.loaded['src.demo.Demo'] = nil; package.loaded['src.demo.Net'] = nil; return ''");
        cocos2d::Director::getInstance()->end();
        // end only asks the director to stop; the clean-up happens in the next turn of the main
        // loop. That turn and the clearing of the pool come before the script engine is removed,
        // while objects with Lua handlers can still reach it.
        frame();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
        view->release();
        cocos2d::Director::destroyInstance();
        EXPECT_EQ(chdir(previousFolder), 0);
    }

    void frame() { cocos2d::Director::getInstance()->mainLoop(1.0f / 60); }

    // tostring of what the chunk returns, or "error: ..." when it fails.
    std::string eval(const std::string& chunk)
    {
        const std::string wrapped = "return tostring((function() " + chunk + " end)())";
        std::string result;
        if (luaL_dostring(L, wrapped.c_str()) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }

    // Moves the focus `steps` items on, then chooses the focused item.
    std::string choose(int steps)
    {
        // A new screen starts with no item focused, so one step reaches the first item and two the
        // second. Demo.current is read again after the trigger, so the title returned is that of
        // the screen the choice led to.
        return eval("for _ = 1, " + std::to_string(steps) +
                    " do Demo.current.layer:SoundNextText() end; Demo.current.layer:TriggerEvent(); return Demo.current.title");
    }

    TempDir folder;
    char previousFolder[4096] = {};
    cocos2d::GLView* view = nullptr;
    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(DemoScreensTest, ScreensSayTheirTitleAndNumberOfItemsAsTheReadmeShows)
{
    EXPECT_EQ(eval("return said[1]"), "维尔莫拉, 主菜单, 共4项");
    EXPECT_EQ(eval("Demo.current.layer:SoundNextText(); Demo.current:sayWhere(); return lastSaid()"),
              "维尔莫拉, 主菜单, 共4项, 进入大厅");
    ASSERT_EQ(choose(1), "设置") << "the focus was on the first item";
    EXPECT_EQ(eval("Demo.current.layer:SoundNextText(); Demo.current:sayWhere(); return lastSaid()"),
              "设置, 共3项, 背景音乐, 开");
}

TEST_F(DemoScreensTest, ASettingsToggleRedrawsItsItemWithTheSpokenState)
{
    ASSERT_EQ(choose(2), "设置");
    // Two rounds switch the setting there and back, so both directions are covered whatever the
    // starting state. The first round needs two steps to reach the second item; the second
    // triggers at once because the focus has stayed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string before = eval("return drawnText(Demo.current, 2)");
        // The second item (sound effects) is chosen again: the focus stays on it.
        ASSERT_EQ(eval(round == 0 ? "local l = Demo.current.layer; l:SoundNextText(); l:SoundNextText(); "
                                    "l:TriggerEvent(); return 1"
                                  : "Demo.current.layer:TriggerEvent(); return 1"),
                  "1");
        frame();
        const std::string spoken = eval("return lastSaid()");
        // Either state is accepted here; the comparison with the text from before the choice is
        // what proves that it changed.
        EXPECT_TRUE(spoken == "音效, 开" || spoken == "音效, 关") << spoken;
        EXPECT_EQ(eval("return drawnText(Demo.current, 2)"), spoken);
        EXPECT_NE(eval("return drawnText(Demo.current, 2)"), before);
    }
}

TEST_F(DemoScreensTest, TheLobbyDrawsWhatTheGameSays)
{
    ASSERT_EQ(choose(1), "维尔莫拉, 主菜单"); // connecting: the lobby waits for the server
    // The server's part in order: the address and session, the event, then the welcome. Only after
    // that is the current screen the lobby.
    EXPECT_EQ(eval("GetServerData('127.0.0.1', 7610, 'session'); DispatchEvent(nil, 3); "
                   "DispatchTask(1, '欢迎, 新玩家'); return Demo.current.title"),
              "大厅");
    // The three tables in the answer, one per line, go with two further items to make five. The
    // doubled backslash leaves the line break for Lua to interpret inside its quoted string.
    EXPECT_EQ(eval("DispatchTask(2, '翡翠桌\\n琥珀桌\\n月光桌'); return #Demo.current.items"), "5");
    frame();

    struct Case
    {
        int steps; // from the focused item
        int command;
        const char* answer;
    };
    // Steps add up because the focus stays between the cases: one step reaches the first item,
    // which sends command 3, and three more reach the fourth, which sends command 4.
    const Case cases[] = {
        {1, 3, "你坐到了翡翠桌"},
        {3, 4, "你掷出了 5 点"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        choose(c.steps);
        EXPECT_EQ(eval("return requests[#requests]"), std::to_string(c.command));
        // The answer is placed between single quotes in Lua source, so a case's text must not
        // contain a quote or a backslash.
        eval("DispatchTask(" + std::to_string(c.command) + ", '" + c.answer + "'); return ''");
        frame();
        EXPECT_EQ(eval("return lastSaid()"), c.answer);
        // The "and" turns a missing label into the text "nil", so the test fails on a readable
        // comparison instead of a Lua error.
        EXPECT_EQ(eval("return Demo.current.messageLabel and Demo.current.messageLabel:getString()"), c.answer);
    }
}

TEST_F(DemoScreensTest, TheGatewaysFailureIsSpoken)
{
    EXPECT_EQ(eval("ShowMsgPromtLayer('网关无法访问'); return lastSaid()"), "网关无法访问");
}

} // namespace
