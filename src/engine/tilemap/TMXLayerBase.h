#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/2d/SpriteBatchNode.h"
#include "engine/base/Value.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/VertexTypes.h"
#include "engine/tilemap/TMXXMLParser.h"

namespace cocos2d {

class GLProgramState;
class Sprite;
class Texture2D;

// What both tile layer classes share: one layer's GIDs and tileset, tile
// positions by orientation, and the tiles in view as quads drawn in one
// batch (chunks of 16384 quads). GIDs outside the tileset draw nothing. A tile
// asked for as a sprite (getTileAt) leaves the tile quads and is drawn by
// the layer's sprite batch instead, above the other tiles.
class TMXLayerBase : public SpriteBatchNode
{
public:
    ~TMXLayerBase() override;

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    // Frees the GID array (tiles can no longer be read or changed).
    void releaseMap();
    // The GID at a tile coordinate (0 when empty or outside); the flip
    // flags go to `flags` and are stripped from the result.
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    // A coordinate that is no finite number is refused with one line.
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    // Also removes the tile's sprite.
    void removeTileAt(const Vec2& tileCoordinate);
    // The tile as a sprite child of the layer (made on first call; tag and
    // z order are the tile's index), or null for an empty tile or outside.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    // The tile's lower left corner in the layer, by the map's orientation.
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    Value getProperty(const std::string& propertyName) const;
    // Rebuilds the quads of every tile from the GIDs.
    void setupTiles();

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    const Size& getLayerSize() const { return _layerSize; }
    // Sides beyond 2^20 tiles, negative or not a number are refused. The
    // GID array keeps its size: tiles past it read as empty.
    void setLayerSize(const Size& size);
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size);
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
    Texture2D* getTexture() const override { return _texture; }
    // Tiles that draw (non-empty GIDs of the tileset).
    size_t getDrawnTileCount() const { return _quads.size(); }

    // Removing a tile's sprite empties the tile.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;
    // The opacity the tiles draw with (the layer's own from the map file).
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;

protected:
    TMXLayerBase() = default;
    template <typename Layer>
    static Layer* createLayer(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
    {
        auto* layer = new Layer();
        return autoreleaseIfInitialised(layer, layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo));
    }
    bool inside(const Vec2& tileCoordinate) const;
    Vec2 calculateLayerOffset(const Vec2& offset) const;
    // Hexagonal and staggered maps: by stagger axis, index and side length.
    Vec2 staggeredPosition(const Vec2& tileCoordinate) const;
    // Rebuilds the quads of the tiles in columns [x0, x1) and rows [y0, y1).
    void buildQuads(int x0, int y0, int x1, int y1);
    // Rebuilds the quads of rows [y0, y1), each row's columns [first, last)
    // as the function gives them (false: none in that row).
    void buildQuads(const std::function<bool(int, int&, int&)>& columnsOfRow, int y0, int y1);
    // The quads of the tiles the window can show, rebuilt only when a tile
    // changed or the view reaches other tiles: the work follows the tiles
    // in view, not the layer's size.
    void buildQuadsInView(const Mat4& transform);
    // The window in layer space, grown by a tile, or false when unknown.
    bool viewInLayer(const Mat4& transform, Rect* view) const;
    void appendQuad(uint32_t gid, int x, int y);
    void submitQuads(Renderer* renderer, const Mat4& transform, uint32_t flags);
    size_t tileIndex(const Vec2& tileCoordinate) const;
    Sprite* tileSprite(size_t index) const;
    // Empties the tile a sprite stood for; false when it stood for none.
    bool forgetTileSprite(Node* child);
    // Texture rectangle, flips and place of a tile's sprite from its GID.
    void setupTileSprite(Sprite* sprite, uint32_t rawGid, const Vec2& tileCoordinate);

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles = nullptr;
    size_t _tileCount = 0; // GIDs in _tiles
    TMXTilesetInfo* _tileSet = nullptr;
    int _layerOrientation = TMXOrientationOrtho;
    int _staggerAxis = TMXStaggerAxis_Y;
    int _staggerIndex = TMXStaggerIndex_Even;
    int _hexSideLength = 0;
    ValueMap _properties;
    Texture2D* _texture = nullptr;
    std::vector<V3F_C4B_T2F_Quad> _quads;
    std::vector<QuadCommand> _commands;
    GLProgramState* _tileProgramState = nullptr; // retained; the tile quads come in world space
    std::unordered_set<size_t> _spriteTiles;     // tiles drawn by their sprites
    bool _dirty = true;
    std::array<int, 4> _shownKey = {0, 0, -1, -1}; // the view the quads were built for
};

} // namespace cocos2d
