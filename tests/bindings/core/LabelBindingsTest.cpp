// The label bindings from Lua: the defaults the bindings fill in, the forms
// the multi-form bindings pick, and their exact error texts. A label of our
// own records what its virtual setters receive.

#include "engine/2d/labels/Label.h"
#include "engine/2d/labels/LabelAtlas.h"
#include "engine/text/BMFontConfiguration.h"
#include "SnippetTable.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Checks the label bindings with tables of rows, each a Lua snippet, the text it must give and,
// for some, a C++ check of the result. SetUp provides the Lua globals that the snippets use: a
// font file, an image path, its texture and one shared label. That label is a real one whose
// overrides note their arguments before passing them on, so a row can see what the binding filled
// in. Rows of one test run against the same label, so their order matters wherever a row reads
// what an earlier one set.
class RecordingLabel : public Label
{
public:
    // The copy is taken before the base call, so the arguments are known even when the base class
    // rejects the config and returns false.
    bool setTTFConfig(const TTFConfig& config) override
    {
        ttf = config;
        ++ttfCalls;
        return Label::setTTFConfig(config);
    }
    void enableOutline(const Color4B& color, int size) override
    {
        outlineColor = color;
        outlineSize = size;
        Label::enableOutline(color, size);
    }

    TTFConfig ttf;
    int ttfCalls = 0;
    Color4B outlineColor;
    // Starts at a value that no row passes, so the -1 checked later shows that a call came
    // through.
    int outlineSize = 99;
};

// Describes a single glyph, id 65, the letter A, on a 4 by 4 page. The page is named without a
// directory, so white.png must lie beside the font file; SetUp writes both to the same place.
const char kFont[] = "info face=\"probe\" size=8\n"
                     "common lineHeight=8 base=8 scaleW=4 scaleH=4 pages=1\n"
                     "page id=0 file=\"white.png\"\n"
                     "chars count=1\n"
                     "char id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=3 page=0 chnl=15\n";

class LabelBindingsTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        const unsigned char white[4] = {255, 255, 255, 255};
        setString("png", writePng("white.png", 4, 4, white));
        setString("fnt", temp.write("probe.fnt", kFont));
        // Label::create would build a plain Label, so the subclass goes through new, init and
        // autorelease by hand. Sharing it as cc.Label makes it an ordinary label to the scripts.
        auto* made = new RecordingLabel();
        made->init();
        made->autorelease();
        label = share("label", made, "cc.Label");
        runRows({{"tex = cc.Director:getInstance():getTextureCache():addImage(png) return tex ~= nil", "true"}});
        // The script assigned tex itself, not through setString or share, so its name is added to
        // the fixture's globals by hand.
        globals.emplace_back("tex");
    }

    // The bitmap font's parsed file stays cached for the process otherwise.
    void TearDown() override
    {
        SnippetTableTest::TearDown();
        BMFontConfiguration::purgeCache();
    }

    RecordingLabel* label = nullptr;
};

