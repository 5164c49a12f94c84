// Physics set-ups that games make, run by the real program for 120 frames:
// joints no body can take up, springs too stiff for their boxes, speeds and
// time scales near the float range. The program runs to its end, every
// node stays at a finite place, and nothing of chipmunk's reaches standard
// output.

#include <sys/wait.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "ScriptGuideFixture.h"

namespace {

// Boxes on nodes of a running physics scene, a floor, a ball dropped on the
// first box, and a check of every node at every frame. `setUp(a, b, ball)`
// is the case's own; `each(frame)` runs at every frame.
const char kPhysicsScene[] = R"lua(
scene = cc.Scene:createWithPhysics()
world = scene:getPhysicsWorld()
function put(body, x, y)
    local node = cc.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    scene:addChild(node)
    return body
end
function box(x, y) return put(cc.PhysicsBody:createBox({width = 10, height = 10}), x, y) end
function onBegin(handler)
    local listener = cc.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function() handler() return true end, 53)
    scene:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
end
local function finite(x) return x == x and math.abs(x) < math.huge end
put(cc.PhysicsBody:createEdgeSegment({x = -1000, y = 45}, {x = 1000, y = 45}), 0, 0)
local a, b = box(100, 50), box(130, 50)
local ball = put(cc.PhysicsBody:createCircle(5), 100, 90)
ball:setContactTestBitmask(1)
a:setContactTestBitmask(1)
each = function() end
setUp(a, b, ball)
local frames, bad = 0, nil
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    each(frames)
    for _, node in ipairs(scene:getChildren()) do
        local x, y = node:getPosition()
        if not bad and not (finite(x) and finite(y) and finite(node:getRotation())) then
            bad = "frame " .. frames .. ": " .. tostring(x) .. ", " .. tostring(y)
        end
    end
    report("frames", frames)
    report("finite", bad or "all")
end, 0, false)
cc.Director:getInstance():runWithScene(scene)
)lua";

class ProgramPhysicsTest : public ScriptGuideTest
{
};

TEST_F(ProgramPhysicsTest, SetUpsGamesMakeRunToTheEndWithEveryNodeFinite)
{
    struct Case
    {
        const char* name;
        const char* setUp; // the body of setUp(a, b, ball)
    };
    const Case cases[] = {
        {"a box pinned to a static body, frozen from a scheduled function",
         "b:setDynamic(false) world:addJoint(cc.PhysicsJointPin:construct(a, b, {x = 115, y = 50})) "
         "each = function(frame) if frame == 10 then a:setDynamic(false) end end"},
        {"a box pinned to a static body, frozen from a contact handler",
         "b:setDynamic(false) world:addJoint(cc.PhysicsJointPin:construct(a, b, {x = 115, y = 50})) "
         "onBegin(function() a:setDynamic(false) end)"},
        {"a pin joint between two static bodies",
         "a:setDynamic(false) b:setDynamic(false) world:addJoint(cc.PhysicsJointPin:construct(a, b, {x = 115, y = 50}))"},
        {"two jointed boxes both made static",
         "world:addJoint(cc.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0})) "
         "each = function(frame) if frame == 10 then a:setDynamic(false) b:setDynamic(false) end end"},
        {"a gear between boxes that do not turn",
         "a:setRotationEnable(false) b:setRotationEnable(false) "
         "world:addJoint(cc.PhysicsJointGear:construct(a, b, 0, 2))"},
        {"a motor whose boxes stop turning in a contact handler",
         "world:addJoint(cc.PhysicsJointMotor:construct(a, b, 3)) "
         "onBegin(function() a:setRotationEnable(false) b:setRotationEnable(false) end)"},
        {"a spring of 1e5 between boxes of mass 10",
         "a:setMass(10) b:setMass(10) "
         "local spring = cc.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 1e5, 0) "
         "world:addJoint(spring) spring:setRestLength(10)"},
        {"a rotary spring of 1e8",
         "world:addJoint(cc.PhysicsJointRotarySpring:construct(a, b, 1e8, 0)) a:setAngularVelocity(1)"},
        {"a velocity of 3e38", "a:setVelocity({x = 3e38, y = 0})"},
        {"an angular velocity of 3e38", "a:setAngularVelocity(3e38)"},
        {"gravity of -3e38", "world:setGravity({x = 0, y = -3e38})"},
        {"a scheduler time scale of 1e30", "cc.Director:getInstance():getScheduler():setTimeScale(1e30)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        const ChildRun outcome =
            run(std::string("function setUp(a, b, ball) ") + c.setUp + " end\n" + kPhysicsScene, 122);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
            << "status " << outcome.status << "\n"
            << outcome.errors;
        EXPECT_GE(std::stoi(results.count("frames") ? results["frames"] : "0"), 120);
        EXPECT_EQ(results["finite"], "all");
        EXPECT_EQ(outcome.output.find("Chipmunk"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("NDEBUG"), std::string::npos) << outcome.output;
    }
}

// A box lands on the ground; its begin handler takes it out of the world
// (which ends the contact, so the world's removal runs the separate
// handler) and the handlers take and give it in the orders below. The
// program runs on, and the box ends as the last ask says: given back, it is
// in the world and falls again when lifted; taken, it is in none.
const char kTakeAndGive[] = R"lua(
scene = cc.Scene:createWithPhysics()
world = scene:getPhysicsWorld()
world:setGravity({x = 0, y = -400})
local ground = cc.Node:create()
local groundBody = cc.PhysicsBody:createEdgeSegment({x = -500, y = 0}, {x = 500, y = 0})
groundBody:setContactTestBitmask(1)
ground:setPhysicsBody(groundBody)
scene:addChild(ground)
node = cc.Node:create()
node:setPosition(0, 40)
body = cc.PhysicsBody:createBox({width = 10, height = 10})
body:setContactTestBitmask(1)
node:setPhysicsBody(body)
node:retain()
scene:addChild(node)
function take(how)
    if how == "removeFromParent" then node:removeFromParent()
    elseif how == "removeBody" then world:removeBody(body)
    else body:removeFromWorld() end
end
function give(how)
    if not node:getParent() then scene:addChild(node)
    else node:setPhysicsBody(body) end
end
local begins, separates = 0, 0
local listener = cc.EventListenerPhysicsContact:create()
listener:registerScriptHandler(function()
    begins = begins + 1
    if begins == 1 then onBegin() end
    return true
end, 53)
listener:registerScriptHandler(function()
    separates = separates + 1
    if separates == 1 then onSeparate() end
end, 56)
scene:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
local frames, liftedAt = 0, nil
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 30 then
        node:setPosition(200, 300) -- lifted: a box in the world falls from there
        liftedAt = 300
    elseif frames == 60 then
        local listed = false
        for _, b in ipairs(world:getAllBodies()) do listed = listed or b == body end
        report("begins", begins)
        report("separates", separates)
        report("world", tostring(body:getWorld() ~= nil) .. " " .. tostring(listed))
        local _, y = node:getPosition()
        report("falls", tostring(y < liftedAt))
        node:release() -- held only so that a take by removal could not free it
    end
end, 0, false)
cc.Director:getInstance():runWithScene(scene)
)lua";

