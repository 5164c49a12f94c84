// Scripts that change the physics world from contact handlers, and scripts
// that keep using a joint or a solve record after the engine let go of it:
// the world ends as the calls in order say, and a gone object raises a Lua
// error instead of taking the program down.

#include <string>

#include "BindingFixture.h"
#include "engine/2d/Scene.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Helpers of every script below: bodies on nodes of the running scene, a
// ground they fall onto, a contact listener and the steps.
const char kHelpers[] = R"lua(
function place(body, x, y, parent)
    local node = cc.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    ;(parent or scene):addChild(node)
    return node, body
end
function ball(x, y)
    local body = cc.PhysicsBody:createCircle(5)
    body:setContactTestBitmask(1)
    return place(body, x, y)
end
function ground()
    local body = cc.PhysicsBody:createEdgeSegment({x = -500, y = 0}, {x = 500, y = 0})
    body:setContactTestBitmask(1)
    return place(body, 0, 0)
end
function listen(kind, handler)
    listener = cc.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(handler, kind)
    scene:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
end
function onBegin(handler) listen(53, handler) end
function steps(n) for i = 1, n do world:step(1 / 60) end end
function failure(f, ...) local ok, message = pcall(f, ...) return ok, message end
)lua";

class PhysicsHandlerChangesTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        scene = share("scene", physics::createSceneWithPhysics(), "cc.Scene");
        world = physics::worldOf(scene);
        world->setAutoStep(false);
        world->setGravity(Vec2(0, -200));
        scene->onEnter(); // bodies of nodes join the world of a running scene
        tolua_pushusertype(L, world, "cc.PhysicsWorld");
        lua_setglobal(L, "world");
        globals.emplace_back("world");
        ASSERT_EQ(luaL_dostring(L, kHelpers), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    void TearDown() override
    {
        run("if listener then scene:getEventDispatcher():removeEventListener(listener) end "
            "listener = nil saved = nil rope = nil spare = nil holder = nil a = nil b = nil calls = nil");
        scene->removeAllChildren();
        scene->onExit();
        BindingTest::TearDown();
    }

    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;
};

// Two balls joined by a rope touch the ground in the same step: both
// contacts run the handler before the world applies any change.
TEST_F(PhysicsHandlerChangesTest, JointChangesOfOneStepEndAsTheHandlersCallsSay)
{
    const char* setup = "ground() "
                        "local _, a0 = ball(-20, 4) local _, b0 = ball(20, 4) a, b = a0, b0 "
                        "rope = cc.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}) "
                        "world:addJoint(rope) "
                        // on the bodies' lists, in no world
                        "spare = cc.PhysicsJointPin:construct(a, b, {x = 0, y = 4}) "
                        "calls = 0 ";
    struct Case
    {
        const char* name;
        const char* handler;
        const char* after;
        const char* expected;
    };
    const Case cases[] = {
        {"the first contact cuts the rope, the second finds it still in the world",
         "if rope:getWorld() then world:removeJoint(rope) end",
         "return calls, #a:getJoints(), #b:getJoints(), failure(rope.getWorld, rope)",
         "2, 1, 1, false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getWorld'\""},
        {"a removed joint is removed again with all the others", "world:removeJoint(rope) world:removeAllJoints()",
         "return calls, #a:getJoints(), #world:getAllBodies(), failure(rope.getTag, rope)",
         "2, 1, 3, false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getTag'\""},
        {"a joint added twice joins once", "world:addJoint(spare) world:addJoint(spare)",
         "return calls, spare:getWorld() == world, #a:getJoints(), rope:getWorld() == world", "2, true, 2, true"},
        {"a joint taken out and put back stays", "world:removeJoint(rope, false) world:addJoint(rope)",
         "return calls, rope:getWorld() == world, #a:getJoints()", "2, true, 2"},
        {"putting back a joint removed for good keeps it", "world:removeJoint(rope) world:addJoint(rope)",
         "return calls, rope:getWorld() == world, #a:getJoints()", "2, true, 2"},
        {"a joint added then removed for good is gone", "world:addJoint(spare) world:removeJoint(spare)",
         "return calls, #a:getJoints(), rope:getWorld() == world, failure(spare.getWorld, spare)",
         "2, 1, true, false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getWorld'\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(setup), "");
        ASSERT_EQ(run(std::string("onBegin(function() calls = calls + 1 ") + c.handler + " return true end)"), "");
        EXPECT_EQ(run("steps(1)"), "");
        EXPECT_EQ(run(c.after), c.expected);
        EXPECT_EQ(run("steps(5) return #world:getAllBodies()"), "3") << "the world steps on";
        run("scene:getEventDispatcher():removeEventListener(listener) listener = nil "
            "world:removeAllJoints() scene:removeAllChildren()");
    }
}

// A node moved to another parent keeps its body in the world, whether the
// move happens in a contact handler or outside one.
TEST_F(PhysicsHandlerChangesTest, ANodeMovedToAnotherParentKeepsItsBody)
{
    const char* move = "node:retain() node:removeFromParent() holder:addChild(node) node:release()";
    struct Case
    {
        const char* name;
        std::string code;
    };
    const Case cases[] = {
        {"outside a handler", std::string("steps(1) ") + move},
        {"inside a contact handler",
         std::string("moved = false onBegin(function() if not moved then moved = true ") + move +
             " end return true end) steps(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("ground() holder = cc.Node:create() scene:addChild(holder) "
                      "local n, b = ball(0, 4) node, body = n, b"),
                  "");
        ASSERT_EQ(run(c.code), "");
        EXPECT_EQ(run("steps(1) return node:getParent() == holder, body:getWorld() == world, #world:getAllBodies()"),
                  "true, true, 2");
        EXPECT_EQ(run("body:setVelocity({x = 60, y = 0}) local x = node:getPositionX() steps(10) "
                      "return node:getPositionX() - x > 5"),
                  "true")
            << "the body moves its node on";
        run("if listener then scene:getEventDispatcher():removeEventListener(listener) listener = nil end "
            "node = nil body = nil scene:removeAllChildren()");
    }
}

