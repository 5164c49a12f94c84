/*
 * Runs effects that distort the grid of a NodeGrid, with wrappers that vary an effect's strength
 * and instant actions that stop or keep a grid. Starting an effect either continues on the node's
 * present grid or installs a new one from the virtual getGrid. The vertex and tile accessors then
 * look the grid up on each call and do nothing when none of the right kind is there. ReuseGrid has
 * to run before the effect that should build on the old grid, because it only raises a count which
 * that effect reads as it starts.
 */
#include "engine/2d/actions/ActionGrid.h"

#include <cmath>
#include <typeinfo>

#include "engine/2d/NodeGrid.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {
NodeGrid* gridNodeOf(Node* target)
{
    // A target of another kind is logged and yields null, which callers treat as having no grid to
    // work on; a null target yields null silently.
    auto* node = dynamic_cast<NodeGrid*>(target);
    if (!node && target)
        log("-----GridAction: the target is not a NodeGrid----");
    return node;
}
} // namespace

// --- GridAction ----------------------------------------------------------------------

bool GridAction::initWithDuration(float duration, const Size& gridSize)
{
    if (gridSize.width < 1 || gridSize.height < 1)
        return false;
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _gridSize = gridSize;
    return true;
}

ActionInterval* GridAction::reverse() const
{
    // The copy is played with its time reversed, so an effect needs no inverse of its own.
    return ReverseTime::create(clone());
}

void GridAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Set before any getGrid call below, because the grid effects read the node's grid rectangle
    // through this member.
    _gridNodeTarget = gridNodeOf(target);
    if (!_gridNodeTarget)
        return;
    GridBase* present = _gridNodeTarget->getGrid();
    if (present && present->getReuseGrid() > 0) {
        GridBase* wanted = getGrid();
        // Reuse needs an active grid of the same size and exactly the same class, since the effect
        // addresses it by its own columns and rows. A 10 by 10 grid is not reused for a 20 by 20
        // effect, nor a Grid3D for a tiled one; both fall through to a new grid.
        if (present->isActive() && present->getGridSize() == _gridSize && typeid(*present) == typeid(*wanted)) {
            present->reuse();
            return;
        }
        log("-----GridAction: the grid to reuse does not fit this action----");
    }
    // The old grid is switched off while the node still holds it, before setGrid puts another in
    // its place.
    if (present && present->isActive())
        present->setActive(false);
    GridBase* grid = getGrid();
    if (!grid)
        return;
    _gridNodeTarget->setGrid(grid);
    grid->setActive(true);
}

// --- Grid3DAction / TiledGrid3DAction ----------------------------------------------------

GridBase* Grid3DAction::getGrid()
{
    // Before the action has started there is no node to ask, so the rectangle is zero.
    return Grid3D::create(_gridSize, _gridNodeTarget ? _gridNodeTarget->getGridRect() : Rect::ZERO);
}

Grid3D* Grid3DAction::targetGrid() const
{
    // Looked up afresh and cast each time, because another effect may have put a grid of a
    // different kind on the node since this one started.
    return _gridNodeTarget ? dynamic_cast<Grid3D*>(_gridNodeTarget->getGrid()) : nullptr;
}

Vec3 Grid3DAction::getVertex(const Vec2& position) const
{
    Grid3D* grid = targetGrid();
    return grid ? grid->getVertex(position) : Vec3::ZERO;
}

Vec3 Grid3DAction::getOriginalVertex(const Vec2& position) const
{
    Grid3D* grid = targetGrid();
    return grid ? grid->getOriginalVertex(position) : Vec3::ZERO;
}

void Grid3DAction::setVertex(const Vec2& position, const Vec3& vertex)
{
    if (Grid3D* grid = targetGrid())
        grid->setVertex(position, vertex);
}

GridBase* TiledGrid3DAction::getGrid()
{
    return TiledGrid3D::create(_gridSize, _gridNodeTarget ? _gridNodeTarget->getGridRect() : Rect::ZERO);
}

TiledGrid3D* TiledGrid3DAction::targetGrid() const
{
    return _gridNodeTarget ? dynamic_cast<TiledGrid3D*>(_gridNodeTarget->getGrid()) : nullptr;
}