TEST_F(LabelBindingsTest, DefaultsOfTheFactoriesAndEffects)
{
    // The rows tell two kinds of failure apart: a wrong number of arguments gives the counting
    // text, while a right number with a wrong type, such as 'grey' or 'left', gives the invalid
    // arguments text. The line ends differ too: the factories close with a line break and then a
    // space, the label's methods with a space and then a line break.
    runRows({
        {"return label:enableShadow() == label", "true",
         [&] {
             EXPECT_TRUE(label->isShadowEnabled());
             EXPECT_EQ(label->getShadowColor(), Color4F(0, 0, 0, 1));
             EXPECT_EQ(label->getShadowOffset(), Size(2, -2));
             EXPECT_EQ(label->getShadowBlurRadius(), 0);
         }},
        {"return label:enableShadow({r = 255, g = 0, b = 0, a = 255}) == label", "true",
         [&] {
             // Byte channels become floats out of 255, so 255 reads back as 1. The offset is the
             // same default as in the row before.
             EXPECT_EQ(label->getShadowColor(), Color4F(1, 0, 0, 1));
             EXPECT_EQ(label->getShadowOffset(), Size(2, -2));
         }},
        {"return label:enableShadow('grey')", "error: invalid arguments in function 'lua_cocos2dx_Label_enableShadow'"},
        {"return label:enableShadow({r = 1, g = 1, b = 1, a = 1}, {width = 1, height = 1}, 2, 3)",
         "error: cc.Label:enableShadow has wrong number of arguments: 4, was expecting 0 \n"},
        {"return label:enableOutline({r = 0, g = 0, b = 255, a = 255}) == label", "true",
         [&] {
             // With no size given, the binding passes -1 on to the virtual method.
             EXPECT_EQ(label->outlineSize, -1);
             EXPECT_EQ(label->outlineColor, Color4B(0, 0, 255, 255));
         }},
        {"return label:enableOutline()", "error: cc.Label:enableOutline has wrong number of arguments: 0, was expecting 1 \n"},
        {"local l = cc.Label:createWithSystemFont('Hi', 'DejaVu Sans', 12) "
         "return tolua.type(l), l:getDimensions(), l:getHorizontalAlignment(), l:getVerticalAlignment()",
         "\"cc.Label\", {height=0,width=0}, 0, 0"},
        {"local l = cc.Label:createWithSystemFont('Hi', 'DejaVu Sans', 12, {width = 40, height = 20}, 2, 1) "
         "return l:getDimensions(), l:getTextAlignment(), l:getHorizontalAlignment(), l:getVerticalAlignment()",
         "{height=20,width=40}, 2, 2, 1"},
        {"return cc.Label:createWithSystemFont('Hi', 'DejaVu Sans')",
         "error: cc.Label:createWithSystemFont has wrong number of arguments: 2, was expecting 3\n "},
        {"local l = cc.Label:createWithBMFont(fnt, 'AA') "
         "return tolua.type(l), l:getHorizontalAlignment(), l:getMaxLineWidth(), l:getBMFontFilePath() == fnt",
         "\"cc.Label\", 0, 0, true"},
        {"return cc.Label:createWithBMFont(fnt)",
         "error: cc.Label:createWithBMFont has wrong number of arguments: 1, was expecting 2\n "},
        {"return cc.Label:createWithBMFont(fnt, 'A', 'left')",
         "error: invalid arguments in function 'lua_cocos2dx_Label_createWithBMFont'"},
    });
}

TEST_F(LabelBindingsTest, BitmapFontWithoutItsPageGivesNil)
{
    // The descriptor is the same as the working one, so the absent page is the only difference.
    // The second row shows that the failed load does not spoil the good font.
    setString("lost", temp.write("lost/probe.fnt", kFont)); // no white.png beside it
    runRows({
        {"return cc.Label:createWithBMFont(lost, 'A')", "nil"},
        {"return cc.Label:createWithBMFont(fnt, 'A') ~= nil", "true"},
    });
}

