// Textures from data and from PNG files, their formats and parameters, and
// the texture cache with its loading on a worker thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ImageFixture.h"
#include "engine/platform/Image.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// The colours that `image_fixtures::quadrantPixels` has to produce, since the tests compare drawn
// pixels with them. All are opaque because the PNG files are written without an alpha channel.
const Color4B kTopLeft(220, 30, 30, 255);
const Color4B kTopRight(30, 200, 40, 255);
const Color4B kBottomLeft(20, 40, 210, 255);
const Color4B kBottomRight(250, 250, 250, 255);

// A 16 x 16 RGB PNG of four flat quadrants, written to `relative` in `dir`.
std::string writeQuadrantPng(const TempDir& dir, const std::string& relative)
{
    image_fixtures::PngSpec spec;
    spec.width = spec.height = 16;
    spec.colorType = image_fixtures::kRgb;
    // Three samples per pixel, to agree with the `kRgb` colour type set above.
    const std::vector<uint8_t> pixels = image_fixtures::quadrantPixels(3);
    return dir.write(relative, image_fixtures::buildPng(spec, image_fixtures::Samples(pixels.begin(), pixels.end())));
}

std::string writeSolidPng(const TempDir& dir, const std::string& relative, const Color4B& color)
{
    image_fixtures::PngSpec spec;
    spec.width = spec.height = 4;
    spec.colorType = image_fixtures::kRgb;
    image_fixtures::Samples samples;
    // 16 passes for the 4 x 4 pixels, each adding three samples, 48 in all. The alpha of `color`
    // is dropped because the file is RGB.
    for (int i = 0; i < 16; ++i)
        samples.insert(samples.end(), {color.r, color.g, color.b});
    return dir.write(relative, image_fixtures::buildPng(spec, samples));
}

} // namespace

class TextureTest : public GLTest
{
protected:
    // Draws the texture over the whole frame.
    void show(Texture2D* texture)
    {
        // Takes away the quad of an earlier call, so a test can show several textures in turn and
        // read back just the latest one.
        scene->removeAllChildren();
        scene->addChild(QuadNode::create(texture, Rect(0, 0, kWidth, kHeight)));
        frame();
    }
    TempDir dir;
};

