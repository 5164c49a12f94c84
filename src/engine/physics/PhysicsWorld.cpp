#include "engine/physics/PhysicsWorld.h"

#include <algorithm>

#include "engine/2d/Scene.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/physics/PhysicsDebugDrawNode.h"
#include "engine/physics/PhysicsHelper.h"

namespace cocos2d {

using physics::acceptValues;
using physics::toCp;
using physics::toVec2;

namespace {

constexpr int kIterations = 10;

PhysicsShape* shapeOf(const cpShape* shape)
{
    return PhysicsShape::fromCPShape(shape);
}

// Group: a shared non-zero group collides when positive and never when
// negative; otherwise each shape's category must be in the other's mask.
bool shouldCollide(const PhysicsShape& a, const PhysicsShape& b)
{
    if (a.getGroup() != 0 && a.getGroup() == b.getGroup())
        return a.getGroup() > 0;
    return (a.getCategoryBitmask() & b.getCollisionBitmask()) != 0 &&
           (b.getCategoryBitmask() & a.getCollisionBitmask()) != 0;
}

// Reports are asked for by both shapes, apart from whether they collide: a
// trigger zone (collision mask 0) still reports what enters it.
bool wantsContactEvents(const PhysicsShape& a, const PhysicsShape& b)
{
    return (a.getCategoryBitmask() & b.getContactTestBitmask()) != 0 &&
           (b.getCategoryBitmask() & a.getContactTestBitmask()) != 0;
}

PhysicsContact* contactOf(cpArbiter* arb)
{
    return static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
}

// Distinct engine shapes in the order chipmunk found them (an edge shape
// has several chipmunk shapes).
void addUnique(std::vector<PhysicsShape*>& shapes, const cpShape* shape)
{
    PhysicsShape* found = shapeOf(shape);
    if (found && std::find(shapes.begin(), shapes.end(), found) == shapes.end())
        shapes.push_back(found);
}

} // namespace

PhysicsWorld::PhysicsWorld(Scene* scene) : _scene(scene), _cpSpace(cpSpaceNew())
{
    cpSpaceSetUserData(_cpSpace, this);
    cpSpaceSetIterations(_cpSpace, kIterations);
    cpSpaceSetGravity(_cpSpace, toCp(_gravity));
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_cpSpace);
    handler->beginFunc = beginCallback;
    handler->preSolveFunc = preSolveCallback;
    handler->postSolveFunc = postSolveCallback;
    handler->separateFunc = separateCallback;
    handler->userData = this;
}

PhysicsWorld::~PhysicsWorld()
{
    // Removing the bodies ends their contacts (chipmunk calls separate).
    _destroying = true;
    removeAllJoints(true);
    removeAllBodies();
    flushDelayed();
    // Changes asked during a query that never unlocked: dropped with the space.
    for (auto& [owner, change] : _unlockedChanges)
        owner->release();
    _unlockedChanges.clear();
    cpSpaceFree(_cpSpace);
    if (_ownDebugDraw)
        _ownDebugDraw->abandon(); // the dying scene releases its children itself
}

void PhysicsWorld::setDebugDrawMask(int mask)
{
    _debugDrawMask = mask;
    if (mask != DEBUGDRAW_NONE && !_debugDraw) {
        _ownDebugDraw = std::make_unique<PhysicsDebugDrawNode>();
        _debugDraw = _ownDebugDraw.get();
    } else if (mask == DEBUGDRAW_NONE && _ownDebugDraw) {
        _ownDebugDraw->detach();
    }
}

void PhysicsWorld::setDebugDraw(PhysicsDebugDraw* debugDraw)
{
    if (_ownDebugDraw && debugDraw != _ownDebugDraw.get()) {
        _ownDebugDraw->detach();
        _ownDebugDraw.reset();
    }
    _debugDraw = debugDraw;
    if (!_debugDraw && _debugDrawMask != DEBUGDRAW_NONE)
        setDebugDrawMask(_debugDrawMask);
}

void PhysicsWorld::setGravity(const Vec2& gravity)
{
    if (!acceptValues("setGravity", {gravity.x, gravity.y}))
        return;
    _gravity = gravity;
    cpSpaceSetGravity(_cpSpace, toCp(gravity));
}

void PhysicsWorld::setSpeed(float speed)
{
    if (acceptValues("setSpeed", {speed}))
        _speed = speed < 0 ? 0 : speed;
}

// --- bodies ---------------------------------------------------------------------------------

