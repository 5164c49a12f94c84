/*
 * Packs a font's glyphs into pages and remembers where each letter landed. For a dynamic font,
 * preparing a text renders each missing letter, optionally turns it into a distance field, finds
 * it a box on a shelf, copies its pixels in and then reports the changed area of each page to the
 * listener. Other fonts register image pages and letter definitions directly. Pages, shelves and
 * dirty rectangles are parallel vectors sharing one index, so a page must be added to all three
 * together.
 */
#include "engine/text/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/Log.h"

namespace cocos2d {
namespace {

// Empty pixels around each glyph, so filtering never bleeds a neighbour in.
constexpr int kPadding = 2;

// Replaces a glyph's coverage by its distance field: each pixel holds its
// distance to the nearest pixel across the edge, 128 on the edge, spread
// `spread` pixels inside and outside.
void toDistanceField(GlyphBitmap& glyph, int spread)
{
    // Empty glyphs such as spaces stay empty instead of growing a border, and two-channel glyphs
    // pass through unchanged.
    if (glyph.width == 0 || glyph.height == 0 || glyph.channels != 1)
        return;
    const int width = glyph.width + 2 * spread, height = glyph.height + 2 * spread;
    // Takes coordinates in the enlarged field and shifts them back to the glyph. Anything beyond
    // the bitmap counts as outside, so shapes touching its border still get an edge there.
    auto inside = [&glyph, spread](int x, int y) {
        x -= spread;
        y -= spread;
        return x >= 0 && y >= 0 && x < glyph.width && y < glyph.height &&
               glyph.pixels[static_cast<size_t>(y) * glyph.width + x] >= 128;
    };
    std::vector<uint8_t> field(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool in = inside(x, y);
            // Starts just beyond the search radius, meaning no opposite pixel was found. With
            // spread 6 that is 37, whose root is capped to 6. The search visits 169 neighbours per
            // pixel, so cost grows with the square of the spread.
            int nearest = spread * spread + 1;
            for (int dy = -spread; dy <= spread; ++dy)
                for (int dx = -spread; dx <= spread; ++dx)
                    if (dx * dx + dy * dy < nearest && inside(x + dx, y + dy) != in)
                        nearest = dx * dx + dy * dy;
            // The edge lies halfway between two pixels, hence the half. With spread 6, pixels
            // beside the edge become 138 inside and 117 outside, and those with no edge in reach
            // become 244 and 11.
            const float distance = std::min(std::sqrt(static_cast<float>(nearest)), static_cast<float>(spread)) - 0.5f;
            const float signedDistance = in ? distance : -distance;
            field[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::clamp(128.0f + signedDistance / spread * 127.0f, 0.0f, 255.0f));
        }
    glyph.pixels.swap(field);
    glyph.width = width;
    glyph.height = height;
    // The bitmap grew by the spread on every side, so its origin moves out by as much and the
    // shape stays in place on the line.
    glyph.left -= spread;
    glyph.top += spread;
}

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
    // Switching back to A8 later does not restore the distance field; it has to be enabled again
    // after the format is set.
    if (format != PixelFormat::A8)
        _distanceField = false;
}

void FontAtlas::setPageSize(int side)
{
    _pageSize = std::clamp(side, kMinPageSize, kMaxPageSize);
}

const FontLetterDefinition* FontAtlas::findLetterDefinition(char32_t c) const
{
    auto it = _letters.find(c);
    return it == _letters.end() ? nullptr : &it->second;
}

// Returns false both for a letter never seen, with a default definition in out, and for one
// remembered as unrenderable, with the stored definition.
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
    // An empty rectangle: an image page has no pixels to report, and its empty pixel buffer makes
    // allocate pass over it.
    _dirty.push_back({0, 0, 0, 0});
    return static_cast<int>(_pages.size()) - 1;
}

int FontAtlas::addPixelPage()
{
    Page page;
    page.width = _pageSize;
    page.height = _pageSize;
    page.format = _format;
    page.pixels.assign(static_cast<size_t>(_pageSize) * _pageSize * (_format == PixelFormat::AI88 ? 2 : 1), 0);
    _pages.push_back(std::move(page));
    _shelves.emplace_back();
    _dirty.push_back({0, 0, _pageSize, _pageSize}); // a new page reports its whole area
    return static_cast<int>(_pages.size()) - 1;
}

int FontAtlas::allocate(int w, int h, int& x, int& y)
{
    // Guarantees that a page added below can hold the box; otherwise the loop would add useless
    // pages up to the limit.
    if (w > _pageSize || h > _pageSize)
        return -1;
    // Searches from the first page each time, so small glyphs still fill gaps in older pages. The
    // loop ends only by returning: a box is found, or the page limit, which counts image pages
    // too, is reached.
    for (size_t p = 0;; ++p) {
        if (p == _pages.size()) {
            if (static_cast<int>(_pages.size()) >= kMaxPages)
                return -1;
            addPixelPage();
        }
        if (_pages[p].pixels.empty())
            continue; // an image page
        const int side = _pages[p].width; // pages made before a size change keep theirs
        if (w > side || h > side)
            continue;
        std::vector<Shelf>& shelves = _shelves[p];
        // The lowest shelf that takes the box without wasting half its height.
        Shelf* best = nullptr;
        // For a box 20 high, shelves from 20 to 32 high qualify, and the lowest of them wins.
        for (Shelf& shelf : shelves)
            if (shelf.height >= h && shelf.height <= h + h / 2 + kPadding && shelf.x + w <= side &&
                (!best || shelf.height < best->height))
                best = &shelf;
        if (!best) {
            // Shelves are stacked downwards without gaps, so the last one's bottom is where the
            // free area starts.
            int top = shelves.empty() ? 0 : shelves.back().y + shelves.back().height;
            if (top + h <= _pages[p].height) {
                shelves.push_back({top, h, 0});
                best = &shelves.back();
            } else {
                for (Shelf& shelf : shelves) // a taller shelf rather than a new page
                    if (shelf.height >= h && shelf.x + w <= side && (!best || shelf.height < best->height))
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

// Does no clipping: the caller must pass a position from allocate where the whole glyph fits.
void FontAtlas::blit(int pageIndex, int x, int y, const GlyphBitmap& glyph)
{
    Page& page = _pages[static_cast<size_t>(pageIndex)];
    // Uses the page's own format, since the atlas's format may have changed after the page was
    // made.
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
    // Grows one bounding rectangle per page, which may also cover untouched pixels between glyphs.
    // An empty rectangle is replaced, not merged, or its zero corner would stretch the area to the
    // page's origin.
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
    // True here means only that there is nothing to render; letters of the text may still be
    // unknown to the atlas.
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
            if (_distanceField)
                toDistanceField(glyph, kDistanceFieldSpread);
            def.validDefinition = true;
            def.xAdvance = glyph.advance;
            def.offsetX = static_cast<float>(glyph.left);
            // Converts a distance above the baseline into one below the line's top: ascender 30
            // and top 22 give 8.
            def.offsetY = ascender - static_cast<float>(glyph.top);
            def.width = static_cast<float>(glyph.width);
            def.height = static_cast<float>(glyph.height);
            if (glyph.width > 0 && glyph.height > 0) {
                int x = 0, y = 0;
                // The box includes padding on both sides, while U, V and the quad size describe
                // the glyph alone.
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
            // Cleared before the callback and even when no listener is set, so a change is not
            // reported again by a later call.
            dirty = {0, 0, 0, 0};
            if (_pageChanged)
                _pageChanged(static_cast<int>(p), changed);
        }
    }
    return allPlaced;
}

} // namespace cocos2d
