// Sprite filters on the EGL fixture: every program compiles and links, the
// colour filters' pixels follow their formulas, and a multi-filter sprite
// shows the three filters applied one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/extension/filters/FilteredSprite.h"
#include "engine/extension/filters/Filters.h"
#include "support/GLFixture.h"
#include "support/TempDir.h"

using namespace cocos2d;
using namespace cocos2d::extension;

namespace {

using RGB = std::array<double, 3>;

// 4 x 4 opaque texels, rows top first, with distinct hues and greys.
const std::vector<Color4B> kFixture = {
    {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},     {255, 255, 255, 255},
    {200, 100, 50, 255}, {30, 60, 90, 255},  {128, 128, 128, 255}, {10, 220, 140, 255},
    {250, 240, 10, 255}, {90, 20, 200, 255}, {60, 60, 61, 255},    {0, 0, 0, 255},
    {170, 30, 120, 255}, {40, 180, 60, 255}, {220, 160, 200, 255}, {5, 90, 250, 255},
};

// Maps a stored byte to the 0 to 1 range the formulas work in, so 128 becomes about 0.502 and 255
// becomes exactly 1.
double channel(uint8_t v)
{
    return v / 255.0;
}

// Clamps before rounding, because the formulas return values outside 0 to 1 and a cast of such a
// value to a byte would wrap. So 1.2 gives 255, -0.3 gives 0, and 0.5 gives 127.5, which lround
// takes up to 128.
uint8_t toByte(double v)
{
    return static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, v)) * 255.0));
}

// Alpha is fixed at 255 because the formulas return three channels only and the fixture is opaque.
Color4B toColor(const RGB& rgb)
{
    return Color4B(toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2]), 255);
}

// --- the formulas, on one texel ---------------------------------------------------------------

RGB gray(const Color4B& c, const Color4F& w)
{
    // The alpha weight adds a constant for these opaque texels, as channel(c.a) is 1. With weights
    // 0.299, 0.587, 0.114 and 0, texel (200, 100, 50) gives 59.8 + 58.7 + 5.7 = 124.2, so byte 124
    // in all three channels.
    const double g = channel(c.r) * w.r + channel(c.g) * w.g + channel(c.b) * w.b + channel(c.a) * w.a;
    return {g, g, g};
}

RGB brightness(const Color4B& c, double b)
{
    // The sum is left unclamped; toByte does that later. With b = 0.2 a 0 becomes 51 and a 255
    // stays 255.
    return {channel(c.r) + b, channel(c.g) + b, channel(c.b) + b};
}

RGB contrast(const Color4B& c, double k)
{
    // Scales the distance from mid-grey, so 0.5 is the fixed point. With k = 0.25 black rises to
    // 0.375 (byte 96) and white falls to 0.625 (byte 159).
    return {(channel(c.r) - 0.5) * k + 0.5, (channel(c.g) - 0.5) * k + 0.5, (channel(c.b) - 0.5) * k + 0.5};
}

RGB saturation(const Color4B& c, double s)
{
    const RGB rgb = {channel(c.r), channel(c.g), channel(c.b)};
    // The three weights add up to 1, so a grey texel keeps its value for any s.
    const double l = rgb[0] * 0.2125 + rgb[1] * 0.7154 + rgb[2] * 0.0721;
    // Moves each channel along the line from luminance to its own value: s = 0 gives grey, s = 1
    // the texel itself, and s above 1 goes past it. Pure red at s = 0.4 has l = 0.2125, so red
    // becomes 0.5275 and the other two 0.1275.
    return {l + (rgb[0] - l) * s, l + (rgb[1] - l) * s, l + (rgb[2] - l) * s};
}

