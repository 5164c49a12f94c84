// What a step does with set-ups chipmunk cannot solve and with bodies that
// run out of the range of numbers: the program goes on, every node stays
// at a finite place, and a joint keeps its world while it sits out.

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <algorithm>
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

class PhysicsStepTest : public EngineTest
{
protected:
    // A new physics scene for each case, with a world of default settings.
    void freshWorld()
    {
        stepScene = physics::createSceneWithPhysics();
        director->replaceScene(stepScene);
        frame();
        world = physics::worldOf(stepScene);
        ASSERT_NE(world, nullptr);
    }

    Node* put(PhysicsBody* body, const Vec2& position)
    {
        Node* node = Node::create();
        node->setPosition(position);
        physics::setBody(node, body);
        stepScene->addChild(node);
        return node;
    }

    PhysicsBody* box(const Vec2& position)
    {
        PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
        put(body, position);
        return body;
    }

    // Every node of the scene at a finite place and rotation, every body
    // of the world with finite velocities; the first that is not, named.
    std::string firstNotFinite() const
    {
        for (Node* node : stepScene->getChildren()) {
            if (!std::isfinite(node->getPositionX()) || !std::isfinite(node->getPositionY()) ||
                !std::isfinite(node->getRotation()))
                return "a node at " + std::to_string(node->getPositionX()) + ", " +
                       std::to_string(node->getPositionY());
        }
        for (PhysicsBody* body : world->getAllBodies()) {
            const Vec2 v = body->getVelocity();
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(body->getAngularVelocity()))
                return "a body moving at " + std::to_string(v.x) + ", " + std::to_string(v.y) + ", turning at " +
                       std::to_string(body->getAngularVelocity());
        }
        return "";
    }

    // Steps `n` frames, stopping at the first one that leaves something
    // that is no finite number; that one, described.
    std::string framesFinite(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
            const std::string found = firstNotFinite();
            if (!found.empty())
                return "frame " + std::to_string(i) + ": " + found;
        }
        return "";
    }

    int constraintsInSpace(const PhysicsJoint* joint) const
    {
        int count = 0;
        for (cpConstraint* constraint : joint->getCPConstraints())
            count += cpSpaceContainsConstraint(world->getCPSpace(), constraint) ? 1 : 0;
        return count;
    }

    Scene* stepScene = nullptr;
    PhysicsWorld* world = nullptr;
};

