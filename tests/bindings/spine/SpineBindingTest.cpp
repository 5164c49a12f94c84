// Module sp from Lua: the generated skeleton classes, the hand-written
// create, setAnimation, addAnimation and setBlendFunc, and the Lua event
// handlers over virtual time.

#include <string>
#include <utility>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/Director.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Scheduler.h"
#include "engine/spine/SkeletonAnimation.h"
#include "bindings/ModuleEntries.h"
#include "script/ScriptHandlerMgr.h"
#include "support/LogCapture.h"
#include "support/SkeletonFixture.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Globals: S and A (the fixture's files), node (an sp.SkeletonAnimation),
// calls (what the handlers saw), record(kind) (a handler that notes its
// event table with a tag) and advance(seconds) (node updates of 1/64 s).
const char kSetUp[] = R"lua(
node = sp.SkeletonAnimation:create(S, A)
calls = {}
function record(tag)
    return function(event) calls[#calls + 1] = tag .. dump(event) end
end
function advance(seconds)
    for i = 1, math.floor(seconds * 64 + 0.5) do node:update(1 / 64) end
end
)lua";

// Each test starts with one animation node that both sides reach: Lua as the global node, C++ as
// the member of the same name. Tests send Lua chunks through run, compare the text that comes
// back, and look at the C++ node or the handler manager where the text can't show the effect.
class SpineBindingTest : public BindingTest
{
protected:
    // The order matters: the base set-up comes before the first use of L, the module must be
    // registered before the script can name sp, and S and A must be set before the script passes
    // them to create.
    void SetUp() override
    {
        BindingTest::SetUp();
        lua_module_register_spine(L);
        lua_pushstring(L, files.skeleton.c_str());
        lua_setglobal(L, "S");
        lua_pushstring(L, files.atlas.c_str());
        lua_setglobal(L, "A");
        // A failing chunk leaves its message on top of the stack, which is what gets printed. The
        // fatal assertion also keeps the test body from running without its globals.
        ASSERT_EQ(luaL_dostring(L, kSetUp), 0) << lua_tostring(L, -1);
        for (const char* name : {"S", "A", "node", "calls", "record", "advance"})
            globals.emplace_back(name);
        lua_getglobal(L, "node");
        // The call checks no class, because it is given a stack slot and a default but no type
        // name. The static_cast therefore relies on the script having stored an
        // sp.SkeletonAnimation in node.
        node = static_cast<spine::SkeletonAnimation*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        ASSERT_NE(node, nullptr);
        // The node from create otherwise lives only as long as the autorelease pool's reference.
        // This extra one keeps the pointer valid when a test clears the pool.
        node->retain();
        kept.push_back(node);
    }

