// The physics module from Lua: generated classes, the hand-written point
// lists, queries and contact handlers, on the engine's Lua state.

#include <string>
#include <utility>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/Scene.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Gives each test a scene with its own physics world, held twice: as C++ pointers for setting up
// bodies and as the Lua globals scene and world for the snippets. Both sides act on the same
// objects, so a body added in C++ shows up in a Lua query.
class PhysicsBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first: the Lua state and the list of globals used below come from
        // it.
        BindingTest::SetUp();
        scene = share("scene", physics::createSceneWithPhysics(), "cc.Scene");
        world = physics::worldOf(scene);
        // With automatic stepping off, the simulation advances only when a test calls step, so
        // results don't depend on frame timing.
        world->setAutoStep(false);
        // The world comes with the scene, so it is pushed under its class name and then named;
        // lua_setglobal pops the value again.
        tolua_pushusertype(L, world, "cc.PhysicsWorld");
        lua_setglobal(L, "world");
        globals.emplace_back("world");
        // Leaves an empty stack, so the first snippet's results are not mixed with leftovers.
        lua_settop(L, 0);
    }

    // Runs each snippet and compares its returned values as one text: values are joined by commas,
    // strings are quoted, a failure starts with "error: ", and returning nothing gives "". The
    // cases share one Lua state and one world and run in order, so a change made by one is seen by
    // the next. A mismatch doesn't stop the rest.
    void expectAll(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    // Set anew by SetUp; the world below is the one attached to this scene.
    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;
};

TEST_F(PhysicsBindingTest, BodiesFollowTheGeneratedPattern)
{
    // Masses follow from density times area: a 10 by 20 box at the default density of 0.1 weighs
    // 20. A material table replaces the default as a whole, so a friction left out reads as 0 and
    // not 0.5. The numeric string '2' is accepted as a number while a table is an error. Passing
    // false to addShape keeps the shape out of the body's mass, which stays 1, and removeShape(3)
    // finds the shape by its tag.
    expectAll({
        {"local b = cc.PhysicsBody:createBox({width = 10, height = 20}) "
         "return b:getFirstShape():getMaterial(), b:getMass(), b:getFirstShape():getOffset()",
         "{density=0.1,friction=0.5,restitution=0.5}, 20, {x=0,y=0}"},
        {"local b = cc.PhysicsBody:createBox({width = 10, height = 10}, {density = 1, restitution = 0.2}) "
         "return b:getFirstShape():getFriction()",
         "0"},
        {"return cc.PhysicsBody:create():getMass(), cc.PhysicsBody:create(3):getMass(), "
         "cc.PhysicsBody:create(3, 9):getMoment()",
         "1, 3, 9"},
        {"return cc.PhysicsBody:create(1, 2, 3)",
         "error: cc.PhysicsBody:create has wrong number of arguments: 3, was expecting 2"},
        {"local b = cc.PhysicsBody:create() b:setMass('2') return b:getMass()", "2"},
        {"return cc.PhysicsBody:create():setMass({})",
         "error: invalid arguments in function 'lua_cocos2dx_physics_PhysicsBody_setMass'"},
        {"return cc.PhysicsBody:create():getWorld()", "nil"},
        {"local b = cc.PhysicsBody:create() local s = cc.PhysicsShapeCircle:create(3) s:setTag(3) "
         "local added = b:addShape(s, false) local n = #b:getShapes() b:removeShape(3) "
         "return tolua.type(added), n, #b:getShapes(), b:getMass()",
         "\"cc.PhysicsShapeCircle\", 1, 0, 1"},
        {"local b = cc.PhysicsBody:create() b:addShape(cc.PhysicsShapeCircle:create(3)) b:removeShape(nil) "
         "return #b:getShapes()",
         "1"},
        {"return cc.PhysicsBody:createEdgeSegment({x = 0, y = 0}, {x = 5, y = 0}):isDynamic()", "false"},
        {"return #cc.PhysicsBody:create():getJoints()", "0"},
    });
}

