// The vector-drawing node's triangles reach the screen on the EGL fixture.
#include <gtest/gtest.h>

#include "engine/extension/NVGDrawNode.h"
#include "support/GLFixture.h"

using namespace cocos2d;
using cocos2d::extension::NVGDrawNode;

using NVGDrawNodePixelTest = GLTest;

TEST_F(NVGDrawNodePixelTest, AFilledCircleAndAStrokedRectangleCoverTheirPixels)
{
    // The fixture's y runs upward like the node's, so (14, 35) lies above the circle and y = 10 is
    // the rectangle's bottom edge.
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), black(0, 0, 0, 255);
    NVGDrawNode* circle = NVGDrawNode::create();
    circle->drawSolidCircle(Vec2(14, 24), 8, Color4F(1, 0, 0, 1));
    scene->addChild(circle);
    NVGDrawNode* rect = NVGDrawNode::create();
    // The stroke is centred on the outline: the left edge at x = 34 covers about 33 to 35, so the
    // sample in column 34 hits it, while (46, 24) is 12 from the nearest side and shows that
    // nothing was filled.
    rect->setLineWidth(2);
    rect->drawRect(Vec2(34, 10), Vec2(58, 38), Color4F(0, 1, 0, 1));
    scene->addChild(rect);
    frame();

    // For radius 8, (14, 29) is 5 from the centre, and the two black neighbours are 11 away, clear
    // of the soft edge.
    const struct
    {
        int x, y;
        Color4B color;
        const char* where;
    } cases[] = {
        {14, 24, red, "circle centre"},     {14, 29, red, "inside the circle"},
        {14, 35, black, "above the circle"}, {3, 24, black, "left of the circle"},
        {34, 24, green, "left edge"},        {58, 24, green, "right edge"},
        {46, 10, green, "bottom edge"},      {46, 38, green, "top edge"},
        {46, 24, black, "inside the frame"}, {62, 45, black, "outside"},
    };
    for (const auto& c : cases) {
        const Color4B p = pixel(c.x, c.y);
        EXPECT_TRUE(colorNear(c.color, p)) << c.where << " at " << c.x << "," << c.y << ": " << int(p.r) << " "
                                           << int(p.g) << " " << int(p.b);
    }
}
