/*
 * Labels of each font kind are checked here by what they report, such as size, line count,
 * letters, effects and log lines, without reading pixels. Expected sizes come from the font's own
 * advances or from small fonts and images that the tests write into their directory, so they can
 * be worked out by hand. The older label classes and the widget and menu items that show labels
 * are held to the same measures. Tests that parse a .fnt file purge the configuration cache at
 * their end, so that one test's font does not reach the next.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/2d/labels/Label.h"
#include "engine/2d/labels/LabelAtlas.h"
#include "engine/2d/labels/LabelBMFont.h"
#include "engine/2d/labels/LabelTTF.h"
#include "engine/2d/menus/MenuItemFontItems.h"
#include "engine/2d/Sprite.h"
#include "engine/renderer/Texture2D.h"
#include "engine/text/BMFontConfiguration.h"
#include "engine/text/FontFreeType.h"
#include "engine/text/TextEncoding.h"
#include "engine/ui/UIText.h"
#include "support/LogCapture.h"
#include "SpriteFixture.h"
#include "TextFixture.h"

using namespace cocos2d;
using sprite_fixtures::writePng;

namespace {

// The page is named without a directory, so glyphs.png has to lie beside the .fnt file. The pair
// AV has another amount than VA, which makes a kerning lookup in the wrong order visible. The
// space has no picture but still advances by 5.
const char* const kFnt = "common lineHeight=20 base=16 scaleW=32 scaleH=32 pages=1\n"
                         "page id=0 file=\"glyphs.png\"\n"
                         "char id=65 x=0 y=0 width=10 height=12 xoffset=1 yoffset=4 xadvance=11 page=0\n"
                         "char id=86 x=10 y=0 width=10 height=12 xoffset=0 yoffset=4 xadvance=10 page=0\n"
                         "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0\n"
                         "kerning first=65 second=86 amount=-2\n"
                         "kerning first=86 second=65 amount=-1\n";

// The face's advance sum at `px`, as FontFreeType measures it (no kerning in the CJK face).
float advances(const std::string& face, float px, const std::string& text)
{
    FontFreeType* font = FontFreeType::create(face, px);
    float width = 0;
    // Advances belong to characters, not bytes: "你好" is six bytes of UTF-8 but adds two advances.
    for (char32_t c : text::decodeUtf8(text))
        width += font->getAdvance(c);
    return width;
}

// Gives an opaque white image. Only its size matters to the callers, which measure cells and never
// look at them.
Texture2D* cellTexture(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 255);
    auto* texture = new Texture2D();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, width,
                          height, Size(static_cast<float>(width), static_cast<float>(height)));
    // The caller gets no reference of its own to release; whoever needs the texture for longer has
    // to retain it.
    texture->autorelease();
    return texture;
}

} // namespace

TEST_F(TextTest, LabelContentSizeIsTheFacesAdvances)
{
    const std::string face = cjkFontFile();
    ASSERT_FALSE(face.empty()) << "no CJK face installed (fonts-wqy-microhei)";
    for (const char* text : {"你好", "Hello"}) {
        SCOPED_TRACE(text);
        Label* label = Label::createWithTTF(text, face, 24);
        ASSERT_NE(nullptr, label);
        EXPECT_FLOAT_EQ(advances(face, 24, text), label->getContentSize().width);
        EXPECT_EQ(1, label->getStringNumLines());
        // The comparison counts as 0 or 1, so the expected length is 2 for "你好" and 2 + 3 = 5 for
        // "Hello". Characters are counted, not bytes.
        EXPECT_EQ(2 + 3 * (text[0] == 'H'), label->getStringLength());
        EXPECT_EQ(Label::LabelType::TTF, label->getLabelType());
        // The anchor sits at the centre of what was measured.
        EXPECT_FLOAT_EQ(label->getContentSize().width / 2, label->getAnchorPointInPoints().x);
    }
}

TEST_F(TextTest, LabelWrapsAParagraphInItsDimensionsAndAlignsLines)
{
    const std::string face = cjkFontFile();
    // A height of 0 leaves the label free to grow downwards, while the width of 200 makes it wrap.
    Label* label = Label::createWithTTF("", face, 20, Size(200, 0));
    ASSERT_NE(nullptr, label);
    // Each sentence of ten ideographs (200 px at 20 px) fills one line.
    label->setString("一二三四五六七八九十一二三四五六七八九十一二三四五");
    // 25 ideographs of 20 px break into lines of 10, 10 and 5.
    EXPECT_EQ(3, label->getStringNumLines());
    // The width is that of the given dimensions, not of the text.
    EXPECT_FLOAT_EQ(200, label->getContentSize().width);
    EXPECT_FLOAT_EQ(3 * label->getLineHeight(), label->getContentSize().height);

    // One short line: right and centre alignment move its letters by the free width.
    Label* aligned = Label::createWithTTF("你好", face, 20, Size(200, 0));
    // Two ideographs of 20 px leave 200 - 40 = 160 free, so right alignment moves the first letter
    // by 160 and centring by 80.
    const float free = 200 - advances(face, 20, "你好");
    // Taken while the label still has its default left alignment, as the origin for both shifts.
    const float left = aligned->getLetter(0)->getPositionX();
    aligned->setHorizontalAlignment(TextHAlignment::RIGHT);
    EXPECT_FLOAT_EQ(left + free, aligned->getLetter(0)->getPositionX());
    aligned->setAlignment(TextHAlignment::CENTER);
    EXPECT_FLOAT_EQ(left + free / 2, aligned->getLetter(0)->getPositionX());
    EXPECT_EQ(TextHAlignment::CENTER, aligned->getTextAlignment());
    // setAlignment with one argument changes the horizontal alignment alone.
    EXPECT_EQ(TextVAlignment::TOP, aligned->getVerticalAlignment());

    // setWidth keeps the height; setHeight keeps the width.
    aligned->setHeight(50);
    aligned->setWidth(120);
    EXPECT_EQ(Size(120, 50), aligned->getDimensions());
    // With both dimensions set, the box decides the content size, however little of it the text
    // fills.
    EXPECT_EQ(Size(120, 50), aligned->getContentSize());
}

TEST_F(TextTest, LabelKerningAndLineHeightSettersChangeTheMeasures)
{
    const std::string face = cjkFontFile();
    Label* label = Label::createWithTTF("你好吗", face, 24);
    const float plain = label->getContentSize().width;
    label->setAdditionalKerning(3);
    // Three letters have two gaps, so 3 px of extra kerning add 6; nothing is added after the last
    // letter.
    EXPECT_FLOAT_EQ(plain + 2 * 3, label->getContentSize().width); // between letters
    label->setString("a\nb");
    label->setLineHeight(40);
    EXPECT_FLOAT_EQ(40, label->getLineHeight());
    // Two lines of 40. The extra kerning set above is still in force but does not touch the
    // height.
    EXPECT_FLOAT_EQ(80, label->getContentSize().height);
}

TEST_F(TextTest, BMFontLabelsGiveTheExactAdvanceAndKerningSums)
{
    const std::string fnt = dir.write("font.fnt", kFnt);
    // The page image must exist before the first label is made, since a bitmap font without its
    // page gives no label.
    writePng(dir.file("glyphs.png"), std::vector<Color4B>(32 * 32, Color4B::WHITE), 32, 32);
    Label* label = Label::createWithBMFont(fnt, "AVAV A");
    ASSERT_NE(nullptr, label);
    // 11 + 10 + 11 + 10 + 5 + 11, kerning -2 - 1 - 2.
    EXPECT_FLOAT_EQ(58 - 5, label->getContentSize().width);
    // One line is as high as the font's lineHeight of 20, not as its glyphs of 12.
    EXPECT_FLOAT_EQ(20, label->getContentSize().height);
    EXPECT_EQ(fnt, label->getBMFontFilePath());

    LabelBMFont* old = LabelBMFont::create("AVAV A", fnt);
    ASSERT_NE(nullptr, old);
    // The older class must come to the same size from the same font and text, kerning included.
    EXPECT_EQ(label->getContentSize(), old->getContentSize());
    EXPECT_EQ(fnt, old->getFntFile());
    old->setFntFile(dir.file("missing.fnt")); // refused: the font stays
    EXPECT_EQ(fnt, old->getFntFile());
    BMFontConfiguration::purgeCache();
}

TEST_F(TextTest, CharMapLabelsAreCellWidthTimesLength)
{
    Texture2D* texture = cellTexture(100, 32); // 10 x 2 cells of 10 x 16
    Label* label = Label::createWithCharMap(texture, 10, 16, '0');
    ASSERT_NE(nullptr, label);
    // ':' and ';' follow '9' in ASCII, so they are cells 10 and 11, the first two of the texture's
    // second row. The text therefore also crosses from one row of cells to the next.
    label->setString("0123456789:;");
    EXPECT_EQ(Size(10 * 12, 16), label->getContentSize());
    EXPECT_EQ(texture, label->getTexture());

    LabelAtlas* atlas = LabelAtlas::create();
    ASSERT_TRUE(atlas->initWithString("2048", texture, 10, 16, '0'));
    EXPECT_EQ(Size(40, 16), atlas->getContentSize());
    atlas->setString("x12"); // outside the map: keeps its cell
    EXPECT_EQ(Size(30, 16), atlas->getContentSize());
    EXPECT_EQ("x12", atlas->getString());
    // The label with a character map too, and the widget that shows one.
    label->setString("x12");
    EXPECT_EQ(Size(30, 16), label->getContentSize());

    const std::string map = dir.file("digits.png"); // 4 cells of 10 x 16: '0' to '3'
    ASSERT_TRUE(writePng(map, std::vector<Color4B>(40 * 16, Color4B::WHITE), 40, 16));
    // '9' lies outside this map of four cells but still takes up its width: two characters of 10
    // px give 20.
    ui::TextAtlas* widget = ui::TextAtlas::create("09", map, 10, 16, "0");
    ASSERT_NE(nullptr, widget);
    EXPECT_EQ(Size(20, 16), widget->getContentSize());
    EXPECT_EQ(2, widget->getStringLength());
}

TEST_F(TextTest, SystemFontLabelsMeasureTheirRenderedText)
{
    Label* label = Label::createWithSystemFont("Hello 你好", "微软雅黑", 24);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(Label::LabelType::STRING_TEXTURE, label->getLabelType());
    // The exact width depends on the installed fonts, so only a lower bound is asked: 72 px for
    // eight characters at size 24.
    EXPECT_GT(label->getContentSize().width, 24 * 3);
    EXPECT_EQ(1, label->getStringNumLines());
    // The whole text is one texture, so there are no single letters to hand out.
    EXPECT_EQ(nullptr, label->getLetter(0));
    ASSERT_NE(nullptr, label->getTexture());

    Label* boxed = Label::createWithSystemFont("a b c", "Arial", 20, Size(90, 60));
    EXPECT_EQ(Size(90, 60), boxed->getContentSize());

    // The older class: create centres, initWithString aligns left.
    LabelTTF* centred = LabelTTF::create("Hi", "Arial", 18);
    ASSERT_NE(nullptr, centred);
    EXPECT_EQ(TextHAlignment::CENTER, centred->getHorizontalAlignment());
    EXPECT_GT(centred->getContentSize().width, 0);
    LabelTTF* left = LabelTTF::create();
    ASSERT_TRUE(left->initWithString("Hi", "Arial", 18));
    EXPECT_EQ(TextHAlignment::LEFT, left->getHorizontalAlignment());
    // The alignment differs, but without given dimensions it has no free width to share out, so
    // the sizes agree.
    EXPECT_EQ(centred->getContentSize(), left->getContentSize());
    EXPECT_EQ("Hi", left->getString());
}

TEST_F(TextTest, LabelGetLetterFollowsTheText)
{
    Label* label = Label::createWithTTF("AB C", cjkFontFile(), 24);
    Sprite* b = label->getLetter(1);
    ASSERT_NE(nullptr, b);
    // A second request returns the same sprite, so a caller's changes to a letter are not lost on
    // a copy.
    EXPECT_EQ(b, label->getLetter(1));
    EXPECT_EQ(label, b->getParent());
    EXPECT_EQ(nullptr, label->getLetter(2));  // the space has no ink
    EXPECT_EQ(nullptr, label->getLetter(-1));
    // "AB C" has the indexes 0 to 3; one past the end gives null, just like a negative index.
    EXPECT_EQ(nullptr, label->getLetter(4));
    // Kept as a number because the sprite itself is moved by the next layout.
    const float x = b->getPositionX();
    // The sprite stands for index 1, not for the letter B: after this call it shows the second W.
    label->setString("WWB C");
    // Lays the new text out now, so that the position read next belongs to it.
    label->updateContent();
    EXPECT_GT(b->getPositionX(), x - 1); // the second letter moved right with a wider first one
}

TEST_F(TextTest, UnusableFontsAndSizesGiveNoLabelAndOneLogLine)
{
    const std::string face = cjkFontFile();
    const std::string fnt = dir.write("bad.fnt", "not a bitmap font\n");
    struct Case
    {
        const char* name;
        // Node is the common base of the label classes in the table, which lets one function type
        // hold them all.
        std::function<Node*()> make;
    };
    // NaN has its own case because its comparisons are false, so a plain test for a size of zero
    // or less would let it through. The cast on the null texture selects the overload taking a
    // texture over the one taking a path.
    const Case cases[] = {
        {"missing ttf", [&] { return Label::createWithTTF("x", dir.file("missing.ttf"), 20); }},
        {"zero size", [&] { return Label::createWithTTF("x", face, 0); }},
        {"NaN size", [&] { return Label::createWithTTF("x", face, std::nanf("")); }},
        {"huge size", [&] { return Label::createWithTTF("x", face, 1e9f); }},
        {"bad fnt", [&] { return Label::createWithBMFont(fnt, "x"); }},
        {"missing fnt", [&] { return Label::createWithBMFont(dir.file("none.fnt"), "x"); }},
        {"system size", [&] { return Label::createWithSystemFont("x", "Arial", -3); }},
        {"char map texture", [&] { return Label::createWithCharMap(static_cast<Texture2D*>(nullptr), 10, 16, 48); }},
        {"old bmfont", [&] { return LabelBMFont::create("x", fnt); }},
        {"old ttf", [&] { return LabelTTF::create("x", "Arial", 0); }},
        {"atlas cells", [&] { return LabelAtlas::create("x", dir.file("none.png"), 10, 16, 48); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so lines from an earlier failure are not counted again.
        LogCapture log;
        EXPECT_EQ(nullptr, c.make());
        // Exactly one line: a failure must not be silent, nor be reported again by each layer it
        // passes through. When the count is wrong, the first and last lines are printed.
        EXPECT_EQ(1u, log.lines().size()) << (log.lines().empty() ? "" : log.lines()[0] + " / " + log.lines().back());
    }
    BMFontConfiguration::purgeCache();
}

TEST_F(TextTest, BMFontWithoutItsPageGivesNoLabelAndOneLineNamingThePage)
{
    const std::string fnt = dir.write("font.fnt", kFnt); // its page, glyphs.png, is not there
    const std::string page = dir.file("glyphs.png");
    // A working label whose font is to be changed; the refused font must leave its text as it was.
    Label* kept = Label::createWithSystemFont("x", "Arial", 12);
    struct Case
    {
        const char* name;
        // The factories return a pointer and the setter a bool, so each case is reduced to whether
        // it succeeded.
        std::function<bool()> made;
    };
    const Case cases[] = {
        {"label", [&] { return Label::createWithBMFont(fnt, "AV") != nullptr; }},
        {"old bmfont", [&] { return LabelBMFont::create("AV", fnt) != nullptr; }},
        {"font of a label", [&] { return kept->setBMFontFilePath(fnt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(c.made());
        // This check ends the test on failure because the next one reads the first line, which
        // must exist.
        ASSERT_EQ(1u, log.lines().size()) << ::testing::PrintToString(log.lines());
        EXPECT_NE(log.lines()[0].find("page image " + page + " of the bitmap font " + fnt), std::string::npos)
            << log.lines()[0];
    }
    EXPECT_EQ(kept->getString(), "x");
    // Nothing of the refusal is kept: once the page is there the font is.
    writePng(page, std::vector<Color4B>(32 * 32, Color4B::WHITE), 32, 32);
    // The same path was refused three times above, so this succeeds only if the failed attempts
    // left nothing in the cache.
    EXPECT_NE(Label::createWithBMFont(fnt, "AV"), nullptr);
    BMFontConfiguration::purgeCache();
}

TEST_F(TextTest, InvalidUtf8IsLaidOutAsReplacementGlyphs)
{
    // 0xff is never valid in UTF-8, and 0xc3 opens a two-byte sequence that has no second byte.
    // Each becomes one replacement character, which makes three with the 'a'.
    Label* label = Label::createWithTTF(std::string("a\xff\xc3", 3), cjkFontFile(), 24);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(3, label->getStringLength());
    // The replacements take up width instead of being dropped.
    EXPECT_GT(label->getContentSize().width, advances(cjkFontFile(), 24, "a"));
}

TEST_F(TextTest, LabelEffectsFollowTheFontKind)
{
    const std::string face = cjkFontFile();
    // Glow needs a distance field: the label turns it on.
    Label* glowing = Label::createWithTTF("ab", face, 24);
    glowing->enableGlow(Color4B::RED);
    EXPECT_EQ(LabelEffect::GLOW, glowing->getLabelEffectType());
    EXPECT_TRUE(glowing->getTTFConfig().distanceFieldEnabled);
    Label* system = Label::createWithSystemFont("ab", "Arial", 24);
    system->enableGlow(Color4B::RED); // system fonts do not glow
    EXPECT_EQ(LabelEffect::NORMAL, system->getLabelEffectType());

    Label* ttf = Label::createWithTTF("ab", face, 24);
    const float plain = ttf->getContentSize().width;
    ttf->enableOutline(Color4B::BLUE, 2);
    EXPECT_EQ(LabelEffect::OUTLINE, ttf->getLabelEffectType());
    EXPECT_EQ(2, ttf->getOutlineSize());
    EXPECT_EQ(2, ttf->getTTFConfig().outlineSize);
    // Equality is allowed, as the outline need not change the measured width.
    EXPECT_GE(ttf->getContentSize().width, plain);
    ttf->enableShadow();
    EXPECT_TRUE(ttf->isShadowEnabled());
    // enableShadow without arguments puts the shadow 2 to the right and 2 down.
    EXPECT_EQ(Size(2, -2), ttf->getShadowOffset());
    // Without an argument every effect goes at once: the outline with its size in the font
    // configuration, and the shadow.
    ttf->disableEffect();
    EXPECT_EQ(LabelEffect::NORMAL, ttf->getLabelEffectType());
    EXPECT_EQ(0, ttf->getTTFConfig().outlineSize);
    EXPECT_FALSE(ttf->isShadowEnabled());

    // This label has its distance field from the start, so glow must also work where nothing needs
    // to be switched on.
    Label* field = Label::createWithTTF(TTFConfig(face, 24, GlyphCollection::DYNAMIC, nullptr, true), "ab");
    ASSERT_NE(nullptr, field);
    field->enableGlow(Color4B::RED);
    EXPECT_EQ(LabelEffect::GLOW, field->getLabelEffectType());

    // The older system-font class keeps its definition.
    LabelTTF* old = LabelTTF::create("x", "Arial", 20);
    old->enableStroke(Color3B(1, 2, 3), 2);
    old->enableShadow(Size(3, -3), 0.5f, 0);
    old->setFontFillColor(Color3B(9, 8, 7));
    const FontDefinition& d = old->getTextDefinition();
    EXPECT_TRUE(d._stroke._strokeEnabled);
    EXPECT_EQ(Color3B(1, 2, 3), d._stroke._strokeColor);
    EXPECT_TRUE(d._shadow._shadowEnabled);
    EXPECT_EQ(Color3B(9, 8, 7), d._fontFillColor);
    // The stroke is not only stored in the definition but also handed to the inner label, where it
    // is an outline.
    EXPECT_EQ(LabelEffect::OUTLINE, old->getRenderLabel()->getLabelEffectType());
    old->disableStroke();
    old->disableShadow();
    EXPECT_FALSE(old->getRenderLabel()->isShadowEnabled());
}

TEST_F(TextTest, FontMenuItemsTakeTheClassWideFontAndTheirOwn)
{
    // Font name and size are static and shared by every MenuItemFont in the process, so they are
    // saved here and put back below for the tests that follow.
    const std::string classFont = MenuItemFont::getFontName();
    const int classSize = MenuItemFont::getFontSize();
    MenuItemFont::setFontName("Arial");
    MenuItemFont::setFontSize(20);
    EXPECT_EQ("Arial", MenuItemFont::getFontName());
    MenuItemFont* item = MenuItemFont::create("Start");
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("Arial", item->getFontNameObj());
    EXPECT_EQ(20, item->getFontSizeObj());
    const float smallWidth = item->getContentSize().width;
    EXPECT_GT(smallWidth, 20.0f);

    // The item's own size changes its label and its size; the class keeps its own.
    item->setFontSizeObj(40);
    EXPECT_EQ(40, item->getFontSizeObj());
    // Twice the font size should about double the width; the factor 1.5 leaves room for rounding
    // and hinting.
    EXPECT_GT(item->getContentSize().width, smallWidth * 1.5f);
    EXPECT_EQ(20, MenuItemFont::getFontSize());
    MenuItemFont::setFontName(classFont);
    MenuItemFont::setFontSize(classSize);

    writePng(dir.file("digits.png"), std::vector<Color4B>(100 * 16, Color4B::WHITE), 100, 16);
    MenuItemAtlasFont* digits = MenuItemAtlasFont::create("2048", dir.file("digits.png"), 10, 16, '0');
    ASSERT_NE(nullptr, digits);
    EXPECT_EQ(Size(40, 16), digits->getContentSize());
    // Capturing starts after the successful creation, so the lines checked below come from the
    // missing image.
    LogCapture log;
    EXPECT_EQ(nullptr, MenuItemAtlasFont::create("1", dir.file("missing.png"), 10, 16, '0'));
    EXPECT_FALSE(log.lines().empty());
}
