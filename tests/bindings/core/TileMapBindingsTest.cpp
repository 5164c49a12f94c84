// The tile map bindings from Lua against a real TMX map in a temp folder:
// property tables, tile GIDs with their flip bits, object groups, tile
// sprites, the base-less map description and the image-indexed tile map.

#include "engine/TileParticleFixture.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXObjectGroup.h"
#include "engine/tilemap/TMXTiledMap.h"
#include "engine/tilemap/TMXXMLParser.h"
#include "engine/tilemap/TileMapAtlas.h"
#include "SnippetTable.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// The two objects differ on purpose: chest has a size and door has none, and both must be listed.
// The group's own property is separate from the objects and is read through getProperty on the
// group.
const char kObjects[] = " <objectgroup name=\"things\">\n"
                        "  <properties><property name=\"kind\" value=\"loot\"/></properties>\n"
                        "  <object name=\"chest\" x=\"8\" y=\"8\" width=\"8\" height=\"8\"/>\n"
                        "  <object name=\"door\" x=\"16\" y=\"0\"/>\n"
                        " </objectgroup>\n";

// A 2 x 1 map of 8 x 8 tiles as a plain TGA image (red picks the tile).
std::string tgaMap()
{
    // The 18 zero bytes are the TGA header, and the lines below fill in the fields that matter:
    // uncompressed true colour, width 2, height 1 and 24 bits per pixel. Width and height are
    // two-byte values with the low byte first, so setting one byte is enough for sizes below 256.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = 2;
    out[14] = 1;
    out[16] = 24;
    out += {0, 0, 1, 0, 0, 0}; // BGR: tile 1, then nothing
    return out;
}

// Each test gets a freshly written map and new objects, but the rows inside one test share them,
// so a row sees what the rows before it changed.
class TileMapBindingsTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        // Opaque green in RGBA order. At 16 x 16 pixels the image holds four 8 x 8 tiles, which is
        // why GIDs 1 to 4 are the ones used: GID 3 starts at (0, 8) and GID 4 at (8, 8).
        const unsigned char green[4] = {0, 255, 0, 255};
        writePng("tiles.png", 16, 16, green);
        // Row 0: 1 2 3 4; row 1: empty, 1, 2, 3.
        const std::string xml = tile_fixtures::tmxMap(
            4, 2, tile_fixtures::layerData({1, 2, 3, 4, 0, 1, 2, 3}, tile_fixtures::Encoding::Csv), "orthogonal",
            kObjects);
        const std::string path = temp.write("meadow.tmx", xml);
        setString("tmxPath", path);
        setString("tmxText", xml);
        // The slash at the end is needed because rows append a file name directly, as in dir ..
        // 'none.tmx'.
        setString("dir", temp.path() + "/");
        setString("tgaPath", temp.write("map.tga", tgaMap()));
        setString("tilesPath", temp.file("tiles.png"));
        // The same object is reachable from Lua as a global and from C++ through the member, so a
        // row can change it by script and check it natively. The fatal assertions matter: the next
        // step calls through map, and a failed one keeps the test body from running.
        map = share("map", TMXTiledMap::create(path), "cc.TMXTiledMap");
        ASSERT_NE(map, nullptr);
        layer = share("layer", map->getLayer("ground"), "cc.TMXLayer");
        ASSERT_NE(layer, nullptr);
        // Parsed from the file a second time, apart from the map, so rows that alter info do not
        // depend on what the map has done with its own description.
        info = share("info", TMXMapInfo::create(path), "cc.TMXMapInfo");
        ASSERT_NE(info, nullptr);
    }

    // The GID and flag bits stored for the tile at (x, y).
    uint32_t rawTile(int x, int y) const
    {
        // Tiles are stored row by row: with a width of 4, (3, 0) is entry 3 and (0, 1) is entry 4.
        // The width is the layer's current one, so after setLayerSize the same (x, y) can mean
        // another entry for y above 0. Nothing checks the range; callers must stay inside the
        // array.
        return layer->getTiles()[x + y * static_cast<int>(layer->getLayerSize().width)];
    }

    // Set in SetUp and used by the native checks of the rows, which see the objects behind the Lua
    // globals of the same names.
    TMXTiledMap* map = nullptr;
    TMXLayer* layer = nullptr;
    TMXMapInfo* info = nullptr;
};

