// The UI animation classes of module ccs from Lua: the manager, its actions
// played in virtual time with a Lua end function, the key frames and their
// easing parameters, and the argument forms each binding takes or refuses.

#include <string>
#include <vector>

#include "SnippetTable.h"
#include "engine/2d/Director.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Scheduler.h"
#include "engine/cocostudio/ActionManagerEx.h"
#include "engine/ui/UIWidget.h"
#include "bindings/ModuleEntries.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// "show": the widget tagged 3 moves from (0, 0) to (40, 20) and fades from
// 255 to 55 over frames 0, 2 and 4 of a quarter second. "pulse" (looping)
// scales it from 1 to 2 over two frames.
const char kDocument[] = R"({"animation": {"actions": [
  {"name": "show", "unitTime": 0.25, "nodes": [{"actionTag": 3, "frames": [
    {"kind": "move", "index": 0, "x": 0, "y": 0},
    {"kind": "move", "index": 2, "x": 40, "y": 0},
    {"kind": "move", "index": 4, "x": 40, "y": 20},
    {"kind": "fade", "index": 0, "opacity": 255},
    {"kind": "fade", "index": 2, "opacity": 155},
    {"kind": "fade", "index": 4, "opacity": 55}]}]},
  {"name": "pulse", "loop": true, "unitTime": 0.25, "nodes": [{"actionTag": 3, "frames": [
    {"kind": "scale", "index": 0, "scaleX": 1, "scaleY": 1},
    {"kind": "scale", "index": 2, "scaleX": 2, "scaleY": 2}]}]}
]}})";

// at() looks widget up when it is called, not when it is defined. It returns three values, which
// Lua passes on in full only where the call stands last in a list.
const char kActionManagerSetUp[] = R"lua(
manager = ccs.ActionManagerEx:getInstance()
ends = 0
function ended() ends = ends + 1 end
function at() return widget:getPositionX(), widget:getPositionY(), widget:getOpacity() end
)lua";

// Loads kDocument into the manager singleton against a root whose child carries the tag both
// actions aim at. The rows start and step the actions through the bindings and read the effect off
// the widget itself.
class ActionManagerBindingsTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        lua_module_register_studio(L);
        auto* root = ui::Widget::create();
        auto* widget = ui::Widget::create();
        // The link between document and tree: it has to equal the actionTag of the nodes in
        // kDocument.
        widget->setActionTag(3);
        root->addChild(widget);
        share("root", root, "cc.Node");
        share("widget", widget, "cc.Node");
        rapidjson::Document document;
        // A fatal failure in SetUp makes googletest skip the test body, so no row runs against a
        // half-loaded manager.
        ASSERT_FALSE(parseJson(document, kDocument).IsError());
        // Loaded under a path with a folder, yet the tests ask for it both as menu.json and as
        // ui/menu.json, so both spellings have to find it.
        cocostudio::ActionManagerEx::getInstance()->initWithDictionary("ui/menu.json", document, root);
        // As at the end of a frame: the manager alone holds its actions.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ASSERT_EQ(luaL_dostring(L, kActionManagerSetUp), 0) << lua_tostring(L, -1);
        for (const char* name : {"manager", "ends", "ended", "at"})
            globals.emplace_back(name);
    }

    void TearDown() override
    {
        // The manager is a singleton and would carry its loaded actions into the next test;
        // dropped here, it is made anew by the next SetUp.
        cocostudio::ActionManagerEx::destroyInstance();
        SnippetTableTest::TearDown();
    }

    // Frames of the director's scheduler, `dt` seconds each.
    static void advance(int frames, float dt)
    {
        // Calls the scheduler itself, so time is what the caller passes and no frame is drawn. The
        // tests pass 0.25, which a float holds exactly: four steps make exactly 1, and an end
        // falls on the step where it is expected.
        for (int i = 0; i < frames; ++i)
            Director::getInstance()->getScheduler()->update(dt);
    }
};

