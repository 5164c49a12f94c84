/*
 * Moves a node along a smooth curve through a list of control points, given either as absolute
 * positions or relative to where the node starts. Starting fixes each segment's share of the time.
 * An update then turns the time into a segment and a local time, blends four neighbouring points
 * and hands the result to the virtual updatePosition. The relative spline overrides that hook to
 * add its start position, so both kinds share one update. _previousPosition and _accumulatedDiff,
 * reset at each start, carry along moves that other code makes between frames.
 */
#include "engine/2d/actions/ActionCatmullRom.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

// --- PointArray ----------------------------------------------------------------

PointArray* PointArray::create(ssize_t capacity)
{
    auto* points = new PointArray();
    return autoreleaseIfInitialised(points, points->initWithCapacity(capacity));
}

bool PointArray::initWithCapacity(ssize_t capacity)
{
    _controlPoints.reserve(capacity > 0 ? static_cast<size_t>(capacity) : 0);
    return true;
}

void PointArray::addControlPoint(const Vec2& controlPoint)
{
    _controlPoints.push_back(controlPoint);
}

void PointArray::insertControlPoint(const Vec2& controlPoint, ssize_t index)
{
    // An index of -3 inserts at the front and 9 in a list of four appends. count() itself is
    // allowed because begin() + count() is a valid place to insert.
    index = std::clamp<ssize_t>(index, 0, count());
    _controlPoints.insert(_controlPoints.begin() + index, controlPoint);
}

void PointArray::replaceControlPoint(const Vec2& controlPoint, ssize_t index)
{
    // An index outside the list is ignored here, not clamped as in insertControlPoint, so a wrong
    // index cannot overwrite an end point.
    if (index >= 0 && index < count())
        _controlPoints[static_cast<size_t>(index)] = controlPoint;
}

Vec2 PointArray::getControlPointAtIndex(ssize_t index) const
{
    // Must come before the clamp, whose upper bound would be -1 for an empty list, below its lower
    // bound.
    if (_controlPoints.empty())
        return Vec2::ZERO;
    // Clamping repeats the end points: in a list of four, -1 gives point 0 and 5 gives point 3.
    // The spline's first and last segments rely on this for their missing neighbours.
    return _controlPoints[static_cast<size_t>(std::clamp<ssize_t>(index, 0, count() - 1))];
}

void PointArray::removeControlPointAtIndex(ssize_t index)
{
    if (index >= 0 && index < count())
        _controlPoints.erase(_controlPoints.begin() + index);
}

PointArray* PointArray::reverse() const
{
    PointArray* copy = clone();
    copy->reverseInline();
    return copy;
}

void PointArray::reverseInline()
{
    std::reverse(_controlPoints.begin(), _controlPoints.end());
}

PointArray* PointArray::clone() const
{
    PointArray* copy = create(count());
    // The vector is copied by value, so later edits to either array leave the other alone.
    copy->_controlPoints = _controlPoints;
    return copy;
}

Vec2 ccCardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t)
{
    // Hermite curve from p1 to p2 whose tangents are the neighbours' chords
    // scaled by (1 - tension) / 2.
    const float t2 = t * t, t3 = t2 * t;
    // Tension 0 gives s = 0.5. Tension 1 gives s = 0, which leaves only p1 and p2 and so a
    // straight line. The four weights add up to 1 for any t: with tension 0 and t = 0.5 they are
    // -0.0625, 0.5625, 0.5625 and -0.0625.
    const float s = (1.0f - tension) / 2.0f;
    const float b1 = s * (-t3 + 2.0f * t2 - t);
    const float b2 = s * (-t3 + t2) + (2.0f * t3 - 3.0f * t2 + 1.0f);
    const float b3 = s * (t3 - 2.0f * t2 + t) + (-2.0f * t3 + 3.0f * t2);
    const float b4 = s * (t3 - t2);
    return p0 * b1 + p1 * b2 + p2 * b3 + p3 * b4;
}

// --- CardinalSplineTo --------------------------------------------------------------

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    return newWithDuration<CardinalSplineTo>(duration, points, tension);
}

CardinalSplineTo::~CardinalSplineTo()
{
    CC_SAFE_RELEASE(_points);
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    if (!acceptFinite("CardinalSplineTo", {tension}) || !ActionInterval::initWithDuration(duration))
        return false;
    // With an empty list each lookup would give zero and drag the target to the origin, so such a
    // spline is refused.
    if (!points || points->count() == 0)
        return false;
    setPoints(points);
    _tension = tension;
    return true;
}

