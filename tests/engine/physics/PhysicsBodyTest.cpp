// A body as a game changes it: its rotation switched off and on, its mass
// and moment as set, added and taken by its shapes, and the values refused
// on the way. What the getters answer is what chipmunk's body holds.

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// Each test puts bodies on nodes in a running physics scene, changes them through the engine's
// setters, steps whole frames and then compares three views: the engine's getters, the node and,
// for masses, moments and materials, chipmunk's own objects. The fixture builds the scene and
// world first, since placing a body and setting gravity both depend on them. Refusals are judged
// twice, by the captured log and by the old values still being in force. Frames advance a sixtieth
// of a second, so a speed of 60 covers 60 units in 60 frames.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Joins the captured lines for failure messages, so that a failed log check shows what was logged
// instead.
std::string allLines(const LogCapture& log)
{
    std::string text;
    for (const std::string& line : log.lines())
        text += line + "\n";
    return text;
}

// Counts lines, not occurrences: a line holding the part twice adds 1. Tests use it where a
// refusal must be logged exactly once, which a plain contains check would not show.
int linesWith(const LogCapture& log, const std::string& part)
{
    int count = 0;
    for (const std::string& line : log.lines())
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

class PhysicsBodyTest : public EngineTest
{
protected:
    // Runs before each test on a fresh fixture. A fatal failure of the assertion at its end keeps
    // the test body from running, so tests use the world without checking it for null.
    void SetUp() override
    {
        EngineTest::SetUp();
        bodyScene = physics::createSceneWithPhysics();
        director->replaceScene(bodyScene);
        // The director swaps scenes at its next loop, so one frame has to pass before the new
        // scene is the running one.
        frame();
        world = physics::worldOf(bodyScene);
        ASSERT_NE(world, nullptr);
    }

    // Gives the node its position and body before it joins the scene, so that the first frame sees
    // both. The scene holds the node from then on; the returned pointer is for reading it and for
    // removing it at the end of a loop pass.
    Node* place(PhysicsBody* body, const Vec2& position)
    {
        Node* node = Node::create();
        node->setPosition(position);
        physics::setBody(node, body);
        bodyScene->addChild(node);
        return node;
    }

    Scene* bodyScene = nullptr;
    PhysicsWorld* world = nullptr;
};

// Compares with a relative tolerance: for 833.3 the two may differ by about 0.008. Infinity needs
// exact equality, because infinity minus infinity is NaN and a nearness check would fail on it.
void expectAbout(float actual, float expected)
{
    if (std::isinf(expected))
        EXPECT_EQ(actual, expected);
    else
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-5f);
}

// What chipmunk uses for the body: its mass, and its moment while the body
// may turn.
void expectSolverAgrees(PhysicsBody* body)
{
    cpBody* cp = body->getCPBody();
    // An infinite mass is represented by the body's type: chipmunk's kinematic bodies answer
    // infinity for both mass and moment, so the engine's moment must read infinite too, whatever
    // was set before.
    if (std::isinf(body->getMass())) {
        EXPECT_EQ(cpBodyGetType(cp), CP_BODY_TYPE_KINEMATIC) << "nothing but its velocity moves it";
        EXPECT_EQ(cpBodyGetMass(cp), INFINITY);
        EXPECT_EQ(cpBodyGetMoment(cp), INFINITY);
        EXPECT_EQ(body->getMoment(), PHYSICS_INFINITY);
        return;
    }
    EXPECT_EQ(cpBodyGetType(cp), CP_BODY_TYPE_DYNAMIC);
    // The getters answer in float, so chipmunk's numbers are narrowed first and can then be
    // compared exactly. A dynamic body may still have an infinite moment, which compares equal
    // here.
    EXPECT_EQ(static_cast<float>(cpBodyGetMass(cp)), body->getMass());
    EXPECT_EQ(static_cast<float>(cpBodyGetMoment(cp)), body->getMoment());
}