// A script that gives a body and takes it away again in one contact
// handler (or over the begin and the pre-solve of one step) leaves no body
// without a node in the world, which steps on; so do joints and shapes
// asked in and out.
TEST_F(PhysicsHandlerChangesTest, WhatAHandlerGivesAndTakesAwayLeavesNoBodyWithoutANode)
{
    const char* setup = "ground() local _, own = ball(0, 4) body = own "
                        "holder = cc.Node:create() holder:setPosition(100, 100) scene:addChild(holder) "
                        "a = cc.PhysicsBody:createCircle(5) a:retain() "
                        "b = cc.PhysicsBody:createCircle(5) b:retain() "
                        "extra = cc.PhysicsShapeCircle:create(3) extra:setTag(9) extra:retain() "
                        "partner = cc.Node:create() partner:setPhysicsBody(cc.PhysicsBody:createCircle(5)) "
                        "partner:setPosition(200, 200) scene:addChild(partner) "
                        "rope = cc.PhysicsJointDistance:construct(body, partner:getPhysicsBody(), "
                        "{x = 0, y = 0}, {x = 0, y = 0}) ";
    struct Case
    {
        const char* name;
        const char* give;
        const char* take;
        const char* after;
        const char* expected;
    };
    const Case cases[] = {
        {"given, then taken away", "holder:setPhysicsBody(a)", "holder:setPhysicsBody(nil)",
         "return a:getWorld(), holder:getPhysicsBody()", "nil, nil"},
        {"given, then another given", "holder:setPhysicsBody(a)", "holder:setPhysicsBody(b)",
         "return a:getWorld(), b:getWorld() == world, b:getNode() == holder", "nil, true, true"},
        {"given, then its node removed", "holder:setPhysicsBody(a)", "holder:removeFromParent()",
         "return a:getWorld(), a:getNode() == holder", "nil, true"},
        {"given, then taken out of the world", "holder:setPhysicsBody(a)", "a:removeFromWorld()",
         "return a:getWorld(), holder:getPhysicsBody() == a", "nil, true"},
        {"a joint added, then taken out by itself", "world:addJoint(rope)", "rope:removeFormWorld()",
         "return rope:getWorld(), #world:getAllBodies()", "nil, 3"},
        {"a shape added, then removed by its tag", "body:addShape(extra)", "body:removeShape(9)",
         "return #body:getShapes(), extra:getBody()", "1, nil"},
    };
    const char* places[][2] = {
        {"in one handler",
         "onBegin(function() calls = calls + 1 if calls == 1 then %GIVE% %TAKE% end return true end)"},
        {"over two handlers of one step",
         "onBegin(function() calls = calls + 1 if calls == 1 then %GIVE% end return true end) "
         "local first = listener "
         "listen(54, function() if calls == 1 and not tookAway then tookAway = true %TAKE% end return true end) "
         "presolveListener = listener listener = first"},
    };
    auto fill = [](std::string code, const Case& c) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"%GIVE%", c.give}, {"%TAKE%", c.take}})
            code.replace(code.find(key), key.size(), value);
        return code;
    };
    for (const auto& [where, handlers] : places) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + where);
            ASSERT_EQ(run(setup), "");
            ASSERT_EQ(run("calls = 0 tookAway = false " + fill(handlers, c)), "");
            EXPECT_EQ(run("steps(1) return calls"), "1");
            EXPECT_EQ(run(c.after), c.expected);
            EXPECT_EQ(run("local ghosts = 0 for _, b in ipairs(world:getAllBodies()) do "
                          "  if not b:getNode() or not b:getNode():isRunning() then ghosts = ghosts + 1 end end "
                          "local y = partner:getPositionY() steps(5) return ghosts, partner:getPositionY() < y"),
                      "0, true")
                << "no body without a running node; the world steps on";
            EXPECT_EQ(run("local dispatcher = scene:getEventDispatcher() dispatcher:removeEventListener(listener) "
                          "if presolveListener then dispatcher:removeEventListener(presolveListener) end "
                          "world:removeAllJoints() scene:removeAllChildren() holder:setPhysicsBody(nil) "
                          "a:release() b:release() extra:release() listener = nil presolveListener = nil "
                          "a = nil b = nil extra = nil holder = nil body = nil rope = nil partner = nil "
                          "tookAway = nil"),
                      "");
            EXPECT_EQ(run("steps(1) return #world:getAllBodies()"), "0");
        }
    }
}

