/*
 * Draws an image stretched to a preferred size, as a 4 by 4 vertex grid whose border keeps its
 * size while there is room, or as one plain quad. Creation paths that bring an image end in
 * updateWithSprite, which retains the sprite as texture source and derives the insets, size and
 * blend function. Setters that affect the geometry store their value and set _dirty; draw then
 * lets updateVertices rebuild the mesh before it queues the command. Colour and opacity changes
 * need no rebuild, as updateColors rewrites the existing vertices.
 */
#include "engine/ui/UIScale9Sprite.h"

#include <algorithm>
#include <initializer_list>

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {
namespace ui {

namespace {

// Callers spell out Args because the init functions are overloaded: the listed types select the
// one that the member pointer names.
template <class... Args>
Scale9Sprite* createInitialised(bool (Scale9Sprite::*init)(Args...), Args... args)
{
    auto* sprite = new Scale9Sprite();
    return autoreleaseIfInitialised(sprite, (sprite->*init)(args...));
}

// Two stretches along one axis: the caps keep their size until they no
// longer fit, then shrink in proportion.
void capPositions(float length, float lowCap, float highCap, float out[4])
{
    // With a length of 60 and caps of 40 and 80, k is 0.5: the caps become 20 and 40, the
    // positions 0, 20, 20 and 60, and the middle vanishes. The second test keeps a zero sum from
    // becoming the divisor when the length is negative.
    if (lowCap + highCap > length && lowCap + highCap > 0.0f) {
        const float k = length / (lowCap + highCap);
        lowCap *= k;
        highCap *= k;
    }
    out[0] = 0.0f;
    out[1] = lowCap;
    out[2] = length - highCap;
    out[3] = length;
}

} // namespace

namespace {

// Rects, an offset and a size of a nine-slice image that is no finite number
// are refused with one line naming `who`.
bool acceptGeometry(const char* who, std::initializer_list<Rect> rects, const Vec2& offset = Vec2::ZERO,
                    const Size& size = Size::ZERO)
{
    for (const Rect& rect : rects)
        if (!acceptFinite(who, {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
            return false;
    return acceptFinite(who, {offset.x, offset.y, size.width, size.height});
}

} // namespace

Scale9Sprite* Scale9Sprite::create()
{
    return createInitialised<>(&Scale9Sprite::init);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return createInitialised<const std::string&>(&Scale9Sprite::initWithFile, file);
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return createInitialised<const Rect&, const std::string&>(&Scale9Sprite::initWithFile, capInsets, file);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return createInitialised<const std::string&, const Rect&>(&Scale9Sprite::initWithFile, file, rect);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return createInitialised<const std::string&, const Rect&, const Rect&>(&Scale9Sprite::initWithFile, file, rect,
                                                                           capInsets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return createInitialised<SpriteFrame*>(&Scale9Sprite::initWithSpriteFrame, spriteFrame);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return createInitialised<SpriteFrame*, const Rect&>(&Scale9Sprite::initWithSpriteFrame, spriteFrame, capInsets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    return createInitialised<const std::string&>(&Scale9Sprite::initWithSpriteFrameName, spriteFrameName);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    return createInitialised<const std::string&, const Rect&>(&Scale9Sprite::initWithSpriteFrameName,
                                                              spriteFrameName, capInsets);
}

Scale9Sprite::Scale9Sprite() = default;

Scale9Sprite::~Scale9Sprite()
{
    // Balances the retain in updateWithSprite.
    if (_sprite)
        _sprite->release();
}

bool Scale9Sprite::init()
{
    if (!Node::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return init(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                        const Rect& capInsets)
{
    if (!acceptGeometry("Scale9Sprite init", {rect, capInsets}, offset, originalSize) || !init())
        return false;
    // A null sprite counts as success and leaves a node without an image.
    // resizableSpriteWithCapInsets relies on this when it copies a sprite that has none.
    return !sprite || updateWithSprite(sprite, rect, rotated, offset, originalSize, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    return initWithFile(file, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    if (!acceptGeometry("Scale9Sprite create", {rect, capInsets}))
        return false;
    // A zero rect means the whole file. The sprite's own texture rect is passed on below, so init
    // gets the real size in either case.
    Sprite* sprite = rect.equals(Rect::ZERO) ? Sprite::create(file) : Sprite::create(file, rect);
    if (!sprite)
        return false;
    return init(sprite, sprite->getTextureRect(), false, capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (!acceptGeometry("Scale9Sprite create", {capInsets}) || !spriteFrame || !init())
        return false;
    setSpriteFrame(spriteFrame, capInsets);
    // setSpriteFrame returns nothing, so the presence of _sprite tells whether the frame gave an
    // image.
    return _sprite != nullptr;
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    if (!acceptGeometry("Scale9Sprite create", {capInsets}))
        return false;
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("-----Scale9Sprite: no sprite frame named %s-----", spriteFrameName.c_str());
        return false;
    }
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    // Without an offset and an original size the rect is taken as the full image. A zero rect
    // hands over a zero size as well, and the longer overload then uses the texture's size for
    // both.
    return updateWithSprite(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                    const Size& originalSize, const Rect& capInsets)
{
    // All checks come before the first change, so a refused call leaves the old image in place.
    if (!acceptGeometry("Scale9Sprite updateWithSprite", {rect, capInsets}, offset, originalSize) || !sprite ||
        !sprite->getTexture())
        return false;
    // The sprite passed in may be the one already held, as when showBarPart only changes the crop,
    // so it is retained before the old reference is released.
    sprite->retain();
    if (_sprite)
        _sprite->release();
    _sprite = sprite;
    Texture2D* texture = sprite->getTexture();
    _spriteRect = rect.equals(Rect::ZERO) ? Rect(Vec2::ZERO, texture->getContentSize()) : rect;
    _spriteFrameRotated = rotated;
    _offset = offset;
    _originalSize = originalSize.equals(Size::ZERO) ? _spriteRect.size : originalSize;
    // Any size set earlier is lost here; a caller that wants to keep one sets it again afterwards,
    // as setSpriteFrame and showBarPart do.
    _preferredSize = _originalSize;
    _capInsets = capInsets;
    // Needs _originalSize and _capInsets to be set already, since the right and bottom insets are
    // computed from both.
    applyInsetsFromCapInsets();
    Node::setContentSize(_preferredSize);
    // An image without premultiplied alpha (no alpha channel, as a JPEG's)
    // blends by its alpha, or its opacity would not show.
    _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _dirty = true;
    return true;
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (!acceptGeometry("Scale9Sprite setSpriteFrame", {capInsets}) || !spriteFrame)
        return;
    Sprite* sprite = Sprite::createWithSpriteFrame(spriteFrame);
    if (!sprite)
        return;
    // Read before updateWithSprite overwrites it. After clearImage there is no sprite, so the next
    // frame takes its own original size even if a preferred size was set.
    const Size keep = _preferredSize;
    const bool hadImage = _sprite != nullptr;
    updateWithSprite(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
                     spriteFrame->getOriginalSize(), capInsets);
    // A new frame for an image already sized keeps that size.
    if (hadImage && !keep.equals(Size::ZERO))
        setPreferredSize(keep);
}

void Scale9Sprite::clearImage()
{
    if (_sprite)
        _sprite->release();
    _sprite = nullptr;
    // With a count of zero, draw returns before it would read the texture through the null
    // _sprite. If _dirty is still set, updateVertices arrives at the same zero counts.
    _vertCount = _indexCount = 0;
}

// The copy shares the sprite and starts at the original size. Preferred size, flips and state are
// not carried over.
Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const
{
    auto* copy = new Scale9Sprite();
    return autoreleaseIfInitialised(
        copy,
        copy->init(_sprite, _spriteRect, _spriteFrameRotated, _offset, _originalSize, capInsets));
}

// Only the shader program changes, so the mesh stays valid and _dirty is left alone. Any state but
// GRAY selects the program that init sets.
void Scale9Sprite::setState(State state)
{
    _brightState = state;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(
        state == State::GRAY ? GLProgram::SHADER_NAME_POSITION_GRAYSCALE
                             : GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    if (!acceptFinite("Scale9Sprite setPreferredSize", {size.width, size.height}))
        return;
    _preferredSize = size;
    // The call names Node because setContentSize of this class leads back here and would recurse
    // without end.
    Node::setContentSize(size);
    _dirty = true;
}

void Scale9Sprite::setContentSize(const Size& size)
{
    setPreferredSize(size);
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    if (!acceptFinite("Scale9Sprite setCapInsets", {capInsets.origin.x, capInsets.origin.y, capInsets.size.width, capInsets.size.height}))
        return;
    _capInsets = capInsets;
    applyInsetsFromCapInsets();
    _dirty = true;
}

// The cap insets are the stretchable centre as a rect in the original image, measured from its top
// left. For a 100 by 60 image and the rect (20, 10, 50, 30), the left inset is 20, the top 10, the
// right 100 - 20 - 50 = 30 and the bottom 60 - 10 - 30 = 20.
void Scale9Sprite::applyInsetsFromCapInsets()
{
    _insetLeft = _capInsets.origin.x;
    _insetTop = _capInsets.origin.y;
    _insetRight = _originalSize.width - _insetLeft - _capInsets.size.width;
    _insetBottom = _originalSize.height - _insetTop - _capInsets.size.height;
}

// The inverse of applyInsetsFromCapInsets: insets of 20 and 30 in a width of 100 give a centre 50
// wide. Both forms must agree because updateVertices takes the cap sizes from the insets but tests
// _capInsets for zero.
void Scale9Sprite::applyCapInsetsFromInsets()
{
    _capInsets = Rect(_insetLeft, _insetTop, _originalSize.width - _insetLeft - _insetRight,
                      _originalSize.height - _insetTop - _insetBottom);
    _dirty = true;
}

void Scale9Sprite::setInsetLeft(float inset)
{
    // The inset has to be stored before the centre rect is rebuilt from all four insets. The other
    // three inset setters follow the same order.
    if (!setFinite("Scale9Sprite setInsetLeft", _insetLeft, inset))
        return;
    applyCapInsetsFromInsets();
}

void Scale9Sprite::setInsetTop(float inset)
{
    if (!setFinite("Scale9Sprite setInsetTop", _insetTop, inset))
        return;
    applyCapInsetsFromInsets();
}

void Scale9Sprite::setInsetRight(float inset)
{
    if (!setFinite("Scale9Sprite setInsetRight", _insetRight, inset))
        return;
    applyCapInsetsFromInsets();
}

void Scale9Sprite::setInsetBottom(float inset)
{
    if (!setFinite("Scale9Sprite setInsetBottom", _insetBottom, inset))
        return;
    applyCapInsetsFromInsets();
}

void Scale9Sprite::setScale9Enabled(bool enabled)
{
    // Switching changes the grid from 4 to 16 vertices or back, so the mesh has to be rebuilt.
    _scale9Enabled = enabled;
    _dirty = true;
}

void Scale9Sprite::setFlippedX(bool flippedX)
{
    // The flip is built into the vertex positions, hence the rebuild.
    _flippedX = flippedX;
    _dirty = true;
}

void Scale9Sprite::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
    _dirty = true;
}

void Scale9Sprite::disableCascadeColor()
{
    setCascadeColorEnabled(false);
    // White is neutral when a parent colour is multiplied in, so the sprite returns to its own
    // colour. The 255 in disableCascadeOpacity does the same for opacity.
    updateDisplayedColor(Color3B::WHITE);
}

void Scale9Sprite::disableCascadeOpacity()
{
    setCascadeOpacityEnabled(false);
    updateDisplayedOpacity(255);
}

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Node has to update _displayedOpacity first, because updateColors reads it. The colour
    // version depends on the same order.
    Node::updateDisplayedOpacity(parentOpacity);
    updateColors();
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    updateColors();
}

void Scale9Sprite::updateColors()
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // Premultiplied blending adds the source colour as it is, so the opacity must already be in
    // it: a red of 200 at opacity 128 becomes 200 * 128 / 255 = 100. Other textures leave this to
    // the blend function.
    if (_sprite && _sprite->getTexture() && _sprite->getTexture()->hasPremultipliedAlpha()) {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    // Before the first mesh is built the count is 0 and nothing is written; updateVertices calls
    // this again at its end.
    for (int i = 0; i < _vertCount; ++i)
        _verts[i].colors = color;
}

void Scale9Sprite::updateVertices()
{
    _dirty = false;
    // The counts are zeroed before the early returns, so a missing or empty texture leaves nothing
    // to draw.
    _vertCount = _indexCount = 0;
    if (!_sprite || !_sprite->getTexture())
        return;
    const Texture2D* texture = _sprite->getTexture();
    const float texW = static_cast<float>(texture->getPixelsWide());
    const float texH = static_cast<float>(texture->getPixelsHigh());
    if (texW <= 0.0f || texH <= 0.0f)
        return;
    const float w = _spriteRect.size.width;
    const float h = _spriteRect.size.height;

    // Grid lines: node positions and the matching image positions (x from the
    // left, y from the top of the image).
    float xs[4], ys[4], imageX[4], imageY[4];
    int lines = 2;
    if (_scale9Enabled) {
        lines = 4;
        // A centre rect that reaches past the image gives a negative inset, which counts as no
        // cap: 100 - 20 - 90 = -10 becomes 0.
        const float left = std::max(0.0f, _insetLeft), right = std::max(0.0f, _insetRight);
        const float top = std::max(0.0f, _insetTop), bottom = std::max(0.0f, _insetBottom);
        // A zero centre rect means that no insets were chosen, so the image is cut into equal
        // thirds: 90 wide gives caps of 30.
        const bool thirds = _capInsets.equals(Rect::ZERO);
        const float capL = thirds ? w / 3 : left, capR = thirds ? w / 3 : right;
        const float capT = thirds ? h / 3 : top, capB = thirds ? h / 3 : bottom;
        capPositions(_preferredSize.width, capL, capR, xs);
        // Node y grows upwards, so the bottom cap is the low one here.
        capPositions(_preferredSize.height, capB, capT, ys);
        // These lines use the full caps even where capPositions has shrunk them, so a cap that
        // lacks room is scaled down and not cropped.
        const float ix[4] = {0.0f, capL, w - capR, w};
        // Runs from bottom to top to match ys: a height of 60 with a top cap of 10 and a bottom
        // cap of 20 gives 60, 40, 10 and 0.
        const float iy[4] = {h, h - capB, capT, 0.0f};
        std::copy(ix, ix + 4, imageX);
        std::copy(iy, iy + 4, imageY);
    } else {
        xs[0] = 0.0f, xs[1] = _preferredSize.width;
        ys[0] = 0.0f, ys[1] = _preferredSize.height;
        imageX[0] = 0.0f, imageX[1] = w;
        imageY[0] = h, imageY[1] = 0.0f;
    }

    for (int row = 0; row < lines; ++row) {
        for (int col = 0; col < lines; ++col) {
            V3F_C4B_T2F& v = _verts[row * lines + col];
            // Mirrors the position and keeps the texture coordinate: in a width of 100, the column
            // at 20 moves to 80.
            const float x = _flippedX ? _preferredSize.width - xs[col] : xs[col];
            const float y = _flippedY ? _preferredSize.height - ys[row] : ys[row];
            v.vertices = Vec3(x, y, 0.0f);
            float tx, ty;
            // A rotated frame lies turned by 90 degrees in the texture, while its rect holds the
            // unturned width and height. Image x therefore runs along texture y, and image y runs
            // backwards along texture x. For an origin of (10, 20) and a size of 50 by 30, the
            // image's top left corner is at (40, 20) and its bottom right at (10, 70).
            if (_spriteFrameRotated) {
                tx = _spriteRect.origin.x + (h - imageY[row]);
                ty = _spriteRect.origin.y + imageX[col];
            } else {
                tx = _spriteRect.origin.x + imageX[col];
                ty = _spriteRect.origin.y + imageY[row];
            }
            v.texCoords.u = tx / texW;
            v.texCoords.v = ty / texH;
        }
    }
    _vertCount = lines * lines;
    for (int row = 0; row + 1 < lines; ++row) {
        for (int col = 0; col + 1 < lines; ++col) {
            const auto bl = static_cast<unsigned short>(row * lines + col);
            const auto br = static_cast<unsigned short>(bl + 1);
            const auto tl = static_cast<unsigned short>(bl + lines);
            const auto tr = static_cast<unsigned short>(tl + 1);
            // Two triangles share the diagonal from br to tl and wind the same way. In the 4 by 4
            // grid the first quad is 0, 1, 4 and 5, 4, 1; nine quads make 54 indices.
            const unsigned short quad[6] = {bl, br, tl, tr, tl, br};
            std::copy(quad, quad + 6, _indices + _indexCount);
            _indexCount += 6;
        }
    }
    // Has to follow the assignment of _vertCount, which tells updateColors how many vertices to
    // fill.
    updateColors();
}

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Rebuilding here means that several setter calls between two draws cost one rebuild.
    if (_dirty)
        updateVertices();
    // A count above zero also implies that _sprite is set, so its texture can be read below.
    if (!renderer || _vertCount == 0)
        return;
    TrianglesCommand::Triangles triangles;
    // The triangle list points at this object's arrays without copying them, and the queued
    // command is a member, so the sprite must stay alive while the renderer uses them.
    triangles.verts = _verts;
    triangles.indices = _indices;
    triangles.vertCount = _vertCount;
    triangles.indexCount = _indexCount;
    _command.init(_globalZOrder, _sprite->getTexture()->getName(), getGLProgramState(), _blendFunc, triangles,
                  transform, flags);
    renderer->addCommand(&_command);
}

} // namespace ui
} // namespace cocos2d