    // The cases share one Lua state and one node and run in order, so a case may build on what an
    // earlier one left behind. A mismatch doesn't stop the list, and the printed code tells which
    // case it was.
    void expectAll(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    // Gives the id stored for the fixture's node under that type. The tests read 0 as "no
    // handler".
    int handlerOf(handler_type type) { return ScriptHandlerMgr::getInstance()->getObjectHandler(node, type); }

    // Must stay above files, which is initialised from it: members are built in order of
    // declaration and destroyed in reverse.
    TempDir dir;
    SkeletonFixture files{dir};
    spine::SkeletonAnimation* node = nullptr;
};

// Covers the renderer's methods, with expected texts that show how run reports: several results
// are joined by commas, strings are quoted, table keys are sorted, and a Lua error becomes "error:
// " plus its message.
TEST_F(SpineBindingTest, RendererMethodsFollowTheGeneratedPattern)
{
    // The box is 30 wide at full size, so a scale of 0.5 must give 15. For createWithFile the
    // count message also covers a wrong type, hence "2, was expecting 2" for a table in place of
    // the atlas path. A file that can't be found gives nil instead of an error.
    expectAll({
        {"local r = sp.SkeletonRenderer:createWithFile(S, A) return tolua.type(r), r:getBoundingBox().width",
         "\"sp.SkeletonRenderer\", 30"},
        {"return sp.SkeletonRenderer:createWithFile(S, A, 0.5):getBoundingBox().width", "15"},
        {"return sp.SkeletonRenderer:createWithFile(S, A, 1, 2)",
         "error: sp.SkeletonRenderer:createWithFile has wrong number of arguments: 4, was expecting 2"},
        {"return sp.SkeletonRenderer:createWithFile(S, {})",
         "error: sp.SkeletonRenderer:createWithFile has wrong number of arguments: 2, was expecting 2"},
        {"return sp.SkeletonRenderer:createWithFile(S, 'missing.atlas')", "nil"},
        // A scale that is no finite number makes no node (one log line each).
        {"return sp.SkeletonRenderer:createWithFile(S, A, 0/0), sp.SkeletonAnimation:create(S, A, math.huge), "
         "sp.SkeletonAnimation:create(S, A, -math.huge)",
         "nil, nil, nil"},
        {"return node:setSkin('golden'), node:setSkin('armored')", "false, true"},
        {"return node:setSkin({})", "error: invalid arguments in function 'lua_cocos2dx_spine_SkeletonRenderer_setSkin'"},
        {"return node:getBlendFunc()", "{dst=771,src=1}"},
        {"return node:setTimeScale(2) == node, node:getTimeScale()", "true, 2"},
        {"node:setDebugBonesEnabled(true) return node:getDebugBonesEnabled(), node:getDebugSlotsEnabled()",
         "true, false"},
        {"local was = node:isOpacityModifyRGB() node:setOpacityModifyRGB(false) return was, node:isOpacityModifyRGB()",
         "true, false"},
        {"return node:getSkeleton()", "nil"},
        {"return node:setToSetupPose() == node, node:setBonesToSetupPose() == node, node:setSlotsToSetupPose() == node",
         "true, true, true"},
    });
}

// Covers the generated methods of the animation class. Calls that succeed return the node itself,
// so scripts can chain them.
TEST_F(SpineBindingTest, AnimationMethodsFollowTheGeneratedPattern)
{
    // The count is checked before the types: setTrackEventListener(1) fails on its count, while
    // (1, 2) has the right count and fails on its second argument. The texts are compared exactly,
    // so the blank and newline ending the instance methods' count messages matter.
    expectAll({
        {"node:setAnimation(0, 'walk', true) node:setAnimation(2, 'jump', true) node:clearTrack() "
         "return node:clearTrack(2) == node",
         "true"},
        {"return node:clearTrack('x')",
         "error: invalid arguments in function 'lua_cocos2dx_spine_SkeletonAnimation_clearTrack'"},
        {"return node:clearTrack(1, 2)",
         "error: sp.SkeletonAnimation:clearTrack has wrong number of arguments: 2, was expecting 0 \n"},
        {"return node:setTrackEventListener(1, 2)",
         "error: invalid arguments in function 'lua_cocos2dx_spine_SkeletonAnimation_setTrackEventListener'"},
        {"return node:setTrackStartListener(nil, function() end)",
         "error: invalid arguments in function 'lua_cocos2dx_spine_SkeletonAnimation_setTrackStartListener'"},
        {"return node:setTrackEventListener(1)",
         "error: sp.SkeletonAnimation:setTrackEventListener has wrong number of arguments: 1, was expecting 2 \n"},
        {"return node:setMix('walk', 'jump', 0.5) == node", "true"},
        {"return node:setMix({}, 'jump', 0.5)",
         "error: invalid arguments in function 'lua_cocos2dx_spine_SkeletonAnimation_setMix'"},
        {"return node:clearTracks() == node, node:setEndListener(print) == node", "true, true"},
    });
    // The first case put walk on track 0, and by the end of the list the clearing calls must have
    // emptied it.
    EXPECT_EQ(node->getCurrent(0), nullptr);
}

// The hand-written functions report differently from the generated ones: a wrong count raises an
// error, but a wrong argument type mostly makes the call return nothing, which run shows as an
// empty string.
TEST_F(SpineBindingTest, HandWrittenMethodsCheckTheirArguments)
{
    // An empty result doesn't always mean refusal: setBlendFunc(770, 1) returns nothing yet takes
    // effect, as the next case shows, while the table form returns the node. In the case with a
    // plain renderer as self, the calls stand in the middle of a return list, where Lua turns "no
    // value" into one nil; the unchanged blend function shows that nothing was applied.
    expectAll({
        {"return tolua.type(sp.SkeletonAnimation:create(S, A))", "\"sp.SkeletonAnimation\""},
        {"return sp.SkeletonAnimation:create(S, A, 0.5):getBoundingBox().width", "15"},
        {"return sp.SkeletonAnimation:create(S)",
         "error: 'createWithFile' function of SkeletonAnimation has wrong number of arguments: 1, was expecting 2\n"},
        {"return sp.SkeletonAnimation:create(S, nil)", "nil"},
        {"return node:setAnimation('x', 'walk', true)", ""},
        {"return node:setAnimation(0, 'walk', true) == node", "true"},
        {"return node:setAnimation(0)", "error: setAnimation has wrong number of arguments: 1, was expecting 3 \n"},
        {"return node:addAnimation(0, 'jump', false) == node, node:addAnimation(0, 'jump', false, 0.5) == node",
         "true, true"},
        {"return node:addAnimation(0, 'jump', false, 0.5, 1)",
         "error: addAnimation has wrong number of arguments: 5, was expecting 3 \n"},
        {"return node:addAnimation(0, 'jump', false, {})", ""},
        {"return node:setBlendFunc(770, 1)", ""},
        {"return node:getBlendFunc()", "{dst=1,src=770}"},
        {"return node:setBlendFunc('x', 1)", ""},
        {"local r = sp.SkeletonRenderer:createWithFile(S, A) "
         "return sp.SkeletonAnimation.setAnimation(r, 0, 'walk', true), sp.SkeletonAnimation.setBlendFunc(r, 1, 1), "
         "sp.SkeletonAnimation.registerSpineEventHandler(nil, print, 0), r:getBlendFunc()",
         "nil, nil, nil, {dst=771,src=1}"},
        {"return node:setBlendFunc({src = 1, dst = 771}) == node, node:getBlendFunc()", "true, {dst=771,src=1}"},
        {"return node:registerSpineEventHandler('f', 0)",
         "error: error in function 'registerSpineEventHandler'.\n     argument #2 is 'string'; '[not function]' "
         "expected.\n"},
        {"return node:unregisterSpineEventHandler('x')",
         "error: error in function 'unregisterSpineEventHandler'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"return node:registerSpineEventHandler(print, 0, 1)",
         "error: error in function 'registerSpineEventHandler'.\n     argument #4 is 'number'; '[no object]' "
         "expected.\n"},
    });
    // The queue holds walk, then jump after walk's pass, then jump again 0.5 s later.
    const spine::TrackEntry* current = node->getCurrent(0);
    // No update has run since the cases, so the queue is still whole. Each link is asserted before
    // it is followed, since a null one would crash the test program instead of failing the test.
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->next, nullptr);
    // addAnimation was called without a delay here, and the entry then waits for walk's full
    // length of one second, not for zero.
    EXPECT_FLOAT_EQ(current->next->delay, 1);
    ASSERT_NE(current->next->next, nullptr);
    // An explicit delay is kept as given. The later calls with five arguments or a table as the
    // delay were refused.
    EXPECT_FLOAT_EQ(current->next->next->delay, 0.5f);
}

