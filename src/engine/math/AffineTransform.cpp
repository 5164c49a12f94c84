/*
 * Value-style 2D affine maths: the functions take transforms by reference and return new ones,
 * changing no argument. A point maps to x' = a*x + c*y + tx and y' = b*x + d*y + ty. Translate,
 * rotate and scale put their step before the given transform, while concat applies its first
 * argument first.
 */
#include "engine/math/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace cocos2d {

const AffineTransform AffineTransform::IDENTITY = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return AffineTransform{a, b, c, d, tx, ty};
}

AffineTransform AffineTransformMakeIdentity()
{
    return AffineTransform::IDENTITY;
}

Vec2 PointApplyAffineTransform(const Vec2& p, const AffineTransform& t)
{
    return Vec2(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}

// Uses only the linear part, since a size has no position; a mirroring transform can give negative
// sides.
Size SizeApplyAffineTransform(const Size& s, const AffineTransform& t)
{
    return Size(t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height);
}

// Returns the upright box around the four mapped corners, so rotation can enlarge it: a 2 by 2
// square turned by 45 degrees gives sides of about 2.83.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t)
{
    const float top = rect.getMinY(), left = rect.getMinX();
    const float right = rect.getMaxX(), bottom = rect.getMaxY();
    Vec2 corners[4] = {PointApplyAffineTransform(Vec2(left, top), t),
                       PointApplyAffineTransform(Vec2(right, top), t),
                       PointApplyAffineTransform(Vec2(left, bottom), t),
                       PointApplyAffineTransform(Vec2(right, bottom), t)};
    // Starting from a real corner rather than zero keeps the origin out of the box.
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty)
{
    // The offset passes through the linear part first: with a scale of 2, moving by 5 adds 10 to
    // tx.
    return AffineTransformMake(t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty);
}

AffineTransform AffineTransformRotate(const AffineTransform& t, float angle)
{
    // The angle is in radians; a quarter turn of the identity sends (1,0) to (0,1).
    float s = std::sin(angle), c = std::cos(angle);
    return AffineTransformMake(t.a * c + t.c * s, t.b * c + t.d * s, t.c * c - t.a * s, t.d * c - t.b * s,
                               t.tx, t.ty);
}

AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy)
{
    return AffineTransformMake(t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty);
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // Order matters: a move by 5 followed by a scale of 2 gives tx = 10, the reverse gives 5.
    return AffineTransformMake(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
                               t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
                               t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2)
{
    // Exact comparison without tolerance, so results that differ only by rounding are unequal.
    return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    float det = t.a * t.d - t.b * t.c;
    // A transform that flattens the plane has no inverse and comes back unchanged.
    if (det == 0.0f)
        return t;
    float inv = 1.0f / det;
    // For scale 2 and tx 10, det is 4, giving a = 0.5 and tx = -5, which takes 20 back to 5.
    return AffineTransformMake(inv * t.d, -inv * t.b, -inv * t.c, inv * t.a,
                               inv * (t.c * t.ty - t.d * t.tx), inv * (t.b * t.tx - t.a * t.ty));
}

} // namespace cocos2d