// Every joint kind under every way a game leaves it with no body to move or
// turn: its bodies made static (before, from a scheduled function, from a
// contact handler), or their rotation switched off. A ball that lands on the
// first body carries whatever the solver made of it into the rest of the
// world. Once a body can take the joint up again, the joint is back.
TEST_F(PhysicsStepTest, UnsolvableJointsSitOutTheStepUntilABodyCanTakeThemUp)
{
    struct Kind
    {
        const char* name;
        std::function<PhysicsJoint*(PhysicsBody*, PhysicsBody*)> make;
        int moving; // constraints that need a body that moves (the rest one that turns)
    };
    const Kind kinds[] = {
        {"fixed", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointFixed::construct(a, b, Vec2(115, 50)); },
         1},
        {"limit",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO); }, 1},
        {"pin", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointPin::construct(a, b, Vec2(115, 50)); }, 1},
        {"distance",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO); },
         1},
        {"spring",
         [](PhysicsBody* a, PhysicsBody* b) {
             return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 100, 1);
         },
         1},
        {"groove",
         [](PhysicsBody* a, PhysicsBody* b) {
             return PhysicsJointGroove::construct(a, b, Vec2(0, 0), Vec2(40, 0), Vec2::ZERO);
         },
         1},
        {"rotary spring",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointRotarySpring::construct(a, b, 100, 1); }, 0},
        {"rotary limit",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointRotaryLimit::construct(a, b, -1, 1); }, 0},
        {"ratchet", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointRatchet::construct(a, b, 0, 0.5f); }, 0},
        {"gear", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointGear::construct(a, b, 0, 2); }, 0},
        {"motor", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointMotor::construct(a, b, 3); }, 0},
    };
    enum class When { Before, Scheduled, InHandler };
    struct SetUp
    {
        const char* name;
        bool bStatic;     // b is static from the start (a box pinned to a static body)
        When when;        // when the rest of the change is made
        bool freezeA;     // a made static
        bool freezeB;     // b made static
        bool noRotation;  // both bodies' rotation switched off
    };
    const SetUp setUps[] = {
        {"two static bodies", true, When::Before, true, false, false},
        {"a box pinned to a static body, frozen from a scheduled function", true, When::Scheduled, true, false, false},
        {"a box pinned to a static body, frozen from a contact handler", true, When::InHandler, true, false, false},
        {"two jointed boxes both made static", false, When::Scheduled, true, true, false},
        {"two jointed boxes both made static from a contact handler", false, When::InHandler, true, true, false},
        {"rotation switched off before", false, When::Before, false, false, true},
        {"rotation switched off from a scheduled function", false, When::Scheduled, false, false, true},
        {"rotation switched off from a contact handler", false, When::InHandler, false, false, true},
    };
    for (const SetUp& setUp : setUps) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " joint, " + setUp.name);
            freshWorld();
            put(PhysicsBody::createEdgeSegment(Vec2(-1000, 45), Vec2(1000, 45)), Vec2::ZERO);
            PhysicsBody* a = box(Vec2(100, 50));
            PhysicsBody* b = box(Vec2(130, 50));
            PhysicsBody* ball = PhysicsBody::createCircle(5);
            put(ball, Vec2(100, 90));
            ball->setContactTestBitmask(1);
            a->setContactTestBitmask(1);
            if (setUp.bStatic)
                b->setDynamic(false);
            bool changed = false;
            auto change = [&] {
                if (changed)
                    return;
                changed = true;
                if (setUp.freezeA)
                    a->setDynamic(false);
                if (setUp.freezeB)
                    b->setDynamic(false);
                if (setUp.noRotation) {
                    a->setRotationEnable(false);
                    b->setRotationEnable(false);
                }
            };
            if (setUp.when == When::Before)
                change();
            PhysicsJoint* joint = kind.make(a, b);
            ASSERT_NE(joint, nullptr);
            world->addJoint(joint);
            auto* listener = EventListenerPhysicsContact::create();
            listener->onContactBegin = [&](PhysicsContact& contact) {
                if (setUp.when == When::InHandler)
                    change();
                return true;
            };
            stepScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
            if (setUp.when == When::Scheduled)
                director->getScheduler()->schedule([&](float) { change(); }, this, 0, 0, 0.2f, false, "change");

            EXPECT_EQ(framesFinite(120), "");
            EXPECT_TRUE(changed) << "the ball reached the box";
            EXPECT_EQ(joint->getWorld(), world);
            const int expected = setUp.noRotation ? kind.moving : 0;
            EXPECT_EQ(constraintsInSpace(joint), expected) << "what no body can take up sits out";

            for (PhysicsBody* body : {a, b}) {
                body->setDynamic(true);
                body->setRotationEnable(true);
            }
            EXPECT_EQ(framesFinite(60), "");
            EXPECT_EQ(joint->getWorld(), world);
            EXPECT_EQ(constraintsInSpace(joint), static_cast<int>(joint->getCPConstraints().size()))
                << "back once a body can take it up";
            stepScene->getEventDispatcher()->removeEventListener(listener);
            director->getScheduler()->unschedule("change", this);
        }
    }
}