// Kinds 0 to 3 stand for start, end, complete and event, and record tags each table with its kind.
// Apart from the complete tables, which count the finished passes from 1, loopCount stays 0.
TEST_F(SpineBindingTest, HandlersReceiveTheEventTablesOverTwoSeconds)
{
    // Two seconds make 128 updates of 1/64 s. That step is exact in binary, so the sum carries no
    // rounding error and the second completion falls inside the run, not one step after it.
    EXPECT_EQ(run("for kind = 0, 3 do node:registerSpineEventHandler(record('k' .. kind), kind) end "
                  "node:setAnimation(0, 'walk', true) advance(2) return calls"),
              "{\"k0{animation=\\\"walk\\\",loopCount=0,trackIndex=0,type=\\\"start\\\"}\","
              "\"k3{animation=\\\"walk\\\",eventData={floatValue=0.5,intValue=5,name=\\\"hit\\\",stringValue=\\\"\\\"},"
              "loopCount=0,trackIndex=0,type=\\\"event\\\"}\","
              "\"k3{animation=\\\"walk\\\",eventData={floatValue=0.25,intValue=1,name=\\\"shout\\\","
              "stringValue=\\\"hey\\\"},loopCount=0,trackIndex=0,type=\\\"event\\\"}\","
              "\"k2{animation=\\\"walk\\\",loopCount=1,trackIndex=0,type=\\\"complete\\\"}\","
              "\"k3{animation=\\\"walk\\\",eventData={floatValue=0.5,intValue=5,name=\\\"hit\\\",stringValue=\\\"\\\"},"
              "loopCount=0,trackIndex=0,type=\\\"event\\\"}\","
              "\"k3{animation=\\\"walk\\\",eventData={floatValue=0.25,intValue=1,name=\\\"shout\\\","
              "stringValue=\\\"hey\\\"},loopCount=0,trackIndex=0,type=\\\"event\\\"}\","
              "\"k2{animation=\\\"walk\\\",loopCount=2,trackIndex=0,type=\\\"complete\\\"}\"}");
    // A replaced entry ends; the table names the entry that ended, not the one now current.
    EXPECT_EQ(run("calls = {} node:setAnimation(0, 'jump', false) advance(1 / 64) return calls"),
              "{\"k1{animation=\\\"walk\\\",loopCount=0,trackIndex=0,type=\\\"end\\\"}\","
              "\"k0{animation=\\\"jump\\\",loopCount=0,trackIndex=0,type=\\\"start\\\"}\"}");
    // A Lua error in the start handler is reported and the animation goes on:
    // walk's two events and completion on track 1, jump's completion on track 0.
    EXPECT_EQ(run("calls = {} node:registerSpineEventHandler(function() error('boom') end, 0) "
                  "node:setAnimation(1, 'walk', false) advance(1) return #calls, calls[#calls]"),
              "4, \"k2{animation=\\\"walk\\\",loopCount=1,trackIndex=1,type=\\\"complete\\\"}\"");
}

