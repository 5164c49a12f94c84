// The edge cases of the action, ease, transition and grid bindings: Lua
// snippets against the real engine and the results or exact error texts
// they give, with a look at what reached the engine where a snippet alone
// cannot show it.

#include <functional>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionGrid3D.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTiledGrid.h"
#include "engine/2d/Grid.h"
#include "engine/2d/NodeGrid.h"
#include "engine/2d/Scene.h"
#include "engine/2d/transitions/Transition.h"
#include "engine/renderer/Texture2D.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Runs one Lua snippet and compares the text of its results, or of the error it raised, with an
// exact string. Each test builds a vector of these rows and hands it to runRows, which goes
// through them in order in the same Lua state. Where the text cannot show what the engine
// received, the row's check runs straight after its snippet and looks at the object left in the
// global result, fetched with global(), or at the fixture's own members.
struct Row
{
    // Rows are independent chunks: a local ends with its row, and only a global such as result can
    // be seen by the check.
    std::string snippet;
    // Results are joined with ", ", strings are quoted and table keys are sorted, so a colour
    // reads {b=0,g=0,r=255}. An error text is kept to the last character, including a trailing
    // space or newline.
    std::string expected;
    std::function<void()> check; // what reached the engine, or null
};

// Shares one set of engine objects between C++ and Lua: a check can compare the pointer it has
// here with what the engine holds after a snippet used the Lua global of the same object.
class ActionEdgeCaseTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // The base class must come first, since newNode and share need its Lua state.
        BindingTest::SetUp();
        node = newNode("node");
        share("scene", Scene::create(), "cc.Scene");
        // The lambda counts its runs in calls, so a row can prove that execute() reached the
        // engine's function and did not merely return its object.
        callFunc = share("callFunc", CallFunc::create([this] { ++calls; }), "cc.CallFunc");
        texture = new Texture2D();
        // This passes the reference from new to the autorelease pool. The texture field therefore
        // owns no reference and needs no release at the end of a test.
        texture->autorelease();
        share("tex", texture, "cc.Texture2D");
    }

    // The engine object a snippet left in the global `name`.
    template <class T>
    T* global(const char* name)
    {
        // A global that is unset or not a userdata gives a null pointer. The cast to T is
        // unchecked, so T has to be the object's class or one of its bases.
        lua_getglobal(L, name);
        T* object = lua_isuserdata(L, -1) ? static_cast<T*>(tolua_tousertype(L, -1, nullptr)) : nullptr;
        // Clears the whole Lua stack and not just the value pushed here, so a caller must keep
        // nothing on it across this call.
        lua_settop(L, 0);
        return object;
    }

    // A mismatch is an EXPECT failure, so the remaining rows still run and one pass reports all
    // the rows that differ.
    void runRows(const char* part, const std::vector<Row>& rows)
    {
        // own(class, name): what the class itself registered under the name.
        run("function own(class, name) return rawget(getmetatable(class), name) end");
        // own uses rawget to skip the base chain: it gives nil for a method the class merely
        // inherits, which lets rows tell an own binding from a base's.
        globals.emplace_back("own");
        for (const Row& row : rows) {
            // The trace covers the check as well, so a failure inside a lambda also names the
            // table and the snippet it belongs to.
            SCOPED_TRACE(std::string(part) + ": " + row.snippet);
            // The snippet must run before the check, which reads the globals and counters it
            // leaves.
            EXPECT_EQ(row.expected, run(row.snippet));
            if (row.check)
                row.check();
            // Added for each row, whether or not its snippet set result, so the list holds repeats
            // and names that may be unset.
            globals.emplace_back("result");
        }
    }

    Node* node = nullptr;
    CallFunc* callFunc = nullptr;
    Texture2D* texture = nullptr;
    // Runs of callFunc so far. Each test gets a new fixture, so the count starts at 0.
    int calls = 0;
};

// A Lua snippet that runs `action` (a Lua expression) on a fresh node whose
// position is (0, 0), colour (100, 100, 100) and opacity 255, to time `t`,
// then returns what `reading` gives of the node `n`.
std::string runOnFreshNode(const std::string& action, const std::string& t, const std::string& reading)
{
    // The action is driven directly, without an action manager: startWithTarget records the
    // starting values and a single update jumps to t. For these actions t is a fraction of the
    // duration and not seconds, so "1" is the end state whatever the duration. All three
    // parameters are pasted in as Lua source, so a reading may list several expressions separated
    // by commas.
    return "local n = cc.Node:create() n:setColor({r = 100, g = 100, b = 100}) local a = " + action +
           " a:startWithTarget(n) a:update(" + t + ") return " + reading;
}

