#include "engine/2d/Grid.h"

#include "engine/base/Director.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {
template <class Grid, class... Args>
Grid* newGrid(Args... args)
{
    auto* grid = new Grid();
    return autoreleaseIfInitialised(grid, grid->initWithSize(args...));
}

// Index of column x, row y in a grid of `rows` rows, or -1 outside it.
int gridIndex(const Vec2& pos, int columns, int rows)
{
    const int x = static_cast<int>(pos.x), y = static_cast<int>(pos.y);
    if (x < 0 || y < 0 || x >= columns || y >= rows)
        return -1;
    return x * rows + y;
}
} // namespace

// --- GridBase --------------------------------------------------------------------

GridBase* GridBase::create(const Size& gridSize) { return newGrid<GridBase>(gridSize); }
GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return newGrid<GridBase>(gridSize, texture, flipped);
}

GridBase::~GridBase() = default;

bool GridBase::initWithSize(const Size& gridSize)
{
    return initWithSize(gridSize, nullptr, false, Rect::ZERO);
}

bool GridBase::initWithSize(const Size& gridSize, const Rect& rect)
{
    return initWithSize(gridSize, nullptr, false, rect);
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return initWithSize(gridSize, texture, flipped, Rect::ZERO);
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
{
    if (gridSize.width < 1 || gridSize.height < 1 || gridSize.width * gridSize.height > 1e6f) {
        log("-----GridBase: bad grid size %.0fx%.0f----", gridSize.width, gridSize.height);
        return false;
    }
    _active = false;
    _reuseGrid = 0;
    _texture = texture;
    _isTextureFlipped = flipped;
    _gridSize = Size(static_cast<float>(static_cast<int>(gridSize.width)),
                     static_cast<float>(static_cast<int>(gridSize.height)));
    setGridRect(rect);
    return true;
}

void GridBase::setGridRect(const Rect& rect)
{
    // A zero rectangle covers the window.
    _gridRect = rect.equals(Rect::ZERO) ? Rect(Vec2::ZERO, Director::getInstance()->getWinSize()) : rect;
    _step = Vec2(_gridRect.size.width / _gridSize.width, _gridRect.size.height / _gridSize.height);
    calculateVertexPoints();
}

void GridBase::setGridSize(const Size& gridSize)
{
    if (gridSize.width < 1 || gridSize.height < 1)
        return;
    _gridSize = gridSize;
    setGridRect(_gridRect);
}

void GridBase::beforeDraw()
{
    set2DProjection();
}

void GridBase::afterDraw(Node*)
{
    beforeBlit();
    blit();
    afterBlit();
}

// --- Grid3D ----------------------------------------------------------------------

int Grid3D::vertexIndex(const Vec2& pos) const
{
    return gridIndex(pos, static_cast<int>(_gridSize.width) + 1, static_cast<int>(_gridSize.height) + 1);
}

Vec3 Grid3D::getVertex(const Vec2& pos) const
{
    int i = vertexIndex(pos);
    return i < 0 ? Vec3::ZERO : _vertices[i];
}

Vec3 Grid3D::getOriginalVertex(const Vec2& pos) const
{
    int i = vertexIndex(pos);
    return i < 0 ? Vec3::ZERO : _originalVertices[i];
}

void Grid3D::setVertex(const Vec2& pos, const Vec3& vertex)
{
    int i = vertexIndex(pos);
    if (i >= 0)
        _vertices[i] = vertex;
}

void Grid3D::calculateVertexPoints()
{
    const int columns = static_cast<int>(_gridSize.width) + 1, rows = static_cast<int>(_gridSize.height) + 1;
    _vertices.resize(static_cast<size_t>(columns) * rows);
    _texCoordinates.resize(_vertices.size());
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y) {
            const size_t i = static_cast<size_t>(x) * rows + y;
            _vertices[i] = Vec3(_gridRect.origin.x + x * _step.x, _gridRect.origin.y + y * _step.y, 0.0f);
            const float v = static_cast<float>(y) / (rows - 1);
            _texCoordinates[i] = Tex2F{static_cast<float>(x) / (columns - 1), _isTextureFlipped ? 1.0f - v : v};
        }
    _originalVertices = _vertices;
}

void Grid3D::reuse()
{
    if (_reuseGrid <= 0)
        return;
    _originalVertices = _vertices;
    --_reuseGrid;
}

// --- TiledGrid3D ------------------------------------------------------------------

int TiledGrid3D::tileIndex(const Vec2& pos) const
{
    return gridIndex(pos, static_cast<int>(_gridSize.width), static_cast<int>(_gridSize.height));
}

Quad3 TiledGrid3D::getTile(const Vec2& pos) const
{
    int i = tileIndex(pos);
    return i < 0 ? Quad3() : _tiles[i];
}

Quad3 TiledGrid3D::getOriginalTile(const Vec2& pos) const
{
    int i = tileIndex(pos);
    return i < 0 ? Quad3() : _originalTiles[i];
}

void TiledGrid3D::setTile(const Vec2& pos, const Quad3& coords)
{
    int i = tileIndex(pos);
    if (i >= 0)
        _tiles[i] = coords;
}

void TiledGrid3D::calculateVertexPoints()
{
    const int columns = static_cast<int>(_gridSize.width), rows = static_cast<int>(_gridSize.height);
    _tiles.resize(static_cast<size_t>(columns) * rows);
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y) {
            const float x1 = _gridRect.origin.x + x * _step.x, y1 = _gridRect.origin.y + y * _step.y;
            const float x2 = x1 + _step.x, y2 = y1 + _step.y;
            _tiles[static_cast<size_t>(x) * rows + y] =
                Quad3{Vec3(x1, y1, 0), Vec3(x2, y1, 0), Vec3(x1, y2, 0), Vec3(x2, y2, 0)};
        }
    _originalTiles = _tiles;
}

void TiledGrid3D::reuse()
{
    if (_reuseGrid <= 0)
        return;
    _originalTiles = _tiles;
    --_reuseGrid;
}

} // namespace cocos2d
