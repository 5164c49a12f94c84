// The 3D module and the experimental tile map from Lua: the value classes,
// the hand-written Sprite3D methods, the generated 3D classes and
// ccexp.TMXLayer / ccexp.TMXTiledMap, on the engine's Lua state with real
// model, image and map files in a temporary folder.

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BindingFixture.h"
#include "engine/ImageFixture.h"
#include "engine/ModelFixture.h"
#include "engine/TileParticleFixture.h"
#include "engine/2d/Scene.h"
#include "engine/3d/Sprite3DCache.h"
#include "engine/2d/Director.h"
#include "engine/renderer/GLViewImpl.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXObjectGroup.h"
#include "engine/tilemap/TMXTiledMap.h"
#include "bindings/ModuleEntries.h"
#include "script/registry/ObjectRegistry.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// A 3 x 2 grid using all four tiles, an empty cell and one flipped tile.
const std::vector<uint32_t> kGrid = {1, 2, 0, 3, 4 | kTMXTileHorizontalFlag | kTMXTileDiagonalFlag, 1};

// Each test hands Lua snippets to run, which answers with their results as one line of text, and
// compares that text with the expected one. SetUp prepares a director with a running scene, the
// registered 3D module and files whose paths are Lua globals; tests then build objects from those
// paths. Anything that needs time to pass, such as an action or an asynchronous load, advances
// only when a test calls the director's mainLoop itself.
class ThreeDBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("test", Rect(0, 0, 480, 320)));
        director->runWithScene(Scene::create());
        // runWithScene only queues the scene; this first frame makes it the running one, which the
        // animation test later fetches through getRunningScene.
        director->mainLoop(0);
        // The Lua state can already hold the module from an earlier test, so cc.AABB serves as the
        // sign that registration has been done. The cc table itself must exist by now, because
        // indexing nil here would raise a Lua error.
        lua_getglobal(L, "cc");
        lua_getfield(L, -1, "AABB");
        const bool registered = !lua_isnil(L, -1);
        // Takes both the cc table and the looked-up value off, so registration starts with an
        // empty stack.
        lua_settop(L, 0);
        if (!registered)
            lua_module_register_3d(L);

        // The material file gets no Lua global because no script opens it by path; it only has to
        // lie beside cube.obj.
        dir.write("cube.mtl", model_fixtures::kCubeMtl);
        image_fixtures::PngSpec spec;
        setString("cube", dir.write("cube.obj", model_fixtures::kCubeObj));
        setString("rig", dir.write("rig.json", model_fixtures::kRigJson));
        setString("png", dir.write("board.png", image_fixtures::buildPng(spec, image_fixtures::patternSamples(spec))));
        setString("mapPath", dir.write("map.tmx", tile_fixtures::tmxMap(3, 2, tile_fixtures::layerData(
                                                                           kGrid, tile_fixtures::Encoding::Csv))));
        // The same spec is reused after board.png has been written with its default size. At 16 x
        // 16 pixels the sheet holds 2 x 2 tiles of 8 x 8, which gives the GIDs 1 to 4 used in
        // kGrid; GID 2 is the rectangle starting at x = 8, y = 0.
        spec.width = spec.height = 16;
        dir.write("tiles.png", image_fixtures::buildPng(spec, image_fixtures::patternSamples(spec)));
    }

    void TearDown() override
    {
        releaseShared();
        Sprite3DCache::destroyInstance();
        // The pool is cleared while the director still exists, so autoreleased nodes and actions
        // go before the objects they may refer to. The second clear takes whatever was
        // autoreleased during the director's destruction.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Publishes a path as a Lua global and notes its name in globals, as the tests also do for
    // globals their own snippets create. The value passes as a C string, so it would end at an
    // embedded zero byte.
    void setString(const char* name, const std::string& value)
    {
        lua_pushstring(L, value.c_str());
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }

    // Runs the cases in order and goes on after a mismatch, printing the snippet that failed.
    // Snippets build their own objects, but engine state such as caches carries over from one case
    // to the next. In the expected text strings are quoted, table keys are sorted and a raised
    // error starts with "error: ".
    void expectAll(const Cases& cases)
    {
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(run(code), expected) << code;
    }

    // Frames until the Lua condition holds (10 s at most).
    bool frameUntil(const std::string& condition)
    {
        // The comparison is with the text "true", so the condition has to yield a real boolean. A
        // merely truthy value such as 1 would come back as "1" and the wait would run to its
        // limit.
        return framesUntil([&] { return run("return " + condition) == "true"; },
                           [this] { director->mainLoop(1.0f / 60); }, std::chrono::seconds(10));
    }

    // Counts the Lua functions the engine currently holds by handler id, by walking the registry
    // table that maps them. Comparing two counts shows whether a handler was left behind. If the
    // snippet failed, its error text would make std::stoi throw.
    int functionCount()
    {
        return std::stoi(run("local n = 0 for _ in pairs(debug.getregistry()['" TOLUA_REFID_FUNCTION_MAPPING
                             "']) do n = n + 1 end return n"));
    }

    // Borrowed singleton, fetched in SetUp and ended through destroyInstance, so it is not deleted
    // here.
    Director* director = nullptr;
    // Holds the files behind the path globals, so it has to outlive every snippet that loads from
    // them.
    TempDir dir;
};