// Checks that a table describes the entry that raised the event even when another entry has
// already taken its track.
TEST_F(SpineBindingTest, EventTablesNameTheEntryThatRaisedThem)
{
    // These handlers note one short line, such as "end 2 walk" for type, track and animation. They
    // look up the global calls each time they run, so assigning a new table to it later is enough
    // to start afresh.
    ASSERT_EQ(run("for kind = 0, 3 do node:registerSpineEventHandler(function(e) "
                  "calls[#calls + 1] = e.type .. ' ' .. e.trackIndex .. ' ' .. e.animation end, kind) end return 1"),
              "1");
    struct Case
    {
        const char* what;
        const char* code; // runs after the calls are cleared; the handlers' lines follow
        const char* expected;
    };
    // In the last case walk has already played 1/64 s. One more second takes it to 65/64 s: both
    // events and the completion pass, then jump takes over at the one-second mark and has no time
    // to complete.
    const Case cases[] = {
        {"replaced", "node:setAnimation(2, 'jump', false) advance(1 / 64)", "{\"end 2 walk\",\"start 2 jump\"}"},
        {"cleared", "node:clearTrack(2) advance(1 / 64)", "{\"end 2 walk\"}"},
        {"all cleared", "node:clearTracks() advance(1 / 64)", "{\"end 2 walk\"}"},
        {"queued after a one-shot", "node:setAnimation(2, 'jump', false) node:addAnimation(2, 'walk', true) advance(0.5)",
         "{\"end 2 walk\",\"start 2 jump\",\"complete 2 jump\",\"end 2 jump\",\"start 2 walk\"}"},
        {"queued after a loop", "node:addAnimation(2, 'jump', false) advance(1)",
         "{\"event 2 walk\",\"event 2 walk\",\"complete 2 walk\",\"end 2 walk\",\"start 2 jump\"}"},
    };
    for (const Case& c : cases) {
        // Each case starts from a walk playing alone on track 2.
        ASSERT_EQ(run("node:clearTracks() node:setAnimation(2, 'walk', true) advance(1 / 64) return 1"), "1");
        // Emptying calls in the same chunk drops what the preparation raised: the end of the
        // previous case's entry and the start of this walk.
        EXPECT_EQ(run(std::string("calls = {} ") + c.code + " return calls"), c.expected) << c.what;
    }
}