TEST_F(PhysicsHandlerChangesTest, ShapeChangesOfOneHandlerEndAsItsCallsSay)
{
    struct Case
    {
        const char* name;
        const char* handler;
    };
    const Case cases[] = {
        {"added then removed", "body:addShape(extra) body:removeShape(extra)"},
        {"removed then added", "body:removeShape(first) body:addShape(first)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("ground() local _, b = ball(0, 4) body = b first = b:getFirstShape() "
                      "extra = cc.PhysicsShapeCircle:create(3) done = false"),
                  "");
        ASSERT_EQ(run(std::string("onBegin(function() if not done then done = true ") + c.handler +
                      " end return true end) steps(1)"),
                  "");
        EXPECT_EQ(run("return done, #body:getShapes(), body:getFirstShape() == first, first:getBody() == body, "
                      "extra:getBody()"),
                  "true, 1, true, true, nil");
        run("scene:getEventDispatcher():removeEventListener(listener) listener = nil body = nil first = nil "
            "extra = nil scene:removeAllChildren()");
    }
}

// Joints are not reference counted: the world deletes the joints it removes
// for good. A script still holding one gets an error from every call.
TEST_F(PhysicsHandlerChangesTest, AJointTheWorldDeletedRaisesALuaError)
{
    struct Case
    {
        const char* name;
        const char* drop;
    };
    const Case cases[] = {
        {"removed from the world", "world:removeJoint(rope)"},
        {"its body's node removed", "nodeA:removeFromParent()"},
        {"all joints removed", "world:removeAllJoints()"},
        {"its body's node removed during a step", "onBegin(function() nodeA:removeFromParent() return true end) "
                                                  "steps(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("ground() local na, a = ball(-20, 4) local _, b = ball(20, 4) nodeA = na "
                      "rope = cc.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 10, 1) "
                      "world:addJoint(rope)"),
                  "");
        ASSERT_EQ(run(c.drop), "");
        EXPECT_EQ(run("return failure(rope.setStiffness, rope, 5)"),
                  "false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJointSpring_setStiffness'\"");
        EXPECT_EQ(run("return failure(rope.getBodyA, rope)"),
                  "false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getBodyA'\"");
        EXPECT_EQ(run("return failure(world.removeJoint, world, rope)"),
                  "false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsWorld_removeJoint'\"")
            << "a gone joint raises as a call on it does";
        EXPECT_EQ(run("steps(2) return rope ~= nil"), "true");
        run("if listener then scene:getEventDispatcher():removeEventListener(listener) listener = nil end "
            "rope = nil nodeA = nil scene:removeAllChildren()");
    }
}