// A refused mass, moment or material is never read back: factories answer
// nil, setters keep what the body had, and PHYSICS_INFINITY is a mass the
// getters answer as given.
TEST_F(PhysicsBindingTest, RefusedMassesAndMaterialsAreNeverReadBack)
{
    // 0/0 is NaN, which must be refused along with zero and negative values. setMaterial is all or
    // nothing: with friction -3 refused, the valid density 2 and restitution 1 are dropped too,
    // and the shape still answers 0.5, 0.5, 1.
    expectAll({
        {"return cc.PhysicsBody:create(1, -5), cc.PhysicsBody:create(0), cc.PhysicsBody:create(0/0)",
         "nil, nil, nil"},
        {"local b = cc.PhysicsBody:create(4, 30) b:setMass(0) b:setMoment(-math.huge) b:addMass(-math.huge) "
         "return b:getMass(), b:getMoment()",
         "4, 30"},
        {"local b = cc.PhysicsBody:createBox({width = 10, height = 10}) b:addMass(PHYSICS_INFINITY) "
         "return b:getMass() == PHYSICS_INFINITY, b:getMoment() == PHYSICS_INFINITY",
         "true, true"},
        {"return cc.PhysicsBody:createBox({width = 10, height = 10}, {density = 0/0, restitution = 0, friction = 0}), "
         "cc.PhysicsBody:createCircle(5, {density = -1e38, restitution = 0, friction = 0}), "
         "cc.PhysicsShapeCircle:create(5, {density = 1, restitution = 0, friction = -1})",
         "nil, nil, nil"},
        {"local s = cc.PhysicsShapeCircle:create(5, {density = 1, restitution = 0.5, friction = 0.5}) "
         "s:setFriction(-1) s:setRestitution(0/0) s:setMaterial({density = 2, restitution = 1, friction = -3}) "
         "return s:getFriction(), s:getRestitution(), s:getDensity()",
         "0.5, 0.5, 1"},
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         "local j = cc.PhysicsJointRatchet:construct(a, b, 0, 0.5) j:setRatchet(0) "
         "return cc.PhysicsJointRatchet:construct(a, b, 0, 0), j:getRatchet()",
         "nil, 0.5"},
    });
}

// Shapes made on their own start with a material of zeros, while the same polygon made through a
// body gets the body default of 0.1, 0.5, 0.5.
TEST_F(PhysicsBindingTest, ShapesAndTheirPointLists)
{
    // The triangle (0,0), (4,0), (0,4) has area 4 * 4 / 2 = 8 and its centre at 4/3 on both axes.
    // Recentring on (10,10) therefore moves its first point to 10 - 1.33333 = 8.66667, in a new
    // list that leaves the caller's table alone. Point indexes start at 0, so 4 and -1 fall
    // outside a box's four points and give nil. A list with an entry that is no point returns
    // nothing at all, whereas a readable list of only two points returns nil.
    expectAll({
        {"local s = cc.PhysicsShapeCircle:create(2) return s:getMaterial(), s:getOffset(), s:getBody()",
         "{density=0,friction=0,restitution=0}, {x=0,y=0}, nil"},
        {"return cc.PhysicsShapeCircle:calculateMoment(1)",
         "error: cc.PhysicsShapeCircle:calculateMoment has wrong number of arguments: 1, was expecting 2\n "},
        {"local m = cc.PhysicsShapeCircle:create(2):getMaterial() m.density = 5 return m.density", "5"},
        {"local b = cc.PhysicsShapeBox:create({width = 4, height = 2}) return #b:getPoints(), b:getPoint(0), "
         "b:getPointsCount()",
         "4, {x=-2,y=-1}, 4"},
        {"local pts = {{x = 0, y = 0}, {x = 4, y = 0}, {x = 0, y = 4}} "
         "local moved = cc.PhysicsShape:recenterPoints(pts, {x = 10, y = 10}) return moved[1], pts[1]",
         "{x=8.66667,y=8.66667}, {x=0,y=0}"},
        {"local b = cc.PhysicsShapeBox:create({width = 4, height = 2}) return b:getPoint(4), b:getPoint(-1)",
         "nil, nil"},
        {"return cc.PhysicsShapePolygon:calculateArea({{x = 0, y = 0}, {x = 4, y = 0}, {x = 0, y = 4}})", "8"},
        {"return cc.PhysicsShapePolygon:calculateMoment('heavy', {{x = 0, y = 0}})", ""},
        {"local p = cc.PhysicsShapePolygon:create({{x = 0, y = 0}, {x = 4, y = 0}, {x = 0, y = 4}}) "
         "return tolua.type(p), p:getMaterial(), #p:getPoints()",
         "\"cc.PhysicsShapePolygon\", {density=0,friction=0,restitution=0}, 3"},
        {"return cc.PhysicsShapePolygon:create({{x = 0, y = 0}, {x = 1, y = 1}})", "nil"},
        {"return cc.PhysicsBody:createPolygon({{x = 0, y = 0}, 5})", ""},
        {"local b = cc.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 4, y = 0}, {x = 0, y = 4}}) "
         "return b:getFirstShape():getMaterial()",
         "{density=0.1,friction=0.5,restitution=0.5}"},
        {"local c = cc.PhysicsShapeEdgeChain:create({{x = 0, y = 0}, {x = 4, y = 0}, {x = 4, y = 4}}) "
         "return #c:getPoints(), c:getPointsCount()",
         "3, 3"},
        {"return #cc.PhysicsShapeEdgeBox:create({width = 2, height = 2}):getPoints()", "4"},
        {"return cc.PhysicsShape:getPolyonCenter({{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = 2}})",
         "{x=1,y=1}"},
    });
}