PhysicsBody* PhysicsWorld::addBody(PhysicsBody* body)
{
    if (!body || body->getWorld() == this)
        return body;
    if (body->getWorld())
        body->getWorld()->removeBody(body);
    if (_stepping) {
        if (!_delayAddBodies.contains(body))
            _delayAddBodies.pushBack(body);
        _delayRemoveBodies.eraseObject(body);
        return body;
    }
    doAddBody(body);
    return body;
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    if (body->getWorld())
        return;
    body->setWorld(this);
    _bodies.pushBack(body);
    body->syncFromNode();
    if (body->isEnabled())
        setBodyInSpace(body, true);
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (!body)
        return;
    if (_stepping) {
        _delayAddBodies.eraseObject(body);
        if (body->getWorld() == this && !_delayRemoveBodies.contains(body))
            _delayRemoveBodies.pushBack(body);
        return;
    }
    if (body->getWorld() != this) {
        log("physics: the body is not in this world");
        return;
    }
    doRemoveBody(body);
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    if (body->getWorld() != this)
        return;
    body->retain();
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(body->getJoints()))
        if (joint->getWorld() == this)
            doRemoveJoint(joint, true);
    if (body->isEnabled())
        setBodyInSpace(body, false);
    body->setWorld(nullptr);
    _bodies.eraseObject(body);
    body->release();
}

void PhysicsWorld::removeBody(int tag)
{
    if (PhysicsBody* body = getBody(tag))
        removeBody(body);
}

void PhysicsWorld::removeAllBodies()
{
    for (PhysicsBody* body : Vector<PhysicsBody*>(_bodies))
        removeBody(body);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    for (PhysicsBody* body : _bodies)
        if (body->getTag() == tag)
            return body;
    return nullptr;
}

void PhysicsWorld::runUnlocked(Ref* owner, std::function<void()> change)
{
    if (!cpSpaceIsLocked(_cpSpace)) {
        change();
        return;
    }
    owner->retain();
    _unlockedChanges.emplace_back(owner, std::move(change));
    if (_unlockedChanges.size() > 1)
        return;
    // One callback (chipmunk keeps one per key) runs every change, in order.
    cpSpaceAddPostStepCallback(
        _cpSpace,
        [](cpSpace*, void* key, void*) {
            auto* world = static_cast<PhysicsWorld*>(key);
            while (!world->_unlockedChanges.empty()) {
                auto pending = std::move(world->_unlockedChanges);
                world->_unlockedChanges.clear();
                for (auto& [changed, run] : pending) {
                    run();
                    changed->release();
                }
            }
        },
        this, nullptr);
}

namespace {

void applyBodyChange(cpSpace* space, cpBody* body, bool inSpace)
{
    if (inSpace) {
        if (!cpSpaceContainsBody(space, body))
            cpSpaceAddBody(space, body);
    } else if (cpSpaceContainsBody(space, body)) {
        cpSpaceRemoveBody(space, body);
    }
}

void applyShapeChange(cpSpace* space, const std::vector<cpShape*>& shapes, bool inSpace)
{
    for (cpShape* shape : shapes) {
        if (inSpace && !cpSpaceContainsShape(space, shape))
            cpSpaceAddShape(space, shape);
        else if (!inSpace && cpSpaceContainsShape(space, shape))
            cpSpaceRemoveShape(space, shape);
    }
}

} // namespace

void PhysicsWorld::setBodyInSpace(PhysicsBody* body, bool inSpace)
{
    if (cpSpaceIsLocked(_cpSpace)) {
        runUnlocked(body, [this, body, inSpace] {
            if (body->getWorld() == this)
                setBodyInSpace(body, inSpace);
        });
        return;
    }
    if (inSpace)
        applyBodyChange(_cpSpace, body->getCPBody(), true);
    for (PhysicsShape* shape : body->getShapes())
        applyShapeChange(_cpSpace, shape->getCPShapes(), inSpace);
    if (!inSpace)
        applyBodyChange(_cpSpace, body->getCPBody(), false);
}

void PhysicsWorld::setShapeInSpace(PhysicsShape* shape, bool inSpace)
{
    if (cpSpaceIsLocked(_cpSpace)) {
        runUnlocked(shape, [this, shape, inSpace] {
            if (shape->getBody() && shape->getBody()->getWorld() == this)
                setShapeInSpace(shape, inSpace);
        });
        return;
    }
    applyShapeChange(_cpSpace, shape->getCPShapes(), inSpace);
}

// --- joints ---------------------------------------------------------------------------------

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    if (!joint || joint->getWorld() == this)
        return;
    if (_stepping) {
        _delayAddJoints.push_back(joint);
        return;
    }
    doAddJoint(joint);
}

