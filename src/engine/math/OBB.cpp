/*
 * Fits freely turned boxes to points, moves them by matrices and tests them against points and
 * other boxes. The constructors, set, reset and transform end in computeExtentAxes, which derives
 * half-edge vectors from the axes and extents. getCorners and projectOnto read those vectors while
 * containPoint reads the axes and extents themselves, so the two must change together.
 */
#include "engine/math/OBB.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cocos2d {

namespace {

// Eigenvectors of a symmetric 3x3 matrix by cyclic Jacobi rotations; the
// columns of `vectors` come out as the principal axes.
void symmetricEigenvectors(float a[3][3], float vectors[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            vectors[i][j] = i == j ? 1.0f : 0.0f;
    // Clearing one off-diagonal entry can refill another, so sweeps repeat until the remainder is
    // tiny, with 32 as the limit.
    for (int sweep = 0; sweep < 32; ++sweep) {
        const float off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-12f)
            return;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-12f)
                    continue;
                // t is the tangent of the angle that zeroes a[p][q], taking the smaller solution,
                // at most 45 degrees. With both diagonal entries 2 and a[p][q] = 1, theta = 0 and
                // t = 1, and the diagonal becomes 1 and 3.
                const float theta = (a[q][q] - a[p][p]) / (2.0f * a[p][q]);
                const float t = (theta >= 0 ? 1.0f : -1.0f) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
                const float c = 1.0f / std::sqrt(t * t + 1.0f), s = t * c;
                for (int k = 0; k < 3; ++k) { // A = A * J
                    const float kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 3; ++k) { // A = J^T * A
                    const float pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                // Gathers the same rotation, so column i of vectors belongs to the diagonal entry
                // a[i][i].
                for (int k = 0; k < 3; ++k) {
                    const float kp = vectors[k][p], kq = vectors[k][q];
                    vectors[k][p] = c * kp - s * kq;
                    vectors[k][q] = s * kp + c * kq;
                }
            }
    }
}

} // namespace

OBB::OBB(const AABB& aabb)
{
    _center = aabb.getCenter();
    _xAxis = Vec3::UNIT_X;
    _yAxis = Vec3::UNIT_Y;
    _zAxis = Vec3::UNIT_Z;
    _extents = (aabb._max - aabb._min) * 0.5f;
    computeExtentAxes();
}

OBB::OBB(const Vec3* points, int count)
{
    reset();
    if (!points || count <= 0)
        return;
    Vec3 mean;
    for (int i = 0; i < count; ++i)
        mean += points[i];
    mean *= 1.0f / static_cast<float>(count);
    // The sums are not divided by count, since that would change neither the directions nor their
    // order.
    float covariance[3][3] = {};
    for (int i = 0; i < count; ++i) {
        const Vec3 d = points[i] - mean;
        const float v[3] = {d.x, d.y, d.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                covariance[r][c] += v[r] * v[c];
    }
    float axes[3][3];
    symmetricEigenvectors(covariance, axes);
    // The axis of the largest spread first.
    int order[3] = {0, 1, 2};
    // symmetricEigenvectors has reduced covariance in place, so its diagonal now holds the spread
    // along each axis.
    std::sort(order, order + 3, [&](int a, int b) { return covariance[a][a] > covariance[b][b]; });
    _xAxis.set(axes[0][order[0]], axes[1][order[0]], axes[2][order[0]]);
    _yAxis.set(axes[0][order[1]], axes[1][order[1]], axes[2][order[1]]);
    _xAxis.normalize();
    _yAxis.normalize();
    // Taken from the other two axes, because sorting the columns could leave a left-handed set.
    _zAxis = _xAxis.cross(_yAxis).getNormalized();

    const Vec3* axis[3] = {&_xAxis, &_yAxis, &_zAxis};
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<float>::max();
        // lowest() is the most negative float; min() is a tiny positive number and would be wrong
        // when every projection is negative.
        hi[a] = std::numeric_limits<float>::lowest();
        for (int i = 0; i < count; ++i) {
            const float d = points[i].dot(*axis[a]);
            lo[a] = std::min(lo[a], d);
            hi[a] = std::max(hi[a], d);
        }
    }
    // Uses the middle of each range, not the mean: points at x = 0, 0 and 3 have mean 1 but centre
    // 1.5 and half extent 1.5.
    _center = _xAxis * ((lo[0] + hi[0]) / 2) + _yAxis * ((lo[1] + hi[1]) / 2) + _zAxis * ((lo[2] + hi[2]) / 2);
    _extents.set((hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2);
    computeExtentAxes();
}

void OBB::computeExtentAxes()
{
    _extentX = _xAxis * _extents.x;
    _extentY = _yAxis * _extents.y;
    _extentZ = _zAxis * _extents.z;
}

// Points on a face count as inside. The dot products are distances along the axes only while those
// have unit length.
bool OBB::containPoint(const Vec3& point) const
{
    const Vec3 d = point - _center;
    return std::fabs(d.dot(_xAxis)) <= _extents.x && std::fabs(d.dot(_yAxis)) <= _extents.y &&
           std::fabs(d.dot(_zAxis)) <= _extents.z;
}

void OBB::set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& extents)
{
    _center = center;
    _xAxis = xAxis;
    _yAxis = yAxis;
    _zAxis = zAxis;
    _extents = extents;
    computeExtentAxes();
}

