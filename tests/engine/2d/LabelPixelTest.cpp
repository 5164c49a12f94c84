/*
 * Labels are drawn into a real frame and judged by the pixels they leave. Each test gives the text
 * and its effects different primary colours, so that inkOf, which draws a frame, reads it back and
 * gathers the pixels of one channel into an Ink, can measure them apart. The Ink's edges are then
 * compared with the label's bounding box or with the Ink of another channel. Ink counts are
 * checked before edges, because the edges of an empty Ink mean nothing.
 */
#include <algorithm>
#include <vector>

#include "engine/2d/labels/Label.h"
#include "engine/2d/labels/LabelAtlas.h"
#include "engine/2d/labels/LabelTTF.h"
#include "engine/2d/Sprite.h"
#include "engine/text/FontLookup.h"
#include "engine/text/BMFontConfiguration.h"
#include "support/GLFixture.h"
#include "support/TempDir.h"
#include "SpriteFixture.h"

using namespace cocos2d;

namespace {

// The pixels of one colour family in a frame, and their bounding box.
struct Ink
{
    int count = 0;
    // The starting values lose against the first pixel added: 1 << 20 lies beyond the frame's
    // coordinates and -1 lies before them. They remain when nothing was added.
    int left = 1 << 20, bottom = 1 << 20, right = -1, top = -1;

    void add(int x, int y)
    {
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    // Both edges are inclusive, so left 3 and right 5 make 3 columns. Without the test of count an
    // empty Ink would give a large negative width.
    int width() const { return count ? right - left + 1 : 0; }
};

class LabelPixelTest : public GLTest
{
protected:
    // The font is looked up by an ideograph because the first test mixes "Hi" with 你 in one label.
    static std::string face() { return text::FontLookup::findForCharacter("", U'你').path; }

    // With the anchor in the bottom left corner, position is where the label's box begins, so the
    // tests can reason in frame pixels.
    Label* addLabel(Label* label, const Vec2& position)
    {
        EXPECT_NE(nullptr, label);
        label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
        label->setPosition(position);
        scene->addChild(label);
        return label;
    }

    // Ink of pixels where `channel` (0 red, 1 green, 2 blue) clearly dominates.
    Ink inkOf(int channel)
    {
        // A new frame is drawn on each call, so changes made to a label since the last call are in
        // the pixels read here.
        frame();
        std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(view->readPixels(0, 0, kWidth, kHeight, rgba.data()));
        Ink ink;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
                // The remainder picks the two other colours: for channel 1 they are 2 and 0. The
                // fourth byte, alpha, takes no part.
                const int others = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
                // A pixel belongs to one channel at most. (64, 0, 0), a faint edge, counts as red;
                // (255, 255, 255) counts for no channel, and neither does (45, 20, 0), as 45 is
                // not above 20 + 30.
                if (p[channel] > 40 && p[channel] > others + 30)
                    ink.add(x, y);
            }
        return ink;
    }
};

} // namespace

TEST_F(LabelPixelTest, GlyphPixelsLieInsideTheBoundingBox)
{
    Label* label = addLabel(Label::createWithTTF("Hi你", face(), 20), Vec2(6, 10));
    label->setTextColor(Color4B::RED);
    const Ink ink = inkOf(0);
    const Rect box = label->getBoundingBox();
    // An empty Ink would pass all four checks below, since its left and bottom are huge and its
    // right and top are -1. This check keeps an undrawn label from passing.
    ASSERT_GT(ink.count, 30);
    // The casts drop the fraction of the box's edge, and one more pixel is allowed on each side
    // for smoothed glyph edges.
    EXPECT_GE(ink.left, static_cast<int>(box.getMinX()) - 1);
    EXPECT_LE(ink.right, static_cast<int>(box.getMaxX()) + 1);
    EXPECT_GE(ink.bottom, static_cast<int>(box.getMinY()) - 1);
    EXPECT_LE(ink.top, static_cast<int>(box.getMaxY()) + 1);
}

TEST_F(LabelPixelTest, OutlineWidensTheInk)
{
    Label* label = addLabel(Label::createWithTTF("l", face(), 24), Vec2(20, 10));
    label->setTextColor(Color4B::RED);
    // Measured before the outline is turned on, as the reference for both the fill and the ring.
    const Ink plain = inkOf(0);
    ASSERT_GT(plain.count, 10);
    label->enableOutline(Color4B::BLUE, 3);
    const Ink fill = inkOf(0), ring = inkOf(2);
    EXPECT_GT(fill.count, plain.count / 2); // the fill still shows
    ASSERT_GT(ring.count, 10);
    // An outline of 3 on both sides would add 6 columns; asking for 4 leaves room for faint outer
    // pixels that inkOf does not count.
    EXPECT_GE(ring.width(), plain.width() + 4); // the ring reaches out on both sides
    EXPECT_LT(ring.left, fill.left);
    EXPECT_GT(ring.right, fill.right);
}

