/*
 * Checks how an image holding a grid of equal cells becomes a font atlas, and which grids are
 * turned down. An atlas is asked for in three ways: by image file and cell size, by a plist naming
 * the image, or by texture key and size. It then goes through the fixture's lay() into a
 * TextLayout, whose letters and content size are compared with the grid's arithmetic. Refused maps
 * come from a table of makers, run one at a time under their own log capture.
 */
#include <string>

#include "engine/text/FontCharMap.h"
#include "support/LogCapture.h"
#include "support/PngHeader.h"
#include "TextFixture.h"

using namespace cocos2d;

namespace {

const char* const kPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>version</key><integer>1</integer>
<key>textureFilename</key><string>digits.png</string>
<key>itemWidth</key><integer>10</integer>
<key>itemHeight</key><integer>16</integer>
<key>firstChar</key><integer>48</integer>
</dict></plist>)";

// A version 1 character map of 10 x 16 cells from '0' whose image is `image`.
std::string charMapNaming(const std::string& image)
{
    return "<plist><dict><key>version</key><integer>1</integer><key>textureFilename</key><string>" + image +
           "</string><key>itemWidth</key><integer>10</integer><key>itemHeight</key><integer>16</integer>"
           "<key>firstChar</key><integer>48</integer></dict></plist>";
}

} // namespace

TEST_F(TextTest, CharMapCellsGiveWidthTimesLength)
{
    const std::string image = dir.write("maps/digits.png", test_support::PngHeader(100, 32)); // 10 x 2 cells
    const std::string plist = dir.write("maps/digits.plist", kPlist);
    FontAtlas* forms[] = {
        FontAtlasCache::getFontAtlasCharMap(image, 10, 16, '0'),
        FontAtlasCache::getFontAtlasCharMap(plist),
        FontAtlasCache::getFontAtlasCharMap("texture-key", Size(100, 32), 10, 16, '0'),
    };
    ASSERT_NE(nullptr, forms[1]);
    EXPECT_EQ(image, forms[1]->getPage(0).imageFile); // the plist's image, relative to it
    for (FontAtlas* atlas : forms) { // each layout takes over its atlas
        ASSERT_NE(nullptr, atlas);
        TextLayout layout;
        lay(layout, atlas, "0123456789:;");
        // Twelve characters at 10 pixels stay on one line of text although their cells lie on two
        // rows of the image.
        EXPECT_FLOAT_EQ(10 * 12, layout.getContentSize().width);
        EXPECT_FLOAT_EQ(16, layout.getContentSize().height);
        EXPECT_EQ(Rect(30, 0, 10, 16), layout.getLetters()[3].rectInPage);
        // ';' is 59, which is 11 past '0'. Ten cells fill a row, so its cell is column 11 % 10 = 1
        // of row 11 / 10 = 1, at x 10 and y 16 from the top.
        EXPECT_EQ(Rect(10, 16, 10, 16), layout.getLetters()[11].rectInPage); // second row
        EXPECT_EQ(Vec2(30, 0), layout.getLetters()[3].position);
    }
}

TEST_F(TextTest, CharMapLettersOutsideTheMapDrawNothing)
{
    TextLayout layout;
    // This map has one row of ten cells, '0' to '9'. 'A' is 65, 17 past the start, so no cell
    // belongs to it.
    lay(layout, FontAtlasCache::getFontAtlasCharMap("key", Size(100, 16), 10, 16, '0'), "1A2");
    EXPECT_TRUE(layout.getLetters()[0].visible);
    EXPECT_FALSE(layout.getLetters()[1].visible);
    EXPECT_FLOAT_EQ(30, layout.getContentSize().width) << "a blank cell keeps the text's length";
    EXPECT_FLOAT_EQ(20, layout.getLetters()[2].position.x);
}

TEST_F(TextTest, BadCharMapsAreRefusedWithOneLogLine)
{
    const std::string image = dir.write("digits.png", test_support::PngHeader(100, 32));
    struct Case
    {
        const char* name;
        // A function pointer puts the call off until the loop has its LogCapture in place; an
        // atlas made while the table is built would log too early to be counted.
        FontAtlas* (*make)(const TempDir&);
    };
    // digits.png is on disk with a good header, so the cases that name it fail for their numbers
    // or their path, not for want of a file. The cell of 101 is one pixel wider than the image.
    const Case cases[] = {
        {"missing image", [](const TempDir& d) { return FontAtlasCache::getFontAtlasCharMap(d.file("none.png"), 10, 16, 48); }},
        {"not a png", [](const TempDir& d) { return FontAtlasCache::getFontAtlasCharMap(d.write("x.png", "GIF89a"), 10, 16, 48); }},
        {"zero cell", [](const TempDir& d) { return FontAtlasCache::getFontAtlasCharMap(d.file("digits.png"), 0, 16, 48); }},
        {"cell wider than the image", [](const TempDir& d) { return FontAtlasCache::getFontAtlasCharMap(d.file("digits.png"), 101, 16, 48); }},
        {"negative start", [](const TempDir& d) { return FontAtlasCache::getFontAtlasCharMap(d.file("digits.png"), 10, 16, -1); }},
        {"too many cells", [](const TempDir&) { return FontAtlasCache::getFontAtlasCharMap("k", Size(16384, 16384), 1, 1, 0); }},
        {"plist of another version", [](const TempDir& d) {
             return FontAtlasCache::getFontAtlasCharMap(d.write("v2.plist", "<plist><dict><key>version</key><integer>2</integer></dict></plist>"));
         }},
        {"missing plist", [](const TempDir& d) { return FontAtlasCache::getFontAtlasCharMap(d.file("none.plist")); }},
        // The image beside the list's folder exists: only the name's way there is refused.
        {"image up out of the plist's folder", [](const TempDir& d) {
             return FontAtlasCache::getFontAtlasCharMap(d.write("maps/up.plist", charMapNaming("../digits.png")));
         }},
        {"image up out by a later step", [](const TempDir& d) {
             // `x/..` comes back to maps and the second `..` leaves it, so looking at the first
             // step alone would let this name through.
             return FontAtlasCache::getFontAtlasCharMap(d.write("maps/later.plist", charMapNaming("x/../../digits.png")));
         }},
        {"image by an absolute name", [](const TempDir& d) {
             return FontAtlasCache::getFontAtlasCharMap(d.write("maps/absolute.plist", charMapNaming(d.file("digits.png"))));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(nullptr, c.make(dir));
        // The count is exact: a silent refusal fails here, and so does one reported twice.
        EXPECT_EQ(1u, log.lines().size());
    }
}
