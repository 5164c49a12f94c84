/*
 * Checks how a font name becomes a font file and which file supplies a given character. A family
 * name goes through FontLookup, directly or inside FontFreeType::createWithFamily, while a name
 * such as fonts/face.ttf is resolved through the search paths of FileUtils. getFontFileForChar
 * tells whether a character comes from the primary face or from a fallback. The results depend on
 * the fonts installed on the machine.
 */
#include <filesystem>

#include "engine/platform/FileUtils.h"
#include "engine/text/FontFreeType.h"
#include "engine/text/FontLookup.h"
#include "TextFixture.h"

using namespace cocos2d;

TEST_F(TextTest, FamilyLookupFallsBackToAnInstalledFace)
{
    for (const char* family : {"Arial", "", "No Such Family 0xC0FFEE", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        text::FontFaceLocation found = text::FontLookup::findFamily(family);
        EXPECT_TRUE(found.valid());
        FontFreeType* font = FontFreeType::createWithFamily(family, 24);
        // Even the empty and the made-up family must give a font that can measure 'A', not just a
        // path that looks valid.
        ASSERT_NE(nullptr, font);
        EXPECT_GT(font->getAdvance('A'), 0);
    }
}

TEST_F(TextTest, ChineseFamilyNamesResolveToAFaceWithChinese)
{
    for (const char* family : {"微软雅黑", "Microsoft YaHei", "SimHei", "宋体"}) {
        SCOPED_TRACE(family);
        FontFreeType* font = FontFreeType::createWithFamily(family, 24);
        ASSERT_NE(nullptr, font);
        EXPECT_EQ(font->getFontFile(), font->getFontFileForChar(U'你')); // the primary face has it
    }
}

TEST_F(TextTest, LatinFaceTakesChineseGlyphsFromAFallbackFace)
{
    FontFreeType* font = FontFreeType::createWithFamily("DejaVu Sans", 24);
    ASSERT_NE(nullptr, font);
    const std::string fallback = font->getFontFileForChar(U'你');
    EXPECT_FALSE(fallback.empty());
    EXPECT_NE(font->getFontFile(), fallback);
    EXPECT_EQ(font->getFontFile(), font->getFontFileForChar('A'));
    GlyphBitmap glyph;
    ASSERT_TRUE(font->renderGlyph(U'你', glyph));
    EXPECT_GT(glyph.width, 10);
    // At 24 pixels a Chinese glyph is close to a full em wide, so these bounds tell it from an
    // empty bitmap.
    EXPECT_GT(glyph.advance, 20);
    // A code point no installed face has draws the replacement glyph.
    EXPECT_EQ(font->getFontFileForChar(0xFFFD), font->getFontFileForChar(0x10FFFD));
}

TEST_F(TextTest, FontFilesAreFoundThroughTheSearchPaths)
{
    FileUtils* files = FileUtils::getInstance();
    const std::vector<std::string> savedPaths = files->getSearchPaths();
    // The installed face is located first, then copied under a name that can be reached through
    // the search path alone.
    const std::string installed = text::FontLookup::findFamily("DejaVu Sans").path;
    ASSERT_FALSE(installed.empty());
    std::filesystem::create_directories(dir.file("res/fonts"));
    std::filesystem::copy_file(installed, dir.file("res/fonts/face.ttf"));
    files->setSearchPaths({dir.file("res")});

    FontFreeType* font = FontFreeType::create("fonts/face.ttf", 20);
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(dir.file("res/fonts/face.ttf"), font->getFontFile());
    // A name ending in a font extension is a file for the system-font path too.
    FontFreeType* asFamily = FontFreeType::createWithFamily("fonts/face.ttf", 20);
    ASSERT_NE(nullptr, asFamily);
    EXPECT_EQ(font->getFontFile(), asFamily->getFontFile());
    // FileUtils is one shared instance: the old paths go back, and the cached lookups go with them
    // so that later tests don't resolve names into this test's folder.
    files->setSearchPaths(savedPaths);
    files->purgeCachedEntries();
}