Quad3 TiledGrid3DAction::getTile(const Vec2& position) const
{
    TiledGrid3D* grid = targetGrid();
    return grid ? grid->getTile(position) : Quad3();
}

Quad3 TiledGrid3DAction::getOriginalTile(const Vec2& position) const
{
    TiledGrid3D* grid = targetGrid();
    return grid ? grid->getOriginalTile(position) : Quad3();
}

void TiledGrid3DAction::setTile(const Vec2& position, const Quad3& coords)
{
    if (TiledGrid3D* grid = targetGrid())
        grid->setTile(position, coords);
}

void TiledGrid3DAction::turnOnTile(const Vec2& position)
{
    if (!acceptFinite("TiledGrid3DAction turnOnTile", {position.x, position.y}))
        return;
    // Restores from the original tile, not the current one, so any shift made by an effect is
    // undone.
    setTile(position, getOriginalTile(position));
}

void TiledGrid3DAction::turnOffTile(const Vec2& position)
{
    if (!acceptFinite("TiledGrid3DAction turnOffTile", {position.x, position.y}))
        return;
    // Only the current corners are overwritten; the original tile remains for turnOnTile to
    // restore.
    setTile(position, Quad3());
}

// --- amplitude actions ----------------------------------------------------------------------

bool AmplitudeAction::initWithAction(Action* action, float duration)
{
    // Resets the rate, so setRate must come after this call, as it does in make.
    _rate = 1.0f;
    // An action that is not an interval becomes null in the cast, and wrap gets that null.
    return wrap(dynamic_cast<ActionInterval*>(action), duration);
}

void AmplitudeAction::step(float dt)
{
    if (isEndless() || !_inner->isEndless()) {
        ActionWrapping::step(dt);
        return;
    }
    // An endless inner action (a RepeatForever) has no share of this one's
    // time: it runs by its own seconds while this one's time sets its
    // amplitude.
    const bool first = _firstTick;
    // Taken before the step so the two can be compared after it: the inner action advances only if
    // this step stayed within the same pass.
    const unsigned int pass = passNumber();
    ActionInterval::step(dt);
    if (passNumber() == pass)
        _inner->step(first ? 0.0f : dt);
}

// The amplitude is set before the inner update so that this frame already uses it. An
// AccelDeccelAmplitude of rate 2 at time 0.25 has 0.5 before the power and sets 0.25.
void AmplitudeAction::update(float time)
{
    // A rate that is no number here (0 to a negative power) keeps the last one.
    _inner->setAmplitudeRate(finiteOr(std::pow(amplitudeAt(time), _rate), _inner->getAmplitudeRate()));
    // An endless inner action is advanced by step instead, and updating it here too would drive it
    // twice.
    if (!_inner->isEndless())
        _inner->update(time);
}

// --- StopGrid / ReuseGrid ---------------------------------------------------------------------

StopGrid* StopGrid::create()
{
    auto* action = new StopGrid();
    action->autorelease();
    return action;
}

void StopGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    NodeGrid* node = gridNodeOf(target);
    GridBase* grid = node ? node->getGrid() : nullptr;
    // The grid stays attached to the node and is only switched off.
    if (grid && grid->isActive())
        grid->setActive(false);
}

StopGrid* StopGrid::clone() const { return create(); }
// It keeps no record of the grid it switched off, so its reverse is another stop and does not
// bring the effect back.
StopGrid* StopGrid::reverse() const { return create(); }

ReuseGrid* ReuseGrid::create(int times)
{
    auto* action = new ReuseGrid();
    return autoreleaseIfInitialised(action, action->initWithTimes(times));
}

bool ReuseGrid::initWithTimes(int times)
{
    _times = times;
    return true;
}

void ReuseGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    NodeGrid* node = gridNodeOf(target);
    GridBase* grid = node ? node->getGrid() : nullptr;
    // Counts add up: running this with 1 and then with 2 on a fresh count leaves 3. A grid that is
    // switched off is left unchanged, as startWithTarget would not reuse it.
    if (grid && grid->isActive())
        grid->setReuseGrid(grid->getReuseGrid() + _times);
}

ReuseGrid* ReuseGrid::clone() const { return create(_times); }
ReuseGrid* ReuseGrid::reverse() const { return create(_times); }

} // namespace cocos2d
