/*
 * Rasterizes glyphs from a real font into atlas pages and checks their placement, their pixels and
 * the sharing of atlases. The tests follow one path: get an atlas from FontAtlasCache, prepare the
 * characters, then look up each definition and read its rectangle from the page it names. Plain,
 * outlined and distance field atlases store different pixels, so each kind is read in its own way.
 * The cache counts references and outlives a test, so every atlas obtained has to be released or
 * handed to a layout.
 */
#include <vector>

#include "engine/text/FontFreeType.h"
#include "TextFixture.h"

using namespace cocos2d;

TEST_F(TextTest, AtlasFillsOnDemandAndReportsChangedPages)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 24);
    ASSERT_NE(nullptr, atlas);
    std::vector<std::pair<int, Rect>> changes;
    // The callback writes to a local vector, so the atlas must not report changes after this test
    // ends; it is released before the vector goes away.
    atlas->setPageChangedCallback([&](int page, const Rect& changed) { changes.emplace_back(page, changed); });

    EXPECT_TRUE(atlas->prepareLetterDefinitions(U"你好"));
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ(0, changes[0].first);
    const float side = static_cast<float>(atlas->getPageSize());
    EXPECT_EQ(Rect(0, 0, side, side), changes[0].second); // a new page, whole
    EXPECT_EQ(512, atlas->getPageSize()); // a 24 px face: room for some hundreds of glyphs

    changes.clear();
    atlas->prepareLetterDefinitions(U"你好");
    EXPECT_TRUE(changes.empty()); // nothing new

    // These glyphs fit on the page already there, so the report covers a changed part of it. The
    // rectangle has to hold the new glyph's corner and reach its right edge, or an upload of that
    // part would cut the glyph off.
    atlas->prepareLetterDefinitions(U"世界");
    ASSERT_EQ(1u, changes.size());
    FontLetterDefinition world;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(U'界', world));
    EXPECT_TRUE(changes[0].second.containsPoint(Vec2(world.U, world.V)));
    EXPECT_LE(world.U + world.width, changes[0].second.getMaxX());

    FontLetterDefinition space; // a space advances but has nothing to draw
    atlas->prepareLetterDefinitions(U" ");
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(' ', space));
    // A textureID of -1 means the glyph is on no page. The definition still exists, because layout
    // needs its advance.
    EXPECT_EQ(-1, space.textureID);
    EXPECT_GT(space.xAdvance, 0);
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(TextTest, PackedGlyphsNeverOverlapAndCarryTheirCoverage)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 40);
    std::u32string text;
    // 1000 code points from the start of the CJK Unified Ideographs block, enough to force a
    // second page.
    for (char32_t c = 0x4E00; c < 0x4E00 + 1000; ++c)
        text += c;
    for (char32_t c = 'a'; c <= 'z'; ++c)
        text += c;
    ASSERT_TRUE(atlas->prepareLetterDefinitions(text));
    std::vector<FontLetterDefinition> placed;
    for (char32_t c : text) {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(c, def));
        // Must come before getPage, since a negative textureID is not a page index.
        if (def.textureID < 0)
            continue;
        const FontAtlas::Page& page = atlas->getPage(def.textureID);
        // Both bounds are asserted before the pixels are read, which keeps the index below inside
        // the page.
        ASSERT_LE(def.U + def.width, page.width);
        ASSERT_LE(def.V + def.height, page.height);
        // Counts pixels with any coverage, one byte each. A rectangle without ink would mean the
        // glyph was placed but never copied.
        int ink = 0;
        for (int y = 0; y < def.height; ++y)
            for (int x = 0; x < def.width; ++x)
                ink += page.pixels[static_cast<size_t>(def.V + y) * page.width + static_cast<size_t>(def.U + x)] > 0;
        EXPECT_GT(ink, 0);
        for (const FontLetterDefinition& other : placed) {
            // Glyphs on different pages may have the same coordinates, so only those on one page
            // are compared.
            if (other.textureID == def.textureID) {
                ASSERT_FALSE(Rect(def.U, def.V, def.width, def.height)
                                 .intersectsRect(Rect(other.U, other.V, other.width, other.height)));
            }
        }
        placed.push_back(def);
    }
    EXPECT_GE(atlas->getPageCount(), 2); // 1000 glyphs of 40 px fill more than one page
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(TextTest, OutlinedAtlasWidensGlyphsAndKeepsTheFill)
{
    FontAtlas* plain = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 32);
    FontAtlas* outlined = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 32, 3);
    ASSERT_NE(plain, outlined);
    EXPECT_EQ(FontAtlas::PixelFormat::AI88, outlined->getPixelFormat());
    plain->prepareLetterDefinitions(U"O");
    outlined->prepareLetterDefinitions(U"O");
    FontLetterDefinition a, b;
    ASSERT_TRUE(plain->getLetterDefinitionForChar('O', a));
    ASSERT_TRUE(outlined->getLetterDefinitionForChar('O', b));
    // An outline of 3 is added on both sides, hence 2 * 3 = 6; the tolerance of 1 allows for
    // rounding to whole pixels.
    EXPECT_NEAR(a.width + 6, b.width, 1);
    EXPECT_NEAR(a.height + 6, b.height, 1);
    // The outline does not move the pen, so text keeps its spacing with or without it.
    EXPECT_FLOAT_EQ(a.xAdvance, b.xAdvance);
    const FontAtlas::Page& page = outlined->getPage(b.textureID);
    int outlineOnly = 0, fill = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // AI88 has two bytes per pixel, hence the factor 2: the widened glyph first, the fill
            // second.
            const uint8_t* px = &page.pixels[(static_cast<size_t>(b.V + y) * page.width + static_cast<size_t>(b.U + x)) * 2];
            EXPECT_GE(px[0], px[1]); // the widened glyph covers the fill
            // Each comparison adds 0 or 1. The first sum counts pixels that belong to the outline
            // alone, the second those fully inside the fill, and both kinds must occur.
            outlineOnly += px[0] == 255 && px[1] == 0;
            fill += px[1] == 255;
        }
    EXPECT_GT(outlineOnly, 0);
    EXPECT_GT(fill, 0);
    FontAtlasCache::releaseFontAtlas(plain);
    FontAtlasCache::releaseFontAtlas(outlined);
}