// Bindings treat nil and a wrong type differently: cc.Repeat:create(nil, 2) returns nil, while
// passing a node as the action raises an error. The setters for the inner action or animation
// ignore nil and keep what they had, whereas setTarget(nil) does clear the target.
TEST_F(ActionEdgeCaseTest, ActionBaseAndInstantActions)
{
    // The first half of a snippet, ending in an open assignment that the row completes with its
    // RemoveSelf expression. The five second delay is there to be counted: nothing steps the
    // action manager, so it cannot finish by itself.
    const std::string removal = "local parent = cc.Node:create() local c = cc.Node:create() parent:addChild(c) "
                                "c:runAction(cc.DelayTime:create(5)) local r = ";
    // The second half: update(1) makes the removal happen and the counts are read from the child.
    // With the default cleanup the running delay is stopped, giving 0; with create(false) the
    // child loses its parent but its action stays, giving 1.
    const std::string removed = " r:startWithTarget(c) r:update(1) return c:getParent(), c:getNumberOfRunningActions()";
    // A repeat count is cut to a whole number, so 3.7 repeats of one second last 3 seconds. A
    // count of -1 wraps to 4294967295, and a float cannot hold that value exactly, so the duration
    // is rounded to 4294967296. In the Place row the first call is valid and the second raises,
    // and an error replaces every result of its snippet, so only the error text is expected.
    runRows("action base and instant actions", {
        // A removal with cleanup stops the removed node's actions.
        {removal + "cc.RemoveSelf:create()" + removed, "nil, 0", nullptr},
        {removal + "cc.RemoveSelf:create(false)" + removed, "nil, 1", nullptr},
        {"return cc.RemoveSelf:create(true, 1)",
         "error: cc.RemoveSelf:create has wrong number of arguments: 2, was expecting 0\n ", nullptr},
        {"return cc.RemoveSelf:create('x')", "error: invalid arguments in function 'lua_cocos2dx_RemoveSelf_create'",
         nullptr},
        {"return cc.Follow:create(node):isBoundarySet()", "false", nullptr},
        {"return cc.Follow:create(node, {x = 0, y = 0, width = 960, height = 640}):isBoundarySet()", "true", nullptr},
        {"return cc.Follow:create(node, 5)", "error: invalid arguments in function 'lua_cocos2dx_Follow_create'",
         nullptr},
        {"return cc.Follow:create()", "error: cc.Follow:create has wrong number of arguments: 0, was expecting 1\n ",
         nullptr},
        {"return cc.Hide:create(1)", "error: cc.Hide:create has wrong number of arguments: 1, was expecting 0\n ",
         nullptr},
        {"result = cc.Repeat:create(cc.DelayTime:create(1), 3.7) return result:getDuration()", "3",
         [this] { EXPECT_FLOAT_EQ(3.0f, global<Repeat>("result")->getDuration()); }},
        // 4294967295 repeats of a second, as a float duration.
        {"return cc.Repeat:create(cc.DelayTime:create(1), -1):getDuration()", "4294967296", nullptr},
        {"return cc.Repeat:create(nil, 2)", "nil", nullptr},
        {"return cc.Repeat:create(node, 2)", "error: invalid arguments in function 'lua_cocos2dx_Repeat_create'",
         nullptr},
        {"local a = cc.DelayTime:create(1) a:setTarget(node) return a:setTarget(nil) == a, a:getTarget()",
         "true, nil", nullptr},
        {"return callFunc:execute() == callFunc", "true", [this] { EXPECT_EQ(1, calls); }},
        {"return callFunc:setTargetCallback(node) == callFunc, callFunc:getTargetCallback() == node", "true, true",
         [this] { EXPECT_EQ(node, callFunc->getTargetCallback()); }},
        {"return tolua.type(cc.MoveBy:create(1, {x = 1, y = 2}):clone())", "\"cc.MoveBy\"", nullptr},
        {"return tolua.type(cc.Show:create():reverse()), tolua.type(cc.FlipX:create(true):reverse())",
         "\"cc.Hide\", \"cc.FlipX\"", nullptr},
        {"local a = cc.DelayTime:create(2) a:setTag(7) a:setDuration(3) return a:getTag(), a:getDuration(), a:isDone()",
         "7, 3, false", nullptr},
        {"return cc.DelayTime:create(1):setTag()",
         "error: cc.Action:setTag has wrong number of arguments: 0, was expecting 1 \n", nullptr},
        {"local s = cc.Speed:create(cc.DelayTime:create(2), 0.5) return tolua.type(s:getInnerAction()), s:getSpeed()",
         "\"cc.DelayTime\", 0.5", nullptr},
        // Actions that steer another keep it when handed nil, so they can still run.
        {"local s = cc.Speed:create(cc.DelayTime:create(1), 2) local r = cc.Repeat:create(cc.DelayTime:create(1), 2) "
         "local a = cc.Animate:create(cc.Animation:create()) "
         "return s:setInnerAction(nil) == s, tolua.type(s:getInnerAction()), tolua.type(r:setInnerAction(nil):getInnerAction()), "
         "a:setAnimation(nil) == a, tolua.type(a:getAnimation())",
         "true, \"cc.DelayTime\", \"cc.DelayTime\", true, \"cc.Animation\"", nullptr},
        {"return cc.Place:create({x = 3, y = 4}):getDuration(), cc.Place:create(3)",
         "error: invalid arguments in function 'lua_cocos2dx_Place_create'", nullptr},
        {"local t = cc.TargetedAction:create(node, cc.DelayTime:create(1)) return t:getForcedTarget() == node",
         "true", nullptr},
    });
}