RGB hue(const Color4B& c, double shift)
{
    const double r = channel(c.r), g = channel(c.g), b = channel(c.b);
    // Splits the colour into brightness y and the two colour axes i and q. The hue turn changes
    // only i and q. For a grey texel both are practically zero, so greys stay as they are.
    const double y = r * 0.299 + g * 0.587 + b * 0.114;
    double i = r * 0.595716 - g * 0.274453 - b * 0.321263;
    double q = r * 0.211456 - g * 0.522591 + b * 0.31135;
    // Angle and chroma both have to be taken from the unrotated i and q, before the two
    // assignments below overwrite them. Keeping chroma while changing the angle turns the hue
    // without changing its strength.
    const double angle = std::atan2(q, i) - shift;
    const double chroma = std::sqrt(i * i + q * q);
    i = chroma * std::cos(angle);
    q = chroma * std::sin(angle);
    // Converts back to RGB. Strong colours can land below 0 or above 1 here, which toByte clamps.
    return {y + 0.9563 * i + 0.6210 * q, y - 0.2721 * i - 0.6474 * q, y - 1.1070 * i + 1.7046 * q};
}

RGB sepia(const Color4B& c)
{
    const RGB rgb = {channel(c.r), channel(c.g), channel(c.b)};
    // These weights add up to 1.03, so white has a grey of 1.03 and its red and green are clamped
    // to 255. Its blue becomes 1 + (0.824 - 1) * 0.75 = 0.868, byte 221.
    const double grey = rgb[0] * 0.299 + rgb[1] * 0.587 + rgb[2] * 0.144; // the blue weight as the text holds it
    const RGB tone = {grey * 1.2, grey, grey * 0.8};
    return {rgb[0] + (tone[0] - rgb[0]) * 0.75, rgb[1] + (tone[1] - rgb[1]) * 0.75,
            rgb[2] + (tone[2] - rgb[2]) * 0.75};
}

RGB rgbFactors(const Color4B& c, double r, double g, double b)
{
    return {channel(c.r) * r, channel(c.g) * g, channel(c.b) * b};
}

} // namespace

class FilterPixelTest : public GLTest
{
protected:
    // Shows the fixture through `sprite` at the origin, one frame.
    void show(Sprite* sprite)
    {
        // With the anchor at the bottom left corner and the position at zero, texel columns fall
        // on pixel columns 0 to 3, which is what shown() reads.
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2::ZERO);
        // Tests call this repeatedly with the same sprite, and some add it to the scene
        // themselves. Adding a node that already has a parent is an error in cocos2d.
        if (!sprite->getParent())
            scene->addChild(sprite);
        frame();
    }

    // Texel (x, row from top) of the fixture as drawn at the origin.
    Color4B shown(int x, int rowFromTop) { return pixel(x, 3 - rowFromTop); }

    // The formula gets the texel and its texture coordinate's y (row 0 at 0).
    void expectEveryTexel(const std::function<RGB(const Color4B&, double)>& formula)
    {
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 4; ++x) {
                // The fixture is stored row by row from the top, four texels to a row.
                const Color4B texel = kFixture[static_cast<size_t>(row * 4 + x)];
                // Filters sample at texel centres, so rows 0 to 3 give y = 0.125, 0.375, 0.625 and
                // 0.875. The tolerance of 1 leaves room for the GPU's own precision and rounding.
                EXPECT_TRUE(colorNear(toColor(formula(texel, (row + 0.5) / 4)), shown(x, row), 1))
                    << "texel " << x << ", " << row;
            }
    }
    void expectEveryTexel(const std::function<RGB(const Color4B&)>& formula)
    {
        // The wrapper lambda takes two parameters, which selects the other overload; a lambda with
        // one parameter would call this one again without end.
        expectEveryTexel([&](const Color4B& c, double) { return formula(c); });
    }

    Texture2D* fixture() { return makeTexture(kFixture, 4, 4); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
};

