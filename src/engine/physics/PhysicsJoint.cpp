/*
 * Wraps chipmunk constraints as joints between two bodies that can be built, changed and read
 * before a constraint exists. A construct checks its numbers, init records the joint with both
 * bodies, and the parameters wait in fields. createConstraints later builds the constraints from
 * those fields, and adopt gives them the shared settings and takes ownership. Setters of kept
 * parameters check the value, store it and pass it on if a constraint exists. Enabling and removal
 * go through PhysicsWorld. retire cuts the ties to world and bodies, and the destructor frees the
 * constraints after it.
 */
#include "engine/physics/PhysicsJoint.h"

#include "engine/base/Log.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsHelper.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {

using physics::acceptNotNegative;
using physics::acceptValues;
using physics::Infinity;
using physics::toCp;
using physics::toVec2;

namespace {

// There is one observer for the whole program; null means that nobody is told.
PhysicsDeleteObserver g_deleteObserver = nullptr;

// Chipmunk divides by a gear's ratio.
bool acceptRatio(const char* where, float ratio)
{
    // NaN and infinity are refused here, before the test for 0. A negative ratio passes: the
    // bodies then turn in opposite directions.
    if (!acceptValues(where, {ratio}))
        return false;
    if (ratio != 0)
        return true;
    log("physics: %s refused a ratio of 0", where);
    return false;
}

// Chipmunk aborts on a groove whose ends are one point (it has no direction).
bool acceptGroove(const char* where, const Vec2& grooveA, const Vec2& grooveB)
{
    if (!acceptValues(where, {grooveA.x, grooveA.y, grooveB.x, grooveB.y}))
        return false;
    if (!(grooveA == grooveB))
        return true;
    log("physics: %s refused a groove whose ends are one point", where);
    return false;
}

} // namespace

// Replaces the observer set before it; null switches the notices off.
void setPhysicsDeleteObserver(PhysicsDeleteObserver observer)
{
    g_deleteObserver = observer;
}

void notifyPhysicsDeleted(void* object)
{
    if (g_deleteObserver)
        g_deleteObserver(object);
}

// retire has to come first, since cpConstraintFree does not take a constraint out of its space. It
// does nothing if the joint was retired earlier, and the constraints are still freed.
PhysicsJoint::~PhysicsJoint()
{
    retire();
    for (cpConstraint* constraint : _cpConstraints)
        cpConstraintFree(constraint);
}

// Runs once, and the flag is set before anything else so that a call coming back in during the
// notices returns at once. The world forgets the joint and the observer hears of it while the body
// pointers are still set. They are null afterwards, so nothing that goes through the bodies may be
// called on a retired joint.
void PhysicsJoint::retire()
{
    if (_retired)
        return;
    _retired = true;
    PhysicsWorld::forgetJoint(this);
    notifyPhysicsDeleted(this);
    // The bodies may go before the memory of a retired joint does.
    if (_bodyA)
        _bodyA->removeJointRecord(this);
    if (_bodyB)
        _bodyB->removeJointRecord(this);
    _bodyA = nullptr;
    _bodyB = nullptr;
}

// A joint needs two different bodies. A refused pair is turned away before anything is recorded,
// so neither body knows of the failed joint. The force starts without a limit.
bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b)
{
    if (!a || !b || a == b)
        return false;
    _bodyA = a;
    _bodyB = b;
    _maxForce = PHYSICS_INFINITY;
    a->addJointRecord(this);
    b->addJointRecord(this);
    return true;
}

// Settings made before the constraint existed reach it here. The user data leads from the
// constraint back to its joint, and the list makes the destructor responsible for freeing it. A
// joint built from several constraints must pass each of them through here.
void PhysicsJoint::adopt(cpConstraint* constraint)
{
    cpConstraintSetUserData(constraint, this);
    cpConstraintSetMaxForce(constraint, _maxForce);
    cpConstraintSetCollideBodies(constraint, _collisionEnable);
    _cpConstraints.push_back(constraint);
}

