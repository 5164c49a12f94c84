// A script builds a scene of colour layers through the generated bindings,
// the director runs it on the EGL context, and the pixels read back are the
// layers' colours.

#include "engine/base/ScriptSupport.h"
#include "lua.hpp"
#include "script/LuaEngine.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/SpriteFixture.h"
#include "support/GLFixture.h"
#include "support/TempDir.h"

namespace {

// Scripts hand scenes to the director and C++ checks the result, mostly by reading pixels back
// after frame() has run the scene change and drawn it. The Lua state belongs to the shared engine
// and this class clears nothing in it afterwards, so the scripts set their own globals to nil once
// they are done with them. Positions and colours in the scripts and in the pixel checks are tied
// together: moving a layer or sprite means moving its sample points.
class LuaScenePixelTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
    }

    // Runs a chunk on an empty stack and drops what it returns. The assertion leaves only this
    // function, so after a failing script the test is marked failed but carries on with its next
    // line.
    void script(const char* code)
    {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    cocos2d::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(LuaScenePixelTest, ScriptedSceneOfColourLayersIsDrawn)
{
    script(R"lua(
        local director = cc.Director:getInstance()
        local size = director:getWinSize()
        local scene = cc.Scene:create()
        local left = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, size.width / 2, size.height)
        local right = cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255})
        right:changeWidthAndHeight(size.width / 2, size.height)
        right:setPosition(size.width / 2, 0)
        -- Half-transparent green over the top quarter of the left half.
        local veil = cc.LayerColor:create({r = 0, g = 255, b = 0, a = 128}, size.width / 2, size.height / 4)
        veil:setPosition(0, size.height * 3 / 4)
        scene:addChild(left)
        scene:addChild(right)
        scene:addChild(veil, 1)
        director:replaceScene(scene)
        sceneFromScript = scene
    )lua");
    frame();
    frame();
    script("assert(cc.Director:getInstance():getRunningScene() == sceneFromScript)");
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 0, 0, 255), pixel(kWidth / 4, kHeight / 4)));
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 255, 255), pixel(kWidth * 3 / 4, kHeight / 2)));
    // The sample lies in the top quarter, under the veil. At 128 / 255, about 0.502, red falls to
    // 127 and green rises to 128; alpha is blended in the same way, 128 * 0.502 + 255 * 0.498,
    // about 191.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(127, 128, 0, 191), pixel(kWidth / 4, kHeight - 2), 3));

    // Changes made by the script show in the next frame.
    script("sceneFromScript:getChildren()[2]:setVisible(false) sceneFromScript = nil");
    frame();
    // Left and right share a z order and keep the order they were added in, so Lua's child 2 is
    // the right layer; without it the black background shows.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(kWidth * 3 / 4, kHeight / 2)));
}

// endToLua is the engine's end: the director ends with its next frame.
TEST_F(LuaScenePixelTest, EndToLuaEndsTheDirectorInTheNextFrame)
{
    script("local d = cc.Director:getInstance() assert(d:endToLua() == d)");
    // The call only marks the director as ending, so this is checked before the frame that carries
    // it out.
    EXPECT_TRUE(director->isEnding());
    frame();
    EXPECT_TRUE(director->hasEnded());
    EXPECT_EQ(director->getRunningScene(), nullptr);
}

// Sprites from a PNG file and from a frame of a property list: the picture's
// four quadrants (red, green / blue, white) land where the script put them.
TEST_F(LuaScenePixelTest, ScriptedSpritesFromAPngAndAPlistAreDrawn)
{
    using namespace sprite_fixtures;
    TempDir dir;
    std::vector<cocos2d::Color4B> pictureOnly;
    // Row by row from the top, the order that matches the 4 by 2 size given to writePng.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            pictureOnly.push_back(picture(x, y));
    ASSERT_TRUE(writePng(dir.file("picture.png"), pictureOnly, 4, 2));
    ASSERT_TRUE(writePng(dir.file("atlas.png"), atlasPixels(), 16, 16));
    dir.write("atlas.plist", atlasPlist("atlas.png"));
    lua_pushstring(L, dir.path().c_str());
    lua_setglobal(L, "dir");
    // Each 4 by 2 picture, scaled by 8, is 32 by 16 and centred on y = 24: the first covers x 0 to
    // 32, the second 32 to 64, both y 16 to 32. Alias parameters select nearest filtering, so the
    // enlarged quadrants keep hard edges instead of blending.
    script(R"lua(
        cc.SpriteFrameCache:getInstance():addSpriteFrames(dir .. '/atlas.plist')
        local scene = cc.Scene:create()
        scene:addChild(cc.LayerColor:create({r = 0, g = 0, b = 0, a = 255}))
        local fromFrame = cc.Sprite:createWithSpriteFrameName('plain.png')
        local fromFile = cc.Sprite:create(dir .. '/picture.png')
        for i, sprite in ipairs({fromFrame, fromFile}) do
            sprite:getTexture():setAliasTexParameters()
            sprite:setScale(8)
            sprite:setPosition(16 + (i - 1) * 32, 24)
            scene:addChild(sprite)
        end
        cc.Director:getInstance():replaceScene(scene)
        dir = nil
    )lua");
    frame();
    frame();
    // left is a sprite's left edge. The samples sit in the middle of the quadrants: 8 and 24
    // across, y = 28 for the upper row and 20 for the lower. y = 40 is above the sprite, where the
    // black layer shows.
    for (int left : {0, 32}) {
        EXPECT_TRUE(colorNear(kRed, pixel(left + 8, 28))) << left;
        EXPECT_TRUE(colorNear(kGreen, pixel(left + 24, 28))) << left;
        EXPECT_TRUE(colorNear(kBlue, pixel(left + 8, 20))) << left;
        EXPECT_TRUE(colorNear(kWhite, pixel(left + 24, 20))) << left;
        EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(left + 16, 40))) << left;
    }
    // The cache is shared by the whole process, so the frames are removed here to keep them from
    // later tests.
    cocos2d::SpriteFrameCache::getInstance()->removeSpriteFrames();
}

} // namespace