TEST_F(ProgramPhysicsTest, ABodyTakenAndGivenBackInBeginAndSeparateHandlersEndsAsTheLastAskSays)
{
    struct Order
    {
        const char* begin;    // asks of the begin handler
        const char* separate; // asks of the separate handler its removal runs
        bool inWorld;
    };
    const Order orders[] = {
        {"take(T)", "give()", true},
        {"take(T)", "give() take(T)", false},
        {"take(T)", "give() take(T) give()", true},
        {"take(T)", "take(T) give()", true},
        {"take(T) give() take(T)", "give()", true},
        {"take(T) give() take(T)", "take(T)", false},
        {"take(T)", "", false},
    };
    for (const char* how : {"removeFromParent", "removeBody", "removeFromWorld"}) {
        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(how) + ": begin " + order.begin + ", separate " + order.separate);
            results.clear();
            const std::string script = "T = '" + std::string(how) + "'\nfunction onBegin() " + order.begin +
                                       " end\nfunction onSeparate() " + order.separate + " end\n" + kTakeAndGive;
            const ChildRun outcome = run(script, 62);
            EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
                << "status " << outcome.status << "\n"
                << outcome.errors;
            EXPECT_GE(std::stoi(results.count("begins") ? results["begins"] : "0"), 1);
            EXPECT_GE(std::stoi(results.count("separates") ? results["separates"] : "0"), 1)
                << "the removal ended the contact";
            EXPECT_EQ(results["world"], order.inWorld ? "true true" : "false false");
            EXPECT_EQ(results["falls"], order.inWorld ? "true" : "false");
        }
    }
}

