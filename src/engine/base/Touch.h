#pragma once

#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

// One finger on the view, in view coordinates (origin top left). Minimal for
// now; the engine core adds previous and start locations.
class Touch : public Ref
{
public:
    Touch() = default;

    void setTouchInfo(int id, float x, float y)
    {
        _id = id;
        _point = Vec2(x, y);
    }
    int getID() const { return _id; }
    Vec2 getLocationInView() const { return _point; }

private:
    int _id = 0;
    Vec2 _point;
};

} // namespace cocos2d
