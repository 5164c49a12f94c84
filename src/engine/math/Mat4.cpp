/*
 * Builds, combines, inverts and takes apart 4x4 matrices that act on column vectors, so in a
 * product a*b the vector meets b first. The create functions fill every entry of a caller-supplied
 * matrix; translate, scale and rotateZ build such a matrix and multiply it onto the right of the
 * current one. Results are worked out before the target is overwritten, which lets the in-place
 * forms call the general ones.
 */
#include "engine/math/Mat4.h"

#include <cmath>
#include <cstring>

namespace cocos2d {

namespace {
// Constant arrays need no run-time constructor, so a Mat4 built during another file's static
// set-up is correct even if Mat4::IDENTITY does not exist yet.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kZero[16] = {0};
} // namespace

const Mat4 Mat4::IDENTITY(kIdentity);
const Mat4 Mat4::ZERO(kZero);

Mat4::Mat4()
{
    std::memcpy(m, kIdentity, sizeof m);
}

Mat4::Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
           float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    // Arguments are given row by row; storage is column by column.
    const float rows[16] = {m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44};
    // m14, the x translation, has r = 0 and c = 3, so it moves from rows[3] to m[12].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[c * 4 + r] = rows[r * 4 + c];
}

Mat4::Mat4(const float* storage)
{
    set(storage);
}

void Mat4::set(const float* storage)
{
    std::memcpy(m, storage, sizeof m);
}

void Mat4::setIdentity()
{
    std::memcpy(m, kIdentity, sizeof m);
}

bool Mat4::isIdentity() const
{
    // A byte comparison is stricter than operator==: createRotationZ(0) stores -0.0 in m[4], which
    // equals IDENTITY under == but fails here.
    return std::memcmp(m, kIdentity, sizeof m) == 0;
}

bool Mat4::operator==(const Mat4& other) const
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != other.m[i])
            return false;
    return true;
}

void Mat4::createTranslation(float x, float y, float z, Mat4* dst)
{
    dst->setIdentity();
    dst->m[12] = x;
    dst->m[13] = y;
    dst->m[14] = z;
}

void Mat4::createScale(float x, float y, float z, Mat4* dst)
{
    dst->setIdentity();
    dst->m[0] = x;
    dst->m[5] = y;
    dst->m[10] = z;
}

// Takes radians. The first column (c, s) is where the x axis goes, so a positive angle turns x
// towards y.
void Mat4::createRotationZ(float angle, Mat4* dst)
{
    dst->setIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

void Mat4::createRotationX(float angle, Mat4* dst)
{
    dst->setIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

// A positive angle turns z towards x, which is why the minus sign sits in m[2] and not in m[8].
void Mat4::createRotationY(float angle, Mat4* dst)
{
    dst->setIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    dst->m[0] = c;
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

// Expects a unit quaternion, as no length is divided out. For (0, 0, 0.7071, 0.7071) both zz2 and
// wz2 are 1, so d[0] = 0, d[1] = 1 and d[4] = -1: a quarter turn about z.
void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    float xx2 = q.x * x2, yy2 = q.y * y2, zz2 = q.z * z2;
    float xy2 = q.x * y2, xz2 = q.x * z2, yz2 = q.y * z2;
    float wx2 = q.w * x2, wy2 = q.w * y2, wz2 = q.w * z2;
    float* d = dst->m;
    d[0] = 1.0f - yy2 - zz2; d[1] = xy2 + wz2;        d[2] = xz2 - wy2;         d[3] = 0.0f;
    d[4] = xy2 - wz2;        d[5] = 1.0f - xx2 - zz2; d[6] = yz2 + wx2;         d[7] = 0.0f;
    d[8] = xz2 + wy2;        d[9] = yz2 - wx2;        d[10] = 1.0f - xx2 - yy2; d[11] = 0.0f;
    d[12] = 0.0f;            d[13] = 0.0f;            d[14] = 0.0f;             d[15] = 1.0f;
}

// Maps the given box onto -1..1 on each axis, looking down negative z: z = -zNear goes to -1 and z
// = -zFar to 1. With left 0 and right 800, m[0] = 0.0025 and m[12] = -1, so x = 800 gives 1.
// Opposite bounds must differ, or a divisor is zero.
void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear, float zFar,
                                       Mat4* dst)
{
    std::memset(dst->m, 0, sizeof dst->m);
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNear - zFar);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNear + zFar) / (zNear - zFar);
    dst->m[15] = 1.0f;
}

