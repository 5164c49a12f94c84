// cc.SimpleAudioEngine (over the recording back end) and ccexp.AudioEngine
// (over SDL's dummy driver) on the real Lua state.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bindings/BindingFixture.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/RecordingAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaModuleRegister.h"
#include "script/registry/ObjectRegistry.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "support/WaitUntil.h"

namespace {

using CocosDenshion::RecordingAudioBackend;
using CocosDenshion::SimpleAudioEngine;

// One Lua snippet and the text run must return for it; a snippet that returns nothing gives an
// empty string.
struct Case
{
    const char* code;
    const char* result;
};

// Shared base of both audio fixtures: it registers the two audio modules on the fixture's Lua
// state and removes the globals each test adds.
class AudioBindingTest : public bindingtest::BindingTest
{
protected:
    void SetUp() override
    {
        // Set before any test plays a sound, because SDL reads the variable when it opens its
        // audio subsystem.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        BindingTest::SetUp();
        lua_module_register_cocosdenshion(L);
        lua_module_register_audioengine(L);
        // The snapshot is taken after the modules are registered, so their class tables count as
        // present and survive TearDown. It holds its own name too, since globalsBefore exists
        // before the loop starts.
        run("globalsBefore = {} for k in pairs(_G) do globalsBefore[k] = true end");
    }

    // The globals a test made go, so the objects Lua owns are collected
    // (deleted) here rather than left in a state that is never closed.
    void TearDown() override
    {
        // The snapshot moves to a local first, so that its global can go as well. Setting existing
        // fields to nil during pairs is allowed in Lua. The collection has to run before
        // BindingTest::TearDown, while the state is still set up for the bindings.
        run("local before = globalsBefore globalsBefore = nil "
            "for k in pairs(_G) do if not before[k] then _G[k] = nil end end collectgarbage('collect')");
        BindingTest::TearDown();
    }

    // Rows run in order on one Lua state, so a row can use a global such as id that an earlier row
    // set.
    void expectCases(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases)
            EXPECT_EQ(run(c.code), c.result) << c.code;
    }
};

// Puts a recording back end under SimpleAudioEngine, so a test can check both what Lua gets back
// and which calls came through to the back end.
class SimpleAudioEngineBindingTest : public AudioBindingTest
{
protected:
    void SetUp() override
    {
        AudioBindingTest::SetUp();
        // An engine left from earlier is ended before the recorder is installed, so its closing
        // calls do not show up in this test's log.
        SimpleAudioEngine::end();
        SimpleAudioEngine::setBackend(backend);
    }

    void TearDown() override
    {
        // The engine ends while the recorder is still its back end; only then is the back end
        // reset, and the Lua side is cleaned up last.
        SimpleAudioEngine::end();
        SimpleAudioEngine::setBackend(nullptr);
        AudioBindingTest::TearDown();
    }

    // The back end's calls since the last look, joined by "; ".
    std::string calls()
    {
        std::string text;
        for (const std::string& call : backend->calls())
            text += (text.empty() ? "" : "; ") + call;
        // Clearing the log here means each look covers only the calls since the one before. The
        // order of the calls is kept in the joined text.
        backend->clearCalls();
        return text;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // recorder.
    std::shared_ptr<RecordingAudioBackend> backend = std::make_shared<RecordingAudioBackend>();
};

} // namespace

