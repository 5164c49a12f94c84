#pragma once

// Conversions between the engine's values and chipmunk's (internal).

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <initializer_list>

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
enum class Infinity
{
    Refused,
    Allowed
};

inline bool acceptValues(const char* setter, std::initializer_list<double> values,
                         Infinity infinity = Infinity::Refused)
{
    for (double value : values) {
        if (std::isnan(value) || (infinity == Infinity::Refused && std::isinf(value))) {
            cocos2d::log("physics: %s refused a value that is not a finite number", setter);
            return false;
        }
    }
    return true;
}

} // namespace physics
} // namespace cocos2d
