// The physics world over chipmunk, stepped in virtual time by the director.

#include <gtest/gtest.h>

#include <pthread.h>

#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/2d/DrawNode.h"
#include "engine/physics/PhysicsDebugDrawNode.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// Steps a physics world through the director's frames and checks where bodies, joints, shapes and
// contact events end up. Each test starts from a fresh scene that is already running, so a node
// placed in it brings its body into the world at once. Many tests run the same change twice, from
// a contact handler while the world steps and from a scheduled function outside the step, and
// expect the same end state. Cases of one test share the scene and world, so each case takes its
// listener, nodes and scheduled functions away before the next begins.
class PhysicsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The director and frame() come from the base fixture, so its set-up has to run before
        // they are used.
        EngineTest::SetUp();
        physicsScene = physics::createSceneWithPhysics();
        director->replaceScene(physicsScene);
        // replaceScene only asks for the change and the director makes it in a frame. Without this
        // frame the scene would not be running yet, and bodies of nodes added by a test would not
        // join the world when they are placed.
        frame();
        world = physics::worldOf(physicsScene);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
        // a null world.
        ASSERT_NE(world, nullptr);
    }

    // A node at `position` carrying `body`, in the physics scene.
    Node* place(PhysicsBody* body, const Vec2& position, Node* parent = nullptr)
    {
        // The node comes autoreleased and its parent holds it from addChild on. A test that takes
        // the node out and still reads it or its body later has to retain them first.
        Node* node = Node::create();
        node->setPosition(position);
        // The body is given before the node enters the scene, so the two enter together. A null
        // body makes a plain node, which some tests use as an empty carrier to be given a body
        // later.
        physics::setBody(node, body);
        (parent ? parent : physicsScene)->addChild(node);
        return node;
    }

    // A horizontal edge 2000 points wide. Its node sits at the origin and the edge has no border,
    // so `y` is the exact height of the surface: a circle of radius 5 comes to rest with its
    // centre at y + 5.
    Node* floor(float y = 0)
    {
        return place(PhysicsBody::createEdgeSegment(Vec2(-1000, y), Vec2(1000, y), PhysicsMaterial(0, 0, 1), 0),
                     Vec2::ZERO);
    }

    // Runs `ask` once: inside the first contact's begin handler, or from a
    // scheduled function; answers how many times it ran.
    int askOnce(bool inHandler, const std::function<void()>& ask)
    {
        int calls = 0;
        // Counts each call but runs `ask` at the first one only. The caller thus learns of a
        // second contact begin in the same frame, while the change itself is never made twice.
        auto once = [&] {
            if (calls++ == 0)
                ask();
        };
        auto* listener = EventListenerPhysicsContact::create();
        // The listener is added in both modes and always lets the collision go on, so the
        // scheduled run meets the same contacts as the run in the handler and differs only in the
        // moment of the ask.
        listener->onContactBegin = [&](PhysicsContact&) {
            if (inHandler)
                once();
            return true;
        };
        physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        if (!inHandler)
            director->getScheduler()->schedule([&](float) { once(); }, this, 0, 0, 0, false, "ask once");
        // Stops at the frame in which the ask ran, so that the caller can check the state right
        // after it. In handler mode a contact has to begin within three frames: callers place a
        // ball of radius 5 at a height of 4, already overlapping the floor, or give it speed
        // enough to land in time.
        for (int i = 0; i < 3 && calls == 0; ++i)
            frame();
        // Both lambdas refer to locals of this function. The listener and the scheduled function
        // must be gone before it returns, or a later contact or tick would write to a dead stack
        // frame.
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        director->getScheduler()->unschedule("ask once", this);
        // Callers assert exactly 1. An answer of 0 means that no contact began in the three
        // frames, and the checks after it would then prove nothing.
        return calls;
    }

    Scene* physicsScene = nullptr;
    PhysicsWorld* world = nullptr;
};

TEST_F(PhysicsTest, ABodyFallsUnderGravityByTheStepFormula)
{
    world->setGravity(Vec2(0, -100));
    Node* ball = place(PhysicsBody::createCircle(5), Vec2(100, 300));
    const int n = 60;
    const float dt = 1.0f / 60;
    frames(n, dt);
    // Chipmunk moves by the velocity before gravity changes it: after n
    // steps the drop is g dt^2 n(n-1)/2 and the speed g n dt.
    const float drop = 100 * dt * dt * n * (n - 1) / 2;
    // For n = 60 the drop is 100 / 3600 * 1770, about 49.17, which puts the ball near 250.83.
    // Applying gravity before moving would give 1830 in place of 1770 and a drop of 50.83, far
    // outside the tolerance, so the check pins the order inside the step.
    EXPECT_NEAR(ball->getPositionY(), 300 - drop, 0.01f);
    EXPECT_NEAR(physics::bodyOf(ball)->getVelocity().y, -100.0f, 0.01f);
    EXPECT_FLOAT_EQ(ball->getPositionX(), 100);
}

TEST_F(PhysicsTest, SpeedSubstepsAndUpdateRateShapeTheSteps)
{
    world->setGravity(Vec2(0, -100));
    world->setSpeed(2);
    // With a rate of 2 the world steps on every second frame and covers the time of both, so no
    // time is lost by the frame it skips.
    world->setUpdateRate(2);
    Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 300));
    frame(0.1f);
    EXPECT_FLOAT_EQ(physics::bodyOf(ball)->getVelocity().y, 0); // waits for the second frame
    frame(0.1f);
    // One step of (0.1 + 0.1) * 2 = 0.4 s.
    EXPECT_NEAR(physics::bodyOf(ball)->getVelocity().y, -40, 0.01f);

    // From here frames no longer step the world, and the four that follow must leave the velocity
    // at -40. Only the explicit step() below moves the ball on.
    world->setAutoStep(false);
    frames(4, 0.1f);
    EXPECT_NEAR(physics::bodyOf(ball)->getVelocity().y, -40, 0.01f);
    world->setSubsteps(2);
    world->step(0.1f); // two steps of 0.1 s: -40 * 0.1 + -50 * 0.1
    // The ball is still at 300, because the 0.4 s step moved it with the velocity it had before,
    // which was 0. step(0.1) at speed 2 covers 0.2 s, split in two: it falls 4, speeds up to -50,
    // falls 5 and speeds up to -60. That gives 300 - 9 = 291.
    EXPECT_NEAR(ball->getPositionY(), 291, 0.01f);
    EXPECT_NEAR(physics::bodyOf(ball)->getVelocity().y, -60, 0.01f);
}

TEST_F(PhysicsTest, ABoxDroppedOnAnEdgeSegmentComesToRestOnIt)
{
    world->setGravity(Vec2(0, -98));
    floor(10);
    Node* box = place(PhysicsBody::createBox(Size(20, 20), PhysicsMaterial(1, 0.3f, 0.5f)), Vec2(50, 120));
    // The box falls 100 points before it lands, which takes about 1.43 s at a gravity of 98. The
    // 180 frames are three seconds, so about half of them are left for it to settle.
    frames(180);
    // The edge lies at 10 and the box is 20 high, so its centre rests at 20. The floor's
    // restitution is 0 and chipmunk multiplies the two of a pair, so the box's own 0.3 gives no
    // bounce.
    EXPECT_NEAR(box->getPositionY(), 20, 1.0f);
    EXPECT_NEAR(physics::bodyOf(box)->getVelocity().y, 0, 1.0f);
}

// Counts a world's steps (it draws after each one).
struct StepCounter : PhysicsDebugDraw
{
    // The world is handed the counter's address. Tests that use it set a debug draw mask along
    // with it, and take both off again before the counter goes out of scope.
    void draw(PhysicsWorld&, int) override { ++steps; }
    int steps = 0;
};

// The contact events of one listener by name, in the order they came. Tests look at single
// positions to check the order and use count() to check how often an event came.
struct ContactLog
{
    std::vector<std::string> events;
    int count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& e : events)
            n += e == name;
        return n;
    }
};

// Logs the four contact events on `owner`, whose place in the scene graph sets the listener's
// priority. The handlers keep a reference to `log`, so the log has to outlive the listener, or the
// listener must be removed first. `begin` is the answer each begin handler gives: false lets the
// two shapes pass through each other.
EventListenerPhysicsContact* listen(Node* owner, ContactLog& log, bool begin = true)
{
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&log, begin](PhysicsContact& contact) {
        log.events.push_back("begin");
        // The contact points have to be there already when begin is raised, not only from the
        // first pre-solve on.
        EXPECT_NE(contact.getContactData(), nullptr);
        return begin;
    };
    listener->onContactPreSolve = [&log](PhysicsContact&, PhysicsContactPreSolve&) {
        log.events.push_back("preSolve");
        return true;
    };
    listener->onContactPostSolve = [&log](PhysicsContact&, const PhysicsContactPostSolve&) {
        log.events.push_back("postSolve");
    };
    listener->onContactSeparate = [&log](PhysicsContact&) { log.events.push_back("separate"); };
    owner->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, owner);
    return listener;
}

TEST_F(PhysicsTest, ABounceRaisesBeginThenSolvesThenSeparateOnce)
{
    world->setGravity(Vec2(0, -200));
    Node* ground = floor(0);
    physics::bodyOf(ground)->setContactTestBitmask(1);
    // Chipmunk multiplies the restitutions of the two shapes. The floor comes with 0, which would
    // cancel the ball's 1 and leave no bounce, so it is raised to 1 as well.
    physics::bodyOf(ground)->getFirstShape()->setRestitution(1);
    Node* ball = place(PhysicsBody::createCircle(5, PhysicsMaterial(1, 1, 0)), Vec2(0, 30));
    physics::bodyOf(ball)->setContactTestBitmask(1); // reports need both shapes to ask
    physics::bodyOf(ball)->setVelocity(Vec2(0, -100));
    ContactLog log;
    listen(physicsScene, log);
    // The ball has 25 points to fall at 100 a second under a gravity of 200, which takes about
    // 0.21 s or 13 frames. Twenty frames are enough for it to touch, turn and leave, and too few
    // for it to come down a second time.
    frames(20);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front(), "begin");
    EXPECT_EQ(log.count("begin"), 1);
    EXPECT_EQ(log.count("separate"), 1);
    EXPECT_EQ(log.events.back(), "separate");
    // Begin, pre-solve and post-solve of a new contact come in this order, so the entries after
    // the first have fixed places whatever number of solves follows until the separate.
    EXPECT_EQ(log.events[1], "preSolve");
    EXPECT_EQ(log.events[2], "postSolve");
    EXPECT_GT(ball->getPositionY(), 5); // it bounced
}

TEST_F(PhysicsTest, ABeginHandlerAnsweringFalseLetsTheBodiesPass)
{
    Node* ground = floor(0);
    physics::bodyOf(ground)->setContactTestBitmask(1);
    Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 20));
    physics::bodyOf(ball)->setContactTestBitmask(1);
    physics::bodyOf(ball)->setVelocity(Vec2(0, -200));
    ContactLog log;
    listen(physicsScene, log, false);
    // At 200 points a second the ball covers at least 100 points in these 30 frames. It starts at
    // 20, so it ends near -80 or lower if nothing held it, well past the -20 checked below.
    frames(30);
    EXPECT_EQ(log.count("begin"), 1);
    // A refused contact is not solved, so no pre-solve may be heard for it, even in the steps in
    // which the ball still overlaps the floor.
    EXPECT_EQ(log.count("preSolve"), 0);
    EXPECT_LT(ball->getPositionY(), -20);
}

TEST_F(PhysicsTest, BitMasksFilterCollisionsAndContactEvents)
{
    Node* ground = floor(0);
    Node* quiet = place(PhysicsBody::createCircle(5), Vec2(0, 20));   // contact-test mask 0: no events
    Node* ghost = place(PhysicsBody::createCircle(5), Vec2(100, 20)); // not in the floor's collision mask
    physics::bodyOf(ground)->setCategoryBitmask(0x1);
    physics::bodyOf(ground)->setCollisionBitmask(0x1);
    physics::bodyOf(quiet)->setCategoryBitmask(0x1);
    // Only the floor's mask of 1 misses this category; the ball's own collision mask is left as it
    // was. One side that does not match is enough for the pair to pass. The other ball has
    // category 1, matches, and stays on the floor at its radius of 5.
    physics::bodyOf(ghost)->setCategoryBitmask(0x2);
    ContactLog log;
    listen(physicsScene, log);
    frames(90);
    EXPECT_TRUE(log.events.empty());
    EXPECT_NEAR(quiet->getPositionY(), 5, 1.0f);
    EXPECT_LT(ghost->getPositionY(), -20);

    // A shared negative group never collides, whatever the masks.
    Node* a = place(PhysicsBody::createCircle(5), Vec2(200, 20));
    // The ball and the floor share the group -3, so this ball sinks through the same floor that
    // still holds the one at the left.
    physics::bodyOf(a)->setGroup(-3);
    physics::bodyOf(ground)->setGroup(-3);
    frames(60);
    EXPECT_LT(a->getPositionY(), -10);
}

// Reports follow the contact-test masks (both shapes must ask), collision
// follows the collision masks, each apart from the other: a coin or trigger
// zone with collision mask 0 reports what passes through it.
TEST_F(PhysicsTest, ContactTestAndCollisionMasksDecideApart)
{
    struct Case
    {
        const char* name;
        int zoneTest, ballTest;           // contact-test masks (zone category 1, ball category 2)
        int zoneCollision, ballCollision; // collision masks
        // Begin events expected: 1 when each shape's contact-test mask holds the other's category,
        // otherwise 0. For "trigger, both ask" 0x2 meets the ball's category 2 and 0x1 meets the
        // zone's category 1. In the last row 0x4 meets neither, so nothing is heard although the
        // ball lands.
        int begins;
        bool passes; // the ball falls through the zone
    };
    const Case cases[] = {
        {"trigger, both ask", 0x2, 0x1, 0, 0, 1, true},
        {"trigger, zone collision 0 only", 0x2, 0x1, 0, -1, 1, true},
        {"trigger, only the zone asks", 0x2, 0, 0, 0, 0, true},
        {"trigger, only the ball asks", 0, 0x1, 0, 0, 0, true},
        {"solid, both ask", 0x2, 0x1, -1, -1, 1, false},
        {"solid, only the zone asks", 0x2, 0, -1, -1, 0, false},
        {"solid, masks miss the categories", 0x4, 0x4, -1, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* zone = floor(0);
        Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 20));
        PhysicsBody* z = physics::bodyOf(zone);
        PhysicsBody* b = physics::bodyOf(ball);
        z->setCategoryBitmask(0x1);
        z->setContactTestBitmask(c.zoneTest);
        z->setCollisionBitmask(c.zoneCollision);
        b->setCategoryBitmask(0x2);
        b->setContactTestBitmask(c.ballTest);
        b->setCollisionBitmask(c.ballCollision);
        b->setVelocity(Vec2(0, -100));
        ContactLog log;
        // The log lives for one case only, so its listener is kept here to be removed at the end
        // of that case.
        auto* listener = listen(physicsScene, log);
        frames(60);
        EXPECT_EQ(log.count("begin"), c.begins);
        // A ball that falls through ends each contact it began. A solid zone keeps the ball on it,
        // so its contact is still open after 60 frames and no separate has been heard.
        EXPECT_EQ(log.count("separate"), c.passes ? c.begins : 0);
        if (c.passes) {
            EXPECT_EQ(log.count("preSolve"), 0); // no collision to solve
            EXPECT_LT(ball->getPositionY(), -20);
        } else {
            EXPECT_NEAR(ball->getPositionY(), 5, 1.0f);
        }
        // The listener goes before the nodes. Taking out a resting ball ends its contact, and that
        // separate should not reach a log that has already been checked.
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        zone->removeFromParent();
        ball->removeFromParent();
        frame();
    }
}

// Two contacts take place, one for each ball with the floor, and each filtered listener should
// hear exactly one of them. The body listener names the floor first and the shape listener names
// it second, so neither filter may depend on which shape the contact calls A.
TEST_F(PhysicsTest, FilteredListenersHearOnlyTheirPairs)
{
    Node* ground = floor(0);
    physics::bodyOf(ground)->setContactTestBitmask(-1);
    Node* left = place(PhysicsBody::createCircle(5), Vec2(-100, 20));
    Node* right = place(PhysicsBody::createCircle(5), Vec2(100, 20));
    physics::bodyOf(left)->setContactTestBitmask(-1);
    physics::bodyOf(right)->setContactTestBitmask(-1);
    // Only the right ball is in group 7. One member is enough for the group listener, so it hears
    // the right ball landing on the floor and not the left one.
    physics::bodyOf(right)->setGroup(7);
    int bodies = 0, shapes = 0, group = 0;
    auto* withBodies = EventListenerPhysicsContactWithBodies::create(physics::bodyOf(ground), physics::bodyOf(left));
    // The comma expression counts the call and then answers true, so no listener changes the
    // collision that the others hear about.
    withBodies->onContactBegin = [&](PhysicsContact&) { return ++bodies, true; };
    auto* withShapes = EventListenerPhysicsContactWithShapes::create(physics::bodyOf(right)->getFirstShape(),
                                                                     physics::bodyOf(ground)->getFirstShape());
    withShapes->onContactBegin = [&](PhysicsContact&) { return ++shapes, true; };
    auto* withGroup = EventListenerPhysicsContactWithGroup::create(7);
    withGroup->onContactBegin = [&](PhysicsContact&) { return ++group, true; };
    // The three listeners have different types, and an initializer list needs a single one, hence
    // the casts to their common base.
    for (EventListener* l : {static_cast<EventListener*>(withBodies), static_cast<EventListener*>(withShapes),
                             static_cast<EventListener*>(withGroup)})
        physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(l, 1);
    frames(60);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(shapes, 1);
    EXPECT_EQ(group, 1);
}

TEST_F(PhysicsTest, HandlersMayRemoveBodiesAndTheirOwnListener)
{
    Node* ground = floor(0);
    physics::bodyOf(ground)->setContactTestBitmask(1);
    Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 20));
    physics::bodyOf(ball)->setContactTestBitmask(1);
    int begins = 0;
    auto* listener = EventListenerPhysicsContact::create();
    // All of this happens while the world is stepping: both bodies are taken out, the listener
    // removes itself during its own call, and the ball's node leaves the scene after its body was
    // already asked out. Each must be bearable in this order.
    listener->onContactBegin = [&](PhysicsContact& contact) {
        ++begins;
        contact.getShapeB()->getBody()->removeFromWorld();
        contact.getShapeA()->getBody()->removeFromWorld();
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        ball->removeFromParent();
        return true;
    };
    physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    frames(60);
    // The contact is not raised again: the bodies are gone and so is the listener. The rest of the
    // 60 frames shows that the world goes on stepping with nothing in it.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(world->getAllBodies().size(), 0u);
}

// The bodies chipmunk's space holds (each once; ours are never its own).
std::vector<PhysicsBody*> bodiesInSpace(PhysicsWorld* world)
{
    std::vector<PhysicsBody*> bodies;
    // Chipmunk takes a plain function pointer, so the lambda captures nothing and the vector
    // travels through the data pointer. The user data of a chipmunk body is read back as the
    // PhysicsBody it belongs to.
    cpSpaceEachBody(
        world->getCPSpace(),
        [](cpBody* body, void* out) {
            static_cast<std::vector<PhysicsBody*>*>(out)->push_back(static_cast<PhysicsBody*>(cpBodyGetUserData(body)));
        },
        &bodies);
    return bodies;
}

