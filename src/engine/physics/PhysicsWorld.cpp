#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsDebugDrawNode.h"
#include "engine/physics/PhysicsHelper.h"
#include "engine/physics/PhysicsSolverState.h"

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

// The live worlds, so that a joint switched off can tell whether its world still lives.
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

class PhysicsWorld::ChangingSpace
{
public:
    explicit ChangingSpace(PhysicsWorld& world) : _world(world) { ++_world._changingSpace; }
    ~ChangingSpace()
    {
        if (--_world._changingSpace == 0)
            applyChanges();
    }
    ChangingSpace(const ChangingSpace&) = delete;
    ChangingSpace& operator=(const ChangingSpace&) = delete;

private:
    PhysicsWorld& _world;
};

class PhysicsWorld::JointWalk
{
public:
    JointWalk() { ++changeQueue().jointWalks; }
    ~JointWalk()
    {
        ChangeQueue& queue = changeQueue();
        if (--queue.jointWalks > 0)
            return;
        std::vector<PhysicsJoint*> retired;
        retired.swap(queue.retired);
        for (PhysicsJoint* joint : retired)
            delete joint;
    }
    JointWalk(const JointWalk&) = delete;
    JointWalk& operator=(const JointWalk&) = delete;
};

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
    _destroying = true;
    // Busy until its end: what waits is made without this world.
    ++_changingSpace;
    // What waits to join this world ends in none; joints are deleted, as
    // the world's own are, but those waiting for their bodies' nodes are
    // only forgotten.
    for (Change& change : changeQueue().changes) {
        if (change.world != this)
            continue;
        change.world = nullptr;
        if (change.kind == Change::Kind::Joint)
            change.flag = true;
        else if (change.kind == Change::Kind::JointWithNodes)
            change.kind = Change::Kind::Joint;
    }
    // Removing the bodies ends their contacts (chipmunk calls separate).
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(_joints))
        doRemoveJoint(joint, true);
    for (PhysicsBody* body : Vector<PhysicsBody*>(_bodies))
        doRemoveBody(body);
    auto& worlds = liveWorlds();
    worlds.erase(std::remove(worlds.begin(), worlds.end(), this), worlds.end());
    cpSpaceFree(_cpSpace);
    notifyPhysicsDeleted(this);
    if (_ownDebugDraw)
        _ownDebugDraw->abandon(); // the dying scene releases its children itself
    applyChanges(); // what waited behind this world's removals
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
    if (!acceptSpeed("physics setSpeed", speed, _speed))
        return;
    // Chipmunk takes any finite step, but the positions of a huge one leave
    // the range of the nodes' floats.
    if (speed > kMaxSpeed) {
        log("physics: setSpeed refused a speed above %g", static_cast<double>(kMaxSpeed));
        return;
    }
    _speed = speed;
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
    if (body && !_destroying)
        askBody(body, this);
    return body;
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (!body)
        return;
    physics::bodyRemovalAsked(body);
    if (worldAfterChanges(body) != this) {
        if (!waitingMove(body, nullptr))
            log("physics: the body is not in this world");
        return;
    }
    askBody(body, nullptr);
}

void PhysicsWorld::takeOut(PhysicsBody* body)
{
    if (worldAfterChanges(body))
        askBody(body, nullptr);
}

void PhysicsWorld::removeBody(int tag)
{
    for (PhysicsBody* body : bodiesAfterChanges()) {
        if (body->getTag() == tag) {
            removeBody(body);
            return;
        }
    }
}

void PhysicsWorld::removeAllBodies()
{
    for (PhysicsBody* body : bodiesAfterChanges())
        removeBody(body);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    for (PhysicsBody* body : _bodies)
        if (body->getTag() == tag)
            return body;
    return nullptr;
}