// Property tables are handed to Lua as copies: changing title in the returned table leaves the map
// at "meadow", and only setProperties replaces it. Entries that cannot become a Value, such as the
// function print, are dropped without an error.
TEST_F(TileMapBindingsTest, PropertiesAndObjectGroups)
{
    // The order of rows counts: the group 'things' is read before setObjectGroups replaces the
    // list. The two setters treat odd entries differently. setObjects keeps the number 5, giving 3
    // objects, while setObjectGroups skips the string 'x', giving 1 group. A missing group is nil,
    // but a missing object is an empty table.
    runRows({
        {"return map:getProperty('nope'), map:getProperty('title'), layer:getProperty('depth')", "nil, \"meadow\", \"1\""},
        {"local p = map:getProperties() p.title = 'changed' return map:getProperties().title", "\"meadow\""},
        {"map:setProperties({title = 'field', size = 3, skipped = print}) return map:getProperties()",
         "{size=3,title=\"field\"}"},
        {"return map:getProperties(1)", "error: cc.TMXTiledMap:getProperties has wrong number of arguments: 1, was expecting 0 \n"},
        {"local g = map:getObjectGroup('things') "
         "return #g:getObjects(), g:getObjects()[1].name, g:getObject('door').name, g:getObject('nope'), "
         "g:getProperty('kind'), g:getGroupName()",
         "2, \"chest\", \"door\", {}, \"loot\", \"things\""},
        {"return #map:getObjectGroups(), map:getObjectGroup('none')", "1, nil"},
        {"local g = cc.TMXObjectGroup:new() g:setObjects({{name = 'a'}, 5, {name = 'b'}}) "
         "map:setObjectGroups({g, 'x'}) return #g:getObjects(), #map:getObjectGroups()",
         "3, 1"},
        {"return map:getMapSize(), map:getTileSize(), map:getMapOrientation()", "{height=2,width=4}, {height=8,width=8}, 0"},
        {"return cc.TMXTiledMap:create()", "error: cc.TMXTiledMap:create has wrong number of arguments: 0, was expecting 1\n "},
        {"return tolua.type(cc.TMXTiledMap:createWithXML(tmxText, dir)), cc.TMXTiledMap:create(dir .. 'none.tmx')",
         "\"cc.TMXTiledMap\", nil"},
    });
}

// Flip flags sit in the high bits of the stored number, above the GID: GID 2 with flag 0x40000000
// is stored as 0x40000002. They may also come inside the GID argument itself. The flags argument
// passes through a signed 32-bit number, so 0xA0000000, which is above 2147483647, ends up as
// 0x80000000 and the tile as 0x80000001.
TEST_F(TileMapBindingsTest, TileGIDsFlagsAndTileSprites)
{
    // Rows build on each other. Asking twice for the tile at (1, 0) gives one and the same sprite,
    // the layer's only child, so removing it leaves 0 children and a GID of 0. With a size of 100
    // x 100, (99, 99) would be entry 9999 of an array of 8, so it is ignored, while (2, 0) is
    // still found. Row 0 is the top one but y grows upwards: in a layer two tiles high, (1, 0)
    // lies at y = 8 and (3, 1) at y = 0.
    runRows({
        {"return layer:setTileGID(2, {x = 0, y = 0}, 0x40000000) == layer", "true",
         [&] { EXPECT_EQ(rawTile(0, 0), 0x40000002u); }},
        {"layer:setTileGID(3, {x = 1, y = 0})", "", [&] { EXPECT_EQ(rawTile(1, 0), 3u); }},
        {"layer:setTileGID(0x80000001, {x = 2, y = 0})", "", [&] { EXPECT_EQ(rawTile(2, 0), 0x80000001u); }},
        {"layer:setTileGID(1, {x = 3, y = 0}, 0xA0000000)", "",
         [&] { EXPECT_EQ(rawTile(3, 0), 0x80000001u) << "flags travel as a signed 32-bit number"; }},
        {"return layer:setTileGID(2)", "error: cc.TMXLayer:setTileGID has wrong number of arguments: 1, was expecting 2 \n"},
        {"return layer:setTileGID('two', {x = 0, y = 0})",
         "error: cc.TMXLayer:setTileGID has wrong number of arguments: 2, was expecting 2 \n"},
        {"local s = layer:getTileAt({x = 1, y = 0}) "
         "return tolua.type(s), layer:getTileAt({x = 1, y = 0}) == s, s:getPositionX(), s:getPositionY(), "
         "s:getTextureRect(), layer:getTileAt({x = 0, y = 1})",
         "\"cc.Sprite\", true, 8, 8, {height=8,width=8,x=0,y=8}, nil"},
        {"layer:removeTileAt({x = 1, y = 0}) return layer:getChildrenCount(), layer:getTileAt({x = 1, y = 0})", "0, nil",
         [&] { EXPECT_EQ(rawTile(1, 0), 0u); }},
        // A layer size past the GID array's reads and writes nothing beyond it.
        {"layer:setLayerSize({width = 100, height = 100}) layer:setTileGID(1, {x = 99, y = 99}) layer:setupTiles() "
         "return layer:getTileAt({x = 99, y = 99}), layer:getTileAt({x = 2, y = 0}) ~= nil",
         "nil, true"},
        {"layer:setLayerSize({width = -1, height = 2}) layer:setLayerSize({width = 0 / 0, height = 2}) "
         "layer:setLayerSize({width = 4, height = 2}) return layer:getLayerSize()",
         "{height=2,width=4}"},
        {"return layer:getPositionAt({x = 3, y = 1}), layer:getLayerSize(), layer:getMapTileSize(), layer:getLayerName()",
         "{x=24,y=0}, {height=2,width=4}, {height=8,width=8}, \"ground\""},
        {"return tolua.type(layer:getTexture()), layer:getTileSet():getRectForGID(4)",
         "\"cc.Texture2D\", {height=8,width=8,x=8,y=8}"},
        {"return cc.TMXLayer:create(cc.TMXLayerInfo:new(), info:getLayers()[1], info)",
         "error: invalid arguments in function 'lua_cocos2dx_TMXLayer_create'"},
        {"local l = cc.TMXLayer:create(info:getTilesets()[1], info:getLayers()[1], info) "
         "return tolua.type(l), l:getLayerName(), l:getProperties()",
         "\"cc.TMXLayer\", \"ground\", {depth=\"1\"}"},
        {"return tolua.type(cc.TMXLayer:new()), cc.TMXLayer:new():getLayerName()", "\"cc.TMXLayer\", \"\""},
        {"return cc.TMXLayer:new(1)", "error: cc.TMXLayer:TMXLayer has wrong number of arguments: 1, was expecting 0 \n"},
    });
}

