/*
 * Keeps one textured quad up to date and either draws it or leaves that to a batch. The
 * initialisers end in the three-argument initWithTexture, and changes of frame, rectangle or flip
 * pass through setTextureRect, which derives content size, texture coordinates and offset. Alone,
 * a sprite keeps its corners in its own space and draw queues a command pointing at them. In a
 * batch, draw does nothing; updateTransform computes the corners in the batch's space and copies
 * the quad to the shared atlas, parents before children.
 */
#include "engine/2d/Sprite.h"

#include <cstdio>
#include <utility>

#include "engine/2d/Animation.h"
#include "engine/2d/AnimationCache.h"
#include "engine/2d/Camera.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/TextureFile.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {
namespace {

// What a sprite without a texture shows: white over its content size.
Texture2D* whiteTexture()
{
    // The texture is shared through the cache: the image is built only when the key is not there
    // yet. Null comes back if the image cannot be built.
    static const char* kKey = "/cc_2x2_white_image";
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache->getTextureForKey(kKey);
    if (texture)
        return texture;
    Image* image = new Image();
    const unsigned char white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255};
    if (image->initWithRawData(white, sizeof white, 2, 2, 8, false))
        texture = cache->addImage(image, kKey);
    image->release();
    return texture;
}

} // namespace

Sprite* Sprite::create()
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->init());
}

Sprite* Sprite::create(const std::string& filename)
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->initWithFile(filename));
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->initWithFile(filename, rect));
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->initWithTexture(texture));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->initWithTexture(texture, rect, rotated));
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->initWithSpriteFrame(spriteFrame));
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    auto* sprite = new Sprite();
    return autoreleaseIfInitialised(sprite, sprite->initWithSpriteFrameName(spriteFrameName));
}

Sprite::Sprite()
{
    _anchorPoint = Vec2(0.5f, 0.5f);
}

Sprite::~Sprite()
{
    CC_SAFE_RELEASE(_spriteFrame);
    CC_SAFE_RELEASE(_texture);
}

bool Sprite::init()
{
    // The form with a rectangle takes a null texture, which setTexture replaces by the white one;
    // the form without would refuse it. With a zero rectangle the quad covers nothing until
    // setTextureRect gives it a size.
    return initWithTexture(nullptr, Rect::ZERO);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    if (!texture) {
        log("-----Sprite: no texture-----");
        return false;
    }
    const Size size = texture->getContentSize();
    return initWithTexture(texture, Rect(0, 0, size.width, size.height));
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    // Checked before anything else because setTextureRect leaves the state alone on a bad number,
    // and the sprite would count as initialised without its rectangle.
    if (!acceptFinite("Sprite create", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}) ||
        !Node::init())
        return false;
    // Cleared ahead of the setters below: setAnchorPoint, setTexture and setTextureRect behave
    // differently while a batch is set.
    _batchNode = nullptr;
    _recursiveDirty = false;
    _dirty = false;
    _opacityModifyRGB = true;
    _flippedX = _flippedY = false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _offsetPosition = Vec2::ZERO;
    _unflippedOffsetPositionFromCenter = Vec2::ZERO;
    _quad = V3F_C4B_T2F_Quad();
    const Color4B white(255, 255, 255, 255);
    // The corners need a colour here: with a premultiplied texture setTexture finds
    // _opacityModifyRGB already true and does not call updateColor.
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = white;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    // The texture goes before the rectangle, whose coordinates are fractions of the texture's
    // pixel size.
    setTexture(texture);
    setTextureRect(rect, rotated, rect.size);
    setBatchNode(nullptr);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) {
        log("-----Sprite: no sprite frame-----");
        return false;
    }
    // This sets the sprite up with the bare rectangle; setSpriteFrame then adds the frame's
    // rotation, trim offset and untrimmed size.
    if (!initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect()))
        return false;
    setSpriteFrame(spriteFrame);
    return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    // One leading '#' is dropped, so "#hero.png" and "hero.png" find the same frame.
    const std::string name = !spriteFrameName.empty() && spriteFrameName[0] == '#' ? spriteFrameName.substr(1)
                                                                                    : spriteFrameName;
    // The cache logs a missing name.
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    return frame && initWithSpriteFrame(frame);
}

