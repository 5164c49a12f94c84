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

void Grid3D::calculateVertexPoints()
{
    const Vec2 origin = _gridRect.origin;
    layOut([&](int x, int y) { return Vec3(origin.x + x * _step.x, origin.y + y * _step.y, 0.0f); });
    _texCoordinates.resize(_cells.size());
    for (int x = 0; x < columns(); ++x)
        for (int y = 0; y < rows(); ++y) {
            const float v = static_cast<float>(y) / (rows() - 1);
            _texCoordinates[static_cast<size_t>(x) * rows() + y] =
                Tex2F{static_cast<float>(x) / (columns() - 1), _isTextureFlipped ? 1.0f - v : v};
        }
}

// --- TiledGrid3D ------------------------------------------------------------------

void TiledGrid3D::calculateVertexPoints()
{
    const Vec2 origin = _gridRect.origin;
    layOut([&](int x, int y) {
        const float x1 = origin.x + x * _step.x, y1 = origin.y + y * _step.y;
        const float x2 = x1 + _step.x, y2 = y1 + _step.y;
        return Quad3{Vec3(x1, y1, 0), Vec3(x2, y1, 0), Vec3(x1, y2, 0), Vec3(x2, y2, 0)};
    });
}

} // namespace cocos2d
