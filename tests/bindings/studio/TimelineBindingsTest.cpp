// Module ccs, its timelines from Lua: the action, its cache, the action-tag
// record, the holder node, the timeline and the frame kinds, with their
// counts, conversions and results; a document played in virtual time whose
// event frames reach a Lua callback.

#include <string>
#include <utility>
#include <vector>

#include "BindingFixture.h"
#include "bindings/studio/TimelineConversions.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Director.h"
#include "engine/cocostudio/timeline/ActionTimelineCache.h"
#include "engine/renderer/GLViewImpl.h"
#include "bindings/ModuleEntries.h"
#include "support/LogCapture.h"

using namespace cocos2d;
using namespace cocostudio::timeline;

namespace bindingtest {
namespace {

// The node of action tag 7 moves (0,0) -> (100,50) linearly over frames
// 0-10 and to (100,0) by frame 20; events at 5 and 20.
const char kWalk[] = R"({"version": "1", "node": {}, "timeline": {
  "duration": 20,
  "animations": [{"name": "out", "start": 0, "end": 10}],
  "nodes": [{"actionTag": 7, "timelines": [
    {"property": "Position", "frames": [
      {"index": 0, "x": 0, "y": 0}, {"index": 10, "x": 100, "y": 50}, {"index": 20, "x": 100, "y": 0}]},
    {"property": "Event", "frames": [{"index": 5, "event": "half"}, {"index": 20, "event": "end"}]}]}]
}})";

// Runs each test against a Director that steps in virtual time and a Lua state with the studio
// module loaded. A test feeds Lua snippets through run and compares the returned text, and tests
// that play something call mainLoop to advance it. A Lua global that a test creates is either set
// to nil at its end or named in globals. The Director, the autorelease pool and the timeline cache
// are process-wide, so SetUp and TearDown must leave nothing of one test for the next.
class TimelineBindingsTest : public BindingTest
{
protected:
    // The order matters: the view has to be in place before a scene runs, and the scene has to be
    // running before a test can add nodes to it through getRunningScene.
    void SetUp() override
    {
        // The base goes first because the Lua state L, used below for the module and the WALK
        // global, is not created here.
        BindingTest::SetUp();
        director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("timeline-test", Rect(0, 0, 480, 320)));
        director->setVirtualTime(true);
        director->runWithScene(Scene::create());
        // The frame that brings the scene in and the next pass no time.
        director->mainLoop();
        director->mainLoop();
        // Registration adds the ccs classes to L, so it has to come before any snippet that names
        // ccs.
        lua_module_register_studio(L);
        // The length leaves out the terminating NUL of the array, which would otherwise become the
        // last byte of the Lua string handed to the JSON loader.
        lua_pushlstring(L, kWalk, sizeof kWalk - 1);
        lua_setglobal(L, "WALK");
        globals.emplace_back("WALK");
    }

    // Takes things down from the Lua side inwards: the base first, then the engine objects, then
    // the cache. The cache is a singleton, so a document loaded by one test would otherwise still
    // be found by the next, and the playing test relies on 'walk.json' being unknown at its start.
    void TearDown() override
    {
        BindingTest::TearDown();
        // The pool holds a reference to each autoreleased object until it is cleared. Clearing it
        // here lets those objects go while the Director still exists; the second clear below
        // covers whatever was autoreleased while the Director was being destroyed.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
        ActionTimelineCache::destroyInstance();
    }

    // Runs the snippets in order on the one Lua state, so a global set by one case is there for
    // the later ones and cases can't be reordered freely. The expected text is what run returns:
    // results joined by ", ", strings in quotes, tables in braces with their keys sorted, and
    // "error: " in front of a message when the snippet fails.
    void expectAll(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch. When several
        // fail together, look at the first one, since the later ones may only be missing the state
        // it should have left.
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    // Borrowed from the singleton and valid from SetUp until TearDown destroys the instance; tests
    // must not delete it.
    Director* director = nullptr;
};