void PhysicsWorld::doAddJoint(PhysicsJoint* joint)
{
    for (PhysicsBody* body : {joint->getBodyA(), joint->getBodyB()}) {
        if (body->getWorld() && body->getWorld() != this) {
            log("physics: a joint's bodies must be in the world it joins");
            return;
        }
    }
    addBody(joint->getBodyA());
    addBody(joint->getBodyB());
    if (!joint->hasConstraints() && !joint->createConstraints())
        return;
    for (cpConstraint* constraint : joint->getCPConstraints())
        cpSpaceAddConstraint(_cpSpace, constraint);
    joint->setWorld(this);
    _joints.push_back(joint);
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    if (!joint)
        return;
    if (_stepping) {
        _delayAddJoints.erase(std::remove(_delayAddJoints.begin(), _delayAddJoints.end(), joint),
                              _delayAddJoints.end());
        _delayRemoveJoints.emplace_back(joint, destroy);
        return;
    }
    if (joint->getWorld() != this) {
        if (destroy && !joint->getWorld())
            delete joint;
        return;
    }
    doRemoveJoint(joint, destroy);
}

void PhysicsWorld::doRemoveJoint(PhysicsJoint* joint, bool destroy)
{
    if (joint->getWorld() == this) {
        for (cpConstraint* constraint : joint->getCPConstraints())
            if (cpSpaceContainsConstraint(_cpSpace, constraint))
                cpSpaceRemoveConstraint(_cpSpace, constraint);
        joint->setWorld(nullptr);
        _joints.erase(std::remove(_joints.begin(), _joints.end(), joint), _joints.end());
    }
    if (destroy)
        delete joint;
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(_joints))
        removeJoint(joint, destroy);
}

void PhysicsWorld::flushDelayed()
{
    for (auto& [joint, destroy] : std::vector<std::pair<PhysicsJoint*, bool>>(std::move(_delayRemoveJoints)))
        doRemoveJoint(joint, destroy);
    _delayRemoveJoints.clear();
    for (PhysicsBody* body : Vector<PhysicsBody*>(_delayRemoveBodies))
        doRemoveBody(body);
    _delayRemoveBodies.clear();
    for (PhysicsBody* body : Vector<PhysicsBody*>(_delayAddBodies))
        doAddBody(body);
    _delayAddBodies.clear();
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(std::move(_delayAddJoints)))
        doAddJoint(joint);
    _delayAddJoints.clear();
}

// --- stepping -------------------------------------------------------------------------------

void PhysicsWorld::update(float delta)
{
    if (!_autoStep)
        return;
    _updateTime += delta;
    if (++_updateRateCount < _updateRate)
        return;
    const float dt = _updateTime * _speed / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i)
        stepOnce(dt);
    _updateRateCount = 0;
    _updateTime = 0.0f;
}

void PhysicsWorld::step(float delta)
{
    const float dt = delta * _speed / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i)
        stepOnce(dt);
}

void PhysicsWorld::stepOnce(float dt)
{
    if (_stepping || dt <= 0)
        return;
    for (PhysicsBody* body : _bodies)
        body->syncFromNode();
    _stepping = true;
    cpSpaceStep(_cpSpace, dt);
    _stepping = false;
    flushDelayed();
    for (PhysicsBody* body : _bodies)
        body->syncToNode();
    if (_debugDraw && _debugDrawMask != DEBUGDRAW_NONE)
        _debugDraw->draw(*this, _debugDrawMask);
}

// --- contacts -------------------------------------------------------------------------------

bool PhysicsWorld::dispatchContact(PhysicsContact& contact)
{
    if (_destroying || !_scene)
        return true;
    EventDispatcher* dispatcher = _scene->getEventDispatcher();
    if (!dispatcher)
        return true;
    contact.resetStopped();
    dispatcher->dispatchEvent(&contact);
    return contact.getResult();
}

unsigned char PhysicsWorld::beginCallback(cpArbiter* arb, cpSpace*, void* data)
{
    auto* world = static_cast<PhysicsWorld*>(data);
    CP_ARBITER_GET_SHAPES(arb, a, b);
    PhysicsShape* shapeA = shapeOf(a);
    PhysicsShape* shapeB = shapeOf(b);
    if (!shapeA || !shapeB)
        return cpFalse;
    const bool collide = shouldCollide(*shapeA, *shapeB);
    if (!wantsContactEvents(*shapeA, *shapeB))
        return collide ? cpTrue : cpFalse;
    // Answering false still ends with separate, which releases the contact.
    auto* contact = new PhysicsContact(shapeA, shapeB);
    contact->setArbiter(arb);
    cpArbiterSetUserData(arb, contact);
    contact->generateContactData();
    contact->setEventCode(PhysicsContact::EventCode::BEGIN);
    const bool accepted = world->dispatchContact(*contact);
    return accepted && collide ? cpTrue : cpFalse;
}

