// Sprites, sprite frames, the frame cache and batch nodes: what reaches the
// pixels on the EGL fixture, and the state they keep without drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SpriteFixture.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;
using namespace sprite_fixtures;

namespace {

::testing::AssertionResult rgbNear(const Color4B& expected, const Color4B& actual)
{
    // Copying the actual alpha into the expected colour makes the alpha difference zero, so only
    // red, green and blue decide the result.
    return colorNear(Color4B(expected.r, expected.g, expected.b, actual.a), actual);
}

using pixel_colors::kBlack;

} // namespace

// Fixture for tests that read pixels back. SetUp puts the atlas texture and its frames into the
// caches; a test then adds sprites to the scene, calls frame() to draw, and samples the result
// with pixel(), whose y runs upwards from the bottom.
class SpritePixelTest : public GLTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since director is dereferenced a few lines down.
        GLTest::SetUp();
        // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on with a
        // missing atlas.
        ASSERT_TRUE(writePng(dir.file("atlas.png"), atlasPixels(), 16, 16));
        // The plist names its image by bare file name, so both files must sit in the same folder
        // for the frame cache to find the texture.
        dir.write("atlas.plist", atlasPlist("atlas.png"));
        atlas = director->getTextureCache()->addImage(dir.file("atlas.png"));
        ASSERT_NE(atlas, nullptr);
        // Nearest filtering keeps each texel a solid 4 x 4 block when place() scales it up. Linear
        // filtering would blend neighbouring quadrants and blur the expected colours.
        atlas->setAliasTexParameters();
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.file("atlas.plist"));
    }

    // Bottom left at (8, 8), four screen pixels per texel.
    Sprite* place(Sprite* sprite)
    {
        // With the anchor at zero the position is the bottom left corner and scaling grows right
        // and up: a 4 x 2 sprite covers x 8 to 24 and y 8 to 16.
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(8, 8);
        sprite->setScale(4);
        scene->addChild(sprite);
        return sprite;
    }

    // The picture's quadrants drawn 16 x 8 from (x, y): TL, TR, BL, BR.
    void expectPicture(int x, int y, const Color4B& tl, const Color4B& tr, const Color4B& bl, const Color4B& br)
    {
        // Each quadrant is 2 x 1 texels, hence 8 x 4 pixels, and is sampled at its centre, far
        // from any edge. The top left one spans x to x + 8 and y + 4 to y + 8, which gives (x + 4,
        // y + 6).
        EXPECT_TRUE(rgbNear(tl, pixel(x + 4, y + 6)));
        EXPECT_TRUE(rgbNear(tr, pixel(x + 12, y + 6)));
        EXPECT_TRUE(rgbNear(bl, pixel(x + 4, y + 2)));
        EXPECT_TRUE(rgbNear(br, pixel(x + 12, y + 2)));
    }

    TempDir dir;
    // Borrowed from the texture cache, which holds the reference; the fixture neither retains nor
    // releases it.
    Texture2D* atlas = nullptr;
};

TEST_F(SpritePixelTest, SpriteFromPngRectShowsThePictureUpright)
{
    // The rect is given in atlas pixels with y counted from the top, while the screen counts from
    // the bottom. The red and green row must therefore come out at the larger screen y.
    Sprite* sprite = Sprite::create(dir.file("atlas.png"), Rect(0, 0, 4, 2));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(4, 2));
    place(sprite);
    frame();
    expectPicture(8, 8, kRed, kGreen, kBlue, kWhite);
    // The sprite ends at x = 24, so x = 30 is background at a height the sprite does cover.
    EXPECT_TRUE(rgbNear(kBlack, pixel(30, 12))) << "nothing beyond the sprite";
}

// A turned frame lies on its side in the atlas, so its texture coordinates must be turned back for
// the picture to stand upright. The last name checks that a leading # leads to the same frame.
TEST_F(SpritePixelTest, PlainAndTurnedPlistFramesShowThePictureUpright)
{
    for (const char* name : {"plain.png", "turned.png", "#turned.png"}) {
        SCOPED_TRACE(name);
        // Without this the previous sprite would still be in the scene, and a frame that drew
        // nothing could pass on its picture.
        scene->removeAllChildren();
        Sprite* sprite = Sprite::createWithSpriteFrameName(name);
        ASSERT_NE(sprite, nullptr);
        // The size is that of the upright picture, for the turned frame too, although that one
        // takes up 2 x 4 texels in the atlas.
        EXPECT_EQ(sprite->getContentSize(), Size(4, 2));
        place(sprite);
        frame();
        expectPicture(8, 8, kRed, kGreen, kBlue, kWhite);
    }
}

