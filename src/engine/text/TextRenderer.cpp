/*
 * Rasterises a string on the CPU: the layout places letters from a cached glyph atlas, their
 * coverage goes into two float planes, and the planes are composited into RGBA bytes as shadow,
 * stroke and fill, in that order. The layout has y up and the bitmap y down, so letter positions
 * and the shadow offset are flipped on the way. The output is reset at the start and filled after
 * the last refusal, so a false return leaves it empty.
 */
#include "engine/text/TextRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/TextLayout.h"

namespace cocos2d {
namespace {

// Coverage planes the size of the bitmap.
struct Plane
{
    int width = 0, height = 0;
    std::vector<float> v;

    Plane(int w, int h) : width(w), height(h), v(static_cast<size_t>(w) * h, 0.0f) {}
    // Unchecked, unlike get(): the caller keeps x and y inside the plane. get() reads zero
    // outside, which lets the blur and the shadow shift run past the edges.
    float& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    float get(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : v[static_cast<size_t>(y) * width + x];
    }
};

// Separable box blur of the given radius, in place.
void boxBlur(Plane& plane, int radius)
{
    if (radius <= 0)
        return;
    std::vector<float> tmp(plane.v.size());
    // The divisor stays the full window even at the borders, where the outside counts as zero:
    // radius 2 averages 5 samples, so ink at an edge fades instead of brightening.
    const float norm = 1.0f / (2 * radius + 1);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += plane.get(x + k, y);
            tmp[static_cast<size_t>(y) * plane.width + x] = sum * norm;
        }
    // The column pass must read the row pass's result. The swap also hands tmp the old values,
    // which the second pass overwrites completely.
    plane.v.swap(tmp);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += plane.get(x, y + k);
            tmp[static_cast<size_t>(y) * plane.width + x] = sum * norm;
        }
    plane.v.swap(tmp);
}

// Straight colour `rgb` at `alpha` over the premultiplied pixel `dst`.
void over(uint8_t* dst, const Color3B& rgb, float alpha)
{
    if (alpha <= 0)
        return;
    alpha = std::min(alpha, 1.0f);
    // The colour is multiplied by alpha here while dst already carries its own, so dst is scaled
    // by the remainder alone. Red 200 at 0.5 over a stored 100 gives 150. Both weights sum to 1,
    // so the results stay within a byte.
    const float keep = 1 - alpha;
    dst[0] = static_cast<uint8_t>(std::lround(rgb.r * alpha + dst[0] * keep));
    dst[1] = static_cast<uint8_t>(std::lround(rgb.g * alpha + dst[1] * keep));
    dst[2] = static_cast<uint8_t>(std::lround(rgb.b * alpha + dst[2] * keep));
    dst[3] = static_cast<uint8_t>(std::lround(255 * alpha + dst[3] * keep));
}

} // namespace