TEST_F(FilterPixelTest, EveryProgramCompilesAndLinks)
{
    // Factories rather than ready filters, so each filter is created just before the sprite takes
    // it.
    const std::function<Filter*()> makers[] = {
        [] { return GrayFilter::create(); },          [] { return HBlurFilter::create(0.1f); },
        [] { return VBlurFilter::create(0.1f); },     [] { return GaussianHBlurFilter::create(1); },
        [] { return GaussianVBlurFilter::create(1); }, [] { return ZoomBlurFilter::create(1, 0.5f, 0.5f); },
        [] { return MotionBlurFilter::create(1, 0); }, [] { return SharpenFilter::create(1, 2); },
        [] { return RGBFilter::create(1, 1, 1); },   [] { return BrightnessFilter::create(0); },
        [] { return ExposureFilter::create(0); },     [] { return ContrastFilter::create(1); },
        [] { return DropShadowFilter::create(); },    [] { return GammaFilter::create(1); },
        [] { return HazeFilter::create(0, 0); },      [] { return HueFilter::create(0); },
        [] { return SaturationFilter::create(1); },   [] { return SepiaFilter::create(0); },
        [] { return TestFilter::create(); },
    };
    // Pins the length of the table: a filter added to or dropped from it needs this number changed
    // too.
    ASSERT_EQ(std::size(makers), 19u);
    FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(fixture());
    for (const auto& make : makers) {
        Filter* filter = make();
        sprite->setFilter(filter); // builds the ones whose factory does not
        SCOPED_TRACE(filter->getProgramKey());
        GLProgram* program = filter->getProgram();
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->isLinked()) << program->getProgramLog();
        // Only active uniforms are found by name, so a shader that ignores the sprite's texture
        // would give null here.
        EXPECT_NE(program->getUniform(GLProgram::UNIFORM_NAME_SAMPLER0), nullptr);
        show(sprite);
    }
}

TEST_F(FilterPixelTest, ColourFiltersFollowTheirFormulas)
{
    // One row pairs a factory with the formula its pixels have to follow, using the same
    // arguments. Formula arguments are float literals like the factory's, so both sides start from
    // the same rounded value.
    struct Case
    {
        const char* what;
        std::function<Filter*()> make;
        std::function<RGB(const Color4B&)> formula;
    };
    const Color4F weights(0.299f, 0.587f, 0.114f, 0.0f);
    const Case cases[] = {
        {"gray", [] { return GrayFilter::create(); }, [&](const Color4B& c) { return gray(c, weights); }},
        {"gray with own weights", [] { return GrayFilter::create(0.5f, 0.25f, 0.125f, 0.0f); },
         [](const Color4B& c) { return gray(c, Color4F(0.5f, 0.25f, 0.125f, 0.0f)); }},
        {"brightness up", [] { return BrightnessFilter::create(0.2f); },
         [](const Color4B& c) { return brightness(c, 0.2f); }},
        {"brightness down", [] { return BrightnessFilter::create(-0.3f); },
         [](const Color4B& c) { return brightness(c, -0.3f); }},
        {"contrast", [] { return ContrastFilter::create(1.5f); }, [](const Color4B& c) { return contrast(c, 1.5f); }},
        {"contrast flat", [] { return ContrastFilter::create(0.25f); },
         [](const Color4B& c) { return contrast(c, 0.25f); }},
        {"saturation", [] { return SaturationFilter::create(0.4f); },
         [](const Color4B& c) { return saturation(c, 0.4f); }},
        {"saturation boosted", [] { return SaturationFilter::create(1.8f); },
         [](const Color4B& c) { return saturation(c, 1.8f); }},
        {"hue", [] { return HueFilter::create(90); },
         [](const Color4B& c) { return hue(c, static_cast<float>(90 * 3.141592653589793 / 180)); }},
        {"hue backwards", [] { return HueFilter::create(-200); },
         [](const Color4B& c) { return hue(c, static_cast<float>(-200 * 3.141592653589793 / 180)); }},
        {"sepia", [] { return SepiaFilter::create(0); }, [](const Color4B& c) { return sepia(c); }},
        {"rgb factors", [] { return RGBFilter::create(0.3f, 0.9f, 0.45f); },
         [](const Color4B& c) { return rgbFactors(c, 0.3f, 0.9f, 0.45f); }},
        {"exposure", [] { return ExposureFilter::create(-0.7f); },
         [](const Color4B& c) {
             // Exposure is a power of two: 2 to the -0.7 is about 0.616, so a channel of 200
             // becomes 123. One factor serves all channels, which lets rgbFactors do the work.
             const double scale = std::pow(2.0, -0.7f);
             return rgbFactors(c, scale, scale, scale);
         }},
        {"gamma", [] { return GammaFilter::create(2.2f); },
         [](const Color4B& c) {
             // The value is the exponent itself, not its reciprocal, so 2.2 darkens the middle
             // tones: 128 becomes 56, while 0 and 255 stay put.
             return RGB{std::pow(channel(c.r), 2.2f), std::pow(channel(c.g), 2.2f), std::pow(channel(c.b), 2.2f)};
         }},
    };
    FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(fixture());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One sprite serves all cases, so each setFilter also has to replace the previous filter
        // completely; a leftover would show up in the next comparison.
        sprite->setFilter(c.make());
        show(sprite);
        expectEveryTexel(c.formula);
    }

    // Without a filter the sprite draws its texels unchanged again.
    sprite->clearFilter();
    // A new frame is needed before comparing, since the pixels on screen still come from the last
    // case.
    show(sprite);
    expectEveryTexel([](const Color4B& c) { return RGB{channel(c.r), channel(c.g), channel(c.b)}; });
}