// What a world holds is what its nodes ask: every body in it sits on a
// running node of the scene that holds it, once, and chipmunk's space holds
// the same bodies.
void expectNoBodyWithoutANode(PhysicsWorld* world)
{
    std::vector<PhysicsBody*> seen;
    for (PhysicsBody* body : world->getAllBodies()) {
        // `seen` holds the bodies met so far, so a body listed twice is found at its second turn.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), body), 0) << "added twice";
        seen.push_back(body);
        EXPECT_EQ(body->getWorld(), world);
        Node* node = body->getNode();
        // The lines below read the node, so a missing one ends this helper. It returns from the
        // helper alone: the calling test goes on with its own checks.
        ASSERT_NE(node, nullptr) << "a body without a node stays in the world";
        EXPECT_TRUE(node->isRunning()) << "a body of a node out of the scene stays in the world";
        EXPECT_EQ(physics::bodyOf(node), body);
        EXPECT_EQ(node->getScene(), &world->getScene());
    }
    std::vector<PhysicsBody*> inSpace = bodiesInSpace(world);
    std::sort(seen.begin(), seen.end());
    // The world and chipmunk list their bodies in orders of their own, so both lists are sorted
    // before they are compared. A body that is switched off stays in its world but not in the
    // space, so this helper suits only worlds whose bodies are all switched on.
    std::sort(inSpace.begin(), inSpace.end());
    EXPECT_EQ(inSpace, seen) << "chipmunk's space holds the world's bodies";
}

// A body given to a node and taken away again before the world could take
// the first change (in a contact handler, over two handlers of one step)
// ends as a scheduled function doing the same ends: as the last ask says.
TEST_F(PhysicsTest, BodiesGivenAndTakenInOneStepEndAsTheLastAskSays)
{
    // The actors of one case. They are made anew for each case and retained by the test, so the
    // actions may drop any of them and the checks can still read them.
    struct Nodes
    {
        Node* empty;      // running, without a body
        Node* carrier;    // running, its body `kept` in the world
        Node* outside;    // not in the scene, with body `waiting`
        PhysicsBody* given;
        PhysicsBody* other;
        PhysicsBody* kept;
        PhysicsBody* waiting;
    };
    struct Case
    {
        const char* name;
        // The two asks of a case. `give` always comes first; where and when `take` follows depends
        // on the place under test: at once, or in a later handler of the same step.
        std::function<void(Nodes&, Scene*)> give, take;
        // The bodies that must be in the world once both asks are done, and those that must be in
        // none. They are functions because the actors exist only once the case runs.
        std::function<std::vector<PhysicsBody*>(Nodes&)> in, out;
    };
    using Bodies = std::vector<PhysicsBody*>;
    const Case cases[] = {
        {"given, then taken away", [](Nodes& n, Scene*) { physics::setBody(n.empty, n.given); },
         [](Nodes& n, Scene*) { physics::setBody(n.empty, nullptr); }, [](Nodes&) { return Bodies{}; },
         [](Nodes& n) { return Bodies{n.given}; }},
        {"given, then another given", [](Nodes& n, Scene*) { physics::setBody(n.empty, n.given); },
         [](Nodes& n, Scene*) { physics::setBody(n.empty, n.other); }, [](Nodes& n) { return Bodies{n.other}; },
         [](Nodes& n) { return Bodies{n.given}; }},
        {"given, then its node removed", [](Nodes& n, Scene*) { physics::setBody(n.empty, n.given); },
         [](Nodes& n, Scene*) { n.empty->removeFromParent(); }, [](Nodes&) { return Bodies{}; },
         [](Nodes& n) { return Bodies{n.given}; }},
        {"given, then taken out of the world", [](Nodes& n, Scene*) { physics::setBody(n.empty, n.given); },
         [](Nodes& n, Scene*) { n.given->removeFromWorld(); }, [](Nodes&) { return Bodies{}; },
         [](Nodes& n) { return Bodies{n.given}; }},
        {"a node added with its body, then removed", [](Nodes& n, Scene* s) { s->addChild(n.outside); },
         [](Nodes& n, Scene*) { n.outside->removeFromParent(); }, [](Nodes&) { return Bodies{}; },
         [](Nodes& n) { return Bodies{n.waiting}; }},
        {"a node removed, then added back", [](Nodes& n, Scene*) { n.carrier->removeFromParent(); },
         [](Nodes& n, Scene* s) { s->addChild(n.carrier); }, [](Nodes& n) { return Bodies{n.kept}; },
         [](Nodes&) { return Bodies{}; }},
        {"a body moved to another node, whose node then leaves",
         [](Nodes& n, Scene*) { physics::setBody(n.empty, n.kept); },
         [](Nodes& n, Scene*) { n.empty->removeFromParent(); }, [](Nodes&) { return Bodies{}; },
         [](Nodes& n) { return Bodies{n.kept}; }},
        {"a body moved to a node out of the scene, then back",
         [](Nodes& n, Scene*) { physics::setBody(n.outside, n.kept); },
         [](Nodes& n, Scene*) { physics::setBody(n.carrier, n.kept); }, [](Nodes& n) { return Bodies{n.kept}; },
         [](Nodes& n) { return Bodies{n.waiting}; }},
    };
    // Where the two asks are made: both in one begin handler, the first in begin and the second in
    // the pre-solve that follows in the same step, or both in a scheduled function outside the
    // step. The expected result is the same for all three.
    enum class Where
    {
        OneHandler,
        TwoHandlers,
        Scheduled
    };
    const std::pair<const char*, Where> places[] = {
        {"in a scheduled function", Where::Scheduled},
        {"in one contact handler", Where::OneHandler},
        {"over two handlers of one step", Where::TwoHandlers},
    };
    world->setGravity(Vec2(0, -100));
    for (const auto& spot : places) {
        // This local hides the fixture's place(), which is why the calls below are written with
        // `this->`.
        const Where place = spot.second;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + spot.first);
            Node* ground = floor(0);
            // The floor and the ball only supply a contact. The ball overlaps the floor by one
            // point, so begin and pre-solve come in the first step, and the actors of the case
            // stand far from both.
            physics::bodyOf(ground)->setContactTestBitmask(1);
            Node* ball = this->place(PhysicsBody::createCircle(5), Vec2(0, 4));
            physics::bodyOf(ball)->setContactTestBitmask(1);
            // Touches nothing and takes no part in the asks. Its fall after the checks shows that
            // the world still steps.
            Node* faller = this->place(PhysicsBody::createCircle(5), Vec2(-300, 300));
            Nodes n{};
            n.empty = this->place(nullptr, Vec2(100, 100));
            n.carrier = this->place(PhysicsBody::createCircle(5), Vec2(200, 100));
            n.outside = Node::create();
            n.outside->setPosition(Vec2(300, 100));
            n.given = PhysicsBody::createCircle(5);
            n.other = PhysicsBody::createCircle(5);
            n.kept = physics::bodyOf(n.carrier);
            n.waiting = PhysicsBody::createCircle(5);
            physics::setBody(n.outside, n.waiting);
            // Several cases take a node or a body away from its last owner. The extra references
            // keep the pointers readable for the checks and are given back at the end of the case.
            for (Ref* held : std::initializer_list<Ref*>{n.empty, n.carrier, n.outside, n.given, n.other, n.kept,
                                                         n.waiting})
                held->retain();
            int begins = 0, solves = 0;
            auto* listener = EventListenerPhysicsContact::create();
            listener->onContactBegin = [&](PhysicsContact&) {
                // The order of the condition matters: in the scheduled case `begins` is never
                // counted, so begins + scheduled comes to 1 in all three places when the asks ran
                // once.
                if (place != Where::Scheduled && begins++ == 0) {
                    c.give(n, physicsScene);
                    if (place == Where::OneHandler)
                        c.take(n, physicsScene);
                }
                return true;
            };
            // Pre-solve follows begin in the same step, so the second ask arrives while the first
            // is still waiting for the end of that step.
            listener->onContactPreSolve = [&](PhysicsContact&, PhysicsContactPreSolve&) {
                if (place == Where::TwoHandlers && solves++ == 0)
                    c.take(n, physicsScene);
                return true;
            };
            physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
            int scheduled = 0;
            if (place == Where::Scheduled) {
                director->getScheduler()->schedule(
                    [&](float) {
                        ++scheduled;
                        c.give(n, physicsScene);
                        c.take(n, physicsScene);
                    },
                    this, 0, 0, 0, false, "give and take");
            }
            for (int i = 0; i < 3 && begins + scheduled == 0; ++i)
                frame();
            ASSERT_EQ(begins + scheduled, 1);
            // Checked once right after the frame of the asks and again five frames later, so that
            // a change applied too late, or undone by a later step, shows as well.
            expectNoBodyWithoutANode(world);
            for (PhysicsBody* body : c.in(n)) {
                EXPECT_EQ(body->getWorld(), world);
            }
            for (PhysicsBody* body : c.out(n)) {
                EXPECT_EQ(body->getWorld(), nullptr);
            }
            const float y = faller->getPositionY();
            frames(5);
            expectNoBodyWithoutANode(world);
            EXPECT_LT(faller->getPositionY(), y) << "the world steps on";
            physicsScene->getEventDispatcher()->removeEventListener(listener);
            physicsScene->removeAllChildren();
            for (Ref* held : std::initializer_list<Ref*>{n.empty, n.carrier, n.outside, n.given, n.other, n.kept,
                                                         n.waiting})
                held->release();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
            world->removeAllBodies(); // the next case starts from an empty world
        }
    }
}

// A body moved between the nodes of two scenes, each with its world, ends
// in the world the last ask says, in a contact handler as outside a step.
TEST_F(PhysicsTest, ABodyMovedToAnotherWorldEndsWhereTheLastAskSays)
{
    Scene* other = physics::createSceneWithPhysics();
    other->retain();
    other->onEnter(); // runs beside the director's scene: its nodes' bodies join its world
    PhysicsWorld* otherWorld = physics::worldOf(other);
    struct Case
    {
        const char* name;
        std::function<void(Node* here, Node* there, PhysicsBody* body)> moves;
        // Which of the two worlds must hold the body at the end. Both false means that it is in
        // none; both true would be impossible, as a body has one world.
        bool inHere, inThere;
    };
    const Case cases[] = {
        {"moved to the other scene", [](Node*, Node* there, PhysicsBody* body) { physics::setBody(there, body); },
         false, true},
        {"moved there, then taken away",
         [](Node*, Node* there, PhysicsBody* body) {
             physics::setBody(there, body);
             physics::setBody(there, nullptr);
         },
         false, false},
        {"moved there and back",
         [](Node* here, Node* there, PhysicsBody* body) {
             physics::setBody(there, body);
             physics::setBody(here, body);
         },
         true, false},
    };
    for (const bool inHandler : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inHandler ? ", in a contact handler" : ", in a scheduled function"));
            Node* ground = floor(0);
            physics::bodyOf(ground)->setContactTestBitmask(1);
            Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 4));
            physics::bodyOf(ball)->setContactTestBitmask(1);
            Node* here = place(PhysicsBody::createCircle(5), Vec2(100, 200));
            Node* there = Node::create();
            // `there` goes into the scene entered by hand above. It starts without a body, so the
            // other world is empty until a case moves one over.
            other->addChild(there);
            PhysicsBody* body = physics::bodyOf(here);
            // "Moved there, then taken away" leaves the body without a node or a world. This
            // reference keeps it alive for the checks.
            body->retain();
            // In handler mode only the director's own world is in its step when the body moves. It
            // has to let the body go at the end of that step before the other world may hold it.
            ASSERT_EQ(askOnce(inHandler, [&] { c.moves(here, there, body); }), 1);
            EXPECT_EQ(world->getAllBodies().contains(body), c.inHere);
            EXPECT_EQ(otherWorld->getAllBodies().contains(body), c.inThere);
            EXPECT_EQ(body->getWorld(), c.inHere ? world : c.inThere ? otherWorld : nullptr);
            expectNoBodyWithoutANode(world);
            expectNoBodyWithoutANode(otherWorld);
            physicsScene->removeAllChildren();
            other->removeAllChildren();
            body->release();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
            EXPECT_TRUE(otherWorld->getAllBodies().empty());
        }
    }
    // The director never showed this scene, so nobody else ends what the test began: onExit
    // matches the onEnter above, and release matches the retain.
    other->onExit();
    other->release();
}

// Seeded batches of random asks (bodies given to nodes and taken away,
// nodes leaving and coming back, shapes added and removed), one batch a
// frame, run inside a contact handler during the step and from a scheduled
// function after it: every frame ends in the same state, and no body
// without a running node stays in the world.
TEST_F(PhysicsTest, RandomAsksInHandlersEndAsTheSameAsksOutsideSteps)
{
    constexpr int kNodes = 6, kBodies = 6, kShapes = 4, kFrames = 60;
    // The objects one run draws from. Both runs of a seed build their pools in the same order, so
    // an index names the same object in each although the addresses differ.
    struct Pool
    {
        std::vector<Node*> nodes;
        std::vector<PhysicsBody*> bodies;
        std::vector<PhysicsShape*> shapes;
    };
    // Gives -1 for an object that is not in the pool, and also for null. The circle each body is
    // made with is not in the pool either, so it too is written as -1.
    auto indexOf = [](const auto& items, const auto* item) {
        auto found = std::find(items.begin(), items.end(), item);
        return found == items.end() ? -1 : static_cast<int>(found - items.begin());
    };
    // The state the asks decide, by pool index.
    auto stateOf = [&](const Pool& pool) {
        // Nodes come first: "2r " is a node that holds body 2 and runs, "-1- " one without a body
        // that does not run. Then the bodies: "w3:-1,0, " is in the world, on node 3, with its own
        // circle and pool shape 0. The order of the shapes is part of the text, so it has to agree
        // as well.
        std::string state;
        for (Node* node : pool.nodes)
            state += std::to_string(indexOf(pool.bodies, physics::bodyOf(node))) + (node->isRunning() ? "r " : "- ");
        for (PhysicsBody* body : pool.bodies) {
            state += body->getWorld() == world ? "w" : "-";
            state += std::to_string(indexOf(pool.nodes, body->getNode())) + ":";
            for (PhysicsShape* shape : body->getShapes())
                state += std::to_string(indexOf(pool.shapes, shape)) + ",";
            state += " ";
        }
        return state;
    };
    auto batch = [&](Pool& pool, std::mt19937& random) {
        // One to four asks. Each draws a node, a body, a shape and an action, whatever the action
        // then uses. The random sequence so depends on the seed alone and never on the state
        // reached, and the runs in and outside a handler make the very same asks.
        const int asks = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < asks; ++i) {
            Node* node = pool.nodes[random() % kNodes];
            PhysicsBody* body = pool.bodies[random() % kBodies];
            PhysicsShape* shape = pool.shapes[random() % kShapes];
            // Giving a body to a node takes two of the eight numbers, so it comes up twice as
            // often as each other action. Many asks meet objects already in the state asked for,
            // or shapes the body does not have, and those have to be harmless in both runs.
            switch (random() % 8) {
            case 0:
            case 1:
                physics::setBody(node, body);
                break;
            case 2:
                physics::setBody(node, nullptr);
                break;
            case 3:
                // Toggles the node between the scene and nowhere. The parent is what counts here,
                // and it changes at once, so two such asks in one batch cancel each other.
                if (node->getParent())
                    node->removeFromParent();
                else
                    physicsScene->addChild(node);
                break;
            case 4:
                body->removeFromWorld();
                break;
            case 5:
                body->addShape(shape);
                break;
            case 6:
                body->removeShape(shape);
                break;
            case 7:
                // The pool's tags run from 1 to 4 without repeating, so a tag picks out at most
                // one pool shape, and possibly none on this body.
                body->removeShape(shape->getTag());
                break;
            }
        }
    };
    world->setGravity(Vec2(0, -100));
    for (unsigned int seed = 1; seed <= 8; ++seed) {
        // Indexed by `inHandler`: 0 for the scheduled run, which comes first, and 1 for the run
        // inside the handler.
        std::vector<std::string> states[2];
        for (const bool inHandler : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (inHandler ? ", in a contact handler" : ", scheduled"));
            // A ball resting on the ground: a pre-solve every step.
            Node* ground = floor(0);
            physics::bodyOf(ground)->setContactTestBitmask(1);
            Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 5));
            physics::bodyOf(ball)->setContactTestBitmask(1);
            Pool pool;
            for (int i = 0; i < kNodes; ++i) {
                pool.nodes.push_back(Node::create());
                pool.nodes.back()->setPosition(Vec2(50.0f * i, 300));
                // Half of the nodes begin in the scene and half off it, so the first batches meet
                // both states.
                if (i % 2 == 0)
                    physicsScene->addChild(pool.nodes.back());
            }
            for (int i = 0; i < kBodies; ++i) {
                // Falling through everything, heard by no listener.
                pool.bodies.push_back(PhysicsBody::createCircle(4));
                pool.bodies.back()->setCategoryBitmask(2);
                // With an empty collision mask the pool's bodies cannot push the ball, so the
                // contact that carries the asks is there in each step.
                pool.bodies.back()->setCollisionBitmask(0);
            }
            for (int i = 0; i < kShapes; ++i) {
                pool.shapes.push_back(PhysicsShapeCircle::create(2, PhysicsMaterial(1, 0, 0)));
                pool.shapes.back()->setTag(i + 1);
            }
            for (Node* node : pool.nodes)
                node->retain();
            for (PhysicsBody* body : pool.bodies)
                body->retain();
            for (PhysicsShape* shape : pool.shapes)
                shape->retain();
            std::mt19937 random(seed);
            int frameIndex = 0, batched = -1, batches = 0;
            auto run = [&] {
                // A pre-solve comes for each touching pair that is reported. The frame number lets
                // the first one run the batch and the others in the same frame do nothing.
                if (batched == frameIndex)
                    return;
                // Noted before the asks run, so that a call made while they are under way finds
                // the batch of this frame already taken.
                batched = frameIndex;
                ++batches;
                batch(pool, random);
            };
            auto* listener = EventListenerPhysicsContact::create();
            listener->onContactPreSolve = [&](PhysicsContact&, PhysicsContactPreSolve&) {
                if (inHandler)
                    run();
                return true;
            };
            physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
            if (!inHandler)
                director->getScheduler()->schedule([&](float) { run(); }, this, 0, false, "asks");
            // No batch may run in this frame in either mode, as the count below allows exactly one
            // for each of the 60 frames of the loop. The ball just touches the ground at a height
            // of 5 and begins to fall with this step.
            frame(); // the scheduler's clock starts
            // The loop counts in the variable that the lambda reads, so each turn opens the way
            // for one more batch.
            for (frameIndex = 1; frameIndex <= kFrames; ++frameIndex) {
                frame();
                expectNoBodyWithoutANode(world);
                states[inHandler].push_back(stateOf(pool));
            }
            EXPECT_EQ(batches, kFrames) << "one batch a frame";
            if (!inHandler)
                director->getScheduler()->unschedule("asks", this);
            physicsScene->getEventDispatcher()->removeEventListener(listener);
            physicsScene->removeAllChildren();
            for (Node* node : pool.nodes) {
                // A node off the scene may still hold a body, which removeAllChildren does not
                // reach. Taking it away here leaves the pool's own references as the last ones.
                physics::setBody(node, nullptr);
                node->release();
            }
            for (PhysicsBody* body : pool.bodies)
                body->release();
            for (PhysicsShape* shape : pool.shapes)
                shape->release();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
            world->removeAllBodies();
        }
        ASSERT_EQ(states[0].size(), states[1].size());
        // Compared frame by frame rather than only at the end, so a failure names the first frame
        // in which the two runs part.
        for (size_t i = 0; i < states[0].size(); ++i)
            ASSERT_EQ(states[1][i], states[0][i]) << "seed " << seed << ", frame " << i + 1;
    }
}

