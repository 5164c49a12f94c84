// Hand-written extras of nodes, scenes and other core objects: several
// results, overloads by argument kind, lists, files and asynchronous loads.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/actions/ActionCamera.h"
#include "engine/2d/Camera.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/TextureCache.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXTiledMap.h"
#include "support/LuaMemoryHeld.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Runs short Lua snippets against live engine objects and compares what they return, as text, with
// what the C++ side should give. Objects reach Lua either through share(), which binds one to a
// global, or by a push onto the Lua stack followed by lua_setglobal. The fixture's run() executes
// a snippet and renders its results: strings in quotes, several results joined by commas, a raised
// error as text starting with "error:", and no results as empty text. Most tests are tables of
// snippets run in order on the same objects, so a row sees what earlier rows changed. The
// asynchronous texture load also needs frames to be run before its callback is heard.
class NodeObjectExtrasTest : public ManualCallsTest
{
protected:
    // A 2x2 PNG in the temp folder.
    std::string png(const std::string& name)
    {
        // Four RGBA pixels of four bytes each, 2 * 2 * 4 = 16: red, green, blue and white, all
        // opaque.
        const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        // A new Image starts with one reference owned here, which the release() below gives up
        // once the file is written.
        Image* image = new Image();
        // The checks in this helper are EXPECT rather than ASSERT, because a fatal googletest
        // assertion can only be used in a function returning void.
        EXPECT_TRUE(image->initWithRawData(pixels, sizeof pixels, 2, 2, 8));
        const std::string path = dir.file(name);
        EXPECT_TRUE(image->saveToFile(path));
        image->release();
        return path;
    }

    // googletest builds a new fixture object for each test, so files written by one test go
    // through a different TempDir object than those of the next.
    TempDir dir;
};

// Setters are checked twice in one row: comparing the result with the node shows that the call can
// be chained, and the getter after it shows that the value arrived.
TEST_F(NodeObjectExtrasTest, NodeExtrasTakeEitherFormAndReturnTheNode)
{
    Node* node = newNode("node");
    // The first row reads this position back as two separate numbers, not as a table.
    node->setPosition(3, 4);
    struct Row
    {
        const char* code;
        const char* result;
    };
    // The error texts must match to the last character, including the space some have before the
    // newline. An empty expected text means that the call returned nothing and raised nothing,
    // which differs from returning nil.
    const std::vector<Row> rows = {
        {"return node:getPosition()", "3, 4"},
        {"return node:setContentSize(100, 50) == node, node:getContentSize()", "true, {height=50,width=100}"},
        {"return node:setContentSize({width = 7, height = 8}) == node, node:getContentSize()",
         "true, {height=8,width=7}"},
        {"return node:setContentSize('wide', 1)", ""},
        {"return node:setAnchorPoint(0.25, 0.75) == node, node:getAnchorPoint()", "true, {x=0.25,y=0.75}"},
        {"return node:setAnchorPoint({x = 1, y = 0}) == node, node:getAnchorPoint()", "true, {x=1,y=0}"},
        {"return node:setAdditionalTransform({a=1, b=0, c=0, d=1, tx=5, ty=0}) == node", "true"},
        {"return node:setAdditionalTransform({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}) == node", "true"},
        {"return node:setAdditionalTransform({1, 2})",
         "error: cc.Node:setAdditionalTransform has wrong number of arguments: 1, was expecting 1 \n"},
        {"return node:setRotationQuat({x=0, y=0, z=0, w=1}) == node", "true"},
        {"return node:getPhysicsBody(), node:removeFromPhysicsWorld() == node", "nil, true"},
        {"return node:setPhysicsBody(nil) == node", "true"},
        {"return node:setPhysicsBody(node)", "error: invalid arguments in function 'lua_cocos2dx_Node_setPhysicsBody'"},
        {"return node:getPosition(1, 2, 3)",
         "error: cc.Node:getPosition function in Node has wrong number of arguments: 3, was expecting 0\n"},
    };
    // The snippet is added to the failure message, since all rows share this one check, and a
    // failing row does not stop the later ones.
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), row.result) << row.code;
}