// Taking a body out ends its contacts outside any step too: a separate
// handler that changes the world then waits for chipmunk to take changes.
TEST_F(PhysicsHandlerChangesTest, ASeparateHandlerOfABodyTakenOutMayChangeTheWorld)
{
    ASSERT_EQ(run("ground() local na, a = ball(-20, 4) nodeA = na "
                  "local _, b = ball(100, 300) local _, c = ball(140, 300) "
                  "rope = cc.PhysicsJointDistance:construct(b, c, {x = 0, y = 0}, {x = 0, y = 0}) "
                  "world:addJoint(rope) separated = 0 "
                  "listen(56, function() separated = separated + 1 world:removeJoint(rope) return true end) "
                  "steps(1)"),
              "");
    EXPECT_EQ(run("nodeA:removeFromParent() return separated, failure(rope.getWorld, rope)"),
              "1, false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getWorld'\"");
    EXPECT_EQ(run("steps(3) return #world:getAllBodies()"), "3");
    run("nodeA = nil");
}

// A begin handler takes a ball out of the world; the world's removal ends
// its contact with the ground, and the separate handler changes the ball
// again. Every pair runs on and ends as its calls say.
TEST_F(PhysicsHandlerChangesTest, ASeparateHandlerRunByARemovalAskedInBeginEndsAsItsCallsSay)
{
    const char* removals[] = {"world:removeBody(body)", "node:removeFromParent()"};
    struct Change
    {
        const char* code;
        const char* expected; // enabled, dynamic, shape count
    };
    const Change changes[] = {
        {"body:setEnable(false)", "false, true, 1"},
        {"body:setEnable(false) body:setEnable(true)", "true, true, 1"},
        {"body:removeAllShapes()", "true, true, 0"},
        {"body:removeShape(body:getFirstShape())", "true, true, 0"},
        {"body:addShape(cc.PhysicsShapeCircle:create(3))", "true, true, 2"},
        {"body:removeAllShapes() body:addShape(cc.PhysicsShapeCircle:create(3))", "true, true, 1"},
        {"body:setEnable(false) body:removeAllShapes() body:setEnable(true)", "true, true, 0"},
        {"body:setDynamic(false)", "true, false, 1"},
        {"body:setDynamic(false) body:setDynamic(true)", "true, true, 1"},
        {"body:setResting(true)", "true, true, 1"},
        {"body:removeFromWorld()", "true, true, 1"},
    };
    for (const char* removal : removals) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(removal) + " in begin, " + c.code + " in separate");
            ASSERT_EQ(run("ground() local n, b = ball(0, 4) node, body = n, b body:retain() begins, separates = 0, 0 "
                          "onBegin(function() begins = begins + 1 if begins == 1 then " +
                          std::string(removal) +
                          " end return true end) "
                          "listener:registerScriptHandler(function() separates = separates + 1 "
                          "if separates == 1 then " +
                          c.code + " end end, 56)"),
                      "");
            EXPECT_EQ(run("steps(1) return begins, separates"), "1, 1");
            EXPECT_EQ(run("steps(5) return body:getWorld(), #world:getAllBodies()"), "nil, 1");
            EXPECT_EQ(run("return body:isEnabled(), body:isDynamic(), #body:getShapes()"), c.expected);
            EXPECT_EQ(run("local inNone = true for _, shape in ipairs(body:getShapes()) do "
                          "  inNone = inNone and shape:getBody() == body end return inNone"),
                      "true");
            run("scene:getEventDispatcher():removeEventListener(listener) listener = nil "
                "scene:removeAllChildren() body:release() body = nil node = nil");
            EXPECT_EQ(run("steps(1) return #world:getAllBodies()"), "0");
        }
    }
}