// A bare expression without return or local, so that it can be spliced into longer snippets. The
// box is centred on the origin and reaches 1 along each axis.
const char kUnitBox[] = "cc.AABB:new({x = -1, y = -1, z = -1}, {x = 1, y = 1, z = 1})";

// An empty box has its minimum above its maximum, 99999 against -99999. Reading _min gives a fresh
// table, so changing a.x leaves the box at -1, while assigning a table writes it back with absent
// coordinates as 0. Assigning a non-table changes nothing.
TEST_F(ThreeDBindingTest, AxisAlignedBoxFromLua)
{
    const std::string box = std::string("local b = ") + kUnitBox + " ";
    // A matrix counts only with exactly 16 numbers: with 15 or 17 the box stays as it was. The
    // translation sits in elements 13 to 15, so 5 in element 13 moves the minimum x from -1 to 4.
    // select('#', ...) appears where a call returns no value, which a plain nil could not be told
    // from.
    expectAll({
        {"local b = cc.AABB:new() return b._min, b._max, b:isEmpty()",
         "{x=99999,y=99999,z=99999}, {x=-99999,y=-99999,z=-99999}, true"},
        {"local b = cc.AABB:new({x = 0, y = 0, z = 0}, {x = 2, y = 4, z = 6}) return b:getCenter(), b:isEmpty()",
         "{x=1,y=2,z=3}, false"},
        {"return cc.AABB:new(1, 2)", "error: cc.AABB:AABB has wrong number of arguments: 2, was expecting 0 \n"},
        {"return cc.AABB:new({})", "error: cc.AABB:AABB has wrong number of arguments: 1, was expecting 0 \n"},
        {box + "local a, c = b._min, b._min a.x = 5 return rawequal(a, c), b._min.x", "false, -1"},
        {box + "b._min = {x = -3} return b._min", "{x=-3,y=0,z=0}"},
        {box + "b._min = 3 return b._min", "{x=-1,y=-1,z=-1}"},
        {box + "return b:reset() == b, b:isEmpty()", "true, true"},
        {box + "return b:set({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}), b._max", "nil, {x=1,y=1,z=1}"},
        {box + "b:set({x = 0, y = 0, z = 0}, 'x') return b._max", "{x=1,y=1,z=1}"},
        {box + "return b:transform({1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1}), b._min", "nil, {x=4,y=-1,z=-1}"},
        {box + "b:transform({1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0}) return b._min", "{x=-1,y=-1,z=-1}"},
        {box + "b:transform({1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1,1}) return b._min", "{x=-1,y=-1,z=-1}"},
        {box + "return b:containPoint({x = 0.5}), b:containPoint({x = 2}), select('#', b:containPoint(3))",
         "true, false, 0"},
        {box + "b:getCorners(nil) b:getCorners({}) b:updateMinMax(nil, 8) return b._max", "{x=1,y=1,z=1}"},
        {box + "return b:reset(1)", "error: cc.AABB:reset has wrong number of arguments: 1, was expecting 0 \n"},
        {box + "return b:set({})", "error: cc.AABB:set has wrong number of arguments: 1, was expecting 2 \n"},
        {"return select('#', cc.AABB.isEmpty(nil)), select('#', cc.AABB.getCenter(cc.OBB:new()))", "0, 0"},
    });
}

