/*
 * Defines the shared constants of the vector, size and rectangle types, and the vector and
 * quaternion operations kept out of their headers. Quaternions store the axis part in x, y, z and
 * the scalar in w. The axis-angle constructor builds one, the products combine rotations or turn a
 * vector, and `toAxisAngle` reads the rotation back. Angles are in radians.
 */
#include <cmath>

#include "engine/math/Geometry.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"

namespace cocos2d {

const Vec2 Vec2::ZERO(0.0f, 0.0f);
const Vec2 Vec2::ONE(1.0f, 1.0f);
const Vec2 Vec2::UNIT_X(1.0f, 0.0f);
const Vec2 Vec2::UNIT_Y(0.0f, 1.0f);
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT(0.0f, 0.0f);
const Vec2 Vec2::ANCHOR_TOP_LEFT(0.0f, 1.0f);
const Vec2 Vec2::ANCHOR_BOTTOM_RIGHT(1.0f, 0.0f);
const Vec2 Vec2::ANCHOR_TOP_RIGHT(1.0f, 1.0f);
const Vec2 Vec2::ANCHOR_MIDDLE_RIGHT(1.0f, 0.5f);
const Vec2 Vec2::ANCHOR_MIDDLE_LEFT(0.0f, 0.5f);
const Vec2 Vec2::ANCHOR_MIDDLE_TOP(0.5f, 1.0f);
const Vec2 Vec2::ANCHOR_MIDDLE_BOTTOM(0.5f, 0.0f);

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);
const Vec3 Vec3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vec3 Vec3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vec3 Vec3::UNIT_Z(0.0f, 0.0f, 1.0f);

const Vec4 Vec4::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Vec4 Vec4::ONE(1.0f, 1.0f, 1.0f, 1.0f);

const Size Size::ZERO(0.0f, 0.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

void Vec2::normalize()
{
    float n = length();
    // A zero vector stays zero instead of being divided into NaNs.
    if (n > 0.0f) {
        x /= n;
        y /= n;
    }
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    // Works on the offset from the pivot, then adds the pivot back. Point (2, 1) about (1, 1) by
    // pi/2: offset (1, 0) becomes (0, 1), so the result is about (1, 2).
    float c = std::cos(angle), s = std::sin(angle);
    Vec2 d = *this - pivot;
    return pivot + Vec2(d.x * c - d.y * s, d.x * s + d.y * c);
}

Quaternion::Quaternion(const Vec3& axis, float angle)
{
    Vec3 n = axis.getNormalized();
    // The vector product applies the rotation from both sides, so half the angle is stored: a turn
    // of pi about Z gives about (0, 0, 1, 0).
    float half = angle * 0.5f;
    float s = std::sin(half);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
    w = std::cos(half);
}

const Quaternion& Quaternion::identity()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

void Quaternion::normalize()
{
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n > 0.0f) {
        x /= n;
        y /= n;
        z /= n;
        w /= n;
    }
}

float Quaternion::toAxisAngle(Vec3* axis) const
{
    Quaternion q(*this);
    q.normalize();
    if (axis) {
        axis->set(q.x, q.y, q.z);
        axis->normalize();
    }
    // Rounding can leave w just past 1 even after normalizing, and acos would then return NaN. The
    // result lies between 0 and 2 pi.
    return 2.0f * std::acos(clampUnit(q.w));
}

float Quaternion::clampUnit(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// Order matters: (a * b) * v turns v by b first, then by a, for unit quaternions.
Quaternion Quaternion::operator*(const Quaternion& q) const
{
    return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y,
                      w * q.y - x * q.z + y * q.w + z * q.x,
                      w * q.z + x * q.y - y * q.x + z * q.w,
                      w * q.w - x * q.x - y * q.y - z * q.z);
}

Vec3 Quaternion::operator*(const Vec3& v) const
{
    // Expanded form of q * v * conjugate(q), which saves two full quaternion products. It is a
    // pure rotation only for a unit quaternion, as nothing is normalized here.
    Vec3 u(x, y, z);
    Vec3 uv = u.cross(v);
    Vec3 uuv = u.cross(uv);
    return v + (uv * w + uuv) * 2.0f;
}

} // namespace cocos2d