// The map description is exposed without its base class, so retain is nil on info, while the layer
// info still has it. Tile properties are keyed by number in C++ but by string in Lua: the key '12'
// set by script must arrive as 12, which the native count confirms.
TEST_F(TileMapBindingsTest, MapDescriptionWithoutBaseAndTileMapAtlas)
{
    // Expected error texts are compared to the last character, and the static create functions end
    // theirs with a newline and a space where methods have a space and a newline. In the atlas
    // rows the image has one tile with red 1 and one empty place, so one quad is drawn; setting
    // red 2 at the empty place (1, 0) makes it two.
    runRows({
        {"return info.retain, info.getReferenceCount, info:getTileSize()", "nil, nil, {height=8,width=8}"},
        {"local t = info:getTileProperties() return type(next(t)), t['3'].solid", "\"string\", \"true\""},
        {"info:setTileProperties({['12'] = {a = 1}}) return info:getTileProperties()['12']", "{a=1}",
         [&] { EXPECT_EQ(info->getTileProperties().count(12), 1u); }},
        {"info:setParentGID(-3) info:setOrientation(9) return info:getParentGID(), info:getOrientation(), "
         "#info:getLayers(), #info:getTilesets(), #info:getObjectGroups()",
         "-3, 9, 1, 1, 1"},
        {"return info:initWithXML(tmxText)", "error: cc.TMXMapInfo:initWithXML has wrong number of arguments: 1, was expecting 2 \n"},
        {"local i = cc.TMXMapInfo:new() return i:parseXMLString(tmxText), i:getMapSize()", "true, {height=2,width=4}"},
        {"return tolua.type(cc.TMXMapInfo:createWithXML(tmxText, dir)), cc.TMXMapInfo:create(dir .. 'none.tmx')",
         "\"cc.TMXMapInfo\", nil"},
        {"local l = cc.TMXLayerInfo:new() l:setProperties({a = 'b'}) return l:getProperties(), l.retain ~= nil",
         "{a=\"b\"}, true"},
        {"return cc.TMXTilesetInfo:new():getRectForGID()",
         "error: cc.TMXTilesetInfo:getRectForGID has wrong number of arguments: 0, was expecting 1 \n"},
        {"local a = cc.TileMapAtlas:create(tilesPath, tgaPath, 8, 8) "
         "return tolua.type(a), a:getTileAt({x = 0, y = 0}), a:getQuadsToDraw(), a:getTexture() ~= nil",
         "\"cc.TileMapAtlas\", {b=0,g=0,r=1}, 1, true"},
        {"local a = cc.TileMapAtlas:create(tilesPath, tgaPath, 8, 8) a:setTile({r = 2, g = 0, b = 0}, {x = 1, y = 0}) "
         "return a:getTileAt({x = 1, y = 0}), a:getQuadsToDraw()",
         "{b=0,g=0,r=2}, 2"},
        {"return cc.TileMapAtlas:create(tilesPath, tgaPath, 8)",
         "error: cc.TileMapAtlas:create has wrong number of arguments: 3, was expecting 4\n "},
        {"return cc.TileMapAtlas:new():initWithTileFile(tilesPath, tgaPath, 8, 8)", "true"},
        {"return cc.TileMapAtlas:new():setTile({r = 1, g = 1, b = 1})",
         "error: cc.TileMapAtlas:setTile has wrong number of arguments: 1, was expecting 2 \n"},
    });
}

} // namespace
} // namespace bindingtest
