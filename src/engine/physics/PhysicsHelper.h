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
// leaves the object as it was. Limits, masses, moments and a joint's force
// may be +inf (no limit, an immovable body), never -inf or NaN.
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

// A body's mass and moment: chipmunk divides by them, so 0 is refused as a
// negative value is; +inf (PHYSICS_INFINITY) is kept: the body does not move
// (or turn) under forces.
inline bool acceptPositive(const char* setter, double value)
{
    if (!acceptValues(setter, {value}, Infinity::PlusOnly))
        return false;
    if (value > 0)
        return true;
    cocos2d::log("physics: %s refused a value of 0 or less", setter);
    return false;
}

// A value chipmunk divides by (a ratchet's step), named `what` in the line.
inline bool acceptNotZero(const char* setter, double value, const char* what)
{
    if (!acceptValues(setter, {value}))
        return false;
    if (value != 0)
        return true;
    cocos2d::log("physics: %s refused a %s of 0", setter, what);
    return false;
}

} // namespace physics
} // namespace cocos2d
