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

// The faster layer of the experimental map: an orthogonal layer builds
// quads only for the tiles in view, again only when the view reaches other
// tiles or a tile changed. Other orientations draw every tile.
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

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

private:
    int _shown[4] = {0, 0, -1, -1}; // x0, y0, x1, y1 of the quads built
    std::map<int, Sprite*> _tileSprites; // by tile index, retained
};

} // namespace experimental
} // namespace cocos2d