unsigned char PhysicsWorld::preSolveCallback(cpArbiter* arb, cpSpace*, void* data)
{
    PhysicsContact* contact = contactOf(arb);
    if (!contact)
        return cpTrue;
    PhysicsContactPreSolve solve(arb);
    contact->setArbiter(arb);
    contact->setEventCode(PhysicsContact::EventCode::PRESOLVE);
    contact->setUserData(&solve);
    contact->setResult(true);
    const bool result = static_cast<PhysicsWorld*>(data)->dispatchContact(*contact);
    contact->setUserData(nullptr);
    return result ? cpTrue : cpFalse;
}

void PhysicsWorld::postSolveCallback(cpArbiter* arb, cpSpace*, void* data)
{
    PhysicsContact* contact = contactOf(arb);
    if (!contact)
        return;
    PhysicsContactPostSolve solve(arb);
    contact->setEventCode(PhysicsContact::EventCode::POSTSOLVE);
    contact->setUserData(&solve);
    static_cast<PhysicsWorld*>(data)->dispatchContact(*contact);
    contact->setUserData(nullptr);
}

void PhysicsWorld::separateCallback(cpArbiter* arb, cpSpace*, void* data)
{
    PhysicsContact* contact = contactOf(arb);
    if (!contact)
        return;
    cpArbiterSetUserData(arb, nullptr);
    contact->setEventCode(PhysicsContact::EventCode::SEPARATE);
    static_cast<PhysicsWorld*>(data)->dispatchContact(*contact);
    contact->setArbiter(nullptr);
    contact->release();
}

// --- queries --------------------------------------------------------------------------------

void PhysicsWorld::rayCast(PhysicsRayCastCallbackFunc func, const Vec2& start, const Vec2& end, void* data)
{
    if (!func || start == end)
        return;
    struct Hit
    {
        const cpShape* shape;
        cpVect point;
        cpVect normal;
        cpFloat alpha;
    };
    std::vector<Hit> hits;
    cpSpaceSegmentQuery(
        _cpSpace, toCp(start), toCp(end), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect point, cpVect normal, cpFloat alpha, void* out) {
            static_cast<std::vector<Hit>*>(out)->push_back(Hit{shape, point, normal, alpha});
        },
        &hits);
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& l, const Hit& r) { return l.alpha < r.alpha; });
    for (const Hit& hit : hits) {
        PhysicsRayCastInfo info;
        info.shape = shapeOf(hit.shape);
        info.start = start;
        info.end = end;
        info.contact = toVec2(hit.point);
        info.normal = toVec2(hit.normal);
        info.fraction = static_cast<float>(hit.alpha);
        info.data = data;
        if (!func(*this, info, data))
            break;
    }
}

namespace {

template <typename Func>
void callEach(PhysicsWorld& world, const std::vector<PhysicsShape*>& shapes, Func& func, void* data)
{
    Vector<PhysicsShape*> alive(static_cast<ssize_t>(shapes.size())); // handlers may drop shapes
    for (PhysicsShape* shape : shapes)
        alive.pushBack(shape);
    for (PhysicsShape* shape : alive)
        if (!func(world, *shape, data))
            break;
}

void collectAt(cpSpace* space, const Vec2& point, std::vector<PhysicsShape*>& shapes)
{
    cpSpacePointQuery(
        space, toCp(point), 0, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, cpVect, cpFloat, cpVect, void* out) {
            addUnique(*static_cast<std::vector<PhysicsShape*>*>(out), shape);
        },
        &shapes);
}

} // namespace

void PhysicsWorld::queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data)
{
    if (!func)
        return;
    std::vector<PhysicsShape*> shapes;
    const cpBB box = cpBBNew(rect.getMinX(), rect.getMinY(), rect.getMaxX(), rect.getMaxY());
    cpSpaceBBQuery(
        _cpSpace, box, CP_SHAPE_FILTER_ALL,
        [](cpShape* shape, void* out) { addUnique(*static_cast<std::vector<PhysicsShape*>*>(out), shape); },
        &shapes);
    callEach(*this, shapes, func, data);
}

void PhysicsWorld::queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data)
{
    if (!func)
        return;
    std::vector<PhysicsShape*> shapes;
    collectAt(_cpSpace, point, shapes);
    callEach(*this, shapes, func, data);
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const
{
    std::vector<PhysicsShape*> shapes;
    collectAt(_cpSpace, point, shapes);
    Vector<PhysicsShape*> result(static_cast<ssize_t>(shapes.size()));
    for (PhysicsShape* shape : shapes)
        result.pushBack(shape);
    return result;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const
{
    cpShape* shape = cpSpacePointQueryNearest(_cpSpace, toCp(point), 0, CP_SHAPE_FILTER_ALL, nullptr);
    return shape ? shapeOf(shape) : nullptr;
}

} // namespace cocos2d
