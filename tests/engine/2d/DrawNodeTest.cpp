// DrawNode: shapes land at their pixels on the EGL fixture, and the recorded
// vertices stay inspectable without drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/GLFixture.h"

using namespace cocos2d;

namespace {
const Color4F kRed(1, 0, 0, 1);
const Color4F kGreen(0, 1, 0, 1);
const Color4F kBlue(0, 0, 1, 1);
// The draw calls take the float colours and pixel() reads back the byte ones, so each pair has to
// stay the same colour. Black has no float twin because it is what an undrawn pixel reads as.
const Color4B kRedB(255, 0, 0, 255), kGreenB(0, 255, 0, 255), kBlueB(0, 0, 255, 255), kBlackB(0, 0, 0, 255);
} // namespace

using DrawNodePixelTest = GLTest;

TEST_F(DrawNodePixelTest, DotSegmentAndPolygonCoverTheirPixelsOnly)
{
    DrawNode* node = DrawNode::create();
    // The samples sit well clear of the rim: pixel (10, 20) is centred about 10.5 from the dot's
    // centre and (2, 2) about 10.6, both beyond the radius of 6.
    node->drawDot(Vec2(10, 10), 6, kRed);
    // The segment ends at x 56, so pixel (57, 6), centred 1.5 past that end, is covered by the cap
    // alone.
    node->drawSegment(Vec2(24, 6), Vec2(56, 6), 3, kGreen);
    const Vec2 square[] = {Vec2(30, 20), Vec2(50, 20), Vec2(50, 40), Vec2(30, 40)};
    // The border runs along the edges: (40, 20) lies on the bottom edge at y 20, while (40, 44) is
    // 4 above the top edge at y 40.
    node->drawPolygon(square, 4, kBlue, 1, kGreen);
    scene->addChild(node);
    frame();

    EXPECT_TRUE(colorNear(kRedB, pixel(10, 10)));
    EXPECT_TRUE(colorNear(kBlackB, pixel(10, 20)));   // outside the dot
    EXPECT_TRUE(colorNear(kBlackB, pixel(2, 2)));     // the dot's quad corner fades out
    EXPECT_TRUE(colorNear(kGreenB, pixel(40, 6)));
    EXPECT_TRUE(colorNear(kGreenB, pixel(57, 6)));    // round cap
    EXPECT_TRUE(colorNear(kBlackB, pixel(40, 12)));
    EXPECT_TRUE(colorNear(kBlueB, pixel(40, 30)));    // fill
    EXPECT_TRUE(colorNear(kGreenB, pixel(40, 20)));   // border
    EXPECT_TRUE(colorNear(kBlackB, pixel(40, 44)));

    // The node stays on the scene, so the second frame still visits it and the blue pixel goes
    // black only if clear() dropped the recorded shapes.
    node->clear();
    frame();
    EXPECT_TRUE(colorNear(kBlackB, pixel(40, 30)));
}

TEST_F(DrawNodePixelTest, DotIsSolidToItsRadiusAndSmoothedOverOnePixel)
{
    // Radius 20 about (32, 24): every pixel is judged by the distance of its centre.
    const float radius = 20;
    DrawNode* node = DrawNode::create();
    node->drawDot(Vec2(32, 24), radius, kRed);
    scene->addChild(node);
    frame();
    int solid = 0, edge = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Half a pixel is added to reach the centre. Pixel (51, 24) gives d of about 19.51, an
            // edge pixel with coverage 0.99; its neighbour (52, 24) gives 20.51 and coverage
            // clamped to 0.
            const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 24);
            const Color4B seen = pixel(x, y);
            if (d <= radius - 0.7f) {
                EXPECT_TRUE(colorNear(kRedB, seen)) << x << "," << y << " at " << d;
                ++solid;
            } else if (d >= radius + 0.7f) {
                EXPECT_TRUE(colorNear(kBlackB, seen)) << x << "," << y << " at " << d;
            } else {
                // Coverage falls from full to none across the pixel around the radius.
                const float coverage = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
                // The tolerance of 60 in 255 leaves room for a falloff that is smooth but not
                // exactly this straight ramp.
                EXPECT_NEAR(seen.r, coverage * 255, 60) << x << "," << y << " at " << d;
                ++edge;
            }
        }
    // The counts prove that both bands were really looked at. The areas give about 1170 solid
    // pixels (radius 19.3) and about 176 in the ring from 19.3 to 20.7.
    EXPECT_GT(solid, 1100);
    EXPECT_GT(edge, 100);
}