void Mat4::multiply(const Mat4& a, const Mat4& b, Mat4* dst)
{
    // dst may be a or b: the member multiply passes this as both a and dst. Writing straight to
    // dst would change entries that are still to be read.
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[c * 4 + row] = a.m[row] * b.m[c * 4] + a.m[4 + row] * b.m[c * 4 + 1] +
                             a.m[8 + row] * b.m[c * 4 + 2] + a.m[12 + row] * b.m[c * 4 + 3];
    std::memcpy(dst->m, r, sizeof r);
}

// Pairs 2x2 minors: a0..a5 come from the first two columns, b0..b5 from the last two, and each
// product joins minors that use opposite pairs of rows.
float Mat4::determinant() const
{
    float a0 = m[0] * m[5] - m[1] * m[4];
    float a1 = m[0] * m[6] - m[2] * m[4];
    float a2 = m[0] * m[7] - m[3] * m[4];
    float a3 = m[1] * m[6] - m[2] * m[5];
    float a4 = m[1] * m[7] - m[3] * m[5];
    float a5 = m[2] * m[7] - m[3] * m[6];
    float b0 = m[8] * m[13] - m[9] * m[12];
    float b1 = m[8] * m[14] - m[10] * m[12];
    float b2 = m[8] * m[15] - m[11] * m[12];
    float b3 = m[9] * m[14] - m[10] * m[13];
    float b4 = m[9] * m[15] - m[11] * m[13];
    float b5 = m[10] * m[15] - m[11] * m[14];
    return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
}