// A level with physics that a game keeps and shows again from its menu:
// pushed, popped and pushed again, or replaced by the menu and run again.
// On every visit its world steps: a ball dropped there falls, and a joint
// removed in a contact handler of the second visit is deleted; the level's
// own update function, which the cleanup stopped, stays stopped.
const char kLevelTwice[] = R"lua(
local director = cc.Director:getInstance()
local menu = cc.Scene:create()
menu:retain()
level = cc.Scene:createWithPhysics()
level:retain()
local world = level:getPhysicsWorld()
world:setGravity({x = 0, y = -1000})
local ground = cc.Node:create()
local groundBody = cc.PhysicsBody:createEdgeSegment({x = -500, y = 0}, {x = 500, y = 0})
groundBody:setContactTestBitmask(1)
ground:setPhysicsBody(groundBody)
level:addChild(ground)
local ball = cc.Node:create()
local ballBody = cc.PhysicsBody:createCircle(5)
ballBody:setContactTestBitmask(1)
ball:setPhysicsBody(ballBody)
level:addChild(ball)
local partner = cc.Node:create()
partner:setPhysicsBody(cc.PhysicsBody:createCircle(5))
partner:setPosition(300, 300)
level:addChild(partner)
local rope
local listener = cc.EventListenerPhysicsContact:create()
listener:registerScriptHandler(function()
    if rope and not removed then removed = rope world:removeJoint(rope) end
    return true
end, 53)
level:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
-- The level's own update function, which its cleanup stops.
local levelUpdates, updatesAway = 0, nil
level:scheduleUpdateWithPriorityLua(function() levelUpdates = levelUpdates + 1 end, 0)
local frames, visits, startY = 0, 0, nil
local function show(scene) if HOW == "push" then director:pushScene(scene) else director:replaceScene(scene) end end
local function leave() if HOW == "push" then director:popScene() else director:replaceScene(menu) end end
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 5 or frames == 45 then
        ball:setPosition(0, 200)
        if frames == 45 then
            rope = cc.PhysicsJointDistance:construct(ballBody, partner:getPhysicsBody(), {x = 0, y = 0}, {x = 0, y = 0})
            world:addJoint(rope)
        end
        show(level)
    elseif frames == 40 then
        updatesAway = levelUpdates
    elseif frames == 8 or frames == 48 then
        visits = visits + 1
        startY = select(2, ball:getPosition())
    elseif frames == 30 or frames == 70 then
        local _, y = ball:getPosition()
        report("falls" .. visits, tostring(y < startY - 20))
        report("running" .. visits, tostring(director:getRunningScene() == level))
        if frames == 30 then leave() end
    elseif frames == 110 then
        report("joints", tostring(removed ~= nil) .. " " .. tostring(removed ~= nil and pcall(removed.getTag, removed)) .. " " ..
               #ballBody:getJoints())
        report("landed", tostring(select(2, ball:getPosition()) < 20))
        report("updates", tostring(updatesAway > 0) .. " " .. (levelUpdates - updatesAway))
        level:release()
        menu:release()
    end
end, 0, false)
director:runWithScene(menu)
)lua";

TEST_F(ProgramPhysicsTest, ALevelShownAgainFromItsMenuStepsItsWorldOnEveryVisit)
{
    for (const char* how : {"push", "replace"}) {
        SCOPED_TRACE(how);
        results.clear();
        const ChildRun outcome = run(std::string("HOW = '") + how + "'\n" + kLevelTwice, 130);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
            << "status " << outcome.status << "\n"
            << outcome.errors;
        EXPECT_EQ(results["running1"], "true");
        EXPECT_EQ(results["falls1"], "true");
        EXPECT_EQ(results["running2"], "true");
        EXPECT_EQ(results["falls2"], "true") << "the second visit steps the world";
        EXPECT_EQ(results["joints"], "true false 0") << "the joint removed in its contact handler is deleted";
        EXPECT_EQ(results["landed"], "true");
        EXPECT_EQ(results["updates"], "true 0") << "the level's own update function stays stopped";
    }
}