// The rows share one engine until the destroyInstance row, so their order matters. The volume of
// 0.5 set in one row is sent again by a later playMusic, where the first playMusic sent 1. An
// effects volume of 2 reaches the back end, and reads back, as 1. Arguments left out of playEffect
// arrive as loop=0, pitch=1, pan=0 and gain=1.
TEST_F(SimpleAudioEngineBindingTest, ShortNamesReachTheEngineMethods)
{
    struct Call
    {
        const char* code;
        const char* result;
        // The exact back end log expected for the row, empty when the snippet must not reach the
        // back end.
        const char* calls;
    } cases[] = {
        {"local e = cc.SimpleAudioEngine:getInstance() return e:playMusic('m.ogg') == e", "true",
         "playMusic m.ogg loop=0; setMusicVolume 1"},
        {"return cc.SimpleAudioEngine:getInstance():playEffect('e.wav') > 0", "true",
         "playEffect e.wav loop=0 pitch=1 pan=0 gain=1"},
        {"cc.SimpleAudioEngine:getInstance():playEffect('e.wav', true, 2)", "", "playEffect e.wav loop=1 pitch=2 pan=0 gain=1"},
        {"cc.SimpleAudioEngine:getInstance():playEffect('e.wav', false, 1, -0.5, 0.25)", "",
         "playEffect e.wav loop=0 pitch=1 pan=-0.5 gain=0.25"},
        {"cc.SimpleAudioEngine:getInstance():stopMusic(true)", "", "stopMusic release=1"},
        {"cc.SimpleAudioEngine:getInstance():stopMusic()", "", "stopMusic release=0"},
        {"local e = cc.SimpleAudioEngine:getInstance() e:preloadMusic('p.ogg') e:pauseMusic() e:resumeMusic() "
         "e:rewindMusic()",
         "", "preloadMusic p.ogg; pauseMusic; resumeMusic; rewindMusic"},
        {"local e = cc.SimpleAudioEngine:getInstance() e:pauseEffect(3) e:resumeEffect(3) e:stopEffect(3) "
         "e:pauseAllEffects() e:resumeAllEffects() e:stopAllEffects()",
         "", "pauseEffect 3; resumeEffect 3; stopEffect 3; pauseAllEffects; resumeAllEffects; stopAllEffects"},
        {"local e = cc.SimpleAudioEngine:getInstance() e:preloadEffect('x.wav') e:unloadEffect('x.wav')", "",
         "preloadEffect x.wav; unloadEffect x.wav"},
        {"local e = cc.SimpleAudioEngine:getInstance() e:setMusicVolume(0.5) return e:getMusicVolume()", "0.5",
         "setMusicVolume 0.5"},
        {"local e = cc.SimpleAudioEngine:getInstance() e:setEffectsVolume(2) return e:getEffectsVolume()", "1",
         "setEffectsVolume 1"},
        {"local e = cc.SimpleAudioEngine:getInstance() e:playMusic('m.ogg', true) return e:isMusicPlaying(), "
         "e:willPlayMusic()",
         "true, false", "playMusic m.ogg loop=1; setMusicVolume 0.5"},
        {"return cc.SimpleAudioEngine:destroyInstance() == cc.SimpleAudioEngine", "true",
         "stopAllEffects; stopMusic release=1"},
        {"return tolua.type(cc.SimpleAudioEngine:getInstance())", "\"cc.SimpleAudioEngine\"", ""},
    };
    for (const Call& c : cases) {
        EXPECT_EQ(run(c.code), c.result) << c.code;
        // calls() must run for every row, even one that expects nothing, because it also empties
        // the log for the next row.
        EXPECT_EQ(calls(), c.calls) << c.code;
    }
}

// The short names report the long engine names, so playMusic complains as playBackgroundMusic. The
// count leaves out the receiver: six values after the colon are reported as 6, and playEffect
// names 1 as expected although it takes up to five. Instance methods end the text with a space and
// a newline, the static getInstance and destroyInstance with a newline and a space.
TEST_F(SimpleAudioEngineBindingTest, ErrorsKeepTheEngineNames)
{
    expectCases({
        {"cc.SimpleAudioEngine:getInstance():playEffect('a', true, 1, 0, 1, 9)",
         "error: cc.SimpleAudioEngine:playEffect has wrong number of arguments: 6, was expecting 1 \n"},
        {"cc.SimpleAudioEngine:getInstance():pauseEffect('x')",
         "error: invalid arguments in function 'lua_cocos2dx_cocosdenshion_SimpleAudioEngine_pauseEffect'"},
        {"cc.SimpleAudioEngine:getInstance():playMusic()",
         "error: cc.SimpleAudioEngine:playBackgroundMusic has wrong number of arguments: 0, was expecting 1 \n"},
        {"cc.SimpleAudioEngine:getInstance():playMusic({})",
         "error: invalid arguments in function 'lua_cocos2dx_cocosdenshion_SimpleAudioEngine_playBackgroundMusic'"},
        {"cc.SimpleAudioEngine:getInstance():stopMusic(true, 1)",
         "error: cc.SimpleAudioEngine:stopBackgroundMusic has wrong number of arguments: 2, was expecting 0 \n"},
        {"cc.SimpleAudioEngine:getInstance():setMusicVolume()",
         "error: cc.SimpleAudioEngine:setBackgroundMusicVolume has wrong number of arguments: 0, was expecting 1 \n"},
        {"cc.SimpleAudioEngine:getInstance():isMusicPlaying(1)",
         "error: cc.SimpleAudioEngine:isBackgroundMusicPlaying has wrong number of arguments: 1, was expecting 0 \n"},
        {"cc.SimpleAudioEngine:getInstance(1)",
         "error: cc.SimpleAudioEngine:getInstance has wrong number of arguments: 1, was expecting 0\n "},
        {"cc.SimpleAudioEngine:destroyInstance(1)",
         "error: cc.SimpleAudioEngine:end has wrong number of arguments: 1, was expecting 0\n "},
    });
    // Refused calls must fail before they touch the back end, and getInstance by itself sends
    // nothing either.
    EXPECT_EQ(calls(), "");
}