bool Sprite::initWithFile(const std::string& filename)
{
    if (filename.empty()) {
        log("-----Sprite: blank file name-----");
        return false;
    }
    if (filename[0] == '#')
        return initWithSpriteFrameName(filename);
    Texture2D* texture = loadTextureFile(filename, "Sprite");
    if (!texture)
        return false;
    const Size size = texture->getContentSize();
    return initWithTexture(texture, Rect(0, 0, size.width, size.height));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    if (!acceptFinite("Sprite create", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return false;
    if (filename.empty()) {
        log("-----Sprite: blank file name-----");
        return false;
    }
    Texture2D* texture = loadTextureFile(filename, "Sprite");
    if (!texture)
        return false;
    return initWithTexture(texture, rect);
}

std::string Sprite::getDescription() const
{
    char text[96];
    std::snprintf(text, sizeof text, "<Sprite | Tag = %d, TextureID = %u>", _tag, _texture ? _texture->getName() : 0u);
    return text;
}

// --- texture and frame --------------------------------------------------------------------

void Sprite::setTexture(Texture2D* texture)
{
    // A batch draws all its quads with one texture, so another one is refused, and texture, blend
    // function and tint mode stay as they were.
    if (_batchNode && texture && texture != _batchNode->getTexture()) {
        log("-----Sprite: a batched sprite must use its batch's texture-----");
        return;
    }
    if (!texture)
        texture = whiteTexture();
    if (texture != _texture) {
        CC_SAFE_RETAIN(texture);
        CC_SAFE_RELEASE(_texture);
        _texture = texture;
    }
    // Premultiplied textures blend and tint differently.
    const bool premultiplied = _texture && _texture->hasPremultipliedAlpha();
    // Runs for an unchanged texture as well, so it replaces whatever setBlendFunc chose: a custom
    // blend function has to be set after the texture.
    _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    setOpacityModifyRGB(premultiplied);
}

void Sprite::setTexture(const std::string& filename)
{
    Texture2D* texture = loadTextureFile(filename, "Sprite");
    if (!texture)
        return;
    setTexture(texture);
    const Size size = texture->getContentSize();
    setTextureRect(Rect(0, 0, size.width, size.height));
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    if (!acceptFinite("Sprite setTextureRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height,
                                                untrimmedSize.width, untrimmedSize.height}))
        return;
    _rectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    // The frame's offset runs from the centre of the untrimmed area to the centre of the trimmed
    // quad; a flip negates it, and the halves below turn it into a bottom left corner. With
    // content 100x80, rectangle 60x40 and offset (5, -10) the corner is (5 + 20, -10 + 20) = (25,
    // 10); flipped in x it is (15, 10), so the gaps of 25 and 15 change sides.
    Vec2 relativeOffset = _unflippedOffsetPositionFromCenter;
    if (_flippedX)
        relativeOffset.x = -relativeOffset.x;
    if (_flippedY)
        relativeOffset.y = -relativeOffset.y;
    _offsetPosition.x = relativeOffset.x + (_contentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = relativeOffset.y + (_contentSize.height - _rect.size.height) / 2;

    // A batched quad holds corners in the batch's space, which updateTransform works out, so local
    // corners must not be written into it here.
    if (_batchNode)
        setDirty(true);
    else
        updateVertices();
}

void Sprite::setVertexRect(const Rect& rect)
{
    if (!acceptFinite("Sprite setVertexRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    _rect = rect;
}

void Sprite::updateVertices()
{
    const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
    _quad.bl.vertices.set(x1, y1, 0.0f);
    _quad.br.vertices.set(x2, y1, 0.0f);
    _quad.tl.vertices.set(x1, y2, 0.0f);
    _quad.tr.vertices.set(x2, y2, 0.0f);
}

void Sprite::setTextureCoords(const Rect& rectInPoints)
{
    setTextureCoords(rectInPoints, &_quad);
    if (_batchNode)
        setDirty(true);
}

void Sprite::setTextureCoords(const Rect& rectInPoints, V3F_C4B_T2F_Quad* outQuad)
{
    Texture2D* texture = _batchNode ? _batchNode->getTexture() : _texture;
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0)
        return;
    // Rectangles are in points and the texture size in pixels: at a scale factor of 2, the
    // rectangle (10, 20, 30, 40) becomes (20, 40, 60, 80).
    const float s = Director::getInstance()->getContentScaleFactor();
    const Rect rect(rectInPoints.origin.x * s, rectInPoints.origin.y * s, rectInPoints.size.width * s,
                    rectInPoints.size.height * s);
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());
    // Texture rows run top down (t = 0 at the top of the image).
    if (_rectRotated) {
        // Stored turned 90 degrees clockwise: the sprite's left edge runs
        // along the stored rectangle's top edge.
        float left = rect.origin.x / atlasWidth;
        // rect.size is the upright size, so on the texture width and height change places. An
        // upright 30x50 pixel picture at (0, 0) of a 100x100 texture takes 50 across and 30 down:
        // right is 0.5, bottom is 0.3, and br gets (0, 0.3).
        float right = (rect.origin.x + rect.size.height) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        // The sprite's x axis runs down the texture here, so a flip in x exchanges top and bottom,
        // and a flip in y exchanges left and right.
        if (_flippedX)
            std::swap(top, bottom);
        if (_flippedY)
            std::swap(left, right);
        outQuad->bl.texCoords = {left, top};
        outQuad->br.texCoords = {left, bottom};
        outQuad->tl.texCoords = {right, top};
        outQuad->tr.texCoords = {right, bottom};
    } else {
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.width) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (_flippedX)
            std::swap(left, right);
        if (_flippedY)
            std::swap(top, bottom);
        // The lower vertices take the larger t, since y grows upwards and t grows downwards.
        outQuad->bl.texCoords = {left, bottom};
        outQuad->br.texCoords = {right, bottom};
        outQuad->tl.texCoords = {left, top};
        outQuad->tr.texCoords = {right, top};
    }
}

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    const std::string name = !spriteFrameName.empty() && spriteFrameName[0] == '#' ? spriteFrameName.substr(1)
                                                                                    : spriteFrameName;
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (frame)
        setSpriteFrame(frame);
}