TEST_F(SpritePixelTest, TrimmedFrameKeepsItsPlaceInTheUntrimmedSize)
{
    Sprite* sprite = Sprite::createWithSpriteFrameName("trimmed.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(8, 4));
    // The offset is the picture's bottom left corner inside the untrimmed 8 x 4 box: the 4 x 2
    // picture fills the left four columns and the upper two rows.
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(0, 2));
    place(sprite); // 32 x 16 on screen from (8, 8)
    frame();
    // The offset (0, 2) times the scale of 4 is (0, 8) pixels, which moves the picture from (8, 8)
    // to (8, 16).
    expectPicture(8, 16, kRed, kGreen, kBlue, kWhite);
    EXPECT_TRUE(rgbNear(kBlack, pixel(12, 12))) << "the trimmed-away bottom stays empty";
    EXPECT_TRUE(rgbNear(kBlack, pixel(32, 20))) << "the trimmed-away right side stays empty";
}

// Flips act on the upright picture, not on the atlas axes. For a turned frame the screen's
// horizontal runs along the atlas's vertical, so flipping the wrong texture coordinate would show
// up here as swapped rows instead of columns.
TEST_F(SpritePixelTest, FlipsMirrorPlainAndTurnedFrames)
{
    struct Case
    {
        bool flipX, flipY;
        Color4B tl, tr, bl, br;
    };
    // Unflipped, the picture reads red, green over blue, white. flipX swaps the columns to green,
    // red over white, blue; flipY swaps the rows; both together give a half turn, white, blue over
    // green, red.
    const Case cases[] = {
        {true, false, kGreen, kRed, kWhite, kBlue},
        {false, true, kBlue, kWhite, kRed, kGreen},
        {true, true, kWhite, kBlue, kGreen, kRed},
    };
    for (const char* name : {"plain.png", "turned.png"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + (c.flipX ? " flipX" : "") + (c.flipY ? " flipY" : ""));
            scene->removeAllChildren();
            Sprite* sprite = place(Sprite::createWithSpriteFrameName(name));
            // The flips are set when the sprite is already in the scene, so they have to take
            // effect on the next frame without the sprite being made again.
            sprite->setFlippedX(c.flipX);
            sprite->setFlippedY(c.flipY);
            frame();
            expectPicture(8, 8, c.tl, c.tr, c.bl, c.br);
        }
}

TEST_F(SpritePixelTest, FlippedTrimmedFrameMirrorsItsOffsetToo)
{
    Sprite* sprite = place(Sprite::createWithSpriteFrameName("trimmed.png"));
    // The mirrored offset is 8 - 4 - 0 = 4 texels, or 16 pixels, so the picture starts at x = 8 +
    // 16 = 24. The vertical offset does not change and y stays 16.
    sprite->setFlippedX(true);
    frame();
    // Mirrored: the picture now fills the top right quarter of 32 x 16.
    expectPicture(24, 16, kGreen, kRed, kWhite, kBlue);
    // This point lies inside the area the picture fills when it is not flipped, so black here
    // shows that the picture moved and was not just mirrored in place.
    EXPECT_TRUE(rgbNear(kBlack, pixel(12, 20)));
}

TEST_F(SpritePixelTest, OpacityAndTintReachThePixelsAndCascade)
{
    Node* parent = Node::create();
    // Cascading is a setting of the parent: without it the parent's opacity would stop at the
    // parent and the second half of the test would see full colours.
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    scene->addChild(parent);
    Sprite* sprite = Sprite::createWithSpriteFrameName("plain.png");
    // Same placing as place(), written out because the sprite goes under parent and not straight
    // under the scene. The parent stays at the origin, so the screen coordinates are the same.
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(8, 8);
    sprite->setScale(4);
    parent->addChild(sprite);

    // The tint multiplies each channel. With green at 0, red and blue pass unchanged, green turns
    // black and white turns magenta.
    sprite->setColor(Color3B(255, 0, 255));
    frame();
    expectPicture(8, 8, kRed, kBlack, kBlue, Color4B(255, 0, 255, 255));

    // The tint goes back to white first, so the next check sees the opacity alone. Over black, a
    // full channel at opacity 128 gives 255 * 128 / 255 = 128.
    sprite->setColor(Color3B::WHITE);
    parent->setOpacity(128);
    frame();
    expectPicture(8, 8, Color4B(128, 0, 0, 255), Color4B(0, 128, 0, 255), Color4B(0, 0, 128, 255),
                  Color4B(128, 128, 128, 255));
    // The displayed opacity is the sprite's own 255 combined with the parent's 128; the sprite's
    // own value was never set.
    EXPECT_EQ(sprite->getDisplayedOpacity(), 128);
}