namespace {

// Plays real WAV files through ccexp.AudioEngine and counts the Lua functions held for finish
// callbacks, so that a test can see whether each one is released.
class AudioEngineBindingTest : public AudioBindingTest
{
protected:
    void SetUp() override
    {
        AudioBindingTest::SetUp();
        // The short tone ends by itself soon enough for the callback tests, while the three-second
        // one is still playing when the next rows look at it. Both globals are set after the
        // snapshot, so TearDown removes them.
        setGlobal("SHORT", dir.write("short.wav", toneWav(0.1)));
        setGlobal("LONG", dir.write("long.wav", toneWav(3.0)));
    }

    void TearDown() override
    {
        // Ending the engine drops pending finish callbacks and releases their Lua functions, so it
        // has to happen while the Lua state is still in use.
        cocos2d::experimental::AudioEngine::end();
        AudioBindingTest::TearDown();
    }

    void setGlobal(const char* name, const std::string& value)
    {
        // Pushed with its length, so the value reaches Lua whole whatever bytes it holds.
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }

    // Runs frames until the Lua expression is true, at most ten seconds.
    bool frameUntil(const std::string& expression)
    {
        // Steps the director's scheduler by hand, 1/60 s at a time, since no main loop runs here.
        // An expression that raises an error yields text other than "true" and so counts as not
        // true yet.
        return framesUntil([&] { return run("return " + expression) == "true"; },
                           [] { cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60); },
                           std::chrono::seconds(10), std::chrono::milliseconds(5));
    }

    // Lua functions held by handler ids.
    int heldFunctions()
    {
        // Counts the entries of the registry table that maps handler ids to Lua functions. Tests
        // compare the result with a count taken at their start, so functions held by others do not
        // matter.
        lua_pushstring(L, TOLUA_REFID_FUNCTION_MAPPING);
        lua_rawget(L, LUA_REGISTRYINDEX);
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            ++count;
            // Pops only the value; the key stays on the stack because lua_next needs it to find
            // the next entry.
            lua_pop(L, 1);
        }
        // The last lua_next has already popped its key, so only the mapping table is left to
        // remove, and the stack ends at the height it had.
        lua_pop(L, 1);
        return count;
    }

    // Deleted with the fixture object, after TearDown has ended the engine that plays its files.
    TempDir dir;
};

} // namespace

