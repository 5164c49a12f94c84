#pragma once

#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/physics/PhysicsShape.h"

struct cpBody;

namespace cocos2d {

class Node;
class PhysicsJoint;
class PhysicsWorld;

// A rigid body over a chipmunk body. Attached to a node, it follows the
// node's world position and rotation and the node follows it after each step.
class PhysicsBody : public Ref
{
public:
    static PhysicsBody* create();
    static PhysicsBody* create(float mass);
    static PhysicsBody* create(float mass, float moment);
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createPolygon(const Vec2* points, int count,
                                      const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgeSegment(const Vec2& a, const Vec2& b,
                                         const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                         float border = 1);
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1, const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgePolygon(const Vec2* points, int count,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeChain(const Vec2* points, int count,
                                        const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                        float border = 1);

    ~PhysicsBody() override;

    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    void removeShape(int tag, bool reduceMassAndMoment = true);
    void removeAllShapes(bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }
    PhysicsShape* getFirstShape() const { return _shapes.empty() ? nullptr : _shapes.at(0); }
    PhysicsShape* getShape(int tag) const;

    void applyForce(const Vec2& force);
    void applyForce(const Vec2& force, const Vec2& offset);
    void resetForces();
    void applyImpulse(const Vec2& impulse);
    void applyImpulse(const Vec2& impulse, const Vec2& offset);
    void applyTorque(float torque);

    void setVelocity(const Vec2& velocity);
    Vec2 getVelocity() const;
    void setAngularVelocity(float velocity);
    float getAngularVelocity() const;
    Vec2 getVelocityAtLocalPoint(const Vec2& point) const;
    Vec2 getVelocityAtWorldPoint(const Vec2& point) const;
    // Limits and dampings are not negative (a negative one is refused with
    // a log line); PHYSICS_INFINITY is no limit.
    void setVelocityLimit(float limit);
    float getVelocityLimit() const { return _velocityLimit; }
    void setAngularVelocityLimit(float limit);
    float getAngularVelocityLimit() const { return _angularVelocityLimit; }
    void setLinearDamping(float damping);
    float getLinearDamping() const { return _linearDamping; }
    void setAngularDamping(float damping);
    float getAngularDamping() const { return _angularDamping; }

    const std::vector<PhysicsJoint*>& getJoints() const { return _joints; }
    PhysicsWorld* getWorld() const { return _world; }
    Node* getNode() const { return _node; }
    void removeFromWorld();

    void setCategoryBitmask(int bitmask);
    void setContactTestBitmask(int bitmask);
    void setCollisionBitmask(int bitmask);
    int getCategoryBitmask() const { return _categoryBitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setGroup(int group);
    int getGroup() const { return _group; }

    // World position of the body's origin less the offset.
    Vec2 getPosition() const;
    void setPosition(const Vec2& position);
    // Degrees clockwise, like Node::getRotation.
    float getRotation() const;
    void setRotation(float rotation);
    void setPositionOffset(const Vec2& offset);
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setRotationOffset(float rotation);
    float getRotationOffset() const { return _rotationOffset; }

    bool isDynamic() const { return _dynamic; }
    void setDynamic(bool dynamic);
    // Mass and moment are above 0 (0 or less is refused with a log line) or
    // PHYSICS_INFINITY: nothing but the velocity the game gives it moves a
    // body of infinite mass (no gravity, force, contact or joint; nor does
    // anything turn it), nothing turns a body of infinite moment. What the
    // getters answer is what the solver uses. A body whose masses are taken
    // away to nothing (its shapes removed) has its default mass 1 and moment
    // 200 again; an infinite part leaves with the shape that brought it.
    void setMass(float mass);
    float getMass() const { return _infiniteMasses > 0 ? PHYSICS_INFINITY : _mass; }
    void addMass(float mass);
    void setMoment(float moment);
    float getMoment() const
    {
        return _infiniteMasses > 0 || _infiniteMoments > 0 ? PHYSICS_INFINITY : _moment;
    }
    void addMoment(float moment);
    bool isGravityEnabled() const { return _gravityEnabled; }
    void setGravityEnable(bool enable);
    bool isRotationEnabled() const { return _rotationEnabled; }
    // A body whose rotation is switched off does not turn: it stops turning at
    // once, keeps its angle (its node's rotation) and refuses an angular
    // velocity until it is switched on again.
    void setRotationEnable(bool enable);
    bool isResting() const;
    void setResting(bool rest) const;
    bool isEnabled() const { return _enabled; }
    void setEnable(bool enable);

    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    Vec2 world2Local(const Vec2& point);
    Vec2 local2World(const Vec2& point);
    cpBody* getCPBody() const { return _cpBody; }

    // --- used by the world, the node and the joints ---
    void setNode(Node* node) { _node = node; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    void addJointRecord(PhysicsJoint* joint) { _joints.push_back(joint); }
    // A shape of the body changed its mass or moment from `before` to `after`.
    void shapeMassChanged(float before, float after);
    void shapeMomentChanged(float before, float after);
    void removeJointRecord(PhysicsJoint* joint);
    // Node -> body before a step (when the node moved), body -> node after.
    void syncFromNode();
    void syncToNode();
    // After a step: a dynamic body whose position, velocity, angle or
    // angular velocity left the range of the node's floats (or no number) is
    // stopped where it last was in range, with one log line for the body's
    // life. True when it was stopped. A stopped body stays there, at rest,
    // its joints sitting out, until the game moves it (its node, a position,
    // rotation, velocity, impulse, force or torque).
    bool stopIfOutOfRange();
    // How many nodes above the body's node (below its scene) carry dynamic
    // bodies of its world: those move its node too, so they place theirs first.
    int dynamicBodiesAbove() const;
    bool isStopped() const { return _stopped; }

protected:
    PhysicsBody();
    bool init(float mass, float moment);
    void applyMassAndMoment();
    void giveSolverMassAndMoment();
    void addMassPart(float mass);
    void addMomentPart(float moment);
    void updateVelocityHook();
    void resumeAfterStop();
    // Where points of the node's parent lie in the node's scene.
    struct ParentPlane;
    // Where the body puts its node: false when that is no finite number.
    bool nodePlace(const ParentPlane& plane, Vec2& placed, float& rotation) const;
    // The shapes take the scale (and skew) the node shows in its scene, at
    // the body's `rotation` in degrees: only when it changed.
    void fitShapesToNode(const ParentPlane& plane, float rotation);
    void setShapesScale(const AffineTransform& scale);
    // Chipmunk cannot change a type, a rest or a mass in its step, nor
    // shapes: the world makes these changes (PhysicsWorld::makeChange).
    friend class PhysicsWorld;
    void applyDynamic(bool dynamic);
    void applyResting(bool rest);
    void attachShape(PhysicsShape* shape, bool addMassAndMoment);
    void detachShape(PhysicsShape* shape, bool reduceMassAndMoment);

    cpBody* _cpBody = nullptr;
    Node* _node = nullptr;
    PhysicsWorld* _world = nullptr;
    Vector<PhysicsShape*> _shapes;
    std::vector<PhysicsJoint*> _joints;
    // The finite sums of mass and moment, and how many infinite parts were
    // added on top of them.
    float _mass = 1.0f;
    float _moment = 200.0f;
    int _infiniteMasses = 0;
    int _infiniteMoments = 0;
    bool _massDefault = true;
    bool _momentDefault = true;
    bool _dynamic = true;
    bool _enabled = true;
    bool _gravityEnabled = true;
    bool _rotationEnabled = true;
    float _velocityLimit = PHYSICS_INFINITY;
    float _angularVelocityLimit = PHYSICS_INFINITY;
    float _linearDamping = 0.0f;
    float _angularDamping = 0.0f;
    int _tag = 0;
    int _categoryBitmask = -1;
    int _contactTestBitmask = 0;
    int _collisionBitmask = -1;
    int _group = 0;
    Vec2 _positionOffset;
    float _rotationOffset = 0.0f;
    // Where the body last was in range (chipmunk's position and angle).
    double _inRangeX = 0, _inRangeY = 0, _inRangeAngle = 0;
    bool _stopLogged = false;
    bool _stopped = false;
    // What the body last wrote to (or read from) its node, in its scene's space.
    Vec2 _syncedPosition;
    float _syncedRotation = 0.0f;
    bool _synced = false;
    // The node's axes in the scene and the rotation the shapes were last
    // looked at for, and the scale they were given then.
    Vec2 _fittedAxisX{1, 0};
    Vec2 _fittedAxisY{0, 1};
    float _fittedRotation = 0.0f;
    AffineTransform _nodeScale = AffineTransform::IDENTITY;
};

} // namespace cocos2d
