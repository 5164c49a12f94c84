// ui widgets on the EGL fixture: a nine-slice button keeps its corners when
// stretched, a loading bar fills the part its percent says, and a text's
// shadow takes its colour.

#include "support/GLFixture.h"

#include <algorithm>

#include "SpriteFixture.h"
#include "support/PixelColors.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UILoadingBar.h"
#include "engine/ui/UIText.h"
#include "support/TempDir.h"

namespace {

using cocos2d::Color4B;
using cocos2d::Size;
using cocos2d::Vec2;

const Color4B kCorner(255, 0, 0, 255);
const Color4B kEdge(0, 255, 0, 255);
const Color4B kCentre(0, 0, 255, 255);
using pixel_colors::kBlack;

class UiPixelTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A wider frame than the fixture's, for a 200 x 60 button.
        view = cocos2d::GLViewImpl::createWithRect("ui-pixels", cocos2d::Rect(0, 0, 240, 100));
        director->setOpenGLView(view);
        director->setProjection(cocos2d::Director::Projection::_2D);
    }

    // 12 x 12 pixels: 4-pixel corners, edges and a centre of their own colours.
    std::string nineSliceImage()
    {
        std::vector<Color4B> pixels;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool edgeX = x < 4 || x >= 8, edgeY = y < 4 || y >= 8;
                pixels.push_back(edgeX && edgeY ? kCorner : (edgeX || edgeY ? kEdge : kCentre));
            }
        const std::string path = folder.file("nine.png");
        EXPECT_TRUE(sprite_fixtures::writePng(path, pixels, 12, 12));
        return path;
    }

    TempDir folder;
};

TEST_F(UiPixelTest, StretchedNineSliceButtonKeepsItsCorners)
{
    auto* button = cocos2d::ui::Button::create(nineSliceImage());
    button->setScale9Enabled(true);
    button->setCapInsets(cocos2d::Rect(4, 4, 4, 4));
    button->setContentSize(Size(200, 60));
    button->setPosition(Vec2(120, 50)); // spans x 20..220, y 20..80
    scene->addChild(button);
    frame();

    // Probes stay clear of the cap lines, where stretched texels blend.
    struct Probe
    {
        int x, y;
        Color4B expected;
    };
    const Probe probes[] = {
        {22, 22, kCorner},  {217, 22, kCorner}, {22, 77, kCorner}, {217, 77, kCorner}, // corners stay 4 px
        {120, 22, kEdge},   {120, 77, kEdge},   {22, 50, kEdge},   {217, 50, kEdge},   // edges stretch
        {120, 50, kCentre}, {60, 50, kCentre},  {180, 50, kCentre},                    // the centre fills
        {10, 50, kBlack},   {230, 90, kBlack},                                          // nothing outside
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(colorNear(probe.expected, pixel(probe.x, probe.y), 8)) << "at " << probe.x << ", " << probe.y;
}

TEST_F(UiPixelTest, LoadingBarAtHalfFillsHalfFromItsDirection)
{
    const std::string bar = folder.file("bar.png");
    ASSERT_TRUE(sprite_fixtures::writePng(bar, std::vector<Color4B>(40 * 8, kEdge), 40, 8));
    struct Case
    {
        cocos2d::ui::LoadingBar::Direction direction;
        int filledX, emptyX;
    };
    for (const Case& c : {Case{cocos2d::ui::LoadingBar::Direction::LEFT, 60, 180},
                          Case{cocos2d::ui::LoadingBar::Direction::RIGHT, 180, 60}}) {
        scene->removeAllChildren();
        auto* loading = cocos2d::ui::LoadingBar::create(bar, 50);
        loading->setDirection(c.direction);
        loading->setScale(4.0f); // 160 x 32 on screen: x 40..200
        loading->setPosition(Vec2(120, 50));
        scene->addChild(loading);
        frame();
        EXPECT_TRUE(colorNear(kEdge, pixel(c.filledX, 50), 8)) << "filled half";
        EXPECT_TRUE(colorNear(kBlack, pixel(c.emptyX, 50), 8)) << "empty half";
        EXPECT_TRUE(colorNear(kBlack, pixel(20, 50), 8)) << "outside the bar";
    }
}

// A text without a font file draws by the system font; its shadow is the
// colour asked for, offset as asked.
TEST_F(UiPixelTest, SystemFontTextShadowTakesTheAskedColour)
{
    auto* text = cocos2d::ui::Text::create("I", "Arial", 40);
    ASSERT_EQ(cocos2d::ui::Text::Type::SYSTEM, text->getType());
    text->setTextColor(Color4B(255, 0, 0, 255));
    text->enableShadow(Color4B(0, 255, 0, 255), Size(10, -8));
    text->setPosition(Vec2(120, 50));
    scene->addChild(text);
    frame();
    int red = 0, green = 0, greenRight = -1, redRight = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 240; ++x) {
            const Color4B p = pixel(x, y);
            if (p.r > 150 && p.g < 60) {
                ++red;
                redRight = std::max(redRight, x);
            } else if (p.g > 150 && p.r < 60) {
                ++green;
                greenRight = std::max(greenRight, x);
            }
        }
    ASSERT_GT(red, 20);
    ASSERT_GT(green, 20) << "the shadow is not drawn in green";
    EXPECT_NEAR(10, greenRight - redRight, 1);
}

} // namespace