// Most rows run an action to its end and read the node, which shows that the arguments arrived in
// the right order and form. Several create functions choose their form by argument count and type:
// ScaleTo takes one factor for both axes, or x and y, or x, y and z, and RotateBy takes an angle
// or a table for three axes.
TEST_F(ActionEdgeCaseTest, IntervalActions)
{
    // When no form of an overloaded create fits, the error is worded as a count error even if the
    // count was right, hence "wrong number of arguments: 2, was expecting 2"; functions with a
    // single form say "invalid arguments" instead. Missing colour fields are 0, so {r = 255} takes
    // the node from grey to pure red. An opacity of 300 is kept in one byte: 300 - 256 = 44. A
    // jump count of 2.9 is cut to 2, so at 0.25 the first of two hops is half done and at its full
    // height of 50.
    runRows("interval actions", {
        {runOnFreshNode("cc.MoveBy:create(1, {x = 10, y = 20})", "1",
                        "n:getPositionX(), n:getPositionY(), n:getPositionZ()"),
         "10, 20, 0", nullptr},
        {"return cc.MoveBy:create('x', {x = 1})",
         "error: cc.MoveBy:create has wrong number of arguments: 2, was expecting 2", nullptr},
        {"return cc.MoveTo:create(1)", "error: cc.MoveTo:create has wrong number of arguments: 1, was expecting 2",
         nullptr},
        {runOnFreshNode("cc.RotateBy:create(1, 90)", "1", "n:getRotation()"), "90", nullptr},
        {runOnFreshNode("cc.RotateBy:create(1, {x = 0, y = 90, z = 0})", "1", "n:getRotation3D()"), "{x=0,y=90,z=0}",
         nullptr},
        {runOnFreshNode("cc.RotateTo:create(1, 30, 60)", "1", "n:getRotationSkewX(), n:getRotationSkewY()"),
         "30, 60", nullptr},
        {"return cc.RotateBy:create(1, 'a')",
         "error: cc.RotateBy:create has wrong number of arguments: 2, was expecting 2", nullptr},
        {runOnFreshNode("cc.ScaleTo:create(1, 2)", "1", "n:getScaleX(), n:getScaleY()"), "2, 2", nullptr},
        {runOnFreshNode("cc.ScaleTo:create(1, 2, 3)", "1", "n:getScaleX(), n:getScaleY()"), "2, 3", nullptr},
        {runOnFreshNode("cc.ScaleBy:create(1, 2, 3, 4)", "1", "n:getScaleX(), n:getScaleY(), n:getScaleZ()"),
         "2, 3, 4", nullptr},
        {"return cc.ScaleTo:create(1)", "error: cc.ScaleTo:create has wrong number of arguments: 1, was expecting 4",
         nullptr},
        {runOnFreshNode("cc.TintTo:create(1, {r = 255})", "1", "n:getColor()"), "{b=0,g=0,r=255}", nullptr},
        {runOnFreshNode("cc.TintTo:create(1, 255, 0, 0)", "1", "n:getColor()"), "{b=0,g=0,r=255}", nullptr},
        {"return cc.TintTo:create(1, 255)", "error: cc.TintTo:create has wrong number of arguments: 2, was expecting 4",
         nullptr},
        {runOnFreshNode("cc.FadeTo:create(1, 300)", "1", "n:getOpacity()"), "44", nullptr},
        {runOnFreshNode("cc.TintBy:create(1, -10, 0, 10)", "1", "n:getColor()"), "{b=110,g=100,r=90}", nullptr},
        {"local c = cc.ActionCamera:new() return c:setEye(1, 2)",
         "error: cc.ActionCamera:setEye has wrong number of arguments: 2, was expecting 1 \n", nullptr},
        {"local c = cc.ActionCamera:new() c:setEye(1, 2, 3) local e1 = c:getEye() c:setEye({x = 4, y = 5, z = 6}) "
         "return e1, c:getEye()",
         "{x=1,y=2,z=3}, {x=4,y=5,z=6}", nullptr},
        {"return cc.ActionCamera:new(1)",
         "error: cc.ActionCamera:ActionCamera has wrong number of arguments: 1, was expecting 0 \n", nullptr},
        {"return tolua.type(cc.CardinalSplineTo:new()), cc.CardinalSplineTo:new():getPoints()",
         "\"cc.CardinalSplineTo\", nil", nullptr},
        // Made with new and never given points, a spline moves nothing and has no copy.
        {"local n = cc.Node:create() n:setPosition(3, 4) local c = cc.CardinalSplineBy:new() "
         "c:startWithTarget(n) c:update(0.5) local fresh = cc.CardinalSplineTo:new() "
         "return c:clone(), n:getPositionX(), fresh:updatePosition({x = 1, y = 2}) == fresh, fresh:clone()",
         "nil, 3, true, nil", nullptr},
        {"return cc.CardinalSplineBy:new():reverse()",
         "error: cc.CardinalSplineBy:reverse: cc.CardinalSplineBy has no reverse", nullptr},
        // Two hops of 50 points: a quarter of the way in, the first is at its top.
        {runOnFreshNode("cc.JumpBy:create(1, {x = 0, y = 0}, 50, 2.9)", "0.25", "n:getPositionY()"), "50", nullptr},
        {"return cc.JumpBy:create(1, {x = 0, y = 0}, 50)",
         "error: cc.JumpBy:create has wrong number of arguments: 3, was expecting 4\n ", nullptr},
        {"return cc.Blink:create(1, 'x')", "error: invalid arguments in function 'lua_cocos2dx_Blink_create'", nullptr},
        {"local f = cc.FadeIn:create(1) return f:setReverseAction(nil) == f, tolua.type(f)", "true, \"cc.FadeIn\"",
         nullptr},
        {"return cc.Animate:create(nil)", "nil", nullptr},
        {"return tolua.type(cc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0)), cc.OrbitCamera:create(1, 1, 0, 0, 90, 0)",
         "error: cc.OrbitCamera:create has wrong number of arguments: 6, was expecting 7\n ", nullptr},
        {"return tolua.type(cc.ActionTween:create(1, 'width', 0, 10))", "\"cc.ActionTween\"", nullptr},
        {"return cc.SkewBy:create(1, 10, 20):getDuration(), tolua.type(cc.SkewBy:create(1, 10, 20))",
         "1, \"cc.SkewBy\"", nullptr},
        {"return cc.ProgressFromTo:create(2, 0, 100):getDuration(), tolua.type(cc.ProgressTo:create(1, 50))",
         "2, \"cc.ProgressTo\"", nullptr},
        {"return cc.ProgressTo:create(1)",
         "error: cc.ProgressTo:create has wrong number of arguments: 1, was expecting 2\n ", nullptr},
    });
}

