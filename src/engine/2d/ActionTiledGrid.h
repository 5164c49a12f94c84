#pragma once

#include <random>
#include <vector>

#include "engine/2d/ActionGrid3D.h"

namespace cocos2d {

// Every tile jitters as a whole by up to `range` points each frame.
class ShakyTiles3D : public TiledGrid3DAction
{
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);
    ShakyTiles3D* clone() const override;
    void update(float time) override;
    ShakyTiles3D() = default;

protected:
    int _randrange = 0;
    bool _shakeZ = false;
    std::minstd_rand _random;
};

// The tiles' corners jump apart by up to `range` points once, and stay.
class ShatteredTiles3D : public TiledGrid3DAction
{
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);
    ShatteredTiles3D* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    ShatteredTiles3D() = default;

protected:
    int _randrange = 0;
    bool _shatterZ = false;
    bool _once = false;
    std::minstd_rand _random;
};

// The tiles slide to places of a shuffle (random from `seed`).
class ShuffleTiles : public TiledGrid3DAction
{
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    // Where the tile at `pos` goes, in tiles from its place (zero before the start).
    Size getDelta(const Size& pos) const;
    ShuffleTiles* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    ShuffleTiles() = default;

protected:
    unsigned int _seed = 0;
    std::vector<unsigned int> _tilesOrder; // the place each tile goes to
};

// Tiles shrink away in a sweep: from the bottom left to the top right
// (FadeOutTRTiles), the other way (FadeOutBLTiles), upwards (FadeOutUpTiles)
// or downwards (FadeOutDownTiles). testFunc gives a tile's size at a time:
// 1 or more is whole, 0 is gone.
class FadeOutTRTiles : public TiledGrid3DAction
{
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);
    virtual float testFunc(const Size& pos, float time);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);
    // Shrinks the tile at `pos` about its centre to `distance` of its size.
    virtual void transformTile(const Vec2& pos, float distance);
    FadeOutTRTiles* clone() const override;
    void update(float time) override;
    FadeOutTRTiles() = default;
};

class FadeOutBLTiles : public FadeOutTRTiles
{
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);
    float testFunc(const Size& pos, float time) override;
    FadeOutBLTiles* clone() const override;
    FadeOutBLTiles() = default;
};

// Shrinks rows only in height.
class FadeOutUpTiles : public FadeOutTRTiles
{
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);
    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;
    FadeOutUpTiles* clone() const override;
    FadeOutUpTiles() = default;
};

class FadeOutDownTiles : public FadeOutUpTiles
{
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);
    float testFunc(const Size& pos, float time) override;
    FadeOutDownTiles* clone() const override;
    FadeOutDownTiles() = default;
};

// Tiles switch off one by one in a random order (from `seed`).
class TurnOffTiles : public TiledGrid3DAction
{
public:
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);
    TurnOffTiles* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    TurnOffTiles() = default;

protected:
    unsigned int _seed = 0;
    std::vector<unsigned int> _tilesOrder;
};

// Tiles rise and sink in waves: z = sin(phase + (x + y) / 100) * amplitude
// at each tile's bottom-left corner.
class WavesTiles3D : public WithAmplitude<TiledGrid3DAction>
{
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    WavesTiles3D* clone() const override;
    void update(float time) override;
    WavesTiles3D() = default;

protected:
    unsigned int _waves = 0;
};

// Tiles jump in a checkerboard: one colour up while the other goes down,
// z = +-sin(phase) * amplitude.
class JumpTiles3D : public WithAmplitude<TiledGrid3DAction>
{
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);
    JumpTiles3D* clone() const override;
    void update(float time) override;
    JumpTiles3D() = default;

protected:
    unsigned int _jumps = 0;
};

// The picture splits into rows that slide out sideways, every other one the
// other way (SplitRows), or into columns that slide out up and down (SplitCols).
class SplitRows : public TiledGrid3DAction
{
public:
    static SplitRows* create(float duration, unsigned int rows);
    bool initWithDuration(float duration, unsigned int rows);
    SplitRows* clone() const override;
    void update(float time) override;
    SplitRows() = default;

protected:
    unsigned int _rows = 0;
};

class SplitCols : public TiledGrid3DAction
{
public:
    static SplitCols* create(float duration, unsigned int cols);
    bool initWithDuration(float duration, unsigned int cols);
    SplitCols* clone() const override;
    void update(float time) override;
    SplitCols() = default;

protected:
    unsigned int _cols = 0;
};

} // namespace cocos2d
