/*
 * Keeps one texture per page of a font atlas in step with the atlas's pixels. forAtlas() attaches
 * a single such object to an atlas, uploads the pages that exist and registers a callback for
 * later changes. Both routes end in pageChanged(), which loads an image page through the texture
 * cache, or copies the changed pixels into a scratch buffer and updates or replaces the texture.
 * Each filled slot owns one reference to its texture.
 */
#include "engine/renderer/FontAtlasTextures.h"

#include <algorithm>
#include <cmath>

#include "engine/renderer/RendererServices.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/text/FontAtlas.h"

namespace cocos2d {

FontAtlasTextures* FontAtlasTextures::forAtlas(FontAtlas* atlas, Texture2D* pageZero)
{
    if (!atlas)
        return nullptr;
    // An atlas that already has its textures returns them as they are; pageZero is then ignored.
    if (auto* textures = static_cast<FontAtlasTextures*>(atlas->getRendererData()))
        return textures;
    auto* textures = new FontAtlasTextures(atlas);
    // Set before uploadAll(), so that a page backed by an image file finds its slot filled and is
    // not loaded again.
    if (pageZero)
        textures->setTexture(0, pageZero);
    atlas->setRendererData(textures);
    textures->release(); // the atlas holds it
    // The lambda captures a plain pointer and holds no reference; it relies on the atlas keeping
    // the object alive.
    atlas->setPageChangedCallback([textures](int page, const Rect& changed) { textures->pageChanged(page, changed); });
    textures->uploadAll();
    return textures;
}

FontAtlasTextures::~FontAtlasTextures()
{
    for (Texture2D* texture : _textures)
        CC_SAFE_RELEASE(texture);
}

Texture2D* FontAtlasTextures::getTexture(int page) const
{
    return page >= 0 && page < static_cast<int>(_textures.size()) ? _textures[static_cast<size_t>(page)] : nullptr;
}

void FontAtlasTextures::setTexture(int page, Texture2D* texture)
{
    if (page < 0)
        return;
    // Pages may arrive out of order: setting page 3 when there is one slot makes four, with 1 and
    // 2 null.
    if (page >= static_cast<int>(_textures.size()))
        _textures.resize(static_cast<size_t>(page) + 1, nullptr);
    // Retain before release: if the same texture is set again, releasing first could destroy it.
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(_textures[static_cast<size_t>(page)]);
    _textures[static_cast<size_t>(page)] = texture;
}

void FontAtlasTextures::uploadAll()
{
    for (int page = 0; page < _atlas->getPageCount(); ++page) {
        const FontAtlas::Page& p = _atlas->getPage(page);
        pageChanged(page, Rect(0, 0, static_cast<float>(p.width), static_cast<float>(p.height)));
    }
}

void FontAtlasTextures::pageChanged(int page, const Rect& changed)
{
    const FontAtlas::Page& p = _atlas->getPage(page);
    if (page >= static_cast<int>(_textures.size()))
        _textures.resize(static_cast<size_t>(page) + 1, nullptr);
    // A reference into the vector; it stays valid through setTexture() below because the slot
    // exists by now and no resize follows.
    Texture2D*& texture = _textures[static_cast<size_t>(page)];

    if (!p.imageFile.empty()) {
        // The picture of an image page comes from its file, so once loaded it needs no update.
        if (texture)
            return;
        Texture2D* image = nullptr;
        if (auto* cache = services::textureCache())
            image = cache->getTextureForKey(p.imageFile) ? cache->getTextureForKey(p.imageFile)
                                                          : cache->addImage(p.imageFile);
        setTexture(page, image);
        return;
    }

    // Pixel pages: A8 as it is; AI88 pages hold (outline, fill) per pixel but
    // the outline program reads the fill from the colour channels and the
    // outline from alpha, so the pair is swapped on the way up.
    const bool pairs = p.format == FontAtlas::PixelFormat::AI88;
    const int channels = pairs ? 2 : 1;
    // Edges are rounded outwards so that partly touched pixels are included: x 2.3 with width 4.1
    // covers columns 2 up to, but not including, 7. Clamping keeps the copy inside the page.
    const int left = std::clamp(static_cast<int>(std::floor(changed.origin.x)), 0, p.width);
    const int top = std::clamp(static_cast<int>(std::floor(changed.origin.y)), 0, p.height);
    const int right = std::clamp(static_cast<int>(std::ceil(changed.origin.x + changed.size.width)), left, p.width);
    const int bottom = std::clamp(static_cast<int>(std::ceil(changed.origin.y + changed.size.height)), top, p.height);
    // Without a texture there is nothing to patch, so the whole page is sent however small the
    // change.
    const bool whole = !texture || (left == 0 && top == 0 && right == p.width && bottom == p.height);
    const int x0 = whole ? 0 : left, y0 = whole ? 0 : top;
    const int w = whole ? p.width : right - left, h = whole ? p.height : bottom - top;
    if (w <= 0 || h <= 0)
        return;

    // Rows are packed without padding. The buffer is a member so that its memory can be reused by
    // the next change.
    _scratch.resize(static_cast<size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y) {
        // For an AI88 page 256 wide, row 3 and column 10 start at byte (3 * 256 + 10) * 2 = 1556.
        const unsigned char* src = p.pixels.data() + (static_cast<size_t>(y0 + y) * p.width + x0) * channels;
        unsigned char* dst = _scratch.data() + static_cast<size_t>(y) * w * channels;
        if (!pairs) {
            std::copy(src, src + w, dst);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            dst[2 * x] = src[2 * x + 1];
            dst[2 * x + 1] = src[2 * x];
        }
    }

    const auto format = pairs ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8;
    // Updating in place requires the same format and size.
    if (texture && texture->getPixelFormat() == format && texture->getPixelsWide() == p.width &&
        texture->getPixelsHigh() == p.height) {
        texture->updateWithData(_scratch.data(), x0, y0, w, h);
        return;
    }
    auto* made = new Texture2D();
    if (made->initWithData(_scratch.data(), static_cast<ssize_t>(_scratch.size()), format, p.width, p.height,
                           Size(static_cast<float>(p.width), static_cast<float>(p.height))))
        setTexture(page, made);
    // Drops the reference from new; setTexture() has taken its own. If initialising failed, this
    // frees the new texture and the slot keeps what it had.
    made->release();
}

} // namespace cocos2d
