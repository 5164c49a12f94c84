/*
 * Wraps chipmunk shapes for circles, polygons, boxes and edges. A factory checks its input, builds
 * its chipmunk shapes on one shared static body, gives them the material and settles mass and
 * moment; attachTo then moves them to a real body. The chipmunk shapes hold the live geometry, so
 * getters read it back from them, while mass, moment, area and material are kept here. Changes of
 * mass or moment reach the attached body as a pair of old and new value. Scaling works from a copy
 * of the geometry taken before the first scale.
 */
#include "engine/physics/PhysicsShape.h"

// chipmunk_unsafe.h leans on the types chipmunk.h declares.
#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_unsafe.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/Log.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsHelper.h"

namespace cocos2d {

using physics::toCp;
using physics::toVec2;

const float PHYSICS_INFINITY = std::numeric_limits<float>::infinity();
const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT(0.1f, 0.5f, 0.5f);
// With a density of 0, a filled shape made from this has mass 0 until setMass, setDensity or
// setMaterial gives it one.
const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT(0.0f, 0.0f, 0.0f);

namespace {

// Holds the chipmunk shapes of shapes that belong to no body yet.
cpBody* sharedBody()
{
    // Made on first use and kept until the program ends. Chipmunk reads a shape's body for its
    // transform, so a detached shape needs one too; this one is never moved here, so such a
    // shape's local points are also its world points.
    static cpBody* body = cpBodyNewStatic();
    return body;
}

// The offset is added to each point before the conversion. A negative count would turn into a huge
// size, so callers check it first.
std::vector<cpVect> toCpPoints(const Vec2* points, int count, const Vec2& offset = Vec2::ZERO)
{
    std::vector<cpVect> result(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        result[static_cast<size_t>(i)] = toCp(points[i] + offset);
    return result;
}

// Chipmunk aborts on a shape of infinite size and makes shapes of no
// number out of NaN: a factory given either makes no shape.
bool acceptPoints(const char* factory, const Vec2* points, int count, std::initializer_list<double> more)
{
    // Stops at the first bad point. The scalars in `more` (an offset or a border) are tested only
    // once every point has passed.
    for (int i = 0; i < count; ++i)
        if (!physics::acceptValues(factory, {points[i].x, points[i].y}))
            return false;
    return physics::acceptValues(factory, more);
}

// Density (PHYSICS_INFINITY: a shape of infinite mass), restitution and
// friction are never negative nor NaN; a material with one that is is
// refused whole, by a factory or by setMaterial.
bool acceptMaterial(const char* where, const PhysicsMaterial& material)
{
    return physics::acceptNotNegative(where, material.density, physics::Infinity::PlusOnly) &&
           physics::acceptNotNegative(where, material.restitution) &&
           physics::acceptNotNegative(where, material.friction);
}

// Chipmunk wants polygons wound counter-clockwise.
void windCounterClockwise(std::vector<cpVect>& points)
{
    // The signed area is positive for counter-clockwise points. (0,0), (0,1), (1,1), (1,0) gives
    // -1 and is reversed; an area of 0 leaves the order alone.
    if (cpAreaForPoly(static_cast<int>(points.size()), points.data(), 0) < 0)
        std::reverse(points.begin(), points.end());
}

} // namespace

PhysicsShape::~PhysicsShape()
{
    // The shapes are owned here. cpShapeFree does not take a shape out of a space, so they must
    // have left theirs by now.
    for (cpShape* shape : _cpShapes)
        cpShapeFree(shape);
}

// Takes ownership of the shape. The user data is the way back that fromCPShape follows, and the
// order of the calls is the order in which edge shapes later report their points.
void PhysicsShape::addCPShape(cpShape* shape)
{
    cpShapeSetUserData(shape, this);
    _cpShapes.push_back(shape);
}

PhysicsShape* PhysicsShape::fromCPShape(const cpShape* shape)
{
    // Gives a meaningful result only for shapes that went through addCPShape, since it trusts the
    // user data to be a PhysicsShape.
    return static_cast<PhysicsShape*>(cpShapeGetUserData(shape));
}

// Null puts the shapes back on the shared body. Chipmunk aborts when the body of a shape still in
// a space is changed, so they must be out of it first. Mass and moment are not reported to the
// body here.
void PhysicsShape::attachTo(PhysicsBody* body)
{
    _body = body;
    cpBody* target = body ? body->getCPBody() : sharedBody();
    for (cpShape* shape : _cpShapes)
        cpShapeSetBody(shape, target);
}

namespace {

bool sameScale(const AffineTransform& l, const AffineTransform& r)
{
    // Compares the linear part only: a translation does not change a shape's geometry.
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d;
}

} // namespace

void PhysicsShape::setNodeScale(const AffineTransform& scale)
{
    if (sameScale(scale, _nodeScale))
        return;
    // The copy must be taken before putGeometry overwrites the live shapes, and the old default
    // moment measured while they still have their old size.
    keepGeometryAsMade();
    const float defaultBefore = calculateDefaultMoment();
    putGeometry(scale);
    _nodeScale = scale;
    // A moment the game set keeps its ratio to the shape's own.
    const float defaultAfter = calculateDefaultMoment();
    // A massless shape has a default moment of 0, which cannot be divided by, and an infinite
    // moment stays infinite. The negated test also catches NaN. The new geometry is kept in these
    // cases; only the moment is left alone.
    if (!(defaultBefore > 0) || !std::isfinite(defaultBefore) || !std::isfinite(defaultAfter) ||
        !std::isfinite(_moment))
        return;
    const float before = _moment;
    // A centred circle scaled from 1 to 2 has four times the default moment, so a moment of 3 set
    // by the game becomes 12. The mass is not changed by scaling.
    _moment = _moment * (defaultAfter / defaultBefore);
    if (_body)
        _body->shapeMomentChanged(before, _moment);
}

void PhysicsShape::keepGeometryAsMade()
{
    // Only the first scaling copies. Later ones start from the same original, so a scale of 2
    // followed by 3 gives 3 and not 6, and rounding does not build up.
    if (!_madePoints.empty())
        return;
    _madeArea = _area;
    for (cpShape* shape : _cpShapes) {
        std::vector<Vec2> points;
        cpFloat radius = 0;
        if (_type == Type::CIRCLE) {
            points.push_back(toVec2(cpCircleShapeGetOffset(shape)));
            radius = cpCircleShapeGetRadius(shape);
        } else if (_type == Type::BOX || _type == Type::POLYGON) {
            for (int i = 0, count = cpPolyShapeGetCount(shape); i < count; ++i)
                points.push_back(toVec2(cpPolyShapeGetVert(shape, i)));
            radius = cpPolyShapeGetRadius(shape);
        } else {
            points = {toVec2(cpSegmentShapeGetA(shape)), toVec2(cpSegmentShapeGetB(shape))};
            radius = cpSegmentShapeGetRadius(shape);
        }
        // Entry i belongs to _cpShapes[i]: one point for a circle's centre, the vertices of a
        // polygon, or the two ends of a segment.
        _madePoints.push_back(std::move(points));
        _madeRadii.push_back(static_cast<float>(radius));
    }
}

void PhysicsShape::putGeometry(const AffineTransform& scale)
{
    // The determinant is the factor by which area grows, negative for a mirror. A radius takes its
    // square root: a scale of 2 by 3 gives 6, so radii grow by about 2.45 and a circle, which
    // cannot become an ellipse, still gets six times its area.
    const double det = static_cast<double>(scale.a) * scale.d - static_cast<double>(scale.b) * scale.c;
    const double radiusFactor = std::sqrt(std::fabs(det));
    auto map = [&scale](const Vec2& p) {
        return cpv(static_cast<double>(scale.a) * p.x + static_cast<double>(scale.c) * p.y,
                   static_cast<double>(scale.b) * p.x + static_cast<double>(scale.d) * p.y);
    };
    for (size_t i = 0; i < _cpShapes.size(); ++i) {
        cpShape* shape = _cpShapes[i];
        const std::vector<Vec2>& points = _madePoints[i];
        const double radius = _madeRadii[i] * radiusFactor;
        if (_type == Type::CIRCLE) {
            cpCircleShapeSetOffset(shape, map(points[0]));
            cpCircleShapeSetRadius(shape, radius);
        } else if (_type == Type::BOX || _type == Type::POLYGON) {
            std::vector<cpVect> vertices;
            vertices.reserve(points.size());
            for (const Vec2& p : points)
                vertices.push_back(map(p));
            if (det < 0) // a mirror turns the winding, which chipmunk wants counter-clockwise
                std::reverse(vertices.begin(), vertices.end());
            // The raw call builds no convex hull, so the vertices keep their number and the order
            // given here. After a mirror, point indices therefore run the other way round.
            cpPolyShapeSetVertsRaw(shape, static_cast<int>(vertices.size()), vertices.data());
            cpPolyShapeSetRadius(shape, radius);
        } else {
            cpSegmentShapeSetEndpoints(shape, map(points[0]), map(points[1]));
            cpSegmentShapeSetRadius(shape, radius);
        }
    }
    // Computed from the area as made, so that successive scales do not multiply.
    _area = static_cast<float>(_madeArea * std::fabs(det));
}

bool PhysicsShape::hasArea() const
{
    return _type == Type::CIRCLE || _type == Type::BOX || _type == Type::POLYGON;
}

// The mass comes first because the default moment is computed from it; the geometry must already
// exist, as it is read for the moment. Values set earlier by setMass or setMoment are overwritten.
// Density 2 on an area of 3 gives mass 6.
void PhysicsShape::updateMassFromDensity()
{
    // 0 * inf would be NaN: a shape of no area has no mass, whatever its density.
    _mass = _area > 0 ? _material.density * _area : 0.0f;
    _moment = calculateDefaultMoment();
}

void PhysicsShape::setMass(float mass)
{
    if (!physics::acceptNotNegative("setMass", mass, physics::Infinity::PlusOnly))
        return;
    // The body is told the old mass too, so it can replace this shape's share. Density and moment
    // stay as they were.
    const float before = _mass;
    _mass = mass;
    if (_body)
        _body->shapeMassChanged(before, mass);
}

void PhysicsShape::setMoment(float moment)
{
    if (!physics::acceptNotNegative("setMoment", moment, physics::Infinity::PlusOnly))
        return;
    const float before = _moment;
    _moment = moment;
    if (_body)
        _body->shapeMomentChanged(before, moment);
}

void PhysicsShape::setDensity(float density)
{
    if (!physics::acceptNotNegative("setDensity", density, physics::Infinity::PlusOnly))
        return;
    applyDensity(density);
}

// Expects a checked density. It is stored for edges as well, though it has no effect on their
// mass.
void PhysicsShape::applyDensity(float density)
{
    _material.density = density;
    if (!hasArea()) // an edge's mass stays infinite: it has no area to fill
        return;
    // Both old values are read before updateMassFromDensity replaces them, as the body needs them
    // for its totals.
    const float massBefore = _mass, momentBefore = _moment;
    updateMassFromDensity();
    if (_body) {
        _body->shapeMassChanged(massBefore, _mass);
        _body->shapeMomentChanged(momentBefore, _moment);
    }
}

void PhysicsShape::setRestitution(float restitution)
{
    if (physics::acceptNotNegative("setRestitution", restitution))
        applyRestitution(restitution);
}

void PhysicsShape::applyRestitution(float restitution)
{
    _material.restitution = restitution;
    // A chain or outline is made of several chipmunk shapes, each with its own elasticity, so all
    // of them are set.
    for (cpShape* shape : _cpShapes)
        cpShapeSetElasticity(shape, restitution);
}

void PhysicsShape::setFriction(float friction)
{
    if (physics::acceptNotNegative("setFriction", friction))
        applyFriction(friction);
}

void PhysicsShape::applyFriction(float friction)
{
    _material.friction = friction;
    for (cpShape* shape : _cpShapes)
        cpShapeSetFriction(shape, friction);
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    // The whole material is checked before any part is applied, so a refused one changes nothing;
    // the apply methods do no checks of their own.
    if (!acceptMaterial("setMaterial", material))
        return;
    applyDensity(material.density);
    applyRestitution(material.restitution);
    applyFriction(material.friction);
}

// Used while a shape is being made, after its chipmunk shapes are added, since ones added later
// would miss these values. Mass is left to the caller: filled shapes derive it from density, edges
// set it to infinity.
void PhysicsShape::takeMaterial(const PhysicsMaterial& material)
{
    _material = material;
    applyRestitution(material.restitution);
    applyFriction(material.friction);
}

bool PhysicsShape::containsPoint(const Vec2& point) const
{
    for (cpShape* shape : _cpShapes) {
        // The query works on world-space data cached in the shape, which must be refreshed from
        // the body's current transform first.
        cpShapeCacheBB(shape);
        cpPointQueryInfo info;
        // The distance is negative inside and 0 on the outline, so a point on the border counts as
        // contained.
        if (cpShapePointQuery(shape, toCp(point), &info) <= 0)
            return true;
    }
    return false;
}

// Moves the points in place so that their centroid lands on `center`. A square from (0,0) to (2,2)
// has its centroid at (1,1); with a center of (5,5) every point moves by (4,4).
void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center)
{
    if (!points || count <= 0)
        return;
    std::vector<cpVect> cpPoints = toCpPoints(points, count);
    cpVect centroid = cpCentroidForPoly(count, cpPoints.data());
    const Vec2 shift = center - toVec2(centroid);
    for (int i = 0; i < count; ++i)
        points[i] += shift;
}

// This is the centroid of the enclosed area, not the average of the points, so extra points along
// one side do not pull it over.
Vec2 PhysicsShape::getPolyonCenter(const Vec2* points, int count)
{
    if (!points || count <= 0)
        return Vec2::ZERO;
    std::vector<cpVect> cpPoints = toCpPoints(points, count);
    return toVec2(cpCentroidForPoly(count, cpPoints.data()));
}

// --- circle ---------------------------------------------------------------------------------

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    auto* shape = new PhysicsShapeCircle();
    return autoreleaseIfInitialised(shape, shape->init(radius, material, offset));
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    // The test for a positive radius refuses 0 as well as negatives. Nothing is built until every
    // check has passed.
    if (!physics::acceptValues("PhysicsShapeCircle::create", {radius, offset.x, offset.y}) || !(radius > 0) ||
        !acceptMaterial("PhysicsShapeCircle::create", material))
        return false;
    _type = Type::CIRCLE;
    addCPShape(cpCircleShapeNew(sharedBody(), radius, toCp(offset)));
    _area = calculateArea(radius);
    takeMaterial(material);
    updateMassFromDensity();
    return true;
}

