#pragma once

#include <string>

namespace cocos2d {

enum class GlyphCollection { DYNAMIC, NEHE, ASCII, CUSTOM };

// How a label renders a TrueType font. `customGlyphs` is a plain pointer: its
// owner keeps the text alive while the configuration is used.
typedef struct _ttfConfig
{
    std::string fontFilePath;
    float fontSize;
    GlyphCollection glyphs;
    const char* customGlyphs;
    bool distanceFieldEnabled;
    int outlineSize;

    _ttfConfig(const std::string& filePath = "", float size = 12,
               GlyphCollection glyphCollection = GlyphCollection::DYNAMIC, const char* customGlyphCollection = nullptr,
               bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath), fontSize(size), glyphs(glyphCollection), customGlyphs(customGlyphCollection),
          distanceFieldEnabled(useDistanceField), outlineSize(outline)
    {
    }
} TTFConfig;

} // namespace cocos2d