bool renderStringToBitmap(const std::string& text, const FontDefinition& definition, TextBitmap& out,
                          const Color3B& shadowColor)
{
    out = TextBitmap();
    const FontStroke& stroke = definition._stroke;
    // Rounded up to whole pixels, so a stroke of 2.5 asks for an atlas with outline 3; the same
    // number pads the bitmap below. Zero means no stroke at all.
    const int outline = stroke._strokeEnabled && stroke._strokeSize > 0
                            ? static_cast<int>(std::ceil(std::min(stroke._strokeSize, 64.0f)))
                            : 0;
    FontAtlas* atlas = FontAtlasCache::getFontAtlasSystem(definition._fontName,
                                                          static_cast<float>(definition._fontSize), outline);
    if (!atlas)
        return false;
    TextLayout layout;
    layout.setFontAtlas(atlas);
    layout.setString(text);
    TextLayoutSettings& settings = layout.settings();
    settings.hAlignment = definition._alignment;
    settings.vAlignment = definition._vertAlignment;
    settings.dimensions = definition._dimensions;
    settings.enableWrap = definition._enableWrap;
    // The definition holds a plain int, so a value outside the enum is ignored and the layout
    // keeps its default overflow.
    if (definition._overflow >= 0 && definition._overflow <= static_cast<int>(LabelOverflow::RESIZE_HEIGHT))
        settings.overflow = static_cast<LabelOverflow>(definition._overflow);
    layout.layout();
    if (layout.getScale() < 1) {
        // Shrunk text draws crisper from glyphs rendered at the smaller size.
        const float smaller = std::floor(definition._fontSize * layout.getScale());
        if (smaller >= 1)
            if (FontAtlas* small = FontAtlasCache::getFontAtlasSystem(definition._fontName, smaller, outline)) {
                layout.setFontAtlas(small);
                // Page numbers and rectangles of the new layout refer to the small atlas, so the
                // copy loop must read from that one too.
                atlas = small;
                layout.layout();
            }
    }

    const Size& content = layout.getContentSize();
    // A layout with no finite size (or one past any texture) renders nothing;
    // written so that NaN fails it too.
    constexpr float kLargestBox = 16777216.f;
    if (!(content.width < kLargestBox && content.height < kLargestBox))
        return false;
    const int boxWidth = static_cast<int>(std::ceil(content.width));
    const int boxHeight = static_cast<int>(std::ceil(content.height));
    if (boxWidth <= 0 || boxHeight <= 0)
        return false;

    const FontShadow& shadow = definition._shadow;
    const int shadowX = shadow._shadowEnabled ? static_cast<int>(std::lround(shadow._shadowOffset.width)) : 0;
    // The offset is given with y up: a height of -3 becomes 3 rows downwards and widens the bottom
    // padding.
    const int shadowY = shadow._shadowEnabled ? -static_cast<int>(std::lround(shadow._shadowOffset.height)) : 0; // y down
    const int blur = shadow._shadowEnabled ? static_cast<int>(std::lround(std::clamp(shadow._shadowBlur, 0.0f, 32.0f))) : 0;
    // The blur spreads both ways, the offset one way. With outline 2, shadowX 3 and blur 4 the
    // left side gets 6 pixels and the right side 9.
    const int padLeft = outline + std::max(0, -shadowX) + blur, padRight = outline + std::max(0, shadowX) + blur;
    const int padTop = outline + std::max(0, -shadowY) + blur, padBottom = outline + std::max(0, shadowY) + blur;
    const long width = static_cast<long>(boxWidth) + padLeft + padRight;
    const long height = static_cast<long>(boxHeight) + padTop + padBottom;
    // Checked before the planes and the output are allocated. The box sides were bounded above, so
    // neither the int casts nor these sums overflow.
    if (width > 16384 || height > 16384) {
        log("-----renderStringToBitmap: text of %ldx%ld pixels refused----", width, height);
        return false;
    }

    // Fill and widened-outline coverage from the atlas pages.
    Plane fill(static_cast<int>(width), static_cast<int>(height));
    Plane widened(static_cast<int>(width), static_cast<int>(height));
    for (const LetterRecord& letter : layout.getLetters()) {
        if (!letter.visible || letter.page < 0 || letter.page >= atlas->getPageCount())
            continue;
        const FontAtlas::Page& page = atlas->getPage(letter.page);
        if (page.pixels.empty())
            continue;
        const int channels = page.format == FontAtlas::PixelFormat::AI88 ? 2 : 1;
        const int destWidth = static_cast<int>(std::lround(letter.size.width));
        const int destHeight = static_cast<int>(std::lround(letter.size.height));
        const int left = padLeft + static_cast<int>(std::lround(letter.position.x));
        // The letter's top edge is its y plus its height, measured up from the box's bottom. In a
        // box 40 high, a letter at y 10 and 12 high starts 18 rows below the box's top.
        const int top = padTop + boxHeight - static_cast<int>(std::lround(letter.position.y + letter.size.height));
        // Source pixels per bitmap pixel, for nearest sampling: a glyph 20 wide drawn 10 wide
        // steps by 2, and its last column reads source column 18. The max avoids dividing by zero
        // for a letter rounded to no width.
        const float sx = letter.rectInPage.size.width / std::max(destWidth, 1);
        const float sy = letter.rectInPage.size.height / std::max(destHeight, 1);
        for (int row = 0; row < destHeight; ++row) {
            const int y = top + row;
            if (y < 0 || y >= fill.height)
                continue;
            const int srcY = static_cast<int>(letter.rectInPage.origin.y) + static_cast<int>(row * sy);
            for (int col = 0; col < destWidth; ++col) {
                const int x = left + col;
                if (x < 0 || x >= fill.width)
                    continue;
                const int srcX = static_cast<int>(letter.rectInPage.origin.x) + static_cast<int>(col * sx);
                const uint8_t* px = &page.pixels[(static_cast<size_t>(srcY) * page.width + srcX) * channels];
                // In a two-channel page the first byte is the widened shape and the second the
                // glyph itself. With one channel both indices name the same byte.
                const float outer = px[0] / 255.0f, inner = px[channels - 1] / 255.0f;
                // Glyph rectangles may overlap, so the larger coverage wins; a plain store would
                // let a neighbour's blank margin erase ink.
                fill.at(x, y) = std::max(fill.at(x, y), inner);
                widened.at(x, y) = std::max(widened.at(x, y), outer);
            }
        }
    }

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.boxLeft = padLeft;
    out.boxTop = padTop;
    out.boxWidth = boxWidth;
    out.boxHeight = boxHeight;
    out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    // With a stroke the shadow is cast by the widened shape, otherwise by the bare glyphs.
    const Plane& ink = outline > 0 ? widened : fill;
    if (shadow._shadowEnabled && shadow._shadowOpacity > 0) {
        Plane cast(out.width, out.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                cast.at(x, y) = ink.get(x - shadowX, y - shadowY);
        boxBlur(cast, blur);
        const float opacity = std::min(shadow._shadowOpacity, 1.0f);
        for (size_t i = 0; i < cast.v.size(); ++i)
            over(&out.rgba[i * 4], shadowColor, cast.v[i] * opacity);
    }
    const float strokeAlpha = stroke._strokeAlpha / 255.0f;
    const float fillAlpha = definition._fontAlpha / 255.0f;
    // The planes and the bitmap have the same dimensions, so one index serves them. The stroke
    // covers the whole widened shape, including the part under the fill, and therefore shows
    // through a translucent fill.
    for (size_t i = 0; i < fill.v.size(); ++i) {
        if (outline > 0)
            over(&out.rgba[i * 4], stroke._strokeColor, widened.v[i] * strokeAlpha);
        over(&out.rgba[i * 4], definition._fontFillColor, fill.v[i] * fillAlpha);
    }
    return true;
}

} // namespace cocos2d