float PhysicsShapeCircle::calculateArea(float radius)
{
    // The 0 is the inner radius: a full disc, not a ring.
    return static_cast<float>(cpAreaForCircle(0, radius));
}

float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset)
{
    // The moment is about the body's origin, so an offset adds to it: mass 2, radius 3 and offset
    // (4,0) give 2 * (4.5 + 16) = 41. Infinity is returned directly because infinity times 0 would
    // be NaN.
    return mass == PHYSICS_INFINITY ? PHYSICS_INFINITY
                                    : static_cast<float>(cpMomentForCircle(mass, 0, radius, toCp(offset)));
}

float PhysicsShapeCircle::calculateDefaultMoment()
{
    return calculateMoment(_mass, getRadius(), getOffset());
}

float PhysicsShapeCircle::getRadius() const
{
    return static_cast<float>(cpCircleShapeGetRadius(_cpShapes.front()));
}

Vec2 PhysicsShapeCircle::getOffset()
{
    return toVec2(cpCircleShapeGetOffset(_cpShapes.front()));
}

// --- polygon and box ------------------------------------------------------------------------

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset)
{
    auto* shape = new PhysicsShapePolygon();
    return autoreleaseIfInitialised(shape, shape->init(points, count, material, offset));
}

bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    if (!points || count < 3 || !acceptPoints("PhysicsShapePolygon::create", points, count, {offset.x, offset.y}) ||
        !acceptMaterial("PhysicsShapePolygon::create", material))
        return false;
    // The offset becomes part of the vertices, so getPoints includes it. Reversing a clockwise
    // outline means that point indices may differ from the caller's order.
    std::vector<cpVect> cpPoints = toCpPoints(points, count, offset);
    windCounterClockwise(cpPoints);
    _type = Type::POLYGON;
    // The raw constructor takes the points as they are, without building a hull, so they must
    // already form a convex outline.
    addCPShape(cpPolyShapeNewRaw(sharedBody(), count, cpPoints.data(), 0));
    _area = static_cast<float>(std::fabs(cpAreaForPoly(count, cpPoints.data(), 0)));
    takeMaterial(material);
    updateMassFromDensity();
    return true;
}