TEST_F(SpritePixelTest, SpriteWithoutTextureDrawsWhiteOverItsSize)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    // With no image to take a size from, the rect alone gives the sprite its 4 x 4 size. Placed at
    // the origin it covers 0 to 4 on both axes, so (2, 2) is inside and (6, 6) is outside.
    sprite->setTextureRect(Rect(0, 0, 4, 4));
    sprite->setColor(Color3B(0, 0, 255));
    sprite->setAnchorPoint(Vec2::ZERO);
    scene->addChild(sprite);
    frame();
    EXPECT_TRUE(rgbNear(kBlue, pixel(2, 2)));
    EXPECT_TRUE(rgbNear(kBlack, pixel(6, 6)));
}

TEST_F(SpritePixelTest, BatchNodeDrawsAHundredSpritesInOneCall)
{
    // Batching needs one shared texture; both frame names used below come from this atlas.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(atlas);
    ASSERT_NE(batch, nullptr);
    scene->addChild(batch);
    for (int i = 0; i < 100; ++i) {
        Sprite* sprite = Sprite::createWithSpriteFrameName(i % 2 ? "plain.png" : "turned.png");
        sprite->setAnchorPoint(Vec2::ZERO);
        // Ten columns 6 apart and ten rows 4 apart leave gaps between the 4 x 2 sprites, so none
        // covers another. For i = 11 the remainder is 1 and the integer quotient is 1, giving (6,
        // 4).
        sprite->setPosition(static_cast<float>(i % 10) * 6, static_cast<float>(i / 10) * 4);
        batch->addChild(sprite);
    }
    EXPECT_EQ(batch->getDescendants().size(), 100u);
    frame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // Sprite 0 (turned) at (0, 0) and sprite 11 (plain) at (6, 4), unscaled.
    EXPECT_TRUE(rgbNear(kRed, pixel(0, 1)));
    // Unscaled, a quadrant is only 2 x 1 pixels: the bottom right one of sprite 0 covers x 2 to 4
    // in row 0.
    EXPECT_TRUE(rgbNear(kWhite, pixel(3, 0)));
    EXPECT_TRUE(rgbNear(kGreen, pixel(6 + 3, 4 + 1)));

    // A moved and a removed sprite follow on the next frame.
    auto* first = static_cast<Sprite*>(batch->getChildren().at(0));
    // The grid ends at x = 58 and y = 38, so y = 40 is a free row and the red pixel read there can
    // only come from the moved sprite.
    first->setPosition(56, 40);
    // All children share one z order, so index 11 is still the sprite added twelfth, the one
    // sampled at (9, 5) above.
    batch->removeChild(batch->getChildren().at(11), true);
    frame();
    // The removed sprite must give up its quad as well; one left behind in the atlas would go on
    // being drawn.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 99);
    EXPECT_TRUE(rgbNear(kRed, pixel(56, 41)));
    EXPECT_TRUE(rgbNear(kBlack, pixel(6 + 3, 4 + 1)));
}

