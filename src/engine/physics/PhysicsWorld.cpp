#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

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

// The live worlds, so that a joint being deleted can leave their queues.
std::vector<PhysicsWorld*>& liveWorlds()
{
    static std::vector<PhysicsWorld*> worlds;
    return worlds;
}

// Contact handlers and query callbacks may let go of the scene, and with it
// of its world, while the world still runs: it stays until the call ends.
class SceneHold
{
public:
    explicit SceneHold(Scene* scene) : _scene(scene)
    {
        if (_scene)
            _scene->retain();
    }
    ~SceneHold()
    {
        if (_scene)
            _scene->release();
    }
    SceneHold(const SceneHold&) = delete;
    SceneHold& operator=(const SceneHold&) = delete;

private:
    Scene* _scene;
};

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
    liveWorlds().push_back(this);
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
        if (owner)
            owner->release();
    _unlockedChanges.clear();
    auto& worlds = liveWorlds();
    worlds.erase(std::remove(worlds.begin(), worlds.end(), this), worlds.end());
    cpSpaceFree(_cpSpace);
    notifyPhysicsDeleted(this);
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
    if (!acceptValues("setSpeed", {speed}))
        return;
    // Chipmunk takes any finite step, but the positions of a huge one leave
    // the range of the nodes' floats.
    if (speed > kMaxSpeed) {
        log("physics: setSpeed refused a speed above %g", static_cast<double>(kMaxSpeed));
        return;
    }
    _speed = speed < 0 ? 0 : speed;
}

bool PhysicsWorld::isLive(const PhysicsWorld* world)
{
    const auto& worlds = liveWorlds();
    return std::find(worlds.begin(), worlds.end(), world) != worlds.end();
}

void PhysicsWorld::setSubsteps(int steps)
{
    // Every frame runs this many steps: a huge count never returns.
    if (steps > kMaxSubsteps) {
        log("physics: setSubsteps refused more than %d steps a frame", kMaxSubsteps);
        return;
    }
    _substeps = steps > 0 ? steps : 1;
}

// --- bodies ---------------------------------------------------------------------------------