// Follows handler ids through replacement, odd kind numbers, unregistering and a listener set over
// a handler. The steps build on each other, so their order can't be changed freely.
TEST_F(SpineBindingTest, RegistrationsReplaceReleaseAndDisconnect)
{
    EXPECT_EQ(run("node:registerSpineEventHandler(record('f'), 0) return 1"), "1");
    // The id has to be read now, because the next registration for the same kind replaces it and
    // the check below needs the old one.
    const int first = handlerOf(handler_type::SPINE_EVENT_START);
    ASSERT_NE(first, 0);
    EXPECT_EQ(run("node:registerSpineEventHandler(record('g'), 0) node:setAnimation(0, 'walk', false) "
                  "advance(1 / 64) return calls"),
              "{\"g{animation=\\\"walk\\\",loopCount=0,trackIndex=0,type=\\\"start\\\"}\"}");
    // This registry table maps handler ids to their Lua functions. A nil entry means that Lua no
    // longer holds f through its id.
    EXPECT_EQ(run("return debug.getregistry().toluafix_refid_function_mapping[" + std::to_string(first) + "]"),
              "nil")
        << "f's id is released";

    struct Case
    {
        const char* code;
        handler_type type;
        // Whether the node has a handler under this type after the code has run.
        bool recorded;
    };
    // Each case starts from what the previous ones left. Kind 7 records nothing under the event
    // type, 3.9 is cut to 3 and does, unregistering 9 acts on kind 0 and removes g, unregistering
    // 3 removes the handler from the 3.9 case, and 1e20, too large for an int, must not end up as
    // kind 3.
    for (const Case& c : {Case{"node:registerSpineEventHandler(record('x'), 7)", handler_type::SPINE_EVENT_EVENT, false},
                          Case{"node:registerSpineEventHandler(record('x'), 3.9)", handler_type::SPINE_EVENT_EVENT, true},
                          Case{"node:unregisterSpineEventHandler(9)", handler_type::SPINE_EVENT_START, false},
                          Case{"node:unregisterSpineEventHandler(3)", handler_type::SPINE_EVENT_EVENT, false},
                          Case{"node:registerSpineEventHandler(record('x'), 1e20)", handler_type::SPINE_EVENT_EVENT,
                               false}}) {
        EXPECT_EQ(run(std::string(c.code) + " return 1"), "1") << c.code;
        EXPECT_EQ(handlerOf(c.type) != 0, c.recorded) << c.code;
    }
    // After unregistering kind 0 (done by kind 9 above) a start calls nothing.
    EXPECT_EQ(run("calls = {} node:setAnimation(0, 'jump', false) advance(1 / 64) return #calls"), "0");
    // setStartListener disconnects a registered start handler.
    EXPECT_EQ(run("node:registerSpineEventHandler(record('s'), 0) node:setStartListener(print) "
                  "node:setAnimation(0, 'walk', false) advance(1 / 64) return #calls"),
              "0");
    // Setting a listener replaces what the node calls but leaves the manager's record alone, so a
    // nonzero id doesn't prove that the handler will still be called.
    EXPECT_NE(handlerOf(handler_type::SPINE_EVENT_START), 0) << "the handler's entry stays";
}