// Sprites nested under a batched sprite become quads of the same batch. Their order in the atlas
// is their drawing order, so z order and the parent's transform must both be worked into the one
// quad list.
TEST_F(SpritePixelTest, BatchedChildSpritesDrawInZOrderWithTheirParentsTransform)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(atlas);
    scene->addChild(batch);
    Sprite* parent = Sprite::createWithSpriteFrameName("plain.png");
    parent->setAnchorPoint(Vec2::ZERO);
    parent->setPosition(8, 8);
    parent->setScale(4);
    batch->addChild(parent);
    Sprite* above = Sprite::createWithSpriteFrameName("turned.png");
    above->setAnchorPoint(Vec2::ZERO);
    above->setPosition(2, 1); // in the parent's texels: covers its bottom right... and beyond
    // In the parent's space (2, 1) becomes (8 + 2 * 4, 8 + 1 * 4) = (16, 12) on screen. The child
    // inherits the scale of 4 and covers x 16 to 32, y 12 to 20.
    parent->addChild(above, 1);
    Sprite* below = Sprite::createWithSpriteFrameName("plain.png");
    below->setAnchorPoint(Vec2::ZERO);
    below->setPosition(-2, 0);
    // A negative z puts the child before its own parent in the list. At (-2, 0) it covers screen x
    // 0 to 16, overlapping the parent's left half.
    parent->addChild(below, -1);
    frame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    const auto& order = batch->getDescendants();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], below);
    EXPECT_EQ(order[1], parent);
    EXPECT_EQ(order[2], above);
    // The child above covers the parent's top right quadrant with its own bottom left (blue).
    EXPECT_TRUE(rgbNear(kBlue, pixel(8 + 12, 8 + 6)));
    // The child below shows only where the parent is not: left of it.
    EXPECT_TRUE(rgbNear(kRed, pixel(4, 8 + 6)));
    // The lower child has its green quadrant at this point, so red proves that the parent is drawn
    // over it.
    EXPECT_TRUE(rgbNear(kRed, pixel(8 + 4, 8 + 6)));
}

// --- state without drawing -----------------------------------------------------------------

class SpriteStateTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Autoreleased objects go while the director still exists. The second clear then empties
        // the pool of anything that destroying the director put into it.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Writes the image and its plist side by side and returns the plist's path. Nothing is loaded
    // yet; the tests do that through the caches.
    std::string writeAtlas()
    {
        writePng(dir.file("atlas.png"), atlasPixels(), 16, 16);
        return dir.write("atlas.plist", atlasPlist("atlas.png"));
    }

    TempDir dir;
};

