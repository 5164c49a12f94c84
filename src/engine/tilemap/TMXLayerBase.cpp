#include "engine/tilemap/TMXLayerBase.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

namespace {
constexpr size_t kQuadsPerCommand = 16384;

// Whether a tile coordinate's whole part is odd; any float (scripts pass
// them) without a cast to int.
bool odd(float coordinate)
{
    return std::fmod(std::trunc(coordinate), 2.0f) == 1.0f;
}
} // namespace

TMXLayerBase::~TMXLayerBase()
{
    CC_SAFE_RELEASE(_tileSet);
    CC_SAFE_RELEASE(_texture);
    CC_SAFE_RELEASE(_tileProgramState);
    std::free(_tiles);
}

bool TMXLayerBase::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo || !mapInfo)
        return false;
    const size_t count = static_cast<size_t>(layerInfo->_layerSize.width) * static_cast<size_t>(layerInfo->_layerSize.height);
    if (count > 0 && !layerInfo->_tiles)
    {
        log("-----TMXLayer: layer %s has no tiles-----", layerInfo->_name.c_str());
        return false;
    }
    _layerName = layerInfo->_name;
    _layerSize = layerInfo->_layerSize;
    _layerOpacity = layerInfo->_opacity;
    _properties = layerInfo->getProperties();
    // The layer takes the GIDs; the description no longer frees them.
    setTiles(layerInfo->_tiles);
    layerInfo->_ownTiles = false;
    layerInfo->_tiles = nullptr;
    setTileSet(tilesetInfo);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();
    _staggerAxis = mapInfo->getStaggerAxis();
    _staggerIndex = mapInfo->getStaggerIndex();
    _hexSideLength = mapInfo->getHexSideLength();

    if (_tileSet && !_tileSet->_sourceImage.empty())
    {
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(_tileSet->_sourceImage);
        if (!texture)
            log("-----TMXLayer: tileset image not found: %s-----", _tileSet->_sourceImage.c_str());
        CC_SAFE_RETAIN(texture);
        _texture = texture;
        if (_texture && _tileSet->_imageSize.width <= 0)
            _tileSet->_imageSize = _texture->getContentSizeInPixels();
    }
    // The sprite batch holds the tiles asked for as sprites.
    if (!(_texture ? SpriteBatchNode::initWithTexture(_texture, 0) : SpriteBatchNode::init()))
        return false;
    GLProgramState* tileState =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    CC_SAFE_RETAIN(tileState);
    CC_SAFE_RELEASE(_tileProgramState);
    _tileProgramState = tileState;
    const Vec2 offset = calculateLayerOffset(layerInfo->_offset);
    setPosition(offset);
    setContentSize(Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height));
    _dirty = true;
    return true;
}

void TMXLayerBase::setTiles(uint32_t* tiles)
{
    if (tiles == _tiles)
        return;
    std::free(_tiles);
    _tiles = tiles;
    // The array holds one GID per tile of the layer's size now.
    _tileCount = tiles ? static_cast<size_t>(_layerSize.width) * static_cast<size_t>(_layerSize.height) : 0;
    _dirty = true;
}

void TMXLayerBase::setLayerSize(const Size& size)
{
    constexpr float kLargestSide = 1 << 20;
    if (!(size.width >= 0 && size.height >= 0 && size.width <= kLargestSide && size.height <= kLargestSide))
    {
        log("-----TMXLayer: layer size %g x %g refused-----", size.width, size.height);
        return;
    }
    _layerSize = size;
    _dirty = true;
}

void TMXLayerBase::setTileSet(TMXTilesetInfo* info)
{
    CC_SAFE_RETAIN(info);
    CC_SAFE_RELEASE(_tileSet);
    _tileSet = info;
    _dirty = true;
}

void TMXLayerBase::releaseMap()
{
    std::free(_tiles);
    _tiles = nullptr;
    _tileCount = 0;
}

Vec2 TMXLayerBase::calculateLayerOffset(const Vec2& offset) const
{
    switch (_layerOrientation)
    {
    case TMXOrientationIso:
        return Vec2((_mapTileSize.width / 2) * (offset.x - offset.y), (_mapTileSize.height / 2) * (-offset.x - offset.y));
    default:
        return Vec2(offset.x, -offset.y);
    }
}

bool TMXLayerBase::inside(const Vec2& p) const
{
    if (!(p.x >= 0 && p.y >= 0 && p.x < _layerSize.width && p.y < _layerSize.height))
        return false;
    // The layer size may have been set past the GID array's.
    const double index = std::floor(double(p.x)) + std::floor(double(p.y)) * std::floor(double(_layerSize.width));
    return index < static_cast<double>(_tileCount);
}

size_t TMXLayerBase::tileIndex(const Vec2& tileCoordinate) const
{
    return static_cast<size_t>(tileCoordinate.x) +
           static_cast<size_t>(tileCoordinate.y) * static_cast<size_t>(_layerSize.width);
}