// A query callback that takes the next hit's body out of the world: the
// hit is skipped, not reported from a shape that is gone.
// Taking a body away ends its contacts; their separate handler may give the
// node another body meanwhile, which the node then keeps.
TEST_F(PhysicsHandlerChangesTest, ASeparateHandlerMayGiveTheNodeAnotherBodyWhileItsOldOneLeaves)
{
    ASSERT_EQ(run("ground() local na, a = ball(-20, 4) nodeA = na "
                  "spare = cc.PhysicsBody:createCircle(4) spare:retain() "
                  "listen(56, function() if nodeA:getPhysicsBody() ~= spare then nodeA:setPhysicsBody(spare) end "
                  "collectgarbage('collect') return true end) "
                  "steps(1)"),
              "");
    EXPECT_EQ(run("nodeA:setPhysicsBody(nil) return nodeA:getPhysicsBody() == spare, spare:getNode() == nodeA"),
              "true, true");
    EXPECT_EQ(run("steps(3) return #world:getAllBodies()"), "2");
    run("spare:release() spare = nil nodeA = nil");
}

// A joint waiting for its body's node, removed before it joins, is gone
// however its partner then leaves: the walk over the partner's joints
// never reaches it again.
TEST_F(PhysicsHandlerChangesTest, AWaitingJointRemovedBeforeItJoinsIsGoneWhenItsPartnerLeaves)
{
    struct Case
    {
        const char* leave;
        const char* bodies; // in the world after it
    };
    const Case cases[] = {
        {"nodeX:setPhysicsBody(nil)", "1"},
        {"nodeX:removeFromParent()", "1"},
        {"world:removeBody(x)", "1"},
        {"x:removeFromWorld()", "1"},
        {"world:removeAllBodies()", "0"},
        {"scene:removeAllChildren()", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leave);
        ASSERT_EQ(run("local nx, bx = ball(-20, 50) local _, by = ball(20, 50) nodeX, x = nx, bx "
                      "waiting = cc.Node:create() waiting:setPhysicsBody(cc.PhysicsBody:createCircle(5)) "
                      "pinned = cc.PhysicsJointPin:construct(x, by, {x = 0, y = 50}) world:addJoint(pinned) "
                      "late = cc.PhysicsJointPin:construct(x, waiting:getPhysicsBody(), {x = 0, y = 50}) "
                      "world:addJoint(late) world:removeJoint(late, true)"),
                  "");
        EXPECT_EQ(run(std::string(c.leave) + " return #world:getAllBodies(), #x:getJoints()"),
                  std::string(c.bodies) + ", 0");
        for (const char* joint : {"late", "pinned"})
            EXPECT_EQ(run(std::string("return failure(") + joint + ".getTag, " + joint + ")"),
                      "false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getTag'\"")
                << joint;
        EXPECT_EQ(run("scene:addChild(waiting) steps(2) return waiting:getPhysicsBody():getWorld() == world, "
                      "#waiting:getPhysicsBody():getJoints()"),
                  "true, 0")
            << "the removed joint never joins";
        run("scene:removeAllChildren() nodeX = nil x = nil waiting = nil pinned = nil late = nil");
        EXPECT_EQ(run("steps(1) return #world:getAllBodies()"), "0");
    }
}

// The same body given back by the separate handler that its taking away
// runs, outside a step: asked last, it stays the node's and in the world.
TEST_F(PhysicsHandlerChangesTest, ABodyGivenBackByTheSeparateHandlerOfItsRemovalStays)
{
    ASSERT_EQ(run("ground() local na, a = ball(-20, 4) nodeA, bodyA = na, a gaveBack = false "
                  "listen(56, function() if not gaveBack then gaveBack = true nodeA:setPhysicsBody(bodyA) end "
                  "return true end) "
                  "steps(1)"),
              "");
    EXPECT_EQ(run("nodeA:setPhysicsBody(nil) return gaveBack, nodeA:getPhysicsBody() == bodyA, "
                  "bodyA:getNode() == nodeA, bodyA:getWorld() == world"),
              "true, true, true, true");
    EXPECT_EQ(run("steps(2) return nodeA:getPhysicsBody() == bodyA, bodyA:getNode() == nodeA, "
                  "bodyA:getWorld() == world, #world:getAllBodies()"),
              "true, true, true, 2");
    EXPECT_EQ(run("nodeA:setPhysicsBody(nil) return nodeA:getPhysicsBody(), bodyA:getNode(), bodyA:getWorld()"),
              "nil, nil, nil")
        << "asked again, it goes";
    run("nodeA = nil bodyA = nil");
}

