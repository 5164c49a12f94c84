// A skeleton drawn on the EGL fixture: the setup pose, an animated pose,
// skins, the node's opacity, and a skeleton in the scene graph.

#include "engine/spine/SkeletonAnimation.h"
#include "support/GLFixture.h"
#include "support/PixelColors.h"
#include "support/SkeletonFixture.h"

using namespace cocos2d;
using namespace pixel_colors;

namespace {


class SkeletonRendererPixelTest : public GLTest
{
protected:
    spine::SkeletonAnimation* addSkeleton()
    {
        auto* node = spine::SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
        if (node)
            scene->addChild(node);
        return node;
    }

    TempDir dir;
    SkeletonFixture files{dir};
};

TEST_F(SkeletonRendererPixelTest, SetupPoseDrawsBodyAndArm)
{
    ASSERT_NE(addSkeleton(), nullptr);
    frame();
    struct Probe
    {
        int x, y;
        Color4B expected;
    };
    for (const Probe& p : {Probe{32, 24, kRed}, Probe{24, 16, kRed}, Probe{47, 24, kGreen}, Probe{51, 23, kGreen},
                           Probe{47, 30, kBlack}, Probe{5, 5, kBlack}, Probe{32, 40, kBlack}})
        EXPECT_TRUE(colorNear(p.expected, pixel(p.x, p.y))) << p.x << "," << p.y;
}

TEST_F(SkeletonRendererPixelTest, AnimatedArmIsDrawnWhereTheBoneTurned)
{
    spine::SkeletonAnimation* node = addSkeleton();
    ASSERT_NE(node, nullptr);
    node->setAnimation(0, "walk", false);
    frame(0.5f); // the arm points up
    EXPECT_TRUE(colorNear(kGreen, pixel(32, 40)));
    EXPECT_TRUE(colorNear(kBlack, pixel(47, 24)));
    EXPECT_TRUE(colorNear(kRed, pixel(32, 24)));
}

TEST_F(SkeletonRendererPixelTest, SkinOpacityAndPositionChangeTheDrawing)
{
    spine::SkeletonAnimation* node = addSkeleton();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->setSkin("armored"));
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(47, 24))) << "the armored arm is red";

    node->setOpacity(128);
    frame();
    EXPECT_TRUE(colorNear(Color4B(128, 0, 0, 255), pixel(32, 24)));

    node->setOpacity(255);
    node->setPosition(Vec2(-20, 0));
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(12, 24)));
    EXPECT_TRUE(colorNear(kBlack, pixel(40, 24)));
    EXPECT_EQ(node->getBoundingBox().origin.x, 2);
}

TEST_F(SkeletonRendererPixelTest, DebugViewsDrawOverTheSkeleton)
{
    spine::SkeletonAnimation* node = addSkeleton();
    ASSERT_NE(node, nullptr);
    node->setDebugBonesEnabled(true);
    frame();
    // The arm bone runs 25 units right from (32, 24): a red line over the
    // green arm, with a green dot over the red body at its origin.
    EXPECT_TRUE(colorNear(kRed, pixel(47, 24))) << "the bone line";
    EXPECT_TRUE(colorNear(kGreen, pixel(32, 24))) << "the bone's origin";
    EXPECT_TRUE(colorNear(kGreen, pixel(47, 22))) << "the arm beside the line";
    node->setDebugBonesEnabled(false);
    node->setDebugSlotsEnabled(true);
    frame();
    EXPECT_TRUE(colorNear(kGreen, pixel(47, 24))) << "no bone line";
    // The slot outlines are blue 1-pixel lines: the body's left edge at x 22
    // lands on the column left of it.
    EXPECT_TRUE(colorNear(Color4B(0, 0, 255, 255), pixel(21, 30))) << "the body's outline";
    EXPECT_TRUE(colorNear(kRed, pixel(26, 30)));
}

} // namespace
