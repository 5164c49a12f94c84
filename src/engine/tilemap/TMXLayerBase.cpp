/*
 * Draws a tile layer from one array of raw GIDs, whose flag bits hold the flips. Each frame draw()
 * works out which tiles the window can show, rebuilds _quads if that range or the layer has
 * changed, and submits them before the sprite children are drawn. _dirty records changes to tiles,
 * size, tileset or opacity, and _shownKey the range last built. getTileAt moves a tile out of the
 * quads into a sprite child, noted in _spriteTiles, until that child is removed.
 */
#include "engine/tilemap/TMXLayerBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/2d/Camera.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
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
    // Works on the truncated value, so 3.7 counts as 3 and is odd. A negative odd number leaves -1
    // and reports false.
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

// Takes the GID array over from layerInfo on success and keeps references to the tileset, texture
// and program state. A layer with tiles to show but no array is refused before anything is taken.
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
    // Must be set before setTiles, which computes _tileCount from it.
    _layerSize = layerInfo->_layerSize;
    _properties = layerInfo->getProperties();
    // The layer takes the GIDs; the description no longer frees them.
    setTiles(layerInfo->_tiles);
    // Both fields are cleared so that the array has one owner; otherwise it would be freed twice.
    layerInfo->_ownTiles = false;
    layerInfo->_tiles = nullptr;
    setTileSet(tilesetInfo);
    // Orientation and tile size have to be in place before calculateLayerOffset and setContentSize
    // use them below.
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();
    _staggerAxis = mapInfo->getStaggerAxis();
    _staggerIndex = mapInfo->getStaggerIndex();
    _hexSideLength = mapInfo->getHexSideLength();

    if (_tileSet && !_tileSet->_sourceImage.empty())
    {
        // A missing image does not fail the layer: it becomes an empty batch without a texture,
        // and buildQuads then makes no quads.
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(_tileSet->_sourceImage);
        if (!texture)
            log("-----TMXLayer: tileset image not found: %s-----", _tileSet->_sourceImage.c_str());
        CC_SAFE_RETAIN(texture);
        _texture = texture;
        // Nearest texels: a tile scaled or placed off the pixel grid never
        // blends in the tileset's spacing or its neighbouring tiles.
        if (_texture)
            _texture->setAliasTexParameters();
        if (_texture && _tileSet->_imageSize.width <= 0)
            _tileSet->_imageSize = _texture->getContentSizeInPixels();
    }
    // The sprite batch holds the tiles asked for as sprites.
    if (!(_texture ? SpriteBatchNode::initWithTexture(_texture, 0) : SpriteBatchNode::init()))
        return false;
    // The layer's opacity is the one its tiles draw with.
    setOpacity(layerInfo->_opacity);
    GLProgramState* tileState =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    // Retained before the old state is released, so getting the same object again cannot destroy
    // it in between.
    CC_SAFE_RETAIN(tileState);
    CC_SAFE_RELEASE(_tileProgramState);
    _tileProgramState = tileState;
    const Vec2 offset = calculateLayerOffset(layerInfo->_offset);
    setPosition(offset);
    setContentSize(Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height));
    _dirty = true;
    return true;
}

void TMXLayerBase::setOpacity(uint8_t opacity)
{
    SpriteBatchNode::setOpacity(opacity);
    _dirty = true; // the tile quads carry the opacity
}

// A parent's fade arrives here. appendQuad writes the displayed opacity into the vertex colours,
// so existing quads are stale after it changes.
void TMXLayerBase::updateDisplayedOpacity(uint8_t parentOpacity)
{
    SpriteBatchNode::updateDisplayedOpacity(parentOpacity);
    _dirty = true;
}

// Takes ownership: the array is later released with free(), so it must come from malloc or its kin
// and hold a GID for each tile of the current layer size. Passing the array already held does
// nothing, which avoids freeing it while in use.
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

