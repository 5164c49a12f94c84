#include "engine/physics/PhysicsBody.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/2d/Node.h"
#include "engine/base/Log.h"
#include "engine/math/Vec3.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsHelper.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/physics/PhysicsSolverState.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {

using physics::acceptNotNegative;
using physics::acceptValues;
using physics::Infinity;
using physics::toCp;
using physics::toVec2;

namespace {

constexpr float kMassDefault = 1.0f;
constexpr float kMomentDefault = 200.0f;
constexpr double kRadiansToDegrees = 180.0 / M_PI;

// Adds `part` to a body's mass or moment: a finite sum (its default until
// the first part comes) and a count of infinite parts. A sum that parts
// taken away leave at nothing (or within rounding of it) is the default again.
void addPart(float& sum, bool& isDefault, int& infiniteParts, float defaultValue, float part)
{
    if (std::isinf(part)) {
        if (part > 0)
            ++infiniteParts;
        else if (infiniteParts > 0)
            --infiniteParts;
        return;
    }
    if (isDefault) {
        if (part > 0) {
            sum = part;
            isDefault = false;
        }
        return;
    }
    const float rest = sum + part;
    if (part < 0 && rest <= -part * 1e-6f) {
        sum = defaultValue;
        isDefault = true;
        return;
    }
    sum = rest;
}

// Gravity switch, damping and limits: installed only on bodies that use them.
void limitedVelocityUpdate(cpBody* cp, cpVect gravity, cpFloat damping, cpFloat dt)
{
    auto* body = static_cast<PhysicsBody*>(cpBodyGetUserData(cp));
    cpBodyUpdateVelocity(cp, body->isGravityEnabled() ? gravity : cpvzero, damping, dt);
    cpVect v = cpBodyGetVelocity(cp);
    cpFloat w = cpBodyGetAngularVelocity(cp);
    v = cpvmult(v, std::max(0.0, 1.0 - body->getLinearDamping() * dt));
    w *= std::max(0.0, 1.0 - body->getAngularDamping() * dt);
    v = cpvclamp(v, body->getVelocityLimit());
    const cpFloat wLimit = body->getAngularVelocityLimit();
    w = std::max(-wLimit, std::min(w, wLimit));
    cpBodySetVelocity(cp, v);
    cpBodySetAngularVelocity(cp, w);
}

template <typename Shape>
PhysicsBody* bodyWith(Shape* shape, bool dynamic)
{
    if (!shape)
        return nullptr;
    PhysicsBody* body = PhysicsBody::create();
    body->setDynamic(dynamic);
    body->addShape(shape);
    return body;
}

// Positions, velocities and angles (in degrees) that a node's floats can hold.
bool inFloatRange(double value)
{
    return std::fabs(value) <= std::numeric_limits<float>::max();
}

bool sameValue(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

PhysicsBody::PhysicsBody() = default;

PhysicsBody::~PhysicsBody()
{
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(_joints))
        if (!joint->getWorld())
            PhysicsWorld::deleteJoint(joint);
    for (PhysicsShape* shape : _shapes)
        shape->attachTo(nullptr);
    cpBodyFree(_cpBody);
}

bool PhysicsBody::init(float mass, float moment)
{
    _mass = mass;
    _moment = moment;
    _cpBody = cpBodyNew(mass, moment);
    cpBodySetUserData(_cpBody, this);
    return true;
}

PhysicsBody* PhysicsBody::create()
{
    auto* body = new PhysicsBody();
    body->init(kMassDefault, kMomentDefault);
    body->autorelease();
    return body;
}

PhysicsBody* PhysicsBody::create(float mass)
{
    if (!physics::acceptPositive("PhysicsBody::create", mass))
        return nullptr;
    PhysicsBody* body = create();
    body->setMass(mass);
    return body;
}

PhysicsBody* PhysicsBody::create(float mass, float moment)
{
    if (!physics::acceptPositive("PhysicsBody::create", mass) ||
        !physics::acceptPositive("PhysicsBody::create", moment))
        return nullptr;
    PhysicsBody* body = create();
    body->setMass(mass);
    body->setMoment(moment);
    return body;
}

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return bodyWith(PhysicsShapeCircle::create(radius, material, offset), true);
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return bodyWith(PhysicsShapeBox::create(size, material, offset), true);
}

