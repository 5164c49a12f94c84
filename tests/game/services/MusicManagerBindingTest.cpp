/*
 * Tests the Lua binding of MusicManager: argument counts, conversions, the self check and results.
 * SetUp registers the class on the engine's Lua state, and tests run chunks through run() or
 * eval(), which turn a Lua error into text to compare. The state belongs to the engine and
 * outlives a test, so script globals such as mm remain, while TearDown releases the MusicManager
 * so that the next test starts with a new one. The table kMethods drives the checks that are the
 * same for each method.
 */
#include "bindings/game/MusicManager_bindings.h"

#include "ServicesFixture.h"
#include "engine/base/ScriptSupport.h"
#include "game/services/GestureMode.h"
#include "game/services/MusicManager.h"
#include "platform/ProgramPaths.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "support/TempDir.h"

extern "C" {
#include <lauxlib.h>
}

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The engine's Lua state with the MusicManager class, the program folder in
// a temp directory.
class MusicManagerBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a test creates the MusicManager, so Setting.ini is written and read back in
        // the temp folder.
        platform::setProgramFileOverride(dir.file("Orvane"));
        SetGesturesMode(false);
        CocosDenshion::SimpleAudioEngine::end();
        audioRecorder().clearCalls();
        audioRecorder().setMusicStarts(true);
        cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_MusicManager_register_all(L);
    }
    void TearDown() override
    {
        lua_settop(L, 0);
        // Asks first, as a test may have released the object itself or not have created one.
        if (MusicManager::hasInstance())
            MusicManager::getInstance()->release();
        platform::setProgramFileOverride("");
        SetGesturesMode(false);
    }

    // Runs a chunk under pcall: "" on success, else the error text without
    // the position Lua puts in front of it ("[string ...]:1: ").
    std::string run(const std::string& chunk)
    {
        std::string error = runRaw(chunk);
        // The prefix is matched whole, so chunks should be short single lines: Lua shortens longer
        // names with "..." and the position would then stay in the text.
        const std::string where = "[string \"" + chunk + "\"]:1: ";
        if (error.rfind(where, 0) == 0)
            error.erase(0, where.size());
        return error;
    }
    std::string runRaw(const std::string& chunk)
    {
        // Loading and calling both leave one error value on the stack when they fail, which is
        // popped here. lua_tostring returns null for a table or nil, so chunks must raise strings.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    // The value of a Lua expression as text ("nil", "true", "5", "s").
    std::string eval(const std::string& expression)
    {
        // run() discards results, so the value travels through a global, as text because tostring
        // also covers nil and booleans.
        std::string error = run("__value = tostring(" + expression + ")");
        if (!error.empty())
            return "error: " + error;
        lua_getglobal(L, "__value");
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }

    TempDir dir;
    lua_State* L = nullptr;
};

struct Method
{
    const char* name;
    int arguments;        // expected after self
    const char* argument; // a valid Lua argument, for methods that take one
};

// One row per method besides getInstance. An argument must be one the method accepts, since the
// count test also makes the correct call and expects no error.
const Method kMethods[] = {
    {"playBgMusic", 1, "'nowhere/song.mp3'"},
    {"preloadBgMusic", 1, "'nowhere/song.mp3'"},
    {"StopBgMusic", 0, nullptr},
    {"StopAllEffect", 0, nullptr},
    {"preloadEffect", 1, "'nowhere/a.wav'"},
    {"PlayEffect", 1, "'nowhere/a.wav'"},
    {"PlayPeopleEffect", 1, "'nowhere/v.wav'"},
    {"GetPlayingMusic", 0, nullptr},
    {"GetSettingIni", 0, nullptr},
    {"SaveSettingIni", 0, nullptr},
    {"SetBgSoundVolume", 1, "0.5"},
    {"GetBgSoundVolume", 0, nullptr},
    {"SetEffectSoundVolume", 1, "0.5"},
    {"GetEffectSoundVolume", 0, nullptr},
    {"SetPeopleEffectSoundVolume", 1, "0.5"},
    {"GetPeopleEffectSoundVolume", 0, nullptr},
    {"SetTTSSoundVolume", 1, "4"},
    {"GetTTSSoundVomume", 0, nullptr},
    {"SetTTSSpeed", 1, "6"},
    {"GetTTSSpeed", 0, nullptr},
    {"SetTTSPitch", 1, "6"},
    {"GetTTSPitch", 0, nullptr},
    {"SetFinger", 1, "1"},
    {"GetFinger", 0, nullptr},
    {"SetImage", 1, "2"},
    {"GetImage", 0, nullptr},
    {"SetWindowsSizeType", 1, "2"},
    {"GetWindowsSizeType", 0, nullptr},
    {"SetIsOpenBgSound", 1, "true"},
    {"GetIsOpenBgSound", 0, nullptr},
    {"SetIsOpenEffectSound", 1, "true"},
    {"GetIsOpenEffectSound", 0, nullptr},
    {"SetIsOpenPeopleEffectSound", 1, "true"},
    {"GetIsOpenPeopleEffectSound", 0, nullptr},
    {"SetIsOpenTTSSound", 1, "true"},
    {"GetIsOpenTTSSound", 0, nullptr},
};

} // namespace

