/*
 * Feeds NaN, infinities and other unusable numbers to setters, action factories, the director's
 * frame interval and the audio volumes, and checks that each call leaves the old value or yields
 * no object. The other half of each check is the log: a LogCapture opened just before the refused
 * call must hold the refusal and nothing more. Setters run through a table whose rows build an
 * object and hand back a reader and a writer for it. The scene, the director and the frame
 * stepping come from the shared fixture, and the last test calls acceptFinite directly to fix the
 * exact wording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/ProgressTimer.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// A setter, and the value it keeps, on a fresh object of its class.
struct SetterCase
{
    const char* setter; // named in the log line
    // Builds the object when called, returns the function that writes to it and stores the
    // matching reader through the second argument. Calling it again gives a new object, so no
    // value leaks from one case into the next.
    std::function<std::function<void(float)>(Scene*, std::function<double()>*)> make;
};

// Both closures keep the raw pointer, so they are valid only while the object lives. Callers name
// T explicitly: a lambda turns into the plain function pointer only when T is not being deduced
// from it.
template <class T>
std::function<void(float)> on(T* object, std::function<double()>* get, double (*read)(T*), void (*write)(T*, float))
{
    object->retain(); // held by the test's autorelease pool for the case
    object->autorelease();
    *get = [object, read] { return read(object); };
    return [object, write](float v) { write(object, v); };
}

// readExpr and writeExpr are pasted into lambdas that capture nothing, so they can use only `o`
// (the object), `v` (the value) and global names. makeExpr sits inside the outer lambda and
// therefore runs at each make call, not when the table is built. Commas in an argument are fine as
// long as they are inside parentheses, as in Vec3(1, 2, v).
#define SETTER(Class, name, readExpr, writeExpr, makeExpr)                                                        \
    SetterCase                                                                                                      \
    {                                                                                                               \
        name, [](Scene*, std::function<double()>* get) {                                                          \
            return on<Class>(makeExpr, get, [](Class* o) -> double { return readExpr; },                           \
                             [](Class* o, float v) { writeExpr; });                                                 \
        }                                                                                                           \
    }

// A one second move by 10 along x, made anew for each caller because every ease needs an inner
// action of its own. The 10 is the end position that the test of wild rates expects.
ActionInterval* move()
{
    return MoveBy::create(1.0f, Vec2(10, 0));
}

} // namespace

using FiniteValueTest = EngineTest;

// A value that is NaN or infinite is refused by each setter whose value flows
// into a position, size, colour, duration, rate or volume: the old value
// stays, and the refusal is one log line in one wording.
TEST_F(FiniteValueTest, SettersRefuseValuesThatAreNoFiniteNumbersWithOneLine)
{
    // Each row writes v into one component, keeps the others finite and reads back the component
    // that took v. The name is the one expected in the log, which can differ from the method
    // called: setPositionY reports as "Node setPosition", and both eases report as "EaseRateAction
    // setRate". In the duration row std::isinf is true for either sign, so that row passes NaN for
    // all three values.
    const SetterCase cases[] = {
        SETTER(Node, "Node setPosition", o->getPositionX(), o->setPosition(v, 1), Node::create()),
        SETTER(Node, "Node setPosition", o->getPositionY(), o->setPositionY(v), Node::create()),
        SETTER(Node, "Node setPosition3D", o->getPositionZ(), o->setPosition3D(Vec3(1, 2, v)), Node::create()),
        SETTER(Node, "Node setNormalizedPosition", o->getNormalizedPosition().x, o->setNormalizedPosition(Vec2(v, 0)),
               Node::create()),
        SETTER(Node, "Node setScale", o->getScaleX(), o->setScale(v), Node::create()),
        SETTER(Node, "Node setScaleY", o->getScaleY(), o->setScaleY(v), Node::create()),
        SETTER(Node, "Node setRotation", o->getRotation(), o->setRotation(v), Node::create()),
        SETTER(Node, "Node setRotation3D", o->getRotation3D().x, o->setRotation3D(Vec3(v, 0, 0)), Node::create()),
        SETTER(Node, "Node setSkewX", o->getSkewX(), o->setSkewX(v), Node::create()),
        SETTER(Node, "Node setAnchorPoint", o->getAnchorPoint().y, o->setAnchorPoint(Vec2(0, v)), Node::create()),
        SETTER(Node, "Node setContentSize", o->getContentSize().width, o->setContentSize(Size(v, 4)), Node::create()),
        SETTER(Node, "Node setGlobalZOrder", o->getGlobalZOrder(), o->setGlobalZOrder(v), Node::create()),
        SETTER(ProgressTimer, "ProgressTimer setPercentage", o->getPercentage(), o->setPercentage(v),
               ProgressTimer::create(Sprite::create())),
        SETTER(ProgressTimer, "ProgressTimer setMidpoint", o->getMidpoint().x, o->setMidpoint(Vec2(v, 0)),
               ProgressTimer::create(Sprite::create())),
        SETTER(EaseIn, "EaseRateAction setRate", o->getRate(), o->setRate(v), EaseIn::create(move(), 2.0f)),
        SETTER(EaseInOut, "EaseRateAction setRate", o->getRate(), o->setRate(v), EaseInOut::create(move(), 2.0f)),
        SETTER(EaseElasticOut, "EaseElastic setPeriod", o->getPeriod(), o->setPeriod(v),
               EaseElasticOut::create(move(), 0.4f)),
        SETTER(FiniteTimeAction, "FiniteTimeAction setDuration", o->getDuration(), o->setDuration(std::isinf(v) ? NAN : v) /* +inf never ends */,
               move()),
        SETTER(ParticleSystemQuad, "ParticleSystem setTangentialAccel", o->getTangentialAccel(),
               o->setTangentialAccel(v), ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setRadialAccel", o->getRadialAccel(), o->setRadialAccel(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setStartRadius", o->getStartRadius(), o->setStartRadius(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setEndRadius", o->getEndRadius(), o->setEndRadius(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setLife", o->getLife(), o->setLife(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setEmissionRate", o->getEmissionRate(), o->setEmissionRate(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setDuration", o->getDuration(), o->setDuration(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setStartSize", o->getStartSize(), o->setStartSize(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setAngle", o->getAngle(), o->setAngle(v),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(ParticleSystemQuad, "ParticleSystem setGravity", o->getGravity().x, o->setGravity(Vec2(v, 0)),
               ParticleSystemQuad::createWithTotalParticles(5)),
        SETTER(Label, "Label setDimensions", o->getDimensions().width, o->setDimensions(v, 0), Label::create()),
    };
    // NaN and the two infinities are the only float values that are not finite.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // Each setter meets each value on a new object, so an earlier refusal cannot hide a later
    // change.
    for (const SetterCase& c : cases) {
        for (const float value : values) {
            // The loops share their assertions, so this trace is what tells which setter and value
            // a failure belongs to.
            SCOPED_TRACE(std::string(c.setter) + "(" + std::to_string(value) + ")");
            std::function<double()> get;
            // `get` is empty until this call fills it, so it must not be used earlier.
            std::function<void(float)> set = c.make(scene, &get);
            set(0.25f); // a value of its own first
            // Read back instead of assuming 0.25, so a setter that stores its value in another
            // form can still be compared with itself. The capture opens after this write, which
            // keeps its log output out of the count.
            const double before = get();
            LogCapture log;
            set(value);
            // Exact comparison also catches a stored NaN, since NaN compares unequal to
            // everything.
            EXPECT_EQ(get(), before);
            const auto lines = log.lines();
            // ASSERT rather than EXPECT: the next lines index lines[0], which does not exist when
            // nothing was logged.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.setter), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("is not a finite number; refused"), std::string::npos) << lines[0];
        }
    }
}

// The eases keep their target on finite ground with a refused parameter:
// made with one, they are refused; their curves stay finite for wild ones.
TEST_F(FiniteValueTest, EasesAndActionFactoriesRefuseValuesThatAreNoFiniteNumbers)
{
    // Captured by value in the factories below; inside this test the name hides the C library
    // function nan.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        // Deferred so that the factory runs with the log capture already open.
        std::function<Action*()> make;
    };
    const Case cases[] = {
        {"EaseIn NaN", [=] { return EaseIn::create(move(), nan); }},
        {"EaseIn -inf", [=] { return EaseIn::create(move(), -inf); }},
        {"EaseInOut NaN", [=] { return EaseInOut::create(move(), nan); }},
        {"EaseElasticOut +inf", [=] { return EaseElasticOut::create(move(), inf); }},
        {"MoveBy to NaN", [=] { return MoveBy::create(1.0f, Vec2(nan, 0)); }},
        {"MoveTo to inf", [=] { return MoveTo::create(1.0f, Vec3(0, 0, inf)); }},
        {"ScaleTo NaN", [=] { return ScaleTo::create(1.0f, nan); }},
        {"RotateBy -inf", [=] { return RotateBy::create(1.0f, -inf); }},
        {"JumpBy of NaN height", [=] { return JumpBy::create(1.0f, Vec2(1, 1), nan, 2); }},
        {"ProgressTo NaN", [=] { return ProgressTo::create(1.0f, nan); }},
    };
    // One argument in each row is not finite and the rest are ordinary, so the null result can be
    // put down to that argument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The inner move() of an ease is also built here, inside the capture, so it has to stay
        // silent for the count of one line to hold.
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("is not a finite number; refused"));
    }
    // Wild finite rates and bezier points: the node moves on finite ground.
    const std::function<Action*()> wild[] = {[] { return EaseIn::create(move(), -1e30f); },
                                             [] { return EaseOut::create(move(), 1e-30f); }};
    // These rates are extreme but finite, so the factories must accept them and the action must
    // run without a log line.
    for (const auto& make : wild) {
        Node* node = Node::create();
        scene->addChild(node);
        LogCapture log;
        node->runAction(make());
        // Six steps of 0.25 add up to 1.5, beyond the 1.0 duration, so the action has finished
        // when the position is read.
        frames(6, 0.25f);
        // The end must be exactly 10, the full offset of move(), whatever the curve gave on the
        // way.
        EXPECT_EQ(node->getPositionX(), 10.0f);
        // The streamed message is evaluated only on failure, when there is at least one line, so
        // indexing [0] never touches an empty vector.
        EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
        node->removeFromParent();
    }
}

