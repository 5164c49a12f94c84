/*
 * Loads tile maps from TMX text and checks them at three depths: the parsed TMXMapInfo, the layers
 * of a built map, and the pixels drawn. The fixtures write the XML and the tileset image, a map
 * class reads both, and the tests then ask layers for GIDs, positions and drawn tile counts, in
 * some tests after adding the map to the scene and calling frame(). Several run the same map
 * through TMXTiledMap and its experimental counterpart, which are expected to agree. GIDs carry
 * flip flags in their top three bits; the cells count rows from the top, whereas positions and
 * pixels count up from the bottom.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "EngineFixture.h"
#include "ImageFixture.h"
#include "TileParticleFixture.h"
#include "engine/2d/Sprite.h"
#include "engine/platform/Image.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXTiledMap.h"
#include "engine/tilemap/TMXXMLParser.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;
using tile_fixtures::Encoding;

namespace {

// A 3 x 2 grid using all four tiles, empty cells and one flipped tile.
const std::vector<uint32_t> kGrid = {1, 2, 0, 3, 4 | kTMXTileHorizontalFlag | kTMXTileDiagonalFlag, 1};

// Copies the first layer's raw cells, flip flags included, so that a comparison with kGrid covers
// the flags too. The map must have a layer; the length comes from the layer's own size, 3 * 2 = 6
// for kGrid.
std::vector<uint32_t> readGrid(TMXMapInfo* info)
{
    TMXLayerInfo* layer = info->getLayers().at(0);
    const size_t count = static_cast<size_t>(layer->_layerSize.width * layer->_layerSize.height);
    return std::vector<uint32_t>(layer->_tiles, layer->_tiles + count);
}

// tiles.png: four 8 x 8 tiles in a 16 x 16 image, red, green / blue, white.
// A map of either class (the experimental one when fast) and its "ground"
// layer; both null when the map does not load.
struct LoadedMap
{
    Node* map = nullptr;
    TMXLayerBase* ground = nullptr;
};

// Brings the two map classes down to the bases they share, so that one test body can check both. A
// map that loads without a "ground" layer gives a null ground, which is why callers check that
// pointer: it covers both failures.
LoadedMap loadMap(bool fast, const std::string& tmx, const std::string& folder)
{
    if (fast)
    {
        auto* map = experimental::TMXTiledMap::createWithXML(tmx, folder);
        return map ? LoadedMap{map, map->getLayer("ground")} : LoadedMap{};
    }
    auto* map = TMXTiledMap::createWithXML(tmx, folder);
    return map ? LoadedMap{map, map->getLayer("ground")} : LoadedMap{};
}

std::string tilesPng()
{
    image_fixtures::PngSpec spec;
    spec.width = 16;
    spec.height = 16;
    image_fixtures::Samples samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Pixel (9, 3) gives 0 * 2 + 1 = 1, green; (3, 9) gives 1 * 2 + 0 = 2, blue. The
            // tile's GID is this number plus one.
            const int tile = (y / 8) * 2 + x / 8;
            const uint16_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
            samples.insert(samples.end(), colours[tile], colours[tile] + 4);
        }
    return image_fixtures::buildPng(spec, samples);
}

} // namespace

class TMXParserTest : public EngineTest
{
};

TEST_F(TMXParserTest, EveryEncodingGivesTheSameGrid)
{
    for (Encoding encoding :
         {Encoding::Xml, Encoding::Csv, Encoding::Base64, Encoding::Base64Zlib, Encoding::Base64Gzip})
    {
        SCOPED_TRACE(static_cast<int>(encoding));
        TMXMapInfo* info = TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, tile_fixtures::layerData(kGrid, encoding)), "");
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(Size(3, 2), info->getMapSize());
        EXPECT_EQ(Size(8, 8), info->getTileSize());
        // The parser has to keep the flags in the cells, since kGrid's fifth entry has two of them
        // set.
        EXPECT_EQ(kGrid, readGrid(info));
    }
}

TEST_F(TMXParserTest, DataThatDisagreesWithTheDeclaredSizeIsRefused)
{
    // A 3 x 2 layer takes six GIDs. Three are clearly short, and seven is the smallest excess,
    // which a reader that stops at six would miss.
    const std::vector<uint32_t> tooFew = {1, 2, 3};
    const std::vector<uint32_t> tooMany(7, 1);
    for (Encoding encoding :
         {Encoding::Xml, Encoding::Csv, Encoding::Base64, Encoding::Base64Zlib, Encoding::Base64Gzip})
        for (const auto* gids : {&tooFew, &tooMany})
            EXPECT_EQ(nullptr,
                      TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, tile_fixtures::layerData(*gids, encoding)), ""))
                << static_cast<int>(encoding) << " with " << gids->size() << " tiles";
    // Text that isn't base64, base64 that holds no zlib stream, a compression that isn't known, a
    // negative GID, a GID above the 32-bit maximum of 4,294,967,295, and an encoding that isn't
    // known.
    const char* const broken[] = {
        "<data encoding=\"base64\">!!!!</data>",
        "<data encoding=\"base64\" compression=\"zlib\">AAAA</data>",
        "<data encoding=\"base64\" compression=\"lzma\">AAAA</data>",
        "<data encoding=\"csv\">1,2,-3,4,5,6</data>",
        "<data encoding=\"csv\">1,2,3,4,5,99999999999</data>",
        "<data encoding=\"rot13\">x</data>",
    };
    for (const char* data : broken)
        EXPECT_EQ(nullptr, TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, data), "")) << data;
    // The declared size makes 10,000,000,000 tiles, more than 32 bits can count, so a product that
    // wraps round would slip under a limit.
    EXPECT_EQ(nullptr, TMXMapInfo::createWithXML(tile_fixtures::tmxMap(100000, 100000, "<data/>"), ""));
    EXPECT_EQ(nullptr, TMXMapInfo::createWithXML("<map><layer", ""));
    EXPECT_EQ(nullptr, TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, "<data/>", "cubic"), ""));
}

// The map editor's infinite maps hold their layers in chunks, which are not read.
TEST_F(TMXParserTest, InfiniteMapIsRefusedSayingThatInfiniteMapsAreNotRead)
{
    // The first chunk holds six GIDs, just what a 3 x 2 layer needs, so it is the chunk that is
    // refused and not the count.
    const char* const chunked[] = {
        "<data encoding=\"csv\"><chunk x=\"0\" y=\"0\" width=\"3\" height=\"2\">1,2,0,3,4,1</chunk></data>",
        "<data encoding=\"base64\" compression=\"zlib\">\n   <chunk x=\"-16\" y=\"0\" width=\"3\" "
        "height=\"2\">eJxjZGBgYAAAAA4AAw==</chunk>\n  </data>",
    };
    for (const char* data : chunked)
    {
        SCOPED_TRACE(data);
        LogCapture log;
        EXPECT_EQ(nullptr, TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, data), ""));
        // Parsing alone and building a map have to fail alike, because a map is built from the
        // parser's result.
        EXPECT_EQ(nullptr, TMXTiledMap::createWithXML(tile_fixtures::tmxMap(3, 2, data), ""));
        EXPECT_TRUE(log.contains("TMX: layer data refused: ground: its tiles come in chunks, and infinite maps are "
                                 "not read"))
            << testing::PrintToString(log.lines());
    }
}

TEST_F(TMXParserTest, ZlibBombIsStoppedAtTheDeclaredLayerSize)
{
    // The layer is 3 * 2 cells of 4 bytes, 24 bytes. Zeros compress to very little, so the size of
    // the compressed text gives no warning: unpacking has to stop by itself once the layer is
    // full.
    const std::string huge(1 << 22, '\0'); // a 4 MiB run for a 24-byte layer
    const std::string data = "<data encoding=\"base64\" compression=\"zlib\">" +
                             tile_fixtures::base64(tile_fixtures::deflateStream(huge, false)) + "</data>";
    EXPECT_EQ(nullptr, TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, data), ""));
}

TEST_F(TMXParserTest, PropertiesOfMapLayerTileAndObjectsReadBack)
{
    const std::string objects =
        " <objectgroup name=\"spawns\" offsetx=\"2\" offsety=\"3\">\n"
        "  <properties><property name=\"team\" value=\"blue\"/></properties>\n"
        "  <object id=\"7\" name=\"door\" type=\"exit\" x=\"8\" y=\"4\" width=\"8\" height=\"4\">\n"
        "   <properties><property name=\"locked\" value=\"yes\"/></properties>\n"
        "  </object>\n"
        "  <object name=\"path\" x=\"0\" y=\"0\"><polyline points=\"0,0 8,4 16,0\"/></object>\n"
        " </objectgroup>\n";
    TMXMapInfo* info =
        TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, tile_fixtures::layerData(kGrid, Encoding::Csv), "orthogonal", objects), "");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("meadow", info->getProperties()["title"].asString());
    EXPECT_EQ("1", info->getLayers().at(0)->getProperties()["depth"].asString());
    // Tile properties are keyed by GID, not by the tile's number inside its tileset.
    EXPECT_EQ("true", info->getTileProperties()[3].asValueMap().at("solid").asString());
    ASSERT_EQ(1, info->getObjectGroups().size());
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    EXPECT_EQ("spawns", group->getGroupName());
    EXPECT_EQ(Vec2(2, 3), group->getPositionOffset());
    EXPECT_EQ("blue", group->getProperty("team").asString());
    // An unknown property gives an empty Value rather than an error, and an unknown object,
    // further down, an empty map.
    EXPECT_EQ(Value::Type::NONE, group->getProperty("missing").getType());
    ASSERT_EQ(2u, group->getObjects().size());
    const ValueMap door = group->getObject("door");
    EXPECT_EQ("exit", door.at("type").asString());
    EXPECT_EQ("yes", door.at("locked").asString());
    EXPECT_EQ(7, door.at("id").asInt());
    // x stays 8 although the group has an offset of 2: the offset is reported by the group and not
    // added to its objects.
    EXPECT_FLOAT_EQ(8, door.at("x").asFloat());
    // The map is 2 * 8 = 16 high. The door's top is 4 down and it is 4 high, so its bottom edge
    // lies 16 - 4 - 4 = 8 above the map's bottom.
    EXPECT_FLOAT_EQ(16 - 4 - 4, door.at("y").asFloat()) << "y counts up from the map's bottom";
    EXPECT_EQ(3u, group->getObject("path").at("polylinePoints").asValueVector().size());
    EXPECT_TRUE(group->getObject("nobody").empty());
}

TEST_F(TMXParserTest, PointsThatAreNoFiniteNumbersAreLeftOut)
{
    const std::string objects =
        " <objectgroup name=\"paths\">\n"
        "  <object name=\"path\" x=\"0\" y=\"0\"><polyline points=\"0,0 nan,4 8,inf 1e999,2 -inf,1 16,0\"/></object>\n"
        " </objectgroup>\n";
    TMXMapInfo* info =
        TMXMapInfo::createWithXML(tile_fixtures::tmxMap(3, 2, tile_fixtures::layerData(kGrid, Encoding::Csv), "orthogonal", objects), "");
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(1, info->getObjectGroups().size());
    const ValueVector points = info->getObjectGroups().at(0)->getObject("path").at("polylinePoints").asValueVector();
    // Six points go in and two come out, the first and the last. One bad coordinate drops the
    // whole point: "nan,4" and "8,inf" each have a good half, and 1e999 is too large for a double.
    ASSERT_EQ(2u, points.size());
    EXPECT_FLOAT_EQ(0, points[0].asValueMap().at("x").asFloat());
    EXPECT_FLOAT_EQ(16, points[1].asValueMap().at("x").asFloat());
    EXPECT_FLOAT_EQ(0, points[1].asValueMap().at("y").asFloat());
}

TEST_F(TMXParserTest, ExternalTilesetIsReadRelativeToTheMap)
{
    TempDir dir;
    dir.write("sets/ground.tsx",
              "<tileset name=\"ground\" tilewidth=\"8\" tileheight=\"8\" spacing=\"0\">"
              "<image source=\"tiles.png\" width=\"16\" height=\"16\"/>"
              "<tile id=\"0\"><properties><property name=\"kind\" value=\"grass\"/></properties></tile></tileset>");
    std::string map = tile_fixtures::tmxMap(3, 2, tile_fixtures::layerData(kGrid, Encoding::Csv));
    // The end is found at the start of the closing tag, and its 10 characters are added so that
    // the replacement takes the whole inline tileset.
    const size_t start = map.find(" <tileset"), end = map.find("</tileset>") + 10;
    map.replace(start, end - start, " <tileset firstgid=\"5\" source=\"sets/ground.tsx\"/>");
    const std::string path = dir.write("map.tmx", map);
    TMXMapInfo* info = TMXMapInfo::create(path);
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(1, info->getTilesets().size());
    TMXTilesetInfo* tileset = info->getTilesets().at(0);
    EXPECT_EQ(5u, tileset->_firstGid);
    // The image is named relative to the tileset's file, so it lands in sets and not beside the
    // map.
    EXPECT_EQ(dir.path() + "/sets/tiles.png", tileset->_sourceImage);
    // Tile 0 of a tileset that starts at GID 5 has its properties under 0 + 5 = 5. The start comes
    // from the map, as the tileset file doesn't give one.
    EXPECT_EQ("grass", info->getTileProperties()[5].asValueMap().at("kind").asString());
    // GID 8 is tile 8 - 5 = 3. With two columns that is column 1 of row 1, so its corner is at (8,
    // 8).
    EXPECT_EQ(Rect(8, 8, 8, 8), tileset->getRectForGID(8));

    std::string missing = map;
    // 15 is the length of the name being replaced. A tileset that can't be found refuses the whole
    // map.
    missing.replace(missing.find("sets/ground.tsx"), 15, "nowhere.tsx");
    dir.write("missing.tmx", missing);
    EXPECT_EQ(nullptr, TMXMapInfo::create(dir.file("missing.tmx")));
}

class TMXTiledMapTest : public EngineTest
{
protected:
    // Builds a classic map with one "ground" layer of the given GIDs. The image is written first
    // and its folder passed along, because the map looks for tiles.png there. The result may be
    // null, and the callers check it.
    TMXTiledMap* makeMap(int w, int h, const std::vector<uint32_t>& gids, const std::string& orientation = "orthogonal")
    {
        dir.write("tiles.png", tilesPng());
        return TMXTiledMap::createWithXML(
            tile_fixtures::tmxMap(w, h, tile_fixtures::layerData(gids, Encoding::Base64Zlib), orientation), dir.path());
    }
    // A member, so the image stays on disk until the test ends.
    TempDir dir;
};

TEST_F(TMXTiledMapTest, LayerReportsGIDsFlagsAndChanges)
{
    TMXTiledMap* map = makeMap(3, 2, kGrid);
    ASSERT_NE(nullptr, map);
    TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(nullptr, map->getLayer("sky"));
    TMXTileFlags flags;
    EXPECT_EQ(2u, layer->getTileGIDAt(Vec2(1, 0), &flags));
    EXPECT_EQ(0u, static_cast<uint32_t>(flags));
    // Cell (1, 1) is index 1 * 3 + 1 = 4 of kGrid. The GID comes back without its flags, which go
    // to the second argument.
    EXPECT_EQ(4u, layer->getTileGIDAt(Vec2(1, 1), &flags));
    EXPECT_EQ(uint32_t(kTMXTileHorizontalFlag | kTMXTileDiagonalFlag), static_cast<uint32_t>(flags));
    // Column 3 is one past the end. Index arithmetic alone would read entry 3, the first tile of
    // the next row, and return 3, so the column has to be checked by itself.
    EXPECT_EQ(0u, layer->getTileGIDAt(Vec2(3, 0)));
    EXPECT_EQ(0u, layer->getTileGIDAt(Vec2(-1, 0)));
    // Cell (2, 0) was empty, so this adds a tile rather than changing one, and its flags are
    // stored with it.
    layer->setTileGID(3, Vec2(2, 0), kTMXTileVerticalFlag);
    EXPECT_EQ(3u, layer->getTileGIDAt(Vec2(2, 0), &flags));
    EXPECT_EQ(uint32_t(kTMXTileVerticalFlag), static_cast<uint32_t>(flags));
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(0u, layer->getTileGIDAt(Vec2(0, 0)));
    EXPECT_EQ("1", layer->getProperty("depth").asString());
    EXPECT_EQ("meadow", map->getProperty("title").asString());
    EXPECT_EQ("true", map->getPropertiesForGID(3).asValueMap().at("solid").asString());
    EXPECT_EQ(Value::Type::NONE, map->getPropertiesForGID(99).getType());

    // setTiles takes the array and frees the old one (malloc'd both).
    auto* tiles = static_cast<uint32_t*>(std::malloc(6 * sizeof(uint32_t)));
    for (int i = 0; i < 6; ++i)
        tiles[i] = 4;
    layer->setTiles(tiles);
    EXPECT_EQ(4u, layer->getTileGIDAt(Vec2(0, 0)));
    // After releaseMap the layer has no GIDs left, and a lookup has to answer 0 instead of reading
    // freed memory.
    layer->releaseMap();
    EXPECT_EQ(0u, layer->getTileGIDAt(Vec2(0, 0)));
}

TEST_F(TMXTiledMapTest, GIDsOutsideTheTilesetDrawNothing)
{
    TMXTiledMap* map = makeMap(3, 1, {1, 99, 0x0fffffff});
    ASSERT_NE(nullptr, map);
    // No frame is drawn in this test, so the tiles are set up by hand before they are counted.
    map->getLayer("ground")->setupTiles();
    // The tileset has four tiles, so of the three GIDs only 1 has a picture. The others are
    // dropped without failing the map.
    EXPECT_EQ(1u, map->getLayer("ground")->getDrawnTileCount());
}

TEST_F(TMXTiledMapTest, PositionsFollowTheOrientation)
{
    struct Case
    {
        const char* orientation;
        Vec2 tile;
        Vec2 expected;
    };
    // Map 4 x 3, tiles 8 x 8.
    const Case cases[] = {
        {"orthogonal", Vec2(1, 0), Vec2(8, 16)},
        {"orthogonal", Vec2(3, 2), Vec2(24, 0)},
        // isometric: (tw/2 * (W + x - y - 1), th/2 * (2H - x - y - 2))
        {"isometric", Vec2(0, 0), Vec2(4 * (4 + 0 - 0 - 1), 4 * (6 - 0 - 0 - 2))},
        {"isometric", Vec2(2, 1), Vec2(4 * (4 + 2 - 1 - 1), 4 * (6 - 2 - 1 - 2))},
        // hexagonal without stagger attributes: rows staggered, odd ones shifted, no side
        {"hexagonal", Vec2(1, 0), Vec2(8, 16 - 8)},
        {"hexagonal", Vec2(1, 1), Vec2(8 + 4, 16 - 8 - 4)},
    };
    for (const Case& c : cases)
    {
        // Three rows of 8 make the orthogonal map 24 high, so tile (1, 0) sits at y 24 - 8 = 16.
        // The hexagonal map, with no side length, has rows 4 apart and is 3 * 4 + 4 = 16 high, so
        // (1, 1) is at y 16 - 4 - 8 = 4 and half a tile further right.
        TMXTiledMap* map = makeMap(4, 3, std::vector<uint32_t>(12, 1), c.orientation);
        ASSERT_NE(nullptr, map) << c.orientation;
        EXPECT_EQ(c.expected, map->getLayer("ground")->getPositionAt(c.tile)) << c.orientation;
    }
}

// Hexagonal and staggered maps laid out as the editor lays them out: top
// down, a tile's left edge and top edge are
//   stagger axis y: left = x * tw (+ tw / 2 on shifted rows), top = y * (th + side) / 2
//   stagger axis x: left = x * (tw + side) / 2, top = y * th (+ th / 2 on shifted columns)
// where the shifted rows or columns are the odd or even ones by the stagger
// index, and the map is H * (th + side) / 2 + (th - side) / 2 high (axis y)
// or H * th + th / 2 (axis x). The layer's bottom-up corner is
// (left, mapHeight - top - th). Every map here is 4 x 4.
TEST_F(TMXTiledMapTest, HexagonalAndStaggeredMapsFollowTheirStaggerAttributes)
{
    struct Case
    {
        const char* orientation;
        const char* axis;
        const char* index;
        int tileWidth, tileHeight, side;
        Vec2 tile;
        Vec2 expected;
    };
    // Tile (2, 3) with axis y and index odd: row 3 is shifted, so left = 2 * 14 + 7 = 35; top = 3
    // * 9 = 27; y = 39 - 27 - 12 = 0. With axis x, tile (2, 1) is in an unshifted column: left = 2
    // * 10 = 20, top = 12, y = 54 - 12 - 12 = 30. Going from odd to even moves the shift to the
    // other rows or columns, so each tile is tried with both.
    const Case cases[] = {
        // 14 x 12 hexagons with 6-pixel sides, rows 9 apart, map 39 high.
        {"hexagonal", "y", "odd", 14, 12, 6, Vec2(2, 3), Vec2(35, 0)},
        {"hexagonal", "y", "odd", 14, 12, 6, Vec2(1, 0), Vec2(14, 27)},
        {"hexagonal", "y", "even", 14, 12, 6, Vec2(2, 3), Vec2(28, 0)},
        {"hexagonal", "y", "even", 14, 12, 6, Vec2(1, 0), Vec2(21, 27)},
        // Columns 10 apart, map 54 high.
        {"hexagonal", "x", "odd", 14, 12, 6, Vec2(3, 1), Vec2(30, 24)},
        {"hexagonal", "x", "odd", 14, 12, 6, Vec2(2, 1), Vec2(20, 30)},
        {"hexagonal", "x", "even", 14, 12, 6, Vec2(3, 1), Vec2(30, 30)},
        {"hexagonal", "x", "even", 14, 12, 6, Vec2(2, 1), Vec2(20, 24)},
        // 16 x 8 diamonds: rows 4 apart (map 20 high) or columns 8 apart (map 36 high).
        {"staggered", "y", "odd", 16, 8, 0, Vec2(1, 1), Vec2(24, 8)},
        {"staggered", "y", "odd", 16, 8, 0, Vec2(1, 2), Vec2(16, 4)},
        {"staggered", "y", "even", 16, 8, 0, Vec2(1, 1), Vec2(16, 8)},
        {"staggered", "y", "even", 16, 8, 0, Vec2(1, 2), Vec2(24, 4)},
        {"staggered", "x", "odd", 16, 8, 0, Vec2(1, 1), Vec2(8, 16)},
        {"staggered", "x", "odd", 16, 8, 0, Vec2(2, 1), Vec2(16, 20)},
        {"staggered", "x", "even", 16, 8, 0, Vec2(1, 1), Vec2(8, 20)},
        {"staggered", "x", "even", 16, 8, 0, Vec2(2, 1), Vec2(16, 16)},
    };
    dir.write("tiles.png", tilesPng());
    for (const Case& c : cases)
    {
        std::string tmx =
            tile_fixtures::tmxMap(4, 4, tile_fixtures::layerData(std::vector<uint32_t>(16, 1), Encoding::Csv),
                                  c.orientation);
        // The fixture writes 8 x 8 tiles and no stagger attributes, so they are edited in. The
        // search text ends with the tag's '>' so that the new attributes land inside the tag.
        const std::string sizes = "tilewidth=\"8\" tileheight=\"8\">";
        tmx.replace(tmx.find(sizes), sizes.size(),
                    "tilewidth=\"" + std::to_string(c.tileWidth) + "\" tileheight=\"" +
                        std::to_string(c.tileHeight) + "\" hexsidelength=\"" + std::to_string(c.side) +
                        "\" staggeraxis=\"" + c.axis + "\" staggerindex=\"" + c.index + "\">");
        TMXTiledMap* map = TMXTiledMap::createWithXML(tmx, dir.path());
        ASSERT_NE(nullptr, map);
        EXPECT_EQ(c.expected, map->getLayer("ground")->getPositionAt(c.tile))
            << c.orientation << " axis " << c.axis << " " << c.index << " tile " << c.tile.x << "," << c.tile.y;
    }
}

TEST_F(TMXTiledMapTest, ObjectGroupsReachTheMap)
{
    dir.write("tiles.png", tilesPng());
    const std::string objects = " <objectgroup name=\"items\"><object name=\"key\" x=\"1\" y=\"2\"/></objectgroup>\n";
    TMXTiledMap* map = TMXTiledMap::createWithXML(
        tile_fixtures::tmxMap(2, 2, tile_fixtures::layerData({1, 1, 1, 1}, Encoding::Csv), "orthogonal", objects),
        dir.path());
    ASSERT_NE(nullptr, map);
    ASSERT_NE(nullptr, map->getObjectGroup("items"));
    EXPECT_FLOAT_EQ(1, map->getObjectGroup("items")->getObject("key").at("x").asFloat());
    // Asking for an unknown group gives null, unlike an unknown object inside a group, which gives
    // an empty map.
    EXPECT_EQ(nullptr, map->getObjectGroup("none"));
}

// Rests on GLTest because its tests read back what was drawn with pixel(), while TMXTiledMapTest
// asks the layers only.
class TMXPixelTest : public GLTest
{
protected:
    TempDir dir;
};

TEST_F(TMXPixelTest, FourByFourMapDrawsEachTileInItsPlaceWithEitherMapClass)
{
    dir.write("tiles.png", tilesPng());
    // Rows top first: red green blue white / white blue green red / ...
    const std::vector<uint32_t> gids = {1, 2, 3, 4, 4, 3, 2, 1, 1, 1, 2, 2, kTMXTileHorizontalFlag | 1, 0, 4, 3};
    const std::string tmx = tile_fixtures::tmxMap(4, 4, tile_fixtures::layerData(gids, Encoding::Base64Gzip));
    for (bool fast : {false, true})
    {
    SCOPED_TRACE(fast ? "experimental" : "classic");
    // The map of the previous round would otherwise still be drawn and could hide a mistake in
    // this one.
    scene->removeAllChildren();
    Node* map = fast ? static_cast<Node*>(experimental::TMXTiledMap::createWithXML(tmx, dir.path()))
                     : static_cast<Node*>(TMXTiledMap::createWithXML(tmx, dir.path()));
    ASSERT_NE(nullptr, map);
    scene->addChild(map);
    frame();
    // Indexed by GID, with black at 0 for the empty cell, where the background shows.
    const Color4B colours[5] = {Color4B(0, 0, 0, 255), Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255),
                                Color4B(0, 0, 255, 255), Color4B(255, 255, 255, 255)};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // The flags are masked off, because a flipped GID as an index would be far outside the
            // five colours. The tiles have one colour each, so the flip makes no difference to the
            // pixel. Samples are taken at a tile's centre: column 1 of row 3 is read at (12, 4).
            const uint32_t gid = gids[static_cast<size_t>(row * 4 + column)] & kTMXFlippedMask;
            // Row 0 is the top row: y from 24 to 32.
            EXPECT_TRUE(colorNear(colours[gid], pixel(column * 8 + 4, (3 - row) * 8 + 4)))
                << "tile " << column << "," << row;
        }
    // Sixteen tiles of one tileset have to go out in a single batch with either class.
    EXPECT_EQ(1, director->getRenderer()->getDrawnBatches());
    }
}

// A tile taken as a sprite draws exactly as its quad did, whatever its flip
// flags; removing the sprite empties the tile.
TEST_F(TMXPixelTest, TileSpritesDrawLikeTheirTilesUnderEveryFlip)
{
    // Tile 1 (the top left 8 x 8 of the tileset): red, green / blue, white quadrants.
    std::vector<unsigned char> rgba(16 * 16 * 4, 0);
    // A tile with four different quarters looks different under each of the eight flips, which a
    // tile of one colour can't show.
    const unsigned char quadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // The remainder by 8 repeats the pattern in all four tiles: (5, 2) is top right, 0 + 1
            // = 1, green; (1, 6) is bottom left, 2 + 0 = 2, blue.
            const int q = (y % 8 < 4 ? 0 : 2) + (x % 8 < 4 ? 0 : 1);
            std::memcpy(&rgba[static_cast<size_t>(y * 16 + x) * 4], quadrants[q], 4);
        }
    auto* picture = new Image();
    ASSERT_TRUE(picture->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 16, 16, 8));
    ASSERT_TRUE(picture->saveToFile(dir.file("tiles.png"), false));
    picture->release();
    // Quarter centres in window coordinates with y up: top left, top right, bottom left, bottom
    // right.
    const int samples[4][2] = {{2, 6}, {6, 6}, {2, 2}, {6, 2}};
    for (uint32_t flags = 0; flags < 8; ++flags)
    {
        // Puts the three flag bits at 29 to 31, above the tile number: flags 5 gives 0xA0000001.
        // The shift binds tighter than the |, so the 1 stays in place.
        const uint32_t gid = 1 | flags << 29;
        SCOPED_TRACE(flags);
        scene->removeAllChildren();
        auto* map = TMXTiledMap::createWithXML(tile_fixtures::tmxMap(1, 1, tile_fixtures::layerData({gid}, Encoding::Csv)),
                                               dir.path());
        ASSERT_NE(nullptr, map);
        scene->addChild(map);
        frame();
        // Read before getTileAt is called, because from then on the sprite draws the tile and the
        // quad can't be seen any more.
        Color4B asQuad[4];
        for (int i = 0; i < 4; ++i)
            asQuad[i] = pixel(samples[i][0], samples[i][1]);
        TMXLayer* layer = map->getLayer("ground");
        Sprite* sprite = layer->getTileAt(Vec2(0, 0));
        ASSERT_NE(nullptr, sprite);
        // Asking again gives the same sprite; a second one would draw the tile twice.
        EXPECT_EQ(sprite, layer->getTileAt(Vec2(0, 0)));
        frame();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(colorNear(asQuad[i], pixel(samples[i][0], samples[i][1]))) << "sample " << i;
        EXPECT_EQ(0u, layer->getDrawnTileCount()) << "the sprite draws the tile, not a quad";
        // Taking the sprite out clears the cell as well, so the quad must not come back in the
        // next frame.
        sprite->removeFromParent();
        EXPECT_EQ(0u, layer->getTileGIDAt(Vec2(0, 0)));
        frame();
        EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(4, 4)));
    }
}

TEST_F(TMXTiledMapTest, ExperimentalLayerBuildsOnlyTheTilesInView)
{
    dir.write("tiles.png", tilesPng());
    const std::vector<uint32_t> gids(200 * 200, 2);
    auto* map = experimental::TMXTiledMap::createWithXML(
        tile_fixtures::tmxMap(200, 200, tile_fixtures::layerData(gids, Encoding::Base64Zlib)), dir.path());
    ASSERT_NE(nullptr, map);
    experimental::TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(nullptr, layer);
    // The last cell can be read before anything is drawn: the GIDs are held for the whole map, and
    // only the quads are limited to the view.
    EXPECT_EQ(2u, layer->getTileGIDAt(Vec2(199, 199)));
    scene->addChild(map);
    frame();
    // 480 x 320 window, 8 x 8 tiles: 60 x 40 in view, plus a margin.
    EXPECT_GE(layer->getDrawnTileCount(), 60u * 40u);
    // Up to three extra columns and rows are allowed, 63 * 43 = 2,709 of the map's 40,000 tiles.
    EXPECT_LE(layer->getDrawnTileCount(), 63u * 43u);
    // The view moves to 100 columns in and 50 rows up, still well inside the 1,600 pixel map, so
    // the window stays full and the same bounds hold.
    map->setPosition(-800, -400);
    frame();
    EXPECT_GE(layer->getDrawnTileCount(), 60u * 40u);
    EXPECT_LE(layer->getDrawnTileCount(), 63u * 43u);
    // The map now ends far to the left of the window. The count has to fall to 0 and not stay at
    // that of the last frame.
    map->setPosition(-100000, 0);
    frame();
    EXPECT_EQ(0u, layer->getDrawnTileCount());
}

TEST_F(TMXTiledMapTest, EachLayerDrawsWithTheTilesetItsGIDsBelongTo)
{
    dir.write("tiles.png", tilesPng());
    // The fixture's tileset covers GIDs 1 to 4, so 5 and 6 belong to the second one, inserted
    // ahead of the layer.
    std::string tmx = tile_fixtures::tmxMap(2, 1, tile_fixtures::layerData({5, 6}, Encoding::Csv));
    const std::string second = " <tileset firstgid=\"5\" name=\"more\" tilewidth=\"8\" tileheight=\"8\">"
                               "<image source=\"tiles.png\" width=\"16\" height=\"16\"/></tileset>\n";
    tmx.insert(tmx.find(" <layer"), second);
    TMXTiledMap* map = TMXTiledMap::createWithXML(tmx, dir.path());
    ASSERT_NE(nullptr, map);
    TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(nullptr, layer->getTileSet());
    // Both tilesets use the same image, so the name is what tells which of them the layer chose.
    EXPECT_EQ("more", layer->getTileSet()->_name);
    layer->setupTiles();
    EXPECT_EQ(2u, layer->getDrawnTileCount());
}

TEST_F(TMXPixelTest, LayerOpacityIsReportedAndDrawnWith)
{
    dir.write("tiles.png", tilesPng());
    std::string tmx = tile_fixtures::tmxMap(2, 1, tile_fixtures::layerData({1, 4}, Encoding::Csv));
    // 20 is the length of the text replaced, up to the quote that closes the name, so the rest of
    // the tag is kept.
    tmx.replace(tmx.find("<layer name=\"ground\""), 20, "<layer name=\"ground\" opacity=\"0.5\"");
    for (bool fast : {false, true})
    {
        SCOPED_TRACE(fast ? "experimental" : "classic");
        scene->removeAllChildren();
        const auto [map, layer] = loadMap(fast, tmx, dir.path());
        ASSERT_NE(nullptr, layer);
        // Half of 255 is 127.5, so rounding and cutting off are both accepted. The value reported
        // is then the one expected in the pixels: over black, a white tile shows the opacity
        // itself in all three channels.
        const int opacity = layer->getOpacity();
        EXPECT_TRUE(opacity == 127 || opacity == 128) << opacity;
        scene->addChild(map);
        frame();
        // Red and white at half over black.
        EXPECT_TRUE(colorNear(Color4B(opacity, 0, 0, 255), pixel(4, 4))) << "red tile";
        EXPECT_TRUE(colorNear(Color4B(opacity, opacity, opacity, 255), pixel(12, 4))) << "white tile";

        // A changed opacity is drawn with too.
        layer->setOpacity(255);
        frame();
        EXPECT_TRUE(colorNear(Color4B(255, 0, 0, 255), pixel(4, 4)));
    }
}

// A hostile map: a few tens of kilobytes of compressed GIDs declaring ten
// million tiles, or layers that together declare more than the limit.
TEST_F(TMXTiledMapTest, MapsBeyondTheTileLimitAreRefusedWithALogLine)
{
    dir.write("tiles.png", tilesPng());
    {
        const int side = 3163; // 10,004,569 tiles
        const std::string tmx = tile_fixtures::tmxMap(
            side, side, tile_fixtures::layerData(std::vector<uint32_t>(size_t(side) * side, 1), Encoding::Base64Zlib));
        // One GID repeated ten million times compresses to under 100 KiB, so a limit on the size
        // of the file would not stop this map.
        EXPECT_LT(tmx.size(), 100u * 1024);
        LogCapture log;
        EXPECT_EQ(nullptr, TMXTiledMap::createWithXML(tmx, dir.path()));
        EXPECT_EQ(nullptr, experimental::TMXTiledMap::createWithXML(tmx, dir.path()));
        EXPECT_TRUE(log.contains("TMX: map size out of range: 3163 x 3163")) << testing::PrintToString(log.lines());
    }
    {
        // Five layers of the largest size.
        const int side = 1024;
        // A layer has 1,048,576 tiles, so four reach the limit of 4,194,304 exactly and the fifth
        // goes over it. The size of the map is accepted by itself; it is the sum that is refused.
        const std::string data =
            tile_fixtures::layerData(std::vector<uint32_t>(size_t(side) * side, 1), Encoding::Base64Zlib);
        std::string tmx = tile_fixtures::tmxMap(side, side, data);
        const std::string layer = "<layer name=\"more\" width=\"1024\" height=\"1024\">" + data + "</layer>\n";
        // The fixture supplied the first layer; these four make five. The closing tag is looked up
        // anew because the text grows with each insertion.
        for (int i = 0; i < 4; ++i)
            tmx.insert(tmx.find("</map>"), layer);
        LogCapture log;
        EXPECT_EQ(nullptr, TMXTiledMap::createWithXML(tmx, dir.path()));
        EXPECT_TRUE(log.contains("TMX: layers hold more than 4194304 tiles in all"))
            << testing::PrintToString(log.lines());
    }
}

// The largest map accepted draws only what the window shows: its first frame
// builds a few thousand tile quads, not a million, whatever the orientation.
TEST_F(TMXTiledMapTest, LargestMapBuildsOnlyTheTilesInViewInEveryOrientation)
{
    dir.write("tiles.png", tilesPng());
    const int side = 1024;
    // The layer text is the same for all orientations and both classes, so the million GIDs are
    // compressed once.
    const std::string data = tile_fixtures::layerData(std::vector<uint32_t>(size_t(side) * side, 2), Encoding::Base64Zlib);
    for (const char* orientation : {"orthogonal", "isometric", "staggered", "hexagonal"})
    {
        SCOPED_TRACE(orientation);
        for (bool fast : {false, true})
        {
            SCOPED_TRACE(fast ? "experimental" : "classic");
            const std::string tmx = tile_fixtures::tmxMap(side, side, data, orientation);
            const auto [map, layer] = loadMap(fast, tmx, dir.path());
            ASSERT_NE(nullptr, layer);
            // The window (480 x 320) over the middle of the map.
            const Vec2 middle = layer->getPositionAt(Vec2(side / 2, side / 2));
            // The offset that brings the middle tile's corner to the window's centre. With tiles
            // on all sides the window is full in each orientation, which the lower bound below
            // relies on.
            map->setPosition(Vec2(240, 160) - middle);
            scene->removeAllChildren();
            scene->addChild(map);
            frame();
            // 480 x 320 holds 2,400 tiles of 8 x 8 and 4,800 of the half-height rows.
            EXPECT_GE(layer->getDrawnTileCount(), 2400u);
            // The upper bound leaves room for a margin round the view, and is still far below the
            // map's 1,048,576 tiles.
            EXPECT_LE(layer->getDrawnTileCount(), 8000u);

            // Moved half a window: other tiles, as many.
            map->setPosition(map->getPosition() + Vec2(-240, 160));
            frame();
            EXPECT_GE(layer->getDrawnTileCount(), 2400u);
            EXPECT_LE(layer->getDrawnTileCount(), 8000u);
            // A cell well out of view still has its GID, so limiting what is built loses no map
            // data.
            EXPECT_EQ(2u, layer->getTileGIDAt(Vec2(side - 1, side - 1)));
        }
    }
}

// Tiles cut from a tileset with a blue margin and blue spacing between a red
// and a green tile; the map uses the red one only. At scale 1 every pixel is
// the tile's, with no line along the tile edges; at other scales neither the
// spacing nor the neighbouring tile shows.
TEST_F(TMXPixelTest, TilesDrawWithoutSeamsOrTheirNeighboursTexelsUnderBothProjections)
{
    // 1 + 8 + 1 + 8 + 1 = 19 across and 1 + 8 + 1 = 10 down: two tiles with a pixel of margin
    // round them and a pixel of spacing between.
    const int imageWidth = 19, imageHeight = 10;
    std::vector<unsigned char> rgba;
    for (int y = 0; y < imageHeight; ++y)
        for (int x = 0; x < imageWidth; ++x)
        {
            const bool inRow = y >= 1 && y < 9;
            // Red fills columns 1 to 8 and green 10 to 17, so column 9 and the border stay blue.
            // Sampling half a pixel too far from the red tile picks up blue, and a wrong tile
            // shows green.
            const bool red = inRow && x >= 1 && x < 9, green = inRow && x >= 10 && x < 18;
            const unsigned char c[4] = {static_cast<unsigned char>(red ? 255 : 0),
                                        static_cast<unsigned char>(green ? 255 : 0),
                                        static_cast<unsigned char>(red || green ? 0 : 255), 255};
            rgba.insert(rgba.end(), c, c + 4);
        }
    auto* picture = new Image();
    ASSERT_TRUE(picture->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), imageWidth, imageHeight, 8));
    ASSERT_TRUE(picture->saveToFile(dir.file("spaced.png"), false));
    // An object made with new starts with one reference, and this gives it back now that the file
    // is written.
    picture->release();
    const int columns = 6, rows = 4;
    // Written out here because the tileset needs its spacing and margin, without which the tiles
    // would be cut one pixel off.
    const std::string tmx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<map version=\"1.0\" orientation=\"orthogonal\" width=\"6\" height=\"4\" tilewidth=\"8\" tileheight=\"8\">\n"
        " <tileset firstgid=\"1\" name=\"spaced\" tilewidth=\"8\" tileheight=\"8\" spacing=\"1\" margin=\"1\">\n"
        "  <image source=\"spaced.png\" width=\"19\" height=\"10\"/>\n"
        " </tileset>\n"
        " <layer name=\"ground\" width=\"6\" height=\"4\">\n  " +
        tile_fixtures::layerData(std::vector<uint32_t>(columns * rows, 1), Encoding::Csv) + "\n </layer>\n</map>\n";

    for (Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D})
        for (float scale : {1.0f, 1.5f, 0.75f, 1.37f, 2.3f})
        {
            SCOPED_TRACE(testing::Message() << "projection " << static_cast<int>(projection) << " scale " << scale);
            director->setProjection(projection);
            scene->removeAllChildren();
            auto* map = TMXTiledMap::createWithXML(tmx, dir.path());
            ASSERT_NE(nullptr, map);
            map->setScale(scale);
            // Off the window's corner, so the map's left and bottom edges are in view too.
            map->setPosition(Vec2(3, 2));
            scene->addChild(map);
            frame();
            // Pixels wholly inside the map's drawn rectangle (within the window).
            const int x0 = 4, y0 = 3;
            // One pixel is kept back from the edges, where the map covers a pixel in part. At
            // scale 1 the map runs from x 3 up to 3 + 48 = 51, so x1 is 50 and columns 4 to 49 are
            // checked. At the larger scales the window's size can set the limit instead.
            const int x1 = std::min(kWidth, static_cast<int>(std::floor(3 + columns * 8 * scale)) - 1);
            const int y1 = std::min(kHeight, static_cast<int>(std::floor(2 + rows * 8 * scale)) - 1);
            int wrong = 0;
            std::string first;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const Color4B seen = pixel(x, y);
                    // One level of rounding is allowed per channel. Background shining through a
                    // seam lowers red, while a neighbour's texel raises green or blue.
                    if (seen.r < 254 || seen.g > 1 || seen.b > 1)
                    {
                        // Only the first wrong pixel is described, since a seam could give
                        // hundreds. The colours are put in a vector of int because bytes could be
                        // printed as characters.
                        if (wrong++ == 0)
                            first = testing::PrintToString(std::vector<int>{x, y, seen.r, seen.g, seen.b});
                    }
                }
            EXPECT_EQ(wrong, 0) << "first at " << first;
        }
}