uint32_t TMXLayerBase::getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags)
{
    if (flags)
        *flags = static_cast<TMXTileFlags>(0);
    if (!_tiles || !inside(tileCoordinate))
        return 0;
    const uint32_t gid = _tiles[tileIndex(tileCoordinate)];
    if (flags)
        *flags = static_cast<TMXTileFlags>(gid & kTMXFlipedAll);
    return gid & kTMXFlippedMask;
}

void TMXLayerBase::setTileGID(uint32_t gid, const Vec2& tileCoordinate)
{
    setTileGID(gid, tileCoordinate, static_cast<TMXTileFlags>(0));
}

void TMXLayerBase::setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags)
{
    if (!_tiles || !inside(tileCoordinate))
    {
        log("-----TMXLayer: setTileGID outside the layer or after releaseMap-----");
        return;
    }
    const size_t index = tileIndex(tileCoordinate);
    const uint32_t rawGid = gid | static_cast<uint32_t>(flags);
    _tiles[index] = rawGid;
    _dirty = true;
    if (Sprite* sprite = tileSprite(index))
    {
        if ((rawGid & kTMXFlippedMask) == 0)
            removeChild(sprite, true);
        else
            setupTileSprite(sprite, rawGid, tileCoordinate);
    }
}

void TMXLayerBase::removeTileAt(const Vec2& tileCoordinate)
{
    if (!_tiles || !inside(tileCoordinate))
        return;
    setTileGID(0, tileCoordinate);
}

Sprite* TMXLayerBase::tileSprite(size_t index) const
{
    if (_spriteTiles.count(index) == 0)
        return nullptr;
    return dynamic_cast<Sprite*>(getChildByTag(static_cast<int>(index)));
}

Sprite* TMXLayerBase::getTileAt(const Vec2& tileCoordinate)
{
    if (!_tiles || !inside(tileCoordinate) || !_tileSet || !_texture)
        return nullptr;
    const size_t index = tileIndex(tileCoordinate);
    const uint32_t rawGid = _tiles[index];
    const uint32_t gid = rawGid & kTMXFlippedMask;
    if (gid < _tileSet->_firstGid || gid - _tileSet->_firstGid >= _tileSet->getTileCount())
        return nullptr;
    if (Sprite* sprite = tileSprite(index))
        return sprite;
    Sprite* sprite = Sprite::createWithTexture(_texture, Rect::ZERO);
    if (!sprite)
        return nullptr;
    setupTileSprite(sprite, rawGid, tileCoordinate);
    sprite->setOpacity(_layerOpacity);
    const int tag = static_cast<int>(index);
    addChild(sprite, tag, tag);
    if (sprite->getParent() != this)
        return nullptr;
    _spriteTiles.insert(index);
    _dirty = true; // the tile leaves the tile quads
    return sprite;
}

void TMXLayerBase::setupTileSprite(Sprite* sprite, uint32_t rawGid, const Vec2& tileCoordinate)
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect pixels = _tileSet->getRectForGID(rawGid & kTMXFlippedMask);
    const Rect rect(pixels.origin.x / scale, pixels.origin.y / scale, pixels.size.width / scale,
                    pixels.size.height / scale);
    sprite->setTextureRect(rect, false, rect.size);
    const Vec2 corner = getPositionAt(tileCoordinate) + Vec2(_tileSet->_tileOffset.x, -_tileSet->_tileOffset.y);
    const bool horizontal = (rawGid & kTMXTileHorizontalFlag) != 0;
    const bool vertical = (rawGid & kTMXTileVerticalFlag) != 0;
    if (rawGid & kTMXTileDiagonalFlag)
    {
        // A transposed tile is the image flipped upside down, then turned a
        // quarter clockwise; the other flips then swap axes.
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        sprite->setPosition(corner + Vec2(rect.size.width / 2, rect.size.height / 2));
        sprite->setRotation(90);
        sprite->setFlippedX(vertical);
        sprite->setFlippedY(!horizontal);
    }
    else
    {
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(corner);
        sprite->setRotation(0);
        sprite->setFlippedX(horizontal);
        sprite->setFlippedY(vertical);
    }
}

bool TMXLayerBase::forgetTileSprite(Node* child)
{
    if (!child || child->getParent() != this || child->getTag() < 0)
        return false;
    const auto index = static_cast<size_t>(child->getTag());
    if (tileSprite(index) != child)
        return false;
    _spriteTiles.erase(index);
    if (index < _tileCount)
        _tiles[index] = 0;
    _dirty = true;
    return true;
}

void TMXLayerBase::removeChild(Node* child, bool cleanup)
{
    forgetTileSprite(child);
    SpriteBatchNode::removeChild(child, cleanup);
}

void TMXLayerBase::removeAllChildrenWithCleanup(bool cleanup)
{
    for (Node* child : _children)
        forgetTileSprite(child);
    SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
}