// Forms the adjugate from the same minors as determinant(), then divides by det. The cutoff is
// absolute, so a uniform scale of 0.00001, with det near 1e-15, counts as singular.
bool Mat4::inverse()
{
    float a0 = m[0] * m[5] - m[1] * m[4];
    float a1 = m[0] * m[6] - m[2] * m[4];
    float a2 = m[0] * m[7] - m[3] * m[4];
    float a3 = m[1] * m[6] - m[2] * m[5];
    float a4 = m[1] * m[7] - m[3] * m[5];
    float a5 = m[2] * m[7] - m[3] * m[6];
    float b0 = m[8] * m[13] - m[9] * m[12];
    float b1 = m[8] * m[14] - m[10] * m[12];
    float b2 = m[8] * m[15] - m[11] * m[12];
    float b3 = m[9] * m[14] - m[10] * m[13];
    float b4 = m[9] * m[15] - m[11] * m[13];
    float b5 = m[10] * m[15] - m[11] * m[14];
    float det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    if (std::fabs(det) <= 1e-12f)
        return false;

    // Each result mixes many source entries, so m stays intact until all sixteen are ready.
    float inv[16];
    inv[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inv[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inv[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inv[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;
    inv[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inv[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inv[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inv[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;
    inv[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inv[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inv[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inv[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;
    inv[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inv[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inv[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inv[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;
    float s = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] * s;
    return true;
}

void Mat4::transpose()
{
    // Starting c at r + 1 visits each off-diagonal pair once; a full loop would swap every pair
    // twice and change nothing.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            float t = m[c * 4 + r];
            m[c * 4 + r] = m[r * 4 + c];
            m[r * 4 + c] = t;
        }
}

// The shift happens in the matrix's own space: after scale(2, 2, 2) on an identity, translate(3,
// 0, 0) puts 6 in m[12].
void Mat4::translate(float x, float y, float z)
{
    Mat4 t;
    createTranslation(x, y, z, &t);
    multiply(t);
}

void Mat4::scale(float x, float y, float z)
{
    Mat4 s;
    createScale(x, y, z, &s);
    multiply(s);
}

void Mat4::rotateZ(float angle)
{
    Mat4 r;
    createRotationZ(angle, &r);
    multiply(r);
}

// The fourth component is neither returned nor divided by. Coordinates arrive by value, so dst may
// be the vector they came from, as in transformPoint.
void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    dst->set(x * m[0] + y * m[4] + z * m[8] + w * m[12],
             x * m[1] + y * m[5] + z * m[9] + w * m[13],
             x * m[2] + y * m[6] + z * m[10] + w * m[14]);
}

void Mat4::transformVector(const Vec4& v, Vec4* dst) const
{
    *dst = Vec4(v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
                v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
                v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]);
}

// Translation and scale are written before the check for tiny scales, so when this returns false
// only the rotation keeps its old value. Without a rotation request that check is not reached.
bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    if (translation)
        translation->set(m[12], m[13], m[14]);
    if (!scale && !rotation)
        return true;
    // Column lengths give the scales but lose any sign, so a flip is found through the
    // determinant. A scale of (-2, 3, 4) comes back as (2, 3, -4) with a half turn about y.
    Vec3 xAxis(m[0], m[1], m[2]), yAxis(m[4], m[5], m[6]), zAxis(m[8], m[9], m[10]);
    float sx = xAxis.length(), sy = yAxis.length(), sz = zAxis.length();
    // A mirrored matrix: the sign goes to the z scale.
    if (determinant() < 0)
        sz = -sz;
    if (scale)
        scale->set(sx, sy, sz);
    if (!rotation)
        return true;
    constexpr float kTiny = 1e-6f;
    if (std::fabs(sx) < kTiny || std::fabs(sy) < kTiny || std::fabs(sz) < kTiny)
        return false;
    xAxis = xAxis * (1.0f / sx);
    yAxis = yAxis * (1.0f / sy);
    // Dividing by the signed sz turns a mirrored z axis round, leaving a proper rotation, the only
    // kind a unit quaternion can express.
    zAxis = zAxis * (1.0f / sz);
    // The quaternion of the rotation matrix with rows (x, y, z axes).
    const float trace = xAxis.x + yAxis.y + zAxis.z + 1.0f;
    if (trace > kTiny) {
        const float s = 0.5f / std::sqrt(trace);
        *rotation = Quaternion((yAxis.z - zAxis.y) * s, (zAxis.x - xAxis.z) * s, (xAxis.y - yAxis.x) * s, 0.25f / s);
    } else if (xAxis.x > yAxis.y && xAxis.x > zAxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + xAxis.x - yAxis.y - zAxis.z);
        *rotation = Quaternion(0.25f / s, (yAxis.x + xAxis.y) * s, (zAxis.x + xAxis.z) * s, (yAxis.z - zAxis.y) * s);
    } else if (yAxis.y > zAxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yAxis.y - xAxis.x - zAxis.z);
        *rotation = Quaternion((yAxis.x + xAxis.y) * s, 0.25f / s, (zAxis.y + yAxis.z) * s, (zAxis.x - xAxis.z) * s);
    } else {
        const float s = 0.5f / std::sqrt(1.0f + zAxis.z - xAxis.x - yAxis.y);
        *rotation = Quaternion((zAxis.x + xAxis.z) * s, (zAxis.y + yAxis.z) * s, 0.25f / s, (xAxis.y - yAxis.x) * s);
    }
    return true;
}

void Mat4::transformPoint(Vec3* point) const
{
    // A fourth component of 1 lets the translation column take part.
    transformVector(point->x, point->y, point->z, 1.0f, point);
}

void Mat4::transformVector(Vec3* vector) const
{
    // A fourth component of 0 cancels the translation, as a direction has no position.
    transformVector(vector->x, vector->y, vector->z, 0.0f, vector);
}

void Mat4::transformVector(Vec4* v) const
{
    float x = v->x, y = v->y, z = v->z, w = v->w;
    v->set(x * m[0] + y * m[4] + z * m[8] + w * m[12],
           x * m[1] + y * m[5] + z * m[9] + w * m[13],
           x * m[2] + y * m[6] + z * m[10] + w * m[14],
           x * m[3] + y * m[7] + z * m[11] + w * m[15]);
}

} // namespace cocos2d
