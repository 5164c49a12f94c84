/*
 * Renders strings to RGBA bitmaps and checks the result pixel by pixel. A FontDefinition goes into
 * renderStringToBitmap, and the TextBitmap it fills is examined through pixel() for single pixels
 * and inkOf() for the extent of a colour. Stroke and shadow are checked by rendering the same
 * string with and without them and comparing the two bitmaps. Row 0 is the top row, so y grows
 * downwards here.
 */
#include <algorithm>
#include <cstring>

#include "engine/text/TextRenderer.h"
#include "support/LogCapture.h"
#include "TextFixture.h"

using namespace cocos2d;

namespace {

struct Ink
{
    int count = 0;
    // The minima start above any coordinate and the maxima below, so the first matching pixel sets
    // all four. With no match they stay crossed, min above max, and count is 0.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

const uint8_t* pixel(const TextBitmap& bitmap, int x, int y)
{
    // Rows follow each other without padding, four bytes a pixel: (3, 2) in a bitmap 240 wide is
    // at (2 * 240 + 3) * 4 = 1932. The cast makes the product size_t, which a large bitmap could
    // need.
    return &bitmap.rgba[(static_cast<size_t>(y) * bitmap.width + x) * 4];
}

// Pixels whose colour is `rgb` at full alpha; any colour when `anyColour`.
Ink inkOf(const TextBitmap& bitmap, const Color3B& rgb, bool anyColour = false)
{
    Ink ink;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = pixel(bitmap, x, y);
            // An exact colour is asked for at full alpha only, because premultiplied edge pixels
            // hold smaller values than the fill colour.
            bool match = anyColour ? p[3] > 0 : p[3] == 255 && p[0] == rgb.r && p[1] == rgb.g && p[2] == rgb.b;
            if (!match)
                continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    return ink;
}

FontDefinition definition(const Size& dimensions = Size::ZERO)
{
    FontDefinition def;
    def._fontName = "DejaVu Sans";
    def._fontSize = 32;
    def._fontFillColor = Color3B(255, 0, 0);
    def._dimensions = dimensions;
    return def;
}

} // namespace

TEST_F(TextTest, RenderedStringPutsFillColourInkInsideTheTextBox)
{
    TextBitmap bitmap;
    ASSERT_TRUE(renderStringToBitmap("Hi 你好", definition(Size(240, 60)), bitmap));
    EXPECT_EQ(240, bitmap.width); // no stroke, no shadow: the bitmap is the box
    EXPECT_EQ(60, bitmap.height);
    Ink red = inkOf(bitmap, Color3B(255, 0, 0));
    Ink any = inkOf(bitmap, Color3B::BLACK, true);
    EXPECT_GT(red.count, 100);
    for (int y = 0; y < bitmap.height; ++y) // edges are red at partial alpha, premultiplied
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = pixel(bitmap, x, y);
            // Premultiplied red at half coverage is (128, 0, 0, 128): red equals alpha and the
            // other two stay 0. An empty pixel, all zeros, passes as well.
            EXPECT_TRUE(p[1] == 0 && p[2] == 0 && p[0] == p[3]) << x << "," << y;
        }
    // Centred on the line, at the top of the box.
    EXPECT_NEAR(any.minX, bitmap.width - 1 - any.maxX, 4);
    EXPECT_LT(any.minY, 16);
    EXPECT_GT(any.maxY, 20);
    EXPECT_LT(any.maxY, 45);
}

TEST_F(TextTest, RenderedShrinkFitsTheTextIntoTheBox)
{
    FontDefinition def = definition(Size(80, 24));
    def._overflow = static_cast<int>(LabelOverflow::SHRINK);
    TextBitmap bitmap;
    ASSERT_TRUE(renderStringToBitmap("一段放不下的很长的中文文字", def, bitmap));
    EXPECT_EQ(80, bitmap.width);
    EXPECT_EQ(24, bitmap.height);
    // Any colour counts here, since strokes shrunk this far may have few pixels at full alpha.
    Ink red = inkOf(bitmap, Color3B(255, 0, 0), true);
    EXPECT_GT(red.count, 50);
    EXPECT_GT(red.maxX, 60); // the text spans the box, smaller
}