// A body turning at 3 rad/s has its rotation switched off between frames or
// in a contact handler (inside the step): from then on it does not turn, its
// node shows the body's angle at every frame, an angular velocity is refused,
// and switched on again it goes on from that angle without a jump.
TEST_F(PhysicsBodyTest, ALockedBodyStopsTurningAndItsNodeShowsItsAngleThroughout)
{
    for (const bool inHandler : {false, true}) {
        SCOPED_TRACE(inHandler ? "switched off in a begin handler" : "switched off between frames");
        // Without gravity the ball hangs 30 above the ground and never touches it. With it, the
        // ball covers that gap in about 0.39 s, some 23 frames, so the contact comes well after
        // the first five frames and within the 60 allowed below.
        world->setGravity(inHandler ? Vec2(0, -400) : Vec2::ZERO);
        PhysicsBody* edge = PhysicsBody::createEdgeSegment(Vec2(-500, 0), Vec2(500, 0));
        // Contacts are reported to listeners only where the bodies' masks ask for it, so both
        // ground and ball get every bit set.
        edge->setContactTestBitmask(-1);
        Node* ground = place(edge, Vec2::ZERO);
        PhysicsBody* body = PhysicsBody::createCircle(10);
        body->setContactTestBitmask(-1);
        Node* ball = place(body, Vec2(100, 40));
        body->setAngularVelocity(3);
        frames(5);

        auto* listener = EventListenerPhysicsContact::create();
        // The handler captures the loop's local body by reference, so the listener has to be
        // removed before this pass ends. Returning true lets the collision go on, and the ball
        // lands as usual.
        listener->onContactBegin = [&](PhysicsContact&) {
            body->setRotationEnable(false);
            return true;
        };
        bodyScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        if (!inHandler)
            body->setRotationEnable(false);
        // Between frames the switch is already off and the loop runs no frame; in the handler case
        // it steps until the contact has switched it off. The limit turns a contact that never
        // comes into a failure instead of an endless loop.
        for (int i = 0; i < 60 && body->isRotationEnabled(); ++i)
            frame();
        ASSERT_FALSE(body->isRotationEnabled());
        bodyScene->getEventDispatcher()->removeEventListener(listener);

        frame(); // the frame after the switch
        const float locked = ball->getRotation();
        for (int i = 0; i < 30; ++i) {
            frame();
            // Rotations are in degrees while angular velocities are in radians per second. Still
            // turning at 3 rad/s, the ball would gain about 2.9 degrees a frame, far beyond this
            // tolerance.
            EXPECT_NEAR(ball->getRotation(), body->getRotation(), 1e-3f) << "frame " << i;
            EXPECT_NEAR(ball->getRotation(), locked, 1e-3f) << "frame " << i;
            EXPECT_EQ(body->getAngularVelocity(), 0.0f);
        }

        LogCapture log;
        body->setAngularVelocity(4);
        EXPECT_TRUE(log.contains("physics: setAngularVelocity refused: the body's rotation is switched off"));
        EXPECT_EQ(body->getAngularVelocity(), 0.0f);

        // The refused 4 rad/s must not have been kept for later: if it took effect now, the next
        // frame would turn the ball by about 3.8 degrees.
        body->setRotationEnable(true);
        frame();
        EXPECT_NEAR(ball->getRotation(), locked, 1e-3f) << "no jump when switched on";
        // 10 rad/s over 5 frames is 0.83 rad, about 48 degrees, well clear of the 10 asked for.
        // The absolute value makes the direction irrelevant.
        body->setAngularVelocity(10);
        frames(5);
        EXPECT_NEAR(ball->getRotation(), body->getRotation(), 1e-3f);
        EXPECT_GT(std::fabs(ball->getRotation() - locked), 10.0f) << "it turns again";

        ball->removeFromParent();
        ground->removeFromParent();
    }
}