TEST_F(TextureTest, PngFixtureShowsItsQuadrantsAtKnownPixels)
{
    Texture2D* texture = director->getTextureCache()->addImage(writeQuadrantPng(dir, "quad.png"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(16, texture->getPixelsWide());
    EXPECT_EQ(16, texture->getPixelsHigh());
    EXPECT_EQ(Size(16, 16), texture->getContentSize());
    EXPECT_NE(0u, texture->getName());
    // Nearest filtering keeps the quadrants flat when 16 pixels are stretched over the frame.
    // Linear filtering would blend the colours along their borders.
    texture->setAliasTexParameters();
    show(texture);
    // `pixel` counts y from the bottom, so the top row of the image is looked up at three quarters
    // of the height. The quarter points are the centres of the quadrants, as far from any border
    // as possible.
    EXPECT_TRUE(colorNear(kTopLeft, pixel(kWidth / 4, kHeight * 3 / 4)));
    EXPECT_TRUE(colorNear(kTopRight, pixel(kWidth * 3 / 4, kHeight * 3 / 4)));
    EXPECT_TRUE(colorNear(kBottomLeft, pixel(kWidth / 4, kHeight / 4)));
    EXPECT_TRUE(colorNear(kBottomRight, pixel(kWidth * 3 / 4, kHeight / 4)));
}

TEST_F(TextureTest, ImageConvertedToAnotherPixelFormatDrawsTheSameColours)
{
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(writeQuadrantPng(dir, "quad.png")));
    struct Case
    {
        Texture2D::PixelFormat format;
        unsigned int bits;
        Color4B topLeft;
        int tolerance;
    };
    // The tolerance follows the bits left per channel. With 4 bits the levels are 17 apart, so a
    // 30 can only come back as 17 or 34; with 5 bits they are about 8 apart. The grey is 0.299 *
    // 220 + 0.587 * 30 + 0.114 * 30 = 86.8, which is within 2 of the expected 86.
    const Case cases[] = {
        {Texture2D::PixelFormat::RGBA8888, 32, kTopLeft, 2},
        {Texture2D::PixelFormat::RGB888, 24, kTopLeft, 2},
        {Texture2D::PixelFormat::RGB565, 16, kTopLeft, 8},
        {Texture2D::PixelFormat::RGBA4444, 16, kTopLeft, 17},
        {Texture2D::PixelFormat::RGB5A1, 16, kTopLeft, 8},
        {Texture2D::PixelFormat::I8, 8, Color4B(86, 86, 86, 255), 2},   // luminance of the red
        {Texture2D::PixelFormat::AI88, 16, Color4B(86, 86, 86, 255), 2},
        {Texture2D::PixelFormat::BGRA8888, 32, kTopLeft, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto* texture = new Texture2D();
        // Hands the creating reference to the pool, so the loop needs no release even when an
        // assertion leaves the test early.
        texture->autorelease();
        ASSERT_TRUE(texture->initWithImage(image, c.format));
        EXPECT_EQ(c.format, texture->getPixelFormat());
        EXPECT_EQ(c.bits, texture->getBitsPerPixelForFormat());
        // Without this, stretching could blend neighbouring texels and hide what the conversion
        // itself did to the colour.
        texture->setAliasTexParameters();
        show(texture);
        EXPECT_TRUE(colorNear(c.topLeft, pixel(kWidth / 4, kHeight * 3 / 4), c.tolerance));
    }
    // Released after the loop because every case converts from this same image.
    image->release();
}

TEST_F(TextureTest, BadSizesAndFormatsAreRefusedWithALogLine)
{
    struct Case
    {
        const char* name;
        ssize_t length;
        Texture2D::PixelFormat format;
        int width, height;
        const char* logged;
    };
    const std::vector<unsigned char> bytes(64, 0xff);
    // 2 x 2 pixels of 4 bytes need 16 bytes, so 15 is one short. The other rows pass 64 bytes, the
    // full buffer. The oversized row would lack data too, yet it must log "exceeds", which shows
    // that the size limit is tested before the length.
    const Case cases[] = {
        {"short data", 15, Texture2D::PixelFormat::RGBA8888, 2, 2, "bytes given"},
        {"zero width", 64, Texture2D::PixelFormat::RGBA8888, 0, 2, "invalid size"},
        {"negative height", 64, Texture2D::PixelFormat::RGBA8888, 2, -4, "invalid size"},
        // Refused before its size is multiplied out or anything is allocated.
        {"wider than GL allows", 64, Texture2D::PixelFormat::RGBA8888, 1 << 30, 1 << 30, "exceeds"},
        {"compressed", 64, Texture2D::PixelFormat::PVRTC4, 4, 4, "cannot be uploaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy the
        // check.
        LogCapture logs;
        auto* texture = new Texture2D();
        EXPECT_FALSE(texture->initWithData(bytes.data(), c.length, c.format, c.width, c.height, Size(2, 2)));
        EXPECT_TRUE(logs.contains(c.logged));
        // 0 is no texture name in GL, so a refused call must leave no GL texture attached to the
        // object.
        EXPECT_EQ(0u, texture->getName());
        texture->release();
    }
}

TEST_F(TextureTest, ParametersAndMipmapsFollowTheSizes)
{
    Texture2D* square = makeTexture(std::vector<Color4B>(16, kTopLeft), 4, 4);
    // Has to come before the filter calls: the minifying filter is a mipmap variant here because
    // the texture already has its levels.
    square->generateMipmap();
    EXPECT_TRUE(square->hasMipmaps());
    square->setAntiAliasTexParameters();
    EXPECT_EQ(static_cast<GLuint>(GL_LINEAR_MIPMAP_NEAREST), square->getTexParameters().minFilter);
    square->setAliasTexParameters();
    EXPECT_EQ(static_cast<GLuint>(GL_NEAREST_MIPMAP_NEAREST), square->getTexParameters().minFilter);
    // GL has no mipmap variants for magnification, so this filter stays plain even though the
    // texture has mipmaps.
    EXPECT_EQ(static_cast<GLuint>(GL_NEAREST), square->getTexParameters().magFilter);

    LogCapture logs;
    // The width of 3 is what makes the mipmaps impossible; the height of 2 is a power of two.
    Texture2D* odd = makeTexture(std::vector<Color4B>(6, kTopLeft), 3, 2);
    odd->generateMipmap();
    EXPECT_FALSE(odd->hasMipmaps());
    EXPECT_TRUE(logs.contains("not a power of two"));
    // The content reaches the full width of the texture. Had the 3 pixels been padded to 4, this
    // would be 0.75.
    EXPECT_FLOAT_EQ(1.0f, odd->getMaxS());
    EXPECT_STREQ("RGBA8888", odd->getStringForFormat());
}

TEST_F(TextureTest, DrawInRectAndAtPointUseTheDirectorMatrices)
{
    Texture2D* texture = makeSolidTexture(kTopRight);
    struct Drawer : Node
    {
        Texture2D* texture;
        // A member and not a local of `draw`, because the renderer receives a pointer to it and
        // runs it after `draw` has returned.
        CustomCommand command;
        void draw(Renderer* renderer, const Mat4&, uint32_t) override
        {
            command.init(0);
            // The drawing happens when the renderer executes the command. It captures `this`, so
            // the node has to outlive the frame; the scene holds it.
            command.func = [this] {
                texture->drawInRect(Rect(8, 8, 16, 16));
                texture->drawAtPoint(Vec2(40, 30)); // at its content size, 2 x 2
            };
            renderer->addCommand(&command);
        }
    };
    auto* drawer = new Drawer();
    drawer->autorelease();
    // Set before the first frame, since the command reads it without a check.
    drawer->texture = texture;
    scene->addChild(drawer);
    frame();
    // The rectangle covers 8 to 24 on both axes, so (16, 16) is its centre and (30, 30) lies
    // outside. The 2 x 2 drawing covers 40 to 42 and 30 to 32: (41, 31) is inside and (43, 33)
    // just beyond its far corner.
    EXPECT_TRUE(colorNear(kTopRight, pixel(16, 16)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(30, 30)));
    EXPECT_TRUE(colorNear(kTopRight, pixel(41, 31)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(43, 33)));
}

// --- the cache --------------------------------------------------------------------------

TEST_F(TextureTest, CacheKeepsOneTexturePerFileUntilRemoved)
{
    TextureCache* cache = director->getTextureCache();
    const std::string path = writeSolidPng(dir, "a.png", kTopLeft);
    Texture2D* texture = cache->addImage(path);
    ASSERT_NE(texture, nullptr);
    // The same pointer, not just an equal texture: the second call finds the entry made by the
    // first.
    EXPECT_EQ(texture, cache->addImage(path));
    EXPECT_EQ(texture, cache->getTextureForKey(path));
    EXPECT_NE(std::string::npos, cache->getCachedTextureInfo().find("a.png"));
    // 24 bits per pixel because an RGB file keeps its three channels and is not widened to RGBA.
    EXPECT_NE(std::string::npos, cache->getCachedTextureInfo().find("4 x 4 @ 24 bpp"));
    // The cache may hold the last reference, so `texture` is not used from here on.
    cache->removeTextureForKey(path);
    EXPECT_EQ(nullptr, cache->getTextureForKey(path));
}

TEST_F(TextureTest, MissingOrBrokenFilesGiveNullAndALogLine)
{
    LogCapture logs;
    EXPECT_EQ(nullptr, director->getTextureCache()->addImage(dir.file("missing.png")));
    EXPECT_TRUE(logs.contains("missing.png"));
    logs.clear();
    // The content begins with the genuine PNG signature and then has no valid chunk. It can be
    // recognised as a PNG and still fail in decoding, which is a different path from the missing
    // file above.
    EXPECT_EQ(nullptr, director->getTextureCache()->addImage(dir.write("broken.png", "\x89PNG\r\n\x1a\nnonsense")));
    EXPECT_TRUE(logs.contains("broken.png"));
}

TEST_F(TextureTest, ReloadKeepsTheTextureAndTakesTheNewPixels)
{
    const std::string path = writeSolidPng(dir, "r.png", kTopLeft);
    Texture2D* texture = director->getTextureCache()->addImage(path);
    ASSERT_NE(texture, nullptr);
    // Overwrites the same path with another colour. The cache still has the old pixels until
    // `reloadTexture` reads the file again.
    writeSolidPng(dir, "r.png", kBottomLeft);
    EXPECT_TRUE(director->getTextureCache()->reloadTexture(path));
    // The object must stay the same, so whoever already holds the pointer sees the new pixels
    // without asking the cache again.
    EXPECT_EQ(texture, director->getTextureCache()->getTextureForKey(path));
    show(texture);
    EXPECT_TRUE(colorNear(kBottomLeft, pixel(10, 10)));
}

class TextureAsyncTest : public TextureTest
{
protected:
    // Frames until `done` or about five seconds; the frame count at the end.
    unsigned int framesUntil(const bool& done)
    {
        // `done` is a reference, so the loop sees the change a callback makes during `frame()`.
        // 500 passes of 10 ms give the five seconds; a load that never finishes ends the loop, and
        // the caller then checks the flag.
        for (int i = 0; i < 500 && !done; ++i) {
            frame();
            // The pause gives the worker time to load. It is skipped once the callback has run.
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return director->getTotalFrames();
    }
};

TEST_F(TextureAsyncTest, DeliversOnTheMainThreadInALaterFrame)
{
    const std::string path = writeQuadrantPng(dir, "async.png");
    const std::thread::id mainThread = std::this_thread::get_id();
    bool done = false;
    std::thread::id deliveredOn;
    unsigned int deliveredInFrame = 0;
    Texture2D* delivered = nullptr;
    // Taken before the request, so the frame of the delivery can be compared with it.
    const unsigned int askedInFrame = director->getTotalFrames();
    director->getTextureCache()->addImageAsync(path, [&](Texture2D* texture) {
        done = true;
        deliveredOn = std::this_thread::get_id();
        deliveredInFrame = director->getTotalFrames();
        delivered = texture;
    });
    EXPECT_FALSE(done); // never within the call
    framesUntil(done);
    ASSERT_TRUE(done);
    // The file is loaded on a worker, but the callback must run on the thread that calls
    // `frame()`, where GL calls and the unlocked locals above can be used.
    EXPECT_EQ(mainThread, deliveredOn);
    EXPECT_GE(deliveredInFrame, askedInFrame);
    ASSERT_NE(delivered, nullptr);
    EXPECT_EQ(delivered, director->getTextureCache()->getTextureForKey(path));
    delivered->setAliasTexParameters();
    show(delivered);
    EXPECT_TRUE(colorNear(kTopLeft, pixel(kWidth / 4, kHeight * 3 / 4)));

    // A cached file is delivered in a later frame too.
    bool again = false;
    // The texture is in the cache by now, so nothing needs loading. Even so the callback may not
    // run inside the call, so callers see one order of events whether or not the file was cached.
    director->getTextureCache()->addImageAsync(path, [&](Texture2D* texture) {
        again = true;
        EXPECT_EQ(delivered, texture);
    });
    EXPECT_FALSE(again);
    framesUntil(again);
    EXPECT_TRUE(again);
}

TEST_F(TextureAsyncTest, MissingFileGivesANullTextureAndALogLine)
{
    LogCapture logs;
    bool done = false;
    // A non-null start value that is never dereferenced. With `nullptr` here, the check below
    // would pass even if the callback had not written anything.
    Texture2D* delivered = reinterpret_cast<Texture2D*>(1);
    director->getTextureCache()->addImageAsync(dir.file("nowhere.png"), [&](Texture2D* texture) {
        done = true;
        delivered = texture;
    });
    framesUntil(done);
    ASSERT_TRUE(done);
    EXPECT_EQ(nullptr, delivered);
    EXPECT_TRUE(logs.contains("nowhere.png"));
}

TEST_F(TextureAsyncTest, UnboundCallbacksAreNotCalledButTheTextureIsCached)
{
    const std::string path = writeSolidPng(dir, "unbound.png", kTopLeft);
    bool called = false, witness = false;
    director->getTextureCache()->addImageAsync(path, [&](Texture2D*) { called = true; });
    // Has to stand between the two requests: it drops the callback registered so far, while the
    // one added afterwards stays bound.
    director->getTextureCache()->unbindImageAsync(path);
    director->getTextureCache()->addImageAsync(path, [&](Texture2D*) { witness = true; });
    // Waits for the second callback, because the first is expected never to run and waiting on
    // `called` would use up the whole five seconds. Once the witness has run, the load is finished
    // and `called` can be judged.
    framesUntil(witness);
    EXPECT_TRUE(witness);
    EXPECT_FALSE(called);
    EXPECT_NE(nullptr, director->getTextureCache()->getTextureForKey(path));
}
