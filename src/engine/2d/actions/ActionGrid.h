#pragma once

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Grid.h"

namespace cocos2d {

class NodeGrid;

// An effect on the grid of a NodeGrid target. Starting one gives the node a
// new grid of the action's kind and size, or, while the node's grid is to be
// reused, builds on the vertices the last effect left.
class GridAction : public ActionInterval
{
public:
    bool initWithDuration(float duration, const Size& gridSize);
    const Size& getGridSize() const { return _gridSize; }
    // A new grid of this action's kind and size.
    virtual GridBase* getGrid() = 0;

    GridAction* clone() const override = 0;
    // Runs a copy backwards in time.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    GridAction() = default;

    Size _gridSize;
    NodeGrid* _gridNodeTarget = nullptr;
};

// The effects that bend the shared vertices of a Grid3D.
class Grid3DAction : public GridAction
{
public:
    GridBase* getGrid() override;
    Vec3 getVertex(const Vec2& position) const;
    Vec3 getOriginalVertex(const Vec2& position) const;
    void setVertex(const Vec2& position, const Vec3& vertex);
    Grid3DAction* clone() const override = 0;

protected:
    Grid3DAction() = default;
    Grid3D* targetGrid() const;
    // Sets every vertex to `move(column and row, original vertex)`.
    template <class Move>
    void moveVertices(Move move)
    {
        Grid3D* grid = targetGrid();
        if (!grid)
            return;
        for (int x = 0; x <= static_cast<int>(_gridSize.width); ++x)
            for (int y = 0; y <= static_cast<int>(_gridSize.height); ++y) {
                const Vec2 pos(static_cast<float>(x), static_cast<float>(y));
                grid->setVertex(pos, move(pos, grid->getOriginalVertex(pos)));
            }
    }
};

// The effects that move the separate tiles of a TiledGrid3D.
class TiledGrid3DAction : public GridAction
{
public:
    GridBase* getGrid() override;
    Quad3 getTile(const Vec2& position) const;
    Quad3 getOriginalTile(const Vec2& position) const;
    void setTile(const Vec2& position, const Quad3& coords);
    // Puts the tile at `position` back in its place, or collapses it to nothing.
    void turnOnTile(const Vec2& position);
    void turnOffTile(const Vec2& position);
    TiledGrid3DAction* clone() const override = 0;

protected:
    TiledGrid3DAction() = default;
    TiledGrid3D* targetGrid() const;
    // Sets every tile to `move(column and row, original tile)`.
    template <class Move>
    void moveTiles(Move move)
    {
        TiledGrid3D* grid = targetGrid();
        if (!grid)
            return;
        for (int x = 0; x < static_cast<int>(_gridSize.width); ++x)
            for (int y = 0; y < static_cast<int>(_gridSize.height); ++y) {
                const Vec2 pos(static_cast<float>(x), static_cast<float>(y));
                grid->setTile(pos, move(pos, grid->getOriginalTile(pos)));
            }
    }
};

// A grid effect made from its duration and grid size alone.
template <class Self, class Base>
class SizedEffect : public Base
{
public:
    static Self* create(float duration, const Size& gridSize) { return newWithDuration<Self>(duration, gridSize); }
    Base* clone() const override { return create(this->_duration, this->_gridSize); }
};

// Changes the amplitude of an inner grid effect over time: rising then
// falling (AccelDeccelAmplitude), rising (AccelAmplitude) or falling
// (DeccelAmplitude), each as a power `rate` of the time.
class AmplitudeAction : public ActionWrapping<ActionInterval>
{
public:
    bool initWithAction(Action* action, float duration);
    float getRate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }
    void step(float dt) override;
    void update(float time) override;

protected:
    AmplitudeAction() = default;
    // The amplitude rate at a time, before the power.
    virtual float amplitudeAt(float time) const = 0;
    template <class Kind>
    static Kind* make(Action* action, float duration, float rate)
    {
        auto* amplitude = new Kind();
        if (!amplitude->initWithAction(action, duration)) {
            delete amplitude;
            return nullptr;
        }
        amplitude->setRate(rate);
        amplitude->autorelease();
        return amplitude;
    }

    float _rate = 1.0f;
};

template <class Self, class Mirror>
class AmplitudeOf : public AmplitudeAction
{
public:
    static Self* create(Action* action, float duration) { return make<Self>(action, duration, 1.0f); }
    AmplitudeAction* clone() const override { return make<Self>(_inner->clone(), _duration, _rate); }
    // The mirrored change over the inner action's reverse.
    AmplitudeAction* reverse() const override
    {
        ActionInterval* back = _inner->reverse();
        return back ? make<Mirror>(back, _duration, _rate) : nullptr;
    }
};

class AccelAmplitude;
class DeccelAmplitude;
class AccelDeccelAmplitude : public AmplitudeOf<AccelDeccelAmplitude, AccelDeccelAmplitude>
{
protected:
    float amplitudeAt(float time) const override { return time < 0.5f ? 2.0f * time : 2.0f - 2.0f * time; }
};

class AccelAmplitude : public AmplitudeOf<AccelAmplitude, DeccelAmplitude>
{
protected:
    float amplitudeAt(float time) const override { return time; }
};

class DeccelAmplitude : public AmplitudeOf<DeccelAmplitude, AccelAmplitude>
{
protected:
    float amplitudeAt(float time) const override { return 1.0f - time; }
};

// Switches the target's grid off: the node draws plainly again.
class StopGrid : public ActionInstant
{
public:
    static StopGrid* create();
    void startWithTarget(Node* target) override;
    StopGrid* clone() const override;
    StopGrid* reverse() const override;
    StopGrid() = default;
};

// Lets the next `times` grid effects build on the target's present grid.
class ReuseGrid : public ActionInstant
{
public:
    static ReuseGrid* create(int times);
    bool initWithTimes(int times);
    void startWithTarget(Node* target) override;
    ReuseGrid* clone() const override;
    ReuseGrid* reverse() const override;
    ReuseGrid() = default;

protected:
    int _times = 0;
};

} // namespace cocos2d
