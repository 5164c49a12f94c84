#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

// The director singleton. Minimal for now: the window size and the view to
// GL conversion (y flipped against the window height); the engine core adds
// the scene stack, the main loop, the scheduler and the dispatcher.
class Director
{
public:
    static Director* getInstance();

    const Size& getWinSize() const { return _winSize; }
    void setWinSize(const Size& size) { _winSize = size; }
    Vec2 convertToGL(const Vec2& point) const { return Vec2(point.x, _winSize.height - point.y); }

private:
    Director();

    Size _winSize;
};

} // namespace cocos2d