// A joint waiting for its body's node and removed before it joins is gone
// whichever way its partner then leaves the world; the walk over the
// partner's joints never reads it (under AddressSanitizer, a read of freed
// memory otherwise).
TEST_F(PhysicsTest, AWaitingJointRemovedBeforeItJoinsIsNeverReadWhenItsPartnerLeaves)
{
    struct Case
    {
        const char* name;
        // How the partner leaves the world after the waiting joint was removed. Each way makes the
        // world walk the joints of that body.
        std::function<void(Node* nodeX, PhysicsBody* x)> leave;
        // Two bodies are in the world, x and its partner. The first four ways take out x alone and
        // leave 1; the last two empty the world.
        size_t bodiesLeft;
    };
    const Case cases[] = {
        {"its node given no body", [](Node* n, PhysicsBody*) { physics::setBody(n, nullptr); }, 1},
        {"its node removed", [](Node* n, PhysicsBody*) { n->removeFromParent(); }, 1},
        {"removed from the world", [this](Node*, PhysicsBody* x) { world->removeBody(x); }, 1},
        {"taken out of the world", [](Node*, PhysicsBody* x) { x->removeFromWorld(); }, 1},
        {"all bodies removed", [this](Node*, PhysicsBody*) { world->removeAllBodies(); }, 0},
        {"the scene's children removed", [this](Node*, PhysicsBody*) { physicsScene->removeAllChildren(); }, 0},
    };
    world->setGravity(Vec2::ZERO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* nodeX = place(PhysicsBody::createCircle(5), Vec2(-20, 50));
        PhysicsBody* x = physics::bodyOf(nodeX);
        PhysicsBody* y = physics::bodyOf(place(PhysicsBody::createCircle(5), Vec2(20, 50)));
        Node* waiting = Node::create();
        waiting->retain();
        // This body's node stays off the scene, so a joint to it cannot join yet and has to wait.
        physics::setBody(waiting, PhysicsBody::createCircle(5));
        // A second joint that does join, so the list of x holds a live joint next to the place of
        // the removed one when the list is walked.
        world->addJoint(PhysicsJointPin::construct(x, y, Vec2(0, 50)));
        PhysicsJoint* late = PhysicsJointPin::construct(x, physics::bodyOf(waiting), Vec2(0, 50));
        world->addJoint(late);
        // Checks the starting point of the case: if the joint had joined at once, the removal
        // below would take another path.
        ASSERT_EQ(PhysicsWorld::waitedFor(late), world);
        world->removeJoint(late, true);
        c.leave(nodeX, x);
        EXPECT_EQ(world->getAllBodies().size(), c.bodiesLeft);
        EXPECT_TRUE(world->getAllJoints().empty());
        // The joined pin went with x, so its partner's list is empty whether the partner is still
        // in the world or not.
        EXPECT_TRUE(y->getJoints().empty());
        // Entering the scene is what the joint was waiting for. If the world still remembered it,
        // this is where it would be used.
        physicsScene->addChild(waiting);
        frame();
        EXPECT_TRUE(physics::bodyOf(waiting)->getJoints().empty()) << "the removed joint never joins";
        physicsScene->removeAllChildren();
        waiting->release();
        frame();
        EXPECT_TRUE(world->getAllBodies().empty());
    }
}

// Runs a function in the node's exit after the node stopped running and
// its body left, where a script's "exit" handler runs.
const char kExitHandlerKey = 0;
// The node owns it as an attachment under the address of the key above. The function usually
// refers to locals of a test, so tests set `handler` to null before they tear the nodes down.
struct ExitHandler final : NodeAttachment
{
    explicit ExitHandler(std::function<void()> run) : handler(std::move(run)) {}
    void onExit(Node&) override
    {
        // An empty handler is how a test switches it off while the attachment stays on its node.
        if (handler)
            handler();
    }
    std::function<void()> handler;
};

// Seeded random takes and gives of boxes, asked from every kind of contact
// handler: begin, pre-solve, post-solve, and the separate handlers that the
// world's own removals run while it applies what was asked; from a
// scheduled function, whose removals (and a node letting its body go) run
// separate handlers at once; and from a box's exit handler, which puts its
// node back and takes its body out, and at times takes the node out again,
// so that the entry the ask waited for never comes. Bodies are given to
// other boxes' nodes too, also by those handlers; boxes are pinned
// together, and joints that wait for a node are removed before they join.
// After each frame every node and body is where a model of the same calls
// made outside a step says: the last ask wins, in whatever order and
// handler it came; a body is on one node, and a body and its node name each
// other. ORVANE_PHYSICS_SEEDS runs more seeds.
TEST_F(PhysicsTest, TakesAndGivesFromEveryHandlerEndAsTheLastAskSays)
{
    constexpr int kBoxes = 4, kFrames = 120;
    struct Box
    {
        Node* node;
        PhysicsBody* body;
        // The model: of the node, whether it runs and the box whose body it
        // holds (-1: none); of the body, the box whose node holds it and
        // whether it is in the world.
        bool parented = true;
        int holds = -1;
        int heldBy = -1;
        bool member = true;
    };
    // The last enumerator is their number and gives the size of the array that counts the asks for
    // each kind of handler.
    enum Handler { Begin, PreSolve, PostSolve, Separate, Scheduled, Exit, kHandlers };
    world->setGravity(Vec2(0, -400));
    int asks[kHandlers] = {}; // over all seeds
    int waitingJointsRemoved = 0, givenAcross = 0, enteredNever = 0;
    const char* seedsAsked = std::getenv("ORVANE_PHYSICS_SEEDS");
    // Text that is no number gives 0 from atoi. No seed runs then, and the counts checked at the
    // end fail rather than let the test pass without having done anything.
    const unsigned int seeds = seedsAsked ? static_cast<unsigned int>(std::atoi(seedsAsked)) : 12;
    for (unsigned int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Node* ground = floor(0);
        physics::bodyOf(ground)->setContactTestBitmask(1);
        std::vector<Box> boxes;
        for (int i = 0; i < kBoxes; ++i) {
            Box box;
            box.body = PhysicsBody::createBox(Size(10, 10));
            box.body->setContactTestBitmask(1);
            // The boxes stand 30 points apart, each 10 higher than the one before. The first
            // touches the ground from the start and the others land one after the other, so the
            // contacts are spread over the first frames.
            box.node = place(box.body, Vec2(30.0f * i, 5.0f + 10 * i));
            box.node->retain();
            box.body->retain();
            box.holds = box.heldBy = i;
            boxes.push_back(box);
        }
        // The model's steps, each set before its call: the handlers a call
        // runs ask after it.
        auto letGoOf = [&](Box& nodeBox) { // the node holds no body
            if (nodeBox.holds >= 0) {
                boxes[nodeBox.holds].heldBy = -1;
                boxes[nodeBox.holds].member = false;
            }
            nodeBox.holds = -1;
        };
        // Node 0 holding body 0 and given body 1 first lets body 0 go. Node 1, which held body 1,
        // then holds nothing, and node 0 and body 1 name each other. If the node already holds the
        // body, the links stay and only its place in the world is renewed, as the ask puts back a
        // body that was taken out.
        auto give = [&](Box& nodeBox, int body) {
            if (nodeBox.holds != body) {
                letGoOf(nodeBox);
                if (boxes[body].heldBy >= 0)
                    boxes[boxes[body].heldBy].holds = -1;
            }
            nodeBox.holds = body;
            // The index comes from the element's place in the vector, so `nodeBox` must be an
            // element of `boxes` and never a copy.
            boxes[body].heldBy = static_cast<int>(&nodeBox - boxes.data());
            // A body is in the world exactly when the node it was given to is in the scene.
            boxes[body].member = nodeBox.parented;
        };
        std::mt19937 random(seed);
        int depth = 0; // asks made while asks run (a removal's handlers)
        // Mostly asks about a box of the contact at hand; always from the
        // separate handler that a removal runs.
        auto ask = [&](Handler handler, PhysicsContact* contact) {
            // Separate handlers always ask, the others one time in three. Depth lets asks made by
            // a handler that an ask itself ran go one level further and stops there, as a removal
            // could otherwise set off removals without end.
            if ((handler != Separate && random() % 3 != 0) || depth > 1)
                return;
            ++depth;
            int touched = -1;
            // A contact with the ground names one box, and one between two boxes takes the higher
            // index. Without a contact, as in the scheduled function, it stays at -1.
            for (int i = 0; contact && i < kBoxes; ++i)
                if (contact->getShapeA()->getBody() == boxes[i].body ||
                    contact->getShapeB()->getBody() == boxes[i].body)
                    touched = i;
            // Often about the box asked about last, as a script acts on one object.
            int last = -1;
            for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
                // With a contact at hand, three times in four its box is taken. Otherwise the box
                // of the ask before is kept half of the time, and in the remaining cases any box
                // is drawn. Several asks about one box in a row are where the order of the asks
                // matters most.
                last = touched >= 0 && random() % 4 != 0 ? touched
                       : last >= 0 && random() % 2 != 0   ? last
                                                          : static_cast<int>(random() % kBoxes);
                Box& box = boxes[last];
                Box& other = boxes[random() % kBoxes];
                ++asks[handler];
                // Numbers 0 to 5 are the actions listed and 6 to 8 fall to the default, which
                // gives back. A third of the asks so repair what the others take, and the boxes
                // stay in play over all the frames.
                switch (random() % 9) {
                case 0: // its node taken out
                    if (box.parented) {
                        // The model changes before the call, because leaving the scene runs exit
                        // and separate handlers that ask again and write to the same model.
                        // Written afterwards, this line would overwrite what they asked last.
                        box.parented = false;
                        if (box.holds >= 0)
                            boxes[box.holds].member = false;
                        box.node->removeFromParent();
                    }
                    break;
                case 1:
                    // Taking the body out of the world leaves it on its node, so only its
                    // membership changes and the links between the two stay.
                    box.member = false;
                    world->removeBody(box.body);
                    break;
                case 2:
                    box.member = false;
                    box.body->removeFromWorld();
                    break;
                case 3: // its node lets its body go
                    letGoOf(box);
                    physics::setBody(box.node, nullptr);
                    break;
                case 4: { // pinned to another: joins with both, or waits and is removed before it joins
                    // `other` is drawn freely and may be the same box. A joint needs two different
                    // bodies, so that draw is dropped, although it has been counted as an ask.
                    if (&other == &box)
                        break;
                    const Vec2 middle = (box.body->getPosition() + other.body->getPosition()) / 2;
                    PhysicsJoint* pin = PhysicsJointPin::construct(box.body, other.body, middle);
                    // A node whose enter waits for the end of its exit does not run yet.
                    auto onRunningNode = [&](const Box& b) {
                        return b.heldBy >= 0 && boxes[b.heldBy].node->isRunning();
                    };
                    // Adding a joint also brings its two bodies back into the world, but only when
                    // both sit on running nodes. Otherwise the joint waits and neither body moves,
                    // so the model stays as it is.
                    if (onRunningNode(box) && onRunningNode(other))
                        box.member = other.member = true;
                    world->addJoint(pin);
                    if (PhysicsWorld::waitedFor(pin)) {
                        ++waitingJointsRemoved;
                        // A joint left waiting would join at some later entry and bring its bodies
                        // in at a time the model does not follow, so it is removed at once.
                        world->removeJoint(pin, true);
                    }
                    break;
                }
                case 5: // its body given to another box's node
                    ++givenAcross;
                    // The body moves from whatever node holds it now to the other box's node, and
                    // the body that node held is let go.
                    give(other, last);
                    physics::setBody(other.node, box.body);
                    break;
                default: // given back
                    // A node that is out comes back with whatever body it holds by now, which need
                    // not be its own. A node still in the scene is given its own body again.
                    if (!box.parented) {
                        box.parented = true;
                        if (box.holds >= 0)
                            boxes[box.holds].member = true;
                        // Still on its parent while its removal runs.
                        if (box.node->getParent())
                            box.node->removeFromParent();
                        physicsScene->addChild(box.node);
                    } else {
                        give(box, last);
                        physics::setBody(box.node, box.body);
                    }
                }
            }
            --depth;
        };
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [&](PhysicsContact& contact) {
            ask(Begin, &contact);
            return true;
        };
        listener->onContactPreSolve = [&](PhysicsContact& contact, PhysicsContactPreSolve&) {
            ask(PreSolve, &contact);
            return true;
        };
        listener->onContactPostSolve = [&](PhysicsContact& contact, const PhysicsContactPostSolve&) {
            ask(PostSolve, &contact);
        };
        listener->onContactSeparate = [&](PhysicsContact& contact) { ask(Separate, &contact); };
        physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        director->getScheduler()->schedule([&](float) { ask(Scheduled, nullptr); }, this, 0, false, "asks");
        // Put back during its own exit, its body then taken out of the world:
        // as a script's exit handler, once the node stopped running. At
        // times taken out again: the entry the ask waited for never comes.
        for (Box& box : boxes) {
            // The function copies its own node pointer and refers to everything else. The clean-up
            // below has to empty it before this seed's locals go.
            box.node->setAttachment(&kExitHandlerKey, std::make_unique<ExitHandler>([&, node = box.node] {
                                        if (depth > 1 || random() % 4 != 0)
                                            return;
                                        ++asks[Exit];
                                        ++depth;
                                        // Looked up by node when the handler runs; the handler
                                        // names its box by the node it was attached to.
                                        Box& self = *std::find_if(boxes.begin(), boxes.end(),
                                                                  [&](const Box& b) { return b.node == node; });
                                        self.parented = true;
                                        // During its exit the node is still its parent's child,
                                        // and a node cannot be added while it has a parent, so it
                                        // is taken off first.
                                        self.node->removeFromParent();
                                        physicsScene->addChild(self.node);
                                        // The node may hold another box's body by now. What is
                                        // taken out of the world is the body it holds, and the
                                        // model's entry changed is that of this body.
                                        if (self.holds >= 0) {
                                            boxes[self.holds].member = false;
                                            boxes[self.holds].body->removeFromWorld();
                                        }
                                        // Half of the time the node is taken out again before the
                                        // entry it was to make has run. The model's last word is
                                        // then that it is out, so nothing left over from the
                                        // skipped entry may bring it back.
                                        if (random() % 2 == 0) {
                                            ++enteredNever;
                                            self.parented = false;
                                            self.node->removeFromParent();
                                        }
                                        --depth;
                                    }));
        }
        for (int f = 0; f < kFrames; ++f) {
            frame();
            for (int i = 0; i < kBoxes; ++i) {
                const Box& box = boxes[i];
                // The model is compared with the real state after each frame, when the step and
                // whatever waited for its end are done. The four checks cover the body's world,
                // the link in both directions, and whether the node runs.
                ASSERT_EQ(box.body->getWorld(), box.member ? world : nullptr) << "box " << i << ", frame " << f;
                ASSERT_EQ(physics::bodyOf(box.node), box.holds >= 0 ? boxes[box.holds].body : nullptr)
                    << "box " << i;
                ASSERT_EQ(box.body->getNode(), box.heldBy >= 0 ? boxes[box.heldBy].node : nullptr) << "box " << i;
                ASSERT_EQ(box.node->isRunning(), box.parented) << "box " << i;
            }
            expectNoBodyWithoutANode(world);
            // A box given back falls onto the ground again: more contacts.
            for (const Box& box : boxes)
                if (box.member && box.body->getPosition().y < 6)
                    box.body->getNode()->setPositionY(30);
        }
        director->getScheduler()->unschedule("asks", this);
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        // Emptied before the children are removed: their exits would otherwise put the nodes back
        // into the scene during the clean-up.
        for (Box& box : boxes)
            static_cast<ExitHandler*>(box.node->getAttachment(&kExitHandlerKey))->handler = nullptr;
        physicsScene->removeAllChildren();
        for (Box& box : boxes) {
            box.node->release();
            box.body->release();
        }
        frame();
        EXPECT_TRUE(world->getAllBodies().empty());
    }
    // Guards against a run that proves nothing: each kind of handler, the waiting joints, the
    // gifts across boxes and the entries that never came must all have occurred often enough over
    // the seeds.
    for (int handler = 0; handler < kHandlers; ++handler)
        EXPECT_GT(asks[handler], 10) << "handler " << handler << " asked";
    EXPECT_GT(waitingJointsRemoved, 10);
    EXPECT_GT(givenAcross, 10);
    EXPECT_GT(enteredNever, 5);
}

template <class T>
TransitionScene* transitionOf(float t, Scene* scene)
{
    // Gives the transitions that need only a duration and a scene one common signature, so that
    // they fit into a table of function pointers. Those that take a direction or an orientation
    // have lambdas of their own.
    return T::create(t, scene);
}