PhysicsBody* PhysicsBody::createPolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                        const Vec2& offset)
{
    return bodyWith(PhysicsShapePolygon::create(points, count, material, offset), true);
}

PhysicsBody* PhysicsBody::createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material,
                                            float border)
{
    return bodyWith(PhysicsShapeEdgeSegment::create(a, b, material, border), false);
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border,
                                        const Vec2& offset)
{
    return bodyWith(PhysicsShapeEdgeBox::create(size, material, border, offset), false);
}

PhysicsBody* PhysicsBody::createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                            float border)
{
    return bodyWith(PhysicsShapeEdgePolygon::create(points, count, material, border), false);
}

PhysicsBody* PhysicsBody::createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material,
                                          float border)
{
    return bodyWith(PhysicsShapeEdgeChain::create(points, count, material, border), false);
}

// --- shapes ---------------------------------------------------------------------------------

using Change = PhysicsWorld::Change;

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (shape)
        PhysicsWorld::makeChange(Change::of(Change::Kind::AddShape, this, shape, addMassAndMoment));
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (shape)
        PhysicsWorld::makeChange(Change::of(Change::Kind::RemoveShape, this, shape, reduceMassAndMoment));
}

void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment)
{
    PhysicsWorld::makeChange(Change::of(Change::Kind::RemoveShape, this, nullptr, reduceMassAndMoment, tag));
}

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment)
{
    PhysicsWorld::makeChange(Change::of(Change::Kind::RemoveAllShapes, this, nullptr, reduceMassAndMoment));
}

void PhysicsBody::attachShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (_shapes.contains(shape))
        return;
    if (PhysicsBody* holder = shape->getBody())
        holder->detachShape(shape, true);
    shape->setNodeScale(_nodeScale); // before it joins: its mass and moment join as they then are
    shape->attachTo(this);
    shape->setCategoryBitmask(_categoryBitmask);
    shape->setContactTestBitmask(_contactTestBitmask);
    shape->setCollisionBitmask(_collisionBitmask);
    shape->setGroup(_group);
    _shapes.pushBack(shape);
    if (addMassAndMoment && shape->getMass() > 0) {
        addMassPart(shape->getMass());
        addMomentPart(shape->getMoment());
        applyMassAndMoment();
    }
    if (_world && _enabled)
        _world->setShapeInSpace(shape, true);
}

void PhysicsBody::detachShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (!_shapes.contains(shape))
        return;
    if (reduceMassAndMoment && shape->getMass() > 0) {
        addMassPart(-shape->getMass());
        addMomentPart(-shape->getMoment());
        applyMassAndMoment();
    }
    if (_world) // also when switched off: the switch's own change may wait
        _world->setShapeInSpace(shape, false);
    shape->attachTo(nullptr);
    shape->setNodeScale(AffineTransform::IDENTITY);
    _shapes.eraseObject(shape);
}

PhysicsShape* PhysicsBody::getShape(int tag) const
{
    for (PhysicsShape* shape : _shapes)
        if (shape->getTag() == tag)
            return shape;
    return nullptr;
}

// --- mass -----------------------------------------------------------------------------------

void PhysicsBody::applyMassAndMoment()
{
    // During a step chipmunk would solve this step's joints with the new
    // moment (rotation switched off from a contact handler leaves a gear
    // nothing to turn): the body takes it when the step ends.
    if (_world)
        PhysicsWorld::makeChange(Change::of(Change::Kind::MassAndMoment, this));
    else
        giveSolverMassAndMoment();
}