// Most rows act on the id of an earlier row. The states seen are 1 while playing, 2 while paused
// and -1 once stopped. Seeking to 1.5 works in the three-second file and to 5 fails. The position
// is compared within 0.05 because the sound plays on between rows. A limit of 0 is refused and
// leaves 4 in place, and the last row lifts the limit to 24 again.
TEST_F(AudioEngineBindingTest, PlayStateAndControls)
{
    expectCases({
        {"return ccexp.AudioEngine:lazyInit()", "true"},
        {"id = ccexp.AudioEngine:play2d(LONG) return id > 0, ccexp.AudioEngine:getState(id), "
         "ccexp.AudioEngine:isLoop(id), ccexp.AudioEngine:getVolume(id), ccexp.AudioEngine:getProfile(id)",
         "true, 1, false, 1, nil"}, // a number is looked up as a profile name
        {"return ccexp.AudioEngine:getDuration(id)", "3"},
        {"return ccexp.AudioEngine:stop(id) == ccexp.AudioEngine, ccexp.AudioEngine:getState(id)", "true, -1"},
        {"id = ccexp.AudioEngine:play2d(LONG, true, 0.5, nil) return ccexp.AudioEngine:isLoop(id), "
         "ccexp.AudioEngine:getVolume(id)",
         "true, 0.5"},
        {"ccexp.AudioEngine:pause(id) return ccexp.AudioEngine:getState(id)", "2"},
        {"ccexp.AudioEngine:resume(id) return ccexp.AudioEngine:getState(id)", "1"},
        {"ccexp.AudioEngine:setLoop(id, false) ccexp.AudioEngine:setVolume(id, 0.25) return "
         "ccexp.AudioEngine:isLoop(id), ccexp.AudioEngine:getVolume(id)",
         "false, 0.25"},
        {"return ccexp.AudioEngine:setCurrentTime(id, 1.5), ccexp.AudioEngine:setCurrentTime(id, 5)", "true, false"},
        {"return math.abs(ccexp.AudioEngine:getCurrentTime(id) - 1.5) < 0.05", "true"},
        {"return ccexp.AudioEngine:pauseAll() == ccexp.AudioEngine, ccexp.AudioEngine:getState(id)", "true, 2"},
        {"ccexp.AudioEngine:resumeAll() ccexp.AudioEngine:stopAll() return ccexp.AudioEngine:getState(id)", "-1"},
        {"return ccexp.AudioEngine:play2d(SHORT .. '.absent')", "-1"},
        {"return ccexp.AudioEngine:setMaxAudioInstance(4), ccexp.AudioEngine:getMaxAudioInstance()", "true, 4"},
        {"return ccexp.AudioEngine:setMaxAudioInstance(0), ccexp.AudioEngine:getMaxAudioInstance()", "false, 4"},
        {"return ccexp.AudioEngine:uncache(LONG) == ccexp.AudioEngine, ccexp.AudioEngine:uncacheAll() == "
         "ccexp.AudioEngine",
         "true, true"},
        {"return ccexp.AudioEngine:getVolume(12345), ccexp.AudioEngine:getDuration(12345)", "0, -1"},
        {"return ccexp.AudioEngine:play2d(LONG, false, 1, nil, 1)",
         "error: ccexp.AudioEngine:play2d has wrong number of arguments: 5, was expecting 1\n "},
        {"return ccexp.AudioEngine:getState()",
         "error: ccexp.AudioEngine:getState has wrong number of arguments: 0, was expecting 1\n "},
        {"return ccexp.AudioEngine:play2d(LONG, false, 1, 7)",
         "error: invalid arguments in function 'lua_cocos2dx_audioengine_AudioEngine_play2d'"},
        {"return ccexp.AudioEngine:getProfile()",
         "error: ccexp.AudioEngine:getProfile has wrong number of arguments: 0, was expecting 1"},
        {"return ccexp.AudioEngine:setMaxAudioInstance(24)", "true"},
    });
}

// Field writes convert: 3.9 is cut to 3, the number 12 becomes the name "12", and -1 wraps to
// 4294967295, which is 2^32 - 1. A nil name leaves the old one. Profile 'a' is unknown until a
// sound is played with it; with maxInstances 2, the third play returns -1. Looking up the number 3
// finds the profile named '3'.
TEST_F(AudioEngineBindingTest, ProfilesByNameLimitInstances)
{
    expectCases({
        {"local p = ccexp.AudioProfile:new() return p.name, p.maxInstances, p.minDelay, tolua.type(p)",
         "\"\", 0, 0, \"ccexp.AudioProfile\""},
        {"p = ccexp.AudioProfile:new() p.maxInstances = 3.9 p.minDelay = 0.25 p.name = 12 "
         "return p.maxInstances, p.minDelay, p.name",
         "3, 0.25, \"12\""},
        {"p.name = nil p.maxInstances = -1 return p.name, p.maxInstances", "\"12\", 4294967295"},
        // A delay that is not finite is refused (NaN let every start through).
        {"p.minDelay = 0/0 p.minDelay = math.huge p.minDelay = -math.huge return p.minDelay", "0.25"},
        {"return ccexp.AudioProfile:new(1)",
         "error: ccexp.AudioProfile:AudioProfile has wrong number of arguments: 1, was expecting 0 \n"},
        {"return ccexp.AudioEngine:getProfile('a')", "nil"},
        {"local a = ccexp.AudioProfile:new() a.name = 'a' a.maxInstances = 2 "
         "return ccexp.AudioEngine:play2d(LONG, false, 1, a) > 0, ccexp.AudioEngine:play2d(LONG, false, 1, a) > 0, "
         "ccexp.AudioEngine:play2d(LONG, false, 1, a)",
         "true, true, -1"},
        {"local a = ccexp.AudioEngine:getProfile('a') return a.name, a.maxInstances", "\"a\", 2"},
        {"local three = ccexp.AudioProfile:new() three.name = '3' ccexp.AudioEngine:play2d(SHORT, false, 1, three) "
         "return ccexp.AudioEngine:getProfile(3).name",
         "\"3\""},
        {"local d = ccexp.AudioEngine:getDefaultProfile() return tolua.type(d), d.maxInstances", "\"ccexp.AudioProfile\", 0"},
    });
}