// A joint asks for its bodies, but a body with no node joins no world by
// it: the joint waits until the body joins by itself, and removing the
// joint leaves no body behind.
TEST_F(PhysicsHandlerChangesTest, AJointBringsNoBodyWithoutANodeIntoTheWorld)
{
    ASSERT_EQ(run("local _, a = ball(0, 100) bodyA = a "
                  "free = cc.PhysicsBody:createBox({width = 40, height = 10}) free:retain() "
                  "pin = cc.PhysicsJointPin:construct(bodyA, free, {x = 0, y = 100}) world:addJoint(pin)"),
              "");
    EXPECT_EQ(run("steps(1) return free:getWorld(), pin:getWorld(), #world:getAllBodies()"), "nil, nil, 1");
    EXPECT_EQ(run("world:removeJoint(pin) steps(1) return free:getWorld(), #world:getAllBodies(), #free:getJoints()"),
              "nil, 1, 0");
    EXPECT_EQ(run("local y = bodyA:getNode():getPositionY() steps(30) return bodyA:getNode():getPositionY() < y - 5"),
              "true")
        << "nothing holds the ball up";
    EXPECT_EQ(run("pin = cc.PhysicsJointPin:construct(bodyA, free, {x = 0, y = 50}) world:addJoint(pin) "
                  "holder = cc.Node:create() holder:setPhysicsBody(free) scene:addChild(holder) "
                  "return free:getWorld() == world, pin:getWorld() == world"),
              "true, true")
        << "joining with a node, the body lets its joint join";
    run("free:release() free = nil pin = nil bodyA = nil holder = nil");
}

// A node put back during its own exit enters once that exit is done; its
// body, taken out of the world after the node was put back, stays out.
TEST_F(PhysicsHandlerChangesTest, ABodyTakenOutAfterItsNodeWasPutBackInItsExitStaysOut)
{
    ASSERT_EQ(run("layer = cc.Node:create() scene:addChild(layer) "
                  "local n, b = ball(0, 50) node, body = n, b done = false "
                  "node:registerScriptHandler(function(event) if event == 'exit' and not done then done = true "
                  "  node:removeFromParent() layer:addChild(node) body:removeFromWorld() end end)"),
              "");
    EXPECT_EQ(run("node:removeFromParent() return done, node:getParent() == layer, node:isRunning(), "
                  "body:getNode() == node, body:getWorld(), #world:getAllBodies()"),
              "true, true, true, true, nil, 0");
    EXPECT_EQ(run("steps(2) return body:getWorld(), #world:getAllBodies()"), "nil, 0");
    EXPECT_EQ(run("node:removeFromParent() layer:addChild(node) return body:getWorld() == world"), "true")
        << "the node's next entry brings it back";
    run("node:unregisterScriptHandler() node = nil body = nil layer = nil");
}

TEST_F(PhysicsHandlerChangesTest, AQueryCallbackMayTakeTheNextHitOutOfTheWorld)
{
    ASSERT_EQ(run("world:setGravity({x = 0, y = 0}) first = ball(20, 0) second = ball(40, 0) steps(1)"), "");
    EXPECT_EQ(run("local hits = 0 world:rayCast(function(w, info) hits = hits + 1 "
                  "if second then second:removeFromParent() second = nil collectgarbage() end return true end, "
                  "{x = 0, y = 0}, {x = 100, y = 0}) return hits, #world:getAllBodies()"),
              "1, 1");
    ASSERT_EQ(run("second = ball(40, 0) steps(1)"), "");
    EXPECT_EQ(run("local hits = 0 world:queryRect(function(w, shape) hits = hits + 1 if hits == 1 then "
                  "  local other = shape:getBody():getNode() == first and second or first "
                  "  other:removeFromParent() collectgarbage() end return true end, "
                  "{x = 0, y = -10, width = 100, height = 20}) return hits, #world:getAllBodies()"),
              "1, 1");
    run("first = nil second = nil");
}

TEST_F(PhysicsHandlerChangesTest, ASolveRecordKeptPastItsHandlerRaisesALuaError)
{
    ASSERT_EQ(run("ground() ball(0, 4) "
                  "listen(54, function(c, s) saved = s return true end) steps(1) return tolua.type(saved)"),
              "\"cc.PhysicsContactPreSolve\"");
    EXPECT_EQ(run("return failure(saved.setFriction, saved, 0.5)"),
              "false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsContactPreSolve_setFriction'\"");
}