// Seeded random moves of nodes with bodies (some below others, moved,
// scaled and turned) between two physics scenes and out of both, while
// transitions of every kind bring one scene in after the other: moves asked
// from a scheduled function and from the nodes' handlers (at the start of
// their enter, in their exit once they stopped running, at
// exitTransitionStart and enterTransitionFinish), also while a transition
// starts. After every frame each body is in the world of the scene its
// node runs in (the node and all above it running; in none otherwise), and
// a body at rest whose node stayed where it was is where it was, in its
// scene's own space, whatever the transitions do to the scenes; so is its
// node. Its circle has the radius its node shows (its own scale and its
// parents'), and two such bodies are touching, as their begin and separate
// events tell, when their circles overlap, also while transitions run.
// ORVANE_PHYSICS_SEEDS runs more seeds.
TEST_F(PhysicsTest, BodiesFollowTheirNodesBetweenScenesThroughTransitionsOfEveryKind)
{
    using Make = TransitionScene* (*)(float, Scene*);
    const Make kinds[] = {
        transitionOf<TransitionScene>, transitionOf<TransitionFade>, transitionOf<TransitionCrossFade>,
        transitionOf<TransitionRotoZoom>, transitionOf<TransitionJumpZoom>, transitionOf<TransitionShrinkGrow>,
        transitionOf<TransitionMoveInL>, transitionOf<TransitionMoveInR>, transitionOf<TransitionMoveInT>,
        transitionOf<TransitionMoveInB>, transitionOf<TransitionSlideInL>, transitionOf<TransitionSlideInR>,
        transitionOf<TransitionSlideInT>, transitionOf<TransitionSlideInB>, transitionOf<TransitionFlipX>,
        transitionOf<TransitionFlipY>, transitionOf<TransitionFlipAngular>, transitionOf<TransitionZoomFlipX>,
        transitionOf<TransitionZoomFlipY>, transitionOf<TransitionZoomFlipAngular>,
        transitionOf<TransitionTurnOffTiles>, transitionOf<TransitionSplitCols>, transitionOf<TransitionSplitRows>,
        transitionOf<TransitionFadeTR>, transitionOf<TransitionFadeBL>, transitionOf<TransitionFadeUp>,
        transitionOf<TransitionFadeDown>, transitionOf<TransitionProgress>,
        transitionOf<TransitionProgressRadialCCW>, transitionOf<TransitionProgressRadialCW>,
        transitionOf<TransitionProgressHorizontal>, transitionOf<TransitionProgressVertical>,
        transitionOf<TransitionProgressInOut>, transitionOf<TransitionProgressOutIn>,
        [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, false); },
        [](float t, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(t, s, true); },
        [](float t, Scene* s) -> TransitionScene* {
            return TransitionFlipX::create(t, s, TransitionScene::Orientation::RIGHT_OVER);
        },
        [](float t, Scene* s) -> TransitionScene* {
            return TransitionZoomFlipY::create(t, s, TransitionScene::Orientation::DOWN_OVER);
        },
    };
    constexpr int kNodes = 6, kFrames = 150;
    constexpr float kRadius = 50; // big enough to overlap often
    enum Asker { Scheduled, Enter, Exit, ExitStart, EnterDone, kAskers };
    // These counters add up over all the seeds. They are checked at the very end, to show that the
    // random moves did reach the situations the test is about.
    int moves[kAskers] = {}; // over all seeds
    int transitions = 0, comparedAtRest = 0, pairsCompared = 0, overlapping = 0, heardInTransitions = 0;
    const char* seedsAsked = std::getenv("ORVANE_PHYSICS_SEEDS");
    const unsigned int seeds = seedsAsked ? static_cast<unsigned int>(std::atoi(seedsAsked)) : 12;
    for (unsigned int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto uniform = [&](float from, float to) {
            return std::uniform_real_distribution<float>(from, to)(random);
        };
        Scene* scenes[2] = {physics::createSceneWithPhysics(), physics::createSceneWithPhysics()};
        StepCounter steps[2];
        for (int i = 0; i < 2; ++i) {
            scenes[i]->retain();
            physics::worldOf(scenes[i])->setGravity(Vec2::ZERO);
            // The counter serves as a step detector: comparing it before and after a frame tells
            // whether that scene's world stepped in the frame at all.
            physics::worldOf(scenes[i])->setDebugDraw(&steps[i]);
            physics::worldOf(scenes[i])->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
        }
        int shown = 0;
        director->replaceScene(scenes[shown]);
        frame();
        std::vector<Node*> nodes;
        std::vector<PhysicsBody*> bodies;
        for (int i = 0; i < kNodes; ++i) {
            Node* node = Node::create();
            // Random places, turns and scales, so that a mistake in any part of the way from node
            // to scene shows as a wrong place or radius.
            node->setPosition(uniform(0, 480), uniform(0, 320));
            node->setRotation(uniform(-180, 180));
            node->setScale(uniform(0.5f, 2));
            PhysicsBody* body = PhysicsBody::createCircle(kRadius);
            body->setCollisionBitmask(0); // at rest, whatever overlaps
            body->setContactTestBitmask(1);
            physics::setBody(node, body);
            // A parent is one of the two scenes or a node made earlier, so the tree cannot contain
            // a loop at the start. The test for i > 0 comes first because a remainder by 0 is not
            // defined.
            Node* parent = i > 0 && random() % 2 == 0 ? nodes[random() % i] : scenes[random() % 2];
            parent->addChild(node);
            node->retain();
            nodes.push_back(node);
            bodies.push_back(body);
        }
        std::vector<const Node*> touched; // moved this frame: they and what is below them
        int depth = 0;
        auto move = [&](Asker asker) {
            // Moves do not nest: entering and leaving run the handlers of the moved nodes, and
            // these find `depth` set. Only one call in four moves anything, so most bodies stay at
            // rest long enough to be compared.
            if (depth > 0 || random() % 4 != 0)
                return;
            Node* node = nodes[random() % kNodes];
            // Of the nine numbers, 0 to 5 pick a node as the new parent, 6 and 7 one of the
            // scenes, and 8 means out of both.
            const auto where = static_cast<int>(random() % (kNodes + 3));
            Node* to = where < kNodes ? nodes[where] : where < kNodes + 2 ? scenes[where - kNodes] : nullptr;
            // Walks from the new parent upwards. Meeting the node on the way means it would be put
            // below itself, so such a move is dropped before anything is counted.
            for (const Node* above = to; above; above = above->getParent())
                if (above == node)
                    return;
            ++depth;
            ++moves[asker];
            // Noted for the checks after the frame. Whatever hangs below the node moves along,
            // which the checks find by looking at the nodes above each body.
            touched.push_back(node);
            node->removeFromParentAndCleanup(random() % 2 == 0);
            if (to)
                to->addChild(node);
            --depth;
        };
        for (Node* node : nodes) {
            node->setOnEnterCallback([&] { move(Enter); });
            // As a script's "exit" handler: once the node stopped running.
            node->setAttachment(&kExitHandlerKey, std::make_unique<ExitHandler>([&] { move(Exit); }));
            node->setonExitTransitionDidStartCallback([&] { move(ExitStart); });
            node->setonEnterTransitionDidFinishCallback([&] { move(EnterDone); });
        }
        director->getScheduler()->schedule(
            [&](float) {
                move(Scheduled);
                const bool transitionRuns = dynamic_cast<TransitionScene*>(director->getRunningScene()) != nullptr;
                // One transition at a time, begun on average in every fifteenth free frame. The
                // scenes take turns, so the one coming in is always the one that is not shown.
                if (!transitionRuns && !director->hasPendingScene() && random() % 15 == 0) {
                    shown = 1 - shown;
                    ++transitions;
                    // 0.05 to 0.4 seconds are about 3 to 24 frames, so the 150 frames of a seed
                    // hold both transitions under way and plain stretches between them.
                    director->replaceScene(kinds[random() % std::size(kinds)](uniform(0.05f, 0.4f), scenes[shown]));
                }
            },
            this, 0, false, "moves");
        // Pairs touching as their contact events tell: begins less separates.
        int touching[kNodes][kNodes] = {};
        auto indexOf = [&](const PhysicsShape* shape) {
            return static_cast<int>(std::find(bodies.begin(), bodies.end(), shape->getBody()) - bodies.begin());
        };
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [&](PhysicsContact& contact) {
            const int a = indexOf(contact.getShapeA()), b = indexOf(contact.getShapeB());
            // A contact may name its two shapes in either order. Keeping the lower index first
            // makes begin and separate of a pair count in the same cell.
            ++touching[std::min(a, b)][std::max(a, b)];
            // The dispatcher is switched off while a transition runs, so this counts the contact
            // events that got through in that time.
            heardInTransitions += !director->getEventDispatcher()->isEnabled();
            return true;
        };
        listener->onContactSeparate = [&](PhysicsContact& contact) {
            const int a = indexOf(contact.getShapeA()), b = indexOf(contact.getShapeB());
            --touching[std::min(a, b)][std::max(a, b)];
            heardInTransitions += !director->getEventDispatcher()->isEnabled();
        };
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        // The radius a node shows: kRadius at its scale and its parents' (below its scene).
        auto shownRadius = [](const Node* node) {
            float radius = kRadius;
            // The scene has no parent, so the loop ends before the scene's own scale is taken in.
            // A scale of 2 below a parent at 0.5 gives 50 * 2 * 0.5 = 50.
            for (; node && node->getParent(); node = node->getParent())
                radius *= std::fabs(node->getScaleX());
            return radius;
        };
        // Where a body and its node were when last seen at rest. A move of the node, or of one
        // above it, makes it unknown again.
        struct Rest
        {
            bool known = false;
            Vec2 body, node;
            float rotation = 0;
        };
        std::vector<Rest> rests(kNodes);
        // Run as a function: a failure stops it, and the scenes still go.
        auto runFrames = [&] {
            for (int f = 0; f < kFrames; ++f) {
                touched.clear();
                // Read before the frame and compared after it, because a world that did not step
                // raised no contact events that could be checked.
                const int stepsBefore[2] = {steps[0].steps, steps[1].steps};
                frame();
                // Untouched since the last frame, in the world they were in then.
                std::vector<PhysicsWorld*> settledIn(kNodes, nullptr);
                for (int i = 0; i < kNodes; ++i) {
                    const Node* node = nodes[i];
                    const Node* top = node;
                    bool moved = false, runs = true; // it and all above it
                    for (const Node* above = node; above; above = above->getParent()) {
                        top = above;
                        // A node counts as moved when it or any node above it was touched in this
                        // frame, since the parent's place decides its own.
                        moved = moved || std::count(touched.begin(), touched.end(), above) > 0;
                        runs = runs && above->isRunning();
                    }
                    // When all of the chain runs, the topmost node is the scene whose world must
                    // hold the body. When any part does not run, the body must be in no world.
                    PhysicsWorld* runsIn = runs ? physics::worldOf(dynamic_cast<const Scene*>(top)) : nullptr;
                    ASSERT_EQ(bodies[i]->getWorld(), runsIn) << "node " << i << ", frame " << f;
                    ASSERT_EQ(bodies[i]->getNode(), node);
                    // A body whose node moved takes its new place at its world's next step.
                    Rest& rest = rests[i];
                    if (moved)
                        rest.known = false;
                    // When a scene merely stops running, the noted place is kept. Once the scene
                    // runs again the body has to be where it was before, although it was in no
                    // world meanwhile.
                    if (!runsIn || moved)
                        continue;
                    if (rest.known) {
                        ++comparedAtRest;
                        ASSERT_LT(bodies[i]->getPosition().distance(rest.body), 0.01f)
                            << "node " << i << ", frame " << f;
                        ASSERT_LT(node->getPosition().distance(rest.node), 0.01f) << "node " << i << ", frame " << f;
                        ASSERT_NEAR(node->getRotation(), rest.rotation, 0.01f) << "node " << i << ", frame " << f;
                        const float radius = static_cast<PhysicsShapeCircle*>(bodies[i]->getFirstShape())->getRadius();
                        ASSERT_NEAR(radius, shownRadius(node), shownRadius(node) * 1e-4f)
                            << "node " << i << ", frame " << f;
                        // Set only for a body with a place already noted, so a pair is compared no
                        // sooner than one frame after either was moved.
                        settledIn[i] = runsIn;
                    }
                    rest = {true, bodies[i]->getPosition(), node->getPosition(), node->getRotation()};
                }
                // Pairs whose world stepped this frame with both of them
                // where they are now: touching exactly when they overlap.
                for (int i = 0; i < kNodes; ++i) {
                    for (int j = i + 1; j < kNodes; ++j) {
                        ASSERT_GE(touching[i][j], 0) << "nodes " << i << ", " << j << ", frame " << f;
                        ASSERT_LE(touching[i][j], 1) << "nodes " << i << ", " << j << ", frame " << f;
                        PhysicsWorld* in = settledIn[i];
                        if (!in || settledIn[j] != in)
                            continue;
                        // Finds which of the two step counters belongs to the world that the pair
                        // shares.
                        const int s = in == physics::worldOf(scenes[0]) ? 0 : 1;
                        if (steps[s].steps == stepsBefore[s])
                            continue;
                        // The gap between the two circles: centres 80 apart with radii of 50 and
                        // 25 give 5, and a negative value means that they overlap.
                        const float apart = bodies[i]->getPosition().distance(bodies[j]->getPosition()) -
                                            shownRadius(nodes[i]) - shownRadius(nodes[j]);
                        if (std::fabs(apart) < 0.01f)
                            continue; // on the edge: rounding decides
                        ++pairsCompared;
                        overlapping += apart < 0;
                        ASSERT_EQ(touching[i][j], apart < 0 ? 1 : 0)
                            << "nodes " << i << ", " << j << " " << apart << " apart, frame " << f;
                    }
                }
                for (Scene* s : scenes)
                    expectNoBodyWithoutANode(physics::worldOf(s));
            }
        };
        // The checks run in a lambda, so a fatal one returns from the lambda alone and the
        // clean-up below always follows. The callbacks refer to locals of this seed and must not
        // survive it.
        runFrames();
        director->getEventDispatcher()->removeEventListener(listener);
        director->getScheduler()->unschedule("moves", this);
        // Silenced before the scenes change, as the exits and entries of the clean-up would
        // otherwise ask for more moves.
        for (Node* node : nodes) {
            node->setOnEnterCallback(nullptr);
            static_cast<ExitHandler*>(node->getAttachment(&kExitHandlerKey))->handler = nullptr;
            node->setonExitTransitionDidStartCallback(nullptr);
            node->setonEnterTransitionDidFinishCallback(nullptr);
        }
        director->replaceScene(Scene::create());
        // Three frames at the least, and as many as 600 while a transition is still bringing a
        // scene in. The two scenes are released only after that, when the director has finished
        // with them.
        for (int f = 0; f < 3 || (f < 600 && dynamic_cast<TransitionScene*>(director->getRunningScene())); ++f)
            frame();
        for (Node* node : nodes)
            node->release();
        for (Scene* s : scenes) {
            s->removeAllChildren();
            // The scenes may outlive this turn for a moment, and the counters do not, so the
            // worlds are made to forget their addresses first.
            physics::worldOf(s)->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
            physics::worldOf(s)->setDebugDraw(nullptr);
            s->release();
        }
        frame();
        // A failed seed leaves its own report. Further seeds would bury it, and the counts below
        // would fail for want of data.
        if (HasFatalFailure())
            return;
    }
    // The bounds grow with the number of seeds, so they hold for a longer run set by the
    // environment as well as for the usual twelve.
    for (int asker = 0; asker < kAskers; ++asker)
        EXPECT_GT(moves[asker], static_cast<int>(seeds) / 2) << "asker " << asker;
    EXPECT_GT(transitions, static_cast<int>(seeds) * 3);
    EXPECT_GT(comparedAtRest, static_cast<int>(seeds) * 100);
    EXPECT_GT(pairsCompared, static_cast<int>(seeds) * 100);
    EXPECT_GT(heardInTransitions, static_cast<int>(seeds));
    EXPECT_GT(overlapping, static_cast<int>(seeds) * 10);
}

// A shape taken from its body ends its contacts, whose separate handlers
// may give it back or take it again: it ends as the last ask says, whether
// the removal was asked from a scheduled function or a contact handler.
TEST_F(PhysicsTest, AShapeTakenAndGivenBackInTheSeparateHandlerItsRemovalRunsEndsAsTheLastAskSays)
{
    struct Order
    {
        const char* name;
        // What the separate handler asks while the removal that raised it is still under way;
        // `kept` tells whether the shape must be on its body afterwards.
        std::function<void(PhysicsBody*, PhysicsShape*)> separate;
        bool kept;
    };
    const Order orders[] = {
        {"given back", [](PhysicsBody* b, PhysicsShape* s) { b->addShape(s); }, true},
        {"given back, taken again",
         [](PhysicsBody* b, PhysicsShape* s) {
             b->addShape(s);
             b->removeShape(s);
         },
         false},
        {"taken again, given back",
         [](PhysicsBody* b, PhysicsShape* s) {
             b->removeShape(s);
             b->addShape(s);
         },
         true},
        {"left taken", [](PhysicsBody*, PhysicsShape*) {}, false},
    };
    world->setGravity(Vec2(0, -100));
    for (const bool inHandler : {false, true}) {
        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(order.name) +
                         (inHandler ? ", taken in a begin handler" : ", taken when scheduled"));
            Node* ground = floor(0);
            physics::bodyOf(ground)->setContactTestBitmask(1);
            // Resting on the ground (in contact), or landing there.
            Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, inHandler ? 20 : 5));
            PhysicsBody* body = physics::bodyOf(ball);
            body->setContactTestBitmask(1);
            PhysicsShape* shape = body->getFirstShape();
            shape->retain();
            // At 600 points a second the ball moves 10 points a frame, from 20 to about 10 and
            // then to the ground, so the contact begins within the three frames that askOnce
            // allows. The other mode settles for two frames first, so that there is a contact to
            // end.
            if (inHandler)
                body->setVelocity(Vec2(0, -600));
            else
                frames(2);
            int separates = 0;
            auto* listener = EventListenerPhysicsContact::create();
            listener->onContactSeparate = [&](PhysicsContact&) {
                // Only the first separate asks. Giving the shape back and taking it again may end
                // another contact, and answering that one too would change the order under test.
                if (separates++ == 0)
                    order.separate(body, shape);
            };
            physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
            ASSERT_EQ(askOnce(inHandler, [&] { body->removeShape(shape); }), 1);
            frame();
            EXPECT_GE(separates, 1) << "the removal ended the contact";
            EXPECT_EQ(body->getShapes().contains(shape), order.kept);
            EXPECT_EQ(shape->getBody(), order.kept ? body : nullptr);
            // The shape's chipmunk parts have to agree with what the body reports: in the space
            // when it was kept, and in none when it was taken. A part left behind would go on
            // colliding for a body that no longer has it.
            for (cpShape* part : shape->getCPShapes())
                EXPECT_EQ(cpShapeGetSpace(part), order.kept ? world->getCPSpace() : nullptr);
            physicsScene->getEventDispatcher()->removeEventListener(listener);
            physicsScene->removeAllChildren();
            shape->release();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
        }
    }
}

// Joints and shapes asked in and out in one contact handler end as the
// same calls from a scheduled function end: as the last ask says.
TEST_F(PhysicsTest, JointAndShapeChangesOfOneHandlerEndAsTheLastAskSays)
{
    // `joint` links a and b but is not in the world yet, and `shape` belongs to no body. `free` is
    // a body in no world, the target of the cases that move a shape out of the world's reach.
    struct Setup
    {
        PhysicsWorld* world;
        Node *nodeA, *nodeB;
        PhysicsBody *a, *b, *free;
        PhysicsJoint* joint;
        PhysicsShape* shape;
    };
    struct Case
    {
        const char* name;
        std::function<void(Setup&)> act;
        // Runs right after the frame of the asks, before any further step, and may ask more
        // itself, as the switched-off joint does.
        std::function<void(Setup&)> check;
    };
    const Case cases[] = {
        {"a joint added, then taken out by itself",
         [](Setup& s) {
             s.world->addJoint(s.joint);
             s.joint->removeFormWorld();
         },
         [](Setup& s) {
             EXPECT_EQ(s.joint->getWorld(), nullptr);
             EXPECT_TRUE(s.world->getAllJoints().empty());
             EXPECT_EQ(s.a->getJoints().size(), 1u) << "the joint lives on";
         }},
        {"a joint added, then switched off",
         [](Setup& s) {
             s.world->addJoint(s.joint);
             s.joint->setEnable(false);
         },
         [](Setup& s) {
             EXPECT_EQ(s.joint->getWorld(), nullptr);
             EXPECT_TRUE(s.world->getAllJoints().empty());
             s.joint->setEnable(true);
             EXPECT_EQ(s.joint->getWorld(), s.world) << "switched on, it joins the world it was asked into";
         }},
        {"a joint added, then its body's node removed",
         [](Setup& s) {
             s.world->addJoint(s.joint);
             s.nodeA->removeFromParent();
         },
         [](Setup& s) {
             EXPECT_TRUE(s.world->getAllJoints().empty());
             EXPECT_TRUE(s.b->getJoints().empty()) << "the joint went with the body";
             EXPECT_EQ(s.a->getWorld(), nullptr);
         }},
        {"a body taken out, then a joint of it added",
         [](Setup& s) {
             s.a->removeFromWorld();
             s.world->addJoint(s.joint);
         },
         [](Setup& s) {
             // The joint was asked last, so it outweighs the earlier removal: the body whose node
             // is still in the scene comes back along with it.
             EXPECT_EQ(s.joint->getWorld(), s.world);
             EXPECT_EQ(s.a->getWorld(), s.world) << "adding a joint adds its bodies";
             EXPECT_EQ(s.world->getAllJoints().size(), 1u);
         }},
        {"a shape added, then removed by its tag",
         [](Setup& s) {
             s.a->addShape(s.shape);
             s.a->removeShape(s.shape->getTag());
         },
         [](Setup& s) {
             EXPECT_EQ(s.a->getShapes().size(), 1u);
             EXPECT_EQ(s.shape->getBody(), nullptr);
         }},
        {"a shape added to a body of the world, then to a body in none",
         [](Setup& s) {
             s.a->addShape(s.shape);
             s.free->addShape(s.shape);
         },
         [](Setup& s) {
             EXPECT_EQ(s.shape->getBody(), s.free);
             EXPECT_EQ(s.a->getShapes().size(), 1u);
             EXPECT_EQ(s.free->getShapes().size(), 1u);
         }},
        {"a shape of a body of the world moved to a body in none",
         [](Setup& s) { s.free->addShape(s.a->getFirstShape()); },
         [](Setup& s) {
             EXPECT_TRUE(s.a->getShapes().empty());
             ASSERT_EQ(s.free->getShapes().size(), 1u);
             EXPECT_EQ(s.free->getFirstShape()->getBody(), s.free);
         }},
    };
    world->setGravity(Vec2(0, -100));
    for (const bool inHandler : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inHandler ? ", in a contact handler" : ", in a scheduled function"));
            Node* ground = floor(0);
            physics::bodyOf(ground)->setContactTestBitmask(1);
            Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 4));
            physics::bodyOf(ball)->setContactTestBitmask(1);
            // Only the world is given here and the other members start as null. They are filled in
            // once the nodes stand in the scene.
            Setup s{world};
            s.nodeA = place(PhysicsBody::createCircle(5), Vec2(100, 200));
            s.nodeB = place(PhysicsBody::createCircle(5), Vec2(140, 200));
            s.a = physics::bodyOf(s.nodeA);
            s.b = physics::bodyOf(s.nodeB);
            s.a->retain(); // read after their nodes went, which may free them
            s.b->retain();
            s.free = PhysicsBody::create();
            s.free->retain();
            s.joint = PhysicsJointDistance::construct(s.a, s.b, Vec2::ZERO, Vec2::ZERO);
            s.shape = PhysicsShapeCircle::create(3);
            s.shape->setTag(7);
            s.shape->retain();
            // The floor and the ball above supply the contact. The bodies the case works on are
            // 100 points and more away, so none of them takes part in it.
            ASSERT_EQ(askOnce(inHandler, [&] { c.act(s); }), 1);
            c.check(s);
            frames(3);
            EXPECT_TRUE(std::isfinite(s.b->getPosition().y));
            physicsScene->removeAllChildren();
            s.a->release();
            s.b->release();
            s.free->release();
            s.shape->release();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
            EXPECT_TRUE(world->getAllJoints().empty());
            world->removeAllBodies();
        }
    }
}

