/*
 * Checks matrices, quaternions, affine transforms, rectangles and vectors against results worked
 * out by hand and against each other. Small builders wrap the out-parameter factories of Mat4 so
 * that a transform can stand inside an expression or a table row, and the expectNear overloads
 * compare within one shared tolerance. One convention runs through the tests: a positive quarter
 * turn about z takes +x to +y, and in a matrix or quaternion product the right operand acts first.
 * AffineTransformConcat takes its operands in the opposite order, which its test pins by comparing
 * it with a matrix product.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

using namespace cocos2d;

namespace {

// As a float this is not exactly half of pi, so its cosine comes out as a tiny nonzero number.
// Results of a turn therefore need a tolerance, not equality.
constexpr float kQuarterTurn = float(M_PI / 2);
// An absolute tolerance, not a relative one: it suits the small magnitudes used here and would be
// too strict for coordinates in the thousands.
constexpr float kNear = 1e-4f;

// The checks are nonfatal, so one wrong component still lets the others report.
void expectNear(const Vec3& actual, const Vec3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, kNear) << what;
    EXPECT_NEAR(actual.y, expected.y, kNear) << what;
    EXPECT_NEAR(actual.z, expected.z, kNear) << what;
}

void expectNear(const Mat4& actual, const Mat4& expected, const std::string& what)
{
    // The index in the message is the storage position in m, where 12 to 14 hold the translation.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], kNear) << what << " element " << i;
}

Mat4 translation(float x, float y, float z)
{
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

Mat4 scaling(float x, float y, float z)
{
    Mat4 m;
    Mat4::createScale(x, y, z, &m);
    return m;
}

// Any axis other than 'x' or 'y' falls through to z, so a mistyped letter would not be noticed.
Mat4 rotationAbout(char axis, float angle)
{
    Mat4 m;
    if (axis == 'x')
        Mat4::createRotationX(angle, &m);
    else if (axis == 'y')
        Mat4::createRotationY(angle, &m);
    else
        Mat4::createRotationZ(angle, &m);
    return m;
}

// The point is taken by value because transformPoint writes its result over its argument; the
// caller's point stays unchanged.
Vec3 transformed(const Mat4& m, Vec3 point)
{
    m.transformPoint(&point);
    return point;
}

// The 4x4 form of a 2D affine transform, as a node's transform is kept.
Mat4 asMat4(const AffineTransform& t)
{
    // Starts as the identity, so the entries not set below, such as m[10] and m[15], keep the 1
    // that leaves z and w alone.
    Mat4 m;
    m.m[0] = t.a;
    m.m[1] = t.b;
    m.m[4] = t.c;
    m.m[5] = t.d;
    m.m[12] = t.tx;
    m.m[13] = t.ty;
    return m;
}

} // namespace

TEST(Mat4Test, TransformsPointsAndComposesRightToLeft)
{
    const struct {
        const char* what;
        Mat4 matrix;
        Vec3 point;
        Vec3 expected;
    } cases[] = {
        {"identity", Mat4(), {1, 2, 3}, {1, 2, 3}},
        {"translation", translation(10, 20, 30), {1, 2, 3}, {11, 22, 33}},
        {"scale", scaling(2, 3, 4), {1, -1, 0.5f}, {2, -3, 2}},
        {"a quarter turn about z is counterclockwise", rotationAbout('z', kQuarterTurn), {1, 0, 0}, {0, 1, 0}},
        {"a quarter turn about x takes y to z", rotationAbout('x', kQuarterTurn), {0, 1, 0}, {0, 0, 1}},
        {"a quarter turn about y takes z to x", rotationAbout('y', kQuarterTurn), {0, 0, 1}, {1, 0, 0}},
        {"translate * rotate rotates first", translation(5, 0, 0) * rotationAbout('z', kQuarterTurn), {1, 0, 0},
         {5, 1, 0}},
        {"rotate * translate translates first", rotationAbout('z', kQuarterTurn) * translation(5, 0, 0), {1, 0, 0},
         {0, 6, 0}},
        {"scale * translate scales the offset", scaling(2, 2, 2) * translation(1, 1, 1), {0, 0, 0}, {2, 2, 2}},
    };
    // For the two mixed products: translate * rotate takes (1, 0, 0) to (0, 1, 0) and then to (5,
    // 1, 0), while rotate * translate takes it to (6, 0, 0) and then to (0, 6, 0).
    for (const auto& c : cases)
        expectNear(transformed(c.matrix, c.point), c.expected, c.what);

    Mat4 built;
    built.translate(5, 0, 0);
    built.rotateZ(kQuarterTurn);
    built.scale(2, 2, 2);
    // The last call acts on the point first: (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2,
    // 0), then moved to (5, 2, 0).
    expectNear(transformed(built, {1, 0, 0}), {5, 2, 0}, "translate, rotateZ and scale post-multiply in call order");

    Vec3 direction(1, 0, 0);
    translation(7, 8, 9).transformVector(&direction);
    expectNear(direction, {1, 0, 0}, "a direction ignores the translation");
}

TEST(Mat4Test, InverseUndoesTheTransformAndASingularMatrixIsKept)
{
    const Mat4 matrices[] = {
        translation(3, -4, 5),
        scaling(2, 4, 0.5f),
        rotationAbout('x', 0.3f) * rotationAbout('y', -1.1f) * translation(1, 2, 3) * scaling(3, 3, 3),
    };
    for (const Mat4& m : matrices) {
        Mat4 inverse = m;
        // Inverts in place and reports success. It is an ASSERT because the products below mean
        // nothing without an inverse.
        ASSERT_TRUE(inverse.inverse());
        expectNear(m * inverse, Mat4(), "m * m^-1");
        expectNear(inverse * m, Mat4(), "m^-1 * m");
        const Vec3 point(1.5f, -2, 7);
        expectNear(transformed(inverse, transformed(m, point)), point, "a point there and back");
    }
    // The determinant of a scale is the product of its factors: 2 * 4 * 0.5 = 4.
    EXPECT_NEAR(scaling(2, 4, 0.5f).determinant(), 4.0f, kNear);

    // A zero y factor makes the determinant 0: points that differ only in y land together, so
    // nothing can undo it.
    const Mat4 flat = scaling(1, 0, 1);
    Mat4 kept = flat;
    EXPECT_FALSE(kept.inverse());
    EXPECT_EQ(kept, flat) << "a singular matrix stays as it was";
}

TEST(QuaternionTest, RotationsComposeAndAgreeWithTheMatrices)
{
    const Quaternion quarterZ(Vec3(0, 0, 1), kQuarterTurn);
    expectNear(quarterZ * Vec3(1, 0, 0), {0, 1, 0}, "a quarter turn about z");
    expectNear((quarterZ * quarterZ) * Vec3(1, 0, 0), {-1, 0, 0}, "two quarter turns make a half turn");

    const Quaternion quarterX(Vec3(2, 0, 0), kQuarterTurn); // the axis need not be of unit length
    expectNear(quarterX * Vec3(0, 1, 0), {0, 0, 1}, "a quarter turn about x");
    // q1 * q2 turns by q2 first: x about z to y, then y about x to z.
    expectNear((quarterX * quarterZ) * Vec3(1, 0, 0), {0, 0, 1}, "composition order");

    const struct {
        char axis;
        Vec3 vector;
        float angle;
    } turns[] = {{'x', {1, 0, 0}, 0.7f}, {'y', {0, 1, 0}, -2.0f}, {'z', {0, 0, 1}, 3.0f}};
    // Comparing matrices rather than quaternions avoids the sign question: q and -q stand for the
    // same turn. The angles include a negative one and one close to a half turn.
    for (const auto& t : turns) {
        Mat4 fromQuaternion;
        Mat4::createRotation(Quaternion(t.vector, t.angle), &fromQuaternion);
        expectNear(fromQuaternion, rotationAbout(t.axis, t.angle), std::string("about ") + t.axis);
    }
}

TEST(RectTest, EdgesCountAsInsideAndAsTouching)
{
    const Rect rect(10, 20, 30, 40); // x 10..40, y 20..60
    const struct {
        Vec2 point;
        bool inside;
    } points[] = {
        {{10, 20}, true}, {{40, 60}, true}, {{25, 40}, true}, {{40.01f, 30}, false},
        {{9.99f, 30}, false}, {{25, 60.01f}, false}, {{25, 19.99f}, false},
    };
    // The first two points are opposite corners, and each outside point misses a single edge by
    // 0.01, so a strict comparison or a loose one on any side would show.
    for (const auto& p : points)
        EXPECT_EQ(rect.containsPoint(p.point), p.inside) << p.point.x << "," << p.point.y;

    const struct {
        const char* what;
        Rect other;
        bool intersects;
    } others[] = {
        {"overlapping", Rect(30, 50, 20, 20), true},
        {"touching at the right edge", Rect(40, 20, 5, 5), true},
        {"touching at a corner", Rect(0, 0, 10, 20), true},
        {"inside", Rect(15, 25, 1, 1), true},
        {"just right of it", Rect(40.5f, 20, 5, 5), false},
        {"just below it", Rect(10, 0, 30, 19.5f), false},
    };
    for (const auto& o : others) {
        EXPECT_EQ(rect.intersectsRect(o.other), o.intersects) << o.what;
        // Overlap must not depend on which rectangle asks, so each pair is tried both ways.
        EXPECT_EQ(o.other.intersectsRect(rect), o.intersects) << o.what << " (the other way)";
    }

    // The union spans x from -5 to 40 and y from 20 to 130, hence a width of 45 and a height of
    // 110.
    EXPECT_EQ(rect.unionWithRect(Rect(-5, 30, 10, 100)), Rect(-5, 20, 45, 110));
    EXPECT_FLOAT_EQ(rect.getMidX(), 25);
    EXPECT_FLOAT_EQ(rect.getMidY(), 40);
}

TEST(AffineTransformTest, ConcatenationAppliesTheFirstThenTheSecondAsTheMatricesDo)
{
    const AffineTransform move = AffineTransformMake(1, 0, 0, 1, 10, 5);
    const AffineTransform turn = AffineTransformRotate(AffineTransform::IDENTITY, kQuarterTurn);
    const AffineTransform stretch = AffineTransformScale(AffineTransform::IDENTITY, 2, 3);
    // Each pair appears in both orders because the order matters: (3, -1) moved then turned ends
    // at (-4, 13), turned then moved at (11, 8).
    const struct {
        const char* what;
        AffineTransform first, second;
    } pairs[] = {{"move then turn", move, turn}, {"turn then move", turn, move},
                 {"stretch then move", stretch, move}, {"move then stretch", move, stretch}};
    const Vec2 point(3, -1);
    for (const auto& p : pairs) {
        const AffineTransform both = AffineTransformConcat(p.first, p.second);
        const Vec2 stepwise = PointApplyAffineTransform(PointApplyAffineTransform(point, p.first), p.second);
        const Vec2 atOnce = PointApplyAffineTransform(point, both);
        EXPECT_NEAR(atOnce.x, stepwise.x, kNear) << p.what;
        EXPECT_NEAR(atOnce.y, stepwise.y, kNear) << p.what;
        // The operands are swapped on the matrix side, since there the transform applied first
        // stands on the right.
        expectNear(asMat4(both), asMat4(p.second) * asMat4(p.first), p.what);

        const AffineTransform undone = AffineTransformConcat(both, AffineTransformInvert(both));
        expectNear(asMat4(undone), Mat4(), std::string(p.what) + " and its inverse");
    }

    // The affine rotation turns as the matrix's does: (1, 0) to (0, 1).
    const Vec2 turned = PointApplyAffineTransform(Vec2(1, 0), turn);
    EXPECT_NEAR(turned.x, 0, kNear);
    EXPECT_NEAR(turned.y, 1, kNear);
    // The bounding box of a turned rectangle.
    const Rect box = RectApplyAffineTransform(Rect(0, 0, 4, 2), turn);
    // The corners (4, 0), (4, 2) and (0, 2) turn to (0, 4), (-2, 4) and (-2, 0), so the box starts
    // at x = -2 and width and height change places.
    EXPECT_NEAR(box.origin.x, -2, kNear);
    EXPECT_NEAR(box.origin.y, 0, kNear);
    EXPECT_NEAR(box.size.width, 2, kNear);
    EXPECT_NEAR(box.size.height, 4, kNear);

    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse and the input comes back.
    const AffineTransform flat = AffineTransformMake(1, 2, 2, 4, 1, 1);
    EXPECT_TRUE(AffineTransformEqualToTransform(AffineTransformInvert(flat), flat)) << "a singular one stays";
}

TEST(Vec2Test, RotatesAroundAPivotAndMeasures)
{
    // Only the offset from the pivot turns: (2, 1) lies (1, 0) from it, which becomes (0, 1),
    // giving (1, 2).
    const Vec2 turned = Vec2(2, 1).rotateByAngle(Vec2(1, 1), kQuarterTurn);
    EXPECT_NEAR(turned.x, 1, kNear);
    EXPECT_NEAR(turned.y, 2, kNear);
    EXPECT_FLOAT_EQ(Vec2(3, 4).length(), 5);
    EXPECT_FLOAT_EQ(Vec2(1, 0).cross(Vec2(0, 1)), 1) << "positive counterclockwise";
    // 1 * 3 + 2 * -4 = -5; the sign shows the vectors are more than a quarter turn apart.
    EXPECT_FLOAT_EQ(Vec2(1, 2).dot(Vec2(3, -4)), -5);
    const Vec2 unit = Vec2(0, -7).getNormalized();
    EXPECT_FLOAT_EQ(unit.x, 0);
    EXPECT_FLOAT_EQ(unit.y, -1);
    expectNear(Vec3(1, 0, 0).cross(Vec3(0, 1, 0)), {0, 0, 1}, "x cross y");
}