// A node lets its body go (given none, or another), and the separate
// handler that the body's leaving runs pins the old body to a ball: the
// body has no node from that ask on, so the joint waits and brings it in
// neither then nor at the steps after.
TEST_F(PhysicsHandlerChangesTest, AJointFromTheSeparateHandlerOfABodyLetGoBringsItNotIn)
{
    for (const char* letGo : {"nodeA:setPhysicsBody(nil)", "nodeA:setPhysicsBody(cc.PhysicsBody:createCircle(4))"}) {
        SCOPED_TRACE(letGo);
        ASSERT_EQ(run("ground() local na, a = ball(-20, 4) nodeA, bodyA = na, a bodyA:retain() "
                      "local _, b = ball(40, 4) bodyB = b pinned = nil "
                      "listen(56, function() if not pinned then "
                      "  pinned = cc.PhysicsJointPin:construct(bodyA, bodyB, {x = 10, y = 4}) world:addJoint(pinned) "
                      "end return true end) "
                      "steps(1)"),
                  "");
        const std::string bodies = std::string(letGo).find("nil") != std::string::npos ? "2" : "3";
        EXPECT_EQ(run(std::string(letGo) + " return pinned ~= nil, bodyA:getNode(), bodyA:getWorld(), " +
                      "pinned:getWorld(), #world:getAllBodies()"),
                  "true, nil, nil, nil, " + bodies);
        EXPECT_EQ(run("steps(3) return bodyA:getWorld(), pinned:getWorld(), #world:getAllBodies()"),
                  "nil, nil, " + bodies);
        run("world:removeJoint(pinned) scene:getEventDispatcher():removeEventListener(listener) listener = nil "
            "scene:removeAllChildren() bodyA:release() bodyA = nil bodyB = nil nodeA = nil pinned = nil");
        EXPECT_EQ(run("steps(1) return #world:getAllBodies()"), "0");
    }
}

// A node asks for a body, and the separate handler that its old body's
// leaving runs gives that body to another node: asked later, that holds.
// A body is on one node; the first node has none, and going and coming
// back brings no body without a node into the world.
TEST_F(PhysicsHandlerChangesTest, OneBodyAskedByTwoNodesIsOnTheNodeAskedLast)
{
    ASSERT_EQ(run("ground() local na, a = ball(-20, 4) nodeA = na "
                  "nodeC = cc.Node:create() scene:addChild(nodeC) nodeA:retain() "
                  "shared = cc.PhysicsBody:createCircle(5) shared:retain() asked = false "
                  "listen(56, function() if not asked then asked = true nodeC:setPhysicsBody(shared) end "
                  "return true end) "
                  "steps(1)"),
              "");
    EXPECT_EQ(run("nodeA:setPhysicsBody(shared) return asked, nodeA:getPhysicsBody(), "
                  "nodeC:getPhysicsBody() == shared, shared:getNode() == nodeC, shared:getWorld() == world"),
              "true, nil, true, true, true");
    EXPECT_EQ(run("nodeC:removeFromParent() nodeA:removeFromParent() scene:addChild(nodeA) steps(2) "
                  "return shared:getWorld(), nodeA:getPhysicsBody(), #world:getAllBodies()"),
              "nil, nil, 1");
    run("scene:getEventDispatcher():removeEventListener(listener) listener = nil "
        "nodeA:release() shared:release() nodeA = nil nodeC = nil shared = nil asked = nil");
}

// A joint waiting for its body's node, removed outside a step, goes at
// once: deleted when asked, no longer waiting otherwise, even when no
// world steps after.
TEST_F(PhysicsHandlerChangesTest, AWaitingJointRemovedOutsideAStepGoesAtOnce)
{
    ASSERT_EQ(run("local _, a = ball(0, 100) bodyA = a "
                  "free = cc.PhysicsBody:createBox({width = 40, height = 10}) free:retain() "
                  "pin = cc.PhysicsJointPin:construct(bodyA, free, {x = 0, y = 100}) world:addJoint(pin) "
                  "world:removeJoint(pin)"),
              "");
    EXPECT_EQ(run("return failure(pin.getTag, pin)"),
              "false, \"invalid 'cobj' in function 'lua_cocos2dx_physics_PhysicsJoint_getTag'\"");
    EXPECT_EQ(run("return #free:getJoints(), #bodyA:getJoints()"), "0, 0");
    ASSERT_EQ(run("pin = cc.PhysicsJointPin:construct(bodyA, free, {x = 0, y = 100}) world:addJoint(pin) "
                  "world:removeJoint(pin, false) "
                  "holder = cc.Node:create() holder:setPhysicsBody(free) scene:addChild(holder) "
                  "return pin:getWorld(), free:getWorld() == world"),
              "nil, true")
        << "taken out before it joined, it joins no more";
    run("pin = nil free:release() free = nil bodyA = nil holder = nil");
}

