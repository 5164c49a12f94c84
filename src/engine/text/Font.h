#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {

class FontAtlas;

// One rendered glyph as coverage bytes, rows top to bottom.
struct GlyphBitmap
{
    int width = 0;
    int height = 0;
    int left = 0; // pen position to the bitmap's left edge
    int top = 0;  // baseline up to the bitmap's top edge
    float advance = 0;
    // 1: coverage. 2: per pixel the outline coverage (glyph widened by the
    // outline), then the fill coverage.
    int channels = 1;
    std::vector<uint8_t> pixels;
};

// The source of a label's glyphs: a TrueType face, a bitmap font or a
// character map. A font makes the atlas that holds its letters.
class Font : public Ref
{
public:
    // A new atlas owned by the caller (reference count 1), or null.
    virtual FontAtlas* newFontAtlas() = 0;

    // Pixels added between `left` and `right` when they are neighbours.
    virtual int getHorizontalKerning(char32_t left, char32_t right) const { return 0; }
    virtual bool hasKerning() const { return false; }

    // Dynamic fonts render letters on demand into their atlas; the others
    // hold every letter from the start.
    virtual bool isDynamic() const { return false; }
    virtual bool renderGlyph(char32_t c, GlyphBitmap& out) { return false; }
    // Distance from the line's top to the baseline.
    virtual float getAscender() const { return 0; }
    // How far a character the font has no letter for moves the pen: a
    // character map keeps its cell, blank, so the text keeps its length.
    virtual float getBlankAdvance() const { return 0; }
};

} // namespace cocos2d