// getCorners answers with as many entries as the table passed in: one entry yields just the first
// corner, entries past the eighth keep their own values, and one that is no vector becomes zero.
// An empty table or nil raises an error instead.
TEST_F(ThreeDBindingTest, OrientedBoxAndRayFromLua)
{
    // The o:set case turns the box a quarter round z: centre (1,0,0), x axis (0,1,0), y axis
    // (-1,0,0), extents (1,2,3). Point (0,0.5,0) lies 0.5 along the box's x axis and 1 along its y
    // axis, within 1 and 2, so it is inside. Point (4,0,0) is 3 away along the y axis, beyond 2,
    // so it is outside.
    const std::string obb = std::string("local o = cc.OBB:new(") + kUnitBox + ") ";
    // The ray's direction is normalised, so (2,0,0) reads back as (1,0,0). Its transform lifts the
    // origin by 10 to (-5,10,0), and since the box ends at y = 1 the ray then misses it.
    expectAll({
        {"local o = cc.OBB:new(cc.AABB:new({x = -1, y = -2, z = -3}, {x = 1, y = 2, z = 3})) return o._center, "
         "o._extents, o._xAxis",
         "{x=0,y=0,z=0}, {x=1,y=2,z=3}, {x=1,y=0,z=0}"},
        {"local o = cc.OBB:new(nil, 3) return o._extents", "{x=0,y=0,z=0}"},
        {"return cc.OBB:new(1)", "error: cc.OBB:OBB has wrong number of arguments: 1, was expecting 2 \n"},
        {"return cc.OBB:new(nil, 'x')", "error: cc.OBB:OBB has wrong number of arguments: 2, was expecting 2 \n"},
        {obb + "return o:getCorners({})", "error: Table's len equal 0"},
        {obb + "return o:getCorners(nil)", "error: Table's len equal 0"},
        {obb + "local c = o:getCorners({{}, {}, {}, {}, {}, {}, {}, {}}) return #c, c[1], c[4], c[8]",
         "8, {x=-1,y=-1,z=1}, {x=1,y=1,z=1}, {x=1,y=1,z=-1}"},
        {obb + "local c = o:getCorners({{}, {}, {}, {}, {}, {}, {}, {}, {x = 7, y = 8, z = 9}, 's'}) "
               "return #c, c[9], c[10]",
         "10, {x=7,y=8,z=9}, {x=0,y=0,z=0}"},
        {obb + "local c = o:getCorners({{x = 5}}) return #c, c[1]", "1, {x=-1,y=-1,z=1}"},
        {obb + "return o:getCorners(1, 2)",
         "error: cc.OBB:getCorners has wrong number of arguments: 2, was expecting 1 \n"},
        {obb + "local near = cc.OBB:new(cc.AABB:new({x = 0.5, y = 0.5, z = 0.5}, {x = 3, y = 3, z = 3})) "
               "local far = cc.OBB:new(cc.AABB:new({x = 5, y = 5, z = 5}, {x = 6, y = 6, z = 6})) "
               "return o:intersects(near), o:intersects(far), select('#', o:intersects(5)), "
               "select('#', o:intersects(nil))",
         "true, false, 0, 0"},
        {obb + "return o:reset() == o, o._extents", "true, {x=0,y=0,z=0}"},
        {obb + "o:set({x = 1, y = 0, z = 0}, {x = 0, y = 1, z = 0}, {x = -1, y = 0, z = 0}, {x = 0, y = 0, z = 1}, "
               "{x = 1, y = 2, z = 3}) return o:containPoint({x = 0, y = 0.5}), o:containPoint({x = 4})",
         "true, false"},
        {obb + "o:set({x = 9}, {}, {}, {}, 5) return o._center", "{x=0,y=0,z=0}"},
        {obb + "o._xAxis = {y = 1} return o._xAxis, o._extents", "{x=0,y=1,z=0}, {x=1,y=1,z=1}"},
        {obb + "o:transform({2,0,0,0, 0,2,0,0, 0,0,2,0, 1,0,0,1}) return o._center, o._extents",
         "{x=1,y=0,z=0}, {x=2,y=2,z=2}"},
        {"local r = cc.Ray:new({x = -5, y = 0, z = 0}, {x = 2, y = 0, z = 0}) "
         "local o = cc.OBB:new(" + std::string(kUnitBox) + ") "
         "local before = r:intersects(o) r:transform({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,10,0,1}) "
         "return r._direction, before, r:intersects(o), r._origin, select('#', r:intersects({}))",
         "{x=1,y=0,z=0}, true, false, {x=-5,y=10,z=0}, 0"},
        {"local r = cc.Ray:new() r:set({x = 1}, {y = 3}) return r._origin, r._direction, r:set(1, 2)",
         "{x=1,y=0,z=0}, {x=0,y=1,z=0}"},
        {"return cc.Ray:new(1)", "error: cc.Ray:Ray has wrong number of arguments: 1, was expecting 0 \n"},
        {"return tolua.type(cc.Ray:new()), tolua.type(cc.OBB:new()), tolua.type(cc.AABB:new())",
         "\"cc.Ray\", \"cc.OBB\", \"cc.AABB\""},
    });
}

