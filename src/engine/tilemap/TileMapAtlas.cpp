/*
 * Draws a map whose pixels choose tiles by their red value. Loading reads the map first and the
 * tile image second, then updateAtlasValues turns the map into textured quads for the atlas of the
 * base class. Editing a tile changes the map pixel and builds the quads again from the whole map,
 * so the cost of one edit grows with the map. Pixels and quads are stored apart, which is why the
 * pixels can be dropped while the picture stays.
 */
#include "engine/tilemap/TileMapAtlas.h"

#include <vector>

#include "engine/base/Data.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace cocos2d {

namespace {
// A map of 128 x 128 drawn tiles reaches this limit exactly; tiles after that are left out.
constexpr size_t kMaxQuads = 16384;
}

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    auto* atlas = new TileMapAtlas();
    return autoreleaseIfInitialised(atlas, atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight));
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    if (tileWidth <= 0 || tileHeight <= 0)
    {
        log("-----TileMapAtlas: tile size must be positive-----");
        return false;
    }
    const Data data = FileUtils::getInstance()->getDataFromFile(mapFile);
    if (data.isNull() || !_map.load(data.getBytes(), static_cast<size_t>(data.getSize())))
    {
        log("-----TileMapAtlas: map file unreadable: %s-----", mapFile.c_str());
        return false;
    }
    if (!AtlasNode::initWithTileFile(tile, tileWidth, tileHeight, 0))
    {
        log("-----TileMapAtlas: tile image unreadable: %s-----", tile.c_str());
        return false;
    }
    // Set only once both files are loaded, because inside() relies on it to allow pixel access.
    _hasMap = true;
    setContentSize(Size(static_cast<float>(_map.width * tileWidth), static_cast<float>(_map.height * tileHeight)));
    updateAtlasValues();
    return true;
}

// The upper bounds are exclusive, so a map 10 wide takes x from 0 up to but not including 10. A
// NaN coordinate fails the comparisons and counts as outside.
bool TileMapAtlas::inside(const Vec2& p) const
{
    return _hasMap && p.x >= 0 && p.y >= 0 && p.x < _map.width && p.y < _map.height;
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const
{
    if (!inside(position))
        return Color3B();
    return const_cast<TGAImage&>(_map).at(static_cast<int>(position.x), static_cast<int>(position.y))[0];
}

void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position)
{
    if (!acceptFinite("TileMapAtlas setTile", {position.x, position.y}))
        return;
    if (!inside(position))
    {
        log("-----TileMapAtlas: setTile outside the map or after releaseMap-----");
        return;
    }
    *_map.at(static_cast<int>(position.x), static_cast<int>(position.y)) = tile;
    updateAtlasValues();
}

void TileMapAtlas::releaseMap()
{
    // Clearing alone would keep the capacity, so shrink_to_fit asks for the memory back. Width and
    // height keep their values, so _hasMap is what makes inside() refuse from here on.
    _map.pixels.clear();
    _map.pixels.shrink_to_fit();
    _hasMap = false;
}

size_t TileMapAtlas::getTotalQuads() const
{
    return _textureAtlas ? static_cast<size_t>(_textureAtlas->getTotalQuads()) : 0;
}

void TileMapAtlas::updateAtlasValues()
{
    Texture2D* texture = getTexture();
    if (!texture || _itemsPerRow <= 0 || _itemsPerColumn <= 0)
        return;
    const float wide = static_cast<float>(texture->getPixelsWide());
    const float high = static_cast<float>(texture->getPixelsHigh());
    const Color4B white(255, 255, 255, 255);
    const float w = static_cast<float>(_itemWidth), h = static_cast<float>(_itemHeight);
    std::vector<V3F_C4B_T2F_Quad> quads;
    for (int y = 0; y < _map.height; ++y)
        for (int x = 0; x < _map.width; ++x)
        {
            const int index = _map.at(x, y)->r;
            // Index 0 means an empty cell, so the first tile of the image can't be drawn. An index
            // past the last tile of the image is skipped too.
            if (index == 0 || index >= _itemsPerRow * _itemsPerColumn || quads.size() >= kMaxQuads)
                continue;
            // With 4 tiles per row, 32 x 32 tiles and a 128 x 64 texture, index 5 is column 1, row
            // 1: left 0.25, top 0.5, right 0.5, bottom 1.
            const float left = static_cast<float>(index % _itemsPerRow) * w / wide;
            const float top = static_cast<float>(index / _itemsPerRow) * h / high;
            const float right = left + w / wide, bottom = top + h / high;
            const float px = x * w, py = y * h;
            V3F_C4B_T2F_Quad quad;
            quad.bl = {Vec3(px, py, 0), white, {left, bottom}};
            quad.br = {Vec3(px + w, py, 0), white, {right, bottom}};
            quad.tl = {Vec3(px, py + h, 0), white, {left, top}};
            quad.tr = {Vec3(px + w, py + h, 0), white, {right, top}};
            quads.push_back(quad);
        }
    _textureAtlas->setQuads(quads.data(), static_cast<ssize_t>(quads.size()));
    _quadsToDraw = static_cast<ssize_t>(quads.size());
}

} // namespace cocos2d
