/*
 * Moves, shrinks or switches the tiles of a grid as a function of the run's time. Most of the work
 * goes through a callback that takes a tile and returns its changed quad, while the fading and
 * switching effects set tiles one by one. Effects with a random order draw it at the start and
 * then just read it. The fades share one loop and differ in how they size a tile and how they
 * shrink it.
 */
#include "engine/2d/actions/ActionTiledGrid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/base/FiniteValue.h"

namespace cocos2d {

namespace {
Quad3 moved(Quad3 q, const Vec3& by)
{
    q.bl += by;
    q.br += by;
    q.tl += by;
    q.tr += by;
    return q;
}

// Tile indices 0..count-1 in a random order from `seed`.
std::vector<unsigned int> shuffled(unsigned int count, unsigned int seed)
{
    std::vector<unsigned int> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::minstd_rand random(seed);
    // Walks from the back and swaps the last open slot with a random one at or before it, so each
    // index stays in the list exactly once. A count of 0 or 1 skips the loop.
    for (unsigned int i = count; i > 1; --i)
        std::swap(order[i - 1], order[std::uniform_int_distribution<unsigned int>(0, i - 1)(random)]);
    return order;
}

unsigned int tileCount(const Size& gridSize)
{
    // Fractions are cut before the product: 3.9 by 2.5 gives 6 tiles.
    return static_cast<unsigned int>(gridSize.width) * static_cast<unsigned int>(gridSize.height);
}
} // namespace

// --- ShakyTiles3D / ShatteredTiles3D ----------------------------------------------------------

void ShakyTiles3D::update(float)
{
    // One jitter per tile moves its four corners together, so the tile keeps its shape.
    moveTiles([&](const Vec2&, const Quad3& tile) { return moved(tile, nextJitter()); });
}

void ShatteredTiles3D::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // Lets a rerun shatter the tiles again.
    _once = false;
}

void ShatteredTiles3D::update(float)
{
    if (_once)
        return;
    _once = true;
    // Each corner draws its own jitter, which is what pulls the tiles out of shape and apart.
    moveTiles([&](const Vec2&, Quad3 tile) {
        for (Vec3* corner : {&tile.bl, &tile.br, &tile.tl, &tile.tr})
            *corner += nextJitter();
        return tile;
    });
}

// --- TileOrderAction / ShuffleTiles ------------------------------------------------------------

bool TileOrderAction::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    _seed = seed;
    return TiledGrid3DAction::initWithDuration(duration, gridSize);
}

void TileOrderAction::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // Seeding again from _seed makes a rerun repeat the same order.
    _tilesOrder = shuffled(tileCount(_gridSize), _seed);
}

Vec2 TileOrderAction::tileAt(unsigned int index) const
{
    // Indices fill a column before the next one: with 4 rows, index 6 is column 1, row 2. A grid
    // without rows has an empty order, so the callers here do not reach this division.
    const unsigned int rows = static_cast<unsigned int>(_gridSize.height);
    return Vec2(static_cast<float>(index / rows), static_cast<float>(index % rows));
}

ShuffleTiles* ShuffleTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    return newWithDuration<ShuffleTiles>(duration, gridSize, seed);
}

ShuffleTiles* ShuffleTiles::clone() const
{
    return create(_duration, _gridSize, _seed);
}

Size ShuffleTiles::getDelta(const Size& pos) const
{
    const unsigned int rows = static_cast<unsigned int>(_gridSize.height);
    const unsigned int index = static_cast<unsigned int>(pos.width) * rows + static_cast<unsigned int>(pos.height);
    // The order is empty before the start, so the size test also covers that case.
    if (pos.width < 0 || pos.height < 0 || index >= _tilesOrder.size())
        return Size::ZERO;
    // With 4 rows, tile (0, 1) has index 1; if its entry is 6, its place is (1, 2) and the delta
    // is (1, 1).
    const Vec2 place = tileAt(_tilesOrder[index]);
    return Size(place.x - pos.width, place.y - pos.height);
}

void ShuffleTiles::update(float time)
{
    TiledGrid3D* grid = targetGrid();
    if (!grid)
        return;
    const Vec2 step = grid->getStep();
    moveTiles([&](const Vec2& pos, const Quad3& tile) {
        const Size delta = getDelta(Size(pos.x, pos.y));
        // The delta counts tiles, step turns it into lengths, and time gives the share of the way
        // covered.
        return moved(tile, Vec3(delta.width * step.x * time, delta.height * step.y * time, 0.0f));
    });
}

// --- fading tiles ------------------------------------------------------------------------------------

float FadeOutTRTiles::testFunc(const Size& pos, float time)
{
    // The sweep's front reaches the tiles whose column + row is below it.
    const float front = (_gridSize.width + _gridSize.height) * time;
    // On a 4 by 4 grid at time 0.5 the front is 4: tile (1, 1) gets (2 / 4)^6, about 0.016, and
    // tile (2, 2) gets 1. A front of 0 would divide by zero, so the tiles are whole then.
    return front == 0.0f ? 1.0f : std::pow((pos.width + pos.height) / front, 6.0f);
}