// Every way a mass or moment reaches a body: the value in, whether it is
// refused with one line, and what the getters then answer. In every row the
// getters answer what chipmunk's body holds.
TEST_F(PhysicsBodyTest, MassAndMomentReadBackAsTheSolverUsesThem)
{
    struct Case
    {
        const char* name;
        std::function<PhysicsBody*()> make; // null when the factory refuses
        const char* line;                   // the refusal's line, or null when none
        // A mass of 0 stands for a factory that returns null, since no body in the table may
        // answer 0.
        float mass;
        float moment;
    };
    // The area of 200 at a density of 0.1 gives the mass of 20.
    auto boxBody = [] { return PhysicsBody::createBox(Size(10, 20)); }; // mass 20, moment 833.3
    auto shapeOf = [](PhysicsBody* body) { return body->getFirstShape(); };
    // A solid rectangle's moment about its centre is mass times the sum of its squared sides, over
    // 12: 20 * 500 / 12 = 833.3.
    const float boxMoment = 20.0f * (100 + 400) / 12;
    const Case cases[] = {
        {"create(2, 50)", [] { return PhysicsBody::create(2, 50); }, nullptr, 2, 50},
        {"create(1, -5)", [] { return PhysicsBody::create(1, -5); },
         "physics: PhysicsBody::create refused a value of 0 or less", 0, 0},
        {"create(0)", [] { return PhysicsBody::create(0); },
         "physics: PhysicsBody::create refused a value of 0 or less", 0, 0},
        {"create(NaN)", [] { return PhysicsBody::create(kNaN); }, "nan is not a finite number", 0, 0},
        {"create(1, -inf)", [] { return PhysicsBody::create(1, -kInf); }, "-inf is not a finite number", 0, 0},
        {"setMass(0)",
         [] {
             // Made from a mass alone, the body has a moment of 200; a refused mass must leave
             // both as they are.
             PhysicsBody* b = PhysicsBody::create(4);
             b->setMass(0);
             return b;
         },
         "physics: setMass refused a value of 0 or less", 4, 200},
        {"setMass(-inf)",
         [] {
             PhysicsBody* b = PhysicsBody::create(4);
             b->setMass(-kInf);
             return b;
         },
         "-inf is not a finite number", 4, 200},
        {"setMass(inf)",
         [] {
             PhysicsBody* b = PhysicsBody::create(4);
             b->setMass(PHYSICS_INFINITY);
             return b;
         },
         nullptr, kInf, kInf},
        {"setMass(inf) then setMass(5)",
         [] {
             // The moment of 30 reads as infinite while the mass is, but is kept underneath and
             // returns with a finite mass. It is not rescaled from mass 4 to mass 5.
             PhysicsBody* b = PhysicsBody::create(4, 30);
             b->setMass(PHYSICS_INFINITY);
             b->setMass(5);
             return b;
         },
         nullptr, 5, 30},
        {"setMoment(-inf)",
         [] {
             PhysicsBody* b = PhysicsBody::create(4, 30);
             b->setMoment(-kInf);
             return b;
         },
         "-inf is not a finite number", 4, 30},
        {"setMoment(0)",
         [] {
             PhysicsBody* b = PhysicsBody::create(4, 30);
             b->setMoment(0);
             return b;
         },
         "physics: setMoment refused a value of 0 or less", 4, 30},
        {"setMoment(inf)",
         [] {
             PhysicsBody* b = PhysicsBody::create(4, 30);
             // Unlike an infinite mass, an infinite moment leaves the body dynamic: it can be
             // pushed but not turned.
             b->setMoment(PHYSICS_INFINITY);
             return b;
         },
         nullptr, 4, kInf},
        {"addMass(inf) to a box",
         [&] {
             PhysicsBody* b = boxBody();
             b->addMass(PHYSICS_INFINITY);
             return b;
         },
         nullptr, kInf, kInf},
        {"addMass(-inf)",
         [&] {
             PhysicsBody* b = boxBody();
             b->addMass(-kInf);
             return b;
         },
         "-inf is not a finite number", 20, boxMoment},
        {"addMoment(-inf)",
         [&] {
             PhysicsBody* b = boxBody();
             b->addMoment(-kInf);
             return b;
         },
         "-inf is not a finite number", 20, boxMoment},
        {"addMass(-30) from 20",
         [&] {
             // 20 - 30 is -10, yet a finite amount is not refused: the body's mass ends at 1 and
             // its moment stays.
             PhysicsBody* b = boxBody();
             b->addMass(-30);
             return b;
         },
         nullptr, 1, boxMoment},
        {"shape setMass(0)",
         [&] {
             // A shape may weigh 0 although a body may not. Losing its only shape's 20 leaves the
             // body at 1, again with its moment kept.
             PhysicsBody* b = boxBody();
             shapeOf(b)->setMass(0);
             return b;
         },
         nullptr, 1, boxMoment},
        {"shape setMass(-1)",
         [&] {
             PhysicsBody* b = boxBody();
             shapeOf(b)->setMass(-1);
             return b;
         },
         "physics: setMass refused a negative value", 20, boxMoment},
        {"shape setMoment(-inf)",
         [&] {
             PhysicsBody* b = boxBody();
             shapeOf(b)->setMoment(-kInf);
             return b;
         },
         "-inf is not a finite number", 20, boxMoment},
        {"shape setDensity(1e38)",
         [&] {
             // The density itself is finite and accepted, but 200 * 1e38 is 2e40, above the
             // largest float of about 3.4e38, so the mass becomes infinite.
             PhysicsBody* b = boxBody();
             shapeOf(b)->setDensity(1e38f);
             return b;
         },
         nullptr, kInf, kInf},
        {"shape setDensity(1e38) then 0.2",
         [&] {
             PhysicsBody* b = boxBody();
             shapeOf(b)->setDensity(1e38f);
             // Leaving infinity can't be done by subtracting the old mass, as infinity minus
             // infinity is NaN. The result has to be 200 * 0.2 = 40, twice the first mass, and so
             // twice the moment.
             shapeOf(b)->setDensity(0.2f);
             return b;
         },
         nullptr, 40, 2 * boxMoment},
        {"shape setDensity(-1e38)",
         [&] {
             PhysicsBody* b = boxBody();
             shapeOf(b)->setDensity(-1e38f);
             return b;
         },
         "physics: setDensity refused a negative value", 20, boxMoment},
        {"shape setDensity(NaN)",
         [&] {
             PhysicsBody* b = boxBody();
             shapeOf(b)->setDensity(kNaN);
             return b;
         },
         "nan is not a finite number", 20, boxMoment},
        {"an edge added to a box and removed again",
         [&] {
             PhysicsBody* b = boxBody();
             auto* edge = PhysicsShapeEdgeSegment::create(Vec2(0, 0), Vec2(5, 0));
             b->addShape(edge);
             // An edge makes the whole body infinitely heavy while attached; removing it must
             // bring back the box's finite values.
             EXPECT_EQ(b->getMass(), PHYSICS_INFINITY);
             b->removeShape(edge);
             return b;
         },
         nullptr, 20, boxMoment},
        {"createBox density NaN",
         [] { return PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(kNaN, 0.5f, 0.5f)); },
         "nan is not a finite number", 0, 0},
        {"createCircle density -inf",
         [] { return PhysicsBody::createCircle(5, PhysicsMaterial(-kInf, 0.5f, 0.5f)); },
         "-inf is not a finite number", 0, 0},
        {"createBox density -1e38",
         [] { return PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(-1e38f, 0.5f, 0.5f)); },
         "refused a negative value", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture starts before the body is made, so refusals from factories and setters alike are
        // seen.
        LogCapture log;
        PhysicsBody* body = c.make();
        if (c.line)
            EXPECT_TRUE(log.contains(c.line)) << allLines(log);
        else
            EXPECT_FALSE(log.contains("refused") || log.contains("finite")) << allLines(log);
        if (c.mass == 0) {
            EXPECT_EQ(body, nullptr) << "a factory given a refused value makes nothing";
            continue;
        }
        // Stops the test here, as everything below dereferences the body.
        ASSERT_NE(body, nullptr);
        expectAbout(body->getMass(), c.mass);
        expectAbout(body->getMoment(), c.moment);
        expectSolverAgrees(body);
        // And so it stays in a world.
        Node* node = place(body, Vec2(100, 100));
        frame();
        expectSolverAgrees(body);
        node->removeFromParent();
    }
}