PhysicsBody* PhysicsWorld::addBody(PhysicsBody* body)
{
    if (!body)
        return body;
    if (deferring()) {
        queueChange(DelayedChange::Kind::AddBody, body, nullptr);
        return body;
    }
    if (body->getWorld() == this)
        return body;
    if (body->getWorld())
        body->getWorld()->removeBody(body);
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
    if (deferring()) {
        queueChange(DelayedChange::Kind::RemoveBody, body, nullptr);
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
    if (owner)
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
                    if (changed)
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
    ++_changingSpace;
    if (inSpace)
        applyBodyChange(_cpSpace, body->getCPBody(), true);
    // A copy: taking a shape out ends its contacts, whose handlers may
    // change the body's shapes.
    for (PhysicsShape* shape : Vector<PhysicsShape*>(body->getShapes()))
        applyShapeChange(_cpSpace, shape->getCPShapes(), inSpace);
    if (!inSpace)
        applyBodyChange(_cpSpace, body->getCPBody(), false);
    // What the handlers asked meanwhile waited for the space to be whole.
    if (--_changingSpace == 0)
        flushDelayed();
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
    if (!joint)
        return;
    if (deferring()) {
        queueChange(DelayedChange::Kind::AddJoint, nullptr, joint);
        return;
    }
    if (joint->getWorld() == this)
        return;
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
    if (deferring()) {
        queueChange(DelayedChange::Kind::RemoveJoint, nullptr, joint, destroy);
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

// --- changes asked while chipmunk cannot take them ---------------------------------------

bool PhysicsWorld::deferring() const
{
    return _stepping || _changingSpace > 0 || cpSpaceIsLocked(_cpSpace);
}

void PhysicsWorld::queueChange(DelayedChange::Kind kind, PhysicsBody* body, PhysicsJoint* joint, bool destroy)
{
    using Kind = DelayedChange::Kind;
    const bool adding = kind == Kind::AddBody || kind == Kind::AddJoint;
    auto last = std::find_if(_delayed.rbegin(), _delayed.rend(), [&](const DelayedChange& queued) {
        return body ? queued.body == body : queued.joint == joint;
    });
    if (last != _delayed.rend()) {
        if (last->kind == kind) { // asked twice: once is enough
            last->destroy = last->destroy || destroy;
            return;
        }
        // The opposite change: both go, and what is left is the present state.
        if (last->body)
            last->body->release();
        _delayed.erase(std::next(last).base());
    }
    bool needed;
    if (body)
        needed = adding ? body->getWorld() != this : body->getWorld() == this;
    else if (adding)
        needed = joint->getWorld() != this;
    else // a joint in no world is still deleted when asked
        needed = joint->getWorld() == this || (destroy && !joint->getWorld());
    if (!needed)
        return;
    if (body)
        body->retain();
    _delayed.push_back(DelayedChange{kind, body, joint, destroy});
    // Outside a step, a chipmunk callback (the separate of a shape taken
    // out) locked the space: the change follows when it unlocks.
    if (!_stepping && !_flushing && _delayed.size() == 1)
        runUnlocked(nullptr, [this] { flushDelayed(); });
}

void PhysicsWorld::applyChange(const DelayedChange& change)
{
    using Kind = DelayedChange::Kind;
    switch (change.kind) {
    case Kind::AddBody:
        addBody(change.body);
        break;
    case Kind::RemoveBody:
        removeBody(change.body);
        break;
    case Kind::AddJoint:
        addJoint(change.joint);
        break;
    case Kind::RemoveJoint:
        removeJoint(change.joint, change.destroy);
        break;
    }
}

void PhysicsWorld::flushDelayed()
{
    if (_flushing || deferring())
        return; // the running flush (or the next) takes what is queued meanwhile
    _flushing = true;
    while (!_delayed.empty()) {
        _applying = std::move(_delayed);
        _delayed.clear();
        // By index: a joint deleted by an earlier change is nulled in place.
        for (size_t i = 0; i < _applying.size(); ++i) {
            const DelayedChange change = _applying[i];
            if (change.body || change.joint)
                applyChange(change);
        }
        std::vector<DelayedChange> done = std::move(_applying);
        _applying.clear();
        for (const DelayedChange& change : done)
            if (change.body)
                change.body->release();
    }
    _flushing = false;
}

void PhysicsWorld::forgetJoint(PhysicsJoint* joint)
{
    for (PhysicsWorld* world : liveWorlds()) {
        for (auto* queue : {&world->_delayed, &world->_applying})
            for (DelayedChange& change : *queue)
                if (change.joint == joint)
                    change.joint = nullptr;
    }
}

// --- stepping -------------------------------------------------------------------------------

void PhysicsWorld::update(float delta)
{
    if (!_autoStep)
        return;
    SceneHold hold(_scene);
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
    if (!acceptValues("step", {delta}))
        return;
    if (delta > kMaxStepSeconds) {
        log("physics: step refused a step of more than %g seconds", static_cast<double>(kMaxStepSeconds));
        return;
    }
    SceneHold hold(_scene);
    const float dt = delta * _speed / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i)
        stepOnce(dt);
}

void PhysicsWorld::stepOnce(float dt)
{
    if (_stepping || !(dt > 0) || !std::isfinite(dt))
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
    // The callback may drop shapes, bodies and the scene: the shapes are
    // read and kept first, and those that left the world are skipped.
    SceneHold hold(_scene);
    Vector<PhysicsShape*> hitShapes(static_cast<ssize_t>(hits.size()));
    for (const Hit& hit : hits)
        hitShapes.pushBack(shapeOf(hit.shape));
    for (const Hit& hit : hits) {
        PhysicsShape* shape = shapeOf(hit.shape); // kept: its chipmunk shape lives on
        if (!shape || !shape->getBody() || shape->getBody()->getWorld() != this)
            continue;
        PhysicsRayCastInfo info;
        info.shape = shape;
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
    SceneHold hold(&world.getScene());
    Vector<PhysicsShape*> alive(static_cast<ssize_t>(shapes.size())); // handlers may drop shapes
    for (PhysicsShape* shape : shapes)
        alive.pushBack(shape);
    for (PhysicsShape* shape : alive) {
        if (!shape->getBody() || shape->getBody()->getWorld() != &world)
            continue; // left the world in an earlier call
        if (!func(world, *shape, data))
            break;
    }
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