// Disabling takes the joint out of its world but remembers which one, so that enabling can put it
// back. For example, a joint disabled in world W is removed and keeps W; when enabled again it is
// in no world, falls through to W and is added there.
void PhysicsJoint::setEnable(bool enable)
{
    if (_enable == enable)
        return;
    _enable = enable;
    // The remembered world is a bare pointer and may have died since, so it is checked before it
    // can be used below.
    if (_disabledIn && !PhysicsWorld::isLive(_disabledIn))
        _disabledIn = nullptr;
    // The places are asked in order: the world that holds once changes are through, then one the
    // joint waits for, and last the one it was disabled in.
    PhysicsWorld* world = PhysicsWorld::worldAfterChanges(this);
    if (!world)
        world = PhysicsWorld::waitedFor(this);
    if (!world)
        world = _disabledIn;
    // In no world there is nothing to add or remove, and only the flag has changed.
    if (!world)
        return;
    if (enable) {
        _disabledIn = nullptr;
        world->addJoint(this);
    } else {
        world->removeJoint(this, false);
        _disabledIn = world;
    }
}

// The field is kept as well, because adopt reads it for constraints made later.
void PhysicsJoint::setCollisionEnable(bool enable)
{
    _collisionEnable = enable;
    for (cpConstraint* constraint : _cpConstraints)
        cpConstraintSetCollideBodies(constraint, enable);
}

// Looks as setEnable does, but leaves out the world it was disabled in, since the joint has
// already been taken out of that one. A joint found in no world is left alone.
void PhysicsJoint::removeFormWorld()
{
    PhysicsWorld* world = PhysicsWorld::worldAfterChanges(this);
    if (!world)
        world = PhysicsWorld::waitedFor(this);
    if (world)
        world->removeJoint(this, false);
}

// +inf is allowed here and means no limit. The force goes to each constraint on its own, so both
// halves of a fixed joint get the full value.
void PhysicsJoint::setMaxForce(float force)
{
    if (!physics::acceptNotNegative("setMaxForce", force, Infinity::PlusOnly))
        return;
    _maxForce = force;
    for (cpConstraint* constraint : _cpConstraints)
        cpConstraintSetMaxForce(constraint, force);
}

namespace {

// Works only between init and retire, while the body pointers are set.
cpBody* cpA(const PhysicsJoint* joint)
{
    return joint->getBodyA()->getCPBody();
}

cpBody* cpB(const PhysicsJoint* joint)
{
    return joint->getBodyB()->getCPBody();
}

// The first constraint, or null before the world made it.
cpConstraint* first(const std::vector<cpConstraint*>& constraints)
{
    // One is enough for the parameter setters: the fixed joint is the one that adopts two, and it
    // has no setters of its own here.
    return constraints.empty() ? nullptr : constraints.front();
}

} // namespace

// Each joint keeps its parameters so that getters answer before the world
// made the constraint, and setters reach the constraint once it exists.
#define JOINT_CONSTRUCT(Class, ...)                                                                                \
    auto* joint = new Class();                                                                                     \
    return finish(joint, joint->init(a, b) && ((__VA_ARGS__), true))

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    if (!acceptValues("PhysicsJointFixed::construct", {anchr.x, anchr.y}))
        return nullptr;
    // In the macro, && keeps the fields untouched if init refused the bodies. The trailing `true`
    // makes the list count as success whatever was assigned, even 0 or false.
    JOINT_CONSTRUCT(PhysicsJointFixed, joint->_anchr = anchr);
}

bool PhysicsJointFixed::createConstraints()
{
    // A pivot keeps the point together and a gear keeps the angle.
    adopt(cpPivotJointNew(cpA(this), cpB(this), toCp(_anchr)));
    // Phase 0 and ratio 1 ask for equal angles: if a stands at 0.5 radians, b is drawn to 0.5 too.
    adopt(cpGearJointNew(cpA(this), cpB(this), 0, 1));
    return true;
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2)
{
    if (!acceptValues("PhysicsJointLimit::construct", {anchr1.x, anchr1.y, anchr2.x, anchr2.y}))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointLimit, joint->_anchr1 = anchr1, joint->_anchr2 = anchr2);
}

// Giving limits switches the measuring off, or createConstraints would overwrite them.
PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2, float min, float max)
{
    if (!acceptValues("PhysicsJointLimit::construct", {anchr1.x, anchr1.y, anchr2.x, anchr2.y}) ||
        !acceptNotNegative("PhysicsJointLimit::construct", min) ||
        !acceptNotNegative("PhysicsJointLimit::construct", max))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointLimit, joint->_anchr1 = anchr1, joint->_anchr2 = anchr2, joint->_min = min,
                    joint->_max = max, joint->_distanceLimits = false);
}

