#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"
#include "engine/text/Font.h"

namespace cocos2d {

// Where one letter sits in its atlas page and how it stands on the line.
struct FontLetterDefinition
{
    float U = 0, V = 0;          // top-left corner in the page, pixels
    float width = 0, height = 0; // quad size, pixels
    float offsetX = 0;           // pen position to the quad's left edge
    float offsetY = 0;           // line top down to the quad's top edge
    float xAdvance = 0;
    int textureID = -1; // page; -1 when there is nothing to draw (spaces)
    bool validDefinition = false;
};

// The letters of one font at one size, in pages. Pages of a dynamic font are
// CPU-side coverage bitmaps filled on demand; pages of a bitmap font or a
// character map name their image file. Uploading pages to textures is the
// renderer's concern: it listens through the page-changed callback.
class FontAtlas : public Ref
{
public:
    enum class PixelFormat { A8, AI88 }; // AI88: outline coverage, then fill coverage

    struct Page
    {
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::A8;
        std::vector<uint8_t> pixels; // rows top to bottom; empty for image pages
        std::string imageFile;       // full path of an image page
    };

    // Called once per changed page after letters were added: the page index
    // and the changed rectangle in pixels (top-left origin). A new page
    // reports its whole area. One listener, the owner of the atlas's
    // textures: set late, it uploads the pages as they are, then follows.
    using PageChangedCallback = std::function<void(int page, const Rect& changed)>;

    static constexpr int kMinPageSize = 128;
    static constexpr int kMaxPageSize = 1024;
    static constexpr int kMaxPages = 16;
    // Pixels around each glyph of a distance-field atlas, where the field fades out.
    static constexpr int kDistanceFieldSpread = 6;

    // Retains `font`.
    explicit FontAtlas(Font* font);
    ~FontAtlas() override;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    Font* getFont() const { return _font; }

    // Renders and packs every letter of `text` the atlas lacks (dynamic
    // fonts). False when some letter could not be placed.
    bool prepareLetterDefinitions(const std::u32string& text);
    bool getLetterDefinitionForChar(char32_t c, FontLetterDefinition& out) const;
    // Direct access for hot loops: null when the letter is unknown; valid
    // as long as the atlas.
    const FontLetterDefinition* findLetterDefinition(char32_t c) const;
    void addLetterDefinition(char32_t c, const FontLetterDefinition& definition);

    float getLineHeight() const { return _lineHeight; }
    void setLineHeight(float lineHeight) { _lineHeight = lineHeight; }

    int getPageCount() const { return static_cast<int>(_pages.size()); }
    const Page& getPage(int index) const { return _pages.at(static_cast<size_t>(index)); }
    // An image-backed page (bitmap fonts, character maps); its index.
    int addImagePage(const std::string& imageFile, int width, int height);

    void setPageChangedCallback(PageChangedCallback callback) { _pageChanged = std::move(callback); }
    // The format of pages made from now on; dynamic fonts with an outline use AI88.
    void setPixelFormat(PixelFormat format);
    PixelFormat getPixelFormat() const { return _format; }
    // Side of the pixel pages made from now on, within [kMinPageSize, kMaxPageSize].
    void setPageSize(int side);
    int getPageSize() const { return _pageSize; }
    // Glyphs rendered from now on are stored as distance fields: 255 deep
    // inside, 128 on the edge, near 0 at kDistanceFieldSpread pixels outside.
    // One-channel atlases only.
    void setDistanceFieldEnabled(bool enabled) { _distanceField = enabled && _format == PixelFormat::A8; }
    bool isDistanceFieldEnabled() const { return _distanceField; }

private:
    struct Shelf
    {
        int y, height, x;
    };
    struct Dirty
    {
        int left, top, right, bottom;
    };

    // Finds room for a w×h box; page index, or -1 when every page is full.
    int allocate(int w, int h, int& x, int& y);
    int addPixelPage();
    void blit(int page, int x, int y, const GlyphBitmap& glyph);

    Font* _font;
    float _lineHeight = 0;
    bool _distanceField = false;
    PixelFormat _format = PixelFormat::A8;
    int _pageSize = kMaxPageSize;
    std::unordered_map<char32_t, FontLetterDefinition> _letters;
    std::vector<Page> _pages;
    std::vector<std::vector<Shelf>> _shelves; // per pixel page
    std::vector<Dirty> _dirty;                // per page, since the last report
    PageChangedCallback _pageChanged;
    bool _warnedFull = false;
};

} // namespace cocos2d