TEST_F(MusicManagerBindingTest, GetInstanceGivesTheSameObject)
{
    // rawequal ignores metamethods, so both calls must return the same userdata.
    EXPECT_EQ(eval("rawequal(MusicManager:getInstance(), MusicManager:getInstance())"), "true");
    EXPECT_EQ(eval("tolua.type(MusicManager:getInstance())"), "MusicManager");
    EXPECT_EQ(run("MusicManager:getInstance(1)"),
              "MusicManager:getInstance has wrong number of arguments: 1, was expecting 0\n ");
}

TEST_F(MusicManagerBindingTest, EveryMethodChecksItsArgumentCount)
{
    ASSERT_EQ(run("mm = MusicManager:getInstance()"), "");
    // getInstance plus the 36 rows of kMethods make 37, so a row dropped from the table is
    // noticed.
    int registered = 1; // getInstance
    for (const Method& m : kMethods) {
        ++registered;
        const std::string lua = std::string("MusicManager:") + m.name;
        if (m.arguments == 0) {
            EXPECT_EQ(run(std::string("mm:") + m.name + "(1)"),
                      lua + " has wrong number of arguments: 1, was expecting 0 \n");
            EXPECT_EQ(run(std::string("mm:") + m.name + "()"), "") << m.name;
        } else {
            EXPECT_EQ(run(std::string("mm:") + m.name + "()"),
                      lua + " has wrong number of arguments: 0, was expecting 1 \n");
            EXPECT_EQ(run(std::string("mm:") + m.name + "(" + m.argument + ")"), "") << m.name;
        }
    }
    EXPECT_EQ(registered, 37);
    // playBgMusic also takes an optional second argument, but the message for three still says 1.
    EXPECT_EQ(run("mm:playBgMusic('a', true, 3)"),
              "MusicManager:playBgMusic has wrong number of arguments: 3, was expecting 1 \n");
}

TEST_F(MusicManagerBindingTest, ArgumentsThatDoNotConvertNameTheFunction)
{
    ASSERT_EQ(run("mm = MusicManager:getInstance()"), "");
    for (const Method& m : kMethods) {
        if (m.arguments == 0)
            continue;
        // A table converts to no string, number or boolean, so the count check passes and the
        // conversion fails.
        EXPECT_EQ(run(std::string("mm:") + m.name + "({})"),
                  std::string("invalid arguments in function 'lua_MusicManager_MusicManager_") + m.name + "'");
    }
    EXPECT_EQ(run("mm:playBgMusic('a', {})"), "invalid arguments in function 'lua_MusicManager_MusicManager_playBgMusic'");
}

TEST_F(MusicManagerBindingTest, SelfMustBeALiveMusicManager)
{
    EXPECT_NE(run("MusicManager.GetFinger(5)"), "");
    EXPECT_NE(run("MusicManager.GetFinger({})"), "");
    EXPECT_NE(run("MusicManager.GetFinger()"), "");
    ASSERT_EQ(run("kept = MusicManager:getInstance()"), "");
    MusicManager::getInstance()->release(); // the engine destroys the object
    // Lua still holds its userdata after the C++ object is gone; it now counts as null, and a
    // method call on it must raise an error.
    EXPECT_EQ(eval("tolua.isnull(kept)"), "true");
    EXPECT_NE(run("kept:GetFinger()"), "");
}

TEST_F(MusicManagerBindingTest, ResultsAndConversions)
{
    ASSERT_EQ(run("mm = MusicManager:getInstance()"), "");
    EXPECT_EQ(eval("mm:GetTTSSoundVomume()"), "5");
    EXPECT_EQ(eval("type(mm:GetIsOpenBgSound())"), "boolean");
    EXPECT_EQ(eval("mm:GetBgSoundVolume()"), "0.20000000298023"); // the float 0.2
    // The number is cut to an integer, 7.9 to 7, and the setter returns self, which allows
    // chaining.
    EXPECT_EQ(eval("rawequal(mm:SetTTSSpeed(7.9), mm)"), "true");
    EXPECT_EQ(eval("mm:GetTTSSpeed()"), "7");
    EXPECT_EQ(eval("mm:SetIsOpenEffectSound(false):GetIsOpenEffectSound()"), "false");

    audioRecorder().clearCalls();
    ASSERT_EQ(run("mm:playBgMusic('nowhere/a.mp3') mm:playBgMusic('nowhere/b.mp3', true)"), "");
    // Two other recorded calls lie between the two playMusic entries, hence 0 and 3. Without the
    // second argument the music does not loop.
    EXPECT_EQ(audioRecorder().calls()[0], "playMusic nowhere/a.mp3 loop=0");
    EXPECT_EQ(audioRecorder().calls()[3], "playMusic nowhere/b.mp3 loop=1");
    EXPECT_EQ(eval("mm:GetPlayingMusic()"), "nowhere/b.mp3");
}

TEST_F(MusicManagerBindingTest, SetterResultChainsIntoSave)
{
    ASSERT_EQ(run("MusicManager:getInstance():SetFinger(1):SaveSettingIni()"), "");
    std::ifstream in(dir.file("Setting.ini"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // rfind from position 0 tests for a prefix. Setting and saving leave gesture mode off; reading
    // the file back switches it on from finger 1.
    EXPECT_EQ(text.str().rfind("{\"finger\":1,", 0), 0u) << text.str();
    EXPECT_FALSE(GetGesturesMode());
    ASSERT_EQ(run("MusicManager:getInstance():GetSettingIni()"), "");
    EXPECT_TRUE(GetGesturesMode());
}
