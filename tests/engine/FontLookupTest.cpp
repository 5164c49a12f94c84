/*
 * Checks that a family name, known or not, yields a usable font, and that characters its primary
 * face lacks come from another face. Faces are told apart by comparing the files the font reports,
 * so no file name is fixed here.
 */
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
        // A null font ends the whole test, leaving later families untried; a failed EXPECT lets
        // the loop go on.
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
    // Asked after the Chinese lookup, so a fallback for one character must not replace the primary
    // face for others.
    EXPECT_EQ(font->getFontFile(), font->getFontFileForChar('A'));
    GlyphBitmap glyph;
    ASSERT_TRUE(font->renderGlyph(U'你', glyph));
    EXPECT_GT(glyph.width, 10);
    // At size 24 a full-width character advances about 24, so a narrow glyph fails.
    EXPECT_GT(glyph.advance, 20);
    // A code point no installed face has draws the replacement glyph.
    EXPECT_EQ(font->getFontFileForChar(0xFFFD), font->getFontFileForChar(0x10FFFD));
}
