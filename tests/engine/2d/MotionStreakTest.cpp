// MotionStreak: the ribbon follows the head, fades by virtual time and
// draws its strip.
#include <gtest/gtest.h>

#include <functional>

#include "support/GLFixture.h"

using namespace cocos2d;

TEST(MotionStreakState, PointsFollowTheHeadAndFadeOut)
{
    MotionStreak* streak = MotionStreak::create(1.0f, 2.0f, 4.0f, Color3B(255, 0, 0), static_cast<Texture2D*>(nullptr));
    ASSERT_NE(streak, nullptr);
    streak->update(0.1f); // no starting position yet
    EXPECT_TRUE(streak->getPoints().empty());
    streak->setPosition(Vec2(10, 10));
    EXPECT_EQ(streak->getPosition(), Vec2(10, 10));
    streak->update(0.1f);
    streak->setPosition(Vec2(11, 10)); // shorter than the minimum segment
    streak->update(0.1f);
    EXPECT_EQ(streak->getPoints().size(), 1u);
    streak->setPosition(Vec2(20, 10));
    streak->update(0.25f);
    ASSERT_EQ(streak->getPoints().size(), 2u);
    EXPECT_NEAR(streak->getPointStates()[0], 0.65f, 1e-5); // aged 0.1 + 0.25 of its 1 s
    EXPECT_EQ(streak->getPointStates()[1], 1.0f);
    ASSERT_EQ(streak->getVertices().size(), 4u);
    EXPECT_FLOAT_EQ(streak->getVertices()[2].vertices.y, 12.0f); // half the stroke on each side
    EXPECT_FLOAT_EQ(streak->getVertices()[3].vertices.y, 8.0f);
    EXPECT_EQ(streak->getVertices()[3].colors.a, 255);
    EXPECT_LT(streak->getVertices()[0].colors.a, 255);
    streak->update(0.7f); // the first point is gone
    EXPECT_EQ(streak->getPoints().size(), 1u);
    streak->reset();
    EXPECT_TRUE(streak->getPoints().empty());
}

using MotionStreakPixelTest = GLTest;

TEST_F(MotionStreakPixelTest, DrawsTheRibbonBetweenItsPoints)
{
    MotionStreak* streak =
        MotionStreak::create(10.0f, 1.0f, 6.0f, Color3B(0, 255, 0), makeSolidTexture(Color4B(255, 255, 255, 255)));
    scene->addChild(streak);
    streak->setPosition(Vec2(10, 24));
    frame();
    streak->setPosition(Vec2(50, 24));
    frame();
    EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), pixel(30, 24), 8));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(30, 34)));
}

// A streak behind a hero moved by actions: each position action moves the
// head from where it is, and the ribbon is drawn along the way it went.
TEST_F(MotionStreakPixelTest, PositionActionsMoveTheHead)
{
    struct Case
    {
        const char* name;
        std::function<ActionInterval*()> make;
        Vec2 onTheWay; // a pixel the ribbon covers, about half way
    };
    ccBezierConfig curve;
    curve.controlPoint_1 = Vec2(10, 0);
    curve.controlPoint_2 = Vec2(30, 0);
    curve.endPosition = Vec2(40, 0);
    const Case cases[] = {
        {"MoveBy", [] { return MoveBy::create(1.0f, Vec2(40, 0)); }, Vec2(30, 24)},
        {"MoveTo", [] { return MoveTo::create(1.0f, Vec2(50, 24)); }, Vec2(30, 24)},
        {"JumpBy", [] { return JumpBy::create(1.0f, Vec2(40, 0), 10.0f, 1); }, Vec2(30, 34)},
        {"BezierBy", [&] { return BezierBy::create(1.0f, curve); }, Vec2(30, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionStreak* streak =
            MotionStreak::create(100.0f, 1.0f, 6.0f, Color3B(0, 255, 0), makeSolidTexture(Color4B(255, 255, 255, 255)));
        scene->addChild(streak);
        streak->setPosition(Vec2(10, 24));
        frame();
        streak->runAction(c.make());
        for (int i = 0; i < 10; ++i)
            frame(0.05f);
        // Half way (give or take the first tick), not near the origin.
        EXPECT_GT(streak->getPositionX(), 25.0f);
        EXPECT_LT(streak->getPositionX(), 35.0f);
        for (int i = 0; i < 14; ++i)
            frame(0.05f);
        EXPECT_NEAR(streak->getPositionX(), 50.0f, 1e-3);
        EXPECT_NEAR(streak->getPositionY(), 24.0f, 1e-3);
        EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), pixel(static_cast<int>(c.onTheWay.x), static_cast<int>(c.onTheWay.y)), 8));
        EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(2, 2)));
        EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(30, 1)));
        streak->removeFromParent();
    }
}
