/*
 * Serves single tiles of the experimental layer as sprite children, cached by tile index. The
 * cache holds its own reference to a sprite, taken in getTileAt and given back when the entry is
 * replaced or the layer dies.
 */
#include "engine/tilemap/TMXLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Sprite.h"
#include "engine/2d/Director.h"

namespace cocos2d {
namespace experimental {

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
        // The parent tells whether the cached sprite is still in the layer; the retained reference
        // keeps this pointer valid even after removal.
        if (found->second->getParent() == this)
            return found->second;
        found->second->release(); // removed by the script: make a new one
        _tileSprites.erase(found);
    }
    Sprite* sprite = Sprite::createWithTexture(_texture, _tileSet ? _tileSet->getRectForGID(gid) : Rect());
    if (!sprite)
        return nullptr;
    // The raw array value is passed, because getTileGIDAt has already stripped the flip flags from
    // gid.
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
    // The flags are split off first, since the tileset lookup needs the bare GID.
    const uint32_t flags = gid & kTMXFlipedAll;
    gid &= ~static_cast<uint32_t>(kTMXFlipedAll);
    if (_tileSet && _texture)
        sprite->setTexture(_texture);
    if (_tileSet)
        sprite->setTextureRect(_tileSet->getRectForGID(gid));
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(getPositionAt(pos));
    sprite->setOpacity(getOpacity());
    sprite->setFlippedX((flags & kTMXTileHorizontalFlag) != 0);
    sprite->setFlippedY((flags & kTMXTileVerticalFlag) != 0);
}

std::string TMXLayer::getDescription() const
{
    return "<experimental::TMXLayer | " + _layerName + ">";
}

} // namespace experimental
} // namespace cocos2d