TEST_F(FilterPixelTest, HazeGrowsWithTheHeightInTheTexture)
{
    FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(fixture());
    sprite->setFilter(HazeFilter::create(0.2f, 0.4f));
    show(sprite);
    expectEveryTexel([](const Color4B& c, double y) {
        // The haze amount runs from 0.25 in the top row to 0.55 in the bottom row, so the divisor
        // 1 - d stays well above zero. White stays white and channels below d clamp to black. In
        // row 1, d is 0.35 and a channel of 200 gives (0.784 - 0.35) / 0.65 = 0.668, byte 170.
        const double d = y * 0.4f + 0.2f;
        return RGB{(channel(c.r) - d) / (1 - d), (channel(c.g) - d) / (1 - d), (channel(c.b) - d) / (1 - d)};
    });
}

TEST_F(FilterPixelTest, AParameterChangedAfterAttachmentShowsAfterInitSprite)
{
    FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(fixture());
    BrightnessFilter* filter = BrightnessFilter::create(0.2f);
    sprite->setFilter(filter);
    // Changes the filter object only. The first comparison therefore still expects 0.2, and the
    // second expects -0.2 once initSprite has passed the new value on.
    filter->setParameter(-0.2f);
    show(sprite);
    expectEveryTexel([](const Color4B& c) { return brightness(c, 0.2f); });
    filter->initSprite(sprite);
    show(sprite);
    expectEveryTexel([](const Color4B& c) { return brightness(c, -0.2f); });
}

TEST_F(FilterPixelTest, MultiFilterSpriteInstallsThePassesInItsFourthUpdate)
{
    FilteredSpriteWithMulti* sprite = FilteredSpriteWithMulti::createWithTexture(fixture());
    // Added directly instead of through show(), which would draw a frame and so advance the
    // sequence before the counting starts.
    scene->addChild(sprite);
    FilterList filters;
    // Values whose every intermediate byte lies well away from a rounding half.
    filters.pushBack(RGBFilter::create(0.6f, 1.0f, 0.6f));
    // The step of 0.2 is exactly 51 bytes, and 0.6 times a byte has a fraction that is a multiple
    // of 0.2, so neither pass comes near a half where rounding could go either way.
    filters.pushBack(BrightnessFilter::create(0.2f));
    filters.pushBack(GrayFilter::create());
    sprite->setFilters(filters);
    // Setting the filters starts the sequence at pass 0 but draws nothing yet; the passes run in
    // the frames that follow.
    EXPECT_EQ(sprite->getPassIndex(), 0);
    Texture2D* before = sprite->getTexture();
    // Three filters take three frames, one pass each, and the index counts the passes done. The
    // sprite shows its old texture throughout.
    for (int update = 1; update <= 3; ++update) {
        frame();
        EXPECT_EQ(sprite->getPassIndex(), update) << "pass " << update << " drawn";
        EXPECT_EQ(sprite->getTexture(), before) << "nothing installed before the passes end";
    }
    frame();
    // The fourth update installs the result, and -1 marks that no sequence is running.
    EXPECT_EQ(sprite->getPassIndex(), -1);
    ASSERT_NE(sprite->getTexture(), before);
    EXPECT_EQ(sprite->getContentSize(), Size(4, 4));

    // By hand, with each pass stored as bytes as the render texture stores it.
    show(sprite);
    expectEveryTexel([](const Color4B& c) {
        const Color4B first = toColor(rgbFactors(c, 0.6f, 1.0, 0.6f));
        // Rounding and clamping between passes matters. White becomes (153, 255, 153), then (204,
        // 255, 204) with green clamped, then grey 234. Carrying the unclamped green of 306 into
        // the last step would give 255 instead.
        const Color4B second = toColor(brightness(first, 0.2f));
        return gray(second, Color4F(0.299f, 0.587f, 0.114f, 0.0f));
    });

    // clearFilter shows the source rectangle again.
    sprite->clearFilter();
    show(sprite);
    expectEveryTexel([](const Color4B& c) { return RGB{channel(c.r), channel(c.g), channel(c.b)}; });
}

