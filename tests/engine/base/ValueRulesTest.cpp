// Values that may not go below 0, or must be above 0, beside the speeds: a
// refused one is one log line saying what happened and what stays, and the
// old value stays (a factory makes nothing), never a silent no.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "EngineFixture.h"
#include "engine/2d/MotionStreak.h"
#include "engine/3d/Animate3D.h"
#include "engine/extension/controls/ControlStepper.h"
#include "engine/2d/Sprite.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

using ValueRulesTest = EngineTest;

TEST_F(ValueRulesTest, ValuesBelowTheirRangeAreRefusedWithALineSayingWhatStays)
{
    auto* stepper = extension::ControlStepper::create(Sprite::create(), Sprite::create());
    ASSERT_NE(stepper, nullptr);
    stepper->setStepValue(2);
    view->setContentScaleFactor(1.5f);
    const float transition = Animate3D::getTransitionTime();
    Animate3D::setTransitionTime(0.25f);
    struct Case
    {
        const char* line;
        std::function<void()> set;
        std::function<double()> get; // what stays, where a getter tells
        double kept;
    };
    const Case cases[] = {
        {"GLView setContentScaleFactor: 0 is not above 0; refused, it stays 1.5",
         [&] { view->setContentScaleFactor(0); }, [&] { return view->getContentScaleFactor(); }, 1.5},
        {"GLView setContentScaleFactor: -5 is not above 0; refused, it stays 1.5",
         [&] { view->setContentScaleFactor(-5); }, [&] { return view->getContentScaleFactor(); }, 1.5},
        {"ControlStepper setStepValue: 0 is not above 0; refused, it stays 2", [&] { stepper->setStepValue(0); },
         nullptr, 0},
        {"ControlStepper setStepValue: -5 is not above 0; refused, it stays 2", [&] { stepper->setStepValue(-5); },
         nullptr, 0},
        {"Animate3D setTransitionTime: -1 is below 0; refused, it stays 0.25",
         [] { Animate3D::setTransitionTime(-1); }, [] { return Animate3D::getTransitionTime(); }, 0.25},
        {"MotionStreak initWithFade: 0 is not above 0; refused, nothing is made",
         [] { EXPECT_EQ(MotionStreak::create(0, 1, 4, Color3B::WHITE, static_cast<Texture2D*>(nullptr)), nullptr); },
         nullptr, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        c.set();
        ASSERT_EQ(log.lines().size(), 1u) << c.line;
        EXPECT_TRUE(log.contains(c.line)) << log.lines()[0];
        if (c.get) {
            EXPECT_EQ(c.get(), c.kept) << c.line;
        }
    }
    Animate3D::setTransitionTime(transition);
    view->setContentScaleFactor(1);
}

// A float colour a script gave beyond 0..1 (2, -5, 1e38) becomes bytes held
// at the ends: converting it as it is would be undefined (and gave 254 for
// 2 on this machine).
TEST(ColourBytes, ChannelsBeyondTheirRangeAreHeldAtTheirEnds)
{
    const Color4B bytes(Color4F(2.0f, -5.0f, 1e38f, 0.5f));
    EXPECT_EQ(bytes, Color4B(255, 0, 255, 127));
    EXPECT_EQ(Color3B(Color4F(-1e38f, 1.0f, 0.0f, 1.0f)), Color3B(0, 255, 0));
    EXPECT_EQ(Color4B(Color4F(std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.4f, 1.0f)), Color4B(0, 51, 102, 255));
}

} // namespace
