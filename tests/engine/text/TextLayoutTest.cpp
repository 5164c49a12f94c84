/*
 * Checks the measuring and placing of text: advances, wrapping, alignment, overflow, decoding and
 * refused fonts. Most tests take a CJK face from the fixture, get an atlas for it from
 * FontAtlasCache, run lay() with some TextLayoutSettings and then read lines, widths and letter
 * records off the TextLayout. Expected widths come from freeTypeWidth, which measures the same
 * file without the engine's layout code, or from a second layout with plainer settings. Hardly any
 * pixel size is written down, because the numbers depend on the installed face.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "engine/text/FontFreeType.h"
#include "engine/text/TextEncoding.h"
#include "support/LogCapture.h"
#include "TextFixture.h"

using namespace cocos2d;

namespace {

// The face's own advance sum (with its kerning) of `text` at `px` pixels,
// read straight through FreeType.
float freeTypeWidth(const std::string& file, float px, const std::u32string& text)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // These are EXPECT checks because the ASSERT macros return without a value, which a function
    // returning float can't do.
    EXPECT_EQ(0, FT_Init_FreeType(&library));
    EXPECT_EQ(0, FT_New_Face(library, file.c_str(), 0, &face));
    // Sizes are 26.6 fixed point, and at 72 dpi a point is a pixel: 24 pixels are passed as 24 *
    // 64 = 1536.
    EXPECT_EQ(0, FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(px * 64), 72, 72));
    float width = 0;
    FT_UInt previous = 0;
    for (char32_t c : text) {
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        EXPECT_NE(0u, glyph) << "the face lacks U+" << std::hex << static_cast<unsigned>(c);
        // `previous` is 0 before the first letter, so kerning is added between two glyphs and not
        // ahead of the text.
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector kerning;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning);
            // FT_KERNING_DEFAULT gives grid-fitted distances, so the shift loses no fraction: -64
            // becomes -1 pixel.
            width += static_cast<float>(kerning.x >> 6);
        }
        // Hinting can change an advance, so the glyph is loaded with the engine's own flags; other
        // flags could give widths that differ from the layout's.
        EXPECT_EQ(0, FT_Load_Glyph(face, glyph, FontFreeType::kLoadFlags));
        width += face->glyph->advance.x / 64.0f;
        previous = glyph;
    }
    // The face goes first, because closing the library also destroys the faces still open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return width;
}

} // namespace

TEST_F(TextTest, ContentSizeMatchesTheFacesOwnAdvances)
{
    const std::string face = cjkFontFile();
    ASSERT_FALSE(face.empty()) << "no CJK face installed (fonts-wqy-microhei)";
    for (const char* text : {"你好", "Hello", "Hello 你好, AVA"}) {
        SCOPED_TRACE(text);
        TextLayout layout;
        lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), text);
        // The mixed string covers both scripts in one run, and "AVA" adds pairs that a face with
        // kerning may pull together.
        EXPECT_FLOAT_EQ(freeTypeWidth(face, 24, text::decodeUtf8(text)), layout.getContentSize().width);
        auto* font = static_cast<FontFreeType*>(layout.getFontAtlas()->getFont());
        EXPECT_FLOAT_EQ(font->getLineHeight(), layout.getContentSize().height);
        EXPECT_EQ(1, layout.getNumberOfLines());
    }
}

TEST_F(TextTest, WrappedParagraphInAFixedWidthReportsItsLines)
{
    const std::string face = cjkFontFile();
    // Chinese breaks between any two characters: two full lines and a part.
    {
        float advance = freeTypeWidth(face, 24, U"字");
        // The cast drops the part of a character that doesn't fit. With an advance of 24, 200 / 24
        // gives 8 a line, and the 18 characters built below fill lines of 8, 8 and 2.
        int perLine = static_cast<int>(200 / advance);
        std::string text;
        for (int i = 0; i < 2 * perLine + 2; ++i)
            text += "字";
        TextLayoutSettings settings;
        settings.dimensions = Size(200, 0);
        TextLayout layout;
        lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), text, settings);
        EXPECT_EQ(3, layout.getNumberOfLines());
        // The width reported is the box's, not that of the longest line, which would be 192 in the
        // example above.
        EXPECT_FLOAT_EQ(200, layout.getContentSize().width);
        EXPECT_FLOAT_EQ(3 * layout.getLineHeight(), layout.getContentSize().height);
        EXPECT_EQ(2, layout.getLetters().back().line);
    }
    // Latin words break at spaces only: k words fit a line, 2k + 1 make three.
    {
        TextLayout probe;
        lay(probe, FontAtlasCache::getFontAtlasTTF(face, 24), "word word");
        // Word and space are measured through the layout itself: "word word" is two words and a
        // space, so taking two words away leaves the space.
        float twoWords = probe.getLineWidths()[0];
        probe.setString("word");
        probe.layout();
        float word = probe.getLineWidths()[0], space = twoWords - 2 * word;
        // k words need k * word + (k - 1) * space <= 200, which solves to this quotient. With a
        // word of 50 and a space of 10 it is 210 / 60, so k = 3: three words take 170 and a fourth
        // would make 230. Seven words then give lines of 3, 3 and 1.
        int k = static_cast<int>((200 + space) / (word + space));
        std::string text = "word";
        for (int i = 1; i < 2 * k + 1; ++i)
            text += " word";
        TextLayoutSettings settings;
        settings.dimensions = Size(200, 0);
        TextLayout layout;
        lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), text, settings);
        ASSERT_EQ(3, layout.getNumberOfLines());
        for (float width : layout.getLineWidths())
            EXPECT_LE(width, 200);
        for (size_t i = 1; i < layout.getLetters().size(); ++i) { // every line starts with a word
            const LetterRecord& letter = layout.getLetters()[i];
            // A change of line number between neighbours marks a line's first letter. Finding 'w'
            // there shows that the space stayed behind on the line before and that no word was
            // cut.
            if (letter.line != layout.getLetters()[i - 1].line) {
                EXPECT_EQ(U'w', letter.character);
            }
        }
    }
}

TEST_F(TextTest, WordsLongerThanTheLineBreakInsideAndNoLineOverflows)
{
    const std::string face = cjkFontFile();
    TextLayoutSettings settings;
    settings.dimensions = Size(60, 0);
    TextLayout layout;
    lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), "a verylongwordindeed b", settings);
    EXPECT_GT(layout.getNumberOfLines(), 3);
    for (float width : layout.getLineWidths())
        EXPECT_LE(width, 60);
    EXPECT_EQ(0, layout.getLetters()[0].line);
    EXPECT_EQ(1, layout.getLetters()[2].line); // the long word leaves "a " behind, then splits

    settings.dimensions = Size(1, 0); // narrower than any letter: one letter a line
    lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), "字字字", settings);
    // A line has to take at least one letter even when that letter is too wide, or wrapping could
    // never get to the end of the text.
    EXPECT_EQ(3, layout.getNumberOfLines());
}

TEST_F(TextTest, ClosingPunctuationNeverStartsAWrappedLine)
{
    const std::string face = cjkFontFile();
    float advance = freeTypeWidth(face, 24, U"字");
    // With an advance of 24 this is 8, so `full` is a line with no room for the mark that follows
    // it.
    int perLine = static_cast<int>(200 / advance);
    std::string full;
    for (int i = 0; i < perLine; ++i)
        full += "字";
    for (const char* tail : {"，好", "。", "」好"}) {
        SCOPED_TRACE(tail);
        TextLayoutSettings settings;
        settings.dimensions = Size(200, 0);
        TextLayout layout;
        lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), full + tail, settings);
        // In the example of 8, the character at index 7 goes down with the mark and index 6 stays,
        // so the first line ends one character short rather than the mark starting the second.
        ASSERT_EQ(2, layout.getNumberOfLines());
        // The last character of the full line moves down with the mark.
        EXPECT_EQ(1, layout.getLetters()[static_cast<size_t>(perLine - 1)].line);
        EXPECT_EQ(0, layout.getLetters()[static_cast<size_t>(perLine - 2)].line);
    }
    TextLayoutSettings settings; // an opening mark stays with what follows it
    settings.dimensions = Size(200, 0);
    TextLayout layout;
    // 字 is three bytes in UTF-8, so cutting 3 bytes removes one whole character. The opening mark
    // then fits as the last on the line, and has to move down all the same because 好 no longer
    // fits beside it.
    lay(layout, FontAtlasCache::getFontAtlasTTF(face, 24), full.substr(0, full.size() - 3) + "「好", settings);
    ASSERT_EQ(2, layout.getNumberOfLines());
    EXPECT_EQ(1, layout.getLetters()[static_cast<size_t>(perLine - 1)].line);
}

TEST_F(TextTest, SpacesCountExceptWhereAWrappedLineEnds)
{
    const std::string face = cjkFontFile();
    TextLayout word, padded;
    lay(word, FontAtlasCache::getFontAtlasTTF(face, 24), "OK");
    lay(padded, FontAtlasCache::getFontAtlasTTF(face, 24), "  OK  ");
    const float space = freeTypeWidth(face, 24, U" ");
    // Nothing wraps here, so the two leading and the two trailing spaces all count.
    EXPECT_FLOAT_EQ(word.getContentSize().width + 4 * space, padded.getContentSize().width);

    TextLayoutSettings settings; // "OK OK" wrapped after the space: the space hangs
    // Half a space of room is too little for the space after "OK". If that space counted towards
    // the line, the width checked below would come out larger than the word's.
    settings.maxLineWidth = word.getContentSize().width + space / 2;
    TextLayout wrapped;
    lay(wrapped, FontAtlasCache::getFontAtlasTTF(face, 24), "OK OK", settings);
    ASSERT_EQ(2, wrapped.getNumberOfLines());
    EXPECT_FLOAT_EQ(word.getContentSize().width, wrapped.getLineWidths()[0]);
    // The space keeps its own record at index 2, so the second "OK" starts at index 3.
    EXPECT_EQ(1, wrapped.getLetters()[3].line);
}

TEST_F(TextTest, NewlinesEndLinesAndCount)
{
    TextLayout layout;
    lay(layout, FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 24), "ab\ncd\n");
    // The last newline opens a third line that holds no letters.
    EXPECT_EQ(3, layout.getNumberOfLines());
    // Both newlines are counted and keep letter records, so 'c' is at index 3 and not 2.
    EXPECT_EQ(6, layout.getStringLength());
    EXPECT_EQ(1, layout.getLetters()[3].line);
    EXPECT_FALSE(layout.getLetters()[2].visible);
    EXPECT_FLOAT_EQ(layout.getLetters()[0].position.x, layout.getLetters()[3].position.x);
    // y grows upwards, so the first line has the larger y and the difference is positive.
    EXPECT_FLOAT_EQ(layout.getLineHeight(),
                    layout.getLetters()[0].position.y - layout.getLetters()[3].position.y);
}

TEST_F(TextTest, AlignmentMovesLettersByTheMeasuredAmounts)
{
    const std::string face = cjkFontFile();
    TextLayoutSettings settings;
    settings.dimensions = Size(300, 120);
    TextLayout left;
    lay(left, FontAtlasCache::getFontAtlasTTF(face, 24), "Hello 你好", settings);
    // The left and top aligned layout is the reference; the other alignments are measured as
    // shifts from it, which leaves glyph bearings out of the sums.
    const float lineWidth = left.getLineWidths()[0];
    const float lineHeight = left.getLineHeight();
    struct Case
    {
        TextHAlignment h;
        TextVAlignment v;
        float dx, dy;
    };
    const Case cases[] = {
        {TextHAlignment::CENTER, TextVAlignment::TOP, (300 - lineWidth) / 2, 0},
        {TextHAlignment::RIGHT, TextVAlignment::TOP, 300 - lineWidth, 0},
        {TextHAlignment::LEFT, TextVAlignment::CENTER, 0, -(120 - lineHeight) / 2},
        {TextHAlignment::RIGHT, TextVAlignment::BOTTOM, 300 - lineWidth, -(120 - lineHeight)},
    };
    for (const Case& c : cases) {
        settings.hAlignment = c.h;
        settings.vAlignment = c.v;
        TextLayout moved;
        lay(moved, FontAtlasCache::getFontAtlasTTF(face, 24), "Hello 你好", settings);
        ASSERT_EQ(left.getLetters().size(), moved.getLetters().size());
        // One shift is expected for all the letters, which holds because the text fits on a single
        // line.
        for (size_t i = 0; i < moved.getLetters().size(); ++i) {
            EXPECT_NEAR(c.dx, moved.getLetters()[i].position.x - left.getLetters()[i].position.x, 1e-3);
            EXPECT_NEAR(c.dy, moved.getLetters()[i].position.y - left.getLetters()[i].position.y, 1e-3);
        }
    }
}

TEST_F(TextTest, AdditionalKerningWidensEveryGap)
{
    const std::string face = cjkFontFile();
    TextLayout plain, spaced;
    lay(plain, FontAtlasCache::getFontAtlasTTF(face, 24), "你好吗");
    TextLayoutSettings settings;
    settings.additionalKerning = 5;
    lay(spaced, FontAtlasCache::getFontAtlasTTF(face, 24), "你好吗", settings);
    // Three letters have two gaps, so 2 * 5 = 10 is added; nothing follows the last letter.
    EXPECT_FLOAT_EQ(plain.getContentSize().width + 10, spaced.getContentSize().width);
    EXPECT_FLOAT_EQ(plain.getLetters()[2].position.x + 10, spaced.getLetters()[2].position.x);
}

TEST_F(TextTest, OverflowModesKeepTheTextInsideTheBox)
{
    const std::string face = cjkFontFile();
    const std::string text = "这是一段很长的中文文字，用来检验溢出的几种处理方式。";
    TextLayoutSettings settings;
    // The sentence is far too long for this box at 24 pixels, so each mode has to do something
    // about it.
    settings.dimensions = Size(100, 50);

    settings.overflow = LabelOverflow::CLAMP;
    TextLayout clamp;
    lay(clamp, FontAtlasCache::getFontAtlasTTF(face, 24), text, settings);
    int shown = 0;
    for (const LetterRecord& letter : clamp.getLetters()) {
        if (!letter.visible)
            continue;
        ++shown;
        // A pixel of slack on both sides allows for glyph bitmaps that reach slightly past their
        // advance box.
        EXPECT_GE(letter.position.y, -1);
        EXPECT_LE(letter.position.x + letter.size.width, 101);
    }
    EXPECT_GT(shown, 0);
    // CLAMP hides what doesn't fit but keeps its records, so fewer letters are visible than the
    // string has.
    EXPECT_LT(shown, clamp.getStringLength());

    settings.overflow = LabelOverflow::SHRINK;
    TextLayout shrink;
    lay(shrink, FontAtlasCache::getFontAtlasTTF(face, 24), text, settings);
    EXPECT_LT(shrink.getScale(), 1);
    // Lines and line height are in unscaled units, so the scale is applied before comparing with
    // the box; the extra 0.001 absorbs float rounding.
    EXPECT_LE(shrink.getNumberOfLines() * shrink.getLineHeight() * shrink.getScale(), 50.001);
    // SHRINK may not drop letters: a hidden one is accepted only when its page is negative.
    for (const LetterRecord& letter : shrink.getLetters())
        EXPECT_TRUE(letter.visible || letter.page < 0);

    settings.overflow = LabelOverflow::RESIZE_HEIGHT;
    TextLayout resize;
    lay(resize, FontAtlasCache::getFontAtlasTTF(face, 24), text, settings);
    // RESIZE_HEIGHT keeps the width and lets the line count set the height, so the 50 given above
    // no longer limits it.
    EXPECT_FLOAT_EQ(100, resize.getContentSize().width);
    EXPECT_FLOAT_EQ(resize.getNumberOfLines() * resize.getLineHeight(), resize.getContentSize().height);
    EXPECT_GT(resize.getNumberOfLines(), 2);
}

TEST_F(TextTest, InvalidUtf8BecomesReplacementGlyphs)
{
    struct Case
    {
        std::string bytes;
        std::u32string decoded;
    };
    // The first literal is split because a hex escape takes all the hex digits after it and would
    // swallow the B. A sequence cut short, a surrogate or a value past the range gives one
    // replacement for all its bytes, while the overlong lead and its stray continuation give one
    // apiece.
    const Case cases[] = {
        {"A\xFF" "B", U"A\uFFFDB"},          // invalid byte
        {"\xC0\xAF", U"\uFFFD\uFFFD"},         // overlong lead, stray continuation
        {"x\xE4\xBD", U"x\uFFFD"},             // truncated at the end
        {"\xED\xA0\x80z", U"\uFFFDz"},         // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD"},       // past U+10FFFF
        {"\xE4\xBD\xA0\xF0\x9F\x98\x80", U"你\U0001F600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decoded, text::decodeUtf8(c.bytes)) << c.bytes;
    // A high surrogate without its partner becomes one replacement and the b after it survives;
    // the real pair is joined into one code point.
    EXPECT_EQ(U"a\uFFFDb\U0001F600", text::decodeUtf16(u"a\xD800" u"b\U0001F600"));

    TextLayout layout;
    lay(layout, FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 24), "A\xFF\xE4\xBD");
    // Five bytes' worth of trouble isn't counted by bytes: A, the bad byte and the truncated pair
    // make three letters.
    ASSERT_EQ(3, layout.getStringLength());
    for (int i : {1, 2}) {
        EXPECT_EQ(text::kReplacementCharacter, layout.getLetters()[static_cast<size_t>(i)].character);
        EXPECT_TRUE(layout.getLetters()[static_cast<size_t>(i)].visible);
    }
}

TEST_F(TextTest, MissingFontsAndAbsurdSizesAreRefusedWithOneLogLine)
{
    const std::string face = cjkFontFile();
    // NaN compares false with any bound, so a test such as size <= 0 would not stop it.
    for (float size : {0.0f, -3.0f, NAN, INFINITY, 1e9f}) {
        LogCapture log;
        EXPECT_EQ(nullptr, FontAtlasCache::getFontAtlasTTF(face, size)) << size;
        EXPECT_EQ(nullptr, FontAtlasCache::getFontAtlasSystem("Arial", size)) << size;
        // Two requests were made, one for the file and one for the family, with a line for each.
        EXPECT_EQ(2u, log.lines().size());
    }
    LogCapture log;
    EXPECT_EQ(nullptr, FontAtlasCache::getFontAtlasTTF(dir.file("missing.ttf"), 24));
    EXPECT_EQ(1u, log.lines().size());
    log.clear();
    EXPECT_EQ(nullptr, FontAtlasCache::getFontAtlasTTF(dir.write("junk.ttf", "not a font"), 24));
    EXPECT_EQ(1u, log.lines().size());
    // The refused requests must not leave entries in the cache.
    EXPECT_EQ(0u, FontAtlasCache::count());
}
