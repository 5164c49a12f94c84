/*
 * Builds small TGA files in memory and checks that they decode to known pixels, that damaged ones
 * are refused, and that a tile map made from one draws the expected quads. The helper gives each
 * pixel a distinct red value, so a flipped row or swapped column shows up as a wrong number. The
 * atlas test reuses those bytes as a map file, where red selects the tile, and its steps share one
 * atlas, so their order matters.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "ImageFixture.h"
#include "engine/tilemap/TGAReader.h"
#include "engine/tilemap/TileMapAtlas.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// A 3 x 2 map whose red values are 1..6, bottom row first: as a TGA file of
// the given type (2 plain, 10 run-length) and depth, rows top first if asked.
std::string tga(int type, int bits, bool topFirst)
{
    const int w = 3, h = 2, bpp = bits / 8;
    // The 18-byte header starts zeroed, so only the low bytes of width and height need setting,
    // and pixel data begins at offset 18.
    std::string out(18, '\0');
    out[2] = char(type);
    out[12] = char(w);
    out[14] = char(h);
    out[16] = char(bits);
    out[17] = char(topFirst ? 0x20 : 0);
    for (int row = 0; row < h; ++row)
    {
        // With topFirst, row 0 of the file is y = 1, so reds 4, 5, 6 are written before 1, 2, 3.
        const int y = topFirst ? h - 1 - row : row;
        if (type == 10 || type == 11)
            out.push_back(char(w - 1)); // one raw packet per row
        for (int x = 0; x < w; ++x)
        {
            const char red = char(1 + x + y * w);
            if (bpp == 1)
                out.push_back(red);
            else
            {
                out += {char(0), char(0), red}; // BGR
                if (bpp == 4)
                    out.push_back(char(255));
            }
        }
    }
    return out;
}

} // namespace

TEST(TGAReaderTest, EveryLayoutReadsTheSamePixels)
{
    // Types 3 and 11 are the greyscale forms of 2 and 10; their single byte is expected back in r.
    const struct
    {
        int type, bits;
        bool topFirst;
    } layouts[] = {{2, 24, false}, {2, 32, true}, {10, 24, false}, {10, 32, true}, {3, 8, false}, {11, 8, true}};
    for (const auto& l : layouts)
    {
        const std::string file = tga(l.type, l.bits, l.topFirst);
        TGAImage image;
        ASSERT_TRUE(image.load(reinterpret_cast<const unsigned char*>(file.data()), file.size())) << l.type << "/" << l.bits;
        // Asserting the size first keeps the at() calls below within the image.
        ASSERT_EQ(3, image.width);
        ASSERT_EQ(2, image.height);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(1 + x + y * 3, image.at(x, y)->r) << l.type << "/" << l.bits << " at " << x << "," << y;
    }
}

TEST(TGAReaderTest, DamagedFilesAreRefused)
{
    const std::string good = tga(2, 24, false);
    std::string huge = good;
    huge[13] = char(0xff); // 65 283 pixels wide
    std::string palette = good;
    palette[1] = 1;
    std::string rleShort = tga(10, 24, false);
    // Cuts two bytes from the last pixel, so the final packet promises more than the file holds.
    rleShort.resize(rleShort.size() - 2);
    std::string runPastEnd = tga(10, 24, false);
    runPastEnd[18] = char(0xff); // a repeat packet of 128 pixels: clipped to the image, not an overrun
    for (const std::string& bad : {good.substr(0, 30), huge, palette, rleShort, std::string("tiny")})
    {
        TGAImage image;
        EXPECT_FALSE(image.load(reinterpret_cast<const unsigned char*>(bad.data()), bad.size()));
        EXPECT_TRUE(image.pixels.empty());
    }
    TGAImage clipped;
    EXPECT_TRUE(clipped.load(reinterpret_cast<const unsigned char*>(runPastEnd.data()), runPastEnd.size()));
}

class TileMapAtlasTest : public EngineTest
{
};

TEST_F(TileMapAtlasTest, MapPixelsPickTilesAndCanBeChanged)
{
    TempDir dir;
    image_fixtures::PngSpec spec;
    spec.width = 32;
    spec.height = 8; // four 8 x 8 tiles in a row
    const std::string tiles = dir.write("tiles.png", image_fixtures::buildPng(spec, image_fixtures::patternSamples(spec)));
    std::string map = tga(2, 24, false);
    // Pixels are stored as BGR, so red is the third byte: offset 2 for the first pixel, 5 for the
    // second.
    map[18 + 2] = 0; // tile (0, 0) empty
    map[18 + 5] = 9; // tile (1, 0) beyond the four tiles: drawn as nothing
    const std::string mapFile = dir.write("map.tga", map);
    TileMapAtlas* atlas = TileMapAtlas::create(tiles, mapFile, 8, 8);
    ASSERT_NE(nullptr, atlas);
    EXPECT_EQ(Size(24, 16), atlas->getContentSize());
    EXPECT_EQ(3, atlas->getTileAt(Vec2(2, 0)).r);
    EXPECT_EQ(1u, atlas->getTotalQuads()) << "only (2, 0) = 3 holds a tile of the image";
    // Replaces red 4, which is past the last tile, with 2, so the quad count rises from one to
    // two.
    atlas->setTile(Color3B(2, 0, 0), Vec2(0, 1));
    EXPECT_EQ(2, atlas->getTileAt(Vec2(0, 1)).r);
    EXPECT_EQ(2u, atlas->getTotalQuads());
    // Column 3 is outside the three-column map and reads as red 0.
    EXPECT_EQ(0, atlas->getTileAt(Vec2(3, 0)).r);
    atlas->releaseMap();
    EXPECT_EQ(0, atlas->getTileAt(Vec2(2, 0)).r);
    atlas->setTile(Color3B(1, 0, 0), Vec2(0, 0)); // after release: logged, ignored
    EXPECT_EQ(nullptr, TileMapAtlas::create(tiles, dir.write("bad.tga", "not a tga"), 8, 8));
    EXPECT_EQ(nullptr, TileMapAtlas::create(tiles, mapFile, 0, 8));
}