float PhysicsShapePolygon::calculateArea(const Vec2* points, int count)
{
    if (!points || count < 3)
        return 0.0f;
    std::vector<cpVect> cpPoints = toCpPoints(points, count);
    return static_cast<float>(std::fabs(cpAreaForPoly(count, cpPoints.data(), 0)));
}

float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset)
{
    if (mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    if (!points || count < 3)
        return 0.0f;
    std::vector<cpVect> cpPoints = toCpPoints(points, count);
    // Works on a copy, so the caller's points keep their order whichever way they are wound.
    windCounterClockwise(cpPoints);
    return static_cast<float>(cpMomentForPoly(mass, count, cpPoints.data(), toCp(offset), 0));
}

float PhysicsShapePolygon::calculateDefaultMoment()
{
    if (_mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    std::vector<Vec2> points(static_cast<size_t>(getPointsCount()));
    getPoints(points.data());
    // The points read back already contain the offset, so none is passed; passing it again would
    // count it twice.
    return calculateMoment(_mass, points.data(), static_cast<int>(points.size()));
}

Vec2 PhysicsShapePolygon::getPoint(int i) const
{
    if (i < 0 || i >= getPointsCount())
        return Vec2::ZERO;
    return toVec2(cpPolyShapeGetVert(_cpShapes.front(), i));
}

// The caller provides room for getPointsCount() points.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const
{
    const int count = getPointsCount();
    for (int i = 0; i < count; ++i)
        outPoints[i] = toVec2(cpPolyShapeGetVert(_cpShapes.front(), i));
}

int PhysicsShapePolygon::getPointsCount() const
{
    return cpPolyShapeGetCount(_cpShapes.front());
}

Vec2 PhysicsShapePolygon::getCenter()
{
    std::vector<Vec2> points(static_cast<size_t>(getPointsCount()));
    getPoints(points.data());
    return getPolyonCenter(points.data(), static_cast<int>(points.size()));
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    auto* shape = new PhysicsShapeBox();
    return autoreleaseIfInitialised(shape, shape->init(size, material, offset));
}

bool PhysicsShapeBox::init(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    const float w = size.width / 2, h = size.height / 2;
    // Counter-clockwise from the lower left, so for positive sizes the winding step keeps this
    // order.
    const Vec2 corners[4] = {Vec2(-w, -h), Vec2(w, -h), Vec2(w, h), Vec2(-w, h)};
    if (!PhysicsShapePolygon::init(corners, 4, material, offset))
        return false;
    // Must follow the polygon's init, which sets the type to POLYGON.
    _type = Type::BOX;
    return true;
}

Size PhysicsShapeBox::getSize() const
{
    // Corners 0 and 2 are opposite each other, also when a mirror has reversed the order, and the
    // offset cancels out. A 4 by 2 box has (-2,-1) and (2,1), giving 4 and 2.
    const Vec2 a = getPoint(0), c = getPoint(2);
    return Size(std::fabs(c.x - a.x), std::fabs(c.y - a.y));
}

// --- edges ----------------------------------------------------------------------------------

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b,
                                                         const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgeSegment();
    return autoreleaseIfInitialised(shape, shape->init(a, b, material, border));
}

bool PhysicsShapeEdgeSegment::init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    if (!physics::acceptValues("PhysicsShapeEdgeSegment::create", {a.x, a.y, b.x, b.y, border}) ||
        !acceptMaterial("PhysicsShapeEdgeSegment::create", material))
        return false;
    _type = Type::EDGESEGMENT;
    // The border is chipmunk's segment radius, reaching to both sides of the line, so the edge is
    // twice as thick as its value.
    addCPShape(cpSegmentShapeNew(sharedBody(), toCp(a), toCp(b), border));
    takeMaterial(material);
    // Edges have no area to derive a mass from; both values are infinite whatever the material's
    // density.
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    return true;
}