// Most eases take the inner action alone or with a rate. The elastic ones take it with an optional
// period, 0.3 when left out, so a second argument of the wrong type there gets the count wording,
// while EaseIn with a string rate gets "invalid arguments".
TEST_F(ActionEdgeCaseTest, EaseActions)
{
    // Kept as Lua source and not as an object, so each place it is pasted into builds its own
    // inner action.
    const std::string move = "cc.MoveBy:create(1, {x = 10, y = 0})";
    // Reversing an EaseIn gives another EaseIn with the inverse rate: after setRate(4) the reverse
    // has 1 / 4 = 0.25. The bounce row checks the end point, since an ease may bend the path but
    // must still cover the full distance of 100 at time 1. A nil inner action gives nil, while the
    // number 42 raises an error.
    runRows("ease actions", {
        {"return cc.EaseElasticIn:create(" + move + "):getPeriod()", "0.3", nullptr},
        {"return cc.EaseElasticIn:create(" + move + ", 0.45):getPeriod()", "0.45", nullptr},
        {"return cc.EaseElasticOut:create(" + move + ", 'x')",
         "error: cc.EaseElasticOut:create has wrong number of arguments: 2, was expecting 2", nullptr},
        {"return cc.EaseElasticInOut:create()",
         "error: cc.EaseElasticInOut:create has wrong number of arguments: 0, was expecting 2", nullptr},
        {"return cc.EaseIn:create(" + move + ")",
         "error: cc.EaseIn:create has wrong number of arguments: 1, was expecting 2\n ", nullptr},
        {"return cc.EaseIn:create(" + move + ", 'fast')",
         "error: invalid arguments in function 'lua_cocos2dx_EaseIn_create'", nullptr},
        {"return cc.EaseSineIn:create(" + move + ", 2)",
         "error: cc.EaseSineIn:create has wrong number of arguments: 2, was expecting 1\n ", nullptr},
        {"return cc.EaseSineIn:create(42)", "error: invalid arguments in function 'lua_cocos2dx_EaseSineIn_create'",
         nullptr},
        {"return tolua.type(cc.EaseIn:create(" + move + ", 2):getInnerAction())", "\"cc.MoveBy\"", nullptr},
        {"local e = cc.EaseIn:create(" + move + ", 2) return e:setRate(4) == e, e:getRate(), tolua.type(e:reverse()), "
         "e:reverse():getRate()",
         "true, 4, \"cc.EaseIn\", 0.25", nullptr},
        {"result = cc.EaseBezierAction:create(" + move + ") return result:setBezierParamer(0, 0.5, 0.5, 1) == result",
         "true", nullptr},
        {"return cc.EaseBezierAction:create(" + move + "):setBezierParamer(0, 0.5, 0.5)",
         "error: cc.EaseBezierAction:setBezierParamer has wrong number of arguments: 3, was expecting 4 \n", nullptr},
        {runOnFreshNode("cc.EaseBounceOut:create(cc.MoveBy:create(1, {x = 100, y = 0}))", "1", "n:getPositionX()"),
         "100", nullptr},
        {"return cc.EaseCubicActionInOut:create(nil)", "nil", nullptr},
    });
}