// Chipmunk aborts the program on a value that is no finite number: each
// such value from a script is refused with a log line, and the body goes on
// as it was (without gravity: at its velocity).
TEST_F(PhysicsTest, ValuesThatAreNoFiniteNumbersLeaveTheBodyAsItWas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        // Tries to set one value that must be refused. Node, body and world are passed in because
        // the cases are listed before any of them is made.
        std::function<void(Node*, PhysicsBody*, PhysicsWorld*)> refused;
    };
    const Case cases[] = {
        {"setVelocity NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setVelocity(Vec2(nan, 0)); }},
        {"setVelocity inf", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setVelocity(Vec2(0, inf)); }},
        {"applyImpulse NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->applyImpulse(Vec2(nan, nan)); }},
        {"applyImpulse offset inf",
         [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->applyImpulse(Vec2(1, 0), Vec2(inf, 0)); }},
        {"applyForce NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->applyForce(Vec2(0, nan)); }},
        {"applyTorque NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->applyTorque(nan); }},
        {"setAngularVelocity inf", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setAngularVelocity(inf); }},
        {"setMass NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setMass(nan); }},
        {"setMoment NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setMoment(nan); }},
        {"setVelocityLimit NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setVelocityLimit(nan); }},
        {"setLinearDamping NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setLinearDamping(nan); }},
        {"setPositionOffset inf", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->setPositionOffset(Vec2(inf, 0)); }},
        {"node at x = inf", [&](Node* n, PhysicsBody*, PhysicsWorld*) { n->setPositionX(inf); }},
        {"node turned NaN", [&](Node* n, PhysicsBody*, PhysicsWorld*) { n->setRotation(nan); }},
        {"shape friction NaN",
         [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->getFirstShape()->setFriction(nan); }},
        {"shape friction negative",
         [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->getFirstShape()->setFriction(-1); }},
        {"shape restitution NaN",
         [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->getFirstShape()->setRestitution(nan); }},
        {"shape density NaN", [&](Node*, PhysicsBody* b, PhysicsWorld*) { b->getFirstShape()->setDensity(nan); }},
        {"world gravity NaN", [&](Node*, PhysicsBody*, PhysicsWorld* w) { w->setGravity(Vec2(nan, 0)); }},
        {"world speed inf", [&](Node*, PhysicsBody*, PhysicsWorld* w) { w->setSpeed(inf); }},
    };
    world->setGravity(Vec2::ZERO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* ball = place(PhysicsBody::createCircle(5), Vec2(50, 100));
        PhysicsBody* body = physics::bodyOf(ball);
        // At 60 points a second without gravity the body goes exactly one point a frame. The
        // checks use this: after the refused value and one more frame it must be one point on from
        // `before`, neither stopped nor thrown off its way.
        body->setVelocity(Vec2(60, 0));
        frame();
        const Vec2 before = body->getPosition();
        const float mass = body->getMass(), moment = body->getMoment();
        const float friction = body->getFirstShape()->getFriction();
        // Capturing starts only now, so the lines seen come from the refused value and not from
        // the set-up.
        LogCapture log;
        c.refused(ball, body, world);
        frame();
        EXPECT_TRUE(log.contains("refused")) << "one log line says why";
        EXPECT_EQ(body->getVelocity(), Vec2(60, 0));
        EXPECT_EQ(body->getAngularVelocity(), 0.0f);
        EXPECT_EQ(body->getMass(), mass);
        EXPECT_EQ(body->getMoment(), moment);
        EXPECT_EQ(body->getFirstShape()->getFriction(), friction);
        EXPECT_NEAR(body->getPosition().x, before.x + 1, 1e-3);
        EXPECT_NEAR(body->getPosition().y, before.y, 1e-3);
        EXPECT_NEAR(ball->getPositionX(), before.x + 1, 1e-3) << "the node follows the body again";
        // Checked in all cases, also in those that never touch the world, as the later cases rely
        // on its gravity and speed being unchanged.
        EXPECT_EQ(world->getGravity(), Vec2::ZERO);
        EXPECT_EQ(world->getSpeed(), 1.0f);
        ball->removeFromParent();
    }
}

// Dampings and velocity limits are never negative: -inf turned a limit into
// an infinite velocity (chipmunk aborts), a negative damping drives the
// velocity out to infinity. Each such value is refused with one log line;
// +inf is kept (no limit, or a damping that stops the body).
TEST_F(PhysicsTest, NegativeDampingsAndVelocityLimitsAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pairs each setter with its getter through member pointers, so the same checks run for all
    // four values.
    struct Setter
    {
        const char* name;
        void (PhysicsBody::*set)(float);
        float (PhysicsBody::*get)() const;
    };
    const Setter setters[] = {
        {"setLinearDamping", &PhysicsBody::setLinearDamping, &PhysicsBody::getLinearDamping},
        {"setAngularDamping", &PhysicsBody::setAngularDamping, &PhysicsBody::getAngularDamping},
        {"setVelocityLimit", &PhysicsBody::setVelocityLimit, &PhysicsBody::getVelocityLimit},
        {"setAngularVelocityLimit", &PhysicsBody::setAngularVelocityLimit, &PhysicsBody::getAngularVelocityLimit},
    };
    const float refused[] = {-inf, -1000.0f, -1.0f, nan};
    world->setGravity(Vec2(0, -100));
    for (const Setter& setter : setters) {
        for (const float value : refused) {
            SCOPED_TRACE(std::string(setter.name) + "(" + std::to_string(value) + ")");
            Node* node = place(PhysicsBody::createCircle(5), Vec2(0, 300));
            PhysicsBody* body = physics::bodyOf(node);
            (body->*setter.set)(2);
            // This velocity has a length of 50. Gravity adds at most about 17 in ten frames, so
            // the bound of 100 below leaves room for what is normal and still catches a velocity
            // that grows.
            body->setVelocity(Vec2(30, 40));
            body->setAngularVelocity(3);
            LogCapture log;
            (body->*setter.set)(value);
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(log.contains(setter.name) && log.contains("refused")) << "the line says why";
            // The value set before was 2, so the getter shows that the refused one was not stored,
            // nor replaced by some limit value.
            EXPECT_EQ((body->*setter.get)(), 2.0f);
            const Vec2 before = node->getPosition();
            frames(10);
            EXPECT_TRUE(std::isfinite(body->getVelocity().x) && std::isfinite(body->getVelocity().y));
            EXPECT_TRUE(std::isfinite(body->getAngularVelocity()));
            EXPECT_LE(body->getVelocity().length(), 100.0f);
            EXPECT_NE(node->getPosition(), before) << "the world steps on";
            node->removeFromParent();
        }
        SCOPED_TRACE(std::string(setter.name) + "(+inf)");
        Node* node = place(PhysicsBody::createCircle(5), Vec2(0, 300));
        PhysicsBody* body = physics::bodyOf(node);
        body->setVelocity(Vec2(30, 40));
        LogCapture log;
        (body->*setter.set)(inf);
        // Infinity is a legal value here, so it has to pass without a log line and come back from
        // the getter unchanged.
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ((body->*setter.get)(), inf);
        frames(10);
        EXPECT_TRUE(std::isfinite(body->getVelocity().x) && std::isfinite(body->getVelocity().y));
        EXPECT_TRUE(std::isfinite(node->getPositionY()));
        node->removeFromParent();
    }
}

// A negative damping, stiffness or length of a joint runs velocities out
// to infinity: refused with a log line, the joint keeps its value (a
// factory makes no joint) and the bodies stay finite.
TEST_F(PhysicsTest, NegativeJointDampingsStiffnessesAndLengthsAreRefused)
{
    // A row with `kept` changes an existing joint and reads the value back. A row without it
    // leaves that check out, either because a factory has to refuse the value or, for the distance
    // joint, because nothing is read.
    struct Row
    {
        const char* name;
        // Asks the refused value of a joint between a and b; the joint made to check, or null.
        std::function<PhysicsJoint*(PhysicsBody*, PhysicsBody*)> ask;
        std::function<float(PhysicsJoint*)> kept; // the value that must not change
        float expected;
    };
    // The helpers make joints with known values: stiffness 20 and damping 2, or a range from 10 to
    // 50. These are the numbers each row expects to find again.
    auto spring = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 20, 2);
    };
    auto rotary = [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointRotarySpring::construct(a, b, 20, 2); };
    auto limit = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 50);
    };
    auto asSpring = [](PhysicsJoint* j) { return static_cast<PhysicsJointSpring*>(j); };
    auto asRotary = [](PhysicsJoint* j) { return static_cast<PhysicsJointRotarySpring*>(j); };
    auto asLimit = [](PhysicsJoint* j) { return static_cast<PhysicsJointLimit*>(j); };
    const Row rows[] = {
        {"spring setDamping(-1000)", [&](auto a, auto b) { auto* j = spring(a, b); j->setDamping(-1000); return j; },
         [&](PhysicsJoint* j) { return asSpring(j)->getDamping(); }, 2},
        {"spring setStiffness(-50)", [&](auto a, auto b) { auto* j = spring(a, b); j->setStiffness(-50); return j; },
         [&](PhysicsJoint* j) { return asSpring(j)->getStiffness(); }, 20},
        {"spring setRestLength(-30)",
         [&](auto a, auto b) { auto* j = spring(a, b); j->setRestLength(30); j->setRestLength(-30); return j; },
         [&](PhysicsJoint* j) { return asSpring(j)->getRestLength(); }, 30},
        {"rotary spring setDamping(-1000)",
         [&](auto a, auto b) { auto* j = rotary(a, b); j->setDamping(-1000); return j; },
         [&](PhysicsJoint* j) { return asRotary(j)->getDamping(); }, 2},
        {"rotary spring setStiffness(-50)",
         [&](auto a, auto b) { auto* j = rotary(a, b); j->setStiffness(-50); return j; },
         [&](PhysicsJoint* j) { return asRotary(j)->getStiffness(); }, 20},
        {"limit setMin(-10)", [&](auto a, auto b) { auto* j = limit(a, b); j->setMin(-10); return j; },
         [&](PhysicsJoint* j) { return asLimit(j)->getMin(); }, 10},
        {"limit setMax(-10)", [&](auto a, auto b) { auto* j = limit(a, b); j->setMax(-10); return j; },
         [&](PhysicsJoint* j) { return asLimit(j)->getMax(); }, 50},
        {"distance setDistance(-10)",
         [&](auto a, auto b) {
             auto* j = PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO);
             j->setDistance(-10);
             return j;
         },
         nullptr, 0},
        {"spring made with damping -1000",
         [](auto a, auto b) { return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 20, -1000); },
         nullptr, 0},
        {"spring made with stiffness -50",
         [](auto a, auto b) { return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, -50, 2); }, nullptr,
         0},
        {"rotary spring made with damping -1000",
         [](auto a, auto b) { return PhysicsJointRotarySpring::construct(a, b, 20, -1000); }, nullptr, 0},
        {"limit made with max -10",
         [](auto a, auto b) { return PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 0, -10); }, nullptr,
         0},
    };
    world->setGravity(Vec2::ZERO);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* nodeA = place(PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(0.1f, 0, 0)), Vec2(0, 100));
        Node* nodeB = place(PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(0.1f, 0, 0)), Vec2(40, 100));
        PhysicsBody* a = physics::bodyOf(nodeA);
        PhysicsBody* b = physics::bodyOf(nodeB);
        // The bodies fly apart and one of them spins, so springs, limits and dampings all have
        // something to act on. At rest, a wrongly accepted value might not show.
        a->setVelocity(Vec2(-30, 10));
        b->setVelocity(Vec2(30, -10));
        b->setAngularVelocity(5);
        LogCapture log;
        PhysicsJoint* joint = row.ask(a, b);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("refused a negative value"));
        // Rows that change a joint must still have one, and rows that test a factory must not. The
        // distance row has no getter to tell it apart, so it is known by its name.
        const bool made = row.kept || std::string(row.name).find("setDistance") != std::string::npos;
        EXPECT_EQ(joint != nullptr, made) << "a factory given a negative value makes no joint";
        if (row.kept) {
            EXPECT_EQ(row.kept(joint), row.expected);
        }
        if (joint)
            world->addJoint(joint);
        // Two seconds give a wrongly kept negative damping time to build up: it feeds the motion
        // at each step, and the speeds would pass the bound of 1000 or stop being finite.
        frames(120);
        for (PhysicsBody* body : {a, b}) {
            EXPECT_TRUE(std::isfinite(body->getVelocity().x) && std::isfinite(body->getVelocity().y));
            EXPECT_LT(body->getVelocity().length(), 1000.0f);
            EXPECT_TRUE(std::isfinite(body->getAngularVelocity()));
        }
        world->removeAllJoints();
        nodeA->removeFromParent();
        nodeB->removeFromParent();
        frame();
    }
}

// What chipmunk cannot do during its step, a contact handler may ask: the
// change waits for the end of the step, and happens then.
TEST_F(PhysicsTest, ShapeAndTypeChangesInAHandlerHappenAfterTheStep)
{
    struct Case
    {
        const char* name;
        std::function<void(PhysicsBody*)> change;
        // Tells whether the change has taken effect. It is asked twice, inside the handler right
        // after the change and again once the frame is over.
        std::function<bool(PhysicsBody*)> done;
        bool differsDuringStep = true; // whether `done` tells the state before from the one after
    };
    const Case cases[] = {
        {"removeAllShapes", [](PhysicsBody* b) { b->removeAllShapes(); },
         [](PhysicsBody* b) { return b->getShapes().empty(); }},
        {"removeShape", [](PhysicsBody* b) { b->removeShape(b->getFirstShape()); },
         [](PhysicsBody* b) { return b->getShapes().empty(); }},
        {"addShape", [](PhysicsBody* b) { b->addShape(PhysicsShapeCircle::create(3)); },
         [](PhysicsBody* b) { return b->getShapes().size() == 2; }},
        {"setDynamic", [](PhysicsBody* b) { b->setDynamic(false); },
         [](PhysicsBody* b) { return !b->isDynamic(); }},
        {"setDynamic and back, then disabled",
         [](PhysicsBody* b) {
             b->setDynamic(false);
             b->setDynamic(true);
             b->setEnable(false);
             b->setEnable(true);
         },
         [](PhysicsBody* b) {
             // The flags alone could look right while chipmunk's space had lost the body, so the
             // space is asked as well after the switching to and fro.
             return b->isDynamic() && b->isEnabled() &&
                    cpSpaceContainsBody(b->getWorld()->getCPSpace(), b->getCPBody());
         },
         false},
        {"setResting", [](PhysicsBody* b) { b->setResting(true); }, [](PhysicsBody*) { return true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* ground = floor(0);
        physics::bodyOf(ground)->setContactTestBitmask(-1);
        Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 20));
        PhysicsBody* body = physics::bodyOf(ball);
        body->setContactTestBitmask(-1);
        body->setVelocity(Vec2(0, -100));
        int begins = 0;
        // Starts as true, so the expectation that it is false holds only if the handler really ran
        // and found the change still waiting.
        bool doneInHandler = true;
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [&](PhysicsContact&) {
            ++begins;
            c.change(body);
            doneInHandler = c.done(body);
            return true;
        };
        physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        // The ball has 15 points to fall at 100 a second, so the contact comes after about nine
        // frames. The loop stops with that very frame, and the check for `done` right after it
        // leaves no later step to make the change in.
        for (int i = 0; i < 60 && begins == 0; ++i)
            frame();
        ASSERT_EQ(begins, 1);
        if (c.differsDuringStep) {
            EXPECT_FALSE(doneInHandler) << "the body keeps its state during the step";
        }
        EXPECT_TRUE(c.done(body)) << "the change happened at the step's end";
        EXPECT_TRUE(world->getAllBodies().contains(body));
        frames(3);
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        ground->removeFromParent();
        ball->removeFromParent();
        frame();
    }
}

// A begin handler takes a body out of the world; taking it out ends its
// contact, whose separate handler changes the body again. That change waits
// until the world has done the removal, and the world ends as asked.
TEST_F(PhysicsTest, SeparateHandlersRunByARemovalChangeTheBodyAfterIt)
{
    struct Removal
    {
        const char* name;
        std::function<void(Node*)> remove;
    };
    const Removal removals[] = {
        {"removeBody", [this](Node* node) { world->removeBody(physics::bodyOf(node)); }},
        {"removeFromParent", [](Node* node) { node->removeFromParent(); }},
    };
    struct Change
    {
        const char* name;
        std::function<void(PhysicsBody*)> change;
        // The state the body must end in, although it is out of the world by then. What the
        // separate handler asked is not lost with the removal: it applies to the body itself.
        bool enabled, dynamic;
        size_t shapes;
    };
    auto circle = [] { return PhysicsShapeCircle::create(3); };
    const Change changes[] = {
        {"setEnable(false)", [](PhysicsBody* b) { b->setEnable(false); }, false, true, 1},
        {"setEnable(false), setEnable(true)",
         [](PhysicsBody* b) {
             b->setEnable(false);
             b->setEnable(true);
         },
         true, true, 1},
        {"removeAllShapes", [](PhysicsBody* b) { b->removeAllShapes(); }, true, true, 0},
        {"removeShape", [](PhysicsBody* b) { b->removeShape(b->getFirstShape()); }, true, true, 0},
        {"addShape", [&](PhysicsBody* b) { b->addShape(circle()); }, true, true, 2},
        {"removeAllShapes, addShape",
         [&](PhysicsBody* b) {
             b->removeAllShapes();
             b->addShape(circle());
         },
         true, true, 1},
        {"setEnable(false), removeAllShapes, setEnable(true)",
         [](PhysicsBody* b) {
             b->setEnable(false);
             b->removeAllShapes();
             b->setEnable(true);
         },
         true, true, 0},
        {"setDynamic(false)", [](PhysicsBody* b) { b->setDynamic(false); }, true, false, 1},
        {"setDynamic(false), setDynamic(true)",
         [](PhysicsBody* b) {
             b->setDynamic(false);
             b->setDynamic(true);
         },
         true, true, 1},
        {"setResting(true)", [](PhysicsBody* b) { b->setResting(true); }, true, true, 1},
        {"removeFromWorld", [](PhysicsBody* b) { b->removeFromWorld(); }, true, true, 1},
    };
    world->setGravity(Vec2(0, -100));
    for (const Removal& removal : removals) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(removal.name) + " in begin, " + c.name + " in separate");
            Node* ground = floor(0);
            physics::bodyOf(ground)->setContactTestBitmask(1);
            Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 20));
            PhysicsBody* body = physics::bodyOf(ball);
            body->setContactTestBitmask(1);
            body->setVelocity(Vec2(0, -100));
            body->retain(); // the node going may free it
            int begins = 0, separates = 0;
            auto* listener = EventListenerPhysicsContact::create();
            listener->onContactBegin = [&](PhysicsContact&) {
                // Only the first begin removes, so each case has one removal and the single
                // contact it ends.
                if (begins++ == 0)
                    removal.remove(ball);
                return true;
            };
            listener->onContactSeparate = [&](PhysicsContact&) {
                // Only the first separate makes the change; should the change end a contact
                // itself, the case is not run again from within.
                if (separates++ == 0)
                    c.change(body);
            };
            physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
            for (int i = 0; i < 60 && begins == 0; ++i)
                frame();
            ASSERT_EQ(begins, 1);
            EXPECT_EQ(separates, 1) << "the removal ended the contact";
            frames(5);
            EXPECT_EQ(body->getWorld(), nullptr);
            EXPECT_FALSE(world->getAllBodies().contains(body));
            // The change came after the removal was asked, but none of the changes asks for the
            // world, so neither the world's list nor chipmunk's space may hold the body again.
            EXPECT_FALSE(cpSpaceContainsBody(world->getCPSpace(), body->getCPBody()));
            EXPECT_EQ(body->isEnabled(), c.enabled);
            EXPECT_EQ(body->isDynamic(), c.dynamic);
            EXPECT_EQ(body->getShapes().size(), c.shapes);
            for (PhysicsShape* shape : body->getShapes()) {
                EXPECT_EQ(shape->getBody(), body);
                // The shapes the body still has, or was given meanwhile, must not sit in the space
                // while their body is outside it.
                for (cpShape* part : shape->getCPShapes())
                    EXPECT_EQ(cpShapeGetSpace(part), nullptr);
            }
            EXPECT_TRUE(world->getAllBodies().contains(physics::bodyOf(ground)));
            physicsScene->getEventDispatcher()->removeEventListener(listener);
            physicsScene->removeAllChildren();
            body->release();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
        }
    }
}