void FadeOutTRTiles::transformTile(const Vec2& pos, float distance)
{
    if (!acceptFinite("FadeOutTRTiles transformTile", {pos.x, pos.y, distance}))
        return;
    // Scaling starts from the original quad, so the shrinking does not add up from frame to frame.
    Quad3 tile = getOriginalTile(pos);
    const Vec3 centre = (tile.bl + tile.tr) * 0.5f;
    for (Vec3* corner : {&tile.bl, &tile.br, &tile.tl, &tile.tr}) {
        corner->x = centre.x + (corner->x - centre.x) * distance;
        corner->y = centre.y + (corner->y - centre.y) * distance;
    }
    setTile(pos, tile);
}

void FadeOutTRTiles::update(float time)
{
    // Whole tiles are turned on again each frame too, so they come back if time runs backwards.
    for (int x = 0; x < static_cast<int>(_gridSize.width); ++x)
        for (int y = 0; y < static_cast<int>(_gridSize.height); ++y) {
            const Vec2 pos(static_cast<float>(x), static_cast<float>(y));
            const float distance = testFunc(Size(pos.x, pos.y), time);
            if (distance == 0.0f)
                turnOffTile(pos);
            else if (distance < 1.0f)
                transformTile(pos, distance);
            else
                turnOnTile(pos);
        }
}

float FadeOutBLTiles::testFunc(const Size& pos, float time)
{
    // The front falls back to 0 as time grows. On a 4 by 4 grid at time 0.5 it is 4, and tile (3,
    // 3) gets (4 / 6)^6, about 0.088.
    const float front = (_gridSize.width + _gridSize.height) * (1.0f - time);
    const float sum = pos.width + pos.height;
    return sum == 0.0f ? 1.0f : std::pow(front / sum, 6.0f);
}

float FadeOutUpTiles::testFunc(const Size& pos, float time)
{
    // With 4 rows at time 0.5 the front is 2: row 0 is gone, row 1 has 1/64 of its height and the
    // rows above are whole.
    const float front = _gridSize.height * time;
    return front == 0.0f ? 1.0f : std::pow(pos.height / front, 6.0f);
}

void FadeOutUpTiles::transformTile(const Vec2& pos, float distance)
{
    if (!acceptFinite("FadeOutUpTiles transformTile", {pos.x, pos.y, distance}))
        return;
    Quad3 tile = getOriginalTile(pos);
    const float middle = (tile.bl.y + tile.tl.y) * 0.5f;
    for (Vec3* corner : {&tile.bl, &tile.br, &tile.tl, &tile.tr})
        corner->y = middle + (corner->y - middle) * distance;
    setTile(pos, tile);
}

float FadeOutDownTiles::testFunc(const Size& pos, float time)
{
    // With 4 rows at time 0.5, row 3 gets (2 / 3)^6 while the rows below it are whole.
    const float front = _gridSize.height * (1.0f - time);
    return pos.height == 0.0f ? 1.0f : std::pow(front / pos.height, 6.0f);
}

// --- TurnOffTiles ------------------------------------------------------------------------------------------

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize)
{
    return create(duration, gridSize, 0);
}

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    return newWithDuration<TurnOffTiles>(duration, gridSize, seed);
}

TurnOffTiles* TurnOffTiles::clone() const
{
    return create(_duration, _gridSize, _seed);
}

void TurnOffTiles::update(float time)
{
    // The product is cut to a whole number: 10 tiles at time 0.35 give 3 switched off.
    const auto off = static_cast<size_t>(time * static_cast<float>(_tilesOrder.size()));
    for (size_t i = 0; i < _tilesOrder.size(); ++i) {
        const Vec2 pos = tileAt(_tilesOrder[i]);
        if (i < off)
            turnOffTile(pos);
        else
            turnOnTile(pos);
    }
}

// --- WavesTiles3D / JumpTiles3D ------------------------------------------------------------------------------

void WavesTiles3D::update(float time)
{
    // this-> is needed because the new local already hides the method in its own initialiser.
    const float phase = this->phase(time), amplitude = scaledAmplitude();
    moveTiles([&](const Vec2&, const Quad3& tile) {
        return moved(tile, Vec3(0, 0, std::sin(phase + (tile.bl.x + tile.bl.y) * 0.01f) * amplitude));
    });
}

void JumpTiles3D::update(float time)
{
    const float height = std::sin(phase(time)) * scaledAmplitude();
    moveTiles([&](const Vec2& pos, const Quad3& tile) {
        const bool even = (static_cast<int>(pos.x) + static_cast<int>(pos.y)) % 2 == 0;
        return moved(tile, Vec3(0, 0, even ? height : -height));
    });
}

// --- SplitRows / SplitCols ---------------------------------------------------------------------------------------

template <class Self, bool Columns>
void SplitTiles<Self, Columns>::update(float time)
{
    TiledGrid3D* grid = targetGrid();
    if (!grid)
        return;
    const Size& size = grid->getGridRect().size;
    moveTiles([&](const Vec2& pos, const Quad3& tile) {
        const int index = static_cast<int>(Columns ? pos.x : pos.y);
        // At time 1 a row has moved by the grid's full width, or a column by its full height.
        const float away = (index % 2 == 0 ? 1.0f : -1.0f) * time;
        return moved(tile, Columns ? Vec3(0, away * size.height, 0) : Vec3(away * size.width, 0, 0));
    });
}

// The template's update is defined here and not in the header, so both forms must be instantiated
// here for other sources to link.
template class SplitTiles<SplitRows, false>;
template class SplitTiles<SplitCols, true>;

} // namespace cocos2d
