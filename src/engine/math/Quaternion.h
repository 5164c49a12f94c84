/*
 * Stores a rotation as four floats, starting as the identity (0, 0, 0, 1). Comparisons are exact
 * and by component, so (0, 0, 0, -1), though the same rotation, is not the identity here.
 */
#pragma once

#include "engine/math/Vec3.h"

namespace cocos2d {

class Quaternion
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    // Rotation of `angle` radians around `axis`.
    Quaternion(const Vec3& axis, float angle);

    static const Quaternion& identity();
    // Not a rotation but a blank value, unlike the default constructor's result.
    static Quaternion zero() { return Quaternion(0, 0, 0, 0); }

    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    void setIdentity() { x = y = z = 0.0f; w = 1.0f; }
    void normalize();
    // For a unit quaternion this is the inverse rotation.
    void conjugate() { x = -x; y = -y; z = -z; }
    // Angle in radians; `axis` receives the normalised rotation axis.
    float toAxisAngle(Vec3* axis) const;

    Quaternion operator*(const Quaternion& q) const;
    // Multiplies q on the right; the order matters, as rotations do not commute in general.
    Quaternion& operator*=(const Quaternion& q) { *this = *this * q; return *this; }
    Vec3 operator*(const Vec3& v) const;
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

private:
    static float clampUnit(float v);
};

} // namespace cocos2d