// An action with no reverse, alone or as a part, says so as a Lua error that
// names the part without one, and the script goes on; a reversible whole
// reverses as before.
TEST_F(ActionEdgeCaseTest, AReverseThatCannotBeMadeRaisesNamingThePartWithoutOne)
{
    // The reversible part. Joined with an irreversible one, it makes sure that the error names the
    // part at fault and not simply the first or last child.
    const std::string by = "cc.MoveBy:create(1, {x = 10, y = 0})";
    // The message holds two names: the object reverse() was called on, then the innermost action
    // that has no reverse. In the Repeat row the ease between them is passed over and TintTo is
    // named. The Spawn rows put ScaleTo second and then first, the second time with a shorter
    // duration than its partner. In the last row pcall catches the error and the same chunk then
    // reverses a valid Spawn, so a failed reverse leaves the Lua state usable.
    runRows("reverses", {
        {"return cc.ScaleTo:create(1, 2):reverse()", "error: cc.ScaleTo:reverse: cc.ScaleTo has no reverse", nullptr},
        {"return cc.Spawn:create(" + by + ", cc.ScaleTo:create(1, 2)):reverse()",
         "error: cc.Spawn:reverse: cc.ScaleTo has no reverse", nullptr},
        {"return cc.Spawn:create(cc.ScaleTo:create(0.5, 2), " + by + "):reverse()",
         "error: cc.Spawn:reverse: cc.ScaleTo has no reverse", nullptr},
        {"return cc.Sequence:create(" + by + ", cc.MoveTo:create(1, {x = 1, y = 1})):reverse()",
         "error: cc.Sequence:reverse: cc.MoveTo has no reverse", nullptr},
        {"return cc.Repeat:create(cc.EaseIn:create(cc.TintTo:create(1, 1, 2, 3), 2), 3):reverse()",
         "error: cc.Repeat:reverse: cc.TintTo has no reverse", nullptr},
        {"return cc.Speed:create(cc.RotateTo:create(1, 30), 2):reverse()",
         "error: cc.Speed:reverse: cc.RotateTo has no reverse", nullptr},
        {"local ok = pcall(function() return cc.FadeTo:create(1, 9):reverse() end) "
         "return ok, tolua.type(cc.Spawn:create(" + by + ", cc.ScaleBy:create(1, 2)):reverse())",
         "false, \"cc.Spawn\"", nullptr},
    });
}

// Besides creating each transition, the rows ask it for the actions it would run, which shows the
// effect of its arguments without starting a scene change. The shared scene is the incoming scene
// in nearly all of them.
TEST_F(ActionEdgeCaseTest, TransitionScenes)
{
    // The page turn row that initialises twice compares reference counts of the old scene: a
    // difference of 1 means that the transition released exactly the reference it held. Two rows
    // end in a call that raises, so the valid call before it leaves no trace in the expected text.
    // For FadeUp the error names TransitionFadeTR, the class whose binding answers actionWithSize
    // for it. A nil scene gives nil, and TransitionFade accepts a colour table but not a number.
    runRows("transition scenes", {
        {"return tolua.type(cc.TransitionCrossFade:create(0.5, scene))", "\"cc.TransitionCrossFade\"", nullptr},
        {"return cc.TransitionCrossFade:create(0.5)",
         "error: cc.TransitionCrossFade:create has wrong number of arguments: 1, was expecting 2\n ", nullptr},
        {"return cc.TransitionCrossFade:create('a', scene)",
         "error: invalid arguments in function 'lua_cocos2dx_TransitionCrossFade_create'", nullptr},
        {"result = cc.TransitionFlipX:create(1, scene) return tolua.type(result)", "\"cc.TransitionFlipX\"",
         [this] {
             // No orientation was passed, so this is the default.
             EXPECT_EQ(TransitionScene::Orientation::RIGHT_OVER, global<TransitionFlipX>("result")->getOrientation());
         }},
        {"result = cc.TransitionFlipY:create(1, scene, 1) return tolua.type(result)", "\"cc.TransitionFlipY\"",
         [this] {
             // The script's number 1 has to arrive as the matching enum value.
             EXPECT_EQ(TransitionScene::Orientation::DOWN_OVER, global<TransitionFlipY>("result")->getOrientation());
         }},
        {"return cc.TransitionFlipX:create(1, scene, 'up')",
         "error: cc.TransitionFlipX:create has wrong number of arguments: 3, was expecting 3", nullptr},
        {"return cc.TransitionSceneOriented:create(1, scene)",
         "error: cc.TransitionSceneOriented:create has wrong number of arguments: 2, was expecting 3\n ", nullptr},
        {"return tolua.type(cc.TransitionFade:create(1, scene, {r = 255})), tolua.type(cc.TransitionFade:create(1, scene))",
         "\"cc.TransitionFade\", \"cc.TransitionFade\"", nullptr},
        {"return cc.TransitionFade:create(1, scene, 5)",
         "error: cc.TransitionFade:create has wrong number of arguments: 3, was expecting 3", nullptr},
        // Backwards, the page turns back in: the turn runs reversed.
        {"local t = cc.TransitionPageTurn:create(1, scene, true) "
         "return tolua.type(t:actionWithSize({width = 4, height = 3}))",
         "\"cc.ActionInterval\"", nullptr},
        {"local t = cc.TransitionPageTurn:create(1, scene, false) "
         "return tolua.type(t:actionWithSize({width = 4, height = 3}))",
         "\"cc.PageTurn3D\"", nullptr},
        {"return cc.TransitionPageTurn:create(1, scene)",
         "error: cc.TransitionPageTurn:create has wrong number of arguments: 2, was expecting 3\n ", nullptr},
        // Initialised again, it holds the new scene and lets go of the old one.
        {"local old = cc.Scene:create() local t = cc.TransitionPageTurn:create(1, old, false) "
         "local held = old:getReferenceCount() "
         "return t:initWithDuration(1, scene, true), held - old:getReferenceCount(), "
         "tolua.type(t:actionWithSize({width = 4, height = 3}))",
         "true, 1, \"cc.ActionInterval\"", nullptr},
        {"return cc.TransitionPageTurn:create(1, scene, false):initWithDuration(1, scene)",
         "error: cc.TransitionPageTurn:initWithDuration has wrong number of arguments: 2, was expecting 3 \n", nullptr},
        {"local t = cc.TransitionMoveInR:create(1, scene) "
         "return tolua.type(t:easeActionWithAction(cc.MoveBy:create(1, {x = 10, y = 0}))), tolua.type(t:action())",
         "\"cc.EaseOut\", \"cc.MoveTo\"", nullptr},
        {"local t = cc.TransitionSplitRows:create(1, scene) "
         "return tolua.type(t:action()), tolua.type(t:easeActionWithAction(cc.DelayTime:create(1)))",
         "\"cc.SplitRows\", \"cc.EaseInOut\"", nullptr},
        {"local t = cc.TransitionFadeUp:create(1, scene) "
         "return tolua.type(t:actionWithSize({width = 2, height = 2})), t:actionWithSize(3)",
         "error: invalid arguments in function 'lua_cocos2dx_TransitionFadeTR_actionWithSize'", nullptr},
        {"local t = cc.TransitionFadeDown:create(1, scene) return tolua.type(t:actionWithSize({width = 2, height = 2}))",
         "\"cc.FadeOutDownTiles\"", nullptr},
        {"local t = cc.TransitionScene:create(1, scene) return t:finish() == t, t:hideOutShowIn() == t", "true, true",
         nullptr},
        {"return cc.TransitionScene:create(1, scene):finish(1)",
         "error: cc.TransitionScene:finish has wrong number of arguments: 1, was expecting 0 \n", nullptr},
        {"return cc.TransitionCrossFade:create(1, nil)", "nil", nullptr},
    });
}