// getAABB hands out one Lua object per sprite and refreshes it on each call. After the sprite
// moves 10 along x, the second call updates the box already held in a, whose maximum x becomes 8 +
// 10 = 18. A caller that wants to keep old bounds has to copy them.
TEST_F(ThreeDBindingTest, SpriteBoxBlendingAndMeshesFromLua)
{
    // setBlendFunc takes two numbers or one table and passes the blend on to the mesh. With (0,
    // 'x') it returns nothing and keeps the earlier blend, whereas a single number raises an
    // error. In the attribute case, the 32-byte vertex less 12 bytes for attribute 0 and 8 for
    // attribute 2 leaves 12 for attribute 1.
    expectAll({
        {"local s = cc.Sprite3D:create(cube) return s:getMeshCount(), s:getMesh():getName(), "
         "s:getMeshByName('cube') == s:getMesh(), s:getMeshByIndex(3), s:getSkeleton()",
         "1, \"cube\", true, nil, nil"},
        {"local s = cc.Sprite3D:create(cube) local a, b = s:getAABB(), s:getAABB() "
         "return rawequal(a, b), tolua.type(a), a._min, a._max",
         "true, \"cc.AABB\", {x=-8,y=-8,z=-8}, {x=8,y=8,z=8}"},
        {"local s = cc.Sprite3D:create(cube) local a = s:getAABB() s:setPosition3D({x = 10, y = 0, z = 0}) "
         "return rawequal(a, s:getAABB()), a._max",
         "true, {x=18,y=8,z=8}"},
        {"local s = cc.Sprite3D:create(cube) return s:getAABB(1)",
         "error: cc.Sprite3D:getAABB has wrong number of arguments: 1, was expecting 0 \n"},
        {"local s = cc.Sprite3D:create(cube) return s:setBlendFunc(1, 771) == s, s:getBlendFunc(), "
         "s:getMesh():getBlendFunc()",
         "true, {dst=771,src=1}, {dst=771,src=1}"},
        {"local s = cc.Sprite3D:create(cube) return s:setBlendFunc({src = 770, dst = 1}) == s, s:getBlendFunc()",
         "true, {dst=1,src=770}"},
        {"local s = cc.Sprite3D:create(cube) s:setBlendFunc(1, 771) "
         "return select('#', s:setBlendFunc(0, 'x')), s:getBlendFunc()",
         "0, {dst=771,src=1}"},
        {"local s = cc.Sprite3D:create(cube) return s:setBlendFunc(5)",
         "error: invalid arguments in function 'lua_cocos2dx_3d_Sprite3D_setBlendFunc'"},
        {"return cc.Sprite3D:create(cube .. '.missing'), cc.Sprite3D:create():getMeshCount()", "nil, 0"},
        {"return cc.Sprite3D:create(1, 2, 3)",
         "error: cc.Sprite3D:create has wrong number of arguments: 3, was expecting 2"},
        {"local m = cc.Sprite3D:create(cube):getMesh() return m:getMeshVertexAttribCount(), "
         "m:getMeshVertexAttribute(0), m:getMeshVertexAttribute(2), m:getVertexSizeInBytes()",
         "3, {attribSizeBytes=12,size=3,type=5126,vertexAttrib=0}, "
         "{attribSizeBytes=8,size=2,type=5126,vertexAttrib=2}, 32"},
        {"local m = cc.Sprite3D:create(cube):getMesh() m:setTexture(png) local t = tolua.type(m:getTexture()) "
         "m:setTexture(nil) return t, m:getTexture(), m:setVisible(false) == m, m:isVisible()",
         "\"cc.Texture2D\", nil, true, false"},
        {"local s = cc.Sprite3D:create(cube, png) return tolua.type(s:getMesh():getTexture())", "\"cc.Texture2D\""},
        {"local s = cc.Sprite3D:create(cube) s:setCullFace(1028) s:setLightMask(6) s:setForceDepthWrite(true) "
         "return s:getLightMask(), s:isForceDepthWrite(), s:setCullFaceEnabled(false) == s",
         "6, true, true"},
    });

    // The box outlives its sprite as a plain box.
    EXPECT_EQ(run("box = cc.Sprite3D:create(cube):getAABB() return tolua.type(box)"), "\"cc.AABB\"");
    globals.emplace_back("box");
    // Clearing the pool drops the last reference to the sprite, and the full collection then
    // removes what Lua no longer reaches. The box survives through its global, so the values read
    // next cannot come from a living sprite.
    PoolManager::getInstance()->getCurrentPool()->clear();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(run("return box._max, box:isEmpty()"), "{x=8,y=8,z=8}, false");
}

