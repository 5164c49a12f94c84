// Boxes and rays: containment, intersection, transforms and corners at
// known values.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/math/AABB.h"
#include "engine/math/OBB.h"
#include "engine/math/Ray.h"

using namespace cocos2d;

namespace {

constexpr float kPi = 3.14159265358979f;

// Compares each component on its own against an absolute tolerance. The checks are EXPECT, so a
// mismatch in x still lets y and z be reported.
void expectNear(const Vec3& expected, const Vec3& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// A unit box (half extents 1) turned 45 degrees about z at `center`.
OBB turnedBox(const Vec3& center)
{
    // At 45 degrees both values are about 0.7071, which makes the x and y axes below unit length
    // and perpendicular. Size comes from the extents alone, so the box reaches sqrt(2) = 1.414
    // from its centre along world x and y, but only 1 along z.
    const float c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    OBB box;
    box.set(center, Vec3(c, s, 0), Vec3(-s, c, 0), Vec3(0, 0, 1), Vec3(1, 1, 1));
    return box;
}

} // namespace

TEST(Geometry3DTest, RayMeetsBoxesAtKnownDistances)
{
    const AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    const OBB turned = turnedBox(Vec3(10, 0, 0));
    struct Case
    {
        Ray ray;
        bool hitsBox;
        // Read only when the matching hit flag is true; the zeros in rows that miss are filler.
        // Directions are unit vectors, so distances are plain lengths: from x = -5 to the face at
        // x = -1 is 4, and to the tip at 10 - 1.414 is 15 - 1.414.
        float boxDistance;
        bool hitsTurned;
        float turnedDistance;
    } cases[] = {
        {Ray(Vec3(-5, 0, 0), Vec3(1, 0, 0)), true, 4, true, 15 - std::sqrt(2.0f)},
        {Ray(Vec3(-5, 0, 0), Vec3(-1, 0, 0)), false, 0, false, 0},   // points away
        {Ray(Vec3(0, 0, 0), Vec3(0, 1, 0)), true, 0, false, 0},      // starts inside
        {Ray(Vec3(-5, 1.2f, 0), Vec3(1, 0, 0)), false, 0, true, 15 - std::sqrt(2.0f) + 1.2f}, // above the box, through the diamond
        {Ray(Vec3(10, 10, 0), Vec3(0, -1, 0)), false, 0, true, 10 - std::sqrt(2.0f)},
        {Ray(Vec3(11.5f, 10, 0), Vec3(0, -1, 0)), false, 0, false, 0}, // past the diamond's tip
    };
    for (const Case& c : cases) {
        // No row expects -1, so a hit that fails to write its distance is caught. It is reset
        // before the second query so that the first result cannot leak into it.
        float distance = -1;
        EXPECT_EQ(c.hitsBox, c.ray.intersects(box, &distance)) << c.ray._origin.x << "," << c.ray._origin.y;
        if (c.hitsBox) {
            EXPECT_NEAR(c.boxDistance, distance, 1e-4f);
        }
        distance = -1;
        EXPECT_EQ(c.hitsTurned, c.ray.intersects(turned, &distance)) << c.ray._origin.x << "," << c.ray._origin.y;
        if (c.hitsTurned) {
            EXPECT_NEAR(c.turnedDistance, distance, 1e-3f);
        }
    }
    EXPECT_FALSE(Ray(Vec3(0, 0, -5), Vec3(0, 0, 1)).intersects(AABB())) << "an empty box is never met";
}

TEST(Geometry3DTest, OrientedBoxesIntersectOnlyWithoutASeparatingAxis)
{
    const OBB turned = turnedBox(Vec3::ZERO);
    OBB square;
    square.set(Vec3::ZERO, Vec3::UNIT_X, Vec3::UNIT_Y, Vec3::UNIT_Z, Vec3(1, 1, 1));
    struct Case
    {
        // Along x the boxes touch until 1.414 + 1 = 2.414, which lies between the 2.3 and 2.5
        // rows. On the diagonal, measured along the diamond's own axis, the limit is 1 + 1.414 =
        // 2.414 again: an offset of 1.9 each way projects to 2.687 and separates, while 1.6
        // projects to 2.263 and meets.
        Vec3 offset;
        bool meets;
    } cases[] = {
        {Vec3(0, 0, 0), true},
        {Vec3(2.3f, 0, 0), true},  // the diamond's tip (at 1.414) reaches past x = 1
        {Vec3(2.5f, 0, 0), false},
        {Vec3(1.9f, 1.9f, 0), false}, // corner to side: only the diamond's edge axis separates
        {Vec3(1.6f, 1.6f, 0), true},
        {Vec3(0, 0, 2.01f), false},
    };
    for (const Case& c : cases) {
        // A fresh copy each pass keeps the translations from adding up across rows.
        OBB moved = square;
        moved.transform([&] {
            Mat4 m;
            Mat4::createTranslation(c.offset, &m);
            return m;
        }());
        EXPECT_EQ(c.meets, turned.intersects(moved)) << c.offset.x << "," << c.offset.y << "," << c.offset.z;
        EXPECT_EQ(c.meets, moved.intersects(turned)) << "symmetric";
    }
}

TEST(Geometry3DTest, CornersOfARotatedBoxAndOfItsAxisAlignedHull)
{
    Vec3 corners[8];
    turnedBox(Vec3(10, 0, 0)).getCorners(corners);
    const float r = std::sqrt(2.0f);
    // The AABB order: near face (z = +1) then far face, each -x-y, +x-y, -x+y, +x+y on the box's axes.
    const Vec3 expected[8] = {Vec3(10, -r, 1), Vec3(10 + r, 0, 1), Vec3(10 - r, 0, 1), Vec3(10, r, 1),
                              Vec3(10, -r, -1), Vec3(10 + r, 0, -1), Vec3(10 - r, 0, -1), Vec3(10, r, -1)};
    for (int i = 0; i < 8; ++i)
        expectNear(expected[i], corners[i]);

    // Starts out empty, so the bounds after the update come from the eight corners alone.
    AABB hull;
    hull.updateMinMax(corners, 8);
    expectNear(Vec3(10 - r, -r, -1), hull._min);
    expectNear(Vec3(10 + r, r, 1), hull._max);

    AABB unit(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    Mat4 turn;
    Mat4::createRotationZ(kPi / 4, &turn);
    // The result stays axis aligned, so it has to grow to enclose the turned corners: x and y go
    // from 1 to 1.414 while z keeps its range.
    unit.transform(turn);
    expectNear(Vec3(-r, -r, -1), unit._min);
    expectNear(Vec3(r, r, 1), unit._max);
    hull.updateMinMax(nullptr, 8); // no points: unchanged
    expectNear(Vec3(10 + r, r, 1), hull._max);
}

TEST(Geometry3DTest, ContainmentOfBoxesAtTheirEdges)
{
    const AABB box(Vec3(0, 0, 0), Vec3(2, 2, 2));
    const OBB turned = turnedBox(Vec3::ZERO);
    struct Case
    {
        Vec3 point;
        // Boundaries count as inside: (0,0,0) and (2,2,2) are corners of the box. For the turned
        // box, project onto its axes: (1.4, 0) gives 0.99, within 1, while (0.9, 0.9) gives 1.27
        // and is out.
        bool inBox, inTurned;
    } cases[] = {
        {Vec3(1, 1, 1), true, false},
        {Vec3(2, 2, 2), true, false},
        {Vec3(0, 0, 0), true, true},
        {Vec3(1.4f, 0, -0.5f), false, true}, // inside the diamond's tip, below the box
        {Vec3(0.9f, 0.9f, 0), true, false},
        {Vec3(-0.1f, 1, 1), false, true}, // on the turned box's top face
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.inBox, box.containPoint(c.point)) << c.point.x << "," << c.point.y;
        EXPECT_EQ(c.inTurned, turned.containPoint(c.point)) << c.point.x << "," << c.point.y;
    }
    EXPECT_TRUE(AABB().isEmpty());
    expectNear(Vec3(1, 1, 1), box.getCenter());
}

TEST(Geometry3DTest, BoxFittedToPointsFollowsTheirPrincipalAxes)
{
    // Points along the diagonal y = x, spread 10 long and 2 wide.
    std::vector<Vec3> points;
    for (int i = -5; i <= 5; ++i)
        for (int j = -1; j <= 1; j += 2) {
            // Here a runs along the diagonal and b across it, and the grid is symmetric about
            // zero, so the shift of 3 in x puts the centre at (3, 0, 0).
            const float a = static_cast<float>(i), b = static_cast<float>(j);
            points.emplace_back(a * 0.70710678f - b * 0.70710678f + 3, a * 0.70710678f + b * 0.70710678f, 0);
        }
    const OBB box(points.data(), static_cast<int>(points.size()));
    expectNear(Vec3(3, 0, 0), box._center, 1e-3f);
    // A principal axis may point either way along its line, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(1.0f, std::fabs(box._xAxis.dot(Vec3(0.70710678f, 0.70710678f, 0))), 1e-3f) << "long axis first";
    // Extents are half sizes, so a spread of 10 gives 5 and a spread of 2 gives 1.
    EXPECT_NEAR(5.0f, box._extents.x, 1e-3f);
    EXPECT_NEAR(1.0f, box._extents.y, 1e-3f);
    // The outermost points lie right on the fitted faces, where rounding could put them outside,
    // so each is first pulled towards the centre by a ten-thousandth of its distance.
    for (const Vec3& p : points)
        EXPECT_TRUE(box.containPoint(p + (box._center - p) * 1e-4f));

    // A null pointer wins over the nonzero count: the box keeps zero extents and the world x axis.
    const OBB none(nullptr, 4);
    expectNear(Vec3::ZERO, none._extents);
    expectNear(Vec3::UNIT_X, none._xAxis);
}