// Checks the overloads by their effect on one shared action. With one argument, playing runs from
// that frame to the duration: after setDuration(30), gotoFrameAndPlay(4) gives start 4 and end 30.
// With (2, 9, false) it starts at 2, and with (2, 9, 5, nil) it starts at 5 inside the same range,
// the nil being accepted as the loop flag.
TEST_F(TimelineBindingsTest, ActionCountsConversionsAndResults)
{
    // The global `a` made by the first case serves nearly all the others. The duration of 30 is
    // still read back several cases later, and the 'run' entry is added, played and removed by
    // separate cases, so a new case must not disturb these values before they are read.
    expectAll({
        {"a = ccs.ActionTimeline:create() return tolua.type(a), a:gotoFrameAndPlay(0, true) == a", "\"ccs.ActionTimeline\", true"},
        // Four candidates told apart by the count; every failure names 4.
        {"return a:gotoFrameAndPlay()",
         "error: ccs.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 0, was expecting 4 \n"},
        {"return a:gotoFrameAndPlay(1, {})",
         "error: ccs.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 2, was expecting 4 \n"},
        {"return a:gotoFrameAndPlay('x')",
         "error: ccs.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 1, was expecting 4 \n"},
        {"return a:gotoFrameAndPlay(1, 2, 3, 4, 5)",
         "error: ccs.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 5, was expecting 4 \n"},
        {"a:setDuration(30) a:gotoFrameAndPlay(4) return a:getStartFrame(), a:getEndFrame(), a:isPlaying()",
         "4, 30, true"},
        {"a:gotoFrameAndPlay(2, 9, false) return a:getStartFrame(), a:getEndFrame(), a:getCurrentFrame()", "2, 9, 2"},
        {"a:gotoFrameAndPlay(2, 9, 5, nil) return a:getCurrentFrame(), a:pause():isPlaying(), a:resume():isPlaying()",
         "5, false, true"},
        {"a:gotoFrameAndPause(3) return a:getCurrentFrame(), a:isPlaying(), a:getDuration()", "3, false, 30"},
        {"return a:setTimeSpeed('2'):getTimeSpeed(), a:setCurrentFrame(4):getCurrentFrame()", "2, 4"},
        {"return a:play('x')", "error: ccs.ActionTimeline:play has wrong number of arguments: 1, was expecting 2 \n"},
        // The last-frame callback is a callback parameter: counted, never kept.
        {"return a:setLastFrameCallFunc(function() end) == a", "true"},
        {"return a:setLastFrameCallFunc()",
         "error: ccs.ActionTimeline:setLastFrameCallFunc has wrong number of arguments: 0, was expecting 1 \n"},
        {"return a:setLastFrameCallFunc(1, 2)",
         "error: ccs.ActionTimeline:setLastFrameCallFunc has wrong number of arguments: 2, was expecting 1 \n"},
        {"return a:getTimelines(), a:addTimeline(nil) == a, #a:getTimelines()", "{}, true, 0"},
        {"return a:addTimeline(cc.Node:create())",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ActionTimeline_addTimeline'"},
        {"local t = ccs.Timeline:create() a:addTimeline(t) return #a:getTimelines(), t:getActionTimeline() == a, "
         "a:removeTimeline(t) == a, #a:getTimelines(), t:getActionTimeline()",
         "1, true, true, 0, nil"},
        {"return a.IsAnimationInfoExists ~= nil, a.isAnimationInfoExists", "true, nil"},
        {"a:addAnimationInfo({name = 'run', startIndex = 3, endIndex = 8}) "
         "return a:IsAnimationInfoExists('run'), a:getAnimationInfo('run')",
         "true, {endIndex=8,name=\"run\",startIndex=3}"},
        // Missing fields read as "" and 0; numbers are truncated.
        {"a:addAnimationInfo({name = 'only'}) return a:getAnimationInfo('only')",
         "{endIndex=0,name=\"only\",startIndex=0}"},
        {"a:addAnimationInfo({startIndex = 2.9}) return a:getAnimationInfo('')", "{endIndex=0,name=\"\",startIndex=2}"},
        {"return a:addAnimationInfo('run')",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ActionTimeline_addAnimationInfo'"},
        {"a:play('run', false) return a:getStartFrame(), a:getEndFrame(), a:removeAnimationInfo('run') == a, "
         "a:IsAnimationInfoExists('run'), a:getAnimationInfo('run')",
         "3, 8, true, false, {endIndex=0,name=\"\",startIndex=0}"},
        {"return a:clearLastFrameCallFunc() == a, a:clearFrameEventCallFunc() == a, a:init()", "true, true, true"},
        {"return ccs.ActionTimeline:create(1)",
         "error: ccs.ActionTimeline:create has wrong number of arguments: 1, was expecting 0\n "},
        {"return tolua.type(ccs.ActionTimeline:new()), ccs.ActionTimeline:new(1)",
         "error: ccs.ActionTimeline:ActionTimeline has wrong number of arguments: 1, was expecting 0 \n"},
    });
    // Drops the script's reference to the action, since `a` is not listed in globals.
    run("a = nil");
}

// Covers who shares and who copies. Loading 'walk' by content and then by file gives the very same
// action, while the create functions give distinct ones with the same duration and entries. A
// cloned timeline keeps its frames and action tag but has no node.
TEST_F(TimelineBindingsTest, CacheDataNodeAndTimelineClasses)
{
    // Whitespace at the end of the count errors is part of the contract: calls on the class such
    // as create and getInstance end in a newline and then a space, while object methods and
    // constructors end in a space and then a newline. The frame list is also checked for order:
    // the frame with index 8 is added before the one with index 2, yet index 2 comes out first,
    // behind the event frame inserted at position 0.
    expectAll({
        {"c = ccs.ActionTimelineCache:getInstance() return tolua.type(c), rawequal(c, ccs.ActionTimelineCache:getInstance())",
         "\"ccs.ActionTimelineCache\", true"},
        {"return ccs.ActionTimelineCache:getInstance(1)",
         "error: ccs.ActionTimelineCache:getInstance has wrong number of arguments: 1, was expecting 0\n "},
        {"return ccs.ActionTimelineCache.new, ccs.ActionTimelineData.new, ccs.ActionTimelineData.create ~= nil",
         "nil, nil, true"},
        {"local x = c:loadAnimationActionWithContent('walk', WALK) "
         "return tolua.type(x), rawequal(x, c:loadAnimationActionWithFile('walk')), x:getDuration(), #x:getTimelines()",
         "\"ccs.ActionTimeline\", true, 20, 2"},
        {"local x, y = c:createActionFromJson('walk'), ccs.ActionTimelineCache:createAction('walk') "
         "return x ~= y, x:getDuration(), x:getAnimationInfo('out').endIndex",
         "true, 20, 10"},
        {"return c:loadAnimationActionWithContent('bad', '{'), c:createActionWithFlatBuffersFile('nowhere.json')",
         "nil, nil"},
        {"return c:removeAction('walk') == c, c:purge() == c, c:init() == c, "
         "rawequal(ccs.ActionTimelineCache:destroyInstance(), ccs.ActionTimelineCache)",
         "true, true, true, true"},
        {"return ccs.ActionTimelineCache:createAction()",
         "error: ccs.ActionTimelineCache:createAction has wrong number of arguments: 0, was expecting 1\n "},
        {"local d = ccs.ActionTimelineData:create(5) return tolua.type(d), d:getActionTag(), d:setActionTag(6):getActionTag()",
         "\"ccs.ActionTimelineData\", 5, 6"},
        {"local n = ccs.ActionTimelineNode:create(cc.Node:create(), ccs.ActionTimeline:create()) "
         "return tolua.type(n), tolua.type(n:getRoot()), tolua.type(n:getActionTimeline()), n:getRoot():getParent() == n",
         "\"ccs.ActionTimelineNode\", \"cc.Node\", \"ccs.ActionTimeline\", true"},
        {"local n = ccs.ActionTimelineNode:new() return n:init(), n:init(nil, nil), n:getRoot(), n:setRoot(nil) == n",
         "true, true, nil, true"},
        {"return ccs.ActionTimelineNode:new():init(1)",
         "error: ccs.ActionTimelineNode:init has wrong number of arguments: 1, was expecting 0 \n"},
        {"return ccs.ActionTimelineNode:new():init(cc.Node:create(), cc.Node:create())",
         "error: ccs.ActionTimelineNode:init has wrong number of arguments: 2, was expecting 0 \n"},
        {"t = ccs.Timeline:create() local f, g = ccs.PositionFrame:create(), ccs.AlphaFrame:create() "
         "f:setFrameIndex(8) g:setFrameIndex(2) t:addFrame(f) t:addFrame(g) t:insertFrame(ccs.EventFrame:create(), 0) "
         "local kinds = {} for i, frame in ipairs(t:getFrames()) do kinds[i] = tolua.type(frame) end "
         "return kinds, f:getTimeline() == t",
         "{\"ccs.EventFrame\",\"ccs.AlphaFrame\",\"ccs.PositionFrame\"}, true"},
        {"local n = cc.Node:create() t:setNode(n) t:setActionTag(4) local copy = t:clone() "
         "return t:getNode() == n, t:getFrames()[2]:getNode() == n, tolua.type(copy), #copy:getFrames(), "
         "copy:getActionTag(), copy:getNode()",
         "true, true, \"ccs.Timeline\", 3, 4, nil"},
        {"local f = t:getFrames()[1] t:removeFrame(f) return #t:getFrames(), f:getTimeline(), t:gotoFrame(2) == t, "
         "t:stepToFrame(9) == t, t:getNode():getOpacity(), t:getNode():getPositionX()",
         "2, nil, true, true, 255, 0"},
        {"return ccs.Timeline:new(3)", "error: ccs.Timeline:Timeline has wrong number of arguments: 1, was expecting 0 \n"},
    });
    // Both globals were shared across the cases above; `t` also kept its node and frames reachable
    // until here.
    run("c, t = nil");
}

// Each case sets values through the binding and reads them back, so the expected text shows what
// the conversion to the C++ type did to them. Apart from the classes themselves, the cases use
// only locals, so they don't depend on each other.
TEST_F(TimelineBindingsTest, FrameKindsStoreWhatTheirConversionsRead)
{
    // Narrowing wraps instead of clamping: an alpha of 300 is kept in eight bits as 300 - 256 =
    // 44, and a frame index of -1 reads back as 4294967295, the largest unsigned 32-bit value.
    // Table fields left out read as 0, so {r = 9} gives g and b of 0. A value of the wrong type is
    // an error, not a default. The base ccs.Frame has neither create nor new, so only its concrete
    // kinds can be made.
    expectAll({
        {"return ccs.AlphaFrame:create():setAlpha(300):getAlpha()", "44"},
        {"local f = ccs.ColorFrame:create() f:setColor({r = 9}) return f:getColor()", "{b=0,g=0,r=9}"},
        {"return ccs.ColorFrame:create():setColor('red')",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ColorFrame_setColor'"},
        {"local f = ccs.PositionFrame:new() f:setPosition({x = 3}) return f:getPosition(), f:setY(4):getY(), f:getX()",
         "{x=3,y=0}, 4, 3"},
        {"local f = ccs.VisibleFrame:create() return f:setFrameIndex(-1):getFrameIndex()", "4294967295"},
        {"local f = ccs.RotationSkewFrame:create() f:setSkewX(12) f:setNode(nil) "
         "return tolua.type(f), f:getSkewX(), f:getNode(), f.setSkewX == ccs.SkewFrame.setSkewX",
         "\"ccs.RotationSkewFrame\", 12, nil, true"},
        {"return ccs.Frame.create, ccs.Frame.new", "nil, nil"},
        {"return ccs.Frame:create()", "error: attempt to call method 'create' (a nil value)"},
        {"return ccs.ScaleFrame:create(1)",
         "error: ccs.ScaleFrame:create has wrong number of arguments: 1, was expecting 0\n "},
        {"return ccs.AlphaFrame:new(1)", "error: ccs.AlphaFrame:AlphaFrame has wrong number of arguments: 1, was expecting 0 \n"},
        {"return ccs.AlphaFrame:create():setNode(ccs.ActionTimelineData:create(1))",
         "error: invalid arguments in function 'lua_cocos2dx_studio_Frame_setNode'"},
        {"local f = ccs.ScaleFrame:create() f:setScale(2) f:setScaleY(3) return f:getScaleX(), f:getScaleY()", "2, 3"},
        {"local f = ccs.SkewFrame:create() f:setSkewY(-4) return f:getSkewX(), f:getSkewY()", "0, -4"},
        {"local f = ccs.RotationFrame:create() return f:setRotation(33):getRotation(), f:isTween(), f:setTween(false):isTween()",
         "33, true, false"},
        {"local f = ccs.AnchorPointFrame:create() f:setAnchorPoint({x = 0.5, y = 1}) return f:getAnchorPoint()",
         "{x=0.5,y=1}"},
        {"local f = ccs.TextureFrame:create() return f:setTextureName('a.png'):getTextureName(), f:isTween()",
         "\"a.png\", false"},
        {"local f = ccs.EventFrame:new() return f:init() == f, f:setEvent('boom'):getEvent(), f:isEnterWhenPassed()",
         "true, \"boom\", true"},
        {"local f = ccs.ZOrderFrame:create() return f:setZOrder(-3):getZOrder(), ccs.VisibleFrame:create():isVisible()",
         "-3, true"},
        {"local f = ccs.InnerActionFrame:create() f:setInnerActionType(2) f:setStartFrameIndex(1) f:setEndFrameIndex(9) "
         "f:setSingleFrameIndex(4) f:setEnterWithName(true) f:setAnimationName('x') "
         "return f:getInnerActionType(), f:getStartFrameIndex(), f:getEndFrameIndex(), f:getSingleFrameIndex()",
         "2, 1, 9, 4"},
        // clone keeps the kind and the values; apply sets the node's property.
        {"local f = ccs.PositionFrame:create() f:setPosition({x = 7, y = 8}) f:setFrameIndex(3) local c = f:clone() "
         "local n = cc.Node:create() c:setNode(n) c:apply(0.5) "
         "return tolua.type(c), c:getFrameIndex(), c:getPosition(), c ~= f",
         "\"ccs.PositionFrame\", 3, {x=7,y=8}, true"},
        {"local f = ccs.AlphaFrame:create() f:setAlpha(10) local n = cc.Node:create() f:setNode(n) "
         "return f:apply('x')",
         "error: invalid arguments in function 'lua_cocos2dx_studio_Frame_apply'"},
    });
}

// A document's timeline played on the director in virtual time: the node
// passes its key frames, and the event frames reach the Lua callback as
// ccs.EventFrame objects.
TEST_F(TimelineBindingsTest, PlayedTimelineMovesTheNodeAndReportsEventFrames)
{
    // The first case must come before the load: it shows that an unknown document gives nil. The
    // mover is tied to the document by the ActionTimelineData with tag 7 set as its user object,
    // which matches the actionTag in WALK. The action is run on root, the parent, and moves the
    // child carrying that tag.
    expectAll({
        {"heard = {} root = cc.Node:create() mover = cc.Node:create() "
         "mover:setUserObject(ccs.ActionTimelineData:create(7)) root:addChild(mover) "
         "cc.Director:getInstance():getRunningScene():addChild(root) "
         "action = ccs.ActionTimelineCache:createAction('walk.json') return action",
         "nil"},
        {"ccs.ActionTimelineCache:getInstance():loadAnimationActionWithContent('walk.json', WALK) "
         "action = ccs.ActionTimelineCache:createAction('walk.json') "
         "return action:setFrameEventCallFunc(function(frame) "
         "  heard[#heard + 1] = tolua.type(frame) .. ':' .. frame:getEvent() .. '@' .. action:getCurrentFrame() end)",
         ""},
        {"root:runAction(action) action:gotoFrameAndPlay(0, false) return mover:getPosition()", "0, 0"},
        {"return action:setFrameEventCallFunc()",
         "error: 'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: 0, was expecting 1\n"},
    });
    // Names the globals of the snippets above; `action` and `heard` must stay alive while the loop
    // below plays, because the callback reads both.
    globals.insert(globals.end(), {"heard", "root", "mover", "action"});
    // Frame counts are steps from the previous row, so the rows stand for frames 5, 10 and 20. At
    // 5 the node is halfway to (100,50), hence (50,25). From 10 to 20 only y changes, back to 0.
    // The heard list is cumulative, so "half" must appear once in each row and "end" only in the
    // last.
    const std::pair<int, std::string> path[] = {
        {5, "50, 25, {\"ccs.EventFrame:half@5\"}"},
        {5, "100, 50, {\"ccs.EventFrame:half@5\"}"},
        {10, "100, 0, {\"ccs.EventFrame:half@5\",\"ccs.EventFrame:end@20\"}"},
    };
    for (const auto& [frames, expected] : path) {
        // In virtual time one mainLoop call moves the timeline by exactly one frame at normal
        // speed, which is why positions can be compared exactly.
        for (int i = 0; i < frames; ++i)
            director->mainLoop();
        EXPECT_EQ(run("return mover:getPositionX(), mover:getPositionY(), heard"), expected);
    }
    // A value that is not a function: events find nothing to call.
    expectAll({
        {"action:setFrameEventCallFunc(3) heard = {} action:gotoFrameAndPlay(0, 10, true) return heard", "{}"},
    });
    // Six frames take the action past the event at 5 without reaching the end of its 0-10 range,
    // so it has not looped yet. The node is then at x = 100 * 6 / 10 = 60, which proves that the
    // timeline kept playing although nothing was heard.
    for (int i = 0; i < 6; ++i)
        director->mainLoop();
    EXPECT_EQ(run("return heard, mover:getPositionX()"), "{}, 60");
}

// A replaced frame event function is let go: only the new one hears, and the
// old one can be collected.
TEST_F(TimelineBindingsTest, ReplacedFrameEventFunctionsAreReleased)
{
    // The table `gone` has weak keys, so its entry doesn't keep `first` alive. As `first` is local
    // to the first snippet, after that snippet only a reference held by the binding could save it
    // from collection, and next(gone) would then return it. No frame needs to be played: the event
    // frame has index 0, and gotoFrameAndPause(0) calls the function before it returns.
    expectAll({
        {"heard = {} gone = setmetatable({}, {__mode = 'k'}) act = ccs.ActionTimeline:create() "
         "local t = ccs.Timeline:create() local e = ccs.EventFrame:create() e:setEvent('tick') t:addFrame(e) "
         "act:addTimeline(t) "
         "local first = function() heard[#heard + 1] = 'first' end gone[first] = true "
         "act:setFrameEventCallFunc(first) "
         "act:setFrameEventCallFunc(function(f) heard[#heard + 1] = 'second:' .. f:getEvent() end) "
         "act:gotoFrameAndPause(0) return heard",
         "{\"second:tick\"}"},
        {"collectgarbage() collectgarbage() return next(gone)", "nil"},
    });
    globals.insert(globals.end(), {"heard", "gone", "act"});
}

// A handler that jumps from its own event frame: it is called once each time
// playing reaches a frame, never again inside its own call, and an event
// frame that a handler's jump lands on is heard at the next frame.
TEST_F(TimelineBindingsTest, AJumpFromAnEventHandlerDoesNotReenterIt)
{
    // Events sit on the first frame, in the middle and on the last frame, so that a jump can start
    // from, or land on, either end of the range.
    const char document[] = R"({"version": "1", "node": {}, "timeline": {"duration": 20,
      "nodes": [{"actionTag": 7, "timelines": [{"property": "Event", "frames": [
        {"index": 0, "event": "start"}, {"index": 5, "event": "half"}, {"index": 20, "event": "end"}]}]}]}})";
    lua_pushstring(L, document);
    lua_setglobal(L, "JUMPS");
    // Listed before the loop because the ASSERT inside it can leave the test early, with these
    // globals already set.
    globals.insert(globals.end(), {"JUMPS", "heard", "calls", "action", "root"});
    const struct
    {
        const char* handler; // run with the event's name as `e`
        // Number of mainLoop calls after the action has started. The event at frame 0 is heard by
        // the starting gotoFrameAndPlay itself, so it takes none of them.
        int frames;
        const char* expected; // events heard, then the frame shown
    } cases[] = {
        // Back to its own frame, looping from there: heard once per pass.
        {"if e == 'half' then action:gotoFrameAndPlay(5) end", 21,
         R"({"start@0","half@5","end@20","half@5"}, 5)"},
        // Held on its own frame: heard once.
        {"if e == 'half' then action:gotoFrameAndPause(5) end", 30, R"({"start@0","half@5"}, 5)"},
        {"if e == 'start' then action:gotoFrameAndPlay(0, false) end", 6, R"({"start@0","half@5"}, 6)"},
        {"if e == 'half' then action:setCurrentFrame(5) end", 7, R"({"start@0","half@5"}, 7)"},
        // To another event frame: that one is heard at the next frame.
        {"if e == 'end' then action:gotoFrameAndPlay(0, false) end", 21,
         R"({"start@0","half@5","end@20","start@0"}, 1)"},
        {"if e == 'half' then action:gotoFrameAndPause(0) end", 7, R"({"start@0","half@5","start@0"}, 0)"},
    };
    // First case as an example: "start" is heard at once, "half" after 5 calls, and its jump to 5
    // makes the action loop over 5-20. Call 20 reaches "end", and call 21 wraps to 5 and hears
    // "half" again. In the case that jumps from "end" to 0, call 21 first reports "start" at frame
    // 0 and then moves on, so the frame shown is 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        // The handler text from the table is placed inside the callback, after the event has been
        // recorded. The limit of 100 calls stops the jumping if the callback were ever entered
        // again from its own jump: the recursion would end and the comparison would show the
        // surplus events, instead of the test running out of stack.
        ASSERT_EQ(run(std::string("heard = {} calls = 0 root = cc.Node:create() "
                                  "local mover = cc.Node:create() mover:setUserObject(ccs.ActionTimelineData:create(7)) "
                                  "root:addChild(mover) cc.Director:getInstance():getRunningScene():addChild(root) "
                                  "ccs.ActionTimelineCache:getInstance():loadAnimationActionWithContent('jumps.json', JUMPS) "
                                  "action = ccs.ActionTimelineCache:createAction('jumps.json') "
                                  "action:setFrameEventCallFunc(function(frame) "
                                  "  local e = frame:getEvent() calls = calls + 1 "
                                  "  heard[#heard + 1] = e .. '@' .. action:getCurrentFrame() "
                                  "  if calls < 100 then ") +
                      c.handler +
                      " end end) "
                      "root:runAction(action) action:gotoFrameAndPlay(0, false)"),
                  "");
        for (int i = 0; i < c.frames; ++i)
            director->mainLoop();
        // Checks the frame as well as the events, because a handler's jump could be heard
        // correctly and still leave the action at the wrong place.
        EXPECT_EQ(run("return heard, action:getCurrentFrame()"), c.expected);
        // Taking root out of the scene also stops its action. Otherwise it would go on advancing
        // during the next case and its callback would add to the new `heard` list.
        run("root:removeFromParent() root = nil action = nil");
    }
}

// Calls the two conversion functions directly, without going through a bound method, so the stack
// index and the return value can be checked as well.
TEST_F(TimelineBindingsTest, AnimationInfoTableConversionRoundTrips)
{
    // A negative start shows that the indices keep their sign on the way through the Lua table.
    const AnimationInfo info("jump", -2, 40);
    lua_push_animation_info(L, info);
    AnimationInfo back;
    // ASSERT, because the field checks below mean nothing if the conversion refused the table.
    ASSERT_TRUE(lua_to_animation_info(L, -1, &back));
    EXPECT_EQ(back.name, "jump");
    EXPECT_EQ(back.startIndex, -2);
    EXPECT_EQ(back.endIndex, 40);
    // Empties the stack so that the string pushed next is at index 1 and index 2 is beyond the
    // top.
    lua_settop(L, 0);
    lua_pushstring(L, "jump");
    EXPECT_FALSE(lua_to_animation_info(L, 1, &back));
    EXPECT_FALSE(lua_to_animation_info(L, 2, &back)); // no argument there
    // A null state must be refused before any Lua call is made with it.
    EXPECT_FALSE(lua_to_animation_info(nullptr, 1, &back));
    lua_settop(L, 0);
}

} // namespace
} // namespace bindingtest
