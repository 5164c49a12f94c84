// On the EGL context: the render texture bindings (their forms, the files
// they write, the images they read back), and a scene a script builds from
// a draw node, a TMX map, a label, a menu and a particle system, stepped in
// virtual time by the director.

#include <filesystem>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/RenderTexture.h"
#include "engine/TileParticleFixture.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/platform/Image.h"
#include "support/GLFixture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Runs Lua snippets in the engine's shared state while a GL context is live and compares the text
// they give back; C++ reads pixels and image files for what text can't show. A value that has to
// outlast one snippet is kept as a Lua global, and TearDown clears the names listed in globals.
// Drawing, saving and scene changes asked for by a snippet take effect when frame() runs, so the
// tests go snippet, frame, check. One test follows a single render texture from drawing to saved
// files, the other steps a whole scene through a particle system's life.
class LuaDrawingSceneTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // A failed chunk leaves its message on top of the stack, which is what the assertion
        // prints; the stack is emptied afterwards so that later calls start from index 0.
        ASSERT_EQ(luaL_dostring(L, kDumpChunk), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
        // The slash at the end lets snippets write dir .. 'plain.png' directly.
        setString("dir", temp.path() + "/");
    }

    void TearDown() override
    {
        // The globals go first, so the full collection can take the objects they held while the GL
        // context is still there; the base class is torn down last.
        for (const std::string& name : globals) {
            lua_pushnil(L);
            lua_setglobal(L, name.c_str());
        }
        lua_gc(L, LUA_GCCOLLECT, 0);
        GLTest::TearDown();
    }

    std::string run(const std::string& code) { return runSnippet(L, code); }

    // Sets a Lua global and lists its name, so TearDown clears it without further work in the
    // test.
    void setString(const char* name, const std::string& value)
    {
        lua_pushstring(L, value.c_str());
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }

    // Reads a Lua global as a C++ pointer. It stays null if the conversion sets nothing, so
    // callers check before use. Nothing is retained here: the caller must know what keeps the
    // object alive.
    template <class T>
    T* global(const char* name, const char* luaType)
    {
        lua_getglobal(L, name);
        T* object = nullptr;
        luaval_to_object(L, lua_gettop(L), luaType, &object);
        lua_settop(L, 0);
        return object;
    }

    // The RGBA pixel at (x, y) of an image, rows top first.
    static Color4B imagePixel(Image* image, int x, int y)
    {
        // Rows follow each other without gaps at four bytes a pixel: in an image 8 wide, (2, 1)
        // starts at byte (1 * 8 + 2) * 4 = 40. An image without an alpha channel must not be
        // passed in.
        const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * 4;
        return Color4B(p[0], p[1], p[2], p[3]);
    }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    TempDir temp;
    std::vector<std::string> globals;
};