void PhysicsBody::giveSolverMassAndMoment()
{
    if (!_dynamic)
        return;
    if (std::isinf(getMass())) {
        // Chipmunk's body that only its own velocity moves; chipmunk zeroes
        // that velocity, which the game gave it to move with.
        if (cpBodyGetType(_cpBody) != CP_BODY_TYPE_KINEMATIC) {
            const cpVect velocity = cpBodyGetVelocity(_cpBody);
            const cpFloat angularVelocity = cpBodyGetAngularVelocity(_cpBody);
            cpBodySetType(_cpBody, CP_BODY_TYPE_KINEMATIC);
            cpBodySetVelocity(_cpBody, velocity);
            cpBodySetAngularVelocity(_cpBody, angularVelocity);
        }
        if (!_rotationEnabled)
            cpBodySetAngularVelocity(_cpBody, 0);
        return;
    }
    if (cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC)
        cpBodySetType(_cpBody, CP_BODY_TYPE_DYNAMIC);
    cpBodySetMass(_cpBody, getMass());
    const float moment = _rotationEnabled ? getMoment() : PHYSICS_INFINITY;
    cpBodySetMoment(_cpBody, moment);
    if (std::isinf(moment)) // nothing would ever slow its spin again
        cpBodySetAngularVelocity(_cpBody, 0);
}

void PhysicsBody::addMassPart(float mass)
{
    addPart(_mass, _massDefault, _infiniteMasses, kMassDefault, mass);
}

void PhysicsBody::addMomentPart(float moment)
{
    addPart(_moment, _momentDefault, _infiniteMoments, kMomentDefault, moment);
}

void PhysicsBody::setMass(float mass)
{
    if (!physics::acceptPositive("setMass", mass))
        return;
    _infiniteMasses = std::isinf(mass) ? 1 : 0;
    _mass = std::isinf(mass) ? kMassDefault : mass;
    _massDefault = std::isinf(mass);
    applyMassAndMoment();
}

void PhysicsBody::addMass(float mass)
{
    if (!acceptValues("addMass", {mass}, Infinity::PlusOnly))
        return;
    addMassPart(mass);
    applyMassAndMoment();
}

void PhysicsBody::setMoment(float moment)
{
    if (!physics::acceptPositive("setMoment", moment))
        return;
    _infiniteMoments = std::isinf(moment) ? 1 : 0;
    _moment = std::isinf(moment) ? kMomentDefault : moment;
    _momentDefault = std::isinf(moment);
    applyMassAndMoment();
}

void PhysicsBody::addMoment(float moment)
{
    if (!acceptValues("addMoment", {moment}, Infinity::PlusOnly))
        return;
    addMomentPart(moment);
    applyMassAndMoment();
}

void PhysicsBody::shapeMassChanged(float before, float after)
{
    addMassPart(-before);
    addMassPart(after);
    applyMassAndMoment();
}

void PhysicsBody::shapeMomentChanged(float before, float after)
{
    addMomentPart(-before);
    addMomentPart(after);
    applyMassAndMoment();
}

void PhysicsBody::setDynamic(bool dynamic)
{
    // Compared when it runs: a handler may switch a body there and back.
    if (_world)
        PhysicsWorld::makeChange(Change::of(Change::Kind::Dynamic, this, nullptr, dynamic));
    else
        applyDynamic(dynamic);
}

void PhysicsBody::applyDynamic(bool dynamic)
{
    if (_dynamic == dynamic)
        return;
    _dynamic = dynamic;
    cpBodySetType(_cpBody, dynamic ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_STATIC);
    applyMassAndMoment();
}

void PhysicsBody::setRotationEnable(bool enable)
{
    if (_rotationEnabled == enable)
        return;
    _rotationEnabled = enable;
    applyMassAndMoment();
}

// --- motion ---------------------------------------------------------------------------------

void PhysicsBody::applyForce(const Vec2& force)
{
    applyForce(force, Vec2::ZERO);
}

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset)
{
    if (!_dynamic || !acceptValues("applyForce", {force.x, force.y, offset.x, offset.y}))
        return;
    resumeAfterStop();
    cpBodyApplyForceAtWorldPoint(_cpBody, toCp(force), cpBodyLocalToWorld(_cpBody, toCp(offset)));
}