TEST_F(TextTest, RenderedStrokeWidensTheInk)
{
    TextBitmap plain, stroked;
    FontDefinition def = definition();
    ASSERT_TRUE(renderStringToBitmap("Hello", def, plain));
    def._stroke._strokeEnabled = true;
    def._stroke._strokeSize = 3;
    def._stroke._strokeColor = Color3B(0, 0, 255);
    ASSERT_TRUE(renderStringToBitmap("Hello", def, stroked));
    // A stroke of 3 needs room on both sides, 2 * 3 = 6. The text box keeps its size and starts 3
    // pixels in from the left and the top.
    EXPECT_EQ(plain.width + 6, stroked.width);
    EXPECT_EQ(3, stroked.boxLeft);
    EXPECT_EQ(3, stroked.boxTop);
    EXPECT_EQ(plain.width, stroked.boxWidth);
    Ink fill = inkOf(plain, Color3B(255, 0, 0), true);
    Ink wide = inkOf(stroked, Color3B::BLACK, true);
    // The ink should grow by 6; asking for 5 leaves a pixel for soft edges.
    EXPECT_GE(wide.maxX - wide.minX, fill.maxX - fill.minX + 5);
    EXPECT_GE(wide.maxY - wide.minY, fill.maxY - fill.minY + 5);
    EXPECT_GT(inkOf(stroked, Color3B(0, 0, 255)).count, 100);
    EXPECT_GT(inkOf(stroked, Color3B(255, 0, 0)).count, 50);
}

TEST_F(TextTest, RenderedShadowIsAnOffsetCopy)
{
    FontDefinition def = definition();
    def._fontFillColor = Color3B::WHITE;
    TextBitmap plain, shadowed;
    ASSERT_TRUE(renderStringToBitmap("Shadow", def, plain));
    def._shadow._shadowEnabled = true;
    // The offset's y points up, so -4 moves the shadow 4 rows down in the bitmap.
    def._shadow._shadowOffset = Size(6, -4); // right and down
    def._shadow._shadowOpacity = 1;
    ASSERT_TRUE(renderStringToBitmap("Shadow", def, shadowed));
    // The bitmap grows only on the sides the shadow falls to, by the size of the offset.
    ASSERT_EQ(plain.width + 6, shadowed.width);
    ASSERT_EQ(plain.height + 4, shadowed.height);
    EXPECT_EQ(0, shadowed.boxLeft); // the shadow falls right and down: the box stays at the corner
    EXPECT_EQ(0, shadowed.boxTop);
    EXPECT_EQ(plain.width, shadowed.boxWidth);
    int checked = 0;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x) {
            // Softer pixels are skipped because the shadow shows through them, so they can't be
            // the same in both bitmaps.
            if (pixel(plain, x, y)[3] != 255)
                continue;
            EXPECT_EQ(0, std::memcmp(pixel(plain, x, y), pixel(shadowed, x, y), 4)); // the text stays put
            // The shadow of (10, 10) lands on (16, 14). It can be seen there only if the text has
            // no ink at that place, and the bounds are tested first so that the lookup stays
            // inside the plain bitmap.
            const bool coveredByText = x + 6 < plain.width && y + 4 < plain.height && pixel(plain, x + 6, y + 4)[3] > 0;
            if (!coveredByText) {
                const uint8_t* p = pixel(shadowed, x + 6, y + 4);
                // The text is white and the shadow black, so a second copy of the text in its own
                // colour would fail.
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) << x << "," << y;
                ++checked;
            }
        }
    // Without a minimum the loop could pass having compared nothing.
    EXPECT_GT(checked, 50);
}

TEST_F(TextTest, RenderingRefusesUnusableSizesWithOneLogLine)
{
    TextBitmap bitmap;
    FontDefinition def = definition();
    def._fontSize = 0;
    LogCapture log;
    EXPECT_FALSE(renderStringToBitmap("x", def, bitmap));
    EXPECT_EQ(1u, log.lines().size());
    log.clear();
    EXPECT_FALSE(renderStringToBitmap("", definition(), bitmap)); // nothing to draw
    // An empty string also returns false, but it is no error and so stays out of the log.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(0, bitmap.width);
}
