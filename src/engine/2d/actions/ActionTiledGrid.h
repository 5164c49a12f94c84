#pragma once

#include <random>
#include <vector>

#include "engine/2d/actions/ActionGrid3D.h"

namespace cocos2d {

// Every tile jitters as a whole by up to `range` points each frame.
class ShakyTiles3D : public JitterEffect<ShakyTiles3D, TiledGrid3DAction> { public: void update(float time) override; };

// The tiles' corners jump apart by up to `range` points once, and stay.
class ShatteredTiles3D : public JitterEffect<ShatteredTiles3D, TiledGrid3DAction>
{
public:
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    bool _once = false;
};

// The tiles slide to places of a shuffle (random from `seed`).
// Tile effects that take the tiles in a random order (from `seed`), drawn
// anew at each start.
class TileOrderAction : public TiledGrid3DAction
{
public:
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    void startWithTarget(Node* target) override;

protected:
    TileOrderAction() = default;
    // Column and row of a tile by its index.
    Vec2 tileAt(unsigned int index) const;

    unsigned int _seed = 0;
    std::vector<unsigned int> _tilesOrder;
};

// The tiles slide to the places of a shuffle: tile i goes to place order[i].
class ShuffleTiles : public TileOrderAction
{
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    // Where the tile at `pos` goes, in tiles from its place (zero before the start).
    Size getDelta(const Size& pos) const;
    ShuffleTiles* clone() const override;
    void update(float time) override;
};

// Tiles shrink away in a sweep: from the bottom left to the top right
// (FadeOutTRTiles), the other way (FadeOutBLTiles), upwards (FadeOutUpTiles)
// or downwards (FadeOutDownTiles). testFunc gives a tile's size at a time:
// 1 or more is whole, 0 is gone.
class FadeOutTRTiles : public SizedEffect<FadeOutTRTiles, TiledGrid3DAction>
{
public:
    virtual float testFunc(const Size& pos, float time);
    // Shrinks the tile at `pos` about its centre to `distance` of its size.
    virtual void transformTile(const Vec2& pos, float distance);
    void update(float time) override;
};

class FadeOutBLTiles : public SizedEffect<FadeOutBLTiles, FadeOutTRTiles>
{
public:
    float testFunc(const Size& pos, float time) override;
};

// Shrinks rows only in height.
class FadeOutUpTiles : public SizedEffect<FadeOutUpTiles, FadeOutTRTiles>
{
public:
    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;
};

class FadeOutDownTiles : public SizedEffect<FadeOutDownTiles, FadeOutUpTiles>
{
public:
    float testFunc(const Size& pos, float time) override;
};

// Tiles switch off one by one in a random order.
class TurnOffTiles : public TileOrderAction
{
public:
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);
    TurnOffTiles* clone() const override;
    void update(float time) override;
};

// Tiles rise and sink in waves: z = sin(phase + (x + y) / 100) * amplitude
// at each tile's bottom-left corner.
class WavesTiles3D : public WaveEffect<WavesTiles3D, TiledGrid3DAction> { public: void update(float time) override; };

// Tiles jump in a checkerboard: one colour up while the other goes down,
// z = +-sin(phase) * amplitude.
class JumpTiles3D : public WaveEffect<JumpTiles3D, TiledGrid3DAction> { public: void update(float time) override; };

// The picture splits into rows that slide out sideways (SplitRows) or into
// columns that slide out up and down (SplitCols), every other one the other way.
template <class Self, bool Columns>
class SplitTiles : public TiledGrid3DAction
{
public:
    static Self* create(float duration, unsigned int count) { return newWithDuration<Self>(duration, count); }
    bool initWithDuration(float duration, unsigned int count)
    {
        _count = count;
        const float n = static_cast<float>(count);
        return TiledGrid3DAction::initWithDuration(duration, Columns ? Size(n, 1) : Size(1, n));
    }
    TiledGrid3DAction* clone() const override { return create(_duration, _count); }
    void update(float time) override;

protected:
    unsigned int _count = 0;
};

class SplitRows : public SplitTiles<SplitRows, false> {};
class SplitCols : public SplitTiles<SplitCols, true> {};

} // namespace cocos2d