TEST_F(PhysicsBindingTest, JointsConstructWithTheirOverloads)
{
    // An overload is picked by argument count and then by type. When the count fits but a type
    // doesn't, the message still speaks of the count, hence "3, was expecting 3" for a number
    // given in place of a point. The blanks and line breaks ending some messages are part of the
    // compared text. A rotary limit made without bounds has 0 for both.
    expectAll({
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         "local j = cc.PhysicsJointPin:construct(a, b, {x = 0, y = 0}) "
         "return tolua.type(j), j:getBodyA() == a, j:getWorld()",
         "\"cc.PhysicsJointPin\", true, nil"},
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         "return cc.PhysicsJointPin:construct(a, b, 3)",
         "error: cc.PhysicsJointPin:construct has wrong number of arguments: 3, was expecting 3"},
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         "return cc.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 1)",
         "error: cc.PhysicsJointLimit:construct has wrong number of arguments: 5, was expecting 4"},
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         "return cc.PhysicsJointDistance:construct(a, b, {x = 0, y = 0})",
         "error: cc.PhysicsJointDistance:construct has wrong number of arguments: 3, was expecting 4\n "},
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         "local j = cc.PhysicsJointRotaryLimit:construct(a, b) return j:getMin(), j:getMax(), j:getTag()",
         "0, 0, 0"},
        {"local a, b = cc.PhysicsBody:create(), cc.PhysicsBody:create() "
         // Bodies without nodes join no world by a joint: it waits for them.
         "local j = cc.PhysicsJointGear:construct(a, b, 1, 2) world:addJoint(j) "
         "return j:getWorld(), #a:getJoints(), tolua.type(a:getJoints()[1])",
         "nil, 1, \"cc.PhysicsJointGear\""},
    });
}

TEST_F(PhysicsBindingTest, TheWorldFromLua)
{
    // setGravity returns the world itself, so calls can be chained. A removeBody argument that is
    // neither a body nor a tag is reported as a wrong count although one argument was expected,
    // while setGravity reports a wrong type as invalid arguments.
    expectAll({
        {"return #world:getAllBodies(), world:getScene() == scene", "0, true"},
        {"return world:setGravity({x = 0, y = -10}) == world, world:getGravity()", "true, {x=0,y=-10}"},
        {"return world:setGravity(3)",
         "error: invalid arguments in function 'lua_cocos2dx_physics_PhysicsWorld_setGravity'"},
        {"return world:removeBody('x')",
         "error: cc.PhysicsWorld:removeBody has wrong number of arguments: 1, was expecting 1 \n"},
        {"return cc.EventListenerPhysicsContactWithGroup:create('x')",
         "error: invalid arguments in function 'lua_cocos2dx_physics_EventListenerPhysicsContactWithGroup_create'"},
        {"return cc.PhysicsWorld.DEBUGDRAW_ALL, PHYSICS_INFINITY > 1e300", "7, true"},
        {"return world:queryRect(function() end)",
         "error: queryRect has wrong number of arguments: 1, was expecting 2 \n"},
    });
}

