#pragma once

#include "engine/math/Vec2.h"

namespace cocos2d {

// Where two shapes touch: up to POINT_MAX points and the contact normal.
struct PhysicsContactData
{
    static constexpr int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    int count = 0;
    Vec2 normal;
};

} // namespace cocos2d
