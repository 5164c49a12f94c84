#pragma once

#include "engine/math/AABB.h"
#include "engine/math/OBB.h"

namespace cocos2d {

// A half line from an origin along a unit direction.
class Ray
{
public:
    Ray() : _direction(0, 0, 1) {}
    Ray(const Vec3& origin, const Vec3& direction) { set(origin, direction); }

    // The direction is normalised.
    void set(const Vec3& origin, const Vec3& direction);
    void transform(const Mat4& matrix);
    // Whether the ray meets the box; `distance` (optional) gets the distance
    // from the origin to the entry point (0 when the origin is inside).
    bool intersects(const AABB& box, float* distance = nullptr) const;
    bool intersects(const OBB& box, float* distance = nullptr) const;

    Vec3 _origin;
    Vec3 _direction;
};

} // namespace cocos2d