bool PhysicsJointLimit::createConstraints()
{
    if (_distanceLimits) {
        // Without limits: between 0 and the anchors' present distance.
        const Vec2 p1 = _bodyA->local2World(_anchr1), p2 = _bodyB->local2World(_anchr2);
        // The distance is taken when the constraint is made, not when the joint is constructed, so
        // moves in between count. Anchors at (0, 0) and (3, 4) in the world give a range of 0 to
        // 5.
        _min = 0;
        _max = p1.distance(p2);
    }
    adopt(cpSlideJointNew(cpA(this), cpB(this), toCp(_anchr1), toCp(_anchr2), _min, _max));
    return true;
}

Vec2 PhysicsJointLimit::getAnchr1() const
{
    return _anchr1;
}

// The anchor is a point local to body a, so it moves and turns with that body.
void PhysicsJointLimit::setAnchr1(const Vec2& anchr1)
{
    if (!acceptValues("setAnchr1", {anchr1.x, anchr1.y}))
        return;
    _anchr1 = anchr1;
    if (cpConstraint* c = first(_cpConstraints))
        cpSlideJointSetAnchorA(c, toCp(anchr1));
}

Vec2 PhysicsJointLimit::getAnchr2() const
{
    return _anchr2;
}

void PhysicsJointLimit::setAnchr2(const Vec2& anchr2)
{
    if (!acceptValues("setAnchr2", {anchr2.x, anchr2.y}))
        return;
    _anchr2 = anchr2;
    if (cpConstraint* c = first(_cpConstraints))
        cpSlideJointSetAnchorB(c, toCp(anchr2));
}

float PhysicsJointLimit::getMin() const
{
    return _min;
}

void PhysicsJointLimit::setMin(float min)
{
    if (!acceptNotNegative("setMin", min))
        return;
    _min = min;
    // A limit set by hand must outlast createConstraints, which measures both limits anew while
    // this flag is on.
    _distanceLimits = false;
    if (cpConstraint* c = first(_cpConstraints))
        cpSlideJointSetMin(c, min);
}

float PhysicsJointLimit::getMax() const
{
    return _max;
}

void PhysicsJointLimit::setMax(float max)
{
    if (!acceptNotNegative("setMax", max))
        return;
    _max = max;
    _distanceLimits = false;
    if (cpConstraint* c = first(_cpConstraints))
        cpSlideJointSetMax(c, max);
}

// The single pivot is a point in the world, unlike the two anchors of the other construct, which
// are local to their bodies. It shares the field _anchr1 with them.
PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot)
{
    if (!acceptValues("PhysicsJointPin::construct", {pivot.x, pivot.y}))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointPin, joint->_anchr1 = pivot);
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                            const Vec2& anchr2)
{
    if (!acceptValues("PhysicsJointPin::construct", {anchr1.x, anchr1.y, anchr2.x, anchr2.y}))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointPin, joint->_anchr1 = anchr1, joint->_anchr2 = anchr2,
                    joint->_useSpecificAnchr = true);
}

bool PhysicsJointPin::createConstraints()
{
    // The flag tells the two meanings of _anchr1 apart. With a world pivot, chipmunk works out the
    // local anchors from where the bodies stand at this moment, so they should be in place before
    // the constraint is made.
    adopt(_useSpecificAnchr ? cpPivotJointNew2(cpA(this), cpB(this), toCp(_anchr1), toCp(_anchr2))
                            : cpPivotJointNew(cpA(this), cpB(this), toCp(_anchr1)));
    return true;
}

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                      const Vec2& anchr2)
{
    if (!acceptValues("PhysicsJointDistance::construct", {anchr1.x, anchr1.y, anchr2.x, anchr2.y}))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointDistance, joint->_anchr1 = anchr1, joint->_anchr2 = anchr2);
}

// No length is passed: chipmunk measures the distance between the anchors itself and holds the
// bodies at it.
bool PhysicsJointDistance::createConstraints()
{
    adopt(cpPinJointNew(cpA(this), cpB(this), toCp(_anchr1), toCp(_anchr2)));
    return true;
}

// Before the constraint exists the answer follows the bodies as they move. Afterwards it is the
// length the constraint holds, whatever the bodies' present distance.
float PhysicsJointDistance::getDistance() const
{
    if (cpConstraint* c = first(_cpConstraints))
        return static_cast<float>(cpPinJointGetDist(c));
    return _bodyA->local2World(_anchr1).distance(_bodyB->local2World(_anchr2));
}

