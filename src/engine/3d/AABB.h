/*
 * Keeps a box as its lowest and highest corners and grows it by merging in others. reset() gives
 * the empty start for that: its inverted bounds give way to the first box merged, provided that
 * box's coordinates lie within plus or minus 99999.
 */
#pragma once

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

    // Stores the corners as given, unsorted: a min above max on one axis makes the box empty.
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
        // dst needs room for 8 corners. x changes fastest, then y, then z: dst[1] is (max x, min
        // y, max z), dst[4] is (min x, min y, min z).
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
    void merge(const AABB& box)
    {
        _min.set(std::min(_min.x, box._min.x), std::min(_min.y, box._min.y), std::min(_min.z, box._min.z));
        _max.set(std::max(_max.x, box._max.x), std::max(_max.y, box._max.y), std::max(_max.z, box._max.z));
    }

    Vec3 _min;
    Vec3 _max;
};

} // namespace cocos2d
