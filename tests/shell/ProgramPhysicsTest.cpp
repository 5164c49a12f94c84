// Physics set-ups that games make, run by the real program for 120 frames:
// joints no body can take up, springs too stiff for their boxes, speeds and
// time scales near the float range. The program runs to its end, every
// node stays at a finite place, and nothing of chipmunk's reaches standard
// output.

#include <sys/wait.h>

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

} // namespace