// Covers what a grid owns and what it hands out. It holds a reference to its texture, its sizes
// and points are returned as new tables, and a NodeGrid lets go of its grid and target when given
// nil.
TEST_F(ActionEdgeCaseTest, GridsAndGridNodes)
{
    // Writing 99 into a table from getGridSize() leaves the grid at 2, because each call builds
    // another table; a script has to go through a method such as initWithSize to change the size.
    // The texture row measures the difference in reference counts and not a total, so it does not
    // depend on who else holds tex. The loop over the grids made with new calls every drawing step
    // on a grid of size 0, and also through NodeGrid's visit, and expects each to return normally.
    runRows("grids and grid nodes", {
        {"return cc.Grid3D:create(5)", "error: cc.Grid3D:create has wrong number of arguments: 1, was expecting 3",
         nullptr},
        {"result = cc.Grid3D:create({width = 4, height = 4}, nil, true) return tolua.type(result), "
         "result:isTextureFlipped(), result:getGridSize()",
         "\"cc.Grid3D\", true, {height=4,width=4}", [this] { EXPECT_EQ(nullptr, global<Grid3D>("result")->getTexture()); }},
        // The grid holds the texture it was made with.
        {"local held = tex:getReferenceCount() result = cc.Grid3D:create({width = 2, height = 2}, tex, false) "
         "return tex:getReferenceCount() - held",
         "1", [this] { EXPECT_EQ(texture, global<Grid3D>("result")->getTexture()); }},
        {"return cc.Grid3D:create({width = 4, height = 4}):initWithSize({width = 1, height = 1}, nil)",
         "error: cc.GridBase:initWithSize has wrong number of arguments: 2, was expecting 3 \n", nullptr},
        {"local g = cc.Grid3D:create({width = 4, height = 4}) return g:initWithSize({width = 2, height = 3}), "
         "g:getGridSize()",
         "true, {height=3,width=2}", nullptr},
        {"return cc.Grid3D:new(1)", "error: cc.Grid3D:Grid3D has wrong number of arguments: 1, was expecting 0 \n",
         nullptr},
        {"return tolua.type(cc.TiledGrid3D:new()), tolua.type(cc.GridBase:create({width = 1, height = 1}))",
         "\"cc.TiledGrid3D\", \"cc.GridBase\"", nullptr},
        {"local n = cc.NodeGrid:create() n:setGrid(cc.TiledGrid3D:create({width = 2, height = 2})) "
         "return tolua.type(n:getGrid())",
         "\"cc.TiledGrid3D\"", nullptr},
        {"result = cc.NodeGrid:create() result:setGrid(cc.Grid3D:create({width = 2, height = 2})) result:setTarget(node) "
         "return result:setGrid(nil) == result, result:getGrid(), result:setTarget(nil) == result",
         "true, nil, true", [this] { EXPECT_EQ(nullptr, global<NodeGrid>("result")->getTarget()); }},
        {"local g = cc.Grid3D:create({width = 2, height = 2}) local a = g:getGridSize() a.width = 99 "
         "local b = g:getGridSize() return a ~= b, b.width",
         "true, 2", nullptr},
        {"local g = cc.Grid3D:create({width = 2, height = 2}) g:setStep({x = 3, y = 4}) g:setReuseGrid(2) "
         "g:setActive(true) return g:getStep(), g:getReuseGrid(), g:isActive(), g:getNeedDepthTestForBlit()",
         "{x=3,y=4}, 2, true, false", nullptr},
        // Made with new and never sized, a grid answers every method without drawing anything.
        {"local results = {} for _, g in ipairs({cc.Grid3D:new(), cc.TiledGrid3D:new()}) do "
         "g:calculateVertexPoints() g:beforeDraw() g:afterDraw(node) g:beforeBlit() g:blit() g:afterBlit() "
         "g:set2DProjection() g:reuse() g:setActive(true) "
         "local n = cc.NodeGrid:create() n:setGrid(g) n:visit() "
         "results[#results + 1] = g:getGridSize().width end return results",
         "{0,0}", nullptr},
        {"return cc.ReuseGrid:create()", "error: cc.ReuseGrid:create has wrong number of arguments: 0, was expecting 1\n ",
         nullptr},
        {"return cc.ReuseGrid:create('x')", "error: invalid arguments in function 'lua_cocos2dx_ReuseGrid_create'",
         nullptr},
        {"return tolua.type(cc.StopGrid:create()), cc.NodeGrid:create(1)",
         "error: cc.NodeGrid:create has wrong number of arguments: 1, was expecting 0\n ", nullptr},
        {"return tolua.type(cc.Waves3D:create(1, {width = 2, height = 2}, 1, 5):getGrid())", "\"cc.Grid3D\"",
         nullptr},
    });
}

