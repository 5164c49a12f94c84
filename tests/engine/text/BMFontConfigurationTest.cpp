/*
 * Writes BMFont text files into a temporary directory, parses them with BMFontConfiguration, and
 * checks the tables and the text layouts that follow from them. One well-formed font serves the
 * parsing and layout tests, with advances and kernings small enough to add up by hand; a table of
 * damaged files covers refusal and trimming. Configurations are cached by path across tests, so
 * each test empties that cache at its end, and layouts let go of their atlases before that.
 */
#include "engine/text/BMFontConfiguration.h"
#include "engine/text/FontFNT.h"
#include "support/LogCapture.h"
#include "TextFixture.h"

using namespace cocos2d;

namespace {

// Mixes forms the parser has to accept: CRLF and LF line ends, a quoted value with a space, an
// empty value, and runs of spaces between fields. Character 20320 is U+4F60, the 你 used below, and
// is the only one on page 1. The two kernings cover the same pair in opposite orders with
// different amounts.
const char* const kFixture =
    "info face=\"Test Font\" size=16 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=1,2,3,4 spacing=1,1\r\n"
    "common lineHeight=20 base=16 scaleW=128 scaleH=128 pages=2 packed=0\n"
    "page id=0 file=\"test_0.png\"\n"
    "page id=1 file=\"sub/test_1.png\"\n"
    "chars count=4\n"
    "char id=65   x=0  y=0 width=10 height=12 xoffset=1 yoffset=4 xadvance=11 page=0 chnl=15\n"
    "char id=86   x=10 y=0 width=10 height=12 xoffset=0 yoffset=4 xadvance=10 page=0 chnl=15\n"
    "char id=32   x=0  y=0 width=0  height=0  xoffset=0 yoffset=0 xadvance=5  page=0 chnl=15\n"
    "char id=20320 x=0 y=20 width=16 height=16 xoffset=0 yoffset=2 xadvance=17 page=1 chnl=15\n"
    "kernings count=2\n"
    "kerning first=65 second=86 amount=-2\n"
    "kerning first=86 second=65 amount=-1\n";

} // namespace

TEST_F(TextTest, BMFontFixtureParsesEveryLine)
{
    const std::string fnt = dir.write("fonts/test.fnt", kFixture);
    BMFontConfiguration* config = BMFontConfiguration::create(fnt);
    ASSERT_NE(nullptr, config);
    EXPECT_EQ(config, BMFontConfiguration::create(fnt)); // cached
    EXPECT_EQ(20, config->getCommonHeight());
    EXPECT_EQ(16, config->getBase());
    EXPECT_EQ("Test Font", config->getFontName());
    // Padding is listed as up, right, down, left, so 1,2,3,4 gives top 1 and left 4.
    EXPECT_EQ(4, config->getPadding().left);
    EXPECT_EQ(1, config->getPadding().top);
    ASSERT_EQ(2u, config->getPageFiles().size());
    // Page names are resolved against the directory of the .fnt file, subdirectories included.
    EXPECT_EQ(dir.file("fonts/test_0.png"), config->getAtlasName());
    EXPECT_EQ(dir.file("fonts/sub/test_1.png"), config->getPageFiles()[1]);
    EXPECT_EQ(4u, config->getFontDefDictionary().size());
    // Kerning depends on the order of the pair: A then V is -2, while V then A is -1. A pair that
    // is not listed gives 0.
    EXPECT_EQ(-2, config->getKerningAmount('A', 'V'));
    EXPECT_EQ(0, config->getKerningAmount('V', 'V'));
    EXPECT_EQ(1, config->getFontDefDictionary().at(U'你').page);
    BMFontConfiguration::purgeCache();
}

TEST_F(TextTest, BMFontLayoutGivesExactAdvanceAndKerningSums)
{
    const std::string fnt = dir.write("test.fnt", kFixture);
    TextLayout layout;
    lay(layout, FontAtlasCache::getFontAtlasFNT(fnt), "AVAV A你");
    // Advances 11 + 10 + 11 + 10 + 5 + 11 + 17, kerning -2 - 1 - 2.
    EXPECT_FLOAT_EQ(75 - 5, layout.getContentSize().width);
    EXPECT_FLOAT_EQ(20, layout.getContentSize().height);
    const auto& letters = layout.getLetters();
    EXPECT_FLOAT_EQ(1, letters[0].position.x);              // xoffset
    // Positions are measured upwards from the bottom of the text, so the glyph's lower edge is at
    // 20 - 4 - 12 = 4.
    EXPECT_FLOAT_EQ(20 - 4 - 12, letters[0].position.y);    // line top - yoffset - height
    EXPECT_FLOAT_EQ(11 - 2, letters[1].position.x);         // kerned after A
    EXPECT_EQ(Rect(10, 0, 10, 12), letters[1].rectInPage);
    EXPECT_FALSE(letters[4].visible);                       // the space
    // Index 6 is 你: the space keeps its place in the list although it is not visible.
    EXPECT_EQ(1, letters[6].page);
    EXPECT_EQ(Rect(0, 20, 16, 16), letters[6].rectInPage);
    ASSERT_EQ(2, layout.getFontAtlas()->getPageCount());
    EXPECT_EQ(dir.file("test_0.png"), layout.getFontAtlas()->getPage(0).imageFile);

    TextLayout shifted; // the image offset moves every rectangle
    // V lies at (10, 0) in the file, so an offset of (3, 7) moves it to (13, 7) with its size
    // unchanged.
    lay(shifted, FontAtlasCache::getFontAtlasFNT(fnt, Vec2(3, 7)), "V");
    EXPECT_EQ(Rect(13, 7, 10, 12), shifted.getLetters()[0].rectInPage);
    // A layout holds a reference to its atlas, so both are dropped before the configurations are
    // purged.
    layout.setFontAtlas(nullptr);
    shifted.setFontAtlas(nullptr);
    BMFontConfiguration::purgeCache();
}