// The interval of an Animate3D is its share of the animation's length: half of 1 second gives 0.5,
// and frames 0 to 15 at 30 frames per second give 0.5 too. A negative transition time is ignored,
// so that case leaves the shared setting as it found it.
TEST_F(ThreeDBindingTest, SkeletonAnimationBillboardAndCacheFromLua)
{
    // The second argument of BillBoard:create is told apart by type: a number is the mode, a table
    // the texture rectangle. As first argument, 5 passes the check and gives nil because nothing
    // loads, while true is refused with an error. The cache is destroyed in the last case, after
    // which no snippet here needs it.
    expectAll({
        {"local s = cc.Sprite3D:create(rig) local k = s:getSkeleton() "
         "return tolua.type(k), k:getBoneCount(), k:getRootCount(), k:getBoneByName('arm'), k:getBoneIndex(nil)",
         "\"cc.Skeleton3D\", 2, 1, nil, -1"},
        {"local s = cc.Sprite3D:create(rig) return tolua.type(s:getAttachNode('arm')), s:getAttachNode('tail'), "
         "s:removeAttachNode('arm') == s, #s:getChildren()",
         "\"cc.AttachNode\", nil, true, 0"},
        {"return cc.AttachNode:create(nil)", "nil"},
        {"local a = cc.Animation3D:create(rig) return a:getDuration(), cc.Animation3D:create(rig, 'none')",
         "1, nil"},
        {"local a = cc.Animate3D:create(cc.Animation3D:create(rig), 0.25, 0.5) "
         "return a:getOriginInterval(), a:getSpeed(), a:getWeight()",
         "0.5, 1, 1"},
        {"return cc.Animate3D:create(cc.Animation3D:create(rig), 1)",
         "error: cc.Animate3D:create has wrong number of arguments: 2, was expecting 1"},
        {"local a = cc.Animate3D:createWithFrames(cc.Animation3D:create(rig), 0, 15) a:setSpeed(2) "
         "return a:getOriginInterval(), a:getSpeed()",
         "0.5, 2"},
        {"local t = cc.Animate3D:getTransitionTime() "
         "return cc.Animate3D:setTransitionTime(-1) == cc.Animate3D, cc.Animate3D:getTransitionTime() == t",
         "true, true"},
        {"local b = cc.BillBoard:create() return tolua.type(b), b:getMode()", "\"cc.BillBoard\", 0"},
        {"local b = cc.BillBoard:create(png, 1) return b:getMode(), b:setMode(0) == b, b:getMode()", "1, true, 0"},
        {"local b = cc.BillBoard:create(png, {x = 0, y = 0, width = 4, height = 4}) "
         "return b:getMode(), b:getContentSize()",
         "0, {height=4,width=4}"},
        {"return cc.BillBoard:create(png), cc.BillBoard:create(5)", "<cc.BillBoard>, nil"},
        {"return cc.BillBoard:create(true)",
         "error: cc.BillBoard:create has wrong number of arguments: 1, was expecting 2"},
        {"return cc.BillBoard:create(png, 1, 2, 3)",
         "error: cc.BillBoard:create has wrong number of arguments: 4, was expecting 2"},
        {"local t = cc.Director:getInstance():getTextureCache():addImage(png) "
         "return cc.BillBoard:createWithTexture(t, 1):getMode()",
         "1"},
        {"local c = cc.Sprite3DCache:getInstance() cc.Sprite3D:create(cube) "
         "return tolua.type(c), c:removeSprite3DData(cube) == c, c:removeAllSprite3DData() == c, "
         "cc.Sprite3DCache:destroyInstance() == cc.Sprite3DCache",
         "\"cc.Sprite3DCache\", true, true, true"},
    });
}