TEST_F(FilterPixelTest, MultiFilterSpriteWithAnEmptyListInstallsAtOnce)
{
    // The source rectangle is smaller than the texture, so the whole texture (4 x 4) and the
    // rectangle (2 x 2) can be told apart by content size.
    FilteredSpriteWithMulti* sprite = FilteredSpriteWithMulti::createWithTexture(fixture(), Rect(0, 0, 2, 2));
    scene->addChild(sprite);
    FilterList none;
    sprite->setFilters(none);
    frame();
    EXPECT_EQ(sprite->getPassIndex(), -1);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(4, 4)) << "the render texture is the whole source";

    // clearFilter shows the source rectangle: the top left 2 x 2 texels.
    sprite->clearFilter();
    EXPECT_EQ(sprite->getContentSize(), Size(2, 2));
    sprite->setAnchorPoint(Vec2::ZERO);
    frame();
    // The sprite is two pixels high, so its top row is at y = 1. Entry 0 is its top left texel,
    // and entry 5 (row 1, column 1) its bottom right one.
    EXPECT_TRUE(colorNear(kFixture[0], pixel(0, 1), 1));
    EXPECT_TRUE(colorNear(kFixture[5], pixel(1, 0), 1));
}

TEST_F(FilterPixelTest, PassTargetsOutliveTheFrameThatRecordedThem)
{
    FilterList filters;
    filters.pushBack(BrightnessFilter::create(0.2f));
    filters.pushBack(GrayFilter::create());

    // A sequence restarted after this frame's pass was recorded, then one
    // whose sprite goes away: the recorded passes still render safely.
    FilteredSpriteWithMulti* restarted = FilteredSpriteWithMulti::createWithTexture(fixture());
    scene->addChild(restarted);
    restarted->setFilters(filters);
    frame();
    // A manual update records the next pass outside a frame, so the restart below happens while
    // that pass is still waiting to be rendered.
    restarted->update(0);
    restarted->setFilters(filters);
    EXPECT_EQ(restarted->getPassIndex(), 0);
    frame();

    FilteredSpriteWithMulti* removed = FilteredSpriteWithMulti::createWithTexture(fixture());
    // The extra reference keeps the sprite alive through removeFromParent, so the test decides
    // when to give it up.
    removed->retain();
    scene->addChild(removed);
    removed->setFilters(filters);
    // Has to come before the removal: the pass is recorded while the sprite is in the scene, and
    // the next frame renders it after the sprite has left.
    removed->update(0);
    removed->removeFromParent();
    removed->release();
    frame();

    // The restarted one still ends with both filters applied.
    frames(3);
    // Two filters finish in the third update after the restart. Two updates came from the single
    // frames above, so the first of these three installs the result and the others are spare.
    EXPECT_EQ(restarted->getPassIndex(), -1);
    show(restarted);
    expectEveryTexel([](const Color4B& c) {
        return gray(toColor(brightness(c, 0.2f)), Color4F(0.299f, 0.587f, 0.114f, 0.0f));
    });
}