TEST_F(LuaDrawingSceneTest, RenderTextureFormsFilesAndImages)
{
    // Each row is a snippet and the text it must give, errors included. The 'x' row has the right
    // number of arguments but a wrong type, and so reports "2, was expecting 2". The last row has
    // to stay last in effect: it leaves the global rt, retained so that it outlives the coming
    // frames, for the rest of the test.
    const struct
    {
        const char* snippet;
        std::string expected;
    } forms[] = {
        {"return cc.RenderTexture:new(1)", "error: cc.RenderTexture:RenderTexture has wrong number of arguments: 1, was expecting 0 \n"},
        {"return tolua.type(cc.RenderTexture:new())", "\"cc.RenderTexture\""},
        {"return cc.RenderTexture:create(8)", "error: cc.RenderTexture:create has wrong number of arguments: 1, was expecting 2"},
        {"return cc.RenderTexture:create(8, 'x')", "error: cc.RenderTexture:create has wrong number of arguments: 2, was expecting 2"},
        {"return cc.RenderTexture:create(100000, 100000), cc.RenderTexture:create(-1, 8)", "nil, nil"},
        {"local t = cc.RenderTexture:create(8, 8, 2, 0x88F0) return tolua.type(t), tolua.type(t:getSprite())",
         "\"cc.RenderTexture\", \"cc.Sprite\""},
        {"local t = cc.RenderTexture:create(4, 4) return t:initWithWidthAndHeight(8, 8, 2), t:initWithWidthAndHeight(4, 4)",
         "error: cc.RenderTexture:initWithWidthAndHeight has wrong number of arguments: 2, was expecting 3 \n"},
        {"local t = cc.RenderTexture:create(4, 4) return t:beginWithClear(1, 0, 0)",
         "error: cc.RenderTexture:beginWithClear has wrong number of arguments: 3, was expecting 6 \n"},
        {"local t = cc.RenderTexture:create(4, 4) return t:newImage(true, 1)",
         "error: cc.RenderTexture:newImage has wrong number of arguments: 2, was expecting 0 \n"},
        {"local t = cc.RenderTexture:create(4, 4) return t:clear(1, 0, 0)",
         "error: cc.RenderTexture:clear has wrong number of arguments: 3, was expecting 4 \n"},
        {"local t = cc.RenderTexture:create(4, 4) return t:saveToFile(dir .. 'a.png', 1, true, nil, 5)",
         "error: cc.RenderTexture:saveToFile has wrong number of arguments: 5, was expecting 1 \n"},
        {"local t = cc.RenderTexture:create(4, 4) "
         "t:setClearColor({r = 0.5, g = 0, b = 1, a = 1}) t:setClearFlags(0x4000) t:setClearStencil(3) t:setAutoDraw(true) "
         "return t:getClearColor(), t:getClearFlags(), t:getClearStencil(), t:isAutoDraw()",
         "{a=1,b=1,g=0,r=0.5}, 16384, 3, true"},
        {"local t = cc.RenderTexture:create(4, 4) return t:endToLua() == t, t:begin() == t, t['end'](t) == t",
         "true, true, true"},
        // Red everywhere, then green over the bottom half; drawn with the next frame.
        {"rt = cc.RenderTexture:create(8, 8) rt:retain() "
         "local layer = cc.LayerColor:create({r = 0, g = 255, b = 0, a = 255}, 8, 4) "
         "rt:beginWithClear(1, 0, 0, 1) layer:visit() return rt['end'](rt) == rt",
         "true"},
    };
    for (const auto& row : forms)
        EXPECT_EQ(run(row.snippet), row.expected) << row.snippet;
    // newImage below reads the texture's pixels, so the queued clear and layer must have been
    // rendered by now.
    frame();

    // A flipped image has the top row (red) first, an unflipped one the bottom row (green).
    EXPECT_EQ(run("flipped, unflipped = rt:newImage(), rt:newImage(false) "
                  "return tolua.type(flipped), tolua.type(unflipped)"),
              "\"cc.Image\", \"cc.Image\"");
    auto* flipped = global<Image>("flipped", "cc.Image");
    auto* unflipped = global<Image>("unflipped", "cc.Image");
    ASSERT_NE(flipped, nullptr);
    ASSERT_NE(unflipped, nullptr);
    // The green layer covers y 0 to 3 of 8 and red remains on 4 to 7. Row 0 is therefore y = 7 in
    // the flipped image and y = 0 in the unflipped one.
    EXPECT_TRUE(colorNear(Color4B(255, 0, 0, 255), imagePixel(flipped, 2, 0)));
    EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), imagePixel(unflipped, 2, 0)));
    // newImage hands its reference to the caller, so each image is released here by hand.
    flipped->release();
    unflipped->release();

    // The saves run with the next frame's rendering.
    EXPECT_EQ(run("called = false return rt:saveToFile(dir .. 'plain.png', true), "
                  "rt:saveToFile(dir .. 'format.png', 1), "
                  "rt:saveToFile(dir .. 'callback.png', true, function() called = true end), "
                  "rt:saveToFile(dir .. 'both.png', 1, false, function() called = true end), "
                  "rt:saveToFile(dir .. 'wrong.png', 0)"),
              "true, true, true, true, false");
    frame();
    for (const char* name : {"plain.png", "format.png", "callback.png", "both.png"})
        EXPECT_TRUE(std::filesystem::exists(temp.file(name))) << name;
    // The save that returned false must leave no file even after the frame that wrote the others.
    EXPECT_FALSE(std::filesystem::exists(temp.file("wrong.png")));
    EXPECT_EQ(run("return called"), "false") << "a Lua function given as the callback is never called";
    // The RGBA flag reaches the engine: true (or left out) keeps the alpha channel.
    for (const auto& [name, alpha] : {std::pair<const char*, bool>{"plain.png", true}, {"format.png", true},
                                      {"callback.png", true}, {"both.png", false}}) {
        auto* saved = new Image();
        ASSERT_TRUE(saved->initWithImageFile(temp.file(name))) << name;
        EXPECT_EQ(saved->hasAlpha(), alpha) << name;
        // both.png was saved without alpha, so its pixels are not four bytes long and imagePixel
        // would read the wrong ones.
        if (alpha) {
            EXPECT_TRUE(colorNear(Color4B(255, 0, 0, 255), imagePixel(saved, 2, 0))) << name << ": the top row";
        }
        saved->release();
    }
    // Balances the retain in the last row of the table. The call needs the global, so the release
    // comes before the names are cleared.
    run("rt:release() rt, flipped, unflipped = nil, nil, nil");
}