// Finite values a game may give that carry a body beyond the range of the
// nodes' numbers: the body is stopped where it last was, one log line for
// each body however often, and no node leaves the finite range.
TEST_F(PhysicsStepTest, BodiesRunningOutOfRangeAreStoppedWithOneLogLineEach)
{
    const float huge = 3e38f;
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        int stops; // bodies expected to be stopped
        const char* logged; // another line expected, or null
    };
    const Case cases[] = {
        {"a velocity near the float range",
         [&] { box(Vec2(100, 100))->setVelocity(Vec2(huge, 0)); }, 1, nullptr},
        {"an angular velocity near the float range",
         [&] { box(Vec2(100, 100))->setAngularVelocity(huge); }, 1, nullptr},
        {"an impulse near the float range on a light body",
         [&] {
             PhysicsBody* body = box(Vec2(100, 100));
             body->setMass(0.001f);
             body->applyImpulse(Vec2(0, huge));
         },
         1, nullptr},
        {"gravity near the float range",
         [&] {
             world->setGravity(Vec2(0, -huge));
             box(Vec2(100, 100));
         },
         1, nullptr},
        {"a spring too stiff for its boxes",
         [&] {
             PhysicsBody* a = box(Vec2(100, 100));
             PhysicsBody* b = box(Vec2(130, 100));
             a->setMass(10);
             b->setMass(10);
             auto* spring = PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 1e5f, 0);
             world->addJoint(spring);
             spring->setRestLength(10);
         },
         2, nullptr},
        {"a rotary spring too stiff for its boxes",
         [&] {
             PhysicsBody* a = box(Vec2(100, 100));
             PhysicsBody* b = box(Vec2(130, 100));
             world->addJoint(PhysicsJointRotarySpring::construct(a, b, 1e8f, 0));
             a->setAngularVelocity(1);
         },
         2, nullptr},
        {"a scheduler time scale of 1e30",
         [&] {
             box(Vec2(100, 100));
             director->getScheduler()->setTimeScale(1e30f);
         },
         0, "physics: a frame of more than 1000 seconds steps 1000 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        LogCapture log;
        c.setUp();
        EXPECT_EQ(framesFinite(120), "");
        int stops = 0, others = 0;
        for (const std::string& line : log.lines()) {
            stops += line.find("left the finite range; it is stopped where it last was") != std::string::npos;
            others += c.logged && line.find(c.logged) != std::string::npos;
        }
        EXPECT_EQ(stops, c.stops);
        if (c.logged) {
            EXPECT_EQ(others, 1) << "once while it lasts";
        }
        director->getScheduler()->setTimeScale(1);
    }
}

