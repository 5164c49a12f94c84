#pragma once

#include "engine/math/Vec2.h"

namespace cocos2d {

// Where a finger or the mouse is, was last, and started, in view coordinates
// (origin top left, design resolution); the GL getters convert through the
// director.
class PointerTrack
{
public:
    // The first call also fixes the start point.
    void moveTo(float x, float y);

    Vec2 inView() const { return _point; }
    Vec2 previousInView() const { return _prevPoint; }
    Vec2 startInView() const { return _startPoint; }
    Vec2 inGL() const;
    Vec2 previousInGL() const;
    Vec2 startInGL() const;
    // Movement since the previous point, in GL coordinates.
    Vec2 deltaInGL() const { return inGL() - previousInGL(); }

private:
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace cocos2d
