#pragma once

#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

// One finger on the view. Points are kept in view coordinates (origin top
// left, design resolution); the plain getters give GL coordinates.
class Touch : public Ref
{
public:
    enum class DispatchMode
    {
        ALL_AT_ONCE,
        ONE_BY_ONE,
    };

    Touch() = default;

    // The first call also fixes the start point.
    void setTouchInfo(int id, float x, float y);
    int getID() const { return _id; }

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // Movement since the previous point, in GL coordinates.
    Vec2 getDelta() const;

private:
    int _id = 0;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace cocos2d