// The program ran its frames to the end, and no script raised an error.
void expectCleanRun(const ChildRun& outcome)
{
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << "status " << outcome.status << "\n"
                                                                                << outcome.errors;
    EXPECT_EQ(outcome.output.find("LUA ERROR"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.errors.find("LUA ERROR"), std::string::npos) << outcome.errors;
}

// Every transition kind, with the orientations and directions it takes.
struct TransitionKind
{
    const char* name;
    const char* create; // a Lua expression of `t` and `scene`
};
const TransitionKind kTransitionKinds[] = {
    {"RotoZoom", "cc.TransitionRotoZoom:create(t, scene)"},
    {"JumpZoom", "cc.TransitionJumpZoom:create(t, scene)"},
    {"MoveInL", "cc.TransitionMoveInL:create(t, scene)"},
    {"MoveInR", "cc.TransitionMoveInR:create(t, scene)"},
    {"MoveInT", "cc.TransitionMoveInT:create(t, scene)"},
    {"MoveInB", "cc.TransitionMoveInB:create(t, scene)"},
    {"SlideInL", "cc.TransitionSlideInL:create(t, scene)"},
    {"SlideInR", "cc.TransitionSlideInR:create(t, scene)"},
    {"SlideInT", "cc.TransitionSlideInT:create(t, scene)"},
    {"SlideInB", "cc.TransitionSlideInB:create(t, scene)"},
    {"ShrinkGrow", "cc.TransitionShrinkGrow:create(t, scene)"},
    {"FlipX", "cc.TransitionFlipX:create(t, scene)"},
    {"FlipX right over", "cc.TransitionFlipX:create(t, scene, 1)"},
    {"FlipY", "cc.TransitionFlipY:create(t, scene)"},
    {"FlipY down over", "cc.TransitionFlipY:create(t, scene, 1)"},
    {"FlipAngular", "cc.TransitionFlipAngular:create(t, scene)"},
    {"FlipAngular right over", "cc.TransitionFlipAngular:create(t, scene, 1)"},
    {"ZoomFlipX", "cc.TransitionZoomFlipX:create(t, scene)"},
    {"ZoomFlipX right over", "cc.TransitionZoomFlipX:create(t, scene, 1)"},
    {"ZoomFlipY", "cc.TransitionZoomFlipY:create(t, scene)"},
    {"ZoomFlipY down over", "cc.TransitionZoomFlipY:create(t, scene, 1)"},
    {"ZoomFlipAngular", "cc.TransitionZoomFlipAngular:create(t, scene)"},
    {"ZoomFlipAngular right over", "cc.TransitionZoomFlipAngular:create(t, scene, 1)"},
    {"Fade", "cc.TransitionFade:create(t, scene)"},
    {"Fade white", "cc.TransitionFade:create(t, scene, {r = 255, g = 255, b = 255})"},
    {"CrossFade", "cc.TransitionCrossFade:create(t, scene)"},
    {"TurnOffTiles", "cc.TransitionTurnOffTiles:create(t, scene)"},
    {"SplitCols", "cc.TransitionSplitCols:create(t, scene)"},
    {"SplitRows", "cc.TransitionSplitRows:create(t, scene)"},
    {"FadeTR", "cc.TransitionFadeTR:create(t, scene)"},
    {"FadeBL", "cc.TransitionFadeBL:create(t, scene)"},
    {"FadeUp", "cc.TransitionFadeUp:create(t, scene)"},
    {"FadeDown", "cc.TransitionFadeDown:create(t, scene)"},
    {"PageTurn", "cc.TransitionPageTurn:create(t, scene, false)"},
    {"PageTurn backwards", "cc.TransitionPageTurn:create(t, scene, true)"},
    {"ProgressRadialCCW", "cc.TransitionProgressRadialCCW:create(t, scene)"},
    {"ProgressRadialCW", "cc.TransitionProgressRadialCW:create(t, scene)"},
    {"ProgressHorizontal", "cc.TransitionProgressHorizontal:create(t, scene)"},
    {"ProgressVertical", "cc.TransitionProgressVertical:create(t, scene)"},
    {"ProgressInOut", "cc.TransitionProgressInOut:create(t, scene)"},
    {"ProgressOutIn", "cc.TransitionProgressOutIn:create(t, scene)"},
};

// The Lua table KINDS of {name, make(t, scene)} for the kinds above.
std::string transitionKindsTable()
{
    std::string table = "KINDS = {\n";
    for (const TransitionKind& kind : kTransitionKinds)
        table += std::string("  {'") + kind.name + "', function(t, scene) return " + kind.create + " end},\n";
    return table + "}\n";
}

// A level with three resting bodies left for a menu and shown again through
// one transition kind after the other, the bodies put back in place before
// each; after each round trip, every node and body is reported where it is,
// or "in place" within 0.01 of where the game put it.
const char kLevelThroughTransitions[] = R"lua(
local director = cc.Director:getInstance()
local menu = cc.Scene:create()
menu:retain()
local level = cc.Scene:createWithPhysics()
level:retain()
level:getPhysicsWorld():setGravity({x = 0, y = 0})
local placed = {{100, 200}, {300, 200}, {700, 200}}
local nodes = {}
for i, p in ipairs(placed) do
    local node = cc.Node:create()
    node:setPosition(p[1], p[2])
    node:setPhysicsBody(cc.PhysicsBody:createCircle(10))
    level:addChild(node)
    nodes[i] = node
end
local function where()
    local away, text = 0, {}
    for i, node in ipairs(nodes) do
        local x, y = node:getPosition()
        local body = node:getPhysicsBody():getPosition()
        for _, d in ipairs({x - placed[i][1], y - placed[i][2], body.x - placed[i][1], body.y - placed[i][2]}) do
            away = math.max(away, math.abs(d))
        end
        text[#text + 1] = string.format("(%.2f,%.2f body %.2f,%.2f)", x, y, body.x, body.y)
    end
    return away <= 0.01 and "in place" or table.concat(text, " ")
end
local index, stage, settled = 0, "shown", 0
director:getScheduler():scheduleScriptFunc(function()
    local running = director:getRunningScene()
    if stage == "shown" and running == level then
        settled = settled + 1
        if settled < 3 then return end
        if index > 0 then report(KINDS[index][1], where()) end
        index = index + 1
        if index > #KINDS then
            report("done", index - 1)
            stage = "done"
            menu:release()
            level:release() -- the running scene, which the director holds
            return
        end
        for i, node in ipairs(nodes) do
            node:setPosition(placed[i][1], placed[i][2])
            node:getPhysicsBody():setVelocity({x = 0, y = 0})
        end
        director:replaceScene(KINDS[index][2](0.2, menu))
        stage = "leaving"
    elseif stage == "leaving" and running == menu then
        director:replaceScene(KINDS[index][2](0.2, level))
        stage, settled = "shown", 0
    end
end, 0, false)
director:runWithScene(level)
)lua";

TEST_F(ProgramPhysicsTest, BodiesLeftAndShownAgainThroughEveryTransitionKindStayWhereTheGamePutThem)
{
    const auto kinds = static_cast<int>(std::size(kTransitionKinds));
    expectCleanRun(run(transitionKindsTable() + kLevelThroughTransitions, kinds * 40 + 20));
    EXPECT_EQ(results["done"], std::to_string(kinds));
    for (const TransitionKind& kind : kTransitionKinds)
        EXPECT_EQ(results[kind.name], "in place") << kind.name;
}

// A ball at rest on the floor of a level; while the game shows its menu the
// ball is put back just above the floor, and the level is shown again
// through a transition that scales and turns it: the ball falls straight
// down onto the floor (never higher than where it was put) and rests there.
const char kBallThroughRotoZoom[] = R"lua(
local director = cc.Director:getInstance()
local menu = cc.Scene:create()
menu:retain()
local level = cc.Scene:createWithPhysics()
level:retain()
level:getPhysicsWorld():setGravity({x = 0, y = -400})
local floor = cc.Node:create()
floor:setPhysicsBody(cc.PhysicsBody:createEdgeSegment({x = -1000, y = 0}, {x = 1000, y = 0}))
level:addChild(floor)
local ball = cc.Node:create()
local ballBody = cc.PhysicsBody:createCircle(5)
ball:setPhysicsBody(ballBody)
ball:setPosition(240, 5)
level:addChild(ball)
local frames, highest, lowest = 0, -math.huge, math.huge
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 20 then
        director:replaceScene(cc.TransitionRotoZoom:create(0.5, menu))
    elseif frames == 60 then
        ball:setPosition(240, 20)
        ballBody:setVelocity({x = 0, y = 0})
        director:replaceScene(cc.TransitionRotoZoom:create(0.5, level))
    elseif frames > 60 and frames < 160 then
        local y = ballBody:getPosition().y
        highest, lowest = math.max(highest, y), math.min(lowest, y)
    elseif frames == 160 then
        local x, y = ball:getPosition()
        report("ball", string.format("%.1f %s", x, tostring(y > 3 and y < 7)))
        report("y", string.format("%.1f", y))
        report("fell", string.format("%s %s", tostring(highest <= 20.01), tostring(lowest > 3)))
        report("resting", tostring(math.abs(ballBody:getVelocity().y) < 1))
        report("running", tostring(director:getRunningScene() == level))
        menu:release()
        level:release()
    end
end, 0, false)
director:runWithScene(level)
)lua";

