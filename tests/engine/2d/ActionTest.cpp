/*
 * Runs cocos2d actions on nodes in the fixture's scene, advancing time in explicit frames of 0.25
 * s and then comparing node state, callback counts and the number of running actions with expected
 * values. The first frame after runAction on a running node only starts the action's clock, so a
 * duration of d seconds needs d / 0.25 + 1 frames, and the frame counts in the tests rest on that.
 * Tables of factories cover end values, refused settings, oversized repeats and endless durations,
 * while the remaining tests follow a single scenario about order, tags, pausing or ownership.
 * Where a message is expected, a LogCapture is opened just before the call that should write it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "EngineFixture.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// One row of the end value table. The action comes from a factory because create() returns an
// autoreleased object and running frames empties the pool, so an action built along with the table
// would be gone before a later row could run it.
struct ActionCase
{
    const char* name;
    std::function<Action*()> make;
    // A 1 s action needs the starting frame plus four steps of 0.25 s, hence 5; an instant action
    // is done in the starting frame, hence 1.
    int framesToFinish; // frames of 0.25 s after runAction, the first one starting the clock
    std::function<void(Node*)> check;
};

} // namespace

using ActionTest = EngineTest;

TEST_F(ActionTest, ActionsReachTheirEndValuesAfterTheRightNumberOfFrames)
{
    // Nodes start at (10, 10) with rotation 0 and scale 1, so the relative actions add to that:
    // MoveBy(40, -20) ends at (50, -10), while MoveTo ignores the start. A Sequence lasts the sum
    // of its parts and a Spawn as long as its longest part, which is why the Spawn of 1 s and 0.5
    // s takes 5 frames.
    const ActionCase cases[] = {
        {"MoveBy", [] { return MoveBy::create(1.0f, Vec2(40, -20)); }, 5,
         [](Node* n) { EXPECT_EQ(Vec2(50, -10), n->getPosition()); }},
        {"MoveBy in 3D", [] { return MoveBy::create(0.5f, Vec3(1, 2, 3)); }, 3,
         [](Node* n) { EXPECT_EQ(Vec3(11, 12, 3), n->getPosition3D()); }},
        {"MoveTo in 3D", [] { return MoveTo::create(0.5f, Vec3(1, 2, -3)); }, 3,
         [](Node* n) { EXPECT_EQ(Vec3(1, 2, -3), n->getPosition3D()); }},
        {"MoveTo", [] { return MoveTo::create(0.5f, Vec2(7, 8)); }, 3,
         [](Node* n) { EXPECT_EQ(Vec2(7, 8), n->getPosition()); }},
        {"ScaleTo", [] { return ScaleTo::create(0.5f, 3.0f); }, 3,
         [](Node* n) { EXPECT_FLOAT_EQ(3.0f, n->getScaleX()); EXPECT_FLOAT_EQ(3.0f, n->getScaleY()); }},
        {"ScaleBy", [] { return ScaleBy::create(0.5f, 2.0f, 4.0f); }, 3,
         [](Node* n) { EXPECT_FLOAT_EQ(2.0f, n->getScaleX()); EXPECT_FLOAT_EQ(4.0f, n->getScaleY()); }},
        {"RotateBy", [] { return RotateBy::create(0.75f, 270.0f); }, 4,
         [](Node* n) { EXPECT_FLOAT_EQ(270.0f, n->getRotation()); }},
        {"RotateTo shorter way", [] { return RotateTo::create(0.5f, -90.0f); }, 3,
         [](Node* n) { EXPECT_FLOAT_EQ(-90.0f, n->getRotation()); }},
        {"FadeOut", [] { return FadeOut::create(0.5f); }, 3, [](Node* n) { EXPECT_EQ(0, n->getOpacity()); }},
        {"FadeTo", [] { return FadeTo::create(0.25f, 100); }, 2, [](Node* n) { EXPECT_EQ(100, n->getOpacity()); }},
        {"Hide", [] { return Hide::create(); }, 1, [](Node* n) { EXPECT_FALSE(n->isVisible()); }},
        {"Spawn", [] { return Spawn::create(MoveBy::create(1.0f, Vec2(10, 0)), FadeOut::create(0.5f)); }, 5,
         [](Node* n) { EXPECT_EQ(Vec2(20, 10), n->getPosition()); EXPECT_EQ(0, n->getOpacity()); }},
        {"Repeat", [] { return Repeat::create(MoveBy::create(0.25f, Vec2(1, 0)), 3); }, 4,
         [](Node* n) { EXPECT_FLOAT_EQ(13.0f, n->getPositionX()); }},
        {"Speed doubles the rate", [] { return Speed::create(MoveBy::create(1.0f, Vec2(10, 0)), 2.0f); }, 3,
         [](Node* n) { EXPECT_FLOAT_EQ(20.0f, n->getPositionX()); }},
        {"FadeIn after FadeTo 0", [] { return Sequence::create(FadeTo::create(0.25f, 0), FadeIn::create(0.25f)); }, 3,
         [](Node* n) { EXPECT_EQ(255, n->getOpacity()); }},
        {"Hide then its reverse", [] {
             // The reverse is derived from the action itself, so the action needs a name before
             // both can be handed to the Sequence. Both are instant and run in the same frame, in
             // order, leaving the node visible.
             auto* hide = Hide::create();
             return Sequence::create(hide, hide->reverse());
         },
         1, [](Node* n) { EXPECT_TRUE(n->isVisible()); }},
        {"Hide then Show", [] { return Sequence::create(Hide::create(), Show::create()); }, 1,
         [](Node* n) { EXPECT_TRUE(n->isVisible()); }},
        {"ScaleBy and its reverse", [] {
             // The scale goes from 1 to 2 and back by the inverse factor to 1, taking two steps of
             // 0.25 s after the starting frame.
             auto* scale = ScaleBy::create(0.25f, 2.0f);
             return Sequence::create(scale, scale->reverse());
         },
         3, [](Node* n) { EXPECT_FLOAT_EQ(1.0f, n->getScaleX()); }},
        {"RotateBy and its reverse", [] {
             auto* rotate = RotateBy::create(0.25f, 90.0f);
             return Sequence::create(rotate, rotate->reverse());
         },
         3, [](Node* n) { EXPECT_FLOAT_EQ(0.0f, n->getRotation()); }},
        {"DelayTime", [] { return DelayTime::create(0.5f); }, 3, [](Node* n) { EXPECT_EQ(Vec2(10, 10), n->getPosition()); }},
        {"TintTo", [] { return TintTo::create(0.25f, 10, 20, 30); }, 2,
         [](Node* n) { EXPECT_EQ(Color3B(10, 20, 30), n->getColor()); }},
        {"reverse returns", [] {
             // Each half lasts 0.5 s, so the pair takes 1 s, or 5 frames, and the offset (5, 5) is
             // undone by (-5, -5).
             auto* move = MoveBy::create(0.5f, Vec2(5, 5));
             return Sequence::create(move, move->reverse());
         },
         5, [](Node* n) { EXPECT_EQ(Vec2(10, 10), n->getPosition()); }},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        node->setPosition(10, 10);
        scene->addChild(node);
        node->runAction(c.make());
        // Stops one frame short so that an action ending too early is caught as well as one ending
        // too late. For an instant action this runs zero frames.
        frames(c.framesToFinish - 1, 0.25f);
        // A Sequence, Spawn, Repeat or Speed counts as one running action whatever it wraps, so 1
        // holds for composite rows too.
        EXPECT_EQ(1, node->getNumberOfRunningActions()) << "finished early";
        frame(0.25f);
        EXPECT_EQ(0, node->getNumberOfRunningActions()) << "not finished";
        c.check(node);
        node->removeFromParent();
    }
}

// A speed, time scale or frame interval that is no finite number would turn
// every time it scales into NaN for good (an action stuck with NaN on its
// node, a frame clock that overflows), and a negative speed or time scale
// would hold every action and timer where it is for good: each is refused
// with one log line and what was set stays, so an action under a Speed runs
// on to its end.
TEST_F(ActionTest, SpeedsTimeScalesAndFrameIntervalsOutOfTheirRangeAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The accessors take the Speed even where the scheduler or director is the one being set, so
    // that the three kinds of setter fit one table and one loop.
    struct Case
    {
        const char* setter; // named in the log line
        float value;
        std::function<void(Speed*, float)> set;
        // Returns double because a float widens to it exactly, so the values before and after can
        // be compared with plain equality.
        std::function<double(Speed*)> get;
    };
    const auto setSpeed = [](Speed* speed, float value) { speed->setSpeed(value); };
    const auto getSpeed = [](Speed* speed) { return speed->getSpeed(); };
    const auto setScale = [this](Speed*, float value) { director->getScheduler()->setTimeScale(value); };
    const auto getScale = [this](Speed*) { return director->getScheduler()->getTimeScale(); };
    const auto setInterval = [this](Speed*, float value) { director->setAnimationInterval(value); };
    const auto getInterval = [this](Speed*) { return director->getAnimationInterval(); };
    // The interval rows include 1e30, which is finite but still refused there, whereas a Speed
    // accepts the same number, as the last loop of this test shows.
    const Case cases[] = {
        {"Speed setSpeed", nan, setSpeed, getSpeed},
        {"Speed setSpeed", inf, setSpeed, getSpeed},
        {"Speed setSpeed", -inf, setSpeed, getSpeed},
        {"Speed setSpeed", -1.0f, setSpeed, getSpeed},
        {"Scheduler setTimeScale", nan, setScale, getScale},
        {"Scheduler setTimeScale", inf, setScale, getScale},
        {"Scheduler setTimeScale", -inf, setScale, getScale},
        {"Scheduler setTimeScale", -1.0f, setScale, getScale},
        {"Director setAnimationInterval", inf, setInterval, getInterval},
        {"Director setAnimationInterval", 1e30f, setInterval, getInterval},
    };
    for (const Case& c : cases) {
        // The value is part of the trace because several rows share a setter name.
        SCOPED_TRACE(std::string(c.setter) + "(" + std::to_string(c.value) + ")");
        Node* node = Node::create();
        node->setPosition(10, 10);
        scene->addChild(node);
        auto* speed = Speed::create(MoveBy::create(1.0f, Vec2(40, 0)), 1.0f);
        node->runAction(speed);
        frame(0.25f); // the clock starts
        const double before = c.get(speed);
        // Opened after the action is running and the old value is read, so the count below covers
        // the setter and not the setup.
        LogCapture log;
        c.set(speed, c.value);
        // An ASSERT rather than an EXPECT, since the failure message below indexes the first line
        // and needs it to exist.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(c.setter)) << log.lines()[0];
        EXPECT_EQ(c.get(speed), before);
        // The clock has already started, so four steps make up the full 1 s at the unchanged speed
        // of 1, and the node travels from 10 to 50.
        frames(4, 0.25f);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0) << "the action ran on to its end";
        EXPECT_EQ(node->getPosition(), Vec2(50, 10));
        node->removeFromParent();
    }

    // Made with such a speed, there is no Speed (one log line each); other
    // ones stay as given (0 holds the action).
    for (const float refused : {nan, inf, -inf, -2.0f}) {
        LogCapture log;
        // A refused speed yields a null pointer instead of a Speed with some fallback value, so
        // callers passing computed speeds must be ready for null.
        EXPECT_EQ(Speed::create(MoveBy::create(1.0f, Vec2(40, 0)), refused), nullptr) << refused;
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("Speed create")) << log.lines()[0];
    }
    for (const float kept : {0.0f, 1e30f})
        EXPECT_EQ(Speed::create(MoveBy::create(1.0f, Vec2(40, 0)), kept)->getSpeed(), kept);
}

// The whole lasts 1 s: the move fills the first half, the delay the second, and the call falls due
// at the very end. Checking at each quarter second shows that no part starts before the previous
// one is over.
TEST_F(ActionTest, SequenceOfMoveDelayAndCallFuncRunsInTurn)
{
    Node* node = Node::create();
    scene->addChild(node);
    int calls = 0;
    Node* calledWith = nullptr;
    node->runAction(Sequence::create(MoveBy::create(0.5f, Vec2(10, 0)), DelayTime::create(0.5f),
                                     CallFuncN::create([&](Node* n) { ++calls; calledWith = n; })));
    frame(0.25f); // t = 0
    EXPECT_FLOAT_EQ(0.0f, node->getPositionX());
    frame(0.25f); // t = 0.25
    EXPECT_FLOAT_EQ(5.0f, node->getPositionX());
    frame(0.25f); // t = 0.5: the move is done
    EXPECT_FLOAT_EQ(10.0f, node->getPositionX());
    // At t = 0.75 the delay is still running, so the call must not have happened yet.
    frame(0.25f);
    EXPECT_EQ(0, calls);
    frame(0.25f); // t = 1
    EXPECT_EQ(1, calls);
    EXPECT_EQ(node, calledWith);
    // Further frames after the end show that the finished sequence does not fire its callback
    // again.
    frames(3, 0.25f);
    EXPECT_EQ(1, calls);
}

TEST_F(ActionTest, RepeatedCallFuncRunsOncePerRound)
{
    Node* node = Node::create();
    scene->addChild(node);
    int calls = 0;
    node->runAction(Repeat::create(Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { ++calls; })), 3));
    // Three rounds of 0.25 s need 4 frames; the other six show that the count stops at 3.
    frames(10, 0.25f);
    EXPECT_EQ(3, calls);

    int instant = 0;
    // With no duration to spread the passes over, the four calls do not need a frame each.
    node->runAction(Repeat::create(CallFunc::create([&] { ++instant; }), 4));
    frames(2, 0.25f);
    EXPECT_EQ(4, instant);
}

// All passes of what lasts no time run in the frame the repeat starts; a
// count past a million (a script's -1 is 4294967295) would hold that frame
// for minutes or hours, so the repeat says so when it is made.
TEST_F(ActionTest, ARepeatOfMillionsOfInstantPassesSaysSoWhenMade)
{
    // The rows vary both things that decide the message: whether the inner action lasts any time,
    // and whether the count is above a million. Exactly 1000000 stays quiet, and so does a move
    // repeated 4294967295 times, because its passes are spread over frames.
    struct Case
    {
        const char* name;
        std::function<FiniteTimeAction*()> inner;
        unsigned int times;
        size_t lines;
    };
    const Case cases[] = {
        {"a call, -1 times", [] { return CallFunc::create([] {}); }, 4294967295u, 1},
        {"what lasts no time", [] { return Sequence::create(DelayTime::create(0), CallFunc::create([] {})); },
         2000000, 1},
        {"a million calls", [] { return CallFunc::create([] {}); }, 1000000, 0},
        {"a move, -1 times", [] { return MoveBy::create(0.5f, Vec2(1, 0)); }, 4294967295u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The repeat is made but never run, so the huge counts cost nothing here. The message does
        // not mean refusal: a usable object is still returned.
        ASSERT_NE(Repeat::create(c.inner(), c.times), nullptr);
        ASSERT_EQ(log.lines().size(), c.lines);
        if (c.lines) {
            EXPECT_TRUE(log.contains(std::to_string(c.times) + " passes of an action that lasts no time"))
                << log.lines()[0];
        }
    }
}

TEST_F(ActionTest, RepeatForeverKeepsGoingAndCarriesTimeOver)
{
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(RepeatForever::create(MoveBy::create(0.5f, Vec2(1, 0))));
    frames(11, 0.25f); // 2.5 s after the first tick
    // 2.5 s hold five rounds of 0.5 s, each moving by 1. Positions add up over the rounds, so a
    // small tolerance absorbs float rounding.
    EXPECT_NEAR(5.0f, node->getPositionX(), 1e-4f);
    EXPECT_EQ(1, node->getNumberOfRunningActions());
}

TEST_F(ActionTest, TagsStopAndFindActions)
{
    Node* node = Node::create();
    scene->addChild(node);
    Action* move = MoveBy::create(1.0f, Vec2(100, 0));
    move->setTag(3);
    node->runAction(move);
    node->runAction(RotateBy::create(1.0f, 90));
    EXPECT_EQ(move, node->getActionByTag(3));
    // One starting frame and one step bring the node to 25, so the position kept below is a real
    // midpoint rather than the start.
    frames(2, 0.25f);
    float x = node->getPositionX();
    node->stopActionByTag(3);
    EXPECT_EQ(nullptr, node->getActionByTag(3));
    frames(2, 0.25f);
    EXPECT_FLOAT_EQ(x, node->getPositionX());
    // The untagged rotation goes on. By now 0.75 s of its 1 s have passed, so it is still running
    // and the count is 1; more frames above would let it end by itself.
    EXPECT_EQ(1, node->getNumberOfRunningActions());
    node->stopAllActions();
    EXPECT_EQ(0, node->getNumberOfRunningActions());
}

TEST_F(ActionTest, ActionsWaitWhileTheTargetIsNotRunning)
{
    Node* node = Node::create();
    // The node has no parent yet. The action manager retains the target of an action, which keeps
    // this autoreleased node alive through the frames below.
    node->runAction(MoveBy::create(0.5f, Vec2(10, 0)));
    // These frames would be more than enough to finish the 0.5 s move if time counted while the
    // node is outside a running scene.
    frames(4, 0.25f);
    EXPECT_FLOAT_EQ(0.0f, node->getPositionX());
    scene->addChild(node);
    // The clock starts only now: one starting frame and two steps of 0.25 s complete the move.
    frames(3, 0.25f);
    EXPECT_FLOAT_EQ(10.0f, node->getPositionX());
}

TEST_F(ActionTest, RemoveSelfTakesTheNodeOutAndItsActionsEnd)
{
    Node* node = Node::create();
    scene->addChild(node);
    // RemoveSelf drops the scene's reference, so the test needs its own to inspect the node
    // afterwards.
    node->retain();
    node->runAction(Sequence::create(DelayTime::create(0.25f), RemoveSelf::create()));
    // This action would never end on its own, so a count of 0 below can only come from the removal
    // cleaning up the node's actions.
    node->runAction(RepeatForever::create(RotateBy::create(1.0f, 360)));
    frames(3, 0.25f);
    EXPECT_EQ(nullptr, node->getParent());
    EXPECT_EQ(0, node->getNumberOfRunningActions());
    // What is left is the test's own retain: the scene, the action manager and the autorelease
    // pool have let go.
    EXPECT_EQ(1u, node->getReferenceCount());
    node->release();
}

TEST_F(ActionTest, ActionManagerKeepsItsTargetAliveAndFreesItAfterTheLastAction)
{
    bool freed = false;
    // Reports its destruction through a flag owned by the test, since a freed node cannot be asked
    // anything. The flag must outlive the node.
    class Doomed : public Node
    {
    public:
        explicit Doomed(bool* f) : _f(f) {}
        ~Doomed() override { *_f = true; }
        bool* _f;
    };
    auto* node = new Doomed(&freed);
    scene->addChild(node);
    // Gives up the reference from new, leaving the scene as sole owner. The node was never
    // autoreleased, so no pool reference can hide a missing or extra release.
    node->release();
    node->runAction(MoveBy::create(0.25f, Vec2(1, 0)));
    node->removeFromParentAndCleanup(false); // actions stay, so does the node
    EXPECT_FALSE(freed);
    // The action advances only while its target is running, so the node has to return to the scene
    // for the action to end and the manager to release it.
    scene->addChild(node);
    frames(3, 0.25f); // the action ends and lets go
    EXPECT_FALSE(freed);
    // The scene now holds the last reference, so the node is destroyed inside this call and must
    // not be used after it.
    node->removeFromParent();
    EXPECT_TRUE(freed);
}

TEST_F(ActionTest, PauseAllAndResumeTargets)
{
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(MoveBy::create(1.0f, Vec2(100, 0)));
    frame(0.25f);
    Vector<Node*> paused = director->getActionManager()->pauseAllRunningActions();
    ASSERT_EQ(1, paused.size());
    frames(2, 0.25f);
    EXPECT_FLOAT_EQ(0.0f, node->getPositionX());
    director->getActionManager()->resumeTargets(paused);
    // One step after resuming gives 25 of 100, not 75: the two frames spent paused are not caught
    // up.
    frame(0.25f);
    EXPECT_FLOAT_EQ(25.0f, node->getPositionX());
}

// Stopping actions in bulk must also drop the manager's reference to the target once none are
// left, which the reference count shows. No frame runs before that check, so the pool still holds
// its share.
TEST_F(ActionTest, RemovingEveryActionByTagOrFlagsLetsTheTargetGo)
{
    Node* node = Node::create();
    scene->addChild(node);
    for (int i = 0; i < 2; ++i) {
        Action* a = MoveBy::create(1.0f, Vec2(1, 0));
        a->setTag(5);
        a->setFlags(2);
        node->runAction(a);
    }
    node->stopAllActionsByTag(5);
    EXPECT_EQ(0, node->getNumberOfRunningActions());
    EXPECT_EQ(2u, node->getReferenceCount()); // the pool's and the scene's: the manager let go

    Action* flagged = node->runAction(RotateBy::create(1.0f, 10));
    // Flags are set after the action has started, so the stop below has to match on the flags it
    // has at that moment.
    flagged->setFlags(4);
    node->stopActionsByFlags(4);
    EXPECT_EQ(0, node->getNumberOfRunningActions());
    // Runs the manager once more after the target has lost its last action.
    frame();
}

// An action that never ends (a duration of +inf) keeps what follows it from
// running, and every action of a sequence runs at most once: the share of an
// endless whole was NaN, which ran the call on every frame.
TEST_F(ActionTest, WhatFollowsAnEndlessActionNeverRunsAndEachActionRunsAtMostOnce)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        // The call is passed in so that the loop can count it, and the row decides where it stands
        // in the action.
        std::function<Action*(CallFunc* call)> make;
        int calls;    // after 100 frames of 0.25 s
        float movedX; // where the node is then, from 0
    };
    // Only the finite parts before the endless one show up in the results, such as 8 for a 1 s
    // move by 8. A Spawn does not hold back its shorter branch, so that call runs once.
    // RepeatForever never gets to a second round, so its move adds 2 a single time.
    const Case cases[] = {
        {"DelayTime(inf) then a call", [&](CallFunc* c) { return Sequence::create(DelayTime::create(inf), c); }, 0, 0},
        {"DelayTime(100/0) then a call", [&](CallFunc* c) { return Sequence::create(DelayTime::create(100.0f / 0.0f), c); }, 0, 0},
        {"an endless MoveBy then a call",
         [&](CallFunc* c) { return Sequence::create(MoveBy::create(inf, Vec2(5, 0)), c); }, 0, 0},
        {"a move, a call, an endless delay, a call",
         [&](CallFunc* c) {
             // The clone shares the counter with the original, so a total of 1 means that the call
             // before the endless delay ran and the one after it did not.
             return Sequence::create(MoveBy::create(1.0f, Vec2(8, 0)), c, DelayTime::create(inf), c->clone());
         },
         1, 8},
        {"a call before an endless delay", [&](CallFunc* c) { return Sequence::create(c, DelayTime::create(inf)); }, 1, 0},
        {"spawned beside an endless delay",
         [&](CallFunc* c) {
             return Spawn::create(Sequence::create(MoveBy::create(1.0f, Vec2(4, 0)), c), DelayTime::create(inf));
         },
         1, 4},
        {"repeated after an endless delay",
         [&](CallFunc* c) { return Repeat::create(Sequence::create(DelayTime::create(inf), c), 3); }, 0, 0},
        {"repeated zero times", [&](CallFunc* c) { return Repeat::create(Sequence::create(DelayTime::create(inf), c), 0); }, 0, 0},
        {"forever after a move and an endless delay",
         [&](CallFunc* c) {
             return RepeatForever::create(Sequence::create(MoveBy::create(0.5f, Vec2(2, 0)), c, DelayTime::create(inf)));
         },
         1, 2},
        {"eased",
         [&](CallFunc* c) { return EaseSineIn::create(Sequence::create(MoveBy::create(1.0f, Vec2(3, 0)), c, DelayTime::create(inf))); },
         1, 3},
        {"under a Speed", [&](CallFunc* c) { return Speed::create(Sequence::create(DelayTime::create(inf), c), 4.0f); }, 0, 0},
        {"a NaN duration is none", [&](CallFunc* c) { return Sequence::create(DelayTime::create(NAN), c); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        Node* node = Node::create();
        scene->addChild(node);
        Action* action = c.make(CallFunc::create([&calls] { ++calls; }));
        ASSERT_NE(action, nullptr);
        node->runAction(action);
        // 100 frames give 24.75 s after the clock starts, far beyond the finite parts, so a call
        // repeated on later frames would show in the count.
        frames(100, 0.25f);
        EXPECT_EQ(calls, c.calls);
        EXPECT_FLOAT_EQ(node->getPositionX(), c.movedX);
        // Needed for more than tidiness: endless actions are still running here and their callback
        // refers to the counter of this loop pass, so they must be stopped before it goes out of
        // scope.
        node->removeFromParent();
    }
}
