#pragma once

// Conversions between the engine's values and chipmunk's (internal).

#include <chipmunk/chipmunk.h>

#include <initializer_list>
#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/math/Vec2.h"

namespace cocos2d {
namespace physics {

inline cpVect toCp(const Vec2& v)
{
    return cpv(v.x, v.y);
}

inline Vec2 toVec2(cpVect v)
{
    return Vec2(static_cast<float>(v.x), static_cast<float>(v.y));
}

// Chipmunk aborts the whole program on a value that is not a finite number.
// Every setter and factory that hands a script's value on (bodies, shapes,
// joints, the world, contact solves) asks this first; a refused value
// leaves the object as it was. Limits, moments and a joint's force may be
// infinite (no limit, no rotation), never NaN.
using Infinity = cocos2d::Infinity;

inline bool acceptValues(const char* setter, std::initializer_list<double> values,
                         Infinity infinity = Infinity::Refused)
{
    // The line names the physics setter; it is built only for a refusal.
    for (double value : values) {
        if (!isAcceptedNumber(value, infinity))
            return acceptFinite((std::string("physics ") + setter).c_str(), {value}, infinity);
    }
    return true;
}

// Frictions, restitutions, dampings, velocity limits and forces: a negative
// one (-inf too) would make chipmunk abort or run velocities out to
// infinity, so it is refused as well.
inline bool acceptNotNegative(const char* setter, double value, Infinity infinity = Infinity::Refused)
{
    if (!acceptValues(setter, {value}, infinity))
        return false;
    if (value >= 0)
        return true;
    cocos2d::log("physics: %s refused a negative value", setter);
    return false;
}

} // namespace physics
} // namespace cocos2d