TEST_F(SpriteStateTest, MissingImageOrFrameGivesNullAndOneLogLine)
{
    writeAtlas();
    struct Case
    {
        const char* what;
        std::function<Sprite*()> make;
    };
    // The factories are stored as functions, so nothing is created until the loop calls them, each
    // under its own log capture.
    const Case cases[] = {
        {"file", [&] { return Sprite::create(dir.file("missing.png")); }},
        {"file and rect", [&] { return Sprite::create(dir.file("missing.png"), Rect(0, 0, 1, 1)); }},
        {"blank file", [] { return Sprite::create(std::string()); }},
        {"frame name", [] { return Sprite::createWithSpriteFrameName("nope.png"); }},
        {"#frame name", [] { return Sprite::create("#nope.png"); }},
        {"null frame", [] { return Sprite::createWithSpriteFrame(nullptr); }},
        {"null texture", [] { return Sprite::createWithTexture(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before make(), so one case's log line cannot be counted for
        // another.
        LogCapture log;
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
    }
    LogCapture log;
    EXPECT_EQ(SpriteBatchNode::create(dir.file("missing.png")), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SpriteStateTest, FrameCacheReadsEveryPlistFormat)
{
    writePng(dir.file("sheet.png"), atlasPixels(), 16, 16);
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>frames</key><dict><key>f</key><dict>)";
    auto tail = [](int format) {
        return "</dict></dict><key>metadata</key><dict><key>format</key><integer>" + std::to_string(format) +
               "</integer><key>textureFileName</key><string>sheet.png</string></dict></dict></plist>";
    };
    struct Case
    {
        int format;
        std::string entry;
    };
    // Four spellings of the same frame, so one set of expectations serves them all. Format 0 gives
    // originalHeight as -4 and must still report 4. Formats 0 and 1 carry no rotation key here,
    // which is why the check below expects a turned frame from format 2 on.
    const Case cases[] = {
        {0, "<key>x</key><real>8</real><key>y</key><real>0</real><key>width</key><real>4</real><key>height</key>"
            "<real>2</real><key>offsetX</key><real>-2</real><key>offsetY</key><real>1</real>"
            "<key>originalWidth</key><real>8</real><key>originalHeight</key><real>-4</real>"},
        {1, "<key>frame</key><string>{{8,0},{4,2}}</string><key>offset</key><string>{-2,1}</string>"
            "<key>sourceSize</key><string>{8,4}</string>"},
        {2, "<key>frame</key><string>{{8,0},{4,2}}</string><key>offset</key><string>{-2,1}</string>"
            "<key>rotated</key><true/><key>sourceSize</key><string>{8,4}</string>"},
        {3, "<key>textureRect</key><string>{{8,0},{4,2}}</string><key>spriteOffset</key><string>{-2,1}</string>"
            "<key>textureRotated</key><true/><key>spriteSourceSize</key><string>{8,4}</string>"
            "<key>spriteSize</key><string>{4,2}</string>"
            "<key>aliases</key><array><string>alias-a</string><string>alias-b</string></array>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Each format starts with an empty cache; otherwise the frame named f from the format
        // before could answer the lookup.
        SpriteFrameCache::destroyInstance();
        SpriteFrameCache* cache = SpriteFrameCache::getInstance();
        const std::string plist = dir.write("sheet" + std::to_string(c.format) + ".plist", head + c.entry + tail(c.format));
        cache->addSpriteFramesWithFile(plist);
        SpriteFrame* frame = cache->getSpriteFrameByName("f");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getRect(), Rect(8, 0, 4, 2));
        EXPECT_EQ(frame->getOffset(), Vec2(-2, 1));
        EXPECT_EQ(frame->getOriginalSize(), Size(8, 4));
        EXPECT_EQ(frame->isRotated(), c.format >= 2);
        ASSERT_NE(frame->getTexture(), nullptr);
        EXPECT_EQ(frame->getTexture()->getPixelsWide(), 16);
        EXPECT_TRUE(cache->isSpriteFramesWithFileLoaded(plist));
        if (c.format == 3) {
            // An alias leads to the same frame object, not to a copy. Removing by alias therefore
            // removes the frame under its real name too.
            EXPECT_EQ(cache->getSpriteFrameByName("alias-b"), frame);
            cache->removeSpriteFrameByName("alias-a");
            EXPECT_EQ(cache->getSpriteFrameByName("f"), nullptr);
        }
    }
}

TEST_F(SpriteStateTest, FrameCacheRemovesByFileTextureAndUse)
{
    const std::string plist = writeAtlas();
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFile(plist);
    EXPECT_EQ(cache->getSpriteFrameCount(), 3);
    Sprite* user = Sprite::createWithSpriteFrameName("plain.png");
    user->retain();
    // A frame counts as used while something besides the cache holds it. The sprite holds
    // plain.png, so only the other two go.
    cache->removeUnusedSpriteFrames();
    EXPECT_EQ(cache->getSpriteFrameCount(), 1) << "the frame the sprite shows is in use";
    // The same file must be read again although it was added before: removing unused frames may
    // not leave it marked as loaded, or the count would stay at 1.
    cache->addSpriteFramesWithFile(plist);
    EXPECT_EQ(cache->getSpriteFrameCount(), 3);
    cache->removeSpriteFramesFromFile(plist);
    EXPECT_EQ(cache->getSpriteFrameCount(), 0);
    // A list given as content comes with its texture from the caller. The sprite still holds the
    // texture, even though every frame has left the cache.
    cache->addSpriteFramesWithFileContent(atlasPlist("atlas.png"), user->getTexture());
    EXPECT_EQ(cache->getSpriteFrameCount(), 3);
    cache->removeSpriteFramesFromTexture(user->getTexture());
    EXPECT_EQ(cache->getSpriteFrameCount(), 0);
    user->release();

    // Capture starts only here, so the two expected lines belong to the missing file and to the
    // list whose frames entry is a string instead of a dictionary.
    LogCapture log;
    cache->addSpriteFramesWithFile(dir.file("missing.plist"));
    cache->addSpriteFramesWithFileContent("<plist><dict><key>frames</key><string>x</string></dict></plist>", nullptr);
    EXPECT_EQ(cache->getSpriteFrameCount(), 0);
    EXPECT_EQ(log.lines().size(), 2u) << ::testing::PrintToString(log.lines());
}

// A list of exactly the most frames a list may hold is read; one more is
// refused whole with one log line, counted before any frame or value of the
// list is made.
TEST_F(SpriteStateTest, FrameListsBeyondTheFrameLimitAreRefusedWithOneLine)
{
    writePng(dir.file("sheet.png"), atlasPixels(), 16, 16);
    // Builds a format 3 list of 1 x 1 frames named f0, f1 and so on. All the aliases hang on the
    // first frame, so the number of frames and the number of aliases can be pushed to the limit
    // separately.
    auto list = [](size_t frames, size_t aliases) {
        std::string text = "<plist><dict><key>frames</key><dict>";
        for (size_t i = 0; i < frames; ++i) {
            text += "<key>f" + std::to_string(i) + "</key><dict><key>textureRect</key><string>{{0,0},{1,1}}</string>";
            if (i == 0) {
                text += "<key>aliases</key><array>";
                for (size_t a = 0; a < aliases; ++a)
                    text += "<string>a" + std::to_string(a) + "</string>";
                text += "</array>";
            }
            text += "</dict>";
        }
        return text + "</dict><key>metadata</key><dict><key>format</key><integer>3</integer>"
                      "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>";
    };
    const size_t limit = SpriteFrameCache::kMaxFramesPerList;
    const std::string atLimit = list(limit, 0), past = list(limit + 1, 0);
    const struct
    {
        const char* what;
        std::function<void()> add;
        // Aliases do not add to this count: one frame with 65536 aliases still counts as 1.
        ssize_t frames;      // in the cache after it
        const char* refusal; // its one log line, or null
    } cases[] = {
        {"file at the limit", [&] { SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.write("at.plist", atLimit)); },
         static_cast<ssize_t>(limit), nullptr},
        {"file past it", [&] { SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.write("past.plist", past)); },
         0, "holds 65537 frames, more than 65536"},
        {"content past it",
         [&] { SpriteFrameCache::getInstance()->addSpriteFramesWithFileContent(past, Director::getInstance()->getTextureCache()->addImage(dir.file("sheet.png"))); },
         0, "the list content holds 65537 frames, more than 65536"},
        {"aliases at the limit", [&] { SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.write("aliases.plist", list(1, limit))); },
         1, nullptr},
        {"aliases past it", [&] { SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.write("aliases2.plist", list(1, limit + 1))); },
         0, "holds 65537 aliases, more than 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteFrameCache::destroyInstance();
        LogCapture log;
        c.add();
        // For a refused list the count must be 0, which rules out keeping the frames up to the
        // limit and dropping the rest.
        EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameCount(), c.frames);
        if (!c.refusal) {
            EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
            continue;
        }
        ASSERT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
        // Only this part of the line is compared, so the text around it, such as a path in the
        // temporary folder, does not matter.
        EXPECT_NE(log.lines()[0].find(c.refusal), std::string::npos) << log.lines()[0];
    }
    SpriteFrameCache::destroyInstance();
}