// Looks at numbers on their way into grid actions, at inherited tile methods that must still act
// as the object's own class, and at getters that return new tables.
TEST_F(ActionEdgeCaseTest, GridEffectActions)
{
    // The expected value is computed by the engine's own FadeOutBLTiles, with the same grid, tile
    // and time that the Lua row uses. Lua numbers hold a float exactly, so the row can compare the
    // two with == and needs no tolerance.
    lua_pushnumber(L, FadeOutBLTiles::create(1, Size(4, 4))->testFunc(Size(1, 1), 0.25f));
    lua_setglobal(L, "blTest");
    globals.emplace_back("blTest");
    // Lua source for the 4 by 4 grid, the same size as in the C++ call above.
    const std::string size = "{width = 4, height = 4}";
    // The first FadeOutBLTiles row proves two things together: the method found is the one
    // registered on FadeOutTRTiles, and calling it on this object still gives FadeOutBLTiles'
    // result. A wave count of -1 wraps to 4294967295 because the count is unsigned, whereas a
    // range of -3 stays negative. Lens3D reads an empty position table as (0, 0), and the position
    // fetched earlier keeps its (5, 6). The amplitude rows use different values, 30, 7 and 8, so
    // that a mixed up argument would show.
    runRows("grid effect actions", {
        {"return cc.Waves:create(1, " + size + ", 2, 5, true)",
         "error: cc.Waves:create has wrong number of arguments: 5, was expecting 6\n ", nullptr},
        {"result = cc.Waves3D:create(1, " + size + ", -1, 5) return tolua.type(result)", "\"cc.Waves3D\"",
         [this] { EXPECT_EQ(4294967295u, global<Waves3D>("result")->getWaves()); }},
        {"result = cc.Shaky3D:create(1, " + size + ", -3, false) return tolua.type(result)", "\"cc.Shaky3D\"",
         [this] { EXPECT_EQ(-3, global<Shaky3D>("result")->getRange()); }},
        {"return tolua.type(cc.TurnOffTiles:create(1, " + size + ")), tolua.type(cc.TurnOffTiles:create(1, " + size +
             ", 7))",
         "\"cc.TurnOffTiles\", \"cc.TurnOffTiles\"", nullptr},
        {"return cc.TurnOffTiles:create(1, " + size + ", 'x')",
         "error: cc.TurnOffTiles:create has wrong number of arguments: 3, was expecting 2", nullptr},
        {"local f = cc.FadeOutBLTiles:create(1, " + size + ") "
         "return f.testFunc == own(cc.FadeOutTRTiles, 'testFunc'), f:testFunc({width = 1, height = 1}, 0.25) == blTest, "
         "f:turnOnTile({x = 0, y = 0}) == f, f:turnOffTile({x = 1, y = 1}) == f, f:transformTile({x = 0, y = 0}, 0.5) == f",
         "true, true, true, true, true", nullptr},
        {"return cc.FadeOutTRTiles:create(1, " + size + "):testFunc({width = 1, height = 1})",
         "error: cc.FadeOutTRTiles:testFunc has wrong number of arguments: 1, was expecting 2 \n", nullptr},
        {"local l = cc.Lens3D:create(1, " + size + ", {x = 5, y = 6}, 10) local first = l:getPosition() "
         "l:setPosition({}) return first, l:getPosition(), l:setConcave(true) == l, l:setLensEffect(0.5):getLensEffect()",
         "{x=5,y=6}, {x=0,y=0}, true, 0.5", nullptr},
        {"local s = cc.ShuffleTiles:create(1, " + size + ", 3) local a = s:getDelta({width = 0, height = 0}) "
         "return a ~= s:getDelta({width = 0, height = 0}), a",
         "true, {height=0,width=0}", nullptr},
        {"local r = cc.Ripple3D:create(1, " + size + ", {x = 1, y = 2}, 10, 2, 5) r:setAmplitudeRate(0.5) "
         "return r:getAmplitude(), r:getAmplitudeRate(), r:getPosition()",
         "5, 0.5, {x=1,y=2}", nullptr},
        {"local t = cc.Twirl:create(1, " + size + ", {x = 1, y = 2}, 3, 4) return t:setAmplitude(2):getAmplitude()",
         "2", nullptr},
        {"return tolua.type(cc.FlipY3D:create(1)), tolua.type(cc.PageTurn3D:create(1, " + size +
             ")), tolua.type(cc.SplitCols:create(1, 3))",
         "\"cc.FlipY3D\", \"cc.PageTurn3D\", \"cc.SplitCols\"", nullptr},
        {"return cc.SplitRows:create(1)", "error: cc.SplitRows:create has wrong number of arguments: 1, was expecting 2\n ",
         nullptr},
        {"local j = cc.JumpTiles3D:create(1, " + size + ", 2, 30) return j:getAmplitude(), "
         "cc.Liquid:create(1, " + size + ", 2, 7):getAmplitude(), cc.WavesTiles3D:create(1, " + size +
             ", 2, 8):getAmplitude()",
         "30, 7, 8", nullptr},
        {"return tolua.type(cc.ShatteredTiles3D:create(1, " + size + ", 2, true)), tolua.type(cc.ShakyTiles3D:create(1, " +
             size + ", 2, true))",
         "\"cc.ShatteredTiles3D\", \"cc.ShakyTiles3D\"", nullptr},
    });
}

