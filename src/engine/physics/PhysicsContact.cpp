/*
 * Carries one touching pair of shapes through the event system to the listeners that want it.
 * generateContactData copies points and normal out of the chipmunk arbiter. Each listener's
 * onEvent then checks the scene, asks hitTest, and calls the handler that fits the contact's event
 * code. Answers of begin and pre-solve handlers gather in the contact's result, which starts as
 * true. The pre-solve and post-solve objects are thin views over an arbiter and travel as the
 * event's user data, so the sender has to keep user data and event code in step.
 */
#include "engine/physics/PhysicsContact.h"

#include "engine/2d/Node.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsHelper.h"
#include "engine/physics/PhysicsShape.h"

namespace cocos2d {

using physics::toCp;
using physics::toVec2;

// Sender and listeners meet only through this name: the contact's constructor and the listener's
// init both use it.
const char* const PhysicsContact::EVENT_NAME = "PhysicsContactEvent";

PhysicsContact::PhysicsContact(PhysicsShape* a, PhysicsShape* b) : EventCustom(EVENT_NAME), _shapeA(a), _shapeB(b)
{
    // The world steps on through transitions: a begin that answers false is obeyed there too.
    _heardWhileInputOff = true;
}

// Each call moves the former data into the pre-contact data, so a handler can compare the two.
// Without an arbiter both sets stay as they were.
void PhysicsContact::generateContactData()
{
    if (!_arbiter)
        return;
    // The first call has nothing to keep, so getPreContactData answers null until the second one.
    if (_hasData) {
        _preContactData = _contactData;
        _hasPreData = true;
    }
    const cpContactPointSet set = cpArbiterGetContactPointSet(_arbiter);
    _contactData.count = set.count < PhysicsContactData::POINT_MAX ? set.count : PhysicsContactData::POINT_MAX;
    // Slots from count on may hold points of an earlier call, so readers must stop at count.
    for (int i = 0; i < _contactData.count; ++i)
        _contactData.points[i] = toVec2(set.points[i].pointA);
    _contactData.normal = toVec2(set.normal);
    _hasData = true;
}

float PhysicsContactPreSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(_arbiter));
}

float PhysicsContactPreSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(_arbiter));
}

Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const
{
    return toVec2(cpArbiterGetSurfaceVelocity(_arbiter));
}

void PhysicsContactPreSolve::setRestitution(float restitution)
{
    if (physics::acceptNotNegative("setRestitution", restitution))
        cpArbiterSetRestitution(_arbiter, restitution);
}

void PhysicsContactPreSolve::setFriction(float friction)
{
    if (physics::acceptNotNegative("setFriction", friction))
        cpArbiterSetFriction(_arbiter, friction);
}

// Both parts are checked before either is used. Negative ones pass, since they only give a
// direction.
void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity)
{
    if (physics::acceptValues("setSurfaceVelocity", {velocity.x, velocity.y}))
        cpArbiterSetSurfaceVelocity(_arbiter, toCp(velocity));
}

void PhysicsContactPreSolve::ignore()
{
    cpArbiterIgnore(_arbiter);
}

float PhysicsContactPostSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(_arbiter));
}

float PhysicsContactPostSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(_arbiter));
}

Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const
{
    return toVec2(cpArbiterGetSurfaceVelocity(_arbiter));
}

// --- listeners ------------------------------------------------------------------------------

namespace {

// Gives the reference from `new` to the autorelease pool and keeps the caller's own type. Whoever
// wants the listener for longer must retain it before the pool drains.
template <typename T>
T* autoreleased(T* listener)
{
    listener->autorelease();
    return listener;
}

} // namespace

EventListenerPhysicsContact* EventListenerPhysicsContact::create()
{
    auto* listener = new EventListenerPhysicsContact();
    listener->init();
    return autoreleased(listener);
}

// The lambda holds a bare `this`, so it must not outlive the listener. Subclasses share this
// callback and differ through the virtual hitTest that onEvent calls.
bool EventListenerPhysicsContact::init()
{
    return EventListenerCustom::init(PhysicsContact::EVENT_NAME, [this](EventCustom* event) { onEvent(event); });
}

bool EventListenerPhysicsContact::hitTest(PhysicsShape*, PhysicsShape*)
{
    return true;
}