// Changes the size but not the GID array, so _tileCount still tells how many GIDs exist; inside()
// and buildQuads compare against it. The width is also the row stride, so a new width changes
// which GID belongs to which coordinate.
void TMXLayerBase::setLayerSize(const Size& size)
{
    constexpr float kLargestSide = 1 << 20;
    if (!acceptFinite("TMXLayer setLayerSize", {size.width, size.height}))
        return;
    // The upper bound keeps the later casts of the sides to int in range.
    if (!(size.width >= 0 && size.height >= 0 && size.width <= kLargestSide && size.height <= kLargestSide))
    {
        log("-----TMXLayer: layer size %g x %g refused-----", size.width, size.height);
        return;
    }
    _layerSize = size;
    _dirty = true;
}

void TMXLayerBase::setMapTileSize(const Size& size)
{
    if (!acceptFinite("TMXLayer setMapTileSize", {size.width, size.height}))
        return;
    _mapTileSize = size;
}

void TMXLayerBase::setTileSet(TMXTilesetInfo* info)
{
    // Retain comes before release so that setting the current tileset again does not drop its last
    // reference.
    CC_SAFE_RETAIN(info);
    CC_SAFE_RELEASE(_tileSet);
    _tileSet = info;
    _dirty = true;
}

// With the count at zero inside() is false for any coordinate, so getTileGIDAt then returns 0,
// getTileAt returns null and setTileGID just logs.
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
        // The offset is in tiles along the map's diagonal axes: with 64x32 tiles, (1, 0) moves the
        // layer by (32, -16).
        return Vec2((_mapTileSize.width / 2) * (offset.x - offset.y), (_mapTileSize.height / 2) * (-offset.x - offset.y));
    default:
        // The offset is taken as it is, with y turned from down to up.
        return Vec2(offset.x, -offset.y);
    }
}

bool TMXLayerBase::inside(const Vec2& p) const
{
    // Written as a negated conjunction so that NaN is refused. Testing before any cast also keeps
    // out -0.5, which would truncate to column 0.
    if (!(p.x >= 0 && p.y >= 0 && p.x < _layerSize.width && p.y < _layerSize.height))
        return false;
    // The layer size may have been set past the GID array's.
    const double index = std::floor(double(p.x)) + std::floor(double(p.y)) * std::floor(double(_layerSize.width));
    // A 10x10 layer resized to 10x20 still has 100 GIDs: (0, 12) gives index 120 and is outside.
    // Doubles keep the product exact where a float would round.
    return index < static_cast<double>(_tileCount);
}

// Row-major with fractions dropped: (3, 2) in a layer 10 wide is 23. Call it after inside(), as a
// negative coordinate cannot be cast to size_t.
size_t TMXLayerBase::tileIndex(const Vec2& tileCoordinate) const
{
    return static_cast<size_t>(tileCoordinate.x) +
           static_cast<size_t>(tileCoordinate.y) * static_cast<size_t>(_layerSize.width);
}

uint32_t TMXLayerBase::getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags)
{
    // Cleared first, so the caller reads no flags when the coordinate is refused.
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

// Stores the GID and brings a tile already shown as a sprite up to date. A tile drawn as a quad
// needs no more than _dirty, which makes the next draw rebuild.
void TMXLayerBase::setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags)
{
    if (!acceptFinite("TMXLayer setTileGID", {tileCoordinate.x, tileCoordinate.y}))
        return;
    if (!_tiles || !inside(tileCoordinate))
    {
        log("-----TMXLayer: setTileGID outside the layer or after releaseMap-----");
        return;
    }
    const size_t index = tileIndex(tileCoordinate);
    // The flags are added to whatever flag bits gid already carries, so a raw value from the map
    // keeps its flips.
    const uint32_t rawGid = gid | static_cast<uint32_t>(flags);
    _tiles[index] = rawGid;
    _dirty = true;
    if (Sprite* sprite = tileSprite(index))
    {
        // An emptied tile loses its sprite. removeChild also takes the index out of _spriteTiles,
        // so a GID set here later is drawn as a quad again.
        if ((rawGid & kTMXFlippedMask) == 0)
            removeChild(sprite, true);
        else
            setupTileSprite(sprite, rawGid, tileCoordinate);
    }
}

