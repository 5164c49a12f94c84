#pragma once

#include <vector>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Math.h"
#include "engine/renderer/PrimitiveCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class Node;
class RenderTexture;
class Texture2D;

// The four corners of a tile.
struct Quad3
{
    Vec3 bl, br, tl, tr;
};

// A mesh laid over a node's picture: the grid effects move its vertices, and
// the node is drawn through it. beforeDraw starts capturing the node into a
// render texture covering the grid rectangle (from the screen's origin),
// afterDraw stops and blits: the mesh is drawn textured with the capture,
// each vertex sampling where it lay before the effect moved it.
class GridBase : public Ref
{
public:
    static GridBase* create(const Size& gridSize);
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);
    ~GridBase() override;

    bool initWithSize(const Size& gridSize);
    bool initWithSize(const Size& gridSize, const Rect& rect);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect);

    bool isActive() const { return _active; }
    void setActive(bool active) { _active = active; }
    // How many more grid actions build on the present vertices instead of
    // starting from a flat grid.
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }
    const Size& getGridSize() const { return _gridSize; }
    // Resizes the grid; its vertices are laid out anew.
    void setGridSize(const Size& gridSize);
    const Vec2& getStep() const { return _step; }
    void setStep(const Vec2& step)
    {
        if (acceptFinite("GridBase setStep", {step.x, step.y}))
            _step = step;
    }
    bool isTextureFlipped() const { return _isTextureFlipped; }
    void setTextureFlipped(bool flipped) { _isTextureFlipped = flipped; }
    Texture2D* getTexture() const { return _texture; }
    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& rect);

    // Rendering hooks.
    virtual void beforeDraw();
    virtual void afterDraw(Node* target);
    virtual void beforeBlit() {}
    virtual void afterBlit() {}
    virtual void blit();
    virtual void set2DProjection() {}

    // Lays the vertices out flat over the grid rectangle.
    virtual void calculateVertexPoints() {}
    // Takes the present vertices as the originals of the next effect.
    virtual void reuse() {}
    // The capture target (null before the first draw).
    RenderTexture* getGrabber() const { return _grabber; }
    // The triangles blit draws, in world space.
    const std::vector<V3F_C4B_T2F>& getBlitVertices() const { return _blitVerts; }
    GridBase() = default;

protected:
    // Fills _blitVerts/_blitIndices from the cells; texture coordinates
    // come from `texturePoint` of an original position.
    virtual void fillBlitMesh() {}
    Tex2F texturePoint(const Vec3& original) const;
    void addBlitVertex(const Vec3& position, const Vec3& original);

    RenderTexture* _grabber = nullptr; // retained
    PrimitiveCommand _blitCommand;
    std::vector<V3F_C4B_T2F> _blitVerts;
    std::vector<unsigned short> _blitIndices;

    bool _active = false;
    int _reuseGrid = 0;
    Size _gridSize;
    Texture2D* _texture = nullptr; // retained: the texture the grid was made with, if any
    Vec2 _step;
    bool _isTextureFlipped = false;
    Rect _gridRect;
};

// A grid kind: its cells (vertices or tiles) with their original places,
// `Extra` more per row and column than the grid has squares, and its
// factories: the grid size, and optionally the texture it draws from
// (flipped or not) and the rectangle it covers.
template <class Self, class Cell, int Extra>
class GridOf : public GridBase
{
public:
    static Self* create(const Size& gridSize) { return make(gridSize); }
    static Self* create(const Size& gridSize, const Rect& rect) { return make(gridSize, rect); }
    static Self* create(const Size& gridSize, Texture2D* texture, bool flipped)
    {
        return make(gridSize, texture, flipped);
    }
    static Self* create(const Size& gridSize, Texture2D* texture, bool flipped, const Rect& rect)
    {
        return make(gridSize, texture, flipped, rect);
    }

    void reuse() override
    {
        if (_reuseGrid <= 0)
            return;
        _originalCells = _cells;
        --_reuseGrid;
    }

protected:
    int columns() const { return static_cast<int>(_gridSize.width) + Extra; }
    int rows() const { return static_cast<int>(_gridSize.height) + Extra; }
    // Index of the cell at a column and row, or -1 outside the grid.
    int cellIndex(const Vec2& pos) const
    {
        const int x = static_cast<int>(pos.x), y = static_cast<int>(pos.y);
        return x < 0 || y < 0 || x >= columns() || y >= rows() ? -1 : x * rows() + y;
    }
    // Cells outside the grid read as zero and take no writes.
    Cell cellAt(const std::vector<Cell>& cells, const Vec2& pos) const
    {
        const int i = cellIndex(pos);
        return i < 0 ? Cell() : cells[static_cast<size_t>(i)];
    }
    void setCell(const Vec2& pos, const Cell& cell)
    {
        const int i = cellIndex(pos);
        if (i >= 0)
            _cells[static_cast<size_t>(i)] = cell;
    }
    // Lays every cell out flat from its column and row.
    template <class Place>
    void layOut(Place place)
    {
        _cells.resize(static_cast<size_t>(columns()) * rows());
        for (int x = 0; x < columns(); ++x)
            for (int y = 0; y < rows(); ++y)
                _cells[static_cast<size_t>(x) * rows() + y] = place(x, y);
        _originalCells = _cells;
    }

    std::vector<Cell> _cells;
    std::vector<Cell> _originalCells;

private:
    template <class... Args>
    static Self* make(const Args&... args)
    {
        auto* grid = new Self();
        return autoreleaseIfInitialised(grid, grid->initWithSize(args...));
    }
};

// A grid of (width + 1) x (height + 1) shared vertices: effects bend the mesh.
class Grid3D : public GridOf<Grid3D, Vec3, 1>
{
public:
    // `pos` is a vertex's column and row; out of the grid gives zero.
    Vec3 getVertex(const Vec2& pos) const { return cellAt(_cells, pos); }
    Vec3 getOriginalVertex(const Vec2& pos) const { return cellAt(_originalCells, pos); }
    void setVertex(const Vec2& pos, const Vec3& vertex) { setCell(pos, vertex); }
    const std::vector<Vec3>& getVertices() const { return _cells; }
    const std::vector<Tex2F>& getTexCoordinates() const { return _texCoordinates; }

    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }
    void setNeedDepthTestForBlit(bool neededDepthTest) { _needDepthTestForBlit = neededDepthTest; }

    void calculateVertexPoints() override;
    Grid3D() = default;

protected:
    void fillBlitMesh() override;
    std::vector<Tex2F> _texCoordinates;
    bool _needDepthTestForBlit = false;
};

// A grid of width x height separate tiles: effects move whole tiles apart.
class TiledGrid3D : public GridOf<TiledGrid3D, Quad3, 0>
{
public:
    // `pos` is a tile's column and row; out of the grid gives a zero quad.
    Quad3 getTile(const Vec2& pos) const { return cellAt(_cells, pos); }
    Quad3 getOriginalTile(const Vec2& pos) const { return cellAt(_originalCells, pos); }
    void setTile(const Vec2& pos, const Quad3& coords) { setCell(pos, coords); }
    const std::vector<Quad3>& getTiles() const { return _cells; }

    void calculateVertexPoints() override;
    TiledGrid3D() = default;

protected:
    void fillBlitMesh() override;
};

} // namespace cocos2d
