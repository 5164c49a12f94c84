#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace cocos2d {

// One character of a bitmap font, as its .fnt file describes it.
struct BMFontDef
{
    char32_t charID = 0;
    Rect rect;        // in its page image, pixels, top-left origin
    short xOffset = 0; // pen position to the quad's left edge
    short yOffset = 0; // line top down to the quad's top edge
    short xAdvance = 0;
    int page = 0;
};

struct BMFontPadding
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A parsed BMFont text file (.fnt): info, common, page, char and kerning
// lines. The file is untrusted: numbers are range-checked, bad lines are
// skipped with a log line, and a file without a usable common line or page
// is refused.
class BMFontConfiguration : public Ref
{
public:
    static constexpr int kMaxPages = 64;
    static constexpr int kMaxImageSide = 16384;
    static constexpr long kMaxFileSize = 8L * 1024 * 1024;

    // Cached by full path and owned by the cache (retain it to keep it past
    // removeFromCache); null with one log line when unusable.
    static BMFontConfiguration* create(const std::string& fntFile);
    // Parses `text` (the .fnt's contents); page files resolve against `fntFullPath`.
    // Owned by the caller (reference count 1), null when unusable.
    static BMFontConfiguration* parse(const std::string& text, const std::string& fntFullPath);
    static void removeFromCache(const std::string& fntFile);
    static void purgeCache();

    int getCommonHeight() const { return _commonHeight; }
    int getBase() const { return _base; }
    int getFontSize() const { return _fontSize; }
    const std::string& getFontName() const { return _fontName; }
    const BMFontPadding& getPadding() const { return _padding; }
    // Full paths of the page images, by page id.
    const std::vector<std::string>& getPageFiles() const { return _pageFiles; }
    // The first page's image, the atlas name of a one-page font.
    const std::string& getAtlasName() const;
    int getScaleW() const { return _scaleW; }
    int getScaleH() const { return _scaleH; }

    const std::unordered_map<char32_t, BMFontDef>& getFontDefDictionary() const { return _fontDefs; }
    const std::set<char32_t>& getCharacterSet() const { return _characterSet; }
    int getKerningAmount(char32_t first, char32_t second) const;
    size_t getKerningCount() const { return _kerning.size(); }

private:
    BMFontConfiguration() = default;
    bool parseText(const std::string& text, const std::string& fntFullPath);

    int _commonHeight = 0;
    int _base = 0;
    int _fontSize = 0;
    int _scaleW = 0, _scaleH = 0;
    std::string _fontName;
    BMFontPadding _padding;
    std::vector<std::string> _pageFiles;
    std::unordered_map<char32_t, BMFontDef> _fontDefs;
    std::set<char32_t> _characterSet;
    std::unordered_map<uint64_t, int> _kerning;
};

} // namespace cocos2d