// A body switched off takes no part in the steps: its joints sit out, so it
// gathers no speed meanwhile and comes back with the velocity it had, and a
// partner joined to it moves as if the joint were not there.
TEST_F(PhysicsStepTest, ASwitchedOffBodyAndItsJointsSitOutTheSteps)
{
    struct Kind
    {
        const char* name;
        std::function<PhysicsJoint*(PhysicsBody* anchor, PhysicsBody* box)> make;
    };
    const Kind kinds[] = {
        {"a spring",
         [](PhysicsBody* anchor, PhysicsBody* box) {
             return PhysicsJointSpring::construct(anchor, box, Vec2::ZERO, Vec2::ZERO, 50, 0.5f);
         }},
        {"a pin",
         [](PhysicsBody* anchor, PhysicsBody* box) { return PhysicsJointPin::construct(anchor, box, Vec2(100, 300)); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        freshWorld();
        world->setGravity(Vec2(0, -100));
        PhysicsBody* anchor = PhysicsBody::create();
        anchor->setDynamic(false);
        put(anchor, Vec2(100, 300));
        PhysicsBody* hung = box(Vec2(130, 250)); // swings on the joint
        PhysicsBody* partner = box(Vec2(160, 250));
        PhysicsJoint* joint = kind.make(anchor, hung);
        ASSERT_NE(joint, nullptr);
        world->addJoint(joint);
        PhysicsJoint* pin = PhysicsJointPin::construct(hung, partner, Vec2(145, 250));
        world->addJoint(pin);
        frames(20);
        const Vec2 velocity = hung->getVelocity();
        const Vec2 position = hung->getPosition();
        ASSERT_GT(velocity.length(), 1.0f) << "it swings when switched off";

        hung->setEnable(false);
        const Vec2 partnerFrom = partner->getPosition();
        const Vec2 partnerVelocity = partner->getVelocity();
        const int n = 600;
        frames(n);
        EXPECT_EQ(hung->getVelocity(), velocity) << "no joint pushed it meanwhile";
        EXPECT_EQ(hung->getPosition(), position);
        EXPECT_EQ(constraintsInSpace(joint) + constraintsInSpace(pin), 0);
        // The partner falls freely: chipmunk's step moves by the velocity
        // before gravity changes it.
        const float dt = 1.0f / 60;
        const Vec2 expected = partnerFrom + partnerVelocity * (n * dt) + Vec2(0, -100 * dt * dt * n * (n - 1) / 2);
        EXPECT_NEAR(partner->getPosition().x, expected.x, 1.0f);
        EXPECT_NEAR(partner->getPosition().y, expected.y, 1.0f);

        hung->setEnable(true);
        EXPECT_EQ(hung->getVelocity(), velocity) << "it comes back with the velocity it had";
        frame();
        EXPECT_EQ(constraintsInSpace(joint), static_cast<int>(joint->getCPConstraints().size())) << "back in the step";
        EXPECT_EQ(constraintsInSpace(pin), 1);
        EXPECT_EQ(framesFinite(60), "");
    }
}

// A body stopped for leaving the range keeps no speed from before: it stays
// where it was stopped, at rest, until the game moves it; then the next
// steps start it from rest, under gravity alone.
TEST_F(PhysicsStepTest, AStoppedBodyStaysAtRestUntilTheGameMovesIt)
{
    struct Move
    {
        const char* name;
        std::function<void(PhysicsBody*)> move;
    };
    const Move moves[] = {
        {"its node moved", [](PhysicsBody* body) { body->getNode()->setPositionY(100); }},
        {"a velocity set", [](PhysicsBody* body) { body->setVelocity(Vec2::ZERO); }},
        {"an impulse", [](PhysicsBody* body) { body->applyImpulse(Vec2::ZERO); }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        freshWorld();
        world->setGravity(Vec2(0, -100));
        PhysicsBody* body = box(Vec2(100, 100));
        body->setVelocity(Vec2(3e38f, 0));
        for (int i = 0; i < 120 && !body->isStopped(); ++i)
            frame();
        ASSERT_TRUE(body->isStopped());
        EXPECT_EQ(body->getVelocity().x, 0) << "stopped";
        const Vec2 stoppedAt = body->getNode()->getPosition();
        EXPECT_GT(stoppedAt.x, 1e37f);
        frames(30);
        EXPECT_EQ(body->getNode()->getPosition(), stoppedAt) << "gravity does not move it either";
        EXPECT_EQ(body->getVelocity(), Vec2::ZERO);

        m.move(body);
        frames(3);
        EXPECT_FALSE(body->isStopped());
        EXPECT_LT(body->getVelocity().y, 0);
        EXPECT_EQ(body->getVelocity().x, 0);
    }
}

// Boxes pinned one to the next at one point: the chain runs away over some
// thousands of steps. Each box that leaves the range is stopped once, and
// from then on stays where it was stopped: the pins that drove it out sit
// out, and nothing of it grows again.
TEST_F(PhysicsStepTest, RunawayBodiesStoppedAtRestStayWhereTheyWereStopped)
{
    constexpr int kBoxes = 80;
    freshWorld();
    LogCapture log;
    std::vector<PhysicsBody*> boxes;
    director->getScheduler()->schedule(
        [&](float) {
            PhysicsBody* anchor = PhysicsBody::create();
            anchor->setDynamic(false);
            put(anchor, Vec2(200, 200));
            PhysicsBody* previous = anchor;
            for (int i = 0; i < kBoxes; ++i) {
                boxes.push_back(box(Vec2(200, 200)));
                world->addJoint(PhysicsJointPin::construct(previous, boxes.back(), Vec2(200, 200)));
                previous = boxes.back();
            }
        },
        this, 0, 0, 0, false, "pin");
    auto stopLines = [&] {
        int lines = 0;
        for (const std::string& line : log.lines())
            lines += line.find("left the finite range; it is stopped where it last was") != std::string::npos;
        return lines;
    };
    // Long enough for the chain to run out; far fewer steps than that
    // would leave the float range at the speeds a stop lets through.
    int frame = 0;
    for (; frame < 6000 && stopLines() == 0; ++frame)
        this->frame();
    ASSERT_GT(stopLines(), 0) << "the chain ran away";
    std::vector<Vec2> stoppedAt(kBoxes);
    std::vector<bool> seenStopped(kBoxes, false);
    int moved = 0;
    for (int i = 0; i < 600; ++i) {
        this->frame();
        for (int b = 0; b < kBoxes; ++b) {
            PhysicsBody* body = boxes[b];
            if (seenStopped[b]) {
                ASSERT_TRUE(body->isStopped()) << "box " << b;
                moved += !(body->getNode()->getPosition() == stoppedAt[b]) || !(body->getVelocity() == Vec2::ZERO);
            } else if (body->isStopped()) {
                seenStopped[b] = true;
                stoppedAt[b] = body->getNode()->getPosition();
            }
        }
    }
    EXPECT_EQ(moved, 0) << "stopped boxes moved again";
    const int stopped = static_cast<int>(std::count(seenStopped.begin(), seenStopped.end(), true));
    EXPECT_EQ(stopLines(), stopped) << "one line for each box stopped, and each stays stopped";
    EXPECT_EQ(firstNotFinite(), "");
}

} // namespace