// A material with a value that is NaN or negative is refused whole, by the
// shape factories (null) and by setMaterial; what the getters answer is what
// chipmunk's shapes hold.
TEST_F(PhysicsBodyTest, RefusedFrictionsAndRestitutionsAreNeverReadBack)
{
    struct Case
    {
        const char* name;
        PhysicsMaterial material;
    };
    // The material's values are density, restitution and friction, in that order. Each row spoils
    // just one, so a refusal can only come from that one. An infinite friction is refused as well.
    const Case refused[] = {
        {"friction -1", PhysicsMaterial(1, 0.5f, -1)},
        {"friction NaN", PhysicsMaterial(1, 0.5f, kNaN)},
        {"friction inf", PhysicsMaterial(1, 0.5f, kInf)},
        {"restitution -0.5", PhysicsMaterial(1, -0.5f, 0.5f)},
        {"restitution NaN", PhysicsMaterial(1, kNaN, 0.5f)},
        {"density -1", PhysicsMaterial(-1, 0.5f, 0.5f)},
    };
    const Vec2 points[3] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, 10)};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(PhysicsShapeCircle::create(5, c.material), nullptr);
        EXPECT_EQ(PhysicsShapeBox::create(Size(5, 5), c.material), nullptr);
        EXPECT_EQ(PhysicsShapePolygon::create(points, 3, c.material), nullptr);
        EXPECT_EQ(PhysicsShapeEdgeSegment::create(Vec2(0, 0), Vec2(5, 0), c.material), nullptr);
        EXPECT_EQ(PhysicsShapeEdgeChain::create(points, 3, c.material), nullptr);
        // The body factories build their shape from the material and must pass its refusal on as
        // null, without logging it a second time.
        EXPECT_EQ(PhysicsBody::createBox(Size(5, 5), c.material), nullptr);
        EXPECT_EQ(PhysicsBody::createEdgeBox(Size(5, 5), c.material), nullptr);
        // Seven factory calls, one line each.
        EXPECT_EQ(linesWith(log, "refused"), 7) << allLines(log);

        // 0.25 and 0.75 are exact in binary, so float and double compare equal below. They also
        // differ from the 0.5 in the refused rows, which would reveal a material taken in part.
        PhysicsShape* shape = PhysicsShapeCircle::create(5, PhysicsMaterial(1, 0.25f, 0.75f));
        PhysicsBody* body = PhysicsBody::create();
        body->addShape(shape);
        const float mass = body->getMass();
        // Drops the factories' seven lines, so that the next count covers setMaterial alone.
        log.clear();
        shape->setMaterial(c.material);
        EXPECT_EQ(linesWith(log, "refused"), 1) << allLines(log);
        EXPECT_EQ(shape->getDensity(), 1.0f) << "nothing of a refused material is taken";
        EXPECT_EQ(shape->getRestitution(), 0.25f);
        EXPECT_EQ(shape->getFriction(), 0.75f);
        EXPECT_EQ(body->getMass(), mass);
        EXPECT_EQ(cpShapeGetElasticity(shape->getCPShapes().front()), 0.25);
        EXPECT_EQ(cpShapeGetFriction(shape->getCPShapes().front()), 0.75);
    }
}

