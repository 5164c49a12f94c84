#include "engine/text/FontAtlas.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Log.h"

namespace cocos2d {
namespace {

// Empty pixels around each glyph, so filtering never bleeds a neighbour in.
constexpr int kPadding = 2;

} // namespace

FontAtlas::FontAtlas(Font* font) : _font(font)
{
    CC_SAFE_RETAIN(_font);
}

FontAtlas::~FontAtlas()
{
    CC_SAFE_RELEASE(_font);
}

void FontAtlas::setPixelFormat(PixelFormat format)
{
    _format = format;
}

const FontLetterDefinition* FontAtlas::findLetterDefinition(char32_t c) const
{
    auto it = _letters.find(c);
    return it == _letters.end() ? nullptr : &it->second;
}

bool FontAtlas::getLetterDefinitionForChar(char32_t c, FontLetterDefinition& out) const
{
    const FontLetterDefinition* found = findLetterDefinition(c);
    if (!found) {
        out = FontLetterDefinition();
        return false;
    }
    out = *found;
    return found->validDefinition;
}

void FontAtlas::addLetterDefinition(char32_t c, const FontLetterDefinition& definition)
{
    _letters[c] = definition;
}

int FontAtlas::addImagePage(const std::string& imageFile, int width, int height)
{
    Page page;
    page.width = width;
    page.height = height;
    page.imageFile = imageFile;
    _pages.push_back(std::move(page));
    _shelves.emplace_back();
    _dirty.push_back({0, 0, 0, 0});
    return static_cast<int>(_pages.size()) - 1;
}

int FontAtlas::addPixelPage()
{
    Page page;
    page.width = kPageSize;
    page.height = kPageSize;
    page.format = _format;
    page.pixels.assign(static_cast<size_t>(kPageSize) * kPageSize * (_format == PixelFormat::AI88 ? 2 : 1), 0);
    _pages.push_back(std::move(page));
    _shelves.emplace_back();
    _dirty.push_back({0, 0, kPageSize, kPageSize}); // a new page reports its whole area
    return static_cast<int>(_pages.size()) - 1;
}

int FontAtlas::allocate(int w, int h, int& x, int& y)
{
    if (w > kPageSize || h > kPageSize)
        return -1;
    for (size_t p = 0;; ++p) {
        if (p == _pages.size()) {
            if (static_cast<int>(_pages.size()) >= kMaxPages)
                return -1;
            addPixelPage();
        }
        if (_pages[p].pixels.empty())
            continue; // an image page
        std::vector<Shelf>& shelves = _shelves[p];
        // The lowest shelf that takes the box without wasting half its height.
        Shelf* best = nullptr;
        for (Shelf& shelf : shelves)
            if (shelf.height >= h && shelf.height <= h + h / 2 + kPadding && shelf.x + w <= kPageSize &&
                (!best || shelf.height < best->height))
                best = &shelf;
        if (!best) {
            int top = shelves.empty() ? 0 : shelves.back().y + shelves.back().height;
            if (top + h <= kPageSize) {
                shelves.push_back({top, h, 0});
                best = &shelves.back();
            } else {
                for (Shelf& shelf : shelves) // a taller shelf rather than a new page
                    if (shelf.height >= h && shelf.x + w <= kPageSize && (!best || shelf.height < best->height))
                        best = &shelf;
            }
        }
        if (best) {
            x = best->x;
            y = best->y;
            best->x += w;
            return static_cast<int>(p);
        }
    }
}

void FontAtlas::blit(int pageIndex, int x, int y, const GlyphBitmap& glyph)
{
    Page& page = _pages[static_cast<size_t>(pageIndex)];
    const int pageChannels = page.format == PixelFormat::AI88 ? 2 : 1;
    for (int row = 0; row < glyph.height; ++row) {
        uint8_t* dst = page.pixels.data() + (static_cast<size_t>(y + row) * page.width + x) * pageChannels;
        const uint8_t* src = glyph.pixels.data() + static_cast<size_t>(row) * glyph.width * glyph.channels;
        if (pageChannels == glyph.channels) {
            std::memcpy(dst, src, static_cast<size_t>(glyph.width) * pageChannels);
        } else {
            for (int col = 0; col < glyph.width; ++col) // a one-channel glyph in a two-channel page
                for (int ch = 0; ch < pageChannels; ++ch)
                    dst[col * pageChannels + ch] = src[col * glyph.channels + std::min(ch, glyph.channels - 1)];
        }
    }
    Dirty& dirty = _dirty[static_cast<size_t>(pageIndex)];
    if (dirty.right <= dirty.left || dirty.bottom <= dirty.top) {
        dirty = {x, y, x + glyph.width, y + glyph.height};
    } else {
        dirty.left = std::min(dirty.left, x);
        dirty.top = std::min(dirty.top, y);
        dirty.right = std::max(dirty.right, x + glyph.width);
        dirty.bottom = std::max(dirty.bottom, y + glyph.height);
    }
}

bool FontAtlas::prepareLetterDefinitions(const std::u32string& text)
{
    if (!_font || !_font->isDynamic())
        return true;
    bool allPlaced = true;
    const float ascender = _font->getAscender();
    GlyphBitmap glyph;
    for (char32_t c : text) {
        if (c == '\n' || c == '\r' || _letters.count(c))
            continue;
        FontLetterDefinition def;
        if (_font->renderGlyph(c, glyph)) {
            def.validDefinition = true;
            def.xAdvance = glyph.advance;
            def.offsetX = static_cast<float>(glyph.left);
            def.offsetY = ascender - static_cast<float>(glyph.top);
            def.width = static_cast<float>(glyph.width);
            def.height = static_cast<float>(glyph.height);
            if (glyph.width > 0 && glyph.height > 0) {
                int x = 0, y = 0;
                int page = allocate(glyph.width + 2 * kPadding, glyph.height + 2 * kPadding, x, y);
                if (page >= 0) {
                    blit(page, x + kPadding, y + kPadding, glyph);
                    def.U = static_cast<float>(x + kPadding);
                    def.V = static_cast<float>(y + kPadding);
                    def.textureID = page;
                } else {
                    // Keep the advance so the layout stays right; nothing to draw.
                    def.width = def.height = 0;
                    allPlaced = false;
                    if (!_warnedFull) {
                        log("-----FontAtlas: no room for more glyphs (%d pages)----", kMaxPages);
                        _warnedFull = true;
                    }
                }
            }
        }
        _letters.emplace(c, def); // an unrenderable letter is remembered too, never retried
    }
    for (size_t p = 0; p < _dirty.size(); ++p) {
        Dirty& dirty = _dirty[p];
        if (dirty.right > dirty.left && dirty.bottom > dirty.top) {
            Rect changed(static_cast<float>(dirty.left), static_cast<float>(dirty.top),
                         static_cast<float>(dirty.right - dirty.left), static_cast<float>(dirty.bottom - dirty.top));
            dirty = {0, 0, 0, 0};
            if (_pageChanged)
                _pageChanged(static_cast<int>(p), changed);
        }
    }
    return allPlaced;
}

} // namespace cocos2d