// When a node is destroyed, its handler records must go with it, and the Lua value that still
// refers to it must read as null.
TEST_F(SpineBindingTest, DyingNodeReleasesItsHandlers)
{
    ASSERT_EQ(run("local n = sp.SkeletonAnimation:create(S, A) doomed = n "
                  "n:registerSpineEventHandler(record('a'), 0) n:registerSpineEventHandler(record('b'), 2) return 1"),
              "1");
    lua_getglobal(L, "doomed");
    // Kept as a plain void pointer because after the pool is cleared it serves purely as a lookup
    // key. The object is gone by then and must not be dereferenced.
    void* doomed = tolua_tousertype(L, -1, nullptr);
    lua_settop(L, 0);
    // Makes sure there is something to release; without it the zero checks below would also pass
    // if registration had done nothing.
    ASSERT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(doomed, handler_type::SPINE_EVENT_COMPLETE), 0);
    // This node was never retained, so dropping the pool's reference destroys it. The fixture's
    // own node survives through the retain in SetUp.
    PoolManager::getInstance()->getCurrentPool()->clear();
    for (int type : {64, 65, 66, 67})
        EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(doomed, static_cast<handler_type>(type)), 0);
    // The local keeps the Lua value for the check while the global is cleared in the same chunk,
    // so doomed doesn't outlast the test.
    EXPECT_EQ(run("local gone = doomed doomed = nil return tolua.isnull(gone)"), "true");
}

TEST_F(SpineBindingTest, MissingFilesGiveNilAndALogLine)
{
    // Has to exist before the cases run in order to catch their log lines.
    LogCapture log;
    expectAll({
        {"return sp.SkeletonAnimation:create('nowhere.json', A)", "nil"},
        {"return sp.SkeletonAnimation:create(S, 'nowhere.atlas', 2)", "nil"},
        {"return sp.SkeletonRenderer:createWithFile('nowhere.json', A)", "nil"},
    });
    EXPECT_TRUE(log.contains("spine skeleton file not found: nowhere.json"));
    EXPECT_TRUE(log.contains("spine atlas file not found: nowhere.atlas"));
}

// NaN and both infinities are turned away without a Lua error: the call still returns the node,
// the old state stays, and one log line names the method.
TEST_F(SpineBindingTest, ScriptNumbersThatAreNotFiniteAreRefusedWithOneLineEach)
{
    struct Case
    {
        const char* code;
        const char* expected;
        const char* method; // named in the one log line
    };
    // In Lua 0/0 is NaN and 1/0 is infinity. The time scale cases expect 2, the value set just
    // before the loop, so a refused call can't be confused with a reset to some default.
    const Case cases[] = {
        {"return node:setTimeScale(0/0) == node, node:getTimeScale()", "true, 2", "setTimeScale"},
        {"return node:setTimeScale(1/0) == node, node:getTimeScale()", "true, 2", "setTimeScale"},
        {"return node:setTimeScale(-1/0) == node, node:getTimeScale()", "true, 2", "setTimeScale"},
        {"return node:setMix('walk', 'jump', 0/0) == node", "true", "setMix"},
        {"return node:setMix('walk', 'jump', 1/0) == node", "true", "setMix"},
        {"return node:addAnimation(0, 'jump', false, 1/0) == node", "true", "addAnimation"},
        {"return node:addAnimation(0, 'jump', false, 0/0) == node", "true", "addAnimation"},
        {"return node:addAnimation(0, 'jump', false, -1/0) == node", "true", "addAnimation"},
    };
    // Besides the time scale, this starts the looping walk that the refused addAnimation calls
    // would queue behind and that the last check counts.
    ASSERT_EQ(run("node:setTimeScale(2) node:setAnimation(0, 'walk', true) return node:getTimeScale()"), "2");
    for (const Case& c : cases) {
        // A new capture for each case keeps the lines of earlier cases out of the count.
        LogCapture log;
        EXPECT_EQ(run(c.code), c.expected) << c.code;
        const std::vector<std::string> lines = log.lines();
        // Fatal, because the checks after it read lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.code;
        EXPECT_NE(lines[0].find(c.method), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("not a finite number"), std::string::npos) << lines[0];
    }
    const spine::SkeletonData& data = node->getState()->getData().getSkeletonData();
    // A mix of 0 shows that neither refused setMix call stored a duration for this pair.
    EXPECT_EQ(node->getState()->getData().getMix(data.findAnimation("walk"), data.findAnimation("jump")), 0);
    EXPECT_EQ(node->getCurrent(0)->next, nullptr) << "nothing was queued";
    // The walk plays on at scale 2: four passes in two seconds, each completed once.
    EXPECT_EQ(run("local completes = 0 "
                  "node:registerSpineEventHandler(function() completes = completes + 1 end, 2) "
                  "advance(2) return completes"),
              "4");
}