TEST_F(DrawNodePixelTest, LinesRectsAndPointsFollowTheNodeTransform)
{
    DrawNode* node = DrawNode::create();
    node->drawSolidRect(Vec2(0, 0), Vec2(8, 8), kRed);
    // The half coordinates put the shapes on pixel centres once the node has moved by (10, 10):
    // the point lands at (30.5, 14.5) and the line along y 30.5.
    node->drawPoint(Vec2(20.5f, 4.5f), 3, kGreen);
    node->drawLine(Vec2(0, 20.5f), Vec2(30, 20.5f), kBlue);
    // The position is set after the shapes are recorded, so they must be kept in node space and
    // moved when drawn.
    node->setPosition(Vec2(10, 10));
    scene->addChild(node);
    frame();
    EXPECT_TRUE(colorNear(kRedB, pixel(14, 14)));
    EXPECT_TRUE(colorNear(kBlackB, pixel(4, 4)));
    EXPECT_TRUE(colorNear(kGreenB, pixel(30, 14)));
    EXPECT_TRUE(colorNear(kBlueB, pixel(25, 30)));
}

TEST_F(DrawNodePixelTest, LinesTakeTheNodesLineWidth)
{
    // A line of width 5 about y 24.5 spans y 22 to 27, so rows 22 and 26 are covered; width 1
    // fills row 24 alone.
    const struct
    {
        float width;
        int reach; // pixels beside the line that are covered
    } cases[] = {{1, 0}, {5, 2}};
    for (const auto& c : cases) {
        DrawNode* node = DrawNode::create(c.width);
        node->drawLine(Vec2(4, 24.5f), Vec2(60, 24.5f), kBlue);
        scene->addChild(node);
        frame();
        EXPECT_TRUE(colorNear(kBlueB, pixel(30, 24))) << c.width;
        EXPECT_TRUE(colorNear(c.reach >= 2 ? kBlueB : kBlackB, pixel(30, 26))) << c.width;
        EXPECT_TRUE(colorNear(c.reach >= 2 ? kBlueB : kBlackB, pixel(30, 22))) << c.width;
        EXPECT_TRUE(colorNear(kBlackB, pixel(30, 29))) << c.width;
        // Without this the next round would draw over the previous line as well.
        node->removeFromParent();
    }
}

TEST(DrawNodeState, RecordsShapesAsVertices)
{
    DrawNode* node = new DrawNode();
    node->init();
    node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Color4F(1, 1, 1, 1));
    EXPECT_EQ(node->getTriangleVertices().size(), 3u);
    node->drawRect(Vec2(0, 0), Vec2(4, 4), Color4F(1, 1, 1, 1));
    EXPECT_EQ(node->getLineVertices().size(), 8u);
    node->drawQuadBezier(Vec2(0, 0), Vec2(5, 10), Vec2(10, 0), 10, Color4F(1, 1, 1, 1));
    ASSERT_EQ(node->getLineVertices().size(), 8u + 20u);
    // Each of the 10 pieces stores its start and its end, so entry 9 of the curve is the end of
    // the fifth piece, t = 5/10. There y is 2 * 0.5 * 0.5 * 10 = 5.
    const V3F_C4B_T2F& mid = node->getLineVertices()[8 + 9];
    EXPECT_FLOAT_EQ(mid.vertices.x, 5.0f); // t = 0.5
    EXPECT_FLOAT_EQ(mid.vertices.y, 5.0f);
    node->drawCubicBezier(Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0), 4, Color4F(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(node->getLineVertices().back().vertices.x, 10.0f);

    PointArray* spline = PointArray::create(3);
    spline->addControlPoint(Vec2(0, 0));
    spline->addControlPoint(Vec2(10, 10));
    spline->addControlPoint(Vec2(20, 0));
    const size_t before = node->getLineVertices().size();
    node->drawCatmullRom(spline, 8, Color4F(1, 1, 1, 1));
    ASSERT_EQ(node->getLineVertices().size(), before + 16);
    EXPECT_FLOAT_EQ(node->getLineVertices().back().vertices.x, 20.0f);
    // Entry 7 is the end of the fourth of 8 pieces, halfway along the spline and so at the second
    // of its three control points.
    EXPECT_NEAR(node->getLineVertices()[before + 7].vertices.y, 10.0f, 1e-4); // passes through the middle point
    node->drawCardinalSpline(nullptr, 0.5f, 8, Color4F(1, 1, 1, 1)); // ignored

    const Vec2 pts[] = {Vec2(1, 1), Vec2(2, 2)};
    node->drawPoints(pts, 2, 2.0f, Color4F(1, 1, 1, 1));
    // Twelve vertices for two points make six for each, enough for two triangles.
    EXPECT_EQ(node->getPointVertices().size(), 12u);
    node->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ADDITIVE);
    node->clear();
    EXPECT_TRUE(node->getTriangleVertices().empty() && node->getLineVertices().empty() &&
                node->getPointVertices().empty());
    node->release();
}