void PhysicsBody::resetForces()
{
    cpBodySetForce(_cpBody, cpvzero);
    cpBodySetTorque(_cpBody, 0);
}

void PhysicsBody::applyImpulse(const Vec2& impulse)
{
    applyImpulse(impulse, Vec2::ZERO);
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset)
{
    if (!_dynamic || !acceptValues("applyImpulse", {impulse.x, impulse.y, offset.x, offset.y}))
        return;
    resumeAfterStop();
    cpBodyApplyImpulseAtWorldPoint(_cpBody, toCp(impulse), cpBodyLocalToWorld(_cpBody, toCp(offset)));
}

void PhysicsBody::applyTorque(float torque)
{
    if (!_dynamic || !acceptValues("applyTorque", {torque}))
        return;
    resumeAfterStop();
    cpBodySetTorque(_cpBody, cpBodyGetTorque(_cpBody) + torque);
}

void PhysicsBody::setVelocity(const Vec2& velocity)
{
    if (!_dynamic || !acceptValues("setVelocity", {velocity.x, velocity.y}))
        return;
    resumeAfterStop();
    cpBodySetVelocity(_cpBody, toCp(velocity));
}

Vec2 PhysicsBody::getVelocity() const
{
    return toVec2(cpBodyGetVelocity(_cpBody));
}

void PhysicsBody::setAngularVelocity(float velocity)
{
    if (!_dynamic || !acceptValues("setAngularVelocity", {velocity}))
        return;
    if (!_rotationEnabled) {
        log("physics: setAngularVelocity refused: the body's rotation is switched off");
        return;
    }
    resumeAfterStop();
    cpBodySetAngularVelocity(_cpBody, velocity);
}