TEST_F(AudioEngineBindingTest, FinishCallbackGetsIdAndPathOnceThenReleasesIt)
{
    const int before = heldFunctions();
    ASSERT_EQ(run("finished = {} id = ccexp.AudioEngine:play2d(SHORT) "
                  "return ccexp.AudioEngine:setFinishCallback(id, function(i, p) finished[#finished + 1] = {i, p} end)"),
              "");
    // The engine holds exactly one function for the pending callback.
    EXPECT_EQ(heldFunctions(), before + 1);
    ASSERT_TRUE(frameUntil("#finished > 0"));
    // The callback gets the id play2d returned and the path as it was passed in.
    EXPECT_EQ(run("return finished[1][1] == id, finished[1][2] == SHORT, #finished"), "true, true, 1");
    EXPECT_EQ(heldFunctions(), before);
    EXPECT_EQ(run("return ccexp.AudioEngine:getState(id)"), "-1");
}

TEST_F(AudioEngineBindingTest, FinishCallbackEdges)
{
    // The baseline that every case below must return to, whichever way its callback ends.
    const int before = heldFunctions();
    // Dropped uncalled by stop, uncache or end: the function is released.
    for (const char* drop : {"ccexp.AudioEngine:stop(id)", "ccexp.AudioEngine:uncache(SHORT)",
                             "ccexp.AudioEngine:uncacheAll()", "ccexp.AudioEngine:stopAll()",
                             "ccexp.AudioEngine['end'](ccexp.AudioEngine)"}) {
        // The method named end has to be called through brackets, because end is a reserved word
        // in Lua.
        ASSERT_EQ(run("called = false id = ccexp.AudioEngine:play2d(SHORT) "
                      "ccexp.AudioEngine:setFinishCallback(id, function() called = true end) " +
                      std::string(drop)),
                  "")
            << drop;
        // No frame runs between the drop and this count, so the function must be released inside
        // the dropping call itself.
        EXPECT_EQ(heldFunctions(), before) << drop;
    }

    // An error in the handler is reported by the stack; the function is released all the same.
    ASSERT_EQ(run("ran = false id = ccexp.AudioEngine:play2d(SHORT) ccexp.AudioEngine:setFinishCallback(id, function() "
                  "ran = true error('boom') end)"),
              "");
    // The flag is set before the handler raises, so the wait ends even though the handler never
    // finishes.
    ASSERT_TRUE(frameUntil("ran == true"));
    EXPECT_EQ(heldFunctions(), before);

    // A handler that is not a function: the sound ends quietly.
    ASSERT_EQ(run("id = ccexp.AudioEngine:play2d(SHORT) ccexp.AudioEngine:setFinishCallback(id, 5)"), "");
    // There is no Lua function here that could set a flag, so the wait watches the sound's state
    // instead.
    ASSERT_TRUE(frameUntil("ccexp.AudioEngine:getState(id) == -1"));

    expectCases({
        {"ccexp.AudioEngine:setFinishCallback(1, print, 3)",
         "error: ccexp.AudioEngine:setFinishCallback has wrong number of arguments: 3, was expecting 2\n "},
        {"ccexp.AudioEngine:setFinishCallback('x', print)",
         "error: invalid arguments in function 'lua_cocos2dx_audioengine_AudioEngine_setFinishCallback'"},
        {"return ccexp.AudioEngine:setFinishCallback(424242, print)", ""},
    });
    // Neither the refused calls nor the one with an unknown id may leave print held.
    EXPECT_EQ(heldFunctions(), before);
}