Vector<PhysicsBody*> PhysicsWorld::bodiesAfterChanges() const
{
    Vector<PhysicsBody*> bodies;
    for (PhysicsBody* body : _bodies)
        if (worldAfterChanges(body) == this)
            bodies.pushBack(body);
    for (const Change& change : changeQueue().changes)
        if (change.kind == Change::Kind::Body && change.world == this && change.body->getWorld() != this &&
            worldAfterChanges(change.body) == this && !bodies.contains(change.body))
            bodies.pushBack(change.body);
    return bodies;
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    if (body->getWorld())
        return;
    body->setWorld(this);
    _bodies.pushBack(body);
    body->syncFromNode();
    if (body->isEnabled())
        placeBody(body, true);
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    if (body->getWorld() != this)
        return;
    body->retain();
    for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(body->getJoints()))
        if (joint->getWorld() == this)
            doRemoveJoint(joint, true);
    // Whatever its switch says: a change of it may still wait.
    placeBody(body, false);
    body->setWorld(nullptr);
    _bodies.eraseObject(body);
    body->release();
}

void PhysicsWorld::makeChange(const Change& change)
{
    // Made at once while another change is made and no world it concerns
    // is busy: then it is part of that change (a shape's mass added with
    // it), not a handler's ask, which finds its world busy. Otherwise it
    // is made from the queue even when nothing waits, so that what its
    // separate handlers ask comes after all of it.
    const bool partOfChange = changeQueue().applying && nothingWaits() && canChangeNow(change);
    if (concernsNoWorld(change) || partOfChange) {
        // Kept while it runs: the shape's old body may hold its only reference.
        if (change.body)
            change.body->retain();
        if (change.shape)
            change.shape->retain();
        apply(change);
        release(change);
        return;
    }
    enqueue(change);
    applyChanges();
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

// Chipmunk's tree of shapes grows a level for each segment added in order
// along a line, which makes adding an edge chain (and every query of it)
// take time in proportion to its length: the segments go in by halves,
// middle first, which keeps the tree about log n deep.
std::vector<cpShape*> middleFirst(const std::vector<cpShape*>& shapes)
{
    std::vector<cpShape*> ordered;
    ordered.reserve(shapes.size());
    std::deque<std::pair<size_t, size_t>> ranges{{0, shapes.size()}};
    while (!ranges.empty()) {
        const auto [begin, end] = ranges.front();
        ranges.pop_front();
        if (begin >= end)
            continue;
        const size_t middle = begin + (end - begin) / 2;
        ordered.push_back(shapes[middle]);
        ranges.emplace_back(begin, middle);
        ranges.emplace_back(middle + 1, end);
    }
    return ordered;
}

void applyShapeChange(cpSpace* space, const std::vector<cpShape*>& shapes, bool inSpace)
{
    for (cpShape* shape : inSpace ? middleFirst(shapes) : shapes) {
        if (inSpace && !cpSpaceContainsShape(space, shape))
            cpSpaceAddShape(space, shape);
        else if (!inSpace && cpSpaceContainsShape(space, shape))
            cpSpaceRemoveShape(space, shape);
    }
}

} // namespace

void PhysicsWorld::setBodyInSpace(PhysicsBody* body, bool inSpace)
{
    if (!deferring() && nothingWaits()) {
        placeBody(body, inSpace);
        return;
    }
    // As the body is when it can be made: a later ask may have undone it.
    makeChange(Change::of(Change::Kind::BodyInSpace, body));
}

void PhysicsWorld::setShapeInSpace(PhysicsShape* shape, bool inSpace)
{
    if (!deferring()) {
        placeShape(shape, inSpace);
        return;
    }
    makeChange(Change::of(Change::Kind::ShapeInSpace, nullptr, shape));
}

void PhysicsWorld::placeBody(PhysicsBody* body, bool inSpace)
{
    ChangingSpace changing(*this);
    if (inSpace)
        applyBodyChange(_cpSpace, body->getCPBody(), true);
    // A copy: taking a shape out ends its contacts, whose handlers may ask
    // for changes of the body's shapes (which wait for this change's end).
    for (PhysicsShape* shape : Vector<PhysicsShape*>(body->getShapes()))
        applyShapeChange(_cpSpace, shape->getCPShapes(), inSpace);
    if (!inSpace)
        applyBodyChange(_cpSpace, body->getCPBody(), false);
}