TEST_F(ThreeDBindingTest, AnimationRunFromLuaMovesTheAttachedNode)
{
    // walker and hand are globals because later snippets must reach the same nodes. The sprite has
    // to be in the running scene, or its action would not advance with the frames.
    ASSERT_EQ(run("walker = cc.Sprite3D:create(rig) "
                  "cc.Director:getInstance():getRunningScene():addChild(walker) "
                  "hand = walker:getAttachNode('arm') "
                  "return tolua.type(walker:runAction(cc.Animate3D:create(cc.Animation3D:create(rig, 'wave'))))"),
              "\"cc.Animate3D\"");
    globals.insert(globals.end(), {"walker", "hand"});
    // An interval action spends its first step on starting and discards the time given to it, so
    // without this zero-length frame the half second below would be lost.
    director->mainLoop(0);    // the action starts
    director->mainLoop(0.5f); // half way
    // The matrix is stored by columns and Lua counts from 1, so m[13] and m[14] are the x and y
    // translation. They are rounded to hundredths to absorb floating-point error.
    director->mainLoop(0);    // drawn with the new pose
    // Root moved 2 along x, the arm 10 above it: the hand's origin.
    EXPECT_EQ(run("local m = hand:getNodeToWorldTransform() "
                  "return math.floor(m[13] * 100 + 0.5) / 100, math.floor(m[14] * 100 + 0.5) / 100"),
              "2, 10");
}

TEST_F(ThreeDBindingTest, AsyncCreationCallsTheFunctionLaterAndReleasesIt)
{
    // Taken before any asynchronous call, so the later comparison covers the handlers of this test
    // alone.
    const int functionsBefore = functionCount();
    // The marker 'unset' separates a callback that has not run from one that received nil, which
    // is stored as the text "nil". That got is still unset on return shows that the callback does
    // not run inside createAsync. The third call passes 5 where a function belongs.
    EXPECT_EQ(run("got, missing, other = 'unset', 'unset', 'unset' "
                  "local r1 = cc.Sprite3D:createAsync(cube, function(s) got = {tolua.type(s), s:getMeshCount()} end) "
                  "local r2 = cc.Sprite3D:createAsync(cube .. '.missing', png, function(s) missing = tostring(s) end) "
                  "local r3 = cc.Sprite3D:createAsync(rig, 5) "
                  "return r1 == cc.Sprite3D, r2 == cc.Sprite3D, got"),
              "true, true, \"unset\"");
    globals.insert(globals.end(), {"got", "missing", "other"});
    // Both callbacks are awaited together, because the loads may finish in either order.
    ASSERT_TRUE(frameUntil("got ~= 'unset' and missing ~= 'unset'"));
    EXPECT_EQ(run("return got, missing"), "{\"cc.Sprite3D\",1}, \"nil\"");
    // Let the third load finish too: its handler was not a function.
    for (int i = 0; i < 20; ++i)
        director->mainLoop(1.0f / 60);
    EXPECT_EQ(functionCount(), functionsBefore) << "every handler id is released after its call";

    // Refused calls: one lacks the handler, the other has a table where the model path belongs.
    expectAll({
        {"return cc.Sprite3D:createAsync(cube)",
         "error: cc.Sprite3D:createAsync has wrong number of arguments: 1, was expecting 3"},
        {"return cc.Sprite3D:createAsync({}, function() end)",
         "error: cc.Sprite3D:createAsync has wrong number of arguments: 2, was expecting 3"},
    });
}