TEST_F(TextTest, DistanceFieldAtlasStoresDistancesAroundTheEdge)
{
    FontAtlas* plain = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 32);
    FontAtlas* field = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 32, 0, true);
    plain->prepareLetterDefinitions(U"I");
    field->prepareLetterDefinitions(U"I");
    FontLetterDefinition a, b;
    ASSERT_TRUE(plain->getLetterDefinitionForChar('I', a));
    ASSERT_TRUE(field->getLetterDefinitionForChar('I', b));
    const int spread = FontAtlas::kDistanceFieldSpread;
    // The field extends past the glyph by the spread on every side. The offsets move back by the
    // same amount, so the glyph itself stays where the plain one is drawn.
    EXPECT_FLOAT_EQ(a.width + 2 * spread, b.width);
    EXPECT_FLOAT_EQ(a.offsetX - spread, b.offsetX);
    EXPECT_FLOAT_EQ(a.offsetY - spread, b.offsetY);
    const FontAtlas::Page& page = field->getPage(b.textureID);
    // Takes coordinates relative to the glyph's rectangle and reads one byte, the stored distance.
    auto at = [&](float x, float y) {
        return page.pixels[static_cast<size_t>(b.V + y) * page.width + static_cast<size_t>(b.U + x)];
    };
    const float midY = b.height / 2;
    EXPECT_LT(at(0, midY), 16);                  // the spread's far end, outside
    EXPECT_GT(at(b.width / 2, midY), 128);       // inside the stem
    int rising = 0;                              // distances grow towards the stem
    // Walks the middle row from the left edge towards the stem in as many steps as the spread. A
    // step between equal values also counts, but a single drop makes the sum fall short.
    for (int x = 1; x <= spread; ++x)
        rising += at(static_cast<float>(x), midY) >= at(static_cast<float>(x - 1), midY);
    EXPECT_EQ(spread, rising);
    FontAtlasCache::releaseFontAtlas(plain);
    FontAtlasCache::releaseFontAtlas(field);
}

TEST_F(TextTest, CacheSharesAnAtlasUntilItsLastHolderReleasesIt)
{
    // Compares with the count at the start, since other atlases may already be in the cache.
    const size_t before = FontAtlasCache::count();
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 20);
    FontAtlas* second = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 20);
    FontAtlas* other = FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 20, 0, true);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_TRUE(other->isDistanceFieldEnabled());
    // Three requests add two atlases: file, size and mode are the same for the first two, and the
    // distance field flag sets the third apart.
    EXPECT_EQ(before + 2, FontAtlasCache::count());
    // Release returns true only when it drops the last reference, so the first of two holders gets
    // false.
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(first));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(other));
    EXPECT_EQ(before, FontAtlasCache::count());

    { // a layout given its own atlas again holds one reference, not two
        TextLayout layout;
        layout.setFontAtlas(FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 20));
        // Each get adds a reference and the layout takes it over. Given the atlas it already
        // holds, it has to give one of the two back, or the atlas would stay in the cache for
        // good.
        layout.setFontAtlas(FontAtlasCache::getFontAtlasTTF(cjkFontFile(), 20));
        EXPECT_EQ(1u, layout.getFontAtlas()->getReferenceCount());
    }
    // The layout's destructor released the remaining reference, so the atlas left the cache with
    // it.
    EXPECT_EQ(before, FontAtlasCache::count());
}
