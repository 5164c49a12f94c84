/*
 * Places a ray and finds where it enters a box. Both intersects forms end in slabs, which needs
 * axis-aligned bounds; the unit direction kept by set and transform makes its result a true
 * distance.
 */
#include "engine/math/Ray.h"

#include <cmath>
#include <limits>
#include <utility>

namespace cocos2d {

void Ray::set(const Vec3& origin, const Vec3& direction)
{
    _origin = origin;
    _direction = direction.getNormalized();
}

void Ray::transform(const Mat4& matrix)
{
    matrix.transformPoint(&_origin);
    matrix.transformVector(&_direction);
    // Scaling changes the length, so distances found later are measured in the new space.
    _direction.normalize();
}

namespace {

// Slab test of a ray against the box [lo, hi] in the same space.
bool slabs(const Vec3& origin, const Vec3& direction, const Vec3& lo, const Vec3& hi, float* distance)
{
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    float enter = 0.0f, leave = std::numeric_limits<float>::max();
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces never crosses them, so it need only start between
        // them.
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < l[i] || o[i] > h[i])
                return false;
            continue;
        }
        float t0 = (l[i] - o[i]) / d[i], t1 = (h[i] - o[i]) / d[i];
        if (t0 > t1)
            std::swap(t0, t1);
        // enter starts at 0, so a box behind the ray ends with leave below it. From x = -5 along
        // +x, a box from -1 to 1 gives 4 and 6.
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    if (distance)
        *distance = enter;
    return true;
}

} // namespace

bool Ray::intersects(const AABB& box, float* distance) const
{
    if (box.isEmpty())
        return false;
    return slabs(_origin, _direction, box._min, box._max, distance);
}

bool Ray::intersects(const OBB& box, float* distance) const
{
    // The ray in the box's frame, where the box is axis-aligned about the origin.
    const Vec3 d = _origin - box._center;
    const Vec3 origin(d.dot(box._xAxis), d.dot(box._yAxis), d.dot(box._zAxis));
    // Perpendicular unit axes preserve lengths, so the distance needs no conversion back.
    const Vec3 direction(_direction.dot(box._xAxis), _direction.dot(box._yAxis), _direction.dot(box._zAxis));
    return slabs(origin, direction, -box._extents, box._extents, distance);
}

} // namespace cocos2d
