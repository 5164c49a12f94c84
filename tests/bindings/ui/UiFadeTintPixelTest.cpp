// Tinting and fading ccui widgets from Lua, read back from the pixels the
// EGL context draws: every widget shows its colour and opacity (and those of
// the widgets around it) on screen as a cc.Sprite beside it does, through
// setColor and setOpacity and through the tint and fade actions, and shows
// its own colours again once a script turns the cascade off.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "UiFixture.h"
#include "bindings/ModuleEntries.h"
#include "engine/SpriteFixture.h"
#include "engine/platform/Image.h"
#include "engine/text/BMFontConfiguration.h"
#include "support/GLFixture.h"
#include "support/TempDir.h"

namespace bindingtest {
namespace {

// A 16 x 16 glyph "A" on the 16 x 16 page white.png.
const char kWhiteFont[] = "info face=\"white\" size=16\n"
                          "common lineHeight=16 base=16 scaleW=16 scaleH=16 pages=1\n"
                          "page id=0 file=\"white.png\"\n"
                          "chars count=1\n"
                          "char id=65 x=0 y=0 width=16 height=16 xoffset=0 yoffset=0 xadvance=16 page=0 chnl=15\n";

struct WidgetCase
{
    const char* name;
    const char* make; // body of a Lua function returning the node, white at its centre
};

// Each is drawn at the frame's centre over black.
const WidgetCase kWidgets[] = {
    {"SpriteBeside", "return cc.Sprite:create(dir .. 'white.png')"},
    {"ImageView", "return ccui.ImageView:create(dir .. 'white.png')"},
    {"ImageViewOfAnOpaqueImage", "return ccui.ImageView:create(dir .. 'opaque.png')"},
    {"NineSliceImageView",
     "local v = ccui.ImageView:create(dir .. 'white.png') v:setScale9Enabled(true) "
     "v:setContentSize({width = 30, height = 30}) return v"},
    {"Button", "return ccui.Button:create(dir .. 'white.png')"},
    {"ButtonTitle",
     "local b = ccui.Button:create() b:setTitleFontSize(40) b:setTitleText('I') return b"},
    {"Text", "return ccui.Text:create('I', 'Arial', 40)"},
    {"TextField", "local f = ccui.TextField:create('', 'Arial', 40) f:setString('I') return f"},
    {"TextBMFont", "return ccui.TextBMFont:create('A', dir .. 'white.fnt')"},
    {"TextAtlas", "return ccui.TextAtlas:create('00', dir .. 'white.png', 8, 16, '0')"},
    {"RichText",
     "local r = ccui.RichText:create() "
     "r:pushBackElement(ccui.RichElementText:create(1, {r = 255, g = 255, b = 255}, 255, 'I', 'Arial', 40)) "
     "r:formatText() return r"},
    {"LoadingBar", "return ccui.LoadingBar:create(dir .. 'white.png', 100)"},
    {"Slider", "return ccui.Slider:create(dir .. 'white.png', '')"},
    {"CheckBox", "return ccui.CheckBox:create(dir .. 'white.png', dir .. 'white.png')"},
    {"CheckBoxCross", "local c = ccui.CheckBox:create(dir .. 'black.png', dir .. 'white.png') c:setSelected(true) return c"},
    {"EditBox", "return ccui.EditBox:create({width = 16, height = 16}, dir .. 'white.png')"},
    {"LayoutColour",
     "local l = ccui.Layout:create() l:setContentSize({width = 16, height = 16}) "
     "l:setBackGroundColorType(1) l:setBackGroundColor({r = 255, g = 255, b = 255}) return l"},
    {"LayoutImage",
     "local l = ccui.Layout:create() l:setContentSize({width = 16, height = 16}) "
     "l:setBackGroundImage(dir .. 'white.png') return l"},
    {"LayoutHoldingAnImage",
     "local l = ccui.Layout:create() l:setContentSize({width = 16, height = 16}) "
     "local v = ccui.ImageView:create(dir .. 'white.png') v:setPosition({x = 8, y = 8}) l:addChild(v) return l"},
    {"LayoutHoldingASprite",
     "local l = ccui.Layout:create() l:setContentSize({width = 16, height = 16}) "
     "local s = cc.Sprite:create(dir .. 'white.png') s:setPosition({x = 8, y = 8}) l:addChild(s) return l"},
    {"ScrollView",
     "local s = ccui.ScrollView:create() s:setContentSize({width = 16, height = 16}) "
     "local v = ccui.ImageView:create(dir .. 'white.png') v:setPosition({x = 8, y = 8}) s:addChild(v) return s"},
    {"ListView",
     "local l = ccui.ListView:create() l:setContentSize({width = 16, height = 16}) "
     "l:pushBackCustomItem(ccui.ImageView:create(dir .. 'white.png')) return l"},
    {"PageView",
     "local p = ccui.PageView:create() p:setContentSize({width = 16, height = 16}) "
     "local v = ccui.ImageView:create(dir .. 'white.png') v:setPosition({x = 8, y = 8}) "
     "p:addWidgetToPage(v, 0, true) return p"},
};

struct LookCase
{
    const char* name;
    const char* apply; // on the node `w`, which is already on screen
    int frames;        // stepped after apply, at 1/60 s
};

// A tint and an opacity, set and reached halfway through an action.
const LookCase kLooks[] = {
    {"Untouched", "", 1},
    {"SetColor", "w:setColor({r = 0, g = 255, b = 96})", 1},
    {"SetOpacity", "w:setOpacity(128)", 1},
    {"ColorAndOpacity", "w:setColor({r = 255, g = 64, b = 0}) w:setOpacity(96)", 1},
    {"FadeToHalfway", "w:runAction(cc.FadeTo:create(1, 0))", 30},
    {"FadeOutHalfway", "w:runAction(cc.FadeOut:create(1))", 30},
    {"TintToHalfway", "w:runAction(cc.TintTo:create(1, 0, 0, 255))", 30},
};

class UiFadeTintPixelTest : public LuaBindingTest<GLTest>, public ::testing::WithParamInterface<WidgetCase>
{
protected:
    static constexpr int kSide = 80;