TEST_F(ActionManagerBindingsTest, ManagerPlaysAnActionToItsFramesAndCallsTheLuaEndFunctionOnce)
{
    // The total of 1 is the last frame index times the unit time, 4 * 0.25. at() gives 0, 0, 255
    // because the action has started but the scheduler has not stepped it yet.
    runRows({
        {"local a = manager:playActionByName('menu.json', 'show', cc.CallFunc:create(ended)) "
         "return tolua.type(a), a:getName(), a:isPlaying(), a:getTotalTime(), at()",
         "\"ccs.ActionObject\", \"show\", true, 1, 0, 0, 255"},
    });
    // The steps add up from row to row. After 0.25 s the widget is halfway from frame 0 to frame
    // 2, which lies at 0.5 s: x is 20, the opacity 255 - 50 = 205. At 0.75 s the second leg is
    // half done, with y 10 and opacity 105. The step to 1 s reaches the last frame and calls
    // ended; the eight steps after it must change neither the widget nor the count.
    const std::vector<std::pair<int, std::string>> steps = {
        {1, "20, 0, 205, 0"}, {1, "40, 0, 155, 0"}, {1, "40, 10, 105, 0"}, {1, "40, 20, 55, 1"}, {8, "40, 20, 55, 1"},
    };
    for (const auto& [frames, expected] : steps) {
        advance(frames, 0.25f);
        // at() goes through locals because Lua would cut it to its first value with ends behind it
        // in the list.
        EXPECT_EQ(run("local x, y, o = at() return x, y, o, ends"), expected);
    }
    runRows({{"return manager:getActionByName('ui/menu.json', 'show'):isPlaying()", "false"}});
}

TEST_F(ActionManagerBindingsTest, LoopRepeatsUntilStopAndPauseHoldsTheTime)
{
    // pulse is set without local, so the snippets after this one work on the same action and build
    // on the state it is left in.
    runRows({{"pulse = manager:getActionByName('menu.json', 'pulse') "
              "return pulse:getLoop(), pulse:play(cc.CallFunc:create(ended)) == pulse",
              "true, true"}});
    globals.emplace_back("pulse");
    // A pass of pulse lasts 2 * 0.25 = 0.5 s. Five steps make 1.25 s: two passes end, each calling
    // ended, and the third is half done, so the scale is 1.5.
    advance(5, 0.25f);
    runRows({
        {"return ends, pulse:isPlaying(), pulse:getCurrentTime(), widget:getScaleX()", "2, true, 0.25, 1.5"},
        {"pulse:pause() return pulse:isPlaying()", "true"},
    });
    // One second, enough for two more passes if the pause did not hold the time.
    advance(4, 0.25f);
    // After a pause play() goes on from 0.25, not from 0. A paused action still counts as playing;
    // a stopped one does not.
    runRows({
        {"return ends, pulse:getCurrentTime()", "2, 0.25"},
        {"pulse:play() return pulse:getCurrentTime()", "0.25"},
        {"return manager:stopActionByName('menu.json', 'pulse') == pulse, pulse:isPlaying()", "true, false"},
    });
    advance(4, 0.25f);
    // After a stop play() begins at 0: a step of 0.25 gives 1.5 again, where going on from 0.25
    // would have reached the end at 0.5 and made ends 3. updateToFrameByTime(0.5) jumps to the
    // last frame, scale 2, without calling ended. In the last row the step of 1 s passes the end,
    // so the function releases the action while that action is being stepped.
    runRows({
        {"return ends, widget:getScaleX()", "2, 1.5"},
        // Stepped by hand: nothing while stopped, the frames once played.
        {"pulse:simulationActionUpdate(0.25) return widget:getScaleX()", "1.5"},
        {"pulse:play() pulse:simulationActionUpdate(0.25) return widget:getScaleX(), ends", "1.5, 2"},
        {"pulse:updateToFrameByTime(0.5) return widget:getScaleX(), pulse:getCurrentTime()", "2, 0.5"},
        // A current time out of range plays from the start.
        {"pulse:setCurrentTime(0 / 0) pulse:simulationActionUpdate(0.25) "
         "local nan = widget:getScaleX() pulse:setCurrentTime(-3) pulse:simulationActionUpdate(0.25) "
         "return nan, widget:getScaleX(), pulse:getCurrentTime(), ends",
         "1.5, 1.5, 0.25, 2"},
        // An end function that drops its own action while a step run from
        // Lua ends the pass: the step hands back nil for the dead receiver.
        {"pulse:play(cc.CallFunc:create(function() manager:releaseActions() end)) "
         "return pulse:simulationActionUpdate(1), manager:getActionByName('menu.json', 'pulse')",
         "nil, nil"},
    });
}