TEST_F(SpriteStateTest, SpriteReportsItsFrameFlipsAndBatchWithoutGL)
{
    const std::string plist = writeAtlas();
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist);
    Sprite* sprite = Sprite::createWithSpriteFrameName("turned.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isTextureRectRotated());
    // The rect keeps the upright 4 x 2 size next to the rotated flag; code that reads texels must
    // swap width and height itself.
    EXPECT_EQ(sprite->getTextureRect(), Rect(8, 0, 4, 2));
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_TRUE(sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("turned.png")));
    EXPECT_FALSE(sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("plain.png")));
    sprite->setSpriteFrame("plain.png");
    EXPECT_FALSE(sprite->isTextureRectRotated());
    sprite->setFlippedX(true);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED) << "PNGs load premultiplied";
    sprite->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ADDITIVE);

    // A capacity of 2 is chosen to be too small on purpose: six sprites join in the end, so the
    // atlas has to grow. The batch uses the sprite's own texture, which joining requires.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sprite->getTexture(), 2);
    batch->addChild(sprite);
    // On joining, the sprite is tied to the batch and its atlas, and its index names its quad
    // there. Leaving the batch must undo the tie, as checked at the end.
    EXPECT_EQ(sprite->getBatchNode(), batch);
    EXPECT_EQ(sprite->getTextureAtlas(), batch->getTextureAtlas());
    EXPECT_EQ(sprite->getAtlasIndex(), 0);
    LogCapture log;
    batch->addChild(Node::create());
    EXPECT_EQ(batch->getChildrenCount(), 1) << "only sprites join a batch";
    EXPECT_EQ(log.lines().size(), 1u);
    // The atlas grows past its capacity.
    for (int i = 0; i < 5; ++i)
        batch->addChild(Sprite::createWithTexture(sprite->getTexture(), Rect(0, 0, 4, 2)));
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 6);
    // Taken right before the descendants are listed, so any difference afterwards comes from that
    // call alone.
    const int before = sprite->getReferenceCount();
    EXPECT_EQ(batch->getDescendants().size(), 6u);
    EXPECT_EQ(sprite->getReferenceCount(), before) << "descendants are listed without a retain";
    // The autorelease pool still holds the sprite, so it can be asked for its batch after the
    // batch has let go of it.
    batch->removeChild(sprite, true);
    EXPECT_EQ(sprite->getBatchNode(), nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 5);
}