// Cells are counted from the top left and kGrid is stored row by row, so (1,1) is entry 1 * 3 + 1
// = 4, the flipped tile 4. Positions count from the bottom: the top row of this two-row map lies
// at y = (2 - 0 - 1) * 8 = 8.
TEST_F(ThreeDBindingTest, ExperimentalTileMapFromLua)
{
    const std::string layer = "local m = ccexp.TMXTiledMap:create(mapPath) local l = m:getLayer('ground') ";
    // getTileGIDAt returns the GID and then the flags as a signed 32-bit number, so 0xA0000000
    // reads as -1610612736. The optional second argument is not echoed: an empty cell asked with 7
    // still gives 0, 0. createWithXML also receives the map's folder, since the text alone does
    // not tell where the tile image lies.
    expectAll({
        {layer + "return tolua.type(m), tolua.type(l), m:getLayer('none')",
         "\"ccexp.TMXTiledMap\", \"ccexp.TMXLayer\", nil"},
        {layer + "return l:getTileGIDAt({x = 0, y = 0})", "1, 0"},
        {layer + "return l:getTileGIDAt({x = 1, y = 1}, 7)", "4, -1610612736"},
        {layer + "return l:getTileGIDAt({x = 2, y = 0}, 7)", "0, 0"},
        {layer + "local a, b = l:getTileGIDAt('x') return a, b, select('#', l:getTileGIDAt('x'))", "nil, nil, 0"},
        {layer + "return select('#', l:getTileGIDAt({x = 0, y = 0}, 'f'))", "0"},
        {layer + "return l:getTileGIDAt()",
         "error: ccexp.TMXLayer:getTileGIDAt has wrong number of arguments: 0, was expecting 1 \n"},
        {layer + "return l:setTileGID(3, {x = 0, y = 0}, 0x40000000) == l, l:getTileGIDAt({x = 0, y = 0}, 0)",
         "true, 3, 1073741824"},
        {layer + "l:setTileGID(2, {x = 2, y = 0}) return l:getTileGIDAt({x = 2, y = 0})", "2, 0"},
        {layer + "return l:setTileGID(1)",
         "error: ccexp.TMXLayer:setTileGID has wrong number of arguments: 1, was expecting 2 \n"},
        {layer + "return l:getLayerName(), l:getLayerSize(), l:getMapTileSize(), l:getProperty('depth'), "
                 "m:getProperty('title'), m:getMapSize(), m:getTileSize()",
         "\"ground\", {height=2,width=3}, {height=8,width=8}, \"1\", \"meadow\", {height=2,width=3}, "
         "{height=8,width=8}"},
        {layer + "return l:getPositionAt({x = 1, y = 0}), m:getPropertiesForGID(3)", "{x=8,y=8}, {solid=\"true\"}"},
        {layer + "return select('#', m:getPropertiesForGID(1)), m:getPropertiesForGID(1), m:getProperty('none'), "
                 "l:getProperty('none')",
         "1, nil, nil, nil"},
        {layer + "m:setProperties({a = 1}) l:setProperties({b = 'x'}) return m:getProperties(), l:getProperties()",
         "{a=1}, {b=\"x\"}"},
        {layer + "local t = l:getTileAt({x = 1, y = 0}) return tolua.type(t), t == l:getTileAt({x = 1, y = 0}), "
                 "t:getPositionX(), t:getPositionY(), l:getTileAt({x = 2, y = 0}), l:getTileAt({x = 9, y = 9})",
         "\"cc.Sprite\", true, 8, 8, nil, nil"},
        {layer + "l:removeTileAt({x = 0, y = 0}) return l:getTileGIDAt({x = 0, y = 0})", "0, 0"},
        {layer + "local sp = cc.Sprite:create() return l:setupTileSprite(sp, {x = 1, y = 0}, 2) == l, "
                 "sp:getPositionX(), sp:getPositionY(), sp:getTextureRect()",
         "true, 8, 8, {height=8,width=8,x=8,y=0}"},
        {"local l = ccexp.TMXLayer:new() return tolua.type(l), l:getLayerName(), l:getTileGIDAt({x = 0, y = 0})",
         "\"ccexp.TMXLayer\", \"\", 0, 0"},
        {"return select('#', ccexp.TMXLayer.getTileGIDAt(nil, {x = 0, y = 0}))", "0"},
        {"return ccexp.TMXLayer:new(1)",
         "error: ccexp.TMXLayer:TMXLayer has wrong number of arguments: 1, was expecting 0 \n"},
        {"return ccexp.TMXLayer:create(nil, nil, nil)", "nil"},
        {"local m = ccexp.TMXTiledMap:createWithXML(io.open(mapPath):read('*a'), mapPath:match('(.*)/')) "
         "return m:getLayer('ground'):getTileGIDAt({x = 1, y = 0})",
         "2, 0"},
    });
}