void PhysicsWorld::placeShape(PhysicsShape* shape, bool inSpace)
{
    // A shape goes in with its body only (the body's switch may wait).
    PhysicsBody* body = shape->getBody();
    if (inSpace && !(body && cpSpaceContainsBody(_cpSpace, body->getCPBody())))
        return;
    ChangingSpace changing(*this); // taking it out runs separate handlers
    applyShapeChange(_cpSpace, shape->getCPShapes(), inSpace);
}

// --- joints ---------------------------------------------------------------------------------

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    if (!joint || _destroying || worldAfterChanges(joint) == this || waitedFor(joint) == this)
        return;
    bool waits = false;
    for (PhysicsBody* body : {joint->getBodyA(), joint->getBodyB()}) {
        PhysicsWorld* world = worldAfterChanges(body);
        if (world && world != this) {
            log("physics: a joint's bodies must be in the world it joins");
            return;
        }
        waits = waits || (!world && waitsToJoin(body));
    }
    if (waits) {
        Change* waiting = waitingMove(nullptr, joint);
        if (!waiting) {
            enqueue(Change{Change::Kind::JointWithNodes});
            waiting = &changeQueue().changes.back();
            waiting->joint = joint;
        }
        waiting->kind = Change::Kind::JointWithNodes;
        waiting->world = this;
        waiting->flag = false;
        return;
    }
    addBody(joint->getBodyA());
    addBody(joint->getBodyB());
    askJoint(joint, this, false);
}

bool PhysicsWorld::waitsToJoin(const PhysicsBody* body) const
{
    // Without a node it would take part in the steps with nothing to show it.
    const Node* node = body->getNode();
    return !node || !(node->isRunning() && node->getScene() == _scene);
}

PhysicsWorld* PhysicsWorld::waitedFor(const PhysicsJoint* joint)
{
    const Change* waiting = waitingMove(nullptr, joint);
    return waiting && waiting->kind == Change::Kind::JointWithNodes ? waiting->world : nullptr;
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    if (!joint)
        return;
    PhysicsWorld* world = worldAfterChanges(joint);
    // A joint in no world is still deleted when asked.
    if (waitedFor(joint) == this || world == this || (!world && destroy))
        askJoint(joint, nullptr, destroy);
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    std::vector<PhysicsJoint*> joints = jointsAfterChanges();
    for (const Change& change : changeQueue().changes)
        if (change.kind == Change::Kind::JointWithNodes && change.world == this && change.joint && !change.applying)
            joints.push_back(change.joint);
    JointWalk walk;
    for (PhysicsJoint* joint : joints)
        if (!joint->isRetired())
            removeJoint(joint, destroy);
}

std::vector<PhysicsJoint*> PhysicsWorld::jointsAfterChanges() const
{
    std::vector<PhysicsJoint*> joints;
    for (PhysicsJoint* joint : _joints)
        if (worldAfterChanges(joint) == this)
            joints.push_back(joint);
    for (const Change& change : changeQueue().changes)
        if (change.kind == Change::Kind::Joint && change.joint && change.world == this &&
            change.joint->getWorld() != this && worldAfterChanges(change.joint) == this &&
            std::find(joints.begin(), joints.end(), change.joint) == joints.end())
            joints.push_back(change.joint);
    return joints;
}

void PhysicsWorld::doAddJoint(PhysicsJoint* joint)
{
    if (joint->getWorld() == this)
        return;
    for (PhysicsBody* body : {joint->getBodyA(), joint->getBodyB()}) {
        if (body->getWorld() != this) {
            log("physics: a joint's bodies must be in the world it joins");
            return;
        }
    }
    if (!joint->hasConstraints() && !joint->createConstraints())
        return;
    for (cpConstraint* constraint : joint->getCPConstraints())
        cpSpaceAddConstraint(_cpSpace, constraint);
    joint->setWorld(this);
    _joints.push_back(joint);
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
        deleteJoint(joint);
}

void PhysicsWorld::deleteJoint(PhysicsJoint* joint)
{
    ChangeQueue& queue = changeQueue();
    if (queue.jointWalks == 0) {
        delete joint;
        return;
    }
    if (joint->isRetired())
        return;
    joint->retire();
    queue.retired.push_back(joint);
}

// --- changes that wait ----------------------------------------------------------------------