TEST_F(ProgramPhysicsTest, ABallPutBackAboveTheFloorLandsWhenItsLevelIsShownThroughRotoZoom)
{
    expectCleanRun(run(kBallThroughRotoZoom, 162));
    EXPECT_EQ(results["running"], "true");
    EXPECT_EQ(results["ball"], "240.0 true") << "on the floor; at y = " << results["y"];
    EXPECT_EQ(results["fell"], "true true") << "straight down, never through the floor";
    EXPECT_EQ(results["resting"], "true");
}

// Two physics scenes: the outgoing one runs Q, the incoming one P > C > D,
// each node with a body. A transition brings the incoming scene in, and a
// handler of one of them moves a node into the other scene while the
// transition starts. At every frame every body is in the world of the
// scene its node runs in (none when it runs in none).
const char kMovedBetweenScenes[] = R"lua(
local director = cc.Director:getInstance()
local function physicsScene()
    local scene = cc.Scene:createWithPhysics()
    scene:retain()
    scene:getPhysicsWorld():setGravity({x = 0, y = 0})
    return scene
end
outgoing, incoming = physicsScene(), physicsScene()
local function withBody(name, x)
    local node = cc.Node:create()
    node:setName(name)
    node:setPosition(x, 100)
    node:setPhysicsBody(cc.PhysicsBody:createCircle(5))
    node:retain()
    return node
end
P, C, D, Q = withBody("P", 50), withBody("C", 20), withBody("D", 20), withBody("Q", 300)
incoming:addChild(P)
P:addChild(C)
C:addChild(D)
outgoing:addChild(Q)
local frames, bad, moved = 0, nil, false
local function nameOf(world)
    if world == nil then return "none" end
    return world == outgoing:getPhysicsWorld() and "outgoing" or world == incoming:getPhysicsWorld() and "incoming" or "another"
end
local function check(when)
    for _, node in ipairs({P, C, D, Q}) do
        local top, runs = node, node:isRunning()
        while top:getParent() do
            top = top:getParent()
            runs = runs and top:isRunning()
        end
        local want = runs and (top == outgoing or top == incoming) and top:getPhysicsWorld() or nil
        local world = node:getPhysicsBody():getWorld()
        if not bad and world ~= want then
            bad = string.format("%s, %s: in %s, runs in %s", when, node:getName(), nameOf(world), nameOf(want))
        end
    end