TEST_F(ThreeDBindingTest, ExperimentalMapObjectGroupsSkipEntriesThatAreNotGroups)
{
    auto* first = new TMXObjectGroup();
    auto* second = new TMXObjectGroup();
    first->setGroupName("first");
    second->setGroupName("second");
    share("first", first, "cc.TMXObjectGroup");
    share("second", second, "cc.TMXObjectGroup");
    // Gives up the reference that new created, and only after share; released sooner, the group
    // would reach a count of zero and be destroyed before Lua received it.
    first->release();
    second->release();
    // The 5 is dropped and leaves no gap: three entries go in, and two come back in their original
    // order.
    EXPECT_EQ(run("local m = ccexp.TMXTiledMap:create(mapPath) "
                  "return m:setObjectGroups({first, 5, second}) == m, m:getObjectGroups()"),
              "true, {first,second}");
}

TEST_F(ThreeDBindingTest, ExperimentalMapReadsTheSameGIDsAsTheClassicMap)
{
    const std::string path = dir.file("map.tmx");
    // The map is autoreleased and held by nothing else here, so no frame may run before the
    // comparison ends: clearing the pool would destroy it together with ground.
    TMXTiledMap* classic = TMXTiledMap::create(path);
    ASSERT_NE(classic, nullptr);
    cocos2d::TMXLayer* ground = classic->getLayer("ground");
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(run("fast = ccexp.TMXTiledMap:create(mapPath):getLayer('ground') return tolua.type(fast)"),
              "\"ccexp.TMXLayer\"");
    globals.emplace_back("fast");
    // Visits all six cells, including the empty one at (2,0), where both maps must report 0, 0,
    // and the flipped one at (1,1).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            TMXTileFlags flags = static_cast<TMXTileFlags>(0);
            const uint32_t gid = ground->getTileGIDAt(Vec2(x, y), &flags);
            // The Lua side reports flags as signed, so the cast is needed for equal text: without
            // it the flipped tile would read 2684354560 instead of -1610612736.
            const std::string expected = std::to_string(gid) + ", " + std::to_string(static_cast<int32_t>(flags));
            EXPECT_EQ(run("return fast:getTileGIDAt({x = " + std::to_string(x) + ", y = " + std::to_string(y) +
                          "}, 0)"),
                      expected)
                << x << "," << y;
        }
}

} // namespace
} // namespace bindingtest
