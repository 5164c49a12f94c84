/*
 * Draws a node's content through a mesh that can be bent. Between beforeDraw and afterDraw the
 * drawing goes into a render texture, which blit then puts on screen as triangles. Vertex
 * positions come from _cells and texture positions from _originalCells, so the picture is
 * distorted wherever the two differ. The grid's size and rectangle must be set before the points
 * are calculated, as setGridRect derives the step from both. One mesh shares its points between
 * neighbours, the other gives every tile its own corners.
 */
#include "engine/2d/Grid.h"

#include <cmath>

#include "engine/2d/actions/Action.h"
#include "engine/2d/RenderTexture.h"
#include "engine/2d/Director.h"
#include "engine/renderer/DeviceTypes.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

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

GridBase::~GridBase()
{
    CC_SAFE_RELEASE(_grabber);
    CC_SAFE_RELEASE(_texture);
}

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
    if (!acceptFinite("GridBase initWithSize", {gridSize.width, gridSize.height}))
        return false;
    // At least one column and one row, and at most a million cells: 1000x1000 passes and 2000x1000
    // is refused. A refusal comes before any member is changed.
    if (!(gridSize.width >= 1 && gridSize.height >= 1 && gridSize.width * gridSize.height <= 1e6f)) {
        log("-----GridBase: bad grid size %.0fx%.0f----", gridSize.width, gridSize.height);
        return false;
    }
    _active = false;
    _reuseGrid = 0;
    setRetained(_texture, texture); // a script's texture may go before the grid
    _isTextureFlipped = flipped;
    // Fractions are cut off, so 10.7x8.2 becomes 10x8.
    _gridSize = Size(static_cast<float>(static_cast<int>(gridSize.width)),
                     static_cast<float>(static_cast<int>(gridSize.height)));
    // This comes last because the points it calculates depend on the grid size and, for the
    // texture coordinates, on the flipped flag.
    setGridRect(rect);
    return true;
}

void GridBase::setGridRect(const Rect& rect)
{
    // A zero rectangle covers the window.
    _gridRect = rect.equals(Rect::ZERO) ? Rect(Vec2::ZERO, Director::getInstance()->getWinSize()) : rect;
    // A 480x320 rectangle with 16x10 cells gives a step of 30x32. The points depend on the origin
    // and the step, so they are calculated again with them.
    _step = Vec2(_gridRect.size.width / _gridSize.width, _gridRect.size.height / _gridSize.height);
    calculateVertexPoints();
}

// Refused sizes leave the grid as it was. An accepted one keeps the present rectangle and divides
// it anew.
void GridBase::setGridSize(const Size& gridSize)
{
    if (!acceptFinite("GridBase setGridSize", {gridSize.width, gridSize.height}))
        return;
    if (gridSize.width < 1 || gridSize.height < 1)
        return;
    // The same bound as a new grid's: columns and rows must stay ints.
    if (gridSize.width * gridSize.height > 1e6f) {
        log("-----GridBase: bad grid size %.0fx%.0f----", gridSize.width, gridSize.height);
        return;
    }
    _gridSize = gridSize;
    setGridRect(_gridRect);
}

void GridBase::beforeDraw()
{
    set2DProjection();
    // The capture reaches from the window's origin to the rectangle's far corner, so that a
    // point's coordinates can be divided by its size directly. A rectangle at x 100 and 200 wide
    // needs 300 pixels. The texture is reused until this size changes.
    const int width = static_cast<int>(std::ceil(_gridRect.getMaxX()));
    const int height = static_cast<int>(std::ceil(_gridRect.getMaxY()));
    if (!_grabber || _grabber->getContentSize().width != width || _grabber->getContentSize().height != height) {
        CC_SAFE_RELEASE_NULL(_grabber);
        // With a stencil buffer: clipping nodes in the node mask in the capture too.
        _grabber = RenderTexture::create(width, height, Texture2D::PixelFormat::RGBA8888,
                                         RenderbufferFormat::DEPTH24_STENCIL8);
        CC_SAFE_RETAIN(_grabber);
    }
    if (_grabber)
        _grabber->beginWithClear(0, 0, 0, 0, 1, 0);
}

void GridBase::afterDraw(Node*)
{
    if (!_grabber)
        return;
    // The capture has to end before the blit, or the mesh would be drawn into the texture it
    // reads.
    _grabber->end();
    beforeBlit();
    blit();
    afterBlit();
}

// Needs a capture, which blit checks for. In one of 400x200 the point (100, 50) gives u 0.25 and v
// 0.25, or v 0.75 when flipped.
Tex2F GridBase::texturePoint(const Vec3& original) const
{
    const Size& size = _grabber->getContentSize();
    const float u = original.x / size.width, v = original.y / size.height;
    // The capture's rows run bottom first already; a flipped grid wants them top first.
    return Tex2F{u, _isTextureFlipped ? 1.0f - v : v};
}