void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame) {
        log("-----Sprite::setSpriteFrame: no frame-----");
        return;
    }
    if (newFrame != _spriteFrame) {
        newFrame->retain();
        CC_SAFE_RELEASE(_spriteFrame);
        _spriteFrame = newFrame;
    }
    // Stored before setTextureRect, which builds the quad's position from it.
    _unflippedOffsetPositionFromCenter = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    // Skipped for frames of one texture, so an animation within an atlas keeps a blend function
    // set by hand.
    if (texture != _texture)
        setTexture(texture);
    _rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), _rectRotated, newFrame->getOriginalSize());
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame)
        return false;
    return frame->getRect().equals(_rect) && frame->getTexture() == _texture &&
           frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

SpriteFrame* Sprite::getSpriteFrame() const
{
    // The stored frame is handed out only while it still matches what is shown; after a
    // setTextureRect, say, a new one is made from the current state.
    if (_spriteFrame && isFrameDisplayed(_spriteFrame) && _spriteFrame->isRotated() == _rectRotated)
        return _spriteFrame;
    // The made frame takes the place of _spriteFrame, so this const method changes the sprite, and
    // a later call can return the same frame. The sprite holds the reference; the caller gets none
    // of its own.
    auto* self = const_cast<Sprite*>(this);
    SpriteFrame* frame = SpriteFrame::createWithTexture(_texture, _rect, _rectRotated,
                                                        _unflippedOffsetPositionFromCenter, _contentSize);
    frame->retain();
    CC_SAFE_RELEASE(self->_spriteFrame);
    self->_spriteFrame = frame;
    return frame;
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (!animation) {
        log("-----Sprite: animation %s not found-----", animationName.c_str());
        return;
    }
    const auto& frames = animation->getFrames();
    if (frameIndex < 0 || frameIndex >= frames.size()) {
        log("-----Sprite: animation %s has no frame %ld-----", animationName.c_str(), static_cast<long>(frameIndex));
        return;
    }
    setSpriteFrame(frames.at(frameIndex)->getSpriteFrame());
}

