#pragma once

#include <map>

#include "engine/tilemap/TMXLayerBase.h"

namespace cocos2d {

class Sprite;

// A tile layer of a TMXTiledMap: all its tiles in one batch.
class TMXLayer : public TMXLayerBase
{
public:
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
    {
        return createLayer<TMXLayer>(tilesetInfo, layerInfo, mapInfo);
    }

    TMXLayer() = default;
};

namespace experimental {

// The layer of the experimental map: tiles asked for as sprites are kept
// by the layer and stay beside the tile quads.
class TMXLayer : public TMXLayerBase
{
public:
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
    {
        return createLayer<TMXLayer>(tilesetInfo, layerInfo, mapInfo);
    }

    TMXLayer() = default;
    ~TMXLayer() override;

    // A sprite child showing the tile, made on first ask and kept by the
    // layer; null for an empty tile or a coordinate outside.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    // Places the sprite on the tile and shows that GID's part of the tileset.
    void setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid);

    std::string getDescription() const override;

private:
    std::map<int, Sprite*> _tileSprites; // by tile index, retained
};

} // namespace experimental
} // namespace cocos2d
