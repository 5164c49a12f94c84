// The nine-slice sprite's grid: where its vertices lie and which texels they
// take, as the preferred size, the cap insets, scaling and flips change.

#include "EngineFixture.h"

#include "engine/ui/UIScale9Sprite.h"
#include "support/GLFixture.h"

namespace {

using cocos2d::Rect;
using cocos2d::Size;
using cocos2d::ui::Scale9Sprite;

// Checks the geometry of a nine-slice sprite without drawing it. Each row of kGrids is one run of
// the parameterised test, which sets up a sprite from the row, rebuilds its vertices and compares
// the bottom row of the grid with the expected positions and texels. A separate plain test covers
// a sprite that has no image.
struct GridCase
{
    const char* name;
    Size preferred;
    Rect capInsets;
    bool scale9;
    bool flippedX;
    // Needs four entries with scale9 and two without, as does us; the test indexes both by column.
    std::vector<float> xs;        // vertex x along the bottom row
    std::vector<float> us;        // the image x (texels) they take
};

class Scale9GridTest : public EngineTest, public ::testing::WithParamInterface<GridCase>
{
};

TEST_P(Scale9GridTest, PlacesTheGridLinesAndTexels)
{
    const GridCase& c = GetParam();
    cocos2d::Texture2D* texture = makeSolidTexture(cocos2d::Color4B::WHITE);
    ASSERT_NE(texture, nullptr);
    // A 12 x 12 image of a 2 x 2 texture is enough for the geometry.
    auto* sprite = cocos2d::Sprite::createWithTexture(texture, Rect(0, 0, 2, 2));
    auto* nine = new Scale9Sprite();
    ASSERT_TRUE(nine->init(sprite, Rect(0, 0, 12, 12), c.capInsets));
    nine->autorelease();
    nine->setScale9Enabled(c.scale9);
    nine->setFlippedX(c.flippedX);
    nine->setPreferredSize(c.preferred);
    // No frame runs here, so the grid is built by hand, after the setters it depends on.
    nine->updateVertices();

    // Three slices across need four grid lines: 16 vertices and 9 cells of 6 indices, 54 in all. A
    // plain quad has 4 vertices and 6 indices.
    const int columns = c.scale9 ? 4 : 2;
    ASSERT_EQ(nine->getVertexCount(), columns * columns);
    EXPECT_EQ(nine->getIndexCount(), (columns - 1) * (columns - 1) * 6);
    for (int i = 0; i < columns; ++i) {
        EXPECT_FLOAT_EQ(nine->getVertices()[i].vertices.x, c.xs[i]) << "vertex " << i;
        EXPECT_FLOAT_EQ(nine->getVertices()[i].texCoords.u * 2, c.us[i]) << "texel " << i; // texture 2 wide
    }
    EXPECT_EQ(nine->getContentSize(), c.preferred);
}

// A cap inset's x is the left cap and its width the centre, so Rect(2, 4, 4, 4) leaves 12 - 2 - 4
// = 6 for the right cap and, at width 50, puts that line at 44. Caps of 4 + 4 in a width of 5
// shrink by 5/8 to 2.5 each, while their texels stay the same.
const GridCase kGrids[] = {
    {"CapsKeepTheirSize", Size(100, 30), Rect(4, 4, 4, 4), true, false, {0, 4, 96, 100}, {0, 4, 8, 12}},
    {"ZeroInsetsCutThirds", Size(60, 30), Rect::ZERO, true, false, {0, 4, 56, 60}, {0, 4, 8, 12}},
    {"UnequalCaps", Size(50, 30), Rect(2, 4, 4, 4), true, false, {0, 2, 44, 50}, {0, 2, 6, 12}},
    {"CapsShrinkWhenTheyDoNotFit", Size(5, 30), Rect(4, 4, 4, 4), true, false, {0, 2.5f, 2.5f, 5}, {0, 4, 8, 12}},
    {"WithoutScalingTheImageStretches", Size(100, 30), Rect(4, 4, 4, 4), false, false, {0, 100}, {0, 12}},
    {"FlippedMirrorsTheVertices", Size(100, 30), Rect(4, 4, 4, 4), true, true, {100, 96, 4, 0}, {0, 4, 8, 12}},
};

INSTANTIATE_TEST_SUITE_P(Ui, Scale9GridTest, ::testing::ValuesIn(kGrids),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

using Scale9SpriteTest = EngineTest;

TEST_F(Scale9SpriteTest, WithoutImageDrawsNothingAndKeepsItsSize)
{
    Scale9Sprite* nine = Scale9Sprite::create();
    nine->setPreferredSize(Size(40, 20));
    nine->updateVertices();
    EXPECT_EQ(nine->getVertexCount(), 0);
    EXPECT_EQ(nine->getContentSize(), Size(40, 20));
    // A file that cannot be loaded gives null, not an empty sprite.
    EXPECT_EQ(Scale9Sprite::create("no-such-image.png"), nullptr);
}

} // namespace