float PhysicsBody::getAngularVelocity() const
{
    return static_cast<float>(cpBodyGetAngularVelocity(_cpBody));
}

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point) const
{
    return toVec2(cpBodyGetVelocityAtLocalPoint(_cpBody, toCp(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point) const
{
    return toVec2(cpBodyGetVelocityAtWorldPoint(_cpBody, toCp(point)));
}

void PhysicsBody::updateVelocityHook()
{
    if (_stopped) {
        cpBodySetVelocityUpdateFunc(_cpBody, physics::holdStillVelocity);
        return;
    }
    const bool custom = !_gravityEnabled || _linearDamping != 0 || _angularDamping != 0 ||
                        _velocityLimit != PHYSICS_INFINITY || _angularVelocityLimit != PHYSICS_INFINITY;
    cpBodySetVelocityUpdateFunc(_cpBody, custom ? limitedVelocityUpdate : cpBodyUpdateVelocity);
}

void PhysicsBody::setVelocityLimit(float limit)
{
    if (!acceptNotNegative("setVelocityLimit", limit, Infinity::PlusOnly))
        return;
    _velocityLimit = limit;
    updateVelocityHook();
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    if (!acceptNotNegative("setAngularVelocityLimit", limit, Infinity::PlusOnly))
        return;
    _angularVelocityLimit = limit;
    updateVelocityHook();
}

void PhysicsBody::setLinearDamping(float damping)
{
    if (!acceptNotNegative("setLinearDamping", damping, Infinity::PlusOnly))
        return;
    _linearDamping = damping;
    updateVelocityHook();
}

void PhysicsBody::setAngularDamping(float damping)
{
    if (!acceptNotNegative("setAngularDamping", damping, Infinity::PlusOnly))
        return;
    _angularDamping = damping;
    updateVelocityHook();
}

void PhysicsBody::setGravityEnable(bool enable)
{
    _gravityEnabled = enable;
    updateVelocityHook();
}

bool PhysicsBody::isResting() const
{
    return cpBodyIsSleeping(_cpBody);
}

void PhysicsBody::setResting(bool rest) const
{
    if (!_world || !_dynamic)
        return;
    // Chipmunk cannot put a body to sleep during a step or a query.
    PhysicsWorld::makeChange(Change::of(Change::Kind::Resting, const_cast<PhysicsBody*>(this), nullptr, rest));
}

void PhysicsBody::applyResting(bool rest)
{
    if (!_world || !_dynamic)
        return;
    if (rest && cpSpaceGetSleepTimeThreshold(_world->getCPSpace()) == INFINITY) {
        log("physics: setResting: bodies do not sleep in this world");
        return;
    }
    if (rest && !cpBodyIsSleeping(_cpBody))
        cpBodySleep(_cpBody);
    else if (!rest)
        cpBodyActivate(_cpBody);
}

// --- filters --------------------------------------------------------------------------------

void PhysicsBody::setCategoryBitmask(int bitmask)
{
    _categoryBitmask = bitmask;
    for (PhysicsShape* shape : _shapes)
        shape->setCategoryBitmask(bitmask);
}

void PhysicsBody::setContactTestBitmask(int bitmask)
{
    _contactTestBitmask = bitmask;
    for (PhysicsShape* shape : _shapes)
        shape->setContactTestBitmask(bitmask);
}

void PhysicsBody::setCollisionBitmask(int bitmask)
{
    _collisionBitmask = bitmask;
    for (PhysicsShape* shape : _shapes)
        shape->setCollisionBitmask(bitmask);
}

void PhysicsBody::setGroup(int group)
{
    _group = group;
    for (PhysicsShape* shape : _shapes)
        shape->setGroup(group);
}

// --- world and node -------------------------------------------------------------------------

void PhysicsBody::setEnable(bool enable)
{
    if (_enabled == enable)
        return;
    _enabled = enable;
    if (_world)
        _world->setBodyInSpace(this, enable);
}

void PhysicsBody::removeFromWorld()
{
    // Also the world whose add of the body still waits.
    if (PhysicsWorld* world = PhysicsWorld::worldAfterChanges(this))
        world->removeBody(this);
    else
        physics::bodyRemovalAsked(this);
}

void PhysicsBody::removeJointRecord(PhysicsJoint* joint)
{
    _joints.erase(std::remove(_joints.begin(), _joints.end(), joint), _joints.end());
}

Vec2 PhysicsBody::getPosition() const
{
    return toVec2(cpBodyGetPosition(_cpBody)) - _positionOffset;
}

void PhysicsBody::setPosition(const Vec2& position)
{
    if (!acceptValues("setPosition", {position.x, position.y}))
        return;
    resumeAfterStop();
    cpBodySetPosition(_cpBody, toCp(position + _positionOffset));
    const cpVect placed = cpBodyGetPosition(_cpBody);
    _inRangeX = placed.x;
    _inRangeY = placed.y;
    if (_world && !_dynamic && !cpSpaceIsLocked(_world->getCPSpace()))
        cpSpaceReindexShapesForBody(_world->getCPSpace(), _cpBody);
}

void PhysicsBody::setPositionOffset(const Vec2& offset)
{
    if (acceptValues("setPositionOffset", {offset.x, offset.y}))
        _positionOffset = offset;
}

void PhysicsBody::setRotationOffset(float rotation)
{
    if (acceptValues("setRotationOffset", {rotation}))
        _rotationOffset = rotation;
}

float PhysicsBody::getRotation() const
{
    return static_cast<float>(-cpBodyGetAngle(_cpBody) * kRadiansToDegrees) - _rotationOffset;
}

void PhysicsBody::setRotation(float rotation)
{
    if (!acceptValues("setRotation", {rotation}))
        return;
    resumeAfterStop();
    cpBodySetAngle(_cpBody, -(rotation + _rotationOffset) / kRadiansToDegrees);
    _inRangeAngle = cpBodyGetAngle(_cpBody);
    if (_world && !_dynamic && !cpSpaceIsLocked(_world->getCPSpace()))
        cpSpaceReindexShapesForBody(_world->getCPSpace(), _cpBody);
}

Vec2 PhysicsBody::world2Local(const Vec2& point)
{
    return toVec2(cpBodyWorldToLocal(_cpBody, toCp(point)));
}

Vec2 PhysicsBody::local2World(const Vec2& point)
{
    return toVec2(cpBodyLocalToWorld(_cpBody, toCp(point)));
}

// The plane of a node's parent as it lies in the node's scene: the images
// of the parent's origin and axes through the parent and its ancestors
// below the scene. The scene's own transform stays out: a transition
// scales, turns, flips and moves the whole scene (also through a camera on
// it), and its world stays where the game built it. Followed as three
// vectors rather than a product of matrices: one level costs 27 products.
struct PhysicsBody::ParentPlane
{
    explicit ParentPlane(const Node* node)
    {
        const Node* parent = node ? node->getParent() : nullptr;
        for (const Node* level = parent; level && level->getParent(); level = level->getParent()) {
            const float* m = level->getNodeToParentTransform().m;
            origin = {m[0] * origin.x + m[4] * origin.y + m[8] * origin.z + m[12],
                      m[1] * origin.x + m[5] * origin.y + m[9] * origin.z + m[13],
                      m[2] * origin.x + m[6] * origin.y + m[10] * origin.z + m[14]};
            xAxis = turned(m, xAxis);
            yAxis = turned(m, yAxis);
            sceneItself = false;
        }
    }

    Vec2 toScene(const Vec2& p) const
    {
        if (sceneItself)
            return p;
        return Vec2(origin.x + xAxis.x * p.x + yAxis.x * p.y, origin.y + xAxis.y * p.x + yAxis.y * p.y);
    }

    // False where the parent's plane shows as a line or a point in the scene.
    bool toParent(const Vec2& p, Vec2& placed) const
    {
        if (sceneItself) {
            placed = p;
            return true;
        }
        const float det = xAxis.x * yAxis.y - yAxis.x * xAxis.y;
        if (!(det != 0) || !std::isfinite(det))
            return false;
        const float dx = p.x - origin.x, dy = p.y - origin.y;
        placed.set((yAxis.y * dx - yAxis.x * dy) / det, (xAxis.x * dy - xAxis.y * dx) / det);
        return true;
    }

    // The node's own X and Y axes as they lie in the scene (a 3D turn of the
    // node's own counts as far as it shows in the plane).
    void nodeAxes(const Node& node, Vec2& x, Vec2& y) const
    {
        const float* m = node.getNodeToParentTransform().m;
        if (sceneItself) {
            x.set(m[0], m[1]);
            y.set(m[4], m[5]);
            return;
        }
        x.set(xAxis.x * m[0] + yAxis.x * m[1], xAxis.y * m[0] + yAxis.y * m[1]);
        y.set(xAxis.x * m[4] + yAxis.x * m[5], xAxis.y * m[4] + yAxis.y * m[5]);
    }

    // True where the parent's plane lies in the scene at its own size, only
    // moved and turned (no scale, skew or mirror, to rounding).
    bool keepsSizes() const
    {
        if (sceneItself)
            return true;
        constexpr float kRounding = 1e-6f;
        return std::fabs(xAxis.x * xAxis.x + xAxis.y * xAxis.y - 1) < kRounding &&
               std::fabs(yAxis.x * yAxis.x + yAxis.y * yAxis.y - 1) < kRounding &&
               std::fabs(xAxis.x * yAxis.x + xAxis.y * yAxis.y) < kRounding && xAxis.x * yAxis.y > yAxis.x * xAxis.y;
    }

    // How far the parent's X axis is turned in the scene, clockwise in degrees
    // as nodes turn.
    float turn() const
    {
        return sceneItself ? 0.0f : static_cast<float>(-std::atan2(xAxis.y, xAxis.x) * kRadiansToDegrees);
    }

private:
    static Vec3 turned(const float* m, const Vec3& v)
    {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                m[2] * v.x + m[6] * v.y + m[10] * v.z};
    }

    bool sceneItself = true; // the parent is the scene, or the node has none
    Vec3 origin{0, 0, 0};
    Vec3 xAxis{1, 0, 0};
    Vec3 yAxis{0, 1, 0};
};

void PhysicsBody::syncFromNode()
{
    if (!_node)
        return;
    const ParentPlane plane(_node);
    const Vec2 position = plane.toScene(_node->getPosition());
    const float rotation = _node->getRotation() + plane.turn();
    fitShapesToNode(plane, rotation);
    // A node moved to a place that is no number is refused once, not at every step.
    if (_synced && sameValue(position.x, _syncedPosition.x) && sameValue(position.y, _syncedPosition.y) &&
        sameValue(rotation, _syncedRotation))
        return;
    setPosition(position);
    setRotation(rotation);
    _syncedPosition = position;
    _syncedRotation = rotation;
    _synced = true;
}

void PhysicsBody::fitShapesToNode(const ParentPlane& plane, float rotation)
{
    // Most bodies: a node only moved and turned, below parents that neither
    // scale nor skew, read from its values as its place is (its matrix,
    // stale after each step's move, would be rebuilt for nothing).
    const Vec3 turn3D = _node->getRotation3D();
    if (_node->getScaleX() == 1 && _node->getScaleY() == 1 && _node->getSkewX() == 0 && _node->getSkewY() == 0 &&
        _node->getRotationSkewX() == _node->getRotationSkewY() && turn3D.x == 0 && turn3D.y == 0 &&
        plane.keepsSizes()) {
        if (!(_nodeScale.a == 1 && _nodeScale.b == 0 && _nodeScale.c == 0 && _nodeScale.d == 1)) {
            _fittedRotation = std::numeric_limits<float>::quiet_NaN(); // looked at again when it scales
            setShapesScale(AffineTransform::IDENTITY);
        }
        return;
    }
    Vec2 axisX, axisY;
    plane.nodeAxes(*_node, axisX, axisY);
    if (sameValue(axisX.x, _fittedAxisX.x) && sameValue(axisX.y, _fittedAxisX.y) &&
        sameValue(axisY.x, _fittedAxisY.x) && sameValue(axisY.y, _fittedAxisY.y) &&
        sameValue(rotation, _fittedRotation))
        return;
    _fittedAxisX = axisX;
    _fittedAxisY = axisY;
    _fittedRotation = rotation;
    // The axes turned back by the body's rotation: what is left is the
    // scale and skew that the shapes take in the body's own space.
    const double turn = rotation / kRadiansToDegrees;
    const double c = std::cos(turn), s = std::sin(turn);
    const AffineTransform scale{static_cast<float>(c * axisX.x - s * axisX.y),
                                static_cast<float>(s * axisX.x + c * axisX.y),
                                static_cast<float>(c * axisY.x - s * axisY.y),
                                static_cast<float>(s * axisY.x + c * axisY.y),
                                0,
                                0};
    // Shown as a line or a point (a scale of 0), or as no number: the shapes
    // keep the size they last had.
    const float det = scale.a * scale.d - scale.b * scale.c;
    if (!(det != 0) || !std::isfinite(det))
        return;
    // A turn's rounding is no change of scale: that would rebuild the shapes
    // of a turning body at every step.
    const float largest = std::max({std::fabs(scale.a), std::fabs(scale.b), std::fabs(scale.c), std::fabs(scale.d)});
    const float tolerance = largest * 1e-5f;
    if (std::fabs(scale.a - _nodeScale.a) <= tolerance && std::fabs(scale.b - _nodeScale.b) <= tolerance &&
        std::fabs(scale.c - _nodeScale.c) <= tolerance && std::fabs(scale.d - _nodeScale.d) <= tolerance)
        return;
    setShapesScale(scale);
}

void PhysicsBody::setShapesScale(const AffineTransform& scale)
{
    _nodeScale = scale;
    for (PhysicsShape* shape : _shapes)
        shape->setNodeScale(scale);
    // Chipmunk finds a static body's shapes where they were indexed, and
    // leaves a sleeping body's as they were.
    cpSpace* space = cpBodyGetSpace(_cpBody);
    if (!space)
        return;
    if (cpBodyGetType(_cpBody) == CP_BODY_TYPE_STATIC) {
        if (cpSpaceIsLocked(space))
            return;
        for (PhysicsShape* shape : _shapes)
            for (cpShape* cp : shape->getCPShapes())
                if (cpSpaceContainsShape(space, cp))
                    cpSpaceReindexShape(space, cp);
    } else {
        cpBodyActivate(_cpBody);
    }
}

bool PhysicsBody::stopIfOutOfRange()
{
    if (!_dynamic)
        return false;
    const cpVect p = cpBodyGetPosition(_cpBody);
    const cpVect v = cpBodyGetVelocity(_cpBody);
    const cpFloat a = cpBodyGetAngle(_cpBody);
    const cpFloat w = cpBodyGetAngularVelocity(_cpBody);
    Vec2 placed;
    float rotation = 0;
    const char* left = !inFloatRange(p.x) || !inFloatRange(p.y)   ? "position"
                       : !inFloatRange(v.x) || !inFloatRange(v.y) ? "velocity"
                       : !inFloatRange(a * kRadiansToDegrees)     ? "angle"
                       : !inFloatRange(w * kRadiansToDegrees)     ? "angular velocity"
                       // In range for the body, not for its node (offsets, parents).
                       : !nodePlace(ParentPlane(_node), placed, rotation) ? "node's position"
                                                                          : nullptr;
    if (!left) {
        _inRangeX = p.x;
        _inRangeY = p.y;
        _inRangeAngle = a;
        return false;
    }
    if (!_stopLogged) {
        _stopLogged = true;
        log("physics: a body's %s left the finite range; it is stopped where it last was", left);
    }
    cpBodySetPosition(_cpBody, cpv(_inRangeX, _inRangeY));
    cpBodySetAngle(_cpBody, _inRangeAngle);
    cpBodySetVelocity(_cpBody, cpvzero);
    cpBodySetAngularVelocity(_cpBody, 0);
    cpBodySetForce(_cpBody, cpvzero);
    cpBodySetTorque(_cpBody, 0);
    physics::clearCachedImpulses(_cpBody);
    // Held there: the joints that drove it out would drive it out again.
    _stopped = true;
    updateVelocityHook();
    cpBodySetPositionUpdateFunc(_cpBody, physics::holdStillPosition);
    return true;
}

void PhysicsBody::resumeAfterStop()
{
    if (!_stopped)
        return;
    _stopped = false;
    updateVelocityHook();
    cpBodySetPositionUpdateFunc(_cpBody, cpBodyUpdatePosition);
}

bool PhysicsBody::nodePlace(const ParentPlane& plane, Vec2& placed, float& rotation) const
{
    if (!_node)
        return true;
    rotation = getRotation() - plane.turn();
    return plane.toParent(getPosition(), placed) && std::isfinite(placed.x) && std::isfinite(placed.y) &&
           std::isfinite(rotation);
}

int PhysicsBody::dynamicBodiesAbove() const
{
    if (!_node || !_dynamic)
        return 0;
    int count = 0;
    for (const Node* level = _node->getParent(); level && level->getParent(); level = level->getParent())
        if (const PhysicsBody* above = physics::bodyOf(level); above && above->_world == _world && above->_dynamic)
            ++count;
    return count;
}

void PhysicsBody::syncToNode()
{
    if (!_node || !_dynamic)
        return;
    const ParentPlane plane(_node);
    Vec2 placed;
    float rotation = 0;
    if (!nodePlace(plane, placed, rotation))
        return; // its parents alone take it out of range (a scale of 0): the node stays
    // Also with its rotation switched off: the node shows the angle the body keeps.
    _node->setPosition(placed);
    _node->setRotation(rotation);
    // Read back what the node holds so that the next step sees no change.
    _syncedPosition = plane.toScene(_node->getPosition());
    _syncedRotation = _node->getRotation() + plane.turn();
    _synced = true;
}

} // namespace cocos2d