void PhysicsJointDistance::setDistance(float distance)
{
    if (!acceptNotNegative("setDistance", distance))
        return;
    if (cpConstraint* c = first(_cpConstraints))
        cpPinJointSetDist(c, distance);
}

// Stiffness and damping of 0 are accepted; only negative and non-finite values are refused.
PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                  const Vec2& anchr2, float stiffness, float damping)
{
    if (!acceptValues("PhysicsJointSpring::construct", {anchr1.x, anchr1.y, anchr2.x, anchr2.y}) ||
        !acceptNotNegative("PhysicsJointSpring::construct", stiffness) ||
        !acceptNotNegative("PhysicsJointSpring::construct", damping))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointSpring, joint->_anchr1 = anchr1, joint->_anchr2 = anchr2,
                    joint->_stiffness = stiffness, joint->_damping = damping);
}

bool PhysicsJointSpring::createConstraints()
{
    // A negative length stands for one not set yet. It is measured once and stored, so the spring
    // starts at rest: anchors 50 apart give a rest length of 50, and later calls keep that value.
    if (_restLength < 0)
        _restLength = _bodyA->local2World(_anchr1).distance(_bodyB->local2World(_anchr2));
    adopt(cpDampedSpringNew(cpA(this), cpB(this), toCp(_anchr1), toCp(_anchr2), _restLength, _stiffness,
                            _damping));
    return true;
}

Vec2 PhysicsJointSpring::getAnchr1() const
{
    return _anchr1;
}

void PhysicsJointSpring::setAnchr1(const Vec2& anchr1)
{
    if (!acceptValues("setAnchr1", {anchr1.x, anchr1.y}))
        return;
    _anchr1 = anchr1;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedSpringSetAnchorA(c, toCp(anchr1));
}

Vec2 PhysicsJointSpring::getAnchr2() const
{
    return _anchr2;
}

void PhysicsJointSpring::setAnchr2(const Vec2& anchr2)
{
    if (!acceptValues("setAnchr2", {anchr2.x, anchr2.y}))
        return;
    _anchr2 = anchr2;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedSpringSetAnchorB(c, toCp(anchr2));
}

// Until a length is set or measured, this gives the anchors' present distance, which is what
// createConstraints would store now.
float PhysicsJointSpring::getRestLength() const
{
    return _restLength < 0 ? _bodyA->local2World(_anchr1).distance(_bodyB->local2World(_anchr2)) : _restLength;
}

// Refusing negative values also keeps a caller from setting the mark for a length not set.
void PhysicsJointSpring::setRestLength(float restLength)
{
    if (!acceptNotNegative("setRestLength", restLength))
        return;
    _restLength = restLength;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedSpringSetRestLength(c, restLength);
}

float PhysicsJointSpring::getStiffness() const
{
    return _stiffness;
}

void PhysicsJointSpring::setStiffness(float stiffness)
{
    if (!acceptNotNegative("setStiffness", stiffness))
        return;
    _stiffness = stiffness;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedSpringSetStiffness(c, stiffness);
}

float PhysicsJointSpring::getDamping() const
{
    return _damping;
}

void PhysicsJointSpring::setDamping(float damping)
{
    if (!acceptNotNegative("setDamping", damping))
        return;
    _damping = damping;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedSpringSetDamping(c, damping);
}

// The groove's ends are local to body a and anchr2 is local to body b; the anchor slides along the
// line between the ends.
PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA,
                                                  const Vec2& grooveB, const Vec2& anchr2)
{
    if (!acceptValues("PhysicsJointGroove::construct", {anchr2.x, anchr2.y}) ||
        !acceptGroove("PhysicsJointGroove::construct", grooveA, grooveB))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointGroove, joint->_grooveA = grooveA, joint->_grooveB = grooveB,
                    joint->_anchr2 = anchr2);
}

bool PhysicsJointGroove::createConstraints()
{
    adopt(cpGrooveJointNew(cpA(this), cpB(this), toCp(_grooveA), toCp(_grooveB), toCp(_anchr2)));
    return true;
}

Vec2 PhysicsJointGroove::getGrooveA() const
{
    return _grooveA;
}

void PhysicsJointGroove::setGrooveA(const Vec2& grooveA)
{
    // The new end is tested against the stored other end, so order matters when moving a groove.
    // To go from (0, 0)-(10, 0) to (10, 0)-(20, 0), end B must be set first; setting A first would
    // make both ends (10, 0) and be refused.
    if (!acceptGroove("setGrooveA", grooveA, _grooveB))
        return;
    _grooveA = grooveA;
    if (cpConstraint* c = first(_cpConstraints))
        cpGrooveJointSetGrooveA(c, toCp(grooveA));
}