Vec2 PhysicsShapeEdgeSegment::getPointA() const
{
    return toVec2(cpSegmentShapeGetA(_cpShapes.front()));
}

Vec2 PhysicsShapeEdgeSegment::getPointB() const
{
    return toVec2(cpSegmentShapeGetB(_cpShapes.front()));
}

Vec2 PhysicsShapeEdgeSegment::getCenter()
{
    return (getPointA() + getPointB()) / 2;
}

bool PhysicsShape::initEdges(Type type, const Vec2* points, int count, const PhysicsMaterial& material, float border,
                             bool closed)
{
    if (!points || count < 2 || !acceptPoints("edge shape factory", points, count, {border}) ||
        !acceptMaterial("edge shape factory", material))
        return false;
    _type = type;
    // Four points give four segments when closed, the last running from point 3 back to point 0
    // through the modulo, and three when open, where the modulo changes nothing.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i)
        addCPShape(cpSegmentShapeNew(sharedBody(), toCp(points[i]), toCp(points[(i + 1) % count]), border));
    takeMaterial(material);
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    return true;
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count,
                                                         const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgePolygon();
    return autoreleaseIfInitialised(shape, shape->init(points, count, material, border));
}

bool PhysicsShapeEdgePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    return initEdges(Type::EDGEPOLYGON, points, count, material, border, true);
}