TEST_F(NodeObjectExtrasTest, ScenesCamerasAndApplication)
{
    share("camera", Camera::create(), "cc.Camera");
    // Constructing an Application registers it as the shared instance, which is what
    // cc.Application:getInstance() then finds. It lives on this test's stack, so the Lua global
    // must not be used after the body ends.
    struct App : Application
    {
        bool applicationDidFinishLaunching() override { return true; }
    } app;
    run("app = cc.Application:getInstance()");
    globals.emplace_back("app");
    share("view", view, "cc.GLView");
    struct Row
    {
        const char* code;
        const char* result;
    };
    // The unproject rows cover the one-argument and three-argument forms. Only the type of a
    // coordinate is compared, so the rows do not depend on the camera's exact projection. A wrong
    // kind inside the three-argument form gives no result, while a lone string or no argument at
    // all raises an error.
    const std::vector<Row> rows = {
        {"local s = cc.Scene:createWithPhysics() return tolua.type(s), tolua.type(s:getPhysicsWorld())",
         "\"cc.Scene\", \"cc.PhysicsWorld\""},
        {"return cc.Scene:create():getPhysicsWorld()", "nil"},
        {"return app:isIOS64bit()", "false"},
        {"return app:isIOS64bit(1)", "error: cc.Application:isIOS64bit has wrong number of arguments: 1, was expecting 0 \n"},
        {"return view:getAllTouches()", "{}"},
        {"return type(camera:unproject({x = 0, y = 0, z = 0}).x)", "\"number\""},
        {"return type(camera:unproject({width = 480, height = 320}, {x = 1, y = 2, z = 0}, {x=0, y=0, z=0}).z)",
         "\"number\""},
        {"return camera:unproject({width = 480, height = 320}, 'x', {x=0, y=0, z=0})", ""},
        {"return camera:unproject('x')", "error: invalid arguments in function 'lua_cocos2dx_Camera_unproject'"},
        {"return camera:unproject()", "error: cc.Camera:unproject has wrong number of arguments: 0, was expecting 3 \n"},
        {"return tolua.type(cc.UserDefault:getInstance())", "\"cc.UserDefault\""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), row.result) << row.code;
    // In C++ sphericalRadius fills three output parameters; in Lua they come back as three
    // results, and the zeros passed in only take up the argument places.
    share("orbit", OrbitCamera::create(1, 10, 0, 45, 0, 90, 0), "cc.OrbitCamera");
    EXPECT_EQ(run("local r, z, a = orbit:sphericalRadius(0, 0, 0) return type(r), type(z), type(a)"),
              "\"number\", \"number\", \"number\"");
}

TEST_F(NodeObjectExtrasTest, BatchDescendantsFilesAndAsynchronousTextures)
{
    const std::string image = png("tile.png");
    auto* batch = share("batch", SpriteBatchNode::create(image), "cc.SpriteBatchNode");
    for (int i = 0; i < 2; ++i) {
        // A batch node draws all its sprites from one texture, so each child has to be made from
        // the batch's own.
        Sprite* sprite = Sprite::createWithTexture(batch->getTexture());
        sprite->setTag(i);
        batch->addChild(sprite);
    }
    // Lua lists start at 1, so d[2] is the second sprite added, whose tag is 1.
    EXPECT_EQ(run("local d = batch:getDescendants() return #d, tolua.type(d[1]), d[2]:getTag()"),
              "2, \"cc.Sprite\", 1");
    // Starting from 1 makes the change visible: a Lua call that set nothing would leave src at 1,
    // not 770.
    batch->setBlendFunc(BlendFunc{1, 1});
    run("batch:setBlendFunc(770, 771)");
    EXPECT_EQ(batch->getBlendFunc().src, 770u);

    tolua_pushusertype(L, FileUtils::getInstance(), "cc.FileUtils");
    lua_setglobal(L, "files");
    globals.emplace_back("files");
    // The explicit length keeps the zero byte inside the text: 4 + 1 + 3 = 8 bytes. Built from the
    // literal alone, the string would end after "line".
    const std::string text = dir.write("note.txt", std::string("line\0two", 8));
    EXPECT_EQ(run("return #files:getStringFromFile('" + text + "')"), "8");
    // A path that cannot be read as a file gives nil, while an empty file gives an empty string,
    // so a script can tell the two apart.
    EXPECT_EQ(run("return files:getStringFromFile('" + dir.file("missing.txt") + "')"), "nil");
    EXPECT_EQ(run("return files:getStringFromFile('" + dir.write("empty.txt", "") + "')"), "\"\"");
    EXPECT_EQ(run("return files:getStringFromFile('" + dir.path() + "')"), "nil"); // a folder
    EXPECT_EQ(run("return files:getStringFromFile({})"),
              "error: cc.FileUtils:getStringFromFile has wrong number of arguments: 1, was expecting 1\n");

    share("cache", director->getTextureCache(), "cc.TextureCache");
    // The image is decoded off the main thread and the callback is called from the engine's frame
    // updates, so nothing is recorded until frames run.
    run("cache:addImageAsync('" + png("async.png") + "', function(t) record(tolua.type(t), t:getPixelsWide()) end)");
    framesUntil([&] { return run("return #calls") != "0"; }, [this] { frame(); }, std::chrono::seconds(2),
                std::chrono::milliseconds(5));
    // Reading calls() also empties the record, so the empty list expected after two more frames
    // shows that the callback did not run a second time.
    EXPECT_EQ(calls(), Calls{"\"cc.Texture2D\", 2"});
    frame();
    frame();
    EXPECT_EQ(calls(), Calls{}); // once, then forgotten
}

