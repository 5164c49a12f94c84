// MotionStreak: the ribbon follows the head, fades by virtual time and
// draws its strip.
#include <gtest/gtest.h>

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
