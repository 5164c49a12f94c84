#pragma once

#include "engine/math/AABB.h"

namespace cocos2d {

// An oriented box: a centre, three unit axes and the half extents along them.
class OBB
{
public:
    OBB() { reset(); }
    explicit OBB(const AABB& aabb);
    // The box fitted to the points along their principal axes; the default
    // box for a null array or no points.
    OBB(const Vec3* points, int count);

    bool containPoint(const Vec3& point) const;
    void set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& extents);
    void reset();
    // Writes the eight corners in the order of AABB::getCorners.
    void getCorners(Vec3* corners) const;
    // Separating-axis test over the 15 candidate axes.
    bool intersects(const OBB& box) const;
    void transform(const Mat4& mat);

    Vec3 _center;
    Vec3 _xAxis;
    Vec3 _yAxis;
    Vec3 _zAxis;
    Vec3 _extents;

protected:
    // The axes scaled by their extents, kept in step by set/transform/reset only.
    void computeExtentAxes();
    void projectOnto(const Vec3& axis, float* lo, float* hi) const;

    Vec3 _extentX;
    Vec3 _extentY;
    Vec3 _extentZ;
};

} // namespace cocos2d