Vec2 PhysicsJointGroove::getGrooveB() const
{
    return _grooveB;
}

void PhysicsJointGroove::setGrooveB(const Vec2& grooveB)
{
    // The same test from the other side: the new B must differ from the A in force now.
    if (!acceptGroove("setGrooveB", _grooveA, grooveB))
        return;
    _grooveB = grooveB;
    if (cpConstraint* c = first(_cpConstraints))
        cpGrooveJointSetGrooveB(c, toCp(grooveB));
}

Vec2 PhysicsJointGroove::getAnchr2() const
{
    return _anchr2;
}

void PhysicsJointGroove::setAnchr2(const Vec2& anchr2)
{
    if (!acceptValues("setAnchr2", {anchr2.x, anchr2.y}))
        return;
    _anchr2 = anchr2;
    if (cpConstraint* c = first(_cpConstraints))
        cpGrooveJointSetAnchorB(c, toCp(anchr2));
}

// There are no anchors, since this spring acts on the bodies' angles alone and leaves their
// positions free.
PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness,
                                                              float damping)
{
    if (!acceptNotNegative("PhysicsJointRotarySpring::construct", stiffness) ||
        !acceptNotNegative("PhysicsJointRotarySpring::construct", damping))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointRotarySpring, joint->_stiffness = stiffness, joint->_damping = damping);
}

bool PhysicsJointRotarySpring::createConstraints()
{
    if (!_restAngleSet)
        _restAngle = static_cast<float>(cpBodyGetAngle(cpB(this)) - cpBodyGetAngle(cpA(this)));
    adopt(cpDampedRotarySpringNew(cpA(this), cpB(this), _restAngle, _stiffness, _damping));
    return true;
}

float PhysicsJointRotarySpring::getRestAngle() const
{
    return _restAngle;
}

void PhysicsJointRotarySpring::setRestAngle(float restAngle)
{
    if (!acceptValues("setRestAngle", {restAngle}))
        return;
    _restAngle = restAngle;
    // Any finite angle is valid, negative ones too, so no number could mark an unset one as a
    // negative rest length does. This flag keeps createConstraints from replacing the given angle.
    _restAngleSet = true;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedRotarySpringSetRestAngle(c, restAngle);
}

float PhysicsJointRotarySpring::getStiffness() const
{
    return _stiffness;
}

void PhysicsJointRotarySpring::setStiffness(float stiffness)
{
    if (!acceptNotNegative("setStiffness", stiffness))
        return;
    _stiffness = stiffness;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedRotarySpringSetStiffness(c, stiffness);
}

float PhysicsJointRotarySpring::getDamping() const
{
    return _damping;
}

void PhysicsJointRotarySpring::setDamping(float damping)
{
    if (!acceptNotNegative("setDamping", damping))
        return;
    _damping = damping;
    if (cpConstraint* c = first(_cpConstraints))
        cpDampedRotarySpringSetDamping(c, damping);
}

// With both limits at 0 the bodies may not turn against each other at all: chipmunk holds b's
// angle equal to a's.
PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b)
{
    JOINT_CONSTRUCT(PhysicsJointRotaryLimit, joint->_min = 0.0f, joint->_max = 0.0f);
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    // Limits are angles in radians, so negative ones are allowed: -0.5 to 0.5 lets b turn half a
    // radian either way from a.
    if (!acceptValues("PhysicsJointRotaryLimit::construct", {min, max}))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointRotaryLimit, joint->_min = min, joint->_max = max);
}

bool PhysicsJointRotaryLimit::createConstraints()
{
    adopt(cpRotaryLimitJointNew(cpA(this), cpB(this), _min, _max));
    return true;
}

float PhysicsJointRotaryLimit::getMin() const
{
    return _min;
}

void PhysicsJointRotaryLimit::setMin(float min)
{
    if (!acceptValues("setMin", {min}))
        return;
    // The field serves getMin and any constraint made later, so it is stored even if none exists
    // yet.
    _min = min;
    if (cpConstraint* c = first(_cpConstraints))
        cpRotaryLimitJointSetMin(c, min);
}

float PhysicsJointRotaryLimit::getMax() const
{
    return _max;
}