// A body joins the world with its node: a joint added while a body's node
// is off the scene, or a body has none, waits for it, instead of pulling
// the body in without it.
TEST_F(PhysicsTest, AJointOfABodyWhoseNodeIsOffTheSceneWaitsForIt)
{
    // `off` carries body a and stays out of the scene at first. `on` carries b in the scene, and
    // stays null in the runs in which b has no node at all.
    struct Setup
    {
        Node *off, *on;
        PhysicsBody *a, *b;
        PhysicsJoint* joint;
    };
    struct Case
    {
        const char* name;
        std::function<void(PhysicsWorld*, Setup&)> whileOff;
        bool joins; // once the node is on the scene
        // Joints that body a still lists after the asks: 1 while the joint exists, joined or not,
        // and 0 once it was removed for good.
        size_t jointsOfA;
    };
    const Case cases[] = {
        {"added", [](PhysicsWorld* w, Setup& s) { w->addJoint(s.joint); }, true, 1},
        {"added twice",
         [](PhysicsWorld* w, Setup& s) {
             w->addJoint(s.joint);
             w->addJoint(s.joint);
         },
         true, 1},
        {"added, then taken out",
         [](PhysicsWorld* w, Setup& s) {
             w->addJoint(s.joint);
             // With false the joint is only taken out and stays attached to its bodies. The next
             // case leaves the argument away, which removes the joint for good.
             w->removeJoint(s.joint, false);
         },
         false, 1},
        {"added, then removed for good",
         [](PhysicsWorld* w, Setup& s) {
             w->addJoint(s.joint);
             w->removeJoint(s.joint);
         },
         false, 0},
        {"added, then all removed for good",
         [](PhysicsWorld* w, Setup& s) {
             w->addJoint(s.joint);
             w->removeAllJoints();
         },
         false, 0},
        {"added, then switched off",
         [](PhysicsWorld* w, Setup& s) {
             w->addJoint(s.joint);
             s.joint->setEnable(false);
         },
         false, 1},
    };
    for (const bool otherFree : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (otherFree ? ", the other body in no node" : ""));
            Setup s{};
            s.off = Node::create();
            s.off->retain();
            s.a = PhysicsBody::createCircle(5);
            s.a->retain();
            physics::setBody(s.off, s.a);
            s.off->setPosition(Vec2(0, 100));
            if (otherFree) {
                s.b = PhysicsBody::createCircle(5);
            } else {
                s.on = place(PhysicsBody::createCircle(5), Vec2(40, 100));
                s.b = physics::bodyOf(s.on);
            }
            s.b->retain();
            s.joint = PhysicsJointDistance::construct(s.a, s.b, Vec2::ZERO, Vec2::ZERO);
            c.whileOff(world, s);
            // Two steps with the joint waiting: neither the joint nor the body off the scene may
            // slip into the world through them.
            frames(2);
            EXPECT_EQ(s.a->getWorld(), nullptr) << "the body waits for its node";
            EXPECT_EQ(s.b->getWorld(), otherFree ? nullptr : world);
            EXPECT_TRUE(world->getAllJoints().empty());
            expectNoBodyWithoutANode(world);
            // Fatal because the same number tells further down whether the joint may still be
            // read.
            ASSERT_EQ(s.a->getJoints().size(), c.jointsOfA);

            // This is the event that the joint waits for. Its other body must have a running node
            // too, so the joint joins here only in the runs in which b sits on `on`.
            physicsScene->addChild(s.off);
            frame();
            EXPECT_EQ(s.a->getWorld(), world) << "it joined with its node";
            // A body without a node joins by no joint: the joint waits for it.
            const bool joins = c.joins && !otherFree;
            EXPECT_EQ(world->getAllJoints().size(), joins ? 1u : 0u);
            EXPECT_EQ(s.b->getWorld(), otherFree ? nullptr : world);
            if (joins) {
                EXPECT_EQ(s.joint->getWorld(), world);
            }
            // The order of the two conditions matters: in the cases that removed the joint for
            // good jointsOfA is 0, and the pointer must not be read any more.
            if (c.jointsOfA == 1 && !s.joint->isEnabled()) {
                s.joint->setEnable(true);
                EXPECT_EQ(s.joint->getWorld(), otherFree ? nullptr : world) << "switched on, it joins";
            }
            frames(2);
            world->removeAllJoints();
            physicsScene->removeAllChildren();
            frame();
            EXPECT_TRUE(world->getAllBodies().empty());
            s.off->release();
            s.a->release();
            s.b->release();
        }
    }
}

// Chipmunk files static shapes in a tree that it walks recursively on each
// insertion. Segments added one after the other along a line would deepen it
// by a level each (quadratic work for a chain, and a query of it as long as
// the chain); a chain's segments go in so that it stays about log n deep.
// The work is bounded by running the add on a thread whose stack holds a
// tree some hundreds of levels deep, not one as deep as the chain is long.
TEST_F(PhysicsTest, ALongEdgeChainJoinsTheWorldInATreeOfBoundedDepth)
{
    constexpr int kPoints = 50000;
    constexpr float kSpacing = 2;
    // What the thread hands back. The checks are made on the main thread after the join, so no
    // assertion runs on the small stack.
    struct Run
    {
        float ballY = 0;
        size_t bodies = 0;
    } run;
    // A world of its own, without a scene: nothing else runs while this
    // thread does (the main thread waits for it).
    auto body = [](void* out) -> void* {
        auto* result = static_cast<Run*>(out);
        PhysicsWorld world(nullptr);
        world.setGravity(Vec2(0, -100));
        std::vector<Vec2> points;
        // The points lie 2 apart, with heights of 0 and 1 in turn, which makes a chain of 49999
        // segments along one line, about 100000 points long.
        for (int i = 0; i < kPoints; ++i)
            points.emplace_back(i * kSpacing, static_cast<float>(i % 2));
        PhysicsBody* chain = PhysicsBody::createEdgeChain(points.data(), kPoints, PhysicsMaterial(0, 0, 1), 0);
        PhysicsBody* ball = PhysicsBody::createCircle(5, PhysicsMaterial(1, 0, 1));
        // The ball hangs above the tenth point from the end, at x = 99980. It has to find its
        // ground among the segments that were given last.
        ball->setPosition(Vec2((kPoints - 10) * kSpacing, 30));
        world.addBody(chain);
        world.addBody(ball);
        // Each step asks the tree for what lies near the ball, on the same small stack that had to
        // carry the insertion of the chain.
        for (int i = 0; i < 120; ++i)
            world.step(1.0f / 60);
        result->ballY = ball->getPosition().y;
        result->bodies = world.getAllBodies().size();
        // Taking the chain out again walks the tree as well, so the removal is held to the same
        // depth.
        world.removeBody(chain);
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
    // The thread writes into `run`, so nothing may be read from it before the thread has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.bodies, 2u);
    // The surface lies between 0 and 1 and the ball has a radius of 5, so it rests at about 5 to
    // 6. The bounds leave a point on either side, and a ball that fell through would be far below
    // them.
    EXPECT_GT(run.ballY, 4.0f) << "the ball rests on the chain's far end";
    EXPECT_LT(run.ballY, 7.0f);
}

// Whatever order a handler asks them in, the waiting changes of a body's
// switch, shapes and world leave chipmunk's space holding exactly the
// enabled bodies of the world and their shapes.
TEST_F(PhysicsTest, ChangesOfOneHandlerLeaveTheSpaceAsTheWorldIs)
{
    struct Case
    {
        const char* name;
        std::function<void(PhysicsWorld*, PhysicsBody*)> ask;
    };
    auto circle = [] { return PhysicsShapeCircle::create(3); };
    const Case cases[] = {
        {"removeAllShapes, setEnable(false)",
         [](PhysicsWorld*, PhysicsBody* b) {
             b->removeAllShapes();
             b->setEnable(false);
         }},
        {"addShape, setEnable(false)",
         [&](PhysicsWorld*, PhysicsBody* b) {
             b->addShape(circle());
             b->setEnable(false);
         }},
        {"setEnable(false), addShape, setEnable(true)",
         [&](PhysicsWorld*, PhysicsBody* b) {
             b->setEnable(false);
             b->addShape(circle());
             b->setEnable(true);
         }},
        {"removeShape, setEnable(false), setEnable(true)",
         [](PhysicsWorld*, PhysicsBody* b) {
             b->removeShape(b->getFirstShape());
             b->setEnable(false);
             b->setEnable(true);
         }},
        {"removeBody, setEnable(false)",
         [](PhysicsWorld* w, PhysicsBody* b) {
             w->removeBody(b);
             b->setEnable(false);
         }},
        {"setEnable(false), removeBody, setEnable(true)",
         [](PhysicsWorld* w, PhysicsBody* b) {
             b->setEnable(false);
             w->removeBody(b);
             b->setEnable(true);
         }},
        {"removeBody, addShape, addBody",
         [&](PhysicsWorld* w, PhysicsBody* b) {
             w->removeBody(b);
             b->addShape(circle());
             w->addBody(b);
         }},
    };
    for (const bool inHandler : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inHandler ? ", in a contact handler" : ", in a scheduled function"));
            Node* ground = floor(0);
            physics::bodyOf(ground)->setContactTestBitmask(1);
            Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 4));
            PhysicsBody* body = physics::bodyOf(ball);
            body->setContactTestBitmask(1);
            body->retain();
            ASSERT_EQ(askOnce(inHandler, [&] { c.ask(world, body); }), 1);
            frame();
            // The expected state is worked out from the body itself and not listed by case: in the
            // space when it is in the world and switched on, otherwise not. Both kinds of run are
            // held to this one rule.
            const bool inWorld = body->getWorld() == world;
            const bool inSpace = inWorld && body->isEnabled();
            EXPECT_EQ(cpSpaceContainsBody(world->getCPSpace(), body->getCPBody()), inSpace);
            // The same rule for each part of each shape, including those added in the handler: a
            // body in the space without its shapes, or shapes left there without their body, would
            // show here.
            for (PhysicsShape* shape : body->getShapes())
                for (cpShape* part : shape->getCPShapes())
                    EXPECT_EQ(cpShapeGetSpace(part), inSpace ? world->getCPSpace() : nullptr);
            frames(3);
            physicsScene->removeAllChildren();
            // A body taken out by hand is no longer reached through its node, so the world is
            // emptied directly too before the next case.
            world->removeAllBodies();
            frame();
            EXPECT_FALSE(cpSpaceContainsBody(world->getCPSpace(), body->getCPBody()));
            body->release();
        }
    }
}

TEST_F(PhysicsTest, JointsKeepTheirConstraints)
{
    world->setGravity(Vec2(0, -100));
    PhysicsBody* anchor = PhysicsBody::createCircle(2);
    anchor->setDynamic(false);
    place(anchor, Vec2(0, 200));
    Node* swing = place(PhysicsBody::createCircle(5, PhysicsMaterial(1, 0, 0)), Vec2(80, 200));
    auto* distance = PhysicsJointDistance::construct(anchor, physics::bodyOf(swing), Vec2::ZERO, Vec2::ZERO);
    world->addJoint(distance);
    // The distance is taken from where the bodies stand when the joint is made: from (0, 200) to
    // (80, 200) is 80.
    EXPECT_NEAR(distance->getDistance(), 80, 0.01f);

    // It starts 20 away from the anchor, inside the allowed range of 10 to 30, so the joint has
    // nothing to correct at first and gravity then pulls the ball to the outer limit.
    Node* hanging = place(PhysicsBody::createCircle(5, PhysicsMaterial(1, 0, 0)), Vec2(-20, 200));
    auto* limit = PhysicsJointLimit::construct(anchor, physics::bodyOf(hanging), Vec2::ZERO, Vec2::ZERO, 10, 30);
    world->addJoint(limit);

    PhysicsBody* wheel = PhysicsBody::createCircle(5, PhysicsMaterial(1, 0, 0));
    // Without gravity the wheel puts no load on its pin, and with the pivot at its own centre the
    // motor can only turn it. Its place should therefore hardly change.
    wheel->setGravityEnable(false);
    place(wheel, Vec2(300, 200));
    auto* pin = PhysicsJointPin::construct(anchor, wheel, Vec2(300, 200));
    world->addJoint(pin);
    PhysicsBody* base = PhysicsBody::createCircle(2);
    base->setDynamic(false);
    place(base, Vec2(300, 0));
    world->addJoint(PhysicsJointMotor::construct(base, wheel, 2.0f));

    float worstDistance = 0;
    for (int i = 0; i < 120; ++i) {
        frame();
        const float d = physics::bodyOf(swing)->getPosition().distance(anchor->getPosition());
        // A share of the 80 points rather than points: the 0.01 allowed below is 0.8 of a point,
        // taken at the worst of the 120 frames.
        worstDistance = std::max(worstDistance, std::fabs(d - 80) / 80);
        const float l = physics::bodyOf(hanging)->getPosition().distance(anchor->getPosition());
        EXPECT_LE(l, 31.0f); // chipmunk's joints are soft by a fraction of a point
        EXPECT_GE(l, 9.0f);
    }
    EXPECT_LT(worstDistance, 0.01f);
    EXPECT_NEAR(wheel->getAngularVelocity(), -2.0f, 0.05f); // a simple motor drives B at -rate relative to A
    EXPECT_NEAR(wheel->getPosition().distance(Vec2(300, 200)), 0, 0.5f);
    // Distance, limit and pin all hang on the anchor. The motor turns the wheel against `base`, so
    // it is not in this list.
    EXPECT_EQ(anchor->getJoints().size(), 3u);

    world->removeJoint(distance);
    EXPECT_EQ(anchor->getJoints().size(), 2u);
    EXPECT_EQ(limit->getWorld(), world);
    world->removeBody(physics::bodyOf(hanging)); // takes its joints along
    // Of the three joints the distance joint was removed by itself and the limit went with its
    // body, which leaves the pin.
    EXPECT_EQ(anchor->getJoints().size(), 1u);
}

TEST_F(PhysicsTest, EveryJointKindJoinsAWorld)
{
    PhysicsBody* a = PhysicsBody::createCircle(5);
    PhysicsBody* b = PhysicsBody::createCircle(5);
    place(a, Vec2(0, 100));
    place(b, Vec2(40, 100));
    std::vector<PhysicsJoint*> joints = {
        PhysicsJointFixed::construct(a, b, Vec2(20, 100)),
        PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO),
        PhysicsJointPin::construct(a, b, Vec2::ZERO, Vec2(-40, 0)),
        PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO),
        PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 1),
        PhysicsJointGroove::construct(a, b, Vec2(0, 0), Vec2(50, 0), Vec2::ZERO),
        PhysicsJointRotarySpring::construct(a, b, 10, 1),
        PhysicsJointRotaryLimit::construct(a, b, -1, 1),
        PhysicsJointRatchet::construct(a, b, 0, 0.5f),
        PhysicsJointGear::construct(a, b, 0, 2),
        PhysicsJointMotor::construct(a, b, 1),
    };
    for (PhysicsJoint* joint : joints) {
        ASSERT_NE(joint, nullptr);
        world->addJoint(joint);
        EXPECT_EQ(joint->getWorld(), world);
    }
    // Made without a minimum and maximum, the limit takes the present distance of 40 as its
    // maximum. The spring below takes its rest length in the same way.
    EXPECT_NEAR(static_cast<PhysicsJointLimit*>(joints[1])->getMax(), 40, 0.01f);
    EXPECT_NEAR(static_cast<PhysicsJointSpring*>(joints[4])->getRestLength(), 40, 0.01f);
    frames(10);
    // A joint between a body and itself is refused by the factory.
    EXPECT_EQ(PhysicsJointPin::construct(a, a, Vec2::ZERO), nullptr);
    world->removeAllJoints();
    EXPECT_TRUE(a->getJoints().empty());
}

TEST_F(PhysicsTest, ARayCastReportsTheNearestHitFirst)
{
    world->setGravity(Vec2::ZERO);
    // The far box is added first, so the order of the hits must come from the distance along the
    // ray and not from the order in which the bodies joined.
    Node* far = place(PhysicsBody::createBox(Size(10, 10)), Vec2(80, 0));
    Node* near = place(PhysicsBody::createBox(Size(10, 10)), Vec2(30, 0));
    // A very short step lets chipmunk file the shapes at their places before they are searched;
    // without gravity nothing moves by it.
    world->step(0.001f);
    std::vector<PhysicsRayCastInfo> hits;
    world->rayCast(
        [&](PhysicsWorld&, const PhysicsRayCastInfo& info, void*) {
            hits.push_back(info);
            return true;
        },
        Vec2(0, 0), Vec2(100, 0), nullptr);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].shape, physics::bodyOf(near)->getFirstShape());
    // The near box is 10 wide around x = 30, so the ray enters at 25, a quarter of its 100 points.
    // The far one is entered at 75. The normal looks back towards the start of the ray.
    EXPECT_NEAR(hits[0].fraction, 0.25f, 0.001f);
    EXPECT_NEAR(hits[0].contact.x, 25, 0.01f);
    EXPECT_EQ(hits[0].normal, Vec2(-1, 0));
    EXPECT_EQ(hits[1].shape, physics::bodyOf(far)->getFirstShape());
    EXPECT_NEAR(hits[1].fraction, 0.75f, 0.001f);

    int calls = 0;
    // Answering false ends the search after the first hit, although two boxes lie on the ray.
    world->rayCast([&](PhysicsWorld&, const PhysicsRayCastInfo&, void*) { return ++calls, false; }, Vec2(0, 0),
                   Vec2(100, 0), nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(PhysicsTest, PointAndRectQueriesFindTheShapesThere)
{
    world->setGravity(Vec2::ZERO);
    Node* box = place(PhysicsBody::createBox(Size(20, 20)), Vec2(50, 50));
    Node* ball = place(PhysicsBody::createCircle(10), Vec2(55, 50));
    place(PhysicsBody::createCircle(5), Vec2(200, 200));
    world->step(0.001f);
    std::vector<PhysicsShape*> found;
    auto collect = [&](PhysicsWorld&, PhysicsShape& shape, void*) {
        found.push_back(&shape);
        return true;
    };
    // (52, 50) lies in the box, which spans 40 to 60, and 3 points from the centre of the ball,
    // whose radius is 10, so both shapes are found.
    world->queryPoint(collect, Vec2(52, 50), nullptr);
    EXPECT_EQ(found.size(), 2u);
    found.clear();
    // The rectangle reaches from 30 to 42 on both axes and covers a corner of the box, which
    // begins at 40. The ball begins at x = 45 and stays outside.
    world->queryRect(collect, Rect(30, 30, 12, 12), nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], physics::bodyOf(box)->getFirstShape());
    // x = 64 is beyond the box's edge at 60 but only 9 points from the ball's centre, so the ball
    // alone is found.
    EXPECT_EQ(world->getShapes(Vec2(64, 50)).size(), 1u);
    EXPECT_EQ(world->getShape(Vec2(64, 50)), physics::bodyOf(ball)->getFirstShape());
    EXPECT_EQ(world->getShape(Vec2(-100, -100)), nullptr);
    EXPECT_TRUE(physics::bodyOf(box)->getFirstShape()->containsPoint(Vec2(41, 59)));
    EXPECT_FALSE(physics::bodyOf(box)->getFirstShape()->containsPoint(Vec2(39, 59)));
}

