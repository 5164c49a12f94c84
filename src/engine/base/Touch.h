#pragma once

#include "engine/base/PointerTrack.h"
#include "engine/base/Ref.h"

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

    Vec2 getLocationInView() const { return _track.inView(); }
    Vec2 getPreviousLocationInView() const { return _track.previousInView(); }
    Vec2 getStartLocationInView() const { return _track.startInView(); }
    Vec2 getLocation() const { return _track.inGL(); }
    Vec2 getPreviousLocation() const { return _track.previousInGL(); }
    Vec2 getStartLocation() const { return _track.startInGL(); }
    // Movement since the previous point, in GL coordinates.
    Vec2 getDelta() const { return _track.deltaInGL(); }

private:
    int _id = 0;
    PointerTrack _track;
};

} // namespace cocos2d