end
local handler, event, movedNode, to = theCase()
handler:registerScriptHandler(function(heard)
    if heard == event and not moved then
        moved = true
        movedNode:removeFromParent(false)
        to:addChild(movedNode)
        report("moved", "true")
    end
end)
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 3 then
        director:replaceScene(cc.TransitionFade:create(0.5, incoming))
    elseif frames > 3 and frames < 80 then
        check("frame " .. frames)
    elseif frames == 80 then
        report("worlds", bad or "all right")
        for _, held in ipairs({P, C, D, Q, outgoing, incoming}) do held:release() end
    end
end, 0, false)
director:runWithScene(outgoing)
)lua";

TEST_F(ProgramPhysicsTest, NodesMovedBetweenTheScenesOfATransitionHaveTheirBodiesInTheWorldOfTheSceneTheyRunIn)
{
    struct Case
    {
        const char* handler; // whose handler moves
        const char* event;
        const char* moved;
        const char* to;
    };
    const Case cases[] = {
        {"C", "enter", "P", "outgoing"},
        {"D", "enter", "P", "outgoing"},
        {"D", "enter", "C", "outgoing"},
        {"P", "enter", "P", "outgoing"},
        {"C", "enter", "Q", "incoming"},
        {"C", "enter", "Q", "C"},
        {"Q", "exitTransitionStart", "P", "outgoing"},
        {"Q", "exitTransitionStart", "Q", "incoming"},
        {"Q", "exitTransitionStart", "Q", "D"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.handler) + "'s " + c.event + " handler moves " + c.moved + " to " + c.to;
        SCOPED_TRACE(name);
        expectCleanRun(run(std::string("function theCase() return ") + c.handler + ", '" + c.event + "', " + c.moved +
                           ", " + c.to + " end\n" + kMovedBetweenScenes,
                           82));
        EXPECT_EQ(results["moved"], "true");
        EXPECT_EQ(results["worlds"], "all right");
    }
}

// A 40 x 60 box dropped onto a floor, on a node scaled by itself, its
// parents or both (set before or after the box's body was): it comes to
// rest with its centre at the half height it is drawn with.
const char kScaledBox[] = R"lua(
local scene = cc.Scene:createWithPhysics()
scene:getPhysicsWorld():setGravity({x = 0, y = -400})
local floor = cc.Node:create()
floor:setPhysicsBody(cc.PhysicsBody:createEdgeSegment({x = -2000, y = 0}, {x = 2000, y = 0},
                                                     {density = 0, restitution = 0, friction = 1}, 0))
scene:addChild(floor)
local outer, middle, parent = cc.Node:create(), cc.Node:create(), cc.Node:create()
scene:addChild(outer)
outer:addChild(middle)
middle:addChild(parent)
local box = cc.Node:create()
box:setPosition(100, 100)
local body = cc.PhysicsBody:createBox({width = 40, height = 60}, {density = 0.1, restitution = 0, friction = 0.5})
box:setPhysicsBody(body)
parent:addChild(box)
local frames = 0
if not AFTER then scale(outer, middle, parent, box) end
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 3 and AFTER then scale(outer, middle, parent, box) end
    if frames == 150 then
        report("y", string.format("%.2f", body:getPosition().y))
        report("at rest", tostring(math.abs(body:getVelocity().y) < 1))
    end
end, 0, false)
cc.Director:getInstance():runWithScene(scene)
)lua";

