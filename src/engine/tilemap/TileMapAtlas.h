#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/VertexTypes.h"
#include "engine/tilemap/TGAReader.h"

namespace cocos2d {

class Texture2D;

// The image-indexed tile map: each pixel of a TGA map picks, by its red
// value, a tile of the tile image (0 draws nothing); pixel (0, 0) is the
// bottom left tile.
class TileMapAtlas : public Node
{
public:
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    TileMapAtlas() = default;
    ~TileMapAtlas() override;

    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    // The map pixel at `position`; black outside the map or after releaseMap.
    Color3B getTileAt(const Vec2& position) const;
    void setTile(const Color3B& tile, const Vec2& position);
    // Drops the map pixels; the tiles drawn so far stay.
    void releaseMap();

    Texture2D* getTexture() const { return _texture; }
    size_t getTotalQuads() const { return _quads.size(); }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

private:
    bool inside(const Vec2& position) const;
    void updateAtlasValues();

    TGAImage _map;
    bool _hasMap = false;
    Texture2D* _texture = nullptr;
    int _itemWidth = 0;
    int _itemHeight = 0;
    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    std::vector<V3F_C4B_T2F_Quad> _quads;
    QuadCommand _command;
};

} // namespace cocos2d