// PHYSICS_INFINITY as a mass: gravity, a push and a falling box leave the
// body where it is; the box comes to rest on it. A finite mass set again
// lets it fall.
TEST_F(PhysicsBodyTest, ABodyOfInfiniteMassIsMovedByNothingButItsVelocity)
{
    world->setGravity(Vec2(0, -400));
    PhysicsBody* heavy = PhysicsBody::createBox(Size(200, 10));
    // An area of 2000 times 1e38 overflows float, which makes the mass infinite without naming
    // infinity.
    heavy->getFirstShape()->setDensity(1e38f);
    Node* platform = place(heavy, Vec2(100, 100));
    PhysicsBody* box = PhysicsBody::createBox(Size(10, 10));
    Node* falling = place(box, Vec2(100, 130));
    heavy->applyImpulse(Vec2(1e6f, 1e6f));
    frames(120);
    EXPECT_EQ(platform->getPosition(), Vec2(100, 100));
    EXPECT_EQ(platform->getRotation(), 0.0f);
    // The platform's top is at 105 and the box's half height is 5, so its centre rests at 110.
    EXPECT_NEAR(falling->getPositionY(), 110, 1.0f) << "the box rests on the platform";

    heavy->setVelocity(Vec2(60, 0));
    frames(60);
    EXPECT_NEAR(platform->getPositionX(), 160, 0.5f) << "its own velocity moves it";
    EXPECT_NEAR(platform->getPositionY(), 100, 1e-3f);

    heavy->setMass(5);
    // Clears the sideways velocity, leaving gravity alone to move it: half a second at 400 is a
    // drop of about 50, well past the 90 checked.
    heavy->setVelocity(Vec2::ZERO);
    frames(30);
    EXPECT_LT(platform->getPositionY(), 90) << "with a mass it falls";
}