TEST_F(LabelBindingsTest, CharacterMapsAlignmentAndTTFConfig)
{
    // Character maps cut the 4 by 4 texture into 2 by 2 tiles starting at code 48, the digit 0, so
    // '01' is 2 * 2 = 4 wide and '012' is 6. Setters leave the other half of a pair alone:
    // setAlignment(1) after setAlignment(2, 1) keeps the vertical 1, and setWidth(50) keeps the
    // height 10.
    runRows({
        {"local l = cc.Label:createWithCharMap(tex, 2, 2, 48) l:setString('01') "
         "return tolua.type(l), l:getContentSize()",
         "\"cc.Label\", {height=2,width=4}"},
        {"local l = cc.Label:createWithCharMap(png, 2, 2, 48) l:setString('012') return l:getContentSize()",
         "{height=2,width=6}"},
        {"return cc.Label:createWithCharMap(png, 2)",
         "error: cc.Label:createWithCharMap has wrong number of arguments: 2, was expecting 1"},
        {"return label:setCharMap(tex, 2, 2, 48), label:setCharMap(png, 2, 2, 48)", "true, true"},
        {"return label:setCharMap(tex, 2, 2)", "error: cc.Label:setCharMap has wrong number of arguments: 3, was expecting 1 \n"},
        {"label:setAlignment(2, 1) label:setAlignment(1) "
         "return label:getHorizontalAlignment(), label:getVerticalAlignment(), label:getTextAlignment()",
         "1, 1, 1"},
        {"return label:setAlignment('centre')",
         "error: cc.Label:setAlignment has wrong number of arguments: 1, was expecting 1 \n"},
        {"label:setHorizontalAlignment(0) label:setVerticalAlignment(2) "
         "return label:getHorizontalAlignment(), label:getVerticalAlignment()",
         "0, 2"},
        {"label:setDimensions(30, 10) label:setWidth(50) return label:getDimensions(), label:getWidth(), label:getHeight()",
         "{height=10,width=50}, 50, 10"},
        {"return label:setDimensions(30)", "error: cc.Label:setDimensions has wrong number of arguments: 1, was expecting 2 \n"},
        {"return label:setTTFConfig({})", "false",
         [&] {
             // An empty table still reaches the virtual method, with a default for each missing
             // key. The six fields checked here match the six keys that getTTFConfig returns
             // further down.
             EXPECT_EQ(label->ttfCalls, 1);
             EXPECT_EQ(label->ttf.fontFilePath, "");
             EXPECT_EQ(label->ttf.fontSize, 0);
             EXPECT_EQ(static_cast<int>(label->ttf.glyphs), 1);
             // A null pointer and an empty string are both accepted; EXPECT_STREQ alone would
             // treat them as different.
             EXPECT_STREQ(label->ttf.customGlyphs ? label->ttf.customGlyphs : "", "");
             EXPECT_FALSE(label->ttf.distanceFieldEnabled);
             EXPECT_EQ(label->ttf.outlineSize, 0);
         }},
        {"return label:setTTFConfig('font.ttf')",
         "error: invalid arguments in function 'lua_cocos2dx_Label_setTTFConfig'"},
        {"local c = label:getTTFConfig() local n = 0 for _ in pairs(c) do n = n + 1 end "
         "return n, c.customGlyphs, c.distanceFieldEnabled",
         "6, \"\", false"},
        {"label:setString('hello') label:setTextColor({r = 1, g = 2, b = 3, a = 4}) "
         "return label:getString(), label:getStringLength(), label:getTextColor()",
         "\"hello\", 5, {a=4,b=3,g=2,r=1}"},
        {"return tolua.type(label:getFontAtlas() or label), label:getLetter(0)", "\"cc.Label\", nil"},
    });
}

TEST_F(LabelBindingsTest, LabelAtlas)
{
    // The snippets use _create because create on this class is the one of cc.AtlasNode, as the
    // first row shows. Sizes again follow the 2 by 2 tiles: four digits give four quads and a
    // width of 8. A nil texture makes initWithString return false, whereas too few arguments raise
    // an error.
    runRows({
        {"local a = cc.LabelAtlas:_create() return tolua.type(a), a:getString(), cc.LabelAtlas.create == cc.AtlasNode.create",
         "\"cc.LabelAtlas\", \"\", true"},
        {"return cc.LabelAtlas:_create('1', png, 2)",
         "error: cc.LabelAtlas:create has wrong number of arguments: 3, was expecting 2"},
        {"local a = cc.LabelAtlas:_create('01', png, 2, 2, 48) a:setString('0123') "
         "return a:getString(), a:getContentSize(), a:getQuadsToDraw(), a:getTexture() ~= nil",
         "\"0123\", {height=2,width=8}, 4, true"},
        {"local a = cc.LabelAtlas:_create() return a:initWithString('12', tex, 2, 2, 48), a:getContentSize()",
         "true, {height=2,width=4}"},
        {"local a = cc.LabelAtlas:_create() return a:initWithString('12', nil, 2, 2, 48)", "false"},
        {"return cc.LabelAtlas:_create():initWithString('12')",
         "error: cc.LabelAtlas:initWithString has wrong number of arguments: 1, was expecting 5 \n"},
        {"return cc.LabelAtlas:_create():setString({})",
         "error: invalid arguments in function 'lua_cocos2dx_LabelAtlas_setString'"},
    });
}

} // namespace
} // namespace bindingtest
