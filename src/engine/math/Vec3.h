/*
 * Provides the 3D vector arithmetic that the matrix, box and ray code builds on. Values start at
 * zero and are changed by set, setZero, normalize and the compound assignments; the other
 * operators return new vectors.
 */
#pragma once

#include <cmath>

namespace cocos2d {

class Vec3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    void set(float xx, float yy, float zz) { x = xx; y = yy; z = zz; }
    void setZero() { x = y = z = 0.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Enough for near-zero tests, as in OBB::intersects, without a square root.
    float lengthSquared() const { return x * x + y * y + z * z; }
    float distance(const Vec3& v) const { return (*this - v).length(); }
    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Perpendicular to both inputs and zero when they are parallel. Order sets the sign: x cross y
    // gives +z, y cross x gives -z.
    Vec3 cross(const Vec3& v) const { return Vec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
    void normalize()
    {
        float n = length();
        // A zero vector stays zero instead of becoming NaN, so the result is not certain to have
        // length 1.
        if (n > 0.0f) { x /= n; y /= n; z /= n; }
    }
    Vec3 getNormalized() const { Vec3 v(*this); v.normalize(); return v; }

    Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    // Has no check for zero, so callers test first, as OBB::transform does.
    Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator+=(const Vec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vec3& operator-=(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    // Exact comparison: results that differ by rounding are unequal.
    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }

    static const Vec3 ZERO;
    static const Vec3 ONE;
    static const Vec3 UNIT_X;
    static const Vec3 UNIT_Y;
    static const Vec3 UNIT_Z;
};

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

} // namespace cocos2d