TEST_F(PhysicsTest, NodesAndBodiesFollowEachOther)
{
    world->setGravity(Vec2::ZERO);
    Node* parent = Node::create();
    parent->setPosition(Vec2(100, 100));
    physicsScene->addChild(parent);
    Node* node = place(PhysicsBody::createBox(Size(10, 10)), Vec2(10, 20), parent);
    PhysicsBody* body = physics::bodyOf(node);
    EXPECT_EQ(body->getWorld(), world);
    // The body is at its place as soon as the node is added, before any step: the parent's (100,
    // 100) plus the node's (10, 20).
    EXPECT_EQ(body->getPosition(), Vec2(110, 120));

    node->setPosition(Vec2(30, 40));
    node->setRotation(90);
    // Moving the node does not move the body at once. The next step takes the new place and turn
    // over from the node.
    frame();
    EXPECT_EQ(body->getPosition(), Vec2(130, 140));
    EXPECT_NEAR(body->getRotation(), 90, 0.001f);

    body->setVelocity(Vec2(60, 0));
    body->setAngularVelocity(0);
    frames(60);
    // A second at 60 points a second adds 60 to the node's x of 30 within its parent, while the
    // body itself goes from 130 to 190.
    EXPECT_NEAR(node->getPositionX(), 90, 0.01f);
    EXPECT_NEAR(node->getPositionY(), 40, 0.01f);
    EXPECT_NEAR(node->getRotation(), 90, 0.001f);

    body->retain(); // the node, its last owner, goes with its parent
    node->removeFromParent();
    // Outside a step the body leaves together with its node, without a frame in between.
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(body->getNode(), nullptr);
    EXPECT_EQ(world->getAllBodies().size(), 0u);
    body->release();
}

// A body is placed in its scene's own space: through its node's parents
// (moved, scaled, turned), never through the scene's own transform, which a
// transition scales, turns, flips and moves, also by a camera on it, nor
// through one that shows the scene as a line. A step writes the body back
// to its node through the same parents.
TEST_F(PhysicsTest, BodiesArePlacedInTheirScenesOwnSpaceWhateverShowsTheScene)
{
    world->setGravity(Vec2::ZERO);
    Node* layer = Node::create();
    layer->setPosition(100, 50);
    layer->setScale(2);
    layer->setRotation(90); // clockwise: the layer's X axis points down the scene
    physicsScene->addChild(layer);
    Node* nested = place(PhysicsBody::createBox(Size(10, 10)), Vec2(10, 0), layer);
    nested->setRotation(15);
    Node* plain = place(PhysicsBody::createBox(Size(10, 10)), Vec2(300, 200));
    PhysicsBody* nestedBody = physics::bodyOf(nested);
    PhysicsBody* plainBody = physics::bodyOf(plain);
    // Fills the 2 by 2 part of a matrix stored by columns: (a, b) is where the X axis goes and (c,
    // d) where the Y axis goes. flat(-1, 0, 0, 1) mirrors X, and flat(0, 0, 0, 1) presses the
    // scene into a line, which has no inverse.
    auto flat = [](float a, float b, float c, float d) {
        Mat4 m;
        m.m[0] = a;
        m.m[1] = b;
        m.m[4] = c;
        m.m[5] = d;
        return m;
    };
    struct Shown
    {
        const char* name;
        std::function<void(Scene*)> show;
    };
    const Shown shows[] = {
        {"as it is", [](Scene*) {}},
        {"scaled to 0.001", [](Scene* s) { s->setScale(0.001f); }},
        {"scaled to 0", [](Scene* s) { s->setScale(0); }},
        {"mirrored", [](Scene* s) { s->setScaleX(-1); }},
        {"turned", [](Scene* s) { s->setRotation(135); }},
        {"moved", [](Scene* s) { s->setPosition(480, -320); }},
        {"scaled about its middle", [](Scene* s) { s->setAnchorPoint(Vec2(0.5f, 0.5f)); s->setScale(3); }},
        {"mirrored by a camera", [&](Scene* s) { const Mat4 m = flat(-1, 0, 0, 1); s->setAdditionalTransform(&m); }},
        {"edge on to a camera", [&](Scene* s) { const Mat4 m = flat(0, 0, 0, 1); s->setAdditionalTransform(&m); }},
    };
    // Takes back all that any of the cases may set, not only what the last one did, so each case
    // starts from a plain scene.
    auto unshow = [](Scene* s) {
        s->setScale(1);
        s->setRotation(0);
        s->setPosition(0, 0);
        s->setAnchorPoint(Vec2::ZERO);
        s->setAdditionalTransform(nullptr);
    };
    // The layer takes (10, 0) to (100, 50) + 2 * (0, -10).
    const Vec2 nestedAt(100, 30), plainAt(300, 200);
    for (const Shown& shown : shows) {
        SCOPED_TRACE(shown.name);
        shown.show(physicsScene);
        // A few steps with the scene shown this way and nothing moving. If the scene's own
        // transform were used on the way to the body or back, the places would shift or, at a
        // scale of 0, be lost.
        frames(3);
        EXPECT_NEAR(nestedBody->getPosition().distance(nestedAt), 0, 1e-3f);
        EXPECT_NEAR(nestedBody->getRotation(), 105, 1e-3f) << "the node's turn and its layer's";
        EXPECT_NEAR(plainBody->getPosition().distance(plainAt), 0, 1e-3f);
        EXPECT_NEAR(nested->getPosition().distance(Vec2(10, 0)), 0, 1e-3f);
        EXPECT_NEAR(nested->getRotation(), 15, 1e-3f);
        EXPECT_NEAR(plain->getPosition().distance(plainAt), 0, 1e-3f);
        // Moving, the body takes its node along its layer's axes.
        nestedBody->setVelocity(Vec2(0, 60));
        frames(60);
        nestedBody->setVelocity(Vec2::ZERO);
        EXPECT_NEAR(nestedBody->getPosition().distance(Vec2(100, 90)), 0, 0.01f);
        // The body rose 60 in the scene, from 30 to 90. The layer's X axis points down and is
        // doubled, so 60 up is 30 back along it: 10 - 30 = -20. The node's Y does not change.
        EXPECT_NEAR(nested->getPosition().distance(Vec2(-20, 0)), 0, 0.01f);
        EXPECT_NEAR(nested->getRotation(), 15, 1e-3f);
        nested->setPosition(10, 0);
        unshow(physicsScene);
    }
}

// A dynamic body on a node below other bodies' nodes moves as its own body
// says, wherever theirs go: it falls as a lone body does, and its node
// shows where its body is.
TEST_F(PhysicsTest, ABodyBelowAnotherBodysNodeMovesAsItsOwnBodySays)
{
    struct Case
    {
        const char* name;
        int bodiesAbove;     // bodies on the nodes above it, one a level
        bool plainBetween;   // a node without a body between it and them
        bool parentSideways; // the nearest body above has no gravity, moves sideways and turns
    };
    const Case cases[] = {
        {"below a falling body", 1, false, false},
        {"below two falling bodies", 2, false, false},
        {"below a plain node below a falling body", 1, true, false},
        {"below a body moving sideways and turning", 1, false, true},
    };
    world->setGravity(Vec2(0, -100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* lone = place(PhysicsBody::createCircle(5), Vec2(400, 300));
        Node* parent = physicsScene;
        Vec2 at(100, 300); // where the next node is put in its parent
        std::vector<Node*> carriers;
        // Only the nodes are made here, each 30 points along from the one above. Their bodies
        // follow once the child's body is in the world.
        for (int level = 0; level < c.bodiesAbove; ++level) {
            parent = place(nullptr, at, parent);
            carriers.push_back(parent);
            at = Vec2(30, 0);
        }
        if (c.plainBetween)
            parent = place(nullptr, at, parent);
        PhysicsBody* childBody = PhysicsBody::createCircle(5);
        Node* child = place(childBody, Vec2(30, 0), parent);
        // The bodies above join the world after it, nearest first, as they
        // may when a script sets them last.
        PhysicsBody* nearest = nullptr;
        for (auto carrier = carriers.rbegin(); carrier != carriers.rend(); ++carrier) {
            PhysicsBody* body = PhysicsBody::createCircle(5);
            physics::setBody(*carrier, body);
            nearest = nearest ? nearest : body;
        }
        if (c.parentSideways) {
            nearest->setGravityEnable(false);
            nearest->setVelocity(Vec2(50, 0));
            nearest->setAngularVelocity(1);
        }
        // The bodies may cross each other's way as they fall and turn. With no collisions each
        // moves by its own velocity and gravity alone, which is what gets compared.
        for (PhysicsBody* body : world->getAllBodies())
            body->setCollisionBitmask(0);
        // One frame puts all bodies in place before the start is noted, so the drop measured
        // belongs to the 60 frames after it.
        frame();
        const Vec2 start = childBody->getPosition();
        const float loneStart = physics::bodyOf(lone)->getPosition().y;
        frames(60);
        const float loneDrop = loneStart - physics::bodyOf(lone)->getPosition().y;
        // The lone ball should fall about 51 points. The check makes sure that there is a fall to
        // compare with, since two bodies that never moved would agree too.
        ASSERT_GT(loneDrop, 40);
        EXPECT_NEAR(start.y - childBody->getPosition().y, loneDrop, 0.01f);
        EXPECT_NEAR(childBody->getPosition().x, start.x, 0.01f);
        // Sent through all its parents, the node must come out where its body is, so the motion of
        // the parents has to be taken out again when the body is written back.
        EXPECT_LT(child->convertToWorldSpace(Vec2::ZERO).distance(childBody->getPosition()), 0.01f)
            << "its node shows it there";
        lone->removeFromParent();
        // Climbs to the branch's topmost node below the scene, so that removing it takes all the
        // carriers and bodies of this case along.
        Node* top = child;
        while (top->getParent() != physicsScene)
            top = top->getParent();
        top->removeFromParent();
    }
}

// A scene with physics, a floor at y = 100 and a ball above it (the two
// bounce by the ball's restitution); the contacts heard (begin answering
// `answer`) go into `heard` by the world's step.
struct ContactScene
{
    // Builds the scene but does not show it; a test hands it to the director, directly or in a
    // transition. The world steps only once the scene runs, so the step numbers noted start from
    // that moment.
    ContactScene(float restitution, bool answer)
    {
        scene = physics::createSceneWithPhysics();
        // The destructor gives this reference back. It keeps the scene alive when the director
        // drops it while the object is still in use.
        scene->retain();
        PhysicsWorld* world = physics::worldOf(scene);
        world->setGravity(Vec2(0, -800));
        world->setDebugDraw(&counter);
        world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
        Node* floor = Node::create();
        auto* floorBody = PhysicsBody::createEdgeSegment(Vec2(-1000, 100), Vec2(1000, 100),
                                                         PhysicsMaterial(0, 1, 0.5f), 0);
        floorBody->setContactTestBitmask(1);
        physics::setBody(floor, floorBody);
        scene->addChild(floor);
        ball = Node::create();
        ball->setPosition(240, 160);
        auto* ballBody = PhysicsBody::createCircle(5, PhysicsMaterial(1, restitution, 0.5f));
        ballBody->setContactTestBitmask(1);
        physics::setBody(ball, ballBody);
        scene->addChild(ball);
        auto* listener = EventListenerPhysicsContact::create();
        // Listeners hear the contacts of every world: the scene shown before
        // this one may still run.
        auto ours = [this](const PhysicsContact& contact) {
            // Tells the contacts of this scene from others by the world that one of the bodies is
            // in.
            return contact.getShapeA()->getBody()->getWorld() == physics::worldOf(scene);
        };
        listener->onContactBegin = [this, answer, ours](PhysicsContact& contact) {
            if (ours(contact))
                heard.push_back(std::to_string(counter.steps) + " begin");
            // A contact of another scene is always let through, so `answer` changes nothing
            // outside this one.
            return answer || !ours(contact);
        };
        listener->onContactSeparate = [this, ours](PhysicsContact& contact) {
            if (ours(contact))
                heard.push_back(std::to_string(counter.steps) + " separate");
        };
        scene->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
        // Kept for the destructor, which has to remove the listener itself, as the handlers point
        // into this object.
        this->listener = listener;
    }
    ~ContactScene()
    {
        // The director may hold the scene a little longer than this object lives. The listener and
        // the step counter are therefore taken off before the reference is given back.
        scene->getEventDispatcher()->removeEventListener(listener);
        PhysicsWorld* world = physics::worldOf(scene);
        world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
        world->setDebugDraw(nullptr);
        scene->release();
    }
    // The handlers keep this object's address and the world that of its counter. A copy would
    // leave both pointing at the first object.
    ContactScene(const ContactScene&) = delete;
    ContactScene& operator=(const ContactScene&) = delete;

    Scene* scene = nullptr;
    Node* ball = nullptr;
    EventListener* listener = nullptr;
    StepCounter counter;
    std::vector<std::string> heard;
};

// Contacts reach their listeners while a transition brings the physics
// scene in (input stays off meanwhile): a begin that answers false lets the
// ball through the floor, and a bouncing ball's begins and separates are
// heard at the steps they are heard at without a transition.
TEST_F(PhysicsTest, ContactsReachTheirListenersWhileATransitionShowsTheScene)
{
    struct Kind
    {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> make;
    };
    const Kind kinds[] = {
        {"Fade", [](float t, Scene* s) -> TransitionScene* { return TransitionFade::create(t, s); }},
        {"MoveInL", [](float t, Scene* s) -> TransitionScene* { return TransitionMoveInL::create(t, s); }},
        {"SlideInL", [](float t, Scene* s) -> TransitionScene* { return TransitionSlideInL::create(t, s); }},
        {"ZoomFlipX", [](float t, Scene* s) -> TransitionScene* { return TransitionZoomFlipX::create(t, s); }},
        {"CrossFade", [](float t, Scene* s) -> TransitionScene* { return TransitionCrossFade::create(t, s); }},
    };
    // The bounces as heard with no transition.
    std::vector<std::string> straight;
    {
        ContactScene bouncing(0.5f, true);
        director->replaceScene(bouncing.scene);
        // Counts steps and not frames: how long it takes until the scene runs may differ between
        // the ways of showing it, but the ball's path depends on the steps alone.
        for (int i = 0; i < 200 && bouncing.counter.steps < 60; ++i)
            frame();
        straight = bouncing.heard;
        // Without several bounces the comparison below would have little to compare.
        ASSERT_GE(std::count_if(straight.begin(), straight.end(),
                                [](const std::string& e) { return e.find("begin") != std::string::npos; }),
                  3);
    }
    // The scene shown between the levels.
    Scene* menu = Scene::create();
    menu->retain();
    // Shows `scene` through `kind`, and, once the checks ran, until it ends.
    auto showThrough = [&](const Kind& kind, float duration, Scene* scene, const std::function<void()>& checks) {
        director->replaceScene(kind.make(duration, scene));
        // The checks run while the transition is still under way; only then is it left to finish.
        checks();
        for (int i = 0; i < 300 && director->getRunningScene() != scene; ++i)
            frame();
        ASSERT_EQ(director->getRunningScene(), scene);
        // Moves the director away from the tested scene, so that the scene is no longer shown when
        // its owner goes out of scope.
        director->replaceScene(menu);
        frames(2);
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ContactScene passing(0, false);
        showThrough(kind, 1, passing.scene, [&] {
            frames(5);
            ASSERT_NE(dynamic_cast<TransitionScene*>(director->getRunningScene()), nullptr);
            EXPECT_FALSE(director->getEventDispatcher()->isEnabled()) << "input stays off";
            // With the five before they make 50 frames, less than the 60 of a one-second
            // transition, so what is checked next still happens during it.
            frames(45);
            ASSERT_NE(dynamic_cast<TransitionScene*>(director->getRunningScene()), nullptr);
            EXPECT_LT(passing.ball->getPositionY(), 80) << "through the floor";
            // The number is that of the steps finished before. The centre has to drop 55 points to
            // touch: at 800 / 3600 a step squared that takes 23 steps, so 22 were done. It leaves
            // the line when it is 5 below it, after a drop of 65, in the 25th step.
            EXPECT_EQ(passing.heard, (std::vector<std::string>{"22 begin", "24 separate"}));
        });
        ContactScene bouncing(0.5f, true);
        // Two seconds are 120 frames, twice the 60 steps that are compared, so the transition is
        // still running when they are done.
        showThrough(kind, 2, bouncing.scene, [&] {
            for (int i = 0; i < 200 && bouncing.counter.steps < 60; ++i)
                frame();
            ASSERT_NE(dynamic_cast<TransitionScene*>(director->getRunningScene()), nullptr);
            EXPECT_EQ(bouncing.heard, straight);
        });
    }
    menu->release();
}

TEST_F(PhysicsTest, BodiesTakeTheMassOfTheirShapes)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 20));
    // The mass is the density of 0.1 times the area of 10 * 20. Adding a circle of density 1 and
    // radius 2 adds its area of 4 pi, and removing it takes the same amount off again.
    EXPECT_FLOAT_EQ(body->getMass(), 0.1f * 200);
    EXPECT_FLOAT_EQ(body->getFirstShape()->getRestitution(), 0.5f);
    auto* circle = PhysicsShapeCircle::create(2, PhysicsMaterial(1, 0, 0));
    body->addShape(circle);
    EXPECT_NEAR(body->getMass(), 20 + 4 * M_PI, 1e-3);
    body->removeShape(circle);
    EXPECT_FLOAT_EQ(body->getMass(), 20);
    EXPECT_EQ(circle->getBody(), nullptr);
    EXPECT_EQ(PhysicsBody::create(3, 7)->getMoment(), 7);
    EXPECT_FLOAT_EQ(PhysicsShapeCircle::calculateArea(1), static_cast<float>(M_PI));
}

TEST_F(PhysicsTest, ShapeFactoriesRefuseTooFewPoints)
{
    // A right triangle with an area of 50. The factories read as many of its points as they are
    // told, so one array serves the cases with too few and those with enough.
    const Vec2 points[3] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, 10)};
    EXPECT_EQ(PhysicsShapePolygon::create(points, 2), nullptr);
    EXPECT_EQ(PhysicsShapeEdgeChain::create(points, 1), nullptr);
    EXPECT_EQ(PhysicsShapeEdgePolygon::create(nullptr, 0), nullptr);
    EXPECT_EQ(PhysicsBody::createPolygon(points, 0), nullptr);
    auto* polygon = PhysicsShapePolygon::create(points, 3);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->getPointsCount(), 3);
    // An index beyond the last point answers the zero vector and reads nothing outside the
    // polygon.
    EXPECT_EQ(polygon->getPoint(5), Vec2::ZERO);
    EXPECT_FLOAT_EQ(polygon->getArea(), 50);
    auto* chain = PhysicsShapeEdgeChain::create(points, 3);
    EXPECT_EQ(chain->getPointsCount(), 3);
    EXPECT_EQ(PhysicsShapeEdgeBox::create(Size(4, 4))->getPointsCount(), 4);
    EXPECT_EQ(PhysicsShapeBox::create(Size(4, 6))->getSize(), Size(4, 6));
}