TEST_F(PhysicsBindingTest, QueriesCallTheirFunctionPerShape)
{
    // This body serves only the removal by tag. It must be gone before the queries, or its box
    // around the origin would add to their hits.
    PhysicsBody* tagged = PhysicsBody::createBox(Size(10, 10));
    tagged->setTag(5);
    world->addBody(tagged);
    EXPECT_EQ(run("return world:removeBody(5) == world, #world:getAllBodies()"), "true, 0");
    // Two boxes 10 wide, centred at x = 20 and x = 40, cover 15 to 25 and 35 to 45 on the x axis.
    for (int i = 0; i < 2; ++i) {
        PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
        body->setPosition(Vec2(20.0f * (i + 1), 0));
        world->addBody(body);
    }
    // The ray runs from 0 to 100, so it enters the first box at 15, a fraction of 0.15, and the
    // second at x = 35. The rectangle spans y from -5 to 5 and meets both boxes. A query that
    // finds no shape never calls its function and returns the world. The removal stands last
    // because the cases before it need both bodies.
    expectAll({
        {"local hits = {} world:rayCast(function(w, info) hits[#hits + 1] = info return true end, "
         "{x = 0, y = 0}, {x = 100, y = 0}) "
         "return #hits, hits[1].fraction, hits[1].ended, hits[2].contact",
         "2, 0.15, {x=100,y=0}, {x=35,y=0}"},
        {"local n = 0 world:queryPoint(function(w, s) n = n + 1 return false end, {x = 20, y = 0}) return n", "1"},
        {"local n = 0 world:queryRect(function(w, s) n = n + 1 return true end, "
         "{x = 0, y = -5, width = 100, height = 10}) return n",
         "2"},
        {"return world:queryPoint(function() end, 5)", ""},
        {"return world:queryPoint(5, {x = 20, y = 0})", "nil"}, // a callback ran: the stack was emptied
        {"return world:queryPoint(function() end, {x = 500, y = 0})", "<cc.PhysicsWorld>"},
        {"return #world:getShapes({x = 20, y = 0}), tolua.type(world:getShape({x = 40, y = 0}))",
         "1, \"cc.PhysicsShapeBox\""},
        {"return world:removeBody(world:getAllBodies()[1]) == world, #world:getAllBodies()", "true, 1"},
    });
}

// Follows a contact from the physics step through the event dispatcher to the Lua handlers, using
// a ball that touches the ground from the start.
TEST_F(PhysicsBindingTest, ContactHandlersReachLua)
{
    world->setGravity(Vec2(0, -200));
    PhysicsBody* ground = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
    ground->setContactTestBitmask(1);
    world->addBody(ground);
    // With radius 5 and its centre at y = 5, the ball's lowest point lies on the ground line, so
    // one step is enough to make contact.
    PhysicsBody* ball = PhysicsBody::createCircle(5);
    ball->setContactTestBitmask(1); // both shapes ask for the reports
    ball->setPosition(Vec2(0, 5));
    world->addBody(ball);
    auto* dispatcher = scene->getEventDispatcher();
    // Two handlers are registered for id 53, and the second takes the place of the first: 'first'
    // must not turn up in events. The second returns 1 instead of true, and the handler for 54 is
    // still called after it, with the pre-solve object as its second argument.
    ASSERT_EQ(run("listener = cc.EventListenerPhysicsContact:create() events = {} "
                  "listener:registerScriptHandler(function(c) events[#events + 1] = 'first' return true end, 53) "
                  "listener:registerScriptHandler(function(c) "
                  "  events[#events + 1] = tolua.type(c) .. ' ' .. #c:getContactData().points .. ' ' .. "
                  "  c:getContactData().POINT_MAX .. ' ' .. tolua.type(c:getShapeA()) return 1 end, 53) "
                  "listener:registerScriptHandler(function(c, s) events[#events + 1] = tolua.type(s) return true end, 54) "
                  "listener:registerScriptHandler(function() events[#events + 1] = 'ignored' end, 52) "
                  "return 1"),
              "1");
    // Fetches the C++ object behind the Lua global, since the dispatcher is driven from C++ here.
    // The global stays set, so Lua keeps its reference while the listener is in use.
    lua_getglobal(L, "listener");
    auto* listener = static_cast<EventListenerPhysicsContact*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(listener, nullptr);
    // A fixed priority needs no node to attach to, but it must not be 0, which the engine keeps
    // for listeners ordered by the scene graph.
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    // Automatic stepping is off, so this single step produces the reports read below.
    world->step(1.0f / 60);
    // The first entry reads as one contact point, a limit of 4 points, and the circle as shape A,
    // although the ground was added to the world first.
    EXPECT_EQ(run("return events[1], events[2]"),
              "\"cc.PhysicsContact 1 4 cc.PhysicsShapeCircle\", \"cc.PhysicsContactPreSolve\"");
    // A fixed-priority listener isn't tied to a node's lifetime, so it is taken off by hand before
    // Lua lets go of it; left on, it would still be called for later contacts.
    dispatcher->removeEventListener(listener);
    run("listener = nil events = nil");
}

} // namespace
} // namespace bindingtest