// A 3x2 map of 8x8 tiles (tileset "tiles.png", four tiles; tile 3 has a
// property); its one layer is "ground".
TEST_F(NodeObjectExtrasTest, TileLayersAndMapsFromTables)
{
    // The map's tileset names this image, so it has to be on disk before the map is created.
    png("tiles.png");
    // Cells go row by row, three to a row: 1, 2, 3, then 4, 0 (empty) and 0x80000001, which is
    // tile 1 with the highest bit set as a flip flag.
    std::string gids;
    for (uint32_t gid : {1u, 2u, 3u, 4u, 0u, 0x80000001u})
        gids += "<tile gid=\"" + std::to_string(gid) + "\"/>";
    // Tile ids in a tileset count from 0 and the first gid is 1, so the property on id 2 belongs
    // to gid 3, the one the rows ask for.
    const std::string xml =
        "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"orthogonal\" width=\"3\" height=\"2\" "
        "tilewidth=\"8\" tileheight=\"8\"><tileset firstgid=\"1\" name=\"g\" tilewidth=\"8\" tileheight=\"8\">"
        "<image source=\"tiles.png\" width=\"2\" height=\"2\"/><tile id=\"2\"><properties>"
        "<property name=\"solid\" value=\"true\"/></properties></tile></tileset>"
        "<layer name=\"ground\" width=\"3\" height=\"2\"><data>" +
        gids + "</data></layer></map>";
    TMXTiledMap* map = TMXTiledMap::createWithXML(xml, dir.path());
    // Fatal, because the next lines call through the map pointer.
    ASSERT_NE(map, nullptr);
    share("map", map, "cc.TMXTiledMap");
    share("layer", map->getLayer("ground"), "cc.TMXLayer");
    struct Row
    {
        const char* code;
        const char* result;
    };
    // getTileGIDAt returns the gid and its flags: cell (2, 1) is index 1 * 3 + 2 = 5, giving 1 and
    // 2147483648. The setTiles row overwrites the cells, so the rows reading the original ones
    // come before it. In that row Lua cuts the first getTileGIDAt to one value as it is not last
    // in the list, hence 4, then 0, 0 for the second.
    const std::vector<Row> rows = {
        {"return layer:getTileGIDAt({x = 1, y = 0})", "2, 0"},
        {"return layer:getTileGIDAt({x = 2, y = 1}, 0)", "1, 2147483648"},
        {"return layer:getTileGIDAt('x')", ""},
        {"return map:getPropertiesForGID(3)", "{solid=\"true\"}"},
        {"return layer:setTiles({4, 4}) == layer, layer:getTileGIDAt({x = 0, y = 0}), "
         "layer:getTileGIDAt({x = 2, y = 1})",
         "true, 4, 0, 0"}, // the cells past the table are empty
        {"return layer:setTiles({})", "error: Table's len equal 0"},
        {"return layer:setTiles()", "error: cc.TMXLayer:setTiles has wrong number of arguments: 0, was expecting 1 \n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), row.result) << row.code;
}

// A file of a megabyte read again and again, none of its texts kept: Lua's
// memory for them stays within the README's bound.
TEST_F(NodeObjectExtrasTest, AMegabyteFileReadAgainAndAgainKeepsLuasMemoryBounded)
{
    TempDir dir;
    tolua_pushusertype(L, FileUtils::getInstance(), "cc.FileUtils");
    lua_setglobal(L, "files");
    globals.insert(globals.end(), {"files", "mostHeld", "reads"});
    // 1 << 20 is 1048576 bytes. The reader below opens the file with 'r+b' and overwrites only its
    // first eight bytes with the counter ("00000001" on the first read), so the size stays the
    // same while the text differs.
    const std::string path = dir.write("megabyte.txt", std::string(1u << 20, 't'));
    // Loading the source defines mostHeld and returns nothing; without it the measurement below
    // could not run, so a failure here ends the test.
    ASSERT_EQ(run(kMostHeldSource), "");
    // The file changes at each read: equal texts would be one string in Lua.
    const std::string read = "function() reads = (reads or 0) + 1 local f = io.open('" + path +
                             "', 'r+b') f:write(string.format('%08d', reads)) f:close() "
                             "return files:getStringFromFile('" + path + "') end";
    std::string why;
    // The why text is filled in by the call and printed if the check fails.
    EXPECT_TRUE(heldWithinReadmeLuaBound(run("return mostHeld(" + read + ", 200)"), 1024, why)) << why;
}

} // namespace
} // namespace bindingtest