Vec2 PhysicsShapeEdgePolygon::getCenter()
{
    std::vector<Vec2> points(static_cast<size_t>(getPointsCount()));
    getPoints(points.data());
    return getPolyonCenter(points.data(), static_cast<int>(points.size()));
}

void PhysicsShapeEdgePolygon::getPoints(Vec2* outPoints) const
{
    // In a closed outline each segment's start is a different corner, so the starts alone give
    // every point once, in the order passed to the factory.
    for (size_t i = 0; i < _cpShapes.size(); ++i)
        outPoints[i] = toVec2(cpSegmentShapeGetA(_cpShapes[i]));
}

int PhysicsShapeEdgePolygon::getPointsCount() const
{
    return static_cast<int>(_cpShapes.size());
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Vec2& offset)
{
    const float w = size.width / 2, h = size.height / 2;
    // The offset is added here because initEdges takes none. Winding does not matter for segments,
    // so the corners are not reordered.
    const Vec2 corners[4] = {Vec2(-w, -h) + offset, Vec2(-w, h) + offset, Vec2(w, h) + offset,
                             Vec2(w, -h) + offset};
    auto* shape = new PhysicsShapeEdgeBox();
    if (shape->init(corners, 4, material, border)) {
        // Replaces the EDGEPOLYGON that init has just set, so it has to come after it.
        shape->_type = Type::EDGEBOX;
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                     float border)
{
    auto* shape = new PhysicsShapeEdgeChain();
    return autoreleaseIfInitialised(shape, shape->init(points, count, material, border));
}

bool PhysicsShapeEdgeChain::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    return initEdges(Type::EDGECHAIN, points, count, material, border, false);
}

Vec2 PhysicsShapeEdgeChain::getCenter()
{
    std::vector<Vec2> points(static_cast<size_t>(getPointsCount()));
    getPoints(points.data());
    // Treats the chain as if its last point were joined to its first and returns the centroid of
    // the area so enclosed.
    return getPolyonCenter(points.data(), static_cast<int>(points.size()));
}

void PhysicsShapeEdgeChain::getPoints(Vec2* outPoints) const
{
    for (size_t i = 0; i < _cpShapes.size(); ++i)
        outPoints[i] = toVec2(cpSegmentShapeGetA(_cpShapes[i]));
    // An open chain of n segments has n + 1 points: the starts leave out the final one, which is
    // the end of the last segment. The buffer needs room for it.
    if (!_cpShapes.empty())
        outPoints[_cpShapes.size()] = toVec2(cpSegmentShapeGetB(_cpShapes.back()));
}

int PhysicsShapeEdgeChain::getPointsCount() const
{
    return static_cast<int>(_cpShapes.size()) + 1;
}

} // namespace cocos2d