// Joint values, steps and speeds that chipmunk would abort the program on
// (or would take and turn every position into no number): each is refused
// with one log line, the joint or the world as it was, the world steps on.
TEST_F(PhysicsTest, JointValuesStepsSpeedsAndSubstepsThatWouldAbortOrHangAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using State = std::vector<float>;
    auto spring = [](PhysicsJoint* j) {
        auto* s = static_cast<PhysicsJointSpring*>(j);
        return State{s->getStiffness(), s->getDamping(), s->getRestLength(), s->getAnchr1().x, s->getAnchr2().x,
                     s->getMaxForce()};
    };
    auto gear = [](PhysicsJoint* j) {
        auto* g = static_cast<PhysicsJointGear*>(j);
        return State{g->getRatio(), g->getPhase()};
    };
    auto limit = [](PhysicsJoint* j) {
        auto* l = static_cast<PhysicsJointLimit*>(j);
        return State{l->getMin(), l->getMax(), l->getAnchr1().x};
    };
    auto groove = [](PhysicsJoint* j) {
        auto* g = static_cast<PhysicsJointGroove*>(j);
        return State{g->getGrooveA().x, g->getGrooveA().y, g->getGrooveB().x, g->getGrooveB().y, g->getAnchr2().x};
    };
    auto rotarySpring = [](PhysicsJoint* j) {
        auto* r = static_cast<PhysicsJointRotarySpring*>(j);
        return State{r->getRestAngle(), r->getStiffness(), r->getDamping()};
    };
    auto rotaryLimit = [](PhysicsJoint* j) {
        auto* r = static_cast<PhysicsJointRotaryLimit*>(j);
        return State{r->getMin(), r->getMax()};
    };
    auto ratchet = [](PhysicsJoint* j) {
        auto* r = static_cast<PhysicsJointRatchet*>(j);
        return State{r->getPhase(), r->getRatchet()};
    };
    auto distance = [](PhysicsJoint* j) { return State{static_cast<PhysicsJointDistance*>(j)->getDistance()}; };
    auto motor = [](PhysicsJoint* j) { return State{static_cast<PhysicsJointMotor*>(j)->getRate()}; };
    using Make = std::function<PhysicsJoint*(PhysicsBody*, PhysicsBody*)>;
    const Make makeSpring = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 1);
    };
    const Make makeGear = [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointGear::construct(a, b, 0, 2); };
    const Make makeLimit = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 50);
    };
    const Make makeGroove = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointGroove::construct(a, b, Vec2(0, 0), Vec2(50, 0), Vec2::ZERO);
    };
    const Make makeRotarySpring = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointRotarySpring::construct(a, b, 10, 1);
    };
    const Make makeRotaryLimit = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointRotaryLimit::construct(a, b, -1, 1);
    };
    const Make makeRatchet = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointRatchet::construct(a, b, 0, 0.5f);
    };
    const Make makeDistance = [](PhysicsBody* a, PhysicsBody* b) {
        return PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    };
    const Make makeMotor = [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointMotor::construct(a, b, 1); };
    struct Case
    {
        const char* name;
        Make make;
        // The values of the joint as a list of floats, read before and after the refused call.
        // Comparing the lists shows not only that the value was refused but that the others beside
        // it did not change.
        std::function<State(PhysicsJoint*)> state;
        std::function<void(PhysicsJoint*)> refused;
    };
    const Case cases[] = {
        {"spring stiffness NaN", makeSpring, spring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setStiffness(nan); }},
        {"spring stiffness inf", makeSpring, spring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setStiffness(inf); }},
        {"spring damping NaN", makeSpring, spring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setDamping(nan); }},
        {"spring rest length NaN", makeSpring, spring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setRestLength(nan); }},
        {"spring anchor NaN", makeSpring, spring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setAnchr1(Vec2(nan, 0)); }},
        {"spring anchor inf", makeSpring, spring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setAnchr2(Vec2(0, inf)); }},
        {"max force NaN", makeSpring, spring, [&](PhysicsJoint* j) { j->setMaxForce(nan); }},
        {"max force -1", makeSpring, spring, [&](PhysicsJoint* j) { j->setMaxForce(-1); }},
        {"gear ratio NaN", makeGear, gear, [&](PhysicsJoint* j) { static_cast<PhysicsJointGear*>(j)->setRatio(nan); }},
        {"gear ratio 0", makeGear, gear, [&](PhysicsJoint* j) { static_cast<PhysicsJointGear*>(j)->setRatio(0); }},
        {"gear phase NaN", makeGear, gear, [&](PhysicsJoint* j) { static_cast<PhysicsJointGear*>(j)->setPhase(nan); }},
        {"motor rate NaN", makeMotor, motor,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointMotor*>(j)->setRate(nan); }},
        {"distance NaN", makeDistance, distance,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointDistance*>(j)->setDistance(nan); }},
        {"limit min NaN", makeLimit, limit, [&](PhysicsJoint* j) { static_cast<PhysicsJointLimit*>(j)->setMin(nan); }},
        {"limit max inf", makeLimit, limit, [&](PhysicsJoint* j) { static_cast<PhysicsJointLimit*>(j)->setMax(inf); }},
        {"limit anchor NaN", makeLimit, limit,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointLimit*>(j)->setAnchr1(Vec2(nan, nan)); }},
        {"groove end NaN", makeGroove, groove,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointGroove*>(j)->setGrooveA(Vec2(nan, 0)); }},
        {"groove of no length", makeGroove, groove,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointGroove*>(j)->setGrooveB(Vec2(0, 0)); }},
        {"groove anchor inf", makeGroove, groove,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointGroove*>(j)->setAnchr2(Vec2(inf, 0)); }},
        {"rotary spring rest angle NaN", makeRotarySpring, rotarySpring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointRotarySpring*>(j)->setRestAngle(nan); }},
        {"rotary spring stiffness inf", makeRotarySpring, rotarySpring,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointRotarySpring*>(j)->setStiffness(inf); }},
        {"rotary limit max NaN", makeRotaryLimit, rotaryLimit,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointRotaryLimit*>(j)->setMax(nan); }},
        {"rotary limit min inf", makeRotaryLimit, rotaryLimit,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointRotaryLimit*>(j)->setMin(inf); }},
        {"ratchet NaN", makeRatchet, ratchet,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointRatchet*>(j)->setRatchet(nan); }},
        {"ratchet angle inf", makeRatchet, ratchet,
         [&](PhysicsJoint* j) { static_cast<PhysicsJointRatchet*>(j)->setAngle(inf); }},
    };
    world->setGravity(Vec2(0, -100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* a = place(PhysicsBody::createCircle(5), Vec2(0, 300));
        Node* b = place(PhysicsBody::createCircle(5), Vec2(40, 300));
        PhysicsJoint* joint = c.make(physics::bodyOf(a), physics::bodyOf(b));
        ASSERT_NE(joint, nullptr);
        world->addJoint(joint);
        // The joint works for one step before its values are noted, so a value that a step itself
        // might settle is not taken for a change made by the refused call.
        frame();
        const State before = c.state(joint);
        LogCapture log;
        c.refused(joint);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("refused")) << "the line says why";
        EXPECT_EQ(c.state(joint), before);
        // Chipmunk would meet a wrongly stored value in its next steps, so some are run with the
        // joint still in the world.
        frames(3);
        EXPECT_TRUE(std::isfinite(b->getPositionX()) && std::isfinite(b->getPositionY()));
        EXPECT_EQ(joint->getWorld(), world);
        a->removeFromParent();
        b->removeFromParent();
    }

    // The same values given to the factories make no joint.
    PhysicsBody* a = PhysicsBody::createCircle(5);
    PhysicsBody* b = PhysicsBody::createCircle(5);
    place(a, Vec2(0, 300));
    place(b, Vec2(40, 300));
    // The joint would have to hold such a value from the start, so here there is nothing to keep,
    // and the factory has to answer null.
    const std::pair<const char*, std::function<PhysicsJoint*()>> factories[] = {
        {"spring stiffness inf", [&] { return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, inf, 1); }},
        {"spring damping NaN", [&] { return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 1, nan); }},
        {"pin pivot NaN", [&] { return PhysicsJointPin::construct(a, b, Vec2(nan, 0)); }},
        {"pin anchor inf", [&] { return PhysicsJointPin::construct(a, b, Vec2::ZERO, Vec2(inf, 0)); }},
        {"fixed anchor NaN", [&] { return PhysicsJointFixed::construct(a, b, Vec2(0, nan)); }},
        {"distance anchor NaN", [&] { return PhysicsJointDistance::construct(a, b, Vec2(nan, 0), Vec2::ZERO); }},
        {"limit max NaN", [&] { return PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 0, nan); }},
        {"gear ratio 0", [&] { return PhysicsJointGear::construct(a, b, 0, 0); }},
        {"gear phase inf", [&] { return PhysicsJointGear::construct(a, b, inf, 1); }},
        {"motor rate NaN", [&] { return PhysicsJointMotor::construct(a, b, nan); }},
        {"groove of no length",
         [&] { return PhysicsJointGroove::construct(a, b, Vec2(5, 5), Vec2(5, 5), Vec2::ZERO); }},
        {"rotary spring rest from NaN damping", [&] { return PhysicsJointRotarySpring::construct(a, b, 1, nan); }},
        {"rotary limit min inf", [&] { return PhysicsJointRotaryLimit::construct(a, b, inf, inf); }},
        {"ratchet NaN", [&] { return PhysicsJointRatchet::construct(a, b, 0, nan); }},
    };
    for (const auto& [name, construct] : factories) {
        SCOPED_TRACE(name);
        LogCapture log;
        PhysicsJoint* joint = construct();
        EXPECT_EQ(joint, nullptr);
        if (joint)
            world->addJoint(joint);
        EXPECT_EQ(log.lines().size(), 1u);
        frames(3);
    }
    // The factories run one after the other on the same two bodies, and a refused joint must not
    // remain in their lists.
    EXPECT_TRUE(a->getJoints().empty());

    // Steps and speeds.
    const std::pair<const char*, std::function<void()>> worldCases[] = {
        {"step NaN", [&] { world->step(nan); }},
        {"step inf", [&] { world->step(inf); }},
        {"step of 1e30 s", [&] { world->step(1e30f); }},
        {"speed NaN", [&] { world->setSpeed(nan); }},
        {"speed 1e30", [&] { world->setSpeed(1e30f); }},
        {"two billion substeps", [&] { world->setSubsteps(2000000000); }},
    };
    for (const auto& [name, refused] : worldCases) {
        SCOPED_TRACE(name);
        // A refused step may not move the body at all. The world's other values are read back for
        // each case, so a refused speed cannot slip through by changing the number of substeps or
        // the other way round.
        const Vec2 before = b->getPosition();
        LogCapture log;
        refused();
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("refused"));
        EXPECT_EQ(world->getSpeed(), 1.0f);
        EXPECT_EQ(world->getSubsteps(), 1);
        EXPECT_EQ(b->getPosition(), before);
        frames(3);
        EXPECT_TRUE(std::isfinite(b->getNode()->getPositionX()) && std::isfinite(b->getNode()->getPositionY()));
        EXPECT_LT(b->getPosition().y, before.y) << "the world steps on";
    }
}

// A body handed to another node leaves the first one, which held its only
// reference, and lives on in the second.
TEST_F(PhysicsTest, ABodyHandedToAnotherNodeLivesOnThere)
{
    Node* first = place(PhysicsBody::createCircle(5), Vec2(0, 100));
    Node* second = Node::create();
    physicsScene->addChild(second);
    frame(); // the body's creation is no longer pending in the autorelease pool
    PhysicsBody* body = physics::bodyOf(first);
    // With exactly these two references the test shows that the hand-over itself keeps the body
    // alive; a third one left over would hide a body freed on the way.
    ASSERT_EQ(body->getReferenceCount(), 2u) << "the node's and the world's";
    physics::setBody(second, body);
    EXPECT_EQ(physics::bodyOf(first), nullptr);
    ASSERT_EQ(physics::bodyOf(second), body);
    EXPECT_EQ(body->getNode(), second);
    EXPECT_EQ(body->getWorld(), world);
    frame();
}

// A joint switched off is out of its world; the world may go before it.
TEST_F(PhysicsTest, ADisabledJointOutlivingItsWorldIsEnabledWithoutIt)
{
    Node* a = place(PhysicsBody::createCircle(5), Vec2(0, 100));
    Node* b = place(PhysicsBody::createCircle(5), Vec2(50, 100));
    // The nodes keep their bodies, and through them the pin, after the scene has let them go.
    a->retain();
    b->retain();
    PhysicsJoint* pin = PhysicsJointPin::construct(physics::bodyOf(a), physics::bodyOf(b), Vec2(25, 100));
    ASSERT_NE(pin, nullptr);
    world->addJoint(pin);
    frame();
    pin->setEnable(false);
    director->replaceScene(Scene::create());
    frame();
    frame(); // the physics scene and its world are gone
    // Both would point to freed objects from here on, so they are cleared and nothing that runs
    // later can use them.
    physicsScene = nullptr;
    world = nullptr;
    // The joint was switched off while it belonged to a world and would go back there. With that
    // world gone it must be switched on and stay in none.
    pin->setEnable(true);
    EXPECT_EQ(pin->getWorld(), nullptr);
    EXPECT_TRUE(pin->isEnabled());
    a->release();
    b->release();
}

// The values of a contact handler and of the shape factories reach chipmunk too.
TEST_F(PhysicsTest, ContactAndShapeValuesThatWouldAbortAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, std::function<void(PhysicsContactPreSolve&)>> solves[] = {
        {"friction NaN", [&](PhysicsContactPreSolve& s) { s.setFriction(nan); }},
        {"restitution inf", [&](PhysicsContactPreSolve& s) { s.setRestitution(inf); }},
        {"surface velocity NaN", [&](PhysicsContactPreSolve& s) { s.setSurfaceVelocity(Vec2(nan, 0)); }},
    };
    for (const auto& [name, refused] : solves) {
        SCOPED_TRACE(name);
        Node* ground = floor(0);
        physics::bodyOf(ground)->setContactTestBitmask(1);
        Node* ball = place(PhysicsBody::createCircle(5), Vec2(0, 4));
        physics::bodyOf(ball)->setContactTestBitmask(1);
        int solved = 0;
        float friction = -1;
        LogCapture log;
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactPreSolve = [&](PhysicsContact&, PhysicsContactPreSolve& solve) {
            // Only the first pre-solve tries the value, so exactly one log line is due however
            // many steps the contact lasts. Friction is read before and after it to see that the
            // solver's value was left alone.
            if (solved++ == 0) {
                friction = solve.getFriction();
                refused(solve);
                EXPECT_EQ(solve.getFriction(), friction);
            }
            return true;
        };
        physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        frames(5);
        EXPECT_GT(solved, 0);
        EXPECT_EQ(log.lines().size(), 1u);
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        ground->removeFromParent();
        ball->removeFromParent();
    }

    // Values a shape refuses: a resting box stays on the ground and in its place.
    const std::pair<const char*, std::function<void(PhysicsContactPreSolve&)>> negatives[] = {
        {"restitution -1", [](PhysicsContactPreSolve& s) { s.setRestitution(-1); }},
        {"friction -1", [](PhysicsContactPreSolve& s) { s.setFriction(-1); }},
    };
    world->setGravity(Vec2(0, -100));
    for (const auto& [name, refused] : negatives) {
        SCOPED_TRACE(name);
        Node* ground = floor(0);
        physics::bodyOf(ground)->setContactTestBitmask(1);
        Node* box = place(PhysicsBody::createBox(Size(20, 20), PhysicsMaterial(1, 0, 1)), Vec2(0, 10));
        physics::bodyOf(box)->setContactTestBitmask(1);
        int solved = 0;
        LogCapture log;
        auto* listener = EventListenerPhysicsContact::create();
        listener->onContactPreSolve = [&, refused = refused](PhysicsContact&, PhysicsContactPreSolve& solve) {
            ++solved;
            // Tried at each pre-solve for ten seconds. A negative friction or restitution, had it
            // been taken, would push the resting box a little at every step, and that adds up to a
            // visible distance.
            refused(solve);
            return true;
        };
        physicsScene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        frames(600);
        EXPECT_GT(solved, 0);
        EXPECT_TRUE(log.contains("refused a negative value"));
        // The box is 20 high, so its centre rests at 10 above the floor at 0, where it was placed.
        EXPECT_NEAR(box->getPositionY(), 10, 1.0f) << "on the ground";
        EXPECT_NEAR(box->getPositionX(), 0, 1.0f) << "where it was";
        physicsScene->getEventDispatcher()->removeEventListener(listener);
        ground->removeFromParent();
        box->removeFromParent();
    }

    // The third point is no number in one coordinate only, which has to be enough to refuse the
    // whole shape.
    const Vec2 triangle[3] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, nan)};
    const std::pair<const char*, std::function<PhysicsShape*()>> shapes[] = {
        {"circle radius inf", [&] { return PhysicsShapeCircle::create(inf); }},
        {"circle offset NaN",
         [&] { return PhysicsShapeCircle::create(3, PHYSICSSHAPE_MATERIAL_DEFAULT, Vec2(nan, 0)); }},
        {"box size inf", [&] { return PhysicsShapeBox::create(Size(inf, 4)); }},
        {"polygon point NaN", [&] { return PhysicsShapePolygon::create(triangle, 3); }},
        {"edge segment end inf", [&] { return PhysicsShapeEdgeSegment::create(Vec2::ZERO, Vec2(inf, 0)); }},
        {"edge chain point NaN", [&] { return PhysicsShapeEdgeChain::create(triangle, 3); }},
        {"edge box border NaN",
         [&] { return PhysicsShapeEdgeBox::create(Size(4, 4), PHYSICSSHAPE_MATERIAL_DEFAULT, nan); }},
    };
    for (const auto& [name, make] : shapes) {
        SCOPED_TRACE(name);
        LogCapture log;
        PhysicsShape* shape = make();
        EXPECT_EQ(shape, nullptr);
        EXPECT_EQ(log.lines().size(), 1u);
        // Should a shape be made after all, it is put to work in the world, so the failure also
        // shows what it does there and not just that it exists.
        if (shape) {
            PhysicsBody* body = PhysicsBody::create();
            body->addShape(shape);
            Node* node = place(body, Vec2(0, 100));
            frames(3);
            node->removeFromParent();
        }
    }
}

} // namespace

TEST_F(PhysicsTest, DebugDrawFollowsTheBodiesAndGoesWithItsMask)
{
    world->setGravity(Vec2(0, -100));
    Node* box = place(PhysicsBody::createBox(Size(20, 20)), Vec2(100, 300));
    // Without a drawing set by the test, the world makes one of its own once a mask asks for it.
    // It is read back after some frames.
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    frames(20, 1.0f / 60);
    PhysicsDebugDrawNode* drawing = world->getOwnDebugDraw();
    ASSERT_NE(drawing, nullptr);
    DrawNode* node = drawing->getDrawNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParent(), physicsScene);
    EXPECT_EQ(node->getLocalZOrder(), PhysicsDebugDrawNode::kLocalZOrder);
    // The box's fill spans its 20 points around the body, wherever it fell to.
    const auto& verts = node->getTriangleVertices();
    ASSERT_FALSE(verts.empty());
    // The extent of all the vertices drawn, compared with the box around its present place and not
    // where it was put, so the drawing has to follow the body.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& v : verts) {
        minX = std::min(minX, v.vertices.x);
        maxX = std::max(maxX, v.vertices.x);
        minY = std::min(minY, v.vertices.y);
        maxY = std::max(maxY, v.vertices.y);
    }
    const float y = box->getPositionY();
    // After 20 frames under a gravity of 100 the box has dropped about 5.3 points, so a drawing
    // left at the starting place would miss the vertical bounds.
    EXPECT_LT(y, 299.0f);
    EXPECT_NEAR(minX, 90, 1.5f);
    EXPECT_NEAR(maxX, 110, 1.5f);
    EXPECT_NEAR(minY, y - 10, 1.5f);
    EXPECT_NEAR(maxY, y + 10, 1.5f);

    // Clearing the mask takes the drawing away, and its node might be freed with it. The reference
    // keeps it readable for the check of its parent.
    node->retain();
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_EQ(node->getParent(), nullptr) << "no mask, no drawing";
    node->release();

    struct Counting : PhysicsDebugDraw
    {
        int calls = 0;
        void draw(PhysicsWorld&, int) override { ++calls; }
    } own;
    world->setDebugDraw(&own);
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    frames(3, 1.0f / 60);
    // Three frames give three steps, and the world draws once after each one.
    EXPECT_EQ(own.calls, 3);
    EXPECT_EQ(world->getOwnDebugDraw(), nullptr) << "the game's drawing replaces the world's";
    // `own` lives on this stack frame, so the world must forget it before the test returns.
    world->setDebugDraw(nullptr);
}