TEST_F(LuaDrawingSceneTest, ScriptedSceneStepsInVirtualTime)
{
    TempDir files;
    // The whole tile picture is green, so any tile of the map gives the same colour and a pixel
    // only tells whether a tile is drawn there.
    std::vector<Color4B> green(16 * 16, Color4B(0, 255, 0, 255));
    auto* picture = new Image();
    ASSERT_TRUE(picture->initWithRawData(reinterpret_cast<const unsigned char*>(green.data()), 16 * 16 * 4, 16, 16, 8));
    ASSERT_TRUE(picture->saveToFile(files.file("tiles.png"), false));
    picture->release();
    // The four tiles are numbered row by row from the top: 3 and 4 form the bottom row, which the
    // pixel checks look at.
    const std::string tmx = files.write(
        "meadow.tmx", tile_fixtures::tmxMap(2, 2, tile_fixtures::layerData({1, 2, 3, 4}, tile_fixtures::Encoding::Csv)));
    setString("tmxPath", tmx);

    // sparks is retained because it will leave the scene by itself and is still asked for its
    // state afterwards. Only play gets a tap handler, so activating both items later counts one
    // tap, not two.
    ASSERT_EQ(run(R"lua(
        local director = cc.Director:getInstance()
        local scene = cc.Scene:create()
        local shapes = cc.DrawNode:create()
        shapes:drawSolidRect({x = 0, y = 0}, {x = 16, y = 16}, {r = 1, g = 0, b = 0, a = 1})
        scene:addChild(shapes)
        map = cc.TMXTiledMap:create(tmxPath)
        map:setPosition(32, 0)
        scene:addChild(map)
        local title = cc.Label:createWithSystemFont('Orvane', 'DejaVu Sans', 8)
        title:setPosition(48, 40)
        scene:addChild(title, 1)
        taps = 0
        play = cc.MenuItemFont:create('Play')
        play:registerScriptTapHandler(function() taps = taps + 1 end)
        quit = cc.MenuItemFont:create('Quit')
        play:setFontSizeObj(8)
        quit:setFontSizeObj(8)
        menu = cc.Menu:create(play, quit)
        menu:alignItemsVerticallyWithPadding(2)
        menu:setPosition(16, 36)
        scene:addChild(menu, 2)
        sparks = cc.ParticleSystemQuad:create({maxParticles = 50, duration = 0.5, emissionRate = 40,
            particleLifespan = 2, startParticleSize = 2, emitterType = 0})
        sparks:setPosition(8, 40)
        sparks:setAutoRemoveOnFinish(true)
        sparks:retain()
        scene:addChild(sparks)
        director:replaceScene(scene)
        sceneFromScript = scene
        return title:getString(), map:getLayer('ground'):getLayerSize(), play:getPositionY() > quit:getPositionY()
    )lua"),
              "\"Orvane\", {height=2,width=2}, true");
    // The snippet made these globals itself, so they are listed here for TearDown. Some are also
    // cleared at the end of the test; setting nil twice does no harm.
    for (const char* name : {"taps", "play", "quit", "menu"})
        globals.emplace_back(name);
    globals.emplace_back("map");
    globals.emplace_back("sparks");
    globals.emplace_back("sceneFromScript");

    // replaceScene only names the next scene; this frame makes it the running one.
    frame(0.1f);
    EXPECT_EQ(run("return cc.Director:getInstance():getRunningScene() == sceneFromScript"), "true");
    // With these, at most 0.4 s have been stepped, less than the 0.5 s duration, so the system
    // must still be emitting.
    for (int i = 0; i < 3; ++i)
        frame(0.1f);
    EXPECT_EQ(run("return sparks:getParticleCount() > 0, sparks:isActive(), sparks:getParent() == sceneFromScript"),
              "true, true, true");
    EXPECT_TRUE(colorNear(Color4B(255, 0, 0, 255), pixel(4, 4))) << "the draw node's rectangle";
    // The map starts at x = 32, so this is the point (4, 4) inside it, in the bottom left tile.
    // Tile rows count from the top, which makes that tile {x = 0, y = 1} in the script.
    EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), pixel(36, 4))) << "a tile of the map";

    // A tile taken as a sprite keeps drawing, and a removed tile is gone.
    EXPECT_EQ(run("local layer = map:getLayer('ground') local s = layer:getTileAt({x = 0, y = 1}) "
                  "layer:removeTileAt({x = 1, y = 1}) return tolua.type(s)"),
              "\"cc.Sprite\"");
    frame(0.1f);
    EXPECT_TRUE(colorNear(Color4B(0, 255, 0, 255), pixel(36, 4))) << "the tile's sprite";
    // This is 12 to the right of the map's edge, in tile {x = 1, y = 1}; with the tile gone the
    // black background shows.
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(44, 4))) << "the removed tile";

    // Tapping through the bindings reaches the item's callback.
    EXPECT_EQ(run("play:activate() quit:activate() return menu:isEnabled(), taps, #menu:getChildren()"), "true, 1, 2");

    // The system ends after its duration and its particles' lives, and
    // removes itself from the scene.
    for (int i = 0; i < 40; ++i)
        frame(0.1f);
    EXPECT_EQ(run("return sparks:isActive(), sparks:getParticleCount(), sparks:getParent()"), "false, 0, nil");
    // Gives back the script's own retain, the reference that kept sparks usable after it left the
    // scene.
    run("sparks:release() sceneFromScript, map, sparks = nil, nil, nil");
}

} // namespace
} // namespace bindingtest