// The frame interval refuses 0, negatives and NaN, each with its line.
TEST_F(FiniteValueTest, FrameIntervalsThatAreNoIntervalsAreRefusedWithALine)
{
    // Set outside any capture as the known good value that each refused call must leave in place.
    director->setAnimationInterval(1.0 / 30);
    for (const double interval : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        // Tells the three intervals apart in a failure message.
        SCOPED_TRACE(interval);
        LogCapture log;
        director->setAnimationInterval(interval);
        EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30);
        ASSERT_EQ(log.lines().size(), 1u);
        // Only the caller's name is checked, not the "finite number" wording, because 0 and -1 are
        // finite and are refused for another reason.
        EXPECT_TRUE(log.contains("Director setAnimationInterval")) << log.lines()[0];
    }
}

// Music and effect volumes keep theirs for a refused value (NaN was 0).
TEST_F(FiniteValueTest, VolumesKeepTheirValueForOnesThatAreNoFiniteNumbers)
{
    auto* audio = CocosDenshion::SimpleAudioEngine::getInstance();
    // The two volumes differ, so a mix-up between music and effects would show. Both are exact in
    // binary, which allows the plain equality checks below.
    audio->setBackgroundMusicVolume(0.5f);
    audio->setEffectsVolume(0.25f);
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        LogCapture log;
        audio->setBackgroundMusicVolume(value);
        audio->setEffectsVolume(value);
        EXPECT_EQ(audio->getBackgroundMusicVolume(), 0.5f);
        EXPECT_EQ(audio->getEffectsVolume(), 0.25f);
        // One line from each of the two setters.
        EXPECT_EQ(log.lines().size(), 2u);
    }
    CocosDenshion::SimpleAudioEngine::end(); // it holds the sound device, which other tests open
}

// The line names the value as a script writes it: a NaN of either sign (LuaJIT's
// 0/0 has its sign bit set, which printf shows as "-nan") is "nan".
TEST_F(FiniteValueTest, TheRefusalLineNamesNaNWithoutASign)
{
    const struct
    {
        double value;
        // The whole expected line, dashes included, because this test compares full text where the
        // others search for a part.
        const char* line;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "-----Probe set: nan is not a finite number; refused-----"},
        {-std::numeric_limits<double>::quiet_NaN(), "-----Probe set: nan is not a finite number; refused-----"},
        {std::numeric_limits<double>::infinity(), "-----Probe set: inf is not a finite number; refused-----"},
        {-std::numeric_limits<double>::infinity(), "-----Probe set: -inf is not a finite number; refused-----"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // The finite 1.0 comes first, so the line has to name the value that failed and not simply
        // the first in the list.
        EXPECT_FALSE(acceptFinite("Probe set", {1.0, c.value}));
        // Comparing the whole vector also proves that exactly one line was written.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}
