#pragma once

#include <sys/types.h>

#include <algorithm>

#include "engine/math/Mat4.h"
#include "engine/math/Vec3.h"

namespace cocos2d {

// An axis-aligned box; empty while min is above max.
class AABB
{
public:
    AABB() { reset(); }
    AABB(const Vec3& min, const Vec3& max) : _min(min), _max(max) {}

    void set(const Vec3& min, const Vec3& max)
    {
        _min = min;
        _max = max;
    }
    void reset()
    {
        _min.set(99999.0f, 99999.0f, 99999.0f);
        _max.set(-99999.0f, -99999.0f, -99999.0f);
    }
    bool isEmpty() const { return _min.x > _max.x || _min.y > _max.y || _min.z > _max.z; }
    Vec3 getCenter() const { return Vec3((_min.x + _max.x) / 2, (_min.y + _max.y) / 2, (_min.z + _max.z) / 2); }
    // Corners: the four of the near face (z max) then the far face.
    void getCorners(Vec3* dst) const
    {
        const float xs[] = {_min.x, _max.x}, ys[] = {_min.y, _max.y}, zs[] = {_max.z, _min.z};
        int i = 0;
        for (float z : zs)
            for (float y : ys)
                for (float x : xs)
                    dst[i++].set(x, y, z);
    }
    bool containPoint(const Vec3& p) const
    {
        return p.x >= _min.x && p.x <= _max.x && p.y >= _min.y && p.y <= _max.y && p.z >= _min.z && p.z <= _max.z;
    }
    // Grows the box to hold the points; nothing for a null array.
    void updateMinMax(const Vec3* points, ssize_t count)
    {
        for (ssize_t i = 0; points && i < count; ++i) {
            const Vec3& p = points[i];
            _min.set(std::min(_min.x, p.x), std::min(_min.y, p.y), std::min(_min.z, p.z));
            _max.set(std::max(_max.x, p.x), std::max(_max.y, p.y), std::max(_max.z, p.z));
        }
    }
    // The box around the transformed corners.
    void transform(const Mat4& mat)
    {
        Vec3 corners[8];
        getCorners(corners);
        for (Vec3& corner : corners)
            mat.transformPoint(&corner);
        reset();
        updateMinMax(corners, 8);
    }
    void merge(const AABB& box)
    {
        _min.set(std::min(_min.x, box._min.x), std::min(_min.y, box._min.y), std::min(_min.z, box._min.z));
        _max.set(std::max(_max.x, box._max.x), std::max(_max.y, box._max.y), std::max(_max.z, box._max.z));
    }

    Vec3 _min;
    Vec3 _max;
};

} // namespace cocos2d