// A node put back in its own exit, its body taken out, and the node taken
// out again: the entry the ask waited for never comes, and the node's next
// entry, added anywhere or coming back with its parent, brings the body in.
TEST_F(PhysicsHandlerChangesTest, ABodyTakenOutWhileItsNodeWaitedToEnterComesBackAtARealEntry)
{
    struct Case
    {
        const char* inExit; // after the put back and the body's removal
        const char* enter;
    };
    const Case cases[] = {
        {"node:removeFromParent()", "layer:addChild(node)"},
        {"node:removeFromParent()", "scene:addChild(node)"},
        {"layer:removeFromParent()", "scene:addChild(layer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inExit) + ", then " + c.enter);
        ASSERT_EQ(run(std::string("layer = cc.Node:create() layer:retain() scene:addChild(layer) "
                                  "local n, b = ball(0, 50) node, body = n, b node:retain() done = false "
                                  "node:registerScriptHandler(function(event) if event == 'exit' and not done then "
                                  "  done = true node:removeFromParent() layer:addChild(node) body:removeFromWorld() ") +
                          c.inExit + " end end)"),
                  "");
        EXPECT_EQ(run("node:removeFromParent() return done, node:isRunning(), body:getWorld(), #world:getAllBodies()"),
                  "true, false, nil, 0");
        EXPECT_EQ(run(std::string(c.enter) + " return node:isRunning(), body:getWorld() == world, body:getNode() == node"),
                  "true, true, true");
        EXPECT_EQ(run("steps(2) return body:getWorld() == world, #world:getAllBodies()"), "true, 1");
        run("node:unregisterScriptHandler() scene:removeAllChildren() node:release() layer:release() "
            "node = nil body = nil layer = nil");
    }
}

// A layer enters the running scene; its first child's "enter" handler
// moves the layer to a scene that does not run, so its ball enters below it
// there; the ball's "enter" handler brings the layer back before its entry
// is done, and the layer runs on the running scene. The ball's body is in
// the world of the scene its node runs in, not of the one it stood in as it
// entered.
TEST_F(PhysicsHandlerChangesTest, ABodyEnteredDuringItsAncestorsMoveIsInTheWorldOfTheSceneItRunsIn)
{
    ASSERT_EQ(run("other = cc.Scene:createWithPhysics() other:retain() "
                  "layer = cc.Node:create() layer:retain() first = cc.Node:create() layer:addChild(first) "
                  "node = cc.Node:create() body = cc.PhysicsBody:createCircle(5) node:setPhysicsBody(body) "
                  "layer:addChild(node) moved = 0 "
                  "first:registerScriptHandler(function(event) if event == 'enter' and moved == 0 then moved = 1 "
                  "  layer:removeFromParent(false) other:addChild(layer) end end) "
                  "node:registerScriptHandler(function(event) if event == 'enter' and moved == 1 then moved = 2 "
                  "  layer:removeFromParent(false) scene:addChild(layer) end end) "
                  "scene:addChild(layer)"),
              "");
    EXPECT_EQ(run("return moved, layer:getParent() == scene, node:isRunning(), body:getWorld() == world, "
                  "#world:getAllBodies(), #other:getPhysicsWorld():getAllBodies()"),
              "2, true, true, true, 1, 0");
    EXPECT_EQ(run("steps(2) return body:getWorld() == world"), "true");
    EXPECT_EQ(run("layer:removeFromParent() return node:isRunning(), body:getWorld(), #world:getAllBodies()"),
              "false, nil, 0");
    EXPECT_EQ(run("moved = 3 scene:addChild(layer) return node:isRunning(), body:getWorld() == world"), "true, true")
        << "entered again, as any node";
    run("first:unregisterScriptHandler() node:unregisterScriptHandler() scene:removeAllChildren() "
        "layer:release() other:release() layer = nil first = nil node = nil body = nil other = nil");
}

} // namespace
} // namespace bindingtest