TEST_F(FilterPixelTest, MaskFilterReplacesTheTextureWithTheMaskedContentFrame)
{
    // The content frame, and a mask whose left half is opaque: as a frame and as a file.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(fixture(), Rect(0, 0, 4, 4)),
                                                    MaskFilter::CONTENT_FRAME_NAME);
    // Both colours are black and differ only in alpha, so the mask can work through alpha alone.
    const Color4B opaque(0, 0, 0, 255), clear(0, 0, 0, 0);
    const std::vector<Color4B> mask = {opaque, opaque, clear, clear, opaque, opaque, clear, clear,
                                       opaque, opaque, clear, clear, opaque, opaque, clear, clear};
    SpriteFrameCache::getInstance()->addSpriteFrame(
        SpriteFrame::createWithTexture(makeTexture(mask, 4, 4), Rect(0, 0, 4, 4)), "filter-test-mask");
    TempDir dir;
    auto* image = new Image();
    // 64 is the byte count of the pixels: 16 texels of four bytes, read straight from the vector's
    // storage.
    ASSERT_TRUE(image->initWithRawData(&mask[0].r, 64, 4, 4, 8, false));
    const std::string maskFile = dir.file("mask.png");
    // The second argument asks for RGB output; false keeps the alpha channel, without which the
    // file would mask nothing.
    ASSERT_TRUE(image->saveToFile(maskFile, false));
    // Created with new and not autoreleased, so the test gives up its own reference.
    image->release();

    struct Case
    {
        const char* what;
        std::function<MaskFilter*()> make;
    };
    // The flag reads the other way round: create takes a frame name, createWithSpriteFrameName a file.
    const Case cases[] = {
        {"frame name", [] { return MaskFilter::create("filter-test-mask"); }},
        {"file name", [&] { return MaskFilter::createWithSpriteFrameName(maskFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(makeSolidTexture(Color4B::WHITE));
        // Remembered before the filter is set, to show that masking swaps the texture and leaves
        // the program state alone.
        GLProgramState* program = sprite->getGLProgramState();
        Texture2D* before = sprite->getTexture();
        sprite->setFilter(c.make());
        EXPECT_NE(sprite->getTexture(), before);
        EXPECT_EQ(sprite->getGLProgramState(), program) << "no program of its own";
        sprite->setTextureRect(Rect(0, 0, 4, 4));
        show(sprite); // the pixels are copied when this frame renders, before the sprite draws
        for (int row = 0; row < 4; ++row) {
            // Column 0 lies under the opaque half and shows the content. Column 3 lies under the
            // clear half and shows the black background; the fixture's column 3 is black only in
            // row 2, so the other rows prove the masking.
            EXPECT_TRUE(colorNear(kFixture[static_cast<size_t>(row * 4)], shown(0, row), 1)) << row;
            EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), shown(3, row), 1)) << row;
        }
        // Takes the sprite out so that it is not drawn along with the next case at the same place.
        sprite->removeFromParent();
    }

    // Nothing to compose: the texture stays.
    FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(makeSolidTexture(Color4B::WHITE));
    Texture2D* before = sprite->getTexture();
    // Neither a name missing from the cache nor a filter without any name may touch the texture.
    sprite->setFilter(MaskFilter::create("no-such-frame"));
    sprite->setFilter(MaskFilter::create());
    EXPECT_EQ(sprite->getTexture(), before);
    // The frame cache is a singleton shared by the whole process, so the frames added here would
    // otherwise remain for later tests.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