bool EventListenerPhysicsContact::hearsContactsOf(const Scene* scene) const
{
    const Node* node = getAssociatedNode();
    return !node || !scene || node->getScene() == scene;
}

// Begin and pre-solve answers of all listeners are and-ed into the
// contact's result: any listener may refuse the collision.
void EventListenerPhysicsContact::onEvent(EventCustom* event)
{
    // The cast turns away an event of another type sent under the same name, and the later tests
    // rely on it.
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (!contact || !hearsContactsOf(contact->getScene()) || !hitTest(contact->getShapeA(), contact->getShapeB()))
        return;
    retain(); // a handler may remove this listener
    // The casts from void* below check nothing: pre-solve needs a PhysicsContactPreSolve here and
    // post-solve a PhysicsContactPostSolve.
    auto* solve = static_cast<void*>(contact->getUserData());
    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN:
        if (onContactBegin) {
            // The handler runs before the and, so it is called even if an earlier listener
            // refused. After a false, an answer of true still leaves false.
            const bool answer = onContactBegin(*contact);
            contact->setResult(contact->getResult() && answer);
        }
        break;
    case PhysicsContact::EventCode::PRESOLVE:
        if (onContactPreSolve) {
            const bool answer = onContactPreSolve(*contact, *static_cast<PhysicsContactPreSolve*>(solve));
            contact->setResult(contact->getResult() && answer);
        }
        break;
    case PhysicsContact::EventCode::POSTSOLVE:
        if (onContactPostSolve)
            onContactPostSolve(*contact, *static_cast<const PhysicsContactPostSolve*>(solve));
        break;
    case PhysicsContact::EventCode::SEPARATE:
        if (onContactSeparate)
            onContactSeparate(*contact);
        break;
    case PhysicsContact::EventCode::NONE:
        break;
    }
    // Each case breaks to this point instead of returning, or the retain above would leak. No
    // member may be used after it, as this may be the last reference.
    release();
}

void EventListenerPhysicsContact::copyCallbacksTo(EventListenerPhysicsContact* other) const
{
    other->onContactBegin = onContactBegin;
    other->onContactPreSolve = onContactPreSolve;
    other->onContactPostSolve = onContactPostSolve;
    other->onContactSeparate = onContactSeparate;
}

EventListenerPhysicsContact* EventListenerPhysicsContact::clone()
{
    auto* copy = create();
    copyCallbacksTo(copy);
    return copy;
}

// The bodies are kept as bare pointers without a retain here; hitTest only compares their
// addresses.
EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA,
                                                                                     PhysicsBody* bodyB)
{
    auto* listener = new EventListenerPhysicsContactWithBodies();
    listener->init();
    listener->_a = bodyA;
    listener->_b = bodyB;
    return autoreleased(listener);
}

// The order of the pair does not matter: a listener made for bodies P and Q also hears a contact
// of Q and P.
bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    if (!shapeA || !shapeB)
        return false;
    PhysicsBody* a = shapeA->getBody();
    PhysicsBody* b = shapeB->getBody();
    return (a == _a && b == _b) || (a == _b && b == _a);
}

// Without this override a clone would lose its pair and hear every contact.
EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::clone()
{
    auto* copy = create(_a, _b);
    copyCallbacksTo(copy);
    return copy;
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA,
                                                                                     PhysicsShape* shapeB)
{
    auto* listener = new EventListenerPhysicsContactWithShapes();
    listener->init();
    listener->_a = shapeA;
    listener->_b = shapeB;
    return autoreleased(listener);
}

bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return (shapeA == _a && shapeB == _b) || (shapeA == _b && shapeB == _a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::clone()
{
    auto* copy = create(_a, _b);
    copyCallbacksTo(copy);
    return copy;
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group)
{
    auto* listener = new EventListenerPhysicsContactWithGroup();
    listener->init();
    listener->_group = group;
    return autoreleased(listener);
}

// One member is enough: with group 3, a contact between groups 3 and 5 passes. A null shape only
// fails its own half.
bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return (shapeA && shapeA->getGroup() == _group) || (shapeB && shapeB->getGroup() == _group);
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::clone()
{
    auto* copy = create(_group);
    copyCallbacksTo(copy);
    return copy;
}

} // namespace cocos2d
