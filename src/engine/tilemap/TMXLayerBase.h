#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Value.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/VertexTypes.h"
#include "engine/tilemap/TMXXMLParser.h"

namespace cocos2d {

class Texture2D;

// What both tile layer classes share: one layer's GIDs and tileset, tile
// positions by orientation, and its tiles as quads drawn in one batch
// (chunks of 16384 quads). GIDs outside the tileset draw nothing.
class TMXLayerBase : public Node
{
public:
    ~TMXLayerBase() override;

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    // Frees the GID array (tiles can no longer be read or changed).
    void releaseMap();
    // The GID at a tile coordinate (0 when empty or outside); the flip
    // flags go to `flags` and are stripped from the result.
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    void removeTileAt(const Vec2& tileCoordinate);
    // The tile's lower left corner in the layer, by the map's orientation.
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    Value getProperty(const std::string& propertyName) const;
    // Rebuilds the quads of every tile from the GIDs.
    void setupTiles();

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    const Size& getLayerSize() const { return _layerSize; }
    void setLayerSize(const Size& size) { _layerSize = size; }
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size) { _mapTileSize = size; }
    // Rows top first; the layer takes ownership of an array allocated with
    // malloc and frees the one it held.
    uint32_t* getTiles() const { return _tiles; }
    void setTiles(uint32_t* tiles);
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    int getLayerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    Texture2D* getTexture() const { return _texture; }
    // Tiles that draw (non-empty GIDs of the tileset).
    size_t getDrawnTileCount() const { return _quads.size(); }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

protected:
    TMXLayerBase() = default;
    template <typename Layer>
    static Layer* createLayer(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
    {
        auto* layer = new Layer();
        if (layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo))
        {
            layer->autorelease();
            return layer;
        }
        delete layer;
        return nullptr;
    }
    bool inside(const Vec2& tileCoordinate) const;
    Vec2 calculateLayerOffset(const Vec2& offset) const;
    // Rebuilds the quads of the tiles in columns [x0, x1) and rows [y0, y1).
    void buildQuads(int x0, int y0, int x1, int y1);
    void appendQuad(uint32_t gid, int x, int y);
    void submitQuads(Renderer* renderer, const Mat4& transform, uint32_t flags);

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles = nullptr;
    TMXTilesetInfo* _tileSet = nullptr;
    int _layerOrientation = TMXOrientationOrtho;
    int _staggerAxis = TMXStaggerAxis_Y;
    int _staggerIndex = TMXStaggerIndex_Even;
    int _hexSideLength = 0;
    ValueMap _properties;
    unsigned char _layerOpacity = 255;
    Texture2D* _texture = nullptr;
    std::vector<V3F_C4B_T2F_Quad> _quads;
    std::vector<QuadCommand> _commands;
    bool _dirty = true;
};

} // namespace cocos2d
