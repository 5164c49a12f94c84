#include "engine/base/Touch.h"

#include "engine/base/Director.h"
#include "engine/base/EventMouse.h"

namespace cocos2d {

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    _prevPoint = _point;
    _point.set(x, y);
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}

Vec2 Touch::getLocation() const
{
    return Director::getInstance()->convertToGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return Director::getInstance()->convertToGL(_startPoint);
}

Vec2 Touch::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

void EventMouse::setCursorPosition(float x, float y)
{
    _x = x;
    _y = y;
    _prevPoint = _point;
    _point.set(x, y);
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}

Vec2 EventMouse::getLocation() const
{
    return Director::getInstance()->convertToGL(_point);
}

Vec2 EventMouse::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(_prevPoint);
}

Vec2 EventMouse::getStartLocation() const
{
    return Director::getInstance()->convertToGL(_startPoint);
}

Vec2 EventMouse::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace cocos2d