void TMXLayerBase::removeTileAt(const Vec2& tileCoordinate)
{
    if (!acceptFinite("TMXLayer removeTileAt", {tileCoordinate.x, tileCoordinate.y}))
        return;
    // Tested here as well so that removing a tile outside the layer stays quiet, where setTileGID
    // would log.
    if (!_tiles || !inside(tileCoordinate))
        return;
    setTileGID(0, tileCoordinate);
}

Sprite* TMXLayerBase::tileSprite(size_t index) const
{
    // The set is asked before the tag, because a child added by other code may carry the same
    // number as a tile index.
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
    // The lower bound is tested first, since the unsigned subtraction would wrap. A tileset
    // starting at 101 with 50 tiles accepts 101 to 150; 0, the empty tile, fails too when the
    // first GID is 1 or more.
    if (gid < _tileSet->_firstGid || gid - _tileSet->_firstGid >= _tileSet->getTileCount())
        return nullptr;
    if (Sprite* sprite = tileSprite(index))
        return sprite;
    Sprite* sprite = Sprite::createWithTexture(_texture, Rect::ZERO);
    if (!sprite)
        return nullptr;
    setupTileSprite(sprite, rawGid, tileCoordinate);
    sprite->setOpacity(getOpacity());
    // The index serves as both z-order and tag: later rows draw over earlier ones, and tileSprite
    // finds the child again by it.
    const int tag = static_cast<int>(index);
    addChild(sprite, tag, tag);
    // If the child was not taken in, its index must not enter _spriteTiles, or the tile would be
    // drawn neither as a quad nor as a sprite.
    if (sprite->getParent() != this)
        return nullptr;
    _spriteTiles.insert(index);
    _dirty = true; // the tile leaves the tile quads
    return sprite;
}

// Must show the tile just as appendQuad would, or it would jump when it turns into a sprite. Every
// property is set in both branches, because a reused sprite may have had other flags before.
void TMXLayerBase::setupTileSprite(Sprite* sprite, uint32_t rawGid, const Vec2& tileCoordinate)
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The tileset measures in pixels and sprites in points: at a content scale of 2, a 64-pixel
    // tile becomes 32 wide.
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
        // Turning about the centre keeps a square tile on its own cell; turning about the corner
        // would swing it off.
        sprite->setPosition(corner + Vec2(rect.size.width / 2, rect.size.height / 2));
        sprite->setRotation(90);
        // Diagonal plus horizontal gives no flip here, just the quarter turn clockwise; diagonal
        // alone adds the upside-down flip.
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

// Turns the removal of a tile's sprite into the removal of the tile. It has to run while the child
// is still attached, since it checks the parent and looks the child up by tag; other children are
// left alone and give false.
bool TMXLayerBase::forgetTileSprite(Node* child)
{
    if (!child || child->getParent() != this || child->getTag() < 0)
        return false;
    const auto index = static_cast<size_t>(child->getTag());
    if (tileSprite(index) != child)
        return false;
    _spriteTiles.erase(index);
    // Without the zero the tile would come back as a quad on the next build. After releaseMap the
    // count is 0, so the null array is not written.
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
    // Done before the children are detached. The loop changes the index set and the GIDs but not
    // _children, so iterating stays valid.
    for (Node* child : _children)
        forgetTileSprite(child);
    SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
}

// Gives the lower left corner of a tile in the layer's y-up space, before the tileset's own
// offset; the drawing, sprite and view code build on it.
Vec2 TMXLayerBase::getPositionAt(const Vec2& c)
{
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    switch (_layerOrientation)
    {
    case TMXOrientationIso:
        // In a 10x10 map of 64x32 tiles, (0, 0) lies at (288, 288), the top of the diamond. A step
        // in x goes right and down, a step in y left and down.
        return Vec2(tw / 2 * (W + c.x - c.y - 1), th / 2 * ((H * 2 - c.x - c.y) - 2));
    case TMXOrientationHex:
    case TMXOrientationStaggered:
        return staggeredPosition(c);
    default:
        // Row 0 is the top one: with 10 rows of 32 its corner is at 288, and row 9's at 0.
        return Vec2(c.x * tw, (H - c.y - 1) * th);
    }
}