    void SetUp() override
    {
        LuaBindingTest<GLTest>::SetUp();
        if (HasFatalFailure())
            return;
        static bool registered = false;
        if (!registered) {
            lua_module_register_ui(L);
            registered = true;
        }
        view = cocos2d::GLViewImpl::createWithRect("ui-fade", cocos2d::Rect(0, 0, kSide, kSide));
        director->setOpenGLView(view);
        director->setProjection(cocos2d::Director::Projection::_2D);
        ASSERT_TRUE(sprite_fixtures::writePng(folder.file("white.png"), std::vector<cocos2d::Color4B>(16 * 16, kWhite), 16, 16));
        ASSERT_TRUE(sprite_fixtures::writePng(folder.file("black.png"),
                                              std::vector<cocos2d::Color4B>(16 * 16, cocos2d::Color4B(0, 0, 0, 255)), 16, 16));
        writeOpaquePng("opaque.png");
        folder.write("white.fnt", kWhiteFont);
        lua_pushstring(L, (folder.path() + "/").c_str());
        lua_setglobal(L, "dir");
        globals.emplace_back("dir");
        share("scene", scene, "cc.Scene");
    }

    void TearDown() override
    {
        cocos2d::BMFontConfiguration::purgeCache();
        LuaBindingTest<GLTest>::TearDown();
    }

    // 16 x 16 white without an alpha channel, as a JPEG background would be.
    void writeOpaquePng(const char* name)
    {
        const std::vector<unsigned char> rgba(16 * 16 * 4, 255);
        auto* image = new cocos2d::Image();
        ASSERT_TRUE(image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 16, 16, 8, false));
        EXPECT_TRUE(image->saveToFile(folder.file(name), true));
        image->release();
    }

    // The brightest value of each channel around the frame's centre: the
    // widget's white, as its colour and opacity leave it over the black.
    cocos2d::Color3B brightestAroundCentre()
    {
        const int from = kSide / 2 - 5, size = 11;
        std::vector<unsigned char> rgba(size * size * 4);
        EXPECT_TRUE(view->readPixels(from, from, size, size, rgba.data()));
        cocos2d::Color3B most(0, 0, 0);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            most.r = std::max(most.r, rgba[i]);
            most.g = std::max(most.g, rgba[i + 1]);
            most.b = std::max(most.b, rgba[i + 2]);
        }
        return most;
    }

    // What the node's displayed colour and opacity make of white over black.
    cocos2d::Color3B expectedFromDisplayed()
    {
        const std::string shown = run("local c = w:getDisplayedColor() "
                                      "return c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. w:getDisplayedOpacity()");
        int r = 0, g = 0, b = 0, a = 0;
        EXPECT_EQ(std::sscanf(shown.c_str(), "\"%d %d %d %d\"", &r, &g, &b, &a), 4) << shown;
        return cocos2d::Color3B(static_cast<uint8_t>(r * a / 255), static_cast<uint8_t>(g * a / 255),
                                static_cast<uint8_t>(b * a / 255));
    }