void OBB::reset()
{
    _center.setZero();
    _xAxis = Vec3::UNIT_X;
    _yAxis = Vec3::UNIT_Y;
    _zAxis = Vec3::UNIT_Z;
    _extents.setZero();
    computeExtentAxes();
}

void OBB::getCorners(Vec3* corners) const
{
    // The order of AABB::getCorners, on the box's own axes.
    int i = 0;
    // x changes fastest: the first corner lies at -x, -y, +z and the second at +x, -y, +z.
    for (float z : {1.0f, -1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f})
                corners[i++] = _center + _extentX * x + _extentY * y + _extentZ * z;
}

// The axis may have any length: both boxes' ranges stretch by the same factor, so comparing them
// in intersects still holds.
void OBB::projectOnto(const Vec3& axis, float* lo, float* hi) const
{
    const float c = _center.dot(axis);
    const float r = std::fabs(_extentX.dot(axis)) + std::fabs(_extentY.dot(axis)) + std::fabs(_extentZ.dot(axis));
    *lo = c - r;
    *hi = c + r;
}

bool OBB::intersects(const OBB& box) const
{
    const Vec3 mine[3] = {_xAxis, _yAxis, _zAxis};
    const Vec3 theirs[3] = {box._xAxis, box._yAxis, box._zAxis};
    Vec3 axes[15];
    int n = 0;
    for (const Vec3& a : mine)
        axes[n++] = a;
    for (const Vec3& b : theirs)
        axes[n++] = b;
    // Edge cross products catch boxes that are apart although no face direction separates them.
    for (const Vec3& a : mine)
        for (const Vec3& b : theirs)
            axes[n++] = a.cross(b);
    for (const Vec3& axis : axes) {
        if (axis.lengthSquared() < 1e-12f) // parallel edges: covered by the face axes
            continue;
        float lo1, hi1, lo2, hi2;
        projectOnto(axis, &lo1, &hi1);
        box.projectOnto(axis, &lo2, &hi2);
        // Strict comparisons make boxes that merely touch count as intersecting.
        if (hi1 < lo2 || hi2 < lo1)
            return false;
    }
    return true;
}

// Expects a matrix that keeps the axes perpendicular, since each is moved on its own. Length
// gained by an axis passes to its extent: under a scale of 3, an extent of 2 becomes 6.
void OBB::transform(const Mat4& mat)
{
    mat.transformPoint(&_center);
    Vec3* axes[3] = {&_xAxis, &_yAxis, &_zAxis};
    float* extents[3] = {&_extents.x, &_extents.y, &_extents.z};
    for (int i = 0; i < 3; ++i) {
        mat.transformVector(axes[i]);
        const float scale = axes[i]->length();
        // An axis flattened to zero stays zero and its extent becomes 0; dividing would give NaN.
        if (scale > 0.0f)
            *axes[i] = *axes[i] / scale;
        *extents[i] *= scale;
    }
    computeExtentAxes();
}

} // namespace cocos2d