Vec2 TMXLayerBase::staggeredPosition(const Vec2& c) const
{
    // The editor's layout, top down: along the stagger axis tiles advance by
    // half the tile plus half the hexagon's side (staggered maps have no
    // side), across it by the whole tile, and every other row (or column),
    // odd or even by the stagger index, moves half a step along the other
    // axis. Flipped here to the layer's bottom-up space.
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    const float side = _layerOrientation == TMXOrientationHex ? static_cast<float>(_hexSideLength) : 0.0f;
    const bool oddIndex = _staggerIndex == TMXStaggerIndex_Odd;
    if (_staggerAxis == TMXStaggerAxis_X)
    {
        const float columnWidth = (tw + side) / 2;
        // With the odd index columns 1, 3, 5 are shifted; with the even index 0, 2, 4.
        const bool shifted = odd(c.x) == oddIndex;
        const float top = c.y * th + (shifted ? th / 2 : 0);
        // A shifted column reaches half a tile lower, so a map of more than one column is that
        // much taller.
        const float mapHeight = H * th + (W > 1 ? th / 2 : 0);
        return Vec2(c.x * columnWidth, mapHeight - top - th);
    }
    const float rowHeight = (th + side) / 2;
    const bool shifted = odd(c.y) == oddIndex;
    const float left = c.x * tw + (shifted ? tw / 2 : 0);
    // Puts the last row at 0. With 10 staggered rows of height 32, rowHeight is 16 and mapHeight
    // 176, so row 0 lies at 144 and row 9 at 176 - 144 - 32 = 0.
    const float mapHeight = H * rowHeight + (th - side) / 2;
    return Vec2(left, mapHeight - c.y * rowHeight - th);
}

Value TMXLayerBase::getProperty(const std::string& propertyName) const
{
    const auto it = _properties.find(propertyName);
    // An unknown name gives a default Value instead of adding an entry.
    return it == _properties.end() ? Value() : it->second;
}

// Adds the quad of one tile unless a sprite shows it or the tileset does not hold its GID. The
// caller has checked that tileset and texture exist and that the texture has a size.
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
    // Pixel edges divided by the texture size give coordinates from 0 to 1. They grow downwards,
    // so top is the smaller one although the vertex is the upper one.
    const float left = rect.origin.x / wide, right = (rect.origin.x + rect.size.width) / wide;
    const float top = rect.origin.y / high, bottom = (rect.origin.y + rect.size.height) / high;
    Tex2F tl{left, top}, bl{left, bottom}, tr{right, top}, br{right, bottom};
    // The diagonal swap has to come before the flips. Diagonal plus horizontal puts the image's
    // bottom left at the quad's top left and its top left at the top right, a quarter turn
    // clockwise; flipping first would turn it the other way.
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
    // Premultiplied texels need the colour scaled with alpha: opacity 128 gives four times 128.
    // Otherwise the colour stays white and alpha alone fades the tile. submitQuads picks the blend
    // function by the same test.
    const uint8_t rgb = _texture->hasPremultipliedAlpha() ? _displayedOpacity : 255;
    const Color4B color(rgb, rgb, rgb, _displayedOpacity);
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
    _shownKey = {0, 0, -1, -1}; // the next frame builds its view again
}

void TMXLayerBase::buildQuads(int x0, int y0, int x1, int y1)
{
    const int span[4] = {x0, y0, x1, y1};
    // Expresses the rectangle as the row callback of the general version. The end column and end
    // row are exclusive.
    buildQuads([&](int y, int& first, int& last) {
        if (y < span[1] || y >= span[3])
            return false;
        first = span[0];
        last = span[2];
        return true;
    }, y0, y1);
}