// A handler that takes its node out of the stage that alone holds it: the
// update that called it goes on without telling the node more, the node goes
// once the update ends, and frames go on.
struct SpineRemovalCase
{
    const char* name;
    int removingKind; // the handler kind that removes the node
    // What the handlers noted, joined by blanks: the event's own name if the table carries event
    // data, otherwise the type.
    const char* heard;
};

// Adds the parameter to the shared fixture, so each removal case also gets the module, S, A and
// the globals of the set-up script.
class SpineRemovalTest : public SpineBindingTest, public ::testing::WithParamInterface<SpineRemovalCase>
{
};

TEST_P(SpineRemovalTest, AHandlerRemovingItsNodeHearsNothingMoreFromIt)
{
    const auto& c = GetParam();
    // The table gone holds the node weakly and so doesn't keep it alive. The child count check
    // lets the removal happen once, and collecting garbage right there exercises a collection
    // while the handler is still running.
    ASSERT_EQ(run("stage = cc.Node:create() stage:retain() "
                  "local n = sp.SkeletonAnimation:create(S, A) stage:addChild(n) "
                  "gone = setmetatable({n}, {__mode = 'v'}) heard = {} "
                  "for kind = 0, 3 do n:registerSpineEventHandler(function(e) "
                  "  heard[#heard + 1] = e.eventData and e.eventData.name or e.type "
                  "  if kind == " + std::to_string(c.removingKind) + " and stage:getChildrenCount() > 0 then "
                  "    stage:removeAllChildren() collectgarbage() end "
                  "end, kind) end "
                  "n:setAnimation(0, 'walk', false) return 1"),
              "1");
    // The script's three new globals join the names listed in SetUp.
    globals.insert(globals.end(), {"stage", "gone", "heard"});
    lua_getglobal(L, "stage");
    auto* stage = static_cast<Node*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(stage, nullptr);
    // The stage belongs to no running scene, so entering it by hand is what lets the scheduler's
    // updates reach its child.
    stage->onEnter();
    PoolManager::getInstance()->getCurrentPool()->clear(); // the stage alone holds the node
    // One update brings the start, both events and the completion.
    Director::getInstance()->getScheduler()->update(2.0f);
    // A second frame after the removal, to show that the scheduler goes on without the node.
    Director::getInstance()->getScheduler()->update(1 / 64.0f);
    // Depending on whether the Lua value has been collected, the weak slot is either empty or
    // holds a value that reads as null. Both mean the node is gone.
    EXPECT_EQ(run("collectgarbage() return table.concat(heard, ' '), gone[1] == nil or tolua.isnull(gone[1])"),
              std::string("\"") + c.heard + "\", true");
    // Undoes the onEnter above before the last reference goes. The release in the next chunk pairs
    // with the script's retain.
    stage->onExit();
    EXPECT_EQ(run("stage:release() stage = nil return 1"), "1");
}

// Left alone, the long update would bring start, hit, shout and complete. Removal at the start
// leaves just "start"; removal at the first event leaves "start hit", so neither shout nor the
// completion is heard.
const SpineRemovalCase kSpineRemovalCases[] = {
    {"Start", 0, "start"},
    {"Event", 3, "start hit"},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Spine, SpineRemovalTest, ::testing::ValuesIn(kSpineRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bindingtest