TEST_F(SpriteStateTest, ProgramStateOfTheSpriteStaysWhileItDraws)
{
    Sprite* sprite = Sprite::create();
    sprite->retain();
    GLProgramState* own = GLProgramState::create();
    const int before = own->getReferenceCount();
    sprite->setGLProgramState(own);
    EXPECT_EQ(own->getReferenceCount(), before + 1) << "the sprite holds its state";
    EXPECT_EQ(sprite->getGLProgramState(), own);
    // The state now has three holders: the pool, the sprite and this test. Clearing the pool
    // removes the first two, since the sprite's last reference goes with it, and the count drops
    // to 1. Without this retain the state would be gone before it could be checked.
    own->retain();
    sprite->release();
    PoolManager::getInstance()->getCurrentPool()->clear(); // the sprite goes, and the pool's hold on the state
    EXPECT_EQ(own->getReferenceCount(), 1) << "only this test holds the state now";
    own->release();
}

// A one-pixel black and white checker, drawn at scale 1 at whole-pixel
// places of a game-sized window, filtered linearly: each texel lands on
// exactly one pixel under either projection, anywhere in the window.
TEST_F(SpritePixelTest, CheckerAtScaleOneMapsTexelsToPixelsOneToOneUnderBothProjections)
{
    const int side = 64, width = 960, height = 640;
    view = GLViewImpl::createWithRect("checker", Rect(0, 0, width, height));
    // The director has to be given the new view, so that the projections are worked out for 960 x
    // 640 and not for the fixture's own window.
    director->setOpenGLView(view);
    std::vector<Color4B> texels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            texels.push_back((x + y) % 2 ? Color4B(255, 255, 255, 255) : kBlack);
    Texture2D* checker = makeTexture(texels, side, side);
    ASSERT_NE(checker, nullptr);
    // Linear filtering makes the test strict: a shift of half a texel would mix black and white
    // into grey, while nearest filtering could hide it.
    checker->setAntiAliasTexParameters();
    Sprite* sprite = Sprite::createWithTexture(checker);
    sprite->setAnchorPoint(Vec2::ZERO);
    scene->addChild(sprite);
    // Bottom left, top right at (896, 576), the exact centre at (448, 288), and two odd places, so
    // that an error growing across the window is caught as well.
    const Vec2 places[] = {Vec2(0, 0), Vec2(width - side, height - side), Vec2(448, 288), Vec2(101, 537),
                           Vec2(873, 17)};
    for (Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D})
        for (const Vec2& place : places) {
            SCOPED_TRACE(testing::Message() << "projection " << static_cast<int>(projection) << " at " << place.x
                                            << "," << place.y);
            director->setProjection(projection);
            sprite->setPosition(place);
            frame();
            std::vector<unsigned char> rgba(side * side * 4);
            ASSERT_TRUE(view->readPixels(static_cast<int>(place.x), static_cast<int>(place.y), side, side,
                                         rgba.data()));
            int wrong = 0, worst = 0;
            // The row flip matters even for a checker: with 64 rows, row y maps to 63 - y, which
            // swaps odd and even. Without it every pixel would be compared with the opposite
            // colour.
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Rows read bottom first; the texture's rows are top first.
                    const int expected = texels[static_cast<size_t>((side - 1 - y) * side + x)].r;
                    // Red alone is enough, since every texel is either black or white and has
                    // equal channels.
                    const int seen = rgba[static_cast<size_t>(y * side + x) * 4];
                    const int off = std::abs(seen - expected);
                    // A difference of one level is allowed for rounding; anything larger counts as
                    // a wrong pixel, and the worst one goes into the failure message.
                    wrong += off > 1;
                    worst = std::max(worst, off);
                }
            EXPECT_EQ(wrong, 0) << "worst difference " << worst;
        }
    EXPECT_EQ(director->getWinSize(), Size(width, height)) << "the visible size stays the window's";
}