    static ::testing::AssertionResult near(const cocos2d::Color3B& expected, const cocos2d::Color3B& actual)
    {
        if (std::abs(expected.r - actual.r) <= 4 && std::abs(expected.g - actual.g) <= 4 &&
            std::abs(expected.b - actual.b) <= 4)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected (" << int(expected.r) << ", " << int(expected.g) << ", "
                                             << int(expected.b) << ") on screen but got (" << int(actual.r) << ", "
                                             << int(actual.g) << ", " << int(actual.b) << ")";
    }

    // Puts a new node of the case on the screen's centre as `w`.
    void showNewWidget()
    {
        ASSERT_EQ(run(std::string("scene:removeAllChildren() w = (function() ") + GetParam().make + " end)() "
                      "w:setPosition({x = " + std::to_string(kSide / 2) + ", y = " + std::to_string(kSide / 2) +
                      "}) scene:addChild(w)"),
                  "");
        globals.emplace_back("w");
    }

    TempDir folder;
    const cocos2d::Color4B kWhite{255, 255, 255, 255};
};

TEST_P(UiFadeTintPixelTest, ShowsItsTintAndOpacityOnScreen)
{
    for (const LookCase& look : kLooks) {
        SCOPED_TRACE(look.name);
        showNewWidget();
        frame();
        ASSERT_TRUE(near(cocos2d::Color3B(255, 255, 255), brightestAroundCentre())) << "white before any change";
        ASSERT_EQ(run(look.apply), "");
        for (int i = 0; i < look.frames; ++i)
            frame();
        const cocos2d::Color3B expected = expectedFromDisplayed();
        EXPECT_TRUE(near(expected, brightestAroundCentre()));
    }
    // The actions really ran halfway.
    EXPECT_EQ(run("local c = w:getDisplayedColor() return c.r > 100 and c.r < 160, c.b"), "true, 255");
}

// With the cascade turned off the widget's own colour and opacity no longer
// reach what it draws, also after they did (a sprite draws itself: not here).
class UiCascadeOffPixelTest : public UiFadeTintPixelTest
{
};

TEST_P(UiCascadeOffPixelTest, ShowsItsOwnColoursOnceTheCascadeIsOff)
{
    showNewWidget();
    ASSERT_EQ(run("w:setColor({r = 0, g = 255, b = 0}) w:setOpacity(128)"), "");
    frame();
    ASSERT_EQ(run("w:setCascadeColorEnabled(false) w:setCascadeOpacityEnabled(false)"), "");
    frame();
    EXPECT_TRUE(near(cocos2d::Color3B(255, 255, 255), brightestAroundCentre()));
    ASSERT_EQ(run("w:setOpacity(64) w:setColor({r = 255, g = 0, b = 0})"), "");
    frame();
    EXPECT_TRUE(near(cocos2d::Color3B(255, 255, 255), brightestAroundCentre()));
    ASSERT_EQ(run("w:setCascadeColorEnabled(true) w:setCascadeOpacityEnabled(true)"), "");
    frame();
    EXPECT_TRUE(near(cocos2d::Color3B(64, 0, 0), brightestAroundCentre())) << "and again once it is back on";
}

// Widgets made either way cascade; a clone keeps the choice of its model.
TEST_F(UiBindingTest, WidgetsCascadeAsMadeAndTheirClonesKeepTheChoice)
{
    EXPECT_EQ(run("local made, new = ccui.Button:create(), ccui.Text:new() "
                  "return made:isCascadeColorEnabled(), made:isCascadeOpacityEnabled(), "
                  "new:isCascadeColorEnabled(), new:isCascadeOpacityEnabled()"),
              "true, true, true, true");
    EXPECT_EQ(run("local model = ccui.ImageView:create(dir .. 'box.png') model:setCascadeOpacityEnabled(false) "
                  "local copy = model:clone() return copy:isCascadeColorEnabled(), copy:isCascadeOpacityEnabled()"),
              "true, false");
}

std::string caseName(const ::testing::TestParamInfo<WidgetCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(UiWidgets, UiFadeTintPixelTest, ::testing::ValuesIn(kWidgets), caseName);
INSTANTIATE_TEST_SUITE_P(UiWidgets, UiCascadeOffPixelTest, ::testing::ValuesIn(std::begin(kWidgets) + 1, std::end(kWidgets)),
                         caseName);

} // namespace
} // namespace bindingtest