// Replaces _quads with the tiles the callback selects. For a row it sets the first column and the
// one past the last, or returns false to skip the row; rows and columns are clamped to the layer
// here, so callbacks may overshoot.
void TMXLayerBase::buildQuads(const std::function<bool(int, int&, int&)>& columnsOfRow, int y0, int y1)
{
    _quads.clear();
    // Cleared before the early return too, so a layer that cannot draw is not tried again until
    // something changes.
    _dirty = false;
    if (!_tiles || !_tileSet || !_texture || _texture->getPixelsWide() <= 0 || _texture->getPixelsHigh() <= 0)
        return;
    const size_t width = static_cast<size_t>(_layerSize.width);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, static_cast<int>(_layerSize.height));
    for (int y = y0; y < y1; ++y)
    {
        int x0 = 0, x1 = 0;
        if (!columnsOfRow(y, x0, x1))
            continue;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, static_cast<int>(width));
        for (int x = x0; x < x1; ++x)
        {
            const size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
            if (index >= _tileCount)
                return; // rows below lie past the GIDs too
            appendQuad(_tiles[index], x, y);
        }
    }
}

// Computes where a tile's corner may lie for its quad to touch the window, in layer space. False
// means the view is unknown, and the caller then builds the whole layer.
bool TMXLayerBase::viewInLayer(const Mat4& transform, Rect* view) const
{
    // The default camera shows the plane z = 0 as the window, whatever the
    // projection; under another camera or a projection of the game's own
    // the view is not known here.
    Director* director = Director::getInstance();
    const Camera* camera = Camera::getVisitingCamera();
    if (director->getProjection() == Director::Projection::CUSTOM ||
        (camera && !camera->isDefaultCamera()))
        return false;
    const Size win = director->getWinSize();
    // The inverse takes window corners into the layer. A box around the four results also covers a
    // rotated or skewed layer, at the price of a few tiles outside the view.
    const Mat4 toLayer = transform.getInversed();
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Vec2& corner : {Vec2(0, 0), Vec2(win.width, 0), Vec2(0, win.height), Vec2(win.width, win.height)})
    {
        Vec3 p(corner.x, corner.y, 0);
        toLayer.transformPoint(&p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    if (!(std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY)))
        return false;
    // A tile's quad reaches from its corner by the tileset's tile size, moved by the tile offset.
    const Size tile = _tileSet ? _tileSet->_tileSize : _mapTileSize;
    // The sign of y is flipped as in appendQuad. The tile size is taken off the left and bottom
    // because a corner can lie outside while its quad reaches in: a tile 32 wide at -20 still
    // shows 12 units.
    const Vec2 offset = _tileSet ? Vec2(_tileSet->_tileOffset.x, -_tileSet->_tileOffset.y) : Vec2::ZERO;
    *view = Rect(minX - tile.width - offset.x, minY - tile.height - offset.y, maxX - minX + tile.width,
                 maxY - minY + tile.height);
    return true;
}