TEST_F(ActionManagerBindingsTest, ArgumentFormsTakenAndRefused)
{
    // The rows add the two numbers and the line end. A method with several forms also reports this
    // when the count fits but a type does not, so getAction('x') reads "1, was expecting 1". The
    // expected number belongs to one form only: play(5) names 0, although play takes a cc.CallFunc
    // too.
    const std::string wrongCount = "has wrong number of arguments: ";
    // With a source frame the rotation is relative, a cc.RotateBy; without one, or with nil, it is
    // a cc.RotateTo. A plain ccs.ActionFrame takes the same forms but returns nil for an action.
    // nil converts as an object argument and still counts as an argument, which is why new(nil) is
    // refused with a count of 1.
    runRows({
        // getAction: the fade frame has the one-number form only; rotation
        // and plain frames take a source frame (or nil) too.
        {"return ccs.ActionFadeFrame:new():getAction(1, ccs.ActionFrame:new())",
         "error: ccs.ActionFadeFrame:getAction " + wrongCount + "2, was expecting 1 \n"},
        {"return tolua.type(ccs.ActionFadeFrame:new():getAction(1))", "\"cc.FadeTo\""},
        {"local from, to = ccs.ActionRotationFrame:new(), ccs.ActionRotationFrame:new() to:setRotation(270) "
         "return tolua.type(to:getAction(1, from)), tolua.type(to:getAction(1, nil)), tolua.type(to:getAction(1))",
         "\"cc.RotateBy\", \"cc.RotateTo\", \"cc.RotateTo\""},
        {"return ccs.ActionFrame:new():getAction(1, ccs.ActionRotationFrame:new()), ccs.ActionFrame:new():getAction(1)",
         "nil, nil"},
        {"return ccs.ActionRotationFrame:new():getAction('x')",
         "error: ccs.ActionRotationFrame:getAction " + wrongCount + "1, was expecting 1 \n"},
        {"return ccs.ActionFrame:new():getAction(1, 2)",
         "error: ccs.ActionFrame:getAction " + wrongCount + "2, was expecting 1 \n"},
        // playActionByName: a function is not a cc.CallFunc; nil is.
        {"return manager:playActionByName('menu.json', 'show', function() end)",
         "error: ccs.ActionManagerEx:playActionByName " + wrongCount + "3, was expecting 2 \n"},
        {"return manager:playActionByName('menu.json', 'show', nil):isPlaying()", "true"},
        {"return manager:playActionByName('menu.json', 'nothing'), manager:getActionByName('x.json', 'show')",
         "nil, nil"},
        {"return manager:getActionByName({}, 'show')",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ActionManagerEx_getActionByName'"},
        {"return manager:playActionByName('menu.json')",
         "error: ccs.ActionManagerEx:playActionByName " + wrongCount + "1, was expecting 2 \n"},
        // play: a cc.CallFunc or nil, or nothing.
        {"return ccs.ActionObject:new():play(5)",
         "error: ccs.ActionObject:play " + wrongCount + "1, was expecting 0 \n"},
        {"local a = ccs.ActionObject:new() return a:play() == a, a:play(nil) == a, a:isPlaying()",
         "true, true, true"},
        // ccs.ActionNode has no Lua class: only nil converts.
        {"local a = ccs.ActionObject:new() return a:addActionNode(nil) == a, a:removeActionNode(nil) == a",
         "true, true"},
        {"return ccs.ActionObject:new():addActionNode(ccs.ActionObject:new())",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ActionObject_addActionNode'"},
        {"return ccs.ActionObject:new():removeActionNode(widget)",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ActionObject_removeActionNode'"},
        {"return ccs.ActionNode", "nil"},
        // The manager is reached through getInstance only.
        {"return ccs.ActionManagerEx.new, tolua.type(manager), ccs.ActionManagerEx:getInstance() == manager",
         "nil, \"ccs.ActionManagerEx\", true"},
        {"return ccs.ActionManagerEx:getInstance(1)",
         "error: ccs.ActionManagerEx:getInstance " + wrongCount + "1, was expecting 0\n "},
        {"return ccs.ActionObject:new(1)",
         "error: ccs.ActionObject:ActionObject " + wrongCount + "1, was expecting 0 \n"},
        {"return ccs.ActionMoveFrame:new(nil)",
         "error: ccs.ActionMoveFrame:ActionMoveFrame " + wrongCount + "1, was expecting 0 \n"},
    });
}

TEST_F(ActionManagerBindingsTest, FrameValuesAndEasingParametersReachTheEngine)
{
    // Made in C++ and shared, so the checks can read the engine's own vector instead of a value
    // that has come back through the bindings.
    auto* frame = new cocostudio::ActionMoveFrame();
    frame->autorelease();
    share("frame", frame, "ccs.ActionMoveFrame");
    auto parameters = [frame] { return frame->getEasingParameter(); };
    // Entries that are no numbers drop out and the rest close up: {0.5, {}, 2} becomes 0.5, 2. The
    // refused setEasingParameter(3) leaves the four values of the row before, which the Bezier row
    // then needs. Opacity is held to 0..255, so 300 gives 255 and -4 gives 0. An action without
    // nodes has a total time of 0, yet keeps a current time of 2.
    runRows({
        {"return frame:setEasingParameter({0.5, {}, 2}) == frame", "true",
         [&] { EXPECT_EQ(parameters(), (std::vector<float>{0.5f, 2.0f})); }},
        {"frame:setEasingParameter({}) return true", "true", [&] { EXPECT_TRUE(parameters().empty()); }},
        {"frame:setEasingParameter({'0.25', 1, 'x', 0.75, 1})", "", [&] {
             // '0.25' converts to a number and 'x' does not, so four of the five entries stay.
             EXPECT_EQ(parameters(), (std::vector<float>{0.25f, 1.0f, 0.75f, 1.0f}));
         }},
        {"return frame:setEasingParameter(3)",
         "error: invalid arguments in function 'lua_cocos2dx_studio_ActionFrame_setEasingParameter'"},
        // Four parameters under the custom easing make a Bezier ease.
        {"frame:setEasingType(-1) return tolua.type(frame:getAction(1)), frame:getEasingType()",
         "\"cc.EaseBezierAction\", -1"},
        {"frame:setEasingType(1) return tolua.type(frame:getAction(1))", "\"cc.EaseSineIn\""},
        {"frame:setPosition({x = 3, y = 4}) frame:setFrameIndex(7) frame:setFrameTime(0.7) "
         "return frame:getPosition(), frame:getFrameIndex(), frame:getFrameTime(), frame:getFrameType()",
         "{x=3,y=4}, 7, 0.7, 0"},
        {"local f = ccs.ActionTintFrame:new() f:setColor({r = 1, g = 2, b = 3}) return f:getColor(), f:getFrameType()",
         "{b=3,g=2,r=1}, 3"},
        {"local f = ccs.ActionScaleFrame:new() f:setScaleX(2) f:setScaleY('3') return f:getScaleX(), f:getScaleY()",
         "2, 3"},
        {"local f = ccs.ActionFadeFrame:new() f:setOpacity(300) local g = ccs.ActionFadeFrame:new() g:setOpacity(-4) "
         "return f:getOpacity(), g:getOpacity(), f:getFrameType()",
         "255, 0, 4"},
        {"local f = ccs.ActionRotationFrame:new() f:setRotation(-90) return f:getRotation(), f:getFrameType()",
         "-90, 2"},
        {"local a = ccs.ActionObject:new() a:setName('n') a:setLoop(true) a:setUnitTime(0.5) a:setCurrentTime(2) "
         "return a:getName(), a:getLoop(), a:getUnitTime(), a:getCurrentTime(), a:getTotalTime()",
         "\"n\", true, 0.5, 2, 0"},
    });
}

} // namespace
} // namespace bindingtest