TEST_F(ProgramPhysicsTest, ABoxComesToRestAtTheHalfHeightItsScaledNodeIsDrawnWith)
{
    struct Case
    {
        const char* name;
        const char* scale; // the body of scale(outer, middle, parent, box)
        bool after;        // scaled once the body is in the world
        float halfHeight;
    };
    const Case cases[] = {
        {"parent at 0.5", "parent:setScale(0.5)", false, 15},
        {"own scale 0.5", "box:setScale(0.5)", false, 15},
        {"parent at 2", "parent:setScale(2)", false, 60},
        {"parent and own at 0.5", "parent:setScale(0.5) box:setScale(0.5)", false, 7.5f},
        {"nested 2, 0.5, 0.5", "outer:setScale(2) middle:setScale(0.5) parent:setScale(0.5)", false, 15},
        {"parent at 0.5 once the body joined", "parent:setScale(0.5)", true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCleanRun(run(std::string("AFTER = ") + (c.after ? "true" : "false") +
                               "\nfunction scale(outer, middle, parent, box) " + c.scale + " end\n" + kScaledBox,
                           152));
        ASSERT_TRUE(results.count("y"));
        EXPECT_NEAR(std::stof(results["y"]), c.halfHeight, 0.2f);
        EXPECT_EQ(results["at rest"], "true");
    }
}

// A level comes in through a transition from a menu: a floor at y = 100 and
// a ball above it whose contacts are heard by step of the level's world.
// Its begin handler answers ANSWER; `report` after STEPS steps.
const char kContactsInTransition[] = R"lua(
local director = cc.Director:getInstance()
local menu = cc.Scene:create()
local level = cc.Scene:createWithPhysics()
level:retain() -- until it is shown
level:getPhysicsWorld():setGravity({x = 0, y = -800})
local floor = cc.Node:create()
local floorBody = cc.PhysicsBody:createEdgeSegment({x = -1000, y = 100}, {x = 1000, y = 100},
                                                   {density = 0, restitution = 1, friction = 0.5}, 0)
floorBody:setContactTestBitmask(1)
floor:setPhysicsBody(floorBody)
level:addChild(floor)
local ball = cc.Node:create()
ball:setPosition(240, 160)
local ballBody = cc.PhysicsBody:createCircle(5, {density = 1, restitution = RESTITUTION, friction = 0.5})
ballBody:setContactTestBitmask(1)
ball:setPhysicsBody(ballBody)
level:addChild(ball)
-- Runs before the world's step of each frame: counts the steps.
local steps, heard, inTransition = 0, {}, 0
level:scheduleUpdateWithPriorityLua(function() steps = steps + 1 end, 0)
local function hear(what)
    heard[#heard + 1] = steps .. " " .. what
    if director:getRunningScene() ~= level then inTransition = inTransition + 1 end
end
local listener = cc.EventListenerPhysicsContact:create()
listener:registerScriptHandler(function() hear("begin") return ANSWER end, 53)
listener:registerScriptHandler(function() hear("separate") end, 56)
level:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
local frames, reported = 0, false
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 3 then
        director:replaceScene(show(level))
        level:release()
    elseif steps >= STEPS and not reported then
        reported = true
        report("heard", table.concat(heard, ", "))
        report("in transition", inTransition)
        report("transition runs", tostring(director:getRunningScene() ~= level))
        report("ball", string.format("%.1f", select(2, ball:getPosition())))
    end
end, 0, false)
director:runWithScene(menu)
)lua";

// The transition kinds the contact tests bring the level in with.
const TransitionKind kContactKinds[] = {
    {"Fade", "cc.TransitionFade:create(t, scene)"},
    {"MoveInL", "cc.TransitionMoveInL:create(t, scene)"},
    {"SlideInL", "cc.TransitionSlideInL:create(t, scene)"},
    {"ZoomFlipX", "cc.TransitionZoomFlipX:create(t, scene)"},
};

std::string contactsThrough(const std::string& show, float restitution, bool answer, int steps)
{
    return "function show(scene) local t = 1.5 return " + show + " end\nRESTITUTION = " +
           std::to_string(restitution) + "\nANSWER = " + (answer ? "true" : "false") +
           "\nSTEPS = " + std::to_string(steps) + "\n" + kContactsInTransition;
}

// One-way platforms, ghosts and pick-ups while the level comes in: the ball
// whose begin answers false falls through the floor, as it does without a
// transition.
TEST_F(ProgramPhysicsTest, ABallWhoseBeginAnswersFalseFallsThroughTheFloorWhileItsLevelComesIn)
{
    for (const TransitionKind& kind : kContactKinds) {
        SCOPED_TRACE(kind.name);
        expectCleanRun(run(contactsThrough(kind.create, 0, false, 50), 80));
        EXPECT_EQ(results["transition runs"], "true");
        EXPECT_GE(std::stoi(results.count("in transition") ? results["in transition"] : "0"), 1)
            << results["heard"];
        ASSERT_TRUE(results.count("ball"));
        EXPECT_LT(std::stof(results["ball"]), 80) << "through the floor";
    }
}

// A bouncing ball's begins and separates while the level comes in are all
// heard, at the steps they are heard at with the level shown at once.
TEST_F(ProgramPhysicsTest, ABouncingBallsContactsAreAllHeardWhileItsLevelComesIn)
{
    expectCleanRun(run(contactsThrough("scene", 0.5f, true, 60), 80));
    const std::string straight = results["heard"];
    ASSERT_GE(std::count(straight.begin(), straight.end(), 'b'), 3) << straight;
    for (const TransitionKind& kind : kContactKinds) {
        SCOPED_TRACE(kind.name);
        expectCleanRun(run(contactsThrough(kind.create, 0.5f, true, 60), 80));
        EXPECT_EQ(results["transition runs"], "true");
        EXPECT_EQ(results["heard"], straight);
    }
}