PhysicsWorld::ChangeQueue& PhysicsWorld::changeQueue()
{
    static ChangeQueue queue;
    return queue;
}

namespace {

bool movesBody(const PhysicsWorld::Change& change, const PhysicsBody* body)
{
    return change.kind == PhysicsWorld::Change::Kind::Body && change.body == body;
}

bool movesJoint(const PhysicsWorld::Change& change, const PhysicsJoint* joint)
{
    return (change.kind == PhysicsWorld::Change::Kind::Joint ||
            change.kind == PhysicsWorld::Change::Kind::JointWithNodes) &&
           change.joint == joint;
}

} // namespace

PhysicsWorld::Change* PhysicsWorld::waitingMove(const PhysicsBody* body, const PhysicsJoint* joint)
{
    for (Change& change : changeQueue().changes)
        if (!change.applying && (body ? movesBody(change, body) : movesJoint(change, joint)))
            return &change;
    return nullptr;
}

PhysicsWorld* PhysicsWorld::worldAfterChanges(const PhysicsBody* body)
{
    // The last change asked for it: the one that waits, or the one being made.
    const auto& changes = changeQueue().changes;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
        if (movesBody(*change, body))
            return change->world;
    return body->getWorld();
}

PhysicsWorld* PhysicsWorld::worldAfterChanges(const PhysicsJoint* joint)
{
    const auto& changes = changeQueue().changes;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        // One waiting for its bodies' nodes has not joined yet.
        if (movesJoint(*change, joint) && (change->kind == Change::Kind::Joint || change->applying))
            return change->world;
    }
    return joint->getWorld();
}

bool PhysicsWorld::deferring() const
{
    return _stepping || _changingSpace > 0 || cpSpaceIsLocked(_cpSpace);
}

namespace {

// The worlds a change touches when it is made: those its body (or joint)
// and the body its shape leaves are in, and the one the body (joint) goes to.
template <typename Change>
std::vector<PhysicsWorld*> worldsOf(const Change& change)
{
    std::vector<PhysicsWorld*> worlds{change.world};
    if (change.body)
        worlds.push_back(change.body->getWorld());
    if (change.joint)
        worlds.push_back(change.joint->getWorld());
    if (change.shape && change.shape->getBody())
        worlds.push_back(change.shape->getBody()->getWorld());
    return worlds;
}

} // namespace

bool PhysicsWorld::canChangeNow(const Change& change)
{
    for (PhysicsWorld* world : worldsOf(change))
        if (world && world->deferring())
            return false;
    return true;
}

bool PhysicsWorld::concernsNoWorld(const Change& change)
{
    // A change of bodies that are in no world, now or once what waits is
    // done, and of which nothing waits, cannot come before another of theirs.
    const PhysicsBody* bodies[] = {change.body, change.shape ? change.shape->getBody() : nullptr};
    for (const PhysicsBody* body : bodies)
        if (body && (body->getWorld() || worldAfterChanges(body)))
            return false;
    for (const Change& queued : changeQueue().changes) {
        if (change.shape && queued.shape == change.shape)
            return false;
        for (const PhysicsBody* body : bodies)
            if (body && (queued.body == body || (queued.shape && queued.shape->getBody() == body)))
                return false;
    }
    return true;
}

bool PhysicsWorld::nothingWaits()
{
    for (const Change& change : changeQueue().changes)
        if (!change.applying && change.kind != Change::Kind::JointWithNodes)
            return false;
    return true;
}

void PhysicsWorld::enqueue(const Change& change)
{
    if (change.body)
        change.body->retain();
    if (change.shape)
        change.shape->retain();
    changeQueue().changes.push_back(change);
}

void PhysicsWorld::release(const Change& change)
{
    if (change.shape)
        change.shape->release();
    if (change.body)
        change.body->release();
}

void PhysicsWorld::askBody(PhysicsBody* body, PhysicsWorld* to)
{
    PhysicsWorld* from = worldAfterChanges(body);
    if (from == to)
        return;
    if (from) { // its joints go with it and are deleted, as when the world lets it go
        JointWalk walk;
        for (PhysicsJoint* joint : std::vector<PhysicsJoint*>(body->getJoints()))
            if (!joint->isRetired() && worldAfterChanges(joint) == from)
                from->removeJoint(joint, true);
    }
    if (Change* waiting = waitingMove(body, nullptr)) {
        waiting->world = to;
        return;
    }
    Change change = Change::of(Change::Kind::Body, body);
    change.world = to;
    enqueue(change);
    applyChanges();
}