TEST_F(FilterPixelTest, OneFilterAndMultiFilterSpritesIgnoreTheOtherSetter)
{
    FilteredSpriteWithOne* one = FilteredSpriteWithOne::createWithTexture(fixture());
    BrightnessFilter* filter = BrightnessFilter::create(0.5f);
    one->setFilter(filter);
    // Null is ignored and does not clear the filter, as the checks below still find the first one.
    one->setFilter(nullptr);
    FilterList two;
    two.pushBack(GrayFilter::create());
    two.pushBack(SepiaFilter::create(0));
    one->setFilters(two);
    ASSERT_EQ(one->getFilters().size(), 1);
    // The index does not matter on a sprite with one filter: 5 still returns it.
    EXPECT_EQ(one->getFilter(5), filter);
    EXPECT_EQ(one->getGLProgramState(), filter->getGLProgramState());

    FilteredSpriteWithMulti* multi = FilteredSpriteWithMulti::createWithTexture(fixture());
    multi->setFilter(filter);
    EXPECT_EQ(multi->getFilters().size(), 0);
    EXPECT_EQ(multi->getPassIndex(), -1);

    // Without a source there is nothing to filter: no sequence starts.
    FilteredSpriteWithMulti* bare = FilteredSpriteWithMulti::create();
    // The list is stored although no sequence starts, hence two filters with a pass index of -1.
    bare->setFilters(two);
    EXPECT_EQ(bare->getPassIndex(), -1);
    EXPECT_EQ(bare->getFilters().size(), 2);
}

TEST_F(FilterPixelTest, FiltersOfOneClassShowTheirOwnValuesInOneFrame)
{
    struct Case
    {
        const char* what;
        std::function<Filter*()> make;
        std::function<RGB(const Color4B&)> formula;
    };
    // Two pairs of the same class with different values: if the values were kept per class, both
    // sprites of a pair would show the same ones.
    const Case cases[] = {
        {"brighter", [] { return BrightnessFilter::create(0.5f); },
         [](const Color4B& c) { return brightness(c, 0.5f); }},
        {"darker", [] { return BrightnessFilter::create(-0.5f); },
         [](const Color4B& c) { return brightness(c, -0.5f); }},
        {"gray by three weights", [] { return GrayFilter::create(0.3f, 0.6f, 0.1f, 0.0f); },
         [](const Color4B& c) { return gray(c, Color4F(0.3f, 0.6f, 0.1f, 0.0f)); }},
        {"gray by red only", [] { return GrayFilter::create(Color4F(1, 0, 0, 0)); },
         [](const Color4B& c) { return gray(c, Color4F(1, 0, 0, 0)); }},
    };
    // Side by side, 8 pixels apart, all drawn in the same frame.
    std::vector<BrightnessFilter*> brightnessFilters;
    for (size_t i = 0; i < std::size(cases); ++i) {
        FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(fixture());
        Filter* filter = cases[i].make();
        sprite->setFilter(filter);
        // Collects the brightness filters in table order, so entry 0 belongs to the first sprite,
        // the one changed later.
        if (auto* b = dynamic_cast<BrightnessFilter*>(filter))
            brightnessFilters.push_back(b);
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2(static_cast<float>(i * 8), 0));
        scene->addChild(sprite);
    }
    frame();
    // Takes the expectations as a pointer so it can run again with altered ones. The length comes
    // from cases, so any list passed in needs as many entries.
    const auto expectAll = [&](const Case* list) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(list[i].what);
            for (int row = 0; row < 4; ++row)
                for (int x = 0; x < 4; ++x) {
                    const Color4B texel = kFixture[static_cast<size_t>(row * 4 + x)];
                    // Sprite i starts at x = 8 * i, so pixel() is used directly with that offset
                    // and the same row flip as shown().
                    EXPECT_TRUE(colorNear(toColor(list[i].formula(texel)),
                                          pixel(static_cast<int>(i * 8) + x, 3 - row), 1))
                        << "texel " << x << ", " << row;
                }
        }
    };
    expectAll(cases);

    // A value changed on one of them shows after its initSprite, and only on its sprite.
    ASSERT_EQ(brightnessFilters.size(), 2u);
    brightnessFilters[0]->setParameter(0.1f);
    // Called without a sprite here; the new value still has to reach the filter's own state.
    brightnessFilters[0]->initSprite(nullptr);
    frame();
    // Arrays cannot be copied as a whole, so the entries are listed one by one; a case added to
    // the table has to be added here too.
    Case changed[std::size(cases)] = {cases[0], cases[1], cases[2], cases[3]};
    // Only the first expectation changes, so the second run also checks that the other three
    // sprites kept their values.
    changed[0].formula = [](const Color4B& c) { return brightness(c, 0.1f); };
    expectAll(changed);
}
