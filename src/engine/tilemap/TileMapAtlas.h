#pragma once

#include <string>

#include "engine/2d/AtlasNode.h"
#include "engine/tilemap/TGAReader.h"

namespace cocos2d {

// The image-indexed tile map: each pixel of a TGA map picks, by its red
// value, a tile of the tile image (0 draws nothing); pixel (0, 0) is the
// bottom left tile. An atlas node: the tiles' quads live in its texture atlas.
class TileMapAtlas : public AtlasNode
{
public:
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    TileMapAtlas() = default;

    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    // The map pixel at `position`; black outside the map or after releaseMap.
    Color3B getTileAt(const Vec2& position) const;
    void setTile(const Color3B& tile, const Vec2& position);
    // Drops the map pixels; the tiles drawn so far stay.
    void releaseMap();

    size_t getTotalQuads() const;
    void updateAtlasValues() override;

private:
    bool inside(const Vec2& position) const;

    TGAImage _map;
    bool _hasMap = false;
};

} // namespace cocos2d