void PhysicsWorld::settleBody(PhysicsBody* body, PhysicsWorld* to)
{
    PhysicsWorld* from = body->getWorld();
    if (from == to)
        return;
    if (!from) {
        to->doAddBody(body);
        return;
    }
    {
        // Taking it out ends its contacts: what their separate handlers ask
        // waits for the removal's end and comes after this change.
        ChangingSpace changing(*from);
        from->doRemoveBody(body);
    }
    // A handler run by the removal may have asked for it again: that ask,
    // made after this change, says where it ends.
    if (to && !waitingMove(body, nullptr))
        to->doAddBody(body);
}

void PhysicsWorld::askJoint(PhysicsJoint* joint, PhysicsWorld* to, bool destroy)
{
    if (Change* waiting = waitingMove(nullptr, joint)) {
        // Taken out again, a joint stays deleted if that was asked; put back, it is not.
        const bool wasDeleted = waiting->kind == Change::Kind::Joint && !waiting->world && waiting->flag;
        waiting->flag = !to && (destroy || wasDeleted);
        waiting->world = to;
        waiting->kind = Change::Kind::Joint;
        // One that waited for its bodies' nodes held nothing back: nothing
        // else may come to make it, so it is made now when it can be.
        applyChanges();
        return;
    }
    Change change{Change::Kind::Joint};
    change.joint = joint;
    change.world = to;
    change.flag = destroy;
    enqueue(change);
    applyChanges();
}

void PhysicsWorld::settleJoint(PhysicsJoint* joint, PhysicsWorld* to, bool destroy)
{
    if (to)
        to->doAddJoint(joint);
    else if (PhysicsWorld* from = joint->getWorld())
        from->doRemoveJoint(joint, destroy);
    else if (destroy)
        deleteJoint(joint);
}

bool PhysicsWorld::readyToJoin(const Change& change)
{
    if (!change.joint)
        return true; // deleted meanwhile: nothing left to do
    for (PhysicsBody* body : {change.joint->getBodyA(), change.joint->getBodyB()}) {
        const bool joined = body->getWorld() == change.world;
        const bool free = !body->getWorld() && !worldAfterChanges(body) && !change.world->waitsToJoin(body);
        if (!joined && !free)
            return false;
    }
    return true;
}

void PhysicsWorld::applyChanges()
{
    ChangeQueue& queue = changeQueue();
    if (queue.applying)
        return; // the running application takes what is asked meanwhile
    queue.applying = true;
    auto& changes = queue.changes;
    size_t next = 0;
    while (next < changes.size()) {
        Change& change = changes[next];
        if (change.kind == Change::Kind::JointWithNodes && !readyToJoin(change)) {
            ++next; // waits for its bodies' nodes, holding nothing back
            continue;
        }
        // In order: what a world still cannot take holds the rest back.
        if (!canChangeNow(change))
            break;
        change.applying = true;
        const Change made = change; // asks made meanwhile may grow the queue
        apply(made);
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(next));
        release(made);
        // A body that joined may let a joint waiting for it join.
        if (made.kind == Change::Kind::Body && made.world)
            next = 0;
    }
    queue.applying = false;
}