void GridBase::addBlitVertex(const Vec3& position, const Vec3& original)
{
    V3F_C4B_T2F v;
    v.vertices = position;
    v.colors = Color4B(255, 255, 255, 255);
    v.texCoords = texturePoint(original);
    _blitVerts.push_back(v);
}

void GridBase::blit()
{
    if (!_grabber)
        return;
    _blitVerts.clear();
    _blitIndices.clear();
    fillBlitMesh();
    if (_blitVerts.empty())
        return;
    // The whole mesh goes out as one command, so one that exceeds the renderer's vertex limit is
    // not drawn at all.
    if (_blitVerts.size() > static_cast<size_t>(Renderer::VBO_SIZE)) {
        log("-----GridBase: %d vertices are too many to draw at once----", static_cast<int>(_blitVerts.size()));
        return;
    }
    _blitCommand.init(0.0f, _grabber->getTexture()->getName(),
                      GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR),
                      BlendFunc::ALPHA_PREMULTIPLIED, PrimitiveType::Triangles, _blitVerts.data(),
                      static_cast<ssize_t>(_blitVerts.size()), _blitIndices.data(),
                      static_cast<ssize_t>(_blitIndices.size()), Mat4::IDENTITY, 0);
    // The renderer is handed the address of the command, which is why it is a member and not a
    // local.
    Director::getInstance()->getRenderer()->addCommand(&_blitCommand);
}

// --- Grid3D ----------------------------------------------------------------------

void Grid3D::calculateVertexPoints()
{
    const Vec2 origin = _gridRect.origin;
    layOut([&](int x, int y) { return Vec3(origin.x + x * _step.x, origin.y + y * _step.y, 0.0f); });
    _texCoordinates.resize(_cells.size());
    for (int x = 0; x < columns(); ++x)
        for (int y = 0; y < rows(); ++y) {
            // Rows and columns count points here, one more than the gaps between them. Five rows
            // give v 0, 0.25, 0.5, 0.75 and 1.
            const float v = static_cast<float>(y) / (rows() - 1);
            _texCoordinates[static_cast<size_t>(x) * rows() + y] =
                Tex2F{static_cast<float>(x) / (columns() - 1), _isTextureFlipped ? 1.0f - v : v};
        }
}

void Grid3D::fillBlitMesh()
{
    for (size_t i = 0; i < _cells.size(); ++i)
        addBlitVertex(_cells[i], _originalCells[i]);
    const int r = rows();
    for (int x = 0; x + 1 < columns(); ++x)
        for (int y = 0; y + 1 < r; ++y) {
            // Points are stored column by column, so the neighbour to the right is one column's
            // length further on. With 3 rows the first cell has a 0 and b 3, giving the triangles
            // 0, 3, 4 and 0, 4, 1.
            const auto a = static_cast<unsigned short>(x * r + y), b = static_cast<unsigned short>((x + 1) * r + y);
            const unsigned short quad[] = {a, b, static_cast<unsigned short>(b + 1),
                                           a, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(a + 1)};
            _blitIndices.insert(_blitIndices.end(), quad, quad + 6);
        }
}

// --- TiledGrid3D ------------------------------------------------------------------

void TiledGrid3D::calculateVertexPoints()
{
    const Vec2 origin = _gridRect.origin;
    layOut([&](int x, int y) {
        const float x1 = origin.x + x * _step.x, y1 = origin.y + y * _step.y;
        const float x2 = x1 + _step.x, y2 = y1 + _step.y;
        // The corners go bottom left, bottom right, top left, top right. Neighbouring tiles repeat
        // the corners they share, so a tile can move without pulling at the next.
        return Quad3{Vec3(x1, y1, 0), Vec3(x2, y1, 0), Vec3(x1, y2, 0), Vec3(x2, y2, 0)};
    });
}

} // namespace cocos2d

namespace cocos2d {

void TiledGrid3D::fillBlitMesh()
{
    for (size_t i = 0; i < _cells.size(); ++i) {
        const Quad3& tile = _cells[i];
        const Quad3& original = _originalCells[i];
        // Taken before the four corners are added, so it is the index of the tile's first one. The
        // third tile starts at 8 and is drawn as 8, 9, 11 and 8, 11, 10.
        const auto first = static_cast<unsigned short>(_blitVerts.size());
        addBlitVertex(tile.bl, original.bl);
        addBlitVertex(tile.br, original.br);
        addBlitVertex(tile.tl, original.tl);
        addBlitVertex(tile.tr, original.tr);
        const unsigned short quad[] = {first, static_cast<unsigned short>(first + 1),
                                       static_cast<unsigned short>(first + 3), first,
                                       static_cast<unsigned short>(first + 3), static_cast<unsigned short>(first + 2)};
        _blitIndices.insert(_blitIndices.end(), quad, quad + 6);
    }
}

} // namespace cocos2d
