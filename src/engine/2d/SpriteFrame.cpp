/*
 * Keeps a frame's geometry in two units at once: each rect, offset and size setter stores the
 * value it is given and derives the point or pixel twin with the content scale factor of that
 * moment. The create functions pass a new frame, with the result of its init, to
 * autoreleaseIfInitialised. The inits check their numbers before changing a field, then go through
 * the setters. A frame made from a file name holds no texture until getTexture is called.
 */
#include "engine/2d/SpriteFrame.h"

#include <cstdio>

#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {
namespace {

// Read afresh on each call, so a later change of the factor leaves the twins already computed as
// they are until a setter runs again.
float scale()
{
    return Director::getInstance()->getContentScaleFactor();
}

// Origin and size scale alike: with a factor of 2, a rect at (10, 5) of 30 by 20 becomes one at
// (20, 10) of 60 by 40.
Rect scaled(const Rect& r, float s)
{
    return Rect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

} // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    auto* frame = new SpriteFrame();
    return autoreleaseIfInitialised(frame, frame->initWithTextureFilename(filename, rect));
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    return autoreleaseIfInitialised(frame,
                                    frame->initWithTextureFilename(filename, rect, rotated, offset, originalSize));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    auto* frame = new SpriteFrame();
    return autoreleaseIfInitialised(frame, frame->initWithTexture(texture, rect));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    return autoreleaseIfInitialised(frame, frame->initWithTexture(texture, rect, rotated, offset, originalSize));
}

SpriteFrame::~SpriteFrame()
{
    CC_SAFE_RELEASE(_texture);
}

// The short form describes an untrimmed image: not rotated, no offset, and an original size equal
// to the rect's own.
bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false, Vec2::ZERO, rect.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize)
{
    if (!acceptFinite("SpriteFrame initWithTexture", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, offset.x,
                                           offset.y, originalSize.width, originalSize.height}))
        return false;
    setTexture(texture);
    _rotated = rotated;
    setRect(rect);
    setOffset(offset);
    setOriginalSize(originalSize);
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect)
{
    return initWithTextureFilename(filename, rect, false, Vec2::ZERO, rect.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize)
{
    if (!acceptFinite("SpriteFrame initWithTextureFilename", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, offset.x,
                                           offset.y, originalSize.width, originalSize.height}))
        return false;
    // A texture left from an earlier init must go, since getTexture would return it instead of
    // loading the new file.
    CC_SAFE_RELEASE_NULL(_texture);
    _textureFilename = filename;
    _rotated = rotated;
    setRect(rect);
    setOffset(offset);
    setOriginalSize(originalSize);
    return true;
}

std::string SpriteFrame::getDescription() const
{
    // A long file name can use up the 160 characters; snprintf then cuts the end of the text but
    // still terminates it.
    char text[160];
    std::snprintf(text, sizeof text, "<SpriteFrame | Texture=%s, Rect = (%g,%g,%g,%g)> rotated:%d offset=(%g,%g)",
                  _textureFilename.c_str(), _rect.origin.x, _rect.origin.y, _rect.size.width, _rect.size.height,
                  _rotated ? 1 : 0, _offset.x, _offset.y);
    return text;
}

void SpriteFrame::setRect(const Rect& rect)
{
    if (!acceptFinite("SpriteFrame setRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    _rect = rect;
    _rectInPixels = scaled(rect, scale());
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    if (!acceptFinite("SpriteFrame setRectInPixels", {rectInPixels.origin.x, rectInPixels.origin.y,
                                                      rectInPixels.size.width, rectInPixels.size.height}))
        return;
    _rectInPixels = rectInPixels;
    _rect = scaled(rectInPixels, 1.0f / scale());
}

void SpriteFrame::setOffset(const Vec2& offset)
{
    if (!acceptFinite("SpriteFrame setOffset", {offset.x, offset.y}))
        return;
    _offset = offset;
    _offsetInPixels = offset * scale();
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    if (!acceptFinite("SpriteFrame setOffsetInPixels", {offsetInPixels.x, offsetInPixels.y}))
        return;
    _offsetInPixels = offsetInPixels;
    _offset = offsetInPixels * (1.0f / scale());
}

void SpriteFrame::setOriginalSize(const Size& size)
{
    if (!acceptFinite("SpriteFrame setOriginalSize", {size.width, size.height}))
        return;
    _originalSize = size;
    _originalSizeInPixels = Size(size.width * scale(), size.height * scale());
}

void SpriteFrame::setOriginalSizeInPixels(const Size& sizeInPixels)
{
    if (!acceptFinite("SpriteFrame setOriginalSizeInPixels", {sizeInPixels.width, sizeInPixels.height}))
        return;
    _originalSizeInPixels = sizeInPixels;
    _originalSize = Size(sizeInPixels.width / scale(), sizeInPixels.height / scale());
}

Texture2D* SpriteFrame::getTexture()
{
    // A failed load leaves _texture null, so the next call tries the file again. After a success
    // the frame's own retain keeps the texture alive even if the texture cache lets go of it.
    if (!_texture && !_textureFilename.empty()) {
        _texture = Director::getInstance()->getTextureCache()->addImage(_textureFilename);
        CC_SAFE_RETAIN(_texture);
    }
    return _texture;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    if (texture == _texture)
        return;
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(_texture);
    _texture = texture;
}

// Copies through the pixel setters, so pixel values carry over and points are derived again with
// the present factor: 100 pixels made from 50 points at a factor of 2 become 25 points if the
// factor is now 4. An unloaded texture stays unloaded, and the copy loads it from the file name on
// its own getTexture call. The copy is autoreleased, so a caller that keeps it must retain it.
SpriteFrame* SpriteFrame::clone() const
{
    auto* copy = new SpriteFrame();
    copy->_textureFilename = _textureFilename;
    copy->setTexture(_texture);
    copy->_rotated = _rotated;
    copy->setRectInPixels(_rectInPixels);
    copy->setOffsetInPixels(_offsetInPixels);
    copy->setOriginalSizeInPixels(_originalSizeInPixels);
    copy->autorelease();
    return copy;
}

} // namespace cocos2d