void CardinalSplineTo::setPoints(PointArray* points)
{
    setRetained(_points, points);
}

CardinalSplineTo* CardinalSplineTo::clone() const
{
    // The copy gets its own point list, so changing the points of one spline does not bend the
    // other.
    return _points ? create(_duration, _points->clone(), _tension) : nullptr;
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    // Made without points (new), it moves nothing and has no reverse.
    if (!_points)
        return noReverse();
    return create(_duration, reversedPoints(), _tension);
}

PointArray* CardinalSplineTo::reversedPoints() const
{
    return _points ? _points->reverse() : nullptr;
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Each segment between two points takes an equal share of the time.
    _deltaT = _points && _points->count() > 1 ? 1.0f / static_cast<float>(_points->count() - 1) : 1.0f;
    // The baseline for update: any distance from here at the next frame counts as a move made by
    // others. Clearing the sum as well keeps a second run from inheriting the offset of the first.
    _previousPosition = target->getPosition();
    _accumulatedDiff = Vec2::ZERO;
}

void CardinalSplineTo::update(float t)
{
    // A spline made with new and never given its points moves nothing.
    if (!_target || !_points)
        return;
    ssize_t segment;
    float local;
    // The end is set apart so that it lands exactly on the last point. With four points the
    // segment is 3, the lookups clamp to point 3, and local = 1 leaves all the weight on it.
    if (t >= 1.0f) {
        segment = _points->count() - 1;
        local = 1.0f;
    } else {
        // With five points _deltaT is 0.25, so t = 0.6 gives segment 2 and local (0.6 - 0.5) /
        // 0.25 = 0.4. A negative t from an ease that pulls back gives a negative segment, which
        // the clamped lookups accept.
        segment = static_cast<ssize_t>(std::floor(t / _deltaT));
        local = (t - _deltaT * static_cast<float>(segment)) / _deltaT;
    }
    Vec2 position = ccCardinalSplineAt(_points->getControlPointAtIndex(segment - 1),
                                       _points->getControlPointAtIndex(segment),
                                       _points->getControlPointAtIndex(segment + 1),
                                       _points->getControlPointAtIndex(segment + 2), _tension, local);
    // Moves made by others since the last frame are kept.
    Vec2 moved = _target->getPosition() - _previousPosition;
    // If the last frame left the node at x = 10 and it is now at 13, 3 is added to this and all
    // later positions of the run.
    _accumulatedDiff += moved;
    updatePosition(position + _accumulatedDiff);
}

void CardinalSplineTo::updatePosition(const Vec2& newPosition)
{
    // A refused position leaves _previousPosition untouched too, so the next frame still measures
    // from the last place really set.
    if (!acceptFinite("CardinalSplineTo updatePosition", {newPosition.x, newPosition.y}))
        return;
    if (!_target)
        return;
    _target->setPosition(newPosition);
    _previousPosition = newPosition;
}

// --- CardinalSplineBy ----------------------------------------------------------------

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    return newWithDuration<CardinalSplineBy>(duration, points, tension);
}

void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    _startPosition = target->getPosition();
}

void CardinalSplineBy::updatePosition(const Vec2& newPosition)
{
    // The base receives the absolute position and stores it in _previousPosition, so the next
    // difference compares like with like.
    CardinalSplineTo::updatePosition(newPosition + _startPosition);
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    // Repeated from the base because create is static: the inherited body would build an absolute
    // spline.
    return _points ? create(_duration, _points->clone(), _tension) : nullptr;
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    // Made without points (new), it moves nothing and has no reverse.
    if (!_points)
        return noReverse();
    return create(_duration, reversedPoints(), _tension);
}

PointArray* CardinalSplineBy::reversedPoints() const
{
    if (!_points)
        return nullptr;
    // Relative to the end, where the reverse starts.
    PointArray* back = _points->reverse();
    // Points at x = 0, 10, 30 reverse to 30, 10, 0 and become 0, -20, -30. A node that started at
    // 5 and ended at 35 then goes back through 15 to 5.
    const Vec2 end = _points->getControlPointAtIndex(_points->count() - 1);
    std::vector<Vec2> shifted = back->getControlPoints();
    for (Vec2& p : shifted)
        p -= end;
    back->setControlPoints(std::move(shifted));
    return back;
}

} // namespace cocos2d
