#pragma once

#include <string>
#include <unordered_map>

#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

class FontAtlas;

// Shares one atlas per font, size, outline and distance-field setting among
// every label that shows it. Each getter hands the caller one reference
// (null with one log line when the font is unusable); the caller gives it
// back with releaseFontAtlas, and the atlas leaves the cache with its last
// holder. Main thread only.
class FontAtlasCache
{
public:
    // A font file found through FileUtils.
    static FontAtlas* getFontAtlasTTF(const std::string& fontFile, float fontSize, int outlineSize = 0,
                                      bool distanceFieldEnabled = false);
    // A system font by family name (or a font file name), through fontconfig.
    static FontAtlas* getFontAtlasSystem(const std::string& family, float fontSize, int outlineSize = 0);
    static FontAtlas* getFontAtlasFNT(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& plistFile);
    static FontAtlas* getFontAtlasCharMap(const std::string& imageFile, int itemWidth, int itemHeight,
                                          int startCharMap);
    // A character map whose image is loaded elsewhere (a texture), by its key and size.
    static FontAtlas* getFontAtlasCharMap(const std::string& imageKey, const Size& imageSize, int itemWidth,
                                          int itemHeight, int startCharMap);

    // Gives back one reference; true when that was the last one and the
    // atlas is gone.
    static bool releaseFontAtlas(FontAtlas* atlas);
    // Number of atlases in use.
    static size_t count();
};

} // namespace cocos2d
