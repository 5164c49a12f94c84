/*
 * Records pointer positions for touches and the mouse. Both setters feed a PointerTrack, which
 * keeps the current, previous and start points in view coordinates and converts them to GL only
 * when asked. Input that acceptFinite refuses returns early, leaving the earlier state whole.
 */
#include "engine/base/Touch.h"

#include "engine/base/EngineServices.h"
#include "engine/base/EventMouse.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

void PointerTrack::moveTo(float x, float y)
{
    _prevPoint = _point;
    _point.set(x, y);
    // On the first call _prevPoint holds no real position, so it is set to the new point as well.
    // Moving to (10, 20) and then (13, 20) leaves both start and previous at (10, 20).
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}

Vec2 PointerTrack::inGL() const
{
    return services::convertToGL(_point);
}

Vec2 PointerTrack::previousInGL() const
{
    return services::convertToGL(_prevPoint);
}

Vec2 PointerTrack::startInGL() const
{
    return services::convertToGL(_startPoint);
}

void Touch::setTouchInfo(int id, float x, float y)
{
    if (!acceptFinite("Touch setTouchInfo", {x, y}))
        return;
    _id = id;
    _track.moveTo(x, y);
}

void EventMouse::setCursorPosition(float x, float y)
{
    if (!acceptFinite("EventMouse setCursorPosition", {x, y}))
        return;
    _x = x;
    _y = y;
    _track.moveTo(x, y);
}

void EventMouse::setCursorPosition(const Vec2& cursor, const Vec2& inView)
{
    // All four numbers are checked before any is stored, so cursor and track cannot get out of
    // step.
    if (!acceptFinite("EventMouse setCursorPosition", {cursor.x, cursor.y, inView.x, inView.y}))
        return;
    _x = cursor.x;
    _y = cursor.y;
    _track.moveTo(inView.x, inView.y);
}

void EventMouse::setScrollData(float scrollX, float scrollY)
{
    if (!acceptFinite("EventMouse setScrollData", {scrollX, scrollY}))
        return;
    _scrollX = scrollX;
    _scrollY = scrollY;
}

} // namespace cocos2d