// The velocity the game gives a body of infinite mass is what moves it,
// given before or after the mass; with its rotation switched off it stops
// turning at once, and turns again with an angular velocity once it is on.
TEST_F(PhysicsBodyTest, ABodyOfInfiniteMassKeepsTheGamesVelocityAndItsRotationLock)
{
    world->setGravity(Vec2::ZERO);
    PhysicsBody* body = PhysicsBody::createBox(Size(20, 20));
    Node* node = place(body, Vec2(100, 100));
    body->setVelocity(Vec2(60, 0));
    body->setAngularVelocity(3);
    // Set after the velocities on purpose: changing to an infinite mass must carry them over, not
    // reset them.
    body->setMass(PHYSICS_INFINITY);
    EXPECT_EQ(body->getVelocity(), Vec2(60, 0)) << "the mass keeps the velocity given";
    EXPECT_FLOAT_EQ(body->getAngularVelocity(), 3);
    frames(60);
    EXPECT_NEAR(node->getPositionX(), 160, 0.5f);

    body->setRotationEnable(false);
    EXPECT_FLOAT_EQ(body->getAngularVelocity(), 0) << "it stops turning at once";
    const float angle = node->getRotation();
    frames(10);
    EXPECT_FLOAT_EQ(node->getRotation(), angle);
    // Ten frames at 60 a second add 10 to the 160 reached before; the rotation lock must not touch
    // the linear velocity.
    EXPECT_NEAR(node->getPositionX(), 170, 0.5f) << "and moves on";

    LogCapture log;
    body->setAngularVelocity(2);
    EXPECT_EQ(linesWith(log, "setAngularVelocity refused: the body's rotation is switched off"), 1);
    body->setRotationEnable(true);
    body->setAngularVelocity(2);
    EXPECT_FLOAT_EQ(body->getAngularVelocity(), 2);
    frames(10);
    EXPECT_NE(node->getRotation(), angle) << "switched on, it turns with the velocity given";
    // The refusal is the only line: switching on and the accepted velocity log nothing.
    EXPECT_EQ(log.lines().size(), 1u);
}

// A ratchet of 0 would make chipmunk divide by it: refused by the
// constructor and the setter, and a ratchet joint keeps finite angles.
TEST_F(PhysicsBodyTest, ARatchetOfZeroIsRefused)
{
    world->setGravity(Vec2::ZERO);
    PhysicsBody* a = PhysicsBody::createCircle(10);
    // The circles are 100 apart with radii of 10, so they never collide and only the joint links
    // them.
    PhysicsBody* b = PhysicsBody::createCircle(10);
    place(a, Vec2(100, 100));
    place(b, Vec2(200, 100));
    {
        LogCapture log;
        EXPECT_EQ(PhysicsJointRatchet::construct(a, b, 0, 0), nullptr);
        EXPECT_TRUE(log.contains("physics: PhysicsJointRatchet::construct refused a ratchet of 0")) << allLines(log);
    }
    PhysicsJointRatchet* joint = PhysicsJointRatchet::construct(a, b, 0, 0.5f);
    ASSERT_NE(joint, nullptr);
    world->addJoint(joint);
    {
        LogCapture log;
        joint->setRatchet(0);
        EXPECT_TRUE(log.contains("physics: setRatchet refused a ratchet of 0")) << allLines(log);
    }
    EXPECT_EQ(joint->getRatchet(), 0.5f);
    // Unhindered, b would turn 1 rad in these 30 frames, two ratchet steps of 0.5. Angle and
    // velocity are checked each frame because a NaN, once in the solver, spreads to later steps.
    b->setAngularVelocity(-2);
    for (int i = 0; i < 30; ++i) {
        frame();
        ASSERT_TRUE(std::isfinite(joint->getAngle())) << "frame " << i;
        ASSERT_TRUE(std::isfinite(b->getAngularVelocity())) << "frame " << i;
    }
}

} // namespace
