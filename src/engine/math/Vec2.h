/*
 * Provides 2D vector arithmetic on two floats that start at zero. Binary operators and the
 * get-style methods return new values, while set, normalize and the compound assignments change
 * the object. Equality is exact except in fuzzyEquals.
 */
#pragma once

#include <cmath>

namespace cocos2d {

class Vec2
{
public:
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

    void set(float xx, float yy) { x = xx; y = yy; }
    void setZero() { x = y = 0.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f; }

    float length() const { return std::sqrt(x * x + y * y); }
    float lengthSquared() const { return x * x + y * y; }
    float getLength() const { return length(); }
    float distance(const Vec2& v) const { return (*this - v).length(); }
    float getDistance(const Vec2& v) const { return distance(v); }
    // Avoids the square root; compare it with a squared limit.
    float distanceSquared(const Vec2& v) const { return (*this - v).lengthSquared(); }
    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    // The z part of the 3D cross product: positive when v lies counterclockwise from this vector
    // with y up, and zero when they are parallel.
    float cross(const Vec2& v) const { return x * v.y - y * v.x; }
    // Radians from -pi to pi, measured from the positive x axis.
    float getAngle() const { return std::atan2(y, x); }
    void normalize();
    Vec2 getNormalized() const { Vec2 v(*this); v.normalize(); return v; }
    // A quarter turn counterclockwise with y up: (1, 0) becomes (0, 1).
    Vec2 getPerp() const { return Vec2(-y, x); }
    Vec2 getMidpoint(const Vec2& other) const { return Vec2((x + other.x) * 0.5f, (y + other.y) * 0.5f); }
    // alpha is not clamped: from (0, 0) to (8, 4), 0.25 gives (2, 1) and 1.5 overshoots to (12,
    // 6).
    Vec2 lerp(const Vec2& other, float alpha) const { return *this * (1.f - alpha) + other * alpha; }
    // Rotates this point around `pivot` by `angle` radians.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;
    bool equals(const Vec2& v) const { return x == v.x && y == v.y; }
    bool fuzzyEquals(const Vec2& v, float variance) const
    {
        // Each axis is checked alone, so the tolerance is a square: with variance 1, (1, 1)
        // matches (0, 0).
        return std::fabs(x - v.x) <= variance && std::fabs(y - v.y) <= variance;
    }

    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2 operator-() const { return Vec2(-x, -y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    // Zero is not checked for and yields infinities or NaN.
    Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator+=(const Vec2& v) { x += v.x; y += v.y; return *this; }
    Vec2& operator-=(const Vec2& v) { x -= v.x; y -= v.y; return *this; }
    Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vec2& v) const { return !(*this == v); }
    // Orders by x, then y, which suits keys in sorted containers as long as no component is NaN.
    bool operator<(const Vec2& v) const { return x < v.x || (x == v.x && y < v.y); }

    static const Vec2 ZERO;
    static const Vec2 ONE;
    static const Vec2 UNIT_X;
    static const Vec2 UNIT_Y;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_TOP_LEFT;
    static const Vec2 ANCHOR_BOTTOM_RIGHT;
    static const Vec2 ANCHOR_TOP_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_LEFT;
    static const Vec2 ANCHOR_MIDDLE_TOP;
    static const Vec2 ANCHOR_MIDDLE_BOTTOM;
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }

using Point = Vec2;

} // namespace cocos2d
