#pragma once

#include <vector>

#include "engine/2d/actions/ActionInterval.h"

namespace cocos2d {

// An ordered list of control points for the spline actions.
class PointArray : public Ref
{
public:
    static PointArray* create(ssize_t capacity);
    bool initWithCapacity(ssize_t capacity);

    void addControlPoint(const Vec2& controlPoint);
    // Inserts before `index` (at the end when past it).
    void insertControlPoint(const Vec2& controlPoint, ssize_t index);
    void replaceControlPoint(const Vec2& controlPoint, ssize_t index);
    // The point at `index` clamped into the list; zero when it is empty.
    Vec2 getControlPointAtIndex(ssize_t index) const;
    void removeControlPointAtIndex(ssize_t index);
    ssize_t count() const { return static_cast<ssize_t>(_controlPoints.size()); }
    // A new array with the points in the opposite order.
    PointArray* reverse() const;
    void reverseInline();
    PointArray* clone() const;
    const std::vector<Vec2>& getControlPoints() const { return _controlPoints; }
    void setControlPoints(std::vector<Vec2> controlPoints) { _controlPoints = std::move(controlPoints); }
    PointArray() = default;

private:
    std::vector<Vec2> _controlPoints;
};

// The point at `t` (0..1) of the cardinal spline segment from p1 to p2.
Vec2 ccCardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);

// Moves through the control points along a cardinal spline of a tension
// (0: Catmull-Rom like curves, 1: straight lines between the points).
class CardinalSplineTo : public ActionInterval
{
public:
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);
    ~CardinalSplineTo() override;

    bool initWithDuration(float duration, PointArray* points, float tension);
    PointArray* getPoints() const { return _points; }
    void setPoints(PointArray* points);
    // Puts the target at a point of the curve.
    virtual void updatePosition(const Vec2& newPosition);

    CardinalSplineTo* clone() const override;
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    CardinalSplineTo() = default;

protected:
    // The points of the same curve walked backwards.
    virtual PointArray* reversedPoints() const;

    PointArray* _points = nullptr; // retained
    float _deltaT = 0;
    float _tension = 0;
    Vec2 _previousPosition;
    Vec2 _accumulatedDiff;
};

// The same curve with points relative to where the target starts.
class CardinalSplineBy : public CardinalSplineTo
{
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    void updatePosition(const Vec2& newPosition) override;
    CardinalSplineBy* clone() const override;
    CardinalSplineBy* reverse() const override;
    void startWithTarget(Node* target) override;
    CardinalSplineBy() = default;

protected:
    PointArray* reversedPoints() const override;

    Vec2 _startPosition;
};

// Cardinal splines of tension 0.5 (Catmull-Rom), absolute or relative.
template <class Self, class Spline>
class CatmullRomOf : public Spline
{
public:
    static Self* create(float duration, PointArray* points) { return newWithDuration<Self>(duration, points); }
    bool initWithDuration(float duration, PointArray* points)
    {
        return Spline::initWithDuration(duration, points, 0.5f);
    }
    Spline* clone() const override { return this->_points ? create(this->_duration, this->_points->clone()) : nullptr; }
    Spline* reverse() const override
    {
        if (!this->_points)
            return this->noReverse();
        return create(this->_duration, this->reversedPoints());
    }
};

class CatmullRomTo : public CatmullRomOf<CatmullRomTo, CardinalSplineTo> {};
class CatmullRomBy : public CatmullRomOf<CatmullRomBy, CardinalSplineBy> {};

} // namespace cocos2d
