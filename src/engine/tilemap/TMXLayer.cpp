#include "engine/tilemap/TMXLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"

namespace cocos2d {
namespace experimental {

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_layerOrientation != TMXOrientationOrtho || _mapTileSize.width <= 0 || _mapTileSize.height <= 0)
    {
        TMXLayerBase::draw(renderer, transform, flags);
        return;
    }
    // The window's corners in layer space bound the tiles in view.
    const Size win = Director::getInstance()->getWinSize();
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
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    // One tile of margin for tiles larger than the map's or offset.
    const int x0 = static_cast<int>(std::clamp(std::floor(minX / tw) - 1, 0.0f, W));
    const int x1 = static_cast<int>(std::clamp(std::ceil(maxX / tw) + 1, 0.0f, W));
    // Row 0 is the top row: layer y = (H - row - 1) * th.
    const int y0 = static_cast<int>(std::clamp(H - std::ceil(maxY / th) - 1, 0.0f, H));
    const int y1 = static_cast<int>(std::clamp(H - std::floor(minY / th) + 1, 0.0f, H));
    if (_dirty || x0 != _shown[0] || y0 != _shown[1] || x1 != _shown[2] || y1 != _shown[3])
    {
        buildQuads(x0, y0, x1, y1);
        _shown[0] = x0;
        _shown[1] = y0;
        _shown[2] = x1;
        _shown[3] = y1;
    }
    submitQuads(renderer, transform, flags);
    SpriteBatchNode::draw(renderer, transform, flags);
}

TMXLayer::~TMXLayer()
{
    for (auto& entry : _tileSprites)
        entry.second->release();
}

Sprite* TMXLayer::getTileAt(const Vec2& tileCoordinate)
{
    if (!inside(tileCoordinate) || !_tiles || !_texture)
        return nullptr;
    const uint32_t gid = getTileGIDAt(tileCoordinate);
    if (gid == 0)
        return nullptr;
    const int index =
        static_cast<int>(tileCoordinate.x) + static_cast<int>(tileCoordinate.y) * static_cast<int>(_layerSize.width);
    auto found = _tileSprites.find(index);
    if (found != _tileSprites.end())
    {
        if (found->second->getParent() == this)
            return found->second;
        found->second->release(); // removed by the script: make a new one
        _tileSprites.erase(found);
    }
    Sprite* sprite = Sprite::createWithTexture(_texture, _tileSet ? _tileSet->getRectForGID(gid) : Rect());
    if (!sprite)
        return nullptr;
    setupTileSprite(sprite, tileCoordinate, _tiles[index]);
    addChild(sprite, index, index);
    sprite->retain();
    _tileSprites[index] = sprite;
    return sprite;
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    if (!sprite)
        return;
    const uint32_t flags = gid & kTMXFlipedAll;
    gid &= ~static_cast<uint32_t>(kTMXFlipedAll);
    if (_tileSet && _texture)
        sprite->setTexture(_texture);
    if (_tileSet)
        sprite->setTextureRect(_tileSet->getRectForGID(gid));
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(getPositionAt(pos));
    sprite->setOpacity(_layerOpacity);
    sprite->setFlippedX((flags & kTMXTileHorizontalFlag) != 0);
    sprite->setFlippedY((flags & kTMXTileVerticalFlag) != 0);
}

std::string TMXLayer::getDescription() const
{
    return "<experimental::TMXLayer | " + _layerName + ">";
}

} // namespace experimental
} // namespace cocos2d