// --- looks ---------------------------------------------------------------------------------

void Sprite::setFlippedX(bool flippedX)
{
    if (_flippedX == flippedX)
        return;
    _flippedX = flippedX;
    // The same rectangle goes through setTextureRect again because a flip mirrors the trim offset
    // as well as the texture coordinates; changing one without the other would shift a trimmed
    // picture.
    setTextureRect(_rect, _rectRotated, _contentSize);
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY == flippedY)
        return;
    _flippedY = flippedY;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    if (_opacityModifyRGB == modify)
        return;
    _opacityModifyRGB = modify;
    updateColor();
}

void Sprite::updateColor()
{
    const Color4B color = quadColor(_displayedColor, _displayedOpacity, _opacityModifyRGB);
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = color;
    if (_batchNode)
        setDirty(true);
}

// --- batch membership ------------------------------------------------------------------------

void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    // Assigned first, because setTextureCoords below chooses the texture by it.
    _batchNode = batchNode;
    if (!batchNode) {
        _atlasIndex = INDEX_NOT_INITIALIZED;
        _textureAtlas = nullptr;
        _recursiveDirty = false;
        _dirty = false;
        setTextureCoords(_rect);
        // The corners were in the batch's space; this brings them back to the sprite's own.
        updateVertices();
    } else {
        _transformToBatch = Mat4::IDENTITY;
        _textureAtlas = batchNode->getTextureAtlas();
        setTextureCoords(_rect);
    }
}

void Sprite::writeQuadToAtlas()
{
    // The range test also drops INDEX_NOT_INITIALIZED, which is -1, for a sprite that has no place
    // in the atlas.
    if (_textureAtlas && _atlasIndex >= 0 && _atlasIndex < _textureAtlas->getCapacity())
        _textureAtlas->updateQuad(&_quad, _atlasIndex);
}

void Sprite::updateTransform()
{
    if (!_batchNode) {
        Node::updateTransform();
        return;
    }
    // Batched: the quad's corners go to the batch's space on every frame,
    // as anything up the chain may have moved.
    const bool parentHidden =
        _parent && _parent != static_cast<Node*>(_batchNode) && static_cast<Sprite*>(_parent)->_shouldBeHidden;
    if (!_visible || parentHidden) {
        // A hidden sprite keeps its place in the atlas, so no index shifts; with all four corners
        // in one point its quad covers no area. The flag below passes the hiding on to its
        // children, which test it in their own updateTransform.
        _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = _quad.bl.vertices = Vec3(0, 0, 0);
        _shouldBeHidden = true;
    } else {
        _shouldBeHidden = false;
        // A batched sprite's parent has to be the batch or another sprite, since the cast is not
        // checked. The parent's _transformToBatch must already be current, which is why the
        // children are updated at the end of this method.
        if (!_parent || _parent == static_cast<Node*>(_batchNode))
            _transformToBatch = getNodeToParentTransform();
        else
            _transformToBatch = static_cast<Sprite*>(_parent)->_transformToBatch * getNodeToParentTransform();
        const float* m = _transformToBatch.m;
        const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
        const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
        auto place = [m, this](V3F_C4B_T2F& v, float x, float y) {
            // The matrix is stored by columns, with the translation in m[12] and m[13]. With a
            // scale of 2 and a translation of (100, 50), the corner (25, 10) lands at (2 * 25 +
            // 100, 2 * 10 + 50) = (150, 70). Depth is the sprite's own _positionZ, not a product
            // of the matrix.
            v.vertices.set(m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13], _positionZ);
        };
        place(_quad.bl, x1, y1);
        place(_quad.br, x2, y1);
        place(_quad.tl, x1, y2);
        place(_quad.tr, x2, y2);
    }
    writeQuadToAtlas();
    _recursiveDirty = false;
    _dirty = false;
    Node::updateTransform();
}