// Which class answers a name: the registration's own binding or a base's.
TEST_F(ActionEdgeCaseTest, ClassesAnswerThroughTheirBaseChains)
{
    // A method looked up on an object is compared with what own() finds on one class, so each true
    // names the level that answers. Equality alone would also hold if both sides were nil, which
    // is why the Waves3D row adds that its getAmplitudeRate differs from ActionInterval's.
    // TransitionMoveInB is followed down its whole chain: action from TransitionMoveInL, finish
    // from TransitionScene, render from Scene and addChild from Node. TransitionFade has no
    // easeActionWithAction anywhere in its chain, so the lookup gives nil and raises nothing.
    runRows("registration rows", {
        {"return own(cc.ScaleBy, 'create') ~= own(cc.ScaleTo, 'create'), tolua.type(cc.ScaleBy:create(1, 2)), "
         "cc.ScaleBy:create(1, 2).getElapsed == own(cc.ActionInterval, 'getElapsed')",
         "true, \"cc.ScaleBy\", true", nullptr},
        {"local w = cc.Waves3D:create(1, {width = 2, height = 2}, 1, 1) local m = cc.MoveBy:create(1, {x = 1, y = 1}) "
         "return w.getAmplitudeRate == own(cc.Waves3D, 'getAmplitudeRate'), "
         "m.getAmplitudeRate == own(cc.ActionInterval, 'getAmplitudeRate'), "
         "own(cc.Waves3D, 'getAmplitudeRate') ~= own(cc.ActionInterval, 'getAmplitudeRate')",
         "true, true, true", nullptr},
        {"local t = cc.TransitionMoveInB:create(1, scene) "
         "return t.action == own(cc.TransitionMoveInL, 'action'), "
         "t.easeActionWithAction == own(cc.TransitionMoveInL, 'easeActionWithAction'), "
         "t.finish == own(cc.TransitionScene, 'finish'), t.render == own(cc.Scene, 'render'), "
         "t.addChild == own(cc.Node, 'addChild')",
         "true, true, true, true, true", nullptr},
        {"return cc.TransitionFade:create(1, scene).easeActionWithAction", "nil", nullptr},
        {"return type(cc.TransitionEaseScene), type(own(cc.TransitionEaseScene, 'easeActionWithAction')), "
         "getmetatable(cc.TransitionEaseScene) ~= nil",
         "\"table\", \"function\", true", nullptr},
        {"return type(cc.TiledGrid3DAction), cc.TiledGrid3DAction.getGrid == own(cc.GridAction, 'getGrid')",
         "\"table\", true", nullptr},
    });
}

} // namespace
} // namespace bindingtest
