/*
 * Represents a 2D transform as six numbers and declares free functions that build, chain and apply
 * it; those working on an existing transform take it by const reference and return a new value.
 */
#pragma once

#include "engine/math/Geometry.h"

namespace cocos2d {

// 2D affine map: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform
{
    // (a, b) is where (1, 0) lands and (c, d) where (0, 1) lands, before tx and ty are added. A
    // quarter turn is a=0, b=1, c=-1, d=0.
    float a, b, c, d;
    float tx, ty;

    static const AffineTransform IDENTITY;
};

AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty);
Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
Size SizeApplyAffineTransform(const Size& size, const AffineTransform& t);
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t);
AffineTransform AffineTransformMakeIdentity();
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle);
AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy);
// t1 applied first, then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);
AffineTransform AffineTransformInvert(const AffineTransform& t);

} // namespace cocos2d
