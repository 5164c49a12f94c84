#pragma once

#include <limits>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

struct cpShape;

namespace cocos2d {

class PhysicsBody;

// Infinite mass or moment: the body does not move (or turn) under forces.
extern const float PHYSICS_INFINITY;

struct PhysicsMaterial
{
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    PhysicsMaterial() = default;
    PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

// Defaults of a body's and of a bare shape's material.
extern const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT;
extern const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT;

// Base of the collision shapes attached to a physics body. A shape is made
// of one or more chipmunk shapes; before it joins a body they hang on a
// shared static body.
class PhysicsShape : public Ref
{
public:
    enum class Type
    {
        UNKNOWN,
        CIRCLE,
        BOX,
        POLYGON,
        EDGESEGMENT,
        EDGEBOX,
        EDGEPOLYGON,
        EDGECHAIN
    };

    ~PhysicsShape() override;

    PhysicsBody* getBody() const { return _body; }
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    // Mass, moment and density are not negative; PHYSICS_INFINITY is a shape
    // its body cannot move (edges have it). A material with a value that is
    // NaN or negative is refused whole, by a factory (null) or setMaterial.
    float getMoment() const { return _moment; }
    void setMoment(float moment);
    float getMass() const { return _mass; }
    void setMass(float mass);
    float getDensity() const { return _material.density; }
    void setDensity(float density);
    float getRestitution() const { return _material.restitution; }
    void setRestitution(float restitution);
    float getFriction() const { return _material.friction; }
    void setFriction(float friction);
    const PhysicsMaterial& getMaterial() const { return _material; }
    void setMaterial(const PhysicsMaterial& material);
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }

    virtual float calculateDefaultMoment() { return 0.0f; }
    virtual Vec2 getOffset() { return Vec2::ZERO; }
    virtual Vec2 getCenter() { return getOffset(); }
    // `point` in world space.
    bool containsPoint(const Vec2& point) const;

    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2::ZERO);
    static Vec2 getPolyonCenter(const Vec2* points, int count);

    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setGroup(int group) { _group = group; }
    int getGroup() const { return _group; }

    // --- used by the body and the world ---
    const std::vector<cpShape*>& getCPShapes() const { return _cpShapes; }
    void attachTo(PhysicsBody* body);
    static PhysicsShape* fromCPShape(const cpShape* shape);
    // Gives the shape the size its body's node shows: `scale` (a, b, c, d;
    // no translation) takes the shape as it was made into its body's space.
    // Vertices, ends and offsets go through it; a circle's radius and an
    // edge's border take the square root of its area factor. The mass
    // stays; the moment follows the new size. Made from the shape as made,
    // so that scales never add up rounding.
    void setNodeScale(const AffineTransform& scale);

protected:
    PhysicsShape() = default;
    void addCPShape(cpShape* shape);
    // An edge shape of `type`: segments from point to point (and back to the
    // first when closed), static, with the material's restitution and friction.
    bool initEdges(Type type, const Vec2* points, int count, const PhysicsMaterial& material, float border,
                   bool closed);
    // Mass and moment of the current density and area.
    void updateMassFromDensity();
    // Circles and polygons; edges have no area and an infinite mass.
    bool hasArea() const;
    // The material of a new shape, checked by its factory (mass aside).
    void takeMaterial(const PhysicsMaterial& material);
    // Checked values: the shape and its body take them.
    void applyDensity(float density);
    void applyRestitution(float restitution);
    void applyFriction(float friction);

    std::vector<cpShape*> _cpShapes;
    PhysicsBody* _body = nullptr;
    Type _type = Type::UNKNOWN;
    float _area = 0.0f;
    float _mass = 0.0f;
    float _moment = 0.0f;
    PhysicsMaterial _material;
    int _tag = 0;
    int _categoryBitmask = -1;
    int _contactTestBitmask = 0;
    int _collisionBitmask = -1;
    int _group = 0;

private:
    void keepGeometryAsMade();
    void putGeometry(const AffineTransform& scale);

    AffineTransform _nodeScale = AffineTransform::IDENTITY;
    // Kept once the shape is first scaled: each chipmunk shape's points (a
    // circle's offset; a segment's two ends; a polygon's vertices) and radius,
    // and the area, as made.
    std::vector<std::vector<Vec2>> _madePoints;
    std::vector<float> _madeRadii;
    float _madeArea = 0.0f;
};

class PhysicsShapeCircle : public PhysicsShape
{
public:
    static PhysicsShapeCircle* create(float radius,
                                      const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    float getRadius() const;
    Vec2 getOffset() override;

protected:
    bool init(float radius, const PhysicsMaterial& material, const Vec2& offset);
};

class PhysicsShapePolygon : public PhysicsShape
{
public:
    // Fewer than 3 points give null.
    static PhysicsShapePolygon* create(const Vec2* points, int count,
                                       const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       const Vec2& offset = Vec2::ZERO);
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    // Vertex `i` in body space; (0, 0) out of range.
    Vec2 getPoint(int i) const;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    Vec2 getCenter() override;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset);
};

class PhysicsShapeBox : public PhysicsShapePolygon
{
public:
    static PhysicsShapeBox* create(const Size& size,
                                   const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                   const Vec2& offset = Vec2::ZERO);
    Size getSize() const;
    Vec2 getOffset() override { return getCenter(); }

protected:
    bool init(const Size& size, const PhysicsMaterial& material, const Vec2& offset);
};

class PhysicsShapeEdgeSegment : public PhysicsShape
{
public:
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getPointA() const;
    Vec2 getPointB() const;
    Vec2 getCenter() override;

protected:
    bool init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border);
};

// A closed ring of segments.
class PhysicsShapeEdgePolygon : public PhysicsShape
{
public:
    // Fewer than 2 points give null.
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getCenter() override;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
};

class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon
{
public:
    static PhysicsShapeEdgeBox* create(const Size& size,
                                       const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       float border = 0, const Vec2& offset = Vec2::ZERO);
    Vec2 getOffset() override { return getCenter(); }
};

// An open line of segments.
class PhysicsShapeEdgeChain : public PhysicsShape
{
public:
    // Fewer than 2 points give null.
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count,
                                         const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                         float border = 1);
    Vec2 getCenter() override;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
};

} // namespace cocos2d