Vec2 TMXLayerBase::getPositionAt(const Vec2& c)
{
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    switch (_layerOrientation)
    {
    case TMXOrientationIso:
        return Vec2(tw / 2 * (W + c.x - c.y - 1), th / 2 * ((H * 2 - c.x - c.y) - 2));
    case TMXOrientationHex:
    {
        // Flat-topped columns, odd columns half a tile lower.
        const float diffY = odd(c.x) ? -th / 2 : 0;
        return Vec2(c.x * tw * 3 / 4, (H - c.y - 1) * th + diffY);
    }
    case TMXOrientationStaggered:
    {
        const bool oddRow = odd(c.y);
        const bool shifted = _staggerIndex == TMXStaggerIndex_Odd ? oddRow : !oddRow;
        return Vec2(c.x * tw + (shifted ? tw / 2 : 0), (H - c.y - 1) * th / 2);
    }
    default:
        return Vec2(c.x * tw, (H - c.y - 1) * th);
    }
}

Value TMXLayerBase::getProperty(const std::string& propertyName) const
{
    const auto it = _properties.find(propertyName);
    return it == _properties.end() ? Value() : it->second;
}

void TMXLayerBase::appendQuad(uint32_t rawGid, int x, int y)
{
    if (!_spriteTiles.empty() &&
        _spriteTiles.count(static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(_layerSize.width)))
        return; // its sprite draws it
    const uint32_t gid = rawGid & kTMXFlippedMask;
    const uint32_t count = _tileSet->getTileCount();
    if (gid < _tileSet->_firstGid || gid - _tileSet->_firstGid >= count)
        return; // empty, or a GID no tileset of this layer holds
    const Rect rect = _tileSet->getRectForGID(gid);
    const float wide = static_cast<float>(_texture->getPixelsWide());
    const float high = static_cast<float>(_texture->getPixelsHigh());
    const float left = rect.origin.x / wide, right = (rect.origin.x + rect.size.width) / wide;
    const float top = rect.origin.y / high, bottom = (rect.origin.y + rect.size.height) / high;
    Tex2F tl{left, top}, bl{left, bottom}, tr{right, top}, br{right, bottom};
    if (rawGid & kTMXTileDiagonalFlag)
        std::swap(bl, tr);
    if (rawGid & kTMXTileHorizontalFlag)
    {
        std::swap(tl, tr);
        std::swap(bl, br);
    }
    if (rawGid & kTMXTileVerticalFlag)
    {
        std::swap(tl, bl);
        std::swap(tr, br);
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Vec2 pos = getPositionAt(Vec2(static_cast<float>(x), static_cast<float>(y))) +
                     Vec2(_tileSet->_tileOffset.x, -_tileSet->_tileOffset.y);
    const float w = rect.size.width / scale, h = rect.size.height / scale;
    const uint8_t rgb = _texture->hasPremultipliedAlpha() ? _layerOpacity : 255;
    const Color4B color(rgb, rgb, rgb, _layerOpacity);
    V3F_C4B_T2F_Quad quad;
    quad.bl = {Vec3(pos.x, pos.y, 0), color, bl};
    quad.br = {Vec3(pos.x + w, pos.y, 0), color, br};
    quad.tl = {Vec3(pos.x, pos.y + h, 0), color, tl};
    quad.tr = {Vec3(pos.x + w, pos.y + h, 0), color, tr};
    _quads.push_back(quad);
}

void TMXLayerBase::setupTiles()
{
    buildQuads(0, 0, static_cast<int>(_layerSize.width), static_cast<int>(_layerSize.height));
}

void TMXLayerBase::buildQuads(int x0, int y0, int x1, int y1)
{
    _quads.clear();
    _dirty = false;
    if (!_tiles || !_tileSet || !_texture || _texture->getPixelsWide() <= 0 || _texture->getPixelsHigh() <= 0)
        return;
    const size_t width = static_cast<size_t>(_layerSize.width);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
            if (index < _tileCount)
                appendQuad(_tiles[index], x, y);
        }
}

void TMXLayerBase::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_dirty)
        setupTiles();
    submitQuads(renderer, transform, flags);
    SpriteBatchNode::draw(renderer, transform, flags);
}

void TMXLayerBase::submitQuads(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_quads.empty())
        return;
    const size_t commands = (_quads.size() + kQuadsPerCommand - 1) / kQuadsPerCommand;
    if (_commands.size() < commands)
        _commands.resize(commands);
    for (size_t c = 0; c < commands; ++c)
    {
        const size_t first = c * kQuadsPerCommand;
        const size_t count = std::min(kQuadsPerCommand, _quads.size() - first);
        _commands[c].init(_globalZOrder, _texture->getName(), _tileProgramState,
                          _texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                            : BlendFunc::ALPHA_NON_PREMULTIPLIED,
                          &_quads[first], static_cast<ssize_t>(count), transform, flags);
        renderer->addCommand(&_commands[c]);
    }
}

std::string TMXLayerBase::getDescription() const
{
    return "<TMXLayer | tag = " + std::to_string(_tag) + ", size = " + std::to_string(static_cast<int>(_layerSize.width)) +
           "," + std::to_string(static_cast<int>(_layerSize.height)) + ">";
}

} // namespace cocos2d