// Two levels, each with balls bouncing on a floor and a contact listener on
// a node of its own; the second comes in through a transition. Bodies carry
// their level's number as their tag; each listener counts the contacts of
// its own level and of the other, and those it hears while both run.
const char kTwoLevelsContacts[] = R"lua(
local director = cc.Director:getInstance()
local heard = {}
local function level(number)
    local scene = cc.Scene:createWithPhysics()
    scene:getPhysicsWorld():setGravity({x = 0, y = -800})
    local function put(body, x, y)
        body:setTag(number)
        body:setContactTestBitmask(1)
        local node = cc.Node:create()
        node:setPosition(x, y)
        node:setPhysicsBody(body)
        scene:addChild(node)
    end
    put(cc.PhysicsBody:createEdgeSegment({x = -1000, y = 0}, {x = 1000, y = 0},
                                         {density = 0, restitution = 1, friction = 0}, 0), 0, 100)
    for i = 1, 4 do
        put(cc.PhysicsBody:createCircle(5, {density = 1, restitution = 1, friction = 0}), 60 * i, 110 + 15 * i)
    end
    local counts = {own = 0, other = 0, both = 0}
    heard[number] = counts
    local listener = cc.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function(contact)
        local a, b = contact:getShapeA():getBody():getTag(), contact:getShapeB():getBody():getTag()
        if a == number and b == number then counts.own = counts.own + 1 else counts.other = counts.other + 1 end
        if director:getRunningScene() ~= scene then counts.both = counts.both + 1 end
        return true
    end, 53)
    local holder = cc.Node:create()
    scene:addChild(holder)
    director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, holder)
    return scene
end
local leaving, entering = level(1), level(2)
entering:retain() -- until it is shown
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 20 then
        director:replaceScene(show(entering))
        entering:release()
    elseif frames == 20 + 100 then
        for number = 1, 2 do
            local c = heard[number]
            report("level " .. number, c.own .. " own, " .. c.other .. " of the other, " .. c.both .. " in transition")
            report("other " .. number, c.other)
            report("in transition " .. number, c.both)
        end
    end
end, 0, false)
director:runWithScene(leaving)
)lua";

// Each level's contact listener hears its own level's contacts only, also
// while a transition runs both: an entering level does not react to the
// old level's collisions, nor the leaving one to the new level's.
TEST_F(ProgramPhysicsTest, EachLevelsListenerHearsOnlyItsOwnContactsWhileATransitionRunsBoth)
{
    const TransitionKind kinds[] = {
        {"Fade", "cc.TransitionFade:create(t, scene)"},
        {"CrossFade", "cc.TransitionCrossFade:create(t, scene)"},
        {"MoveInL", "cc.TransitionMoveInL:create(t, scene)"},
        {"ZoomFlipX", "cc.TransitionZoomFlipX:create(t, scene)"},
        {"PageTurn", "cc.TransitionPageTurn:create(t, scene, false)"},
        {"ProgressRadialCW", "cc.TransitionProgressRadialCW:create(t, scene)"},
    };
    for (const TransitionKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        expectCleanRun(
            run(std::string("function show(scene) local t = 1 return ") + kind.create + " end\n" + kTwoLevelsContacts, 130));
        for (const char* level : {"1", "2"}) {
            SCOPED_TRACE(results["level " + std::string(level)]);
            ASSERT_TRUE(results.count("other " + std::string(level)));
            EXPECT_EQ(results["other " + std::string(level)], "0");
            EXPECT_GE(std::stoi(results["in transition " + std::string(level)]), 1) << "both levels ran";
        }
    }
}

// A body on a node below a falling body's node falls as a lone body does:
// its parent's fall does not carry it twice as far.
const char kChildBody[] = R"lua(
local scene = cc.Scene:createWithPhysics()
scene:getPhysicsWorld():setGravity({x = 0, y = -100})
local function put(parent, x, y)
    local node = cc.Node:create()
    node:setPosition(x, y)
    local body = cc.PhysicsBody:createCircle(5)
    body:setCollisionBitmask(0)
    node:setPhysicsBody(body)
    parent:addChild(node)
    return node, body
end
local parent, parentBody = put(scene, 100, 300)
local child, childBody = put(parent, 30, 0)
local lone, loneBody = put(scene, 300, 300)
local frames, childStart, loneStart = 0, nil, nil
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 then
        childStart, loneStart = childBody:getPosition().y, loneBody:getPosition().y
    elseif frames == 62 then
        report("child", string.format("%.2f", childBody:getPosition().y - childStart))
        report("lone", string.format("%.2f", loneBody:getPosition().y - loneStart))
        local shown = child:convertToWorldSpace({x = 0, y = 0})
        report("shown", string.format("%.2f", math.abs(shown.y - childBody:getPosition().y)))
    end
end, 0, false)
cc.Director:getInstance():runWithScene(scene)
)lua";

TEST_F(ProgramPhysicsTest, AChildBodyBelowAFallingBodyFallsAsALoneBodyDoes)
{
    expectCleanRun(run(kChildBody, 64));
    ASSERT_TRUE(results.count("lone"));
    EXPECT_LT(std::stof(results["lone"]), -40);
    EXPECT_EQ(results["child"], results["lone"]);
    EXPECT_EQ(results["shown"], "0.00") << "its node is drawn where its body is";
}

} // namespace
