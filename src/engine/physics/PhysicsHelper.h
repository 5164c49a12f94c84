#pragma once

// Conversions between the engine's values and chipmunk's (internal).

#include <chipmunk/chipmunk.h>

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

} // namespace physics
} // namespace cocos2d