void PhysicsJointRotaryLimit::setMax(float max)
{
    if (!acceptValues("setMax", {max}))
        return;
    _max = max;
    if (cpConstraint* c = first(_cpConstraints))
        cpRotaryLimitJointSetMax(c, max);
}

PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    // Chipmunk divides by the ratchet: one of 0 would turn the bodies into NaN.
    if (!acceptValues("PhysicsJointRatchet::construct", {phase}) ||
        !physics::acceptNotZero("PhysicsJointRatchet::construct", ratchet, "ratchet"))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointRatchet, joint->_phase = phase, joint->_ratchet = ratchet);
}

bool PhysicsJointRatchet::createConstraints()
{
    adopt(cpRatchetJointNew(cpA(this), cpB(this), _phase, _ratchet));
    return true;
}

float PhysicsJointRatchet::getAngle() const
{
    // Chipmunk moves this angle on as the bodies turn past a step, so the constraint has to be
    // asked once it exists.
    if (cpConstraint* c = first(_cpConstraints))
        return static_cast<float>(cpRatchetJointGetAngle(c));
    return _angle;
}

void PhysicsJointRatchet::setAngle(float angle)
{
    if (!acceptValues("setAngle", {angle}))
        return;
    _angle = angle;
    if (cpConstraint* c = first(_cpConstraints))
        cpRatchetJointSetAngle(c, angle);
}

float PhysicsJointRatchet::getPhase() const
{
    return _phase;
}

void PhysicsJointRatchet::setPhase(float phase)
{
    if (!acceptValues("setPhase", {phase}))
        return;
    _phase = phase;
    if (cpConstraint* c = first(_cpConstraints))
        cpRatchetJointSetPhase(c, phase);
}

float PhysicsJointRatchet::getRatchet() const
{
    return _ratchet;
}

// A negative step passes, as its sign sets the direction in which the bodies can turn; only 0 and
// non-finite values are refused.
void PhysicsJointRatchet::setRatchet(float ratchet)
{
    if (!physics::acceptNotZero("setRatchet", ratchet, "ratchet"))
        return;
    _ratchet = ratchet;
    if (cpConstraint* c = first(_cpConstraints))
        cpRatchetJointSetRatchet(c, ratchet);
}

// Chipmunk keeps b's angle times the ratio, less a's angle, equal to the phase. With phase 0 and
// ratio 2, a turns 2 radians while b turns 1.
PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    if (!acceptValues("PhysicsJointGear::construct", {phase}) || !acceptRatio("PhysicsJointGear::construct", ratio))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointGear, joint->_phase = phase, joint->_ratio = ratio);
}

bool PhysicsJointGear::createConstraints()
{
    adopt(cpGearJointNew(cpA(this), cpB(this), _phase, _ratio));
    return true;
}

float PhysicsJointGear::getPhase() const
{
    return _phase;
}

void PhysicsJointGear::setPhase(float phase)
{
    if (!acceptValues("setPhase", {phase}))
        return;
    _phase = phase;
    if (cpConstraint* c = first(_cpConstraints))
        cpGearJointSetPhase(c, phase);
}

float PhysicsJointGear::getRatio() const
{
    return _ratio;
}

// A refused ratio leaves both the field and the running constraint as they were, so the two stay
// in step.
void PhysicsJointGear::setRatio(float ratio)
{
    if (!acceptRatio("setRatio", ratio))
        return;
    _ratio = ratio;
    if (cpConstraint* c = first(_cpConstraints))
        cpGearJointSetRatio(c, ratio);
}

// The rate is the wanted relative turning speed in radians per second, and its sign picks the
// direction. With the force limit that init sets, the motor has no bound on its strength;
// setMaxForce gives it one.
PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate)
{
    if (!acceptValues("PhysicsJointMotor::construct", {rate}))
        return nullptr;
    JOINT_CONSTRUCT(PhysicsJointMotor, joint->_rate = rate);
}

bool PhysicsJointMotor::createConstraints()
{
    adopt(cpSimpleMotorNew(cpA(this), cpB(this), _rate));
    return true;
}

float PhysicsJointMotor::getRate() const
{
    return _rate;
}

// Takes effect on a running motor at once. A rate of 0 is valid and makes the motor hold the
// bodies against turning relative to each other.
void PhysicsJointMotor::setRate(float rate)
{
    if (!acceptValues("setRate", {rate}))
        return;
    _rate = rate;
    if (cpConstraint* c = first(_cpConstraints))
        cpSimpleMotorSetRate(c, rate);
}

} // namespace cocos2d