// --- node overrides ----------------------------------------------------------------------------

Sprite* Sprite::batchedChild(Node* child) const
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite || sprite->getTexture() != _batchNode->getTexture()) {
        log("-----Sprite::addChild: a batched sprite takes only sprites of its batch's texture-----");
        return nullptr;
    }
    return sprite;
}

void Sprite::addChild(Node* child, int zOrder, int tag)
{
    Sprite* sprite = child && _batchNode ? batchedChild(child) : nullptr;
    if (!child || (_batchNode && !sprite))
        return;
    Node::addChild(child, zOrder, tag);
    // The link is checked first: only a child that really hangs under this sprite gets a quad in
    // the atlas.
    if (sprite && sprite->_parent == this)
        _batchNode->appendChild(sprite);
}

void Sprite::addChild(Node* child, int zOrder, const std::string& name)
{
    Sprite* sprite = child && _batchNode ? batchedChild(child) : nullptr;
    if (!child || (_batchNode && !sprite))
        return;
    Node::addChild(child, zOrder, name);
    if (sprite && sprite->_parent == this)
        _batchNode->appendChild(sprite);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // The quads go while the child is still linked and alive; Node::removeChild may drop the last
    // reference to it.
    if (_batchNode && child && child->getParent() == this)
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            _batchNode->removeSpriteFromAtlas(sprite);
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_batchNode)
        for (Node* child : _children)
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                _batchNode->removeSpriteFromAtlas(sprite);
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::reorderChild(Node* child, int zOrder)
{
    Node::reorderChild(child, zOrder);
    // A nested sprite's z order decides its place in the atlas as well, so the whole batch has to
    // sort again.
    if (_batchNode)
        _batchNode->reorderBatch(true);
}

void Sprite::sortAllChildren()
{
    Node::sortAllChildren();
}

void Sprite::setVisible(bool visible)
{
    Node::setVisible(visible);
    if (_batchNode)
        setDirty(true);
}

void Sprite::setAnchorPoint(const Vec2& anchor)
{
    Node::setAnchorPoint(anchor);
    if (_batchNode)
        setDirty(true);
}

void Sprite::ignoreAnchorPointForPosition(bool value)
{
    if (_batchNode) {
        log("-----Sprite: a batched sprite keeps its anchor point-----");
        return;
    }
    Node::ignoreAnchorPointForPosition(value);
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A batched sprite queues nothing of its own; the batch's command draws its quad.
    if (!renderer || !_texture || _batchNode)
        return;
    // Off-screen sprites are skipped where the window is what the camera sees.
    Camera* camera = Camera::getVisitingCamera();
    if ((!camera || camera->isDefaultCamera()) &&
        Director::getInstance()->getProjection() == Director::Projection::_2D &&
        !renderer->checkVisibility(transform, _contentSize))
        return;
    // The command points at _quad and is itself a member, so sprite and quad must stay in place
    // until the renderer has run. It is filled anew on each draw, which works with several cameras
    // because Scene::render runs the renderer after each camera's visit.
    _quadCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, &_quad, 1, transform,
                      flags);
    renderer->addCommand(&_quadCommand);
}

} // namespace cocos2d