void TMXLayerBase::buildQuadsInView(const Mat4& transform)
{
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    Rect view;
    if (tw <= 0 || th <= 0 || !viewInLayer(transform, &view))
    {
        // An unculled layer has one fixed key, so it is built once and kept until something
        // changes or culling takes over.
        if (_dirty || _shownKey != std::array<int, 4>{0, 0, static_cast<int>(W), static_cast<int>(H)})
        {
            buildQuads(0, 0, static_cast<int>(W), static_cast<int>(H));
            _shownKey = {0, 0, static_cast<int>(W), static_cast<int>(H)};
        }
        return;
    }
    // Clamped before the cast: a view far away gives no tiles, never an overflow.
    const auto bound = [](float v, float low, float high) { return static_cast<int>(std::clamp(v, low - 2, high + 2)); };
    const float left = view.getMinX(), right = view.getMaxX(), bottom = view.getMinY(), top = view.getMaxY();
    std::array<int, 4> key;
    // The window covers a diagonal patch of an isometric map, so the key bounds u and v rather
    // than columns and rows. For 64x32 tiles in a 10x10 map, the corner (288, 288) gives u = 9 -
    // 10 + 1 = 0 and v = 18 - 18 = 0, which is tile (0, 0).
    if (_layerOrientation == TMXOrientationIso)
    {
        // A corner at (x, y) has u = x - y = 2 px / tw - W + 1 and v = x + y = 2H - 2 - 2 py / th.
        key = {bound(std::floor(2 * left / tw - W + 1), -H, W), bound(std::ceil(2 * right / tw - W + 1), -H, W),
               bound(std::floor(2 * H - 2 - 2 * top / th), 0, W + H), bound(std::ceil(2 * H - 2 - 2 * bottom / th), 0, W + H)};
        // Quads are stored in layer space and the transform goes along with the commands, so
        // scrolling within the same tile range reuses them.
        if (!_dirty && key == _shownKey)
            return;
        const std::array<int, 4> k = key;
        buildQuads([k](int y, int& first, int& last) {
            // From u = x - y and v = x + y, x is at least uMin + y and vMin - y. With u from -2 to
            // 3 and v from 4 to 9, row 4 starts at max(2, 0) = 2 and ends at min(7, 5) = 5. The
            // rows come from y = (v - u) / 2, widened to absorb integer rounding.
            first = std::max(k[0] + y, k[2] - y);
            last = std::min(k[1] + y, k[3] - y) + 1;
            return first < last;
        }, (k[2] - k[1]) / 2 - 1, (k[3] - k[0]) / 2 + 2);
    }
    else
    {
        // Ortho, staggered and hexagonal: columns advance by a column step,
        // rows by a row step, each within half a step of the plain grid.
        float columnStep = tw, rowStep = th;
        if (_layerOrientation == TMXOrientationHex || _layerOrientation == TMXOrientationStaggered)
        {
            const float side = _layerOrientation == TMXOrientationHex ? static_cast<float>(_hexSideLength) : 0.0f;
            // Staggering packs tiles closer along the stagger axis alone; the other axis keeps the
            // full tile as its step.
            if (_staggerAxis == TMXStaggerAxis_X)
                columnStep = (tw + side) / 2;
            else
                rowStep = (th + side) / 2;
        }
        // Row y's corners lie about mapTop - (y + 1) * rowStep; staggered
        // rows and columns stray up to a step from the plain grid.
        const float mapTop = getPositionAt(Vec2(0, 0)).y + rowStep;
        const float margin = _layerOrientation == TMXOrientationOrtho ? 0.0f : 2.0f;
        // For plain 32-unit tiles in 10 rows mapTop is 320. A view from 100 to 300 across gives
        // columns 3 up to, not including, 10; from 100 to 200 in height it gives rows 3 up to, not
        // including, 6, as row 3's corner is at 192 and row 5's at 128.
        key = {bound(std::floor(left / columnStep) - margin, 0, W),
               bound(std::floor(right / columnStep) + 1 + margin, 0, W),
               bound(std::ceil((mapTop - top) / rowStep) - 1 - margin, 0, H),
               bound(std::floor((mapTop - bottom) / rowStep) + margin, 0, H)};
        if (!_dirty && key == _shownKey)
            return;
        // The key keeps both columns first and then both rows, while buildQuads takes the two
        // starts before the two ends.
        buildQuads(key[0], key[2], key[1], key[3]);
    }
    _shownKey = key;
}

void TMXLayerBase::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Has to precede submitQuads, which sends whatever _quads holds. The batch's own draw follows
    // the tile commands.
    buildQuadsInView(transform);
    submitQuads(renderer, transform, flags);
    SpriteBatchNode::draw(renderer, transform, flags);
}

void TMXLayerBase::submitQuads(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_quads.empty())
        return;
    // Rounded up: 40000 quads need 3 commands, the last with 7232.
    const size_t commands = (_quads.size() + kQuadsPerCommand - 1) / kQuadsPerCommand;
    // Grown before the loop, since the renderer is given addresses of the elements and a later
    // resize could move them. It is never shrunk, so spare commands wait for a fuller frame.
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