void PhysicsWorld::apply(const Change& change)
{
    PhysicsBody* body = change.body;
    switch (change.kind) {
    case Change::Kind::Body:
        settleBody(body, change.world);
        break;
    case Change::Kind::Joint:
        if (change.joint)
            settleJoint(change.joint, change.world, change.flag);
        break;
    case Change::Kind::JointWithNodes:
        if (change.joint) {
            for (PhysicsBody* joining : {change.joint->getBodyA(), change.joint->getBodyB()})
                change.world->doAddBody(joining);
            change.world->doAddJoint(change.joint);
        }
        break;
    case Change::Kind::BodyInSpace:
        if (PhysicsWorld* world = body->getWorld())
            world->placeBody(body, body->isEnabled());
        break;
    case Change::Kind::ShapeInSpace:
        body = change.shape->getBody();
        if (PhysicsWorld* world = body ? body->getWorld() : nullptr)
            world->placeShape(change.shape, body->isEnabled());
        break;
    case Change::Kind::Dynamic:
        body->applyDynamic(change.flag);
        break;
    case Change::Kind::Resting:
        body->applyResting(change.flag);
        break;
    case Change::Kind::MassAndMoment:
        body->giveSolverMassAndMoment();
        break;
    case Change::Kind::AddShape:
        body->attachShape(change.shape, change.flag);
        break;
    case Change::Kind::RemoveShape:
        // The shape of that tag when the change is made: one whose add waited counts.
        if (PhysicsShape* shape = change.shape ? change.shape : body->getShape(change.tag))
            body->detachShape(shape, change.flag);
        break;
    case Change::Kind::RemoveAllShapes:
        while (!body->getShapes().empty())
            body->detachShape(body->getShapes().back(), change.flag);
        break;
    }
}

void PhysicsWorld::forgetJoint(PhysicsJoint* joint)
{
    for (Change& change : changeQueue().changes)
        if (change.joint == joint)
            change.joint = nullptr;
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
    float elapsed = _updateTime;
    _updateRateCount = 0;
    _updateTime = 0.0f;
    // The frames' time (a scheduler's time scale) may exceed what step()
    // takes: the step is cut to that, logged once while it lasts.
    if (elapsed > kMaxStepSeconds) {
        if (!_frameTimeCut)
            log("physics: a frame of more than %g seconds steps %g seconds", static_cast<double>(kMaxStepSeconds),
                static_cast<double>(kMaxStepSeconds));
        _frameTimeCut = true;
        elapsed = kMaxStepSeconds;
    } else {
        _frameTimeCut = false;
    }
    const float dt = elapsed * _speed / static_cast<float>(_substeps);
    for (int i = 0; i < _substeps; ++i)
        stepOnce(dt);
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
    takeUnsolvableConstraintsOut();
    _stepping = true;
    cpSpaceStep(_cpSpace, dt);
    _stepping = false;
    applyChanges();
    // A body whose node is below another body's node is placed after the
    // bodies above it moved theirs, so that its node shows where its own
    // body is (placed before, the parent's move would carry it along).
    std::vector<std::pair<int, PhysicsBody*>> carried;
    for (PhysicsBody* body : _bodies) {
        body->stopIfOutOfRange();
        if (const int above = body->dynamicBodiesAbove())
            carried.emplace_back(above, body);
        else
            body->syncToNode();
    }
    std::stable_sort(carried.begin(), carried.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    for (const auto& [above, body] : carried)
        body->syncToNode();
    if (_debugDraw && _debugDrawMask != DEBUGDRAW_NONE)
        _debugDraw->draw(*this, _debugDrawMask);
}

bool PhysicsWorld::takesPartInStep(const PhysicsBody* body) const
{
    return cpBodyGetSpace(body->getCPBody()) == _cpSpace && !body->isStopped();
}

void PhysicsWorld::takeUnsolvableConstraintsOut()
{
    // The joint stays in the world; only its chipmunk constraints leave the
    // space while none of its bodies can take them up, or while one of its
    // bodies sits out the step (switched off, or stopped for running out of
    // range): chipmunk would still push that body, which no step moves.
    for (PhysicsJoint* joint : _joints) {
        const bool bodiesTakePart = takesPartInStep(joint->getBodyA()) && takesPartInStep(joint->getBodyB());
        for (cpConstraint* constraint : joint->getCPConstraints()) {
            const bool inSpace = cpSpaceContainsConstraint(_cpSpace, constraint);
            const bool solvable = bodiesTakePart && physics::isSolvable(constraint);
            if (inSpace && !solvable) {
                cpSpaceRemoveConstraint(_cpSpace, constraint);
            } else if (!inSpace && solvable) {
                physics::clearCachedImpulses(constraint); // from before it left
                cpSpaceAddConstraint(_cpSpace, constraint);
            }
        }
    }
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
    contact.setScene(_scene);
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