TEST_F(TextTest, BMFontWrapKeepsAMovedWordInsideTheWidth)
{
    // V advances 10, a space 5: " VVVV" in 28 moves the word to a line of
    // its own, where it is still too long and breaks again.
    const std::string fnt = dir.write("wrap.fnt", kFixture);
    TextLayoutSettings settings;
    // The width limits the lines; with a height of 0 all three lines are kept.
    settings.dimensions = Size(28, 0);
    TextLayout layout;
    lay(layout, FontAtlasCache::getFontAtlasFNT(fnt), " VVVV", settings);
    ASSERT_EQ(3, layout.getNumberOfLines());
    // Two V make 20 and a third would make 30, past 28, so the word splits into 20 and 20. The
    // first line holds only the space, which does not count towards its width.
    EXPECT_EQ((std::vector<float>{0, 20, 20}), layout.getLineWidths());
    layout.setFontAtlas(nullptr);
    BMFontConfiguration::purgeCache();
}

TEST_F(TextTest, BadBMFontFilesAreRefusedOrTrimmedWithOneLogLine)
{
    // A valid start with one 64 by 64 page, so that only the line added to it is at fault.
    const std::string common = "common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1\npage id=0 file=\"a.png\"\n";
    struct Case
    {
        const char* name;
        std::string text;
        // Whether a configuration comes back at all. A bad header or no page refuses the file,
        // while a bad later line is dropped and the rest kept.
        bool usable;
        size_t chars;
        // The exact number of lines, so repeated messages fail as well as missing ones.
        size_t logLines;
    };
    // The binary case gives its length of 8 because the text contains zero bytes, at the first of
    // which a plain literal would end. The rectangle case ends at 60 + 10 = 70 on a page 64 wide,
    // and 1114112 is 0x110000, one past the last code point. Declared counts are not relied on, so
    // absurd ones pass without a log line. An unclosed quote ends with its line, so the character
    // after it is still read.
    const Case cases[] = {
        {"empty", "", false, 0, 1},
        {"binary", std::string("BMF\3\1\2\0\0", 8), false, 0, 1},
        {"no common line", "page id=0 file=\"a.png\"\nchar id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", false, 0, 1},
        {"no page", "common lineHeight=20 base=16\n", false, 0, 1},
        {"zero line height", "common lineHeight=0 base=16\npage id=0 file=\"a.png\"\n", false, 0, 1},
        {"absurd page count", "common lineHeight=20 pages=100000\npage id=0 file=\"a.png\"\n", false, 0, 1},
        {"page out of range", common + "page id=99999 file=\"b.png\"\n", true, 0, 1},
        {"huge counts", common + "chars count=2147483647\nkernings count=-5\n", true, 0, 0},
        {"rect outside the page", common + "char id=65 x=60 y=0 width=10 height=1 xoffset=0 yoffset=0 xadvance=1\n", true, 0, 1},
        {"id past Unicode", common + "char id=1114112 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", true, 0, 1},
        {"negative id", common + "char id=-1 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", true, 0, 1},
        {"char on a missing page", common + "char id=66 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 page=3\n", true, 0, 1},
        {"number with junk", common + "char id=65x x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", true, 0, 1},
        {"unterminated quote", common + "info face=\"open\nchar id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", true, 1, 0},
        {"bad kerning", common + "kerning first=65 second=66 amount=99999999999\n", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The case name becomes the file name, which gives every case its own path and keeps the
        // cache from answering with an earlier result.
        BMFontConfiguration* config = BMFontConfiguration::create(dir.write(std::string(c.name) + ".fnt", c.text));
        EXPECT_EQ(c.usable, config != nullptr);
        if (config) {
            EXPECT_EQ(c.chars, config->getFontDefDictionary().size());
        }
        EXPECT_EQ(c.logLines, log.lines().size());
    }
    LogCapture log;
    EXPECT_EQ(nullptr, FontAtlasCache::getFontAtlasFNT(dir.file("missing.fnt")));
    EXPECT_EQ(1u, log.lines().size());
    BMFontConfiguration::purgeCache();
}