TEST_F(LabelPixelTest, ShadowDrawsAnOffsetCopyBeneath)
{
    Label* label = addLabel(Label::createWithTTF("I", face(), 24), Vec2(20, 14));
    label->setTextColor(Color4B::RED);
    label->enableShadow(Color4B::GREEN, Size(8, -6));
    const Ink text = inkOf(0), shadow = inkOf(1);
    ASSERT_GT(text.count, 10);
    ASSERT_GT(shadow.count, 10);
    // The shadow moves right and down, so its right and bottom edges are the ones the text on top
    // cannot cover. Its left and top edges may be hidden and would not give the offset.
    EXPECT_NEAR(8, shadow.right - text.right, 1);
    EXPECT_NEAR(-6, shadow.bottom - text.bottom, 1);
    // Only the shadow is taken away here, so no green may be left in the next frame.
    label->disableEffect(LabelEffect::SHADOW);
    EXPECT_EQ(0, inkOf(1).count);
}

TEST_F(LabelPixelTest, SystemFontBitmapFontAndCharMapLabelsDrawInsideTheirBoxes)
{
    TempDir dir;
    // A 16 x 16 image: its left half red cells, its right half green.
    std::vector<Color4B> pixels(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[static_cast<size_t>(y * 16 + x)] = x < 8 ? Color4B::RED : Color4B::GREEN;
    ASSERT_TRUE(sprite_fixtures::writePng(dir.file("cells.png"), pixels, 16, 16));
    // 'A' is the red cell and 'B' the green one. The advance of 9 leaves one empty column after
    // each cell of 8, so "AAA" spans 9 + 9 + 8 = 26 columns.
    const std::string fnt = dir.write("cells.fnt", "common lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1\n"
                                                   "page id=0 file=\"cells.png\"\n"
                                                   "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=1 xadvance=9\n"
                                                   "char id=66 x=8 y=0 width=8 height=8 xoffset=0 yoffset=1 xadvance=9\n");
    struct Case
    {
        const char* name;
        // The label is made inside the loop, not while the table is built, so a failure is
        // reported under the name of its case.
        std::function<Label*()> make;
        int channel;
    };
    const Case cases[] = {
        {"system font", [] {
             Label* label = Label::createWithSystemFont("Hi", "Arial", 20);
             label->setTextColor(Color4B(0, 0, 255, 255));
             return label;
         }, 2},
        {"bitmap font", [&] { return Label::createWithBMFont(fnt, "AAA"); }, 0},
        {"char map", [&] { return Label::createWithCharMap(dir.file("cells.png"), 8, 8, '0'); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Label* label = addLabel(c.make(), Vec2(5, 7));
        // The character map label is created without a text. Cells are counted from '0' and two of
        // 8 pixels fit in a row, so '1' is the right, green half of the image.
        if (label->getLabelType() == Label::LabelType::CHARMAP)
            label->setString("1111"); // the green cell
        const Ink ink = inkOf(c.channel);
        ASSERT_GT(ink.count, 20);
        const Rect box = label->getBoundingBox();
        EXPECT_GE(ink.left, static_cast<int>(box.getMinX()) - 1);
        EXPECT_LE(ink.right, static_cast<int>(box.getMaxX()) + 1);
        EXPECT_GE(ink.bottom, static_cast<int>(box.getMinY()) - 1);
        EXPECT_LE(ink.top, static_cast<int>(box.getMaxY()) + 1);
        // The next case must find only its own label in the frame.
        label->removeFromParent();
    }
    // The parsed cells.fnt belongs to this test's directory and should not stay cached for later
    // tests.
    BMFontConfiguration::purgeCache();
}

TEST_F(LabelPixelTest, InitWithStringDrawsInkOfTheFillColour)
{
    FontDefinition definition;
    definition._fontName = "Arial";
    definition._fontSize = 24;
    definition._fontFillColor = Color3B(0, 255, 0);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithString("Hi", definition));
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    EXPECT_EQ(Texture2D::PixelFormat::RGBA8888, texture->getPixelFormat());
    Sprite* sprite = Sprite::createWithTexture(texture);
    // The texture starts with one reference, held by this test. It may be given up only now that
    // the sprite holds its own.
    texture->release();
    sprite->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    sprite->setPosition(4, 4);
    scene->addChild(sprite);
    const Ink green = inkOf(1), red = inkOf(0), blue = inkOf(2);
    EXPECT_GT(green.count, 20);
    // Green alone shows that the fill colour reached the right channel; white text would have
    // counted for none.
    EXPECT_EQ(0, red.count);
    EXPECT_EQ(0, blue.count);
}

// The older label atlas draws its cells from its texture atlas: each known
// character one cell wide, tinted by the node's colour, nothing for the rest.
TEST_F(LabelPixelTest, LabelAtlasDrawsOneCellPerKnownCharacter)
{
    // Two 4 x 4 white cells for '0' and '1'.
    std::vector<Color4B> white(8 * 4, Color4B(255, 255, 255, 255));
    Texture2D* cells = makeTexture(white, 8, 4);
    LabelAtlas* atlas = LabelAtlas::create();
    ASSERT_TRUE(atlas->initWithString("01x0", cells, 4, 4, '0'));
    atlas->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    atlas->setPosition(Vec2(8, 8));
    // The cells are white, so multiplying them by the node's colour gives pure red.
    atlas->setColor(Color3B(255, 0, 0));
    scene->addChild(atlas);
    const Ink red = inkOf(0);
    // Three known characters of 4 x 4 pixels give 48.
    EXPECT_EQ(3 * 16, red.count) << "'x' lies outside the map";
    EXPECT_EQ(8, red.left);
    // The unknown 'x' draws nothing but keeps its place: columns 16 to 19 stay empty and the last
    // '0' ends at 23. Were it skipped, the ink would end at 19.
    EXPECT_EQ(8 + 16 - 1, red.right);
    EXPECT_EQ(3, atlas->getQuadsToDraw());
}

// Glow is drawn from a distance field; the label turns one on when asked to
// glow, so a plain TTF label glows in the asked colour around its text.
TEST_F(LabelPixelTest, GlowOnAPlainTTFLabelDrawsTheGlowColour)
{
    Label* label = addLabel(Label::createWithTTF("I", face(), 28), Vec2(20, 8));
    label->setTextColor(Color4B::RED);
    ASSERT_FALSE(label->getTTFConfig().distanceFieldEnabled);
    const Ink plain = inkOf(0);
    ASSERT_GT(plain.count, 10);
    // No green before the glow, so the green found later comes from it.
    EXPECT_EQ(0, inkOf(1).count);

    label->enableGlow(Color4B::GREEN);
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(LabelEffect::GLOW, label->getLabelEffectType());
    const Ink glow = inkOf(1), text = inkOf(0);
    ASSERT_GT(glow.count, 10);
    EXPECT_GT(text.count, plain.count / 2); // the text still shows inside
    // Equal edges are accepted, since the outer part of a glow can be too faint for inkOf to
    // count.
    EXPECT_LE(glow.left, text.left);
    EXPECT_GE(glow.right, text.right);
}

// A system-font label draws its shadow in the asked colour.
TEST_F(LabelPixelTest, SystemFontShadowTakesTheAskedColour)
{
    Label* label = addLabel(Label::createWithSystemFont("I", "Arial", 26), Vec2(14, 12));
    label->setTextColor(Color4B::RED);
    label->enableShadow(Color4B::GREEN, Size(8, -6));
    const Ink text = inkOf(0), shadow = inkOf(1);
    ASSERT_GT(text.count, 10);
    ASSERT_GT(shadow.count, 10);
    EXPECT_NEAR(8, shadow.right - text.right, 1);
    EXPECT_NEAR(-6, shadow.bottom - text.bottom, 1);
    // The older label below also has red text, which would be mixed with this one's.
    label->removeFromParent();

    // The older TTF label: a colour given to the label that draws it stays
    // when the shadow is set again through the label's own methods.
    LabelTTF* old = LabelTTF::create("I", "Arial", 26);
    ASSERT_NE(nullptr, old);
    old->setFontFillColor(Color3B(255, 0, 0));
    // The colour goes straight to the inner label. The call after it has no colour argument, so a
    // reset there would leave inkOf(2) without blue pixels.
    old->getRenderLabel()->enableShadow(Color4B::BLUE, Size(8, -6));
    old->enableShadow(Size(8, -6), 1.0f, 0.0f);
    old->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    old->setPosition(Vec2(14, 12));
    scene->addChild(old);
    const Ink oldText = inkOf(0), oldShadow = inkOf(2);
    ASSERT_GT(oldText.count, 10);
    ASSERT_GT(oldShadow.count, 10);
    EXPECT_NEAR(8, oldShadow.right - oldText.right, 1);
}
