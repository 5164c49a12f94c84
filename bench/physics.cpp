// 1 000 boxes falling into a box of floor and walls for 600 frames: through
// the engine's physics world (bodies on nodes of a physics scene, kept in
// step both ways) against the same space built on chipmunk directly, same
// run. The jointed cases pin each box to the one before it in its row, so
// that the world's look at every joint before a step is measured too. Both
// sides build the same chipmunk objects in the same order (shapes, masses
// and moments as the engine makes them), so they do the same work: before
// the cases run, one run of each is checked to end with every box in the
// same place, inside the box. The layer's case puts the boxes' nodes on a
// layer of the scene (where the world reads and writes them through the
// layer's transform) against the same space on chipmunk. The node setter's
// case gives bodies to nodes and takes them away, against the same adds and
// removals on chipmunk.
#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"

using namespace cocos2d;

namespace {

constexpr int kBodies = 1000;
constexpr int kFrames = 600;
constexpr float kDt = 1.0f / 60;
constexpr float kBox = 8;
// Exact in a float, so both sides hand chipmunk the same mass.
constexpr float kDensity = 0.125f;
constexpr float kRestitution = 0.0f;
constexpr float kFriction = 0.5f;
constexpr float kEdgeFriction = 1.0f;
// The floor and the walls the boxes fall between (a 2-unit gap to the wall).
constexpr float kLeft = -2, kRight = 502, kTop = 400;
const Vec2 kEdges[][2] = {{Vec2(kLeft, 0), Vec2(kRight, 0)},
                          {Vec2(kLeft, 0), Vec2(kLeft, kTop)},
                          {Vec2(kRight, 0), Vec2(kRight, kTop)}};

Vec2 startOf(int i)
{
    return Vec2(static_cast<float>(i % 50) * 10 + 5, 20 + static_cast<float>(i / 50) * 10);
}

// Each box pinned to the one before it in its row of 50, when `pinned`.
bool pinnedToPrevious(bool pinned, int i)
{
    return pinned && i % 50 != 0;
}

// A box's corners in the order the engine's box shape has them.
std::vector<cpVect> boxCorners()
{
    const cpFloat h = kBox / 2;
    return {cpv(-h, -h), cpv(h, -h), cpv(h, h), cpv(-h, h)};
}

// One run on chipmunk directly; the boxes' last positions into `ends` when given.
void runChipmunkDirectOnce(bool pinned, std::vector<Vec2>* ends)
{
    cpSpace* space = cpSpaceNew();
    cpSpaceSetIterations(space, 10);
    cpSpaceSetGravity(space, cpv(0, -98));
    std::vector<cpBody*> bodies;
    std::vector<cpShape*> shapes;
    std::vector<cpConstraint*> pins;
    for (const auto& edge : kEdges) {
        cpBody* body = cpSpaceAddBody(space, cpBodyNewStatic());
        cpShape* shape = cpSpaceAddShape(space, cpSegmentShapeNew(body, cpv(edge[0].x, edge[0].y),
                                                                  cpv(edge[1].x, edge[1].y), 0));
        cpShapeSetFriction(shape, kEdgeFriction);
        bodies.push_back(body);
        shapes.push_back(shape);
    }
    const std::vector<cpVect> corners = boxCorners();
    const float mass = kDensity * kBox * kBox;
    const auto moment = static_cast<float>(cpMomentForPoly(mass, 4, corners.data(), cpvzero, 0));
    cpBody* previous = nullptr;
    for (int i = 0; i < kBodies; ++i) {
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(mass, moment));
        const Vec2 p = startOf(i);
        cpBodySetPosition(body, cpv(p.x, p.y));
        cpShape* shape = cpSpaceAddShape(space, cpPolyShapeNewRaw(body, 4, corners.data(), 0));
        cpShapeSetElasticity(shape, kRestitution);
        cpShapeSetFriction(shape, kFriction);
        if (pinnedToPrevious(pinned, i))
            pins.push_back(cpSpaceAddConstraint(space, cpPivotJointNew(previous, body, cpv(p.x - 5, p.y))));
        bodies.push_back(body);
        shapes.push_back(shape);
        previous = body;
    }
    for (int f = 0; f < kFrames; ++f)
        cpSpaceStep(space, kDt);
    benchmark::DoNotOptimize(cpBodyGetPosition(bodies.back()));
    if (ends) {
        for (size_t i = std::size(kEdges); i < bodies.size(); ++i) {
            const cpVect p = cpBodyGetPosition(bodies[i]);
            ends->emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
    }
    for (cpConstraint* pin : pins)
        cpConstraintFree(pin);
    for (cpShape* shape : shapes)
        cpShapeFree(shape);
    for (cpBody* body : bodies)
        cpBodyFree(body);
    cpSpaceFree(space);
}

// The same through the engine's world; the boxes' nodes on a layer of the
// scene when `inLayer`.
void runPhysicsWorldOnce(bool pinned, std::vector<Vec2>* ends, bool inLayer = false)
{
    Scene* scene = physics::createSceneWithPhysics();
    scene->retain();
    scene->onEnter();
    PhysicsWorld* world = physics::worldOf(scene);
    world->setGravity(Vec2(0, -98));
    for (const auto& edge : kEdges) {
        Node* node = Node::create();
        physics::setBody(node, PhysicsBody::createEdgeSegment(edge[0], edge[1], PhysicsMaterial(0, 0, kEdgeFriction), 0));
        scene->addChild(node);
    }
    Node* holder = scene;
    if (inLayer) {
        holder = Node::create();
        scene->addChild(holder);
    }
    const PhysicsMaterial material(kDensity, kRestitution, kFriction);
    std::vector<PhysicsBody*> boxes;
    for (int i = 0; i < kBodies; ++i) {
        Node* node = Node::create();
        node->setPosition(startOf(i));
        PhysicsBody* body = PhysicsBody::createBox(Size(kBox, kBox), material);
        physics::setBody(node, body);
        holder->addChild(node);
        if (pinnedToPrevious(pinned, i))
            world->addJoint(PhysicsJointPin::construct(boxes.back(), body, startOf(i) - Vec2(5, 0)));
        boxes.push_back(body);
    }
    for (int f = 0; f < kFrames; ++f)
        world->update(kDt);
    benchmark::DoNotOptimize(holder->getChildren().back()->getPosition());
    if (ends)
        for (PhysicsBody* body : boxes)
            ends->push_back(body->getPosition());
    scene->onExit();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// The node setter: 1 000 boxes given to their nodes on a running physics
// scene, then taken away, kGiveAndTakeRounds times, against the same adds
// and removals of bodies and shapes on chipmunk's space directly.
constexpr int kGiveAndTakeRounds = 20;

void giveAndTakeThroughNodes()
{
    Scene* scene = physics::createSceneWithPhysics();
    scene->retain();
    scene->onEnter();
    const PhysicsMaterial material(kDensity, kRestitution, kFriction);
    std::vector<Node*> nodes;
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < kBodies; ++i) {
        Node* node = Node::create();
        node->setPosition(startOf(i));
        scene->addChild(node);
        nodes.push_back(node);
        PhysicsBody* body = PhysicsBody::createBox(Size(kBox, kBox), material);
        body->retain();
        bodies.push_back(body);
    }
    for (int round = 0; round < kGiveAndTakeRounds; ++round) {
        for (int i = 0; i < kBodies; ++i)
            physics::setBody(nodes[i], bodies[i]);
        for (int i = 0; i < kBodies; ++i)
            physics::setBody(nodes[i], nullptr);
    }
    benchmark::DoNotOptimize(physics::worldOf(scene)->getAllBodies().size());
    for (PhysicsBody* body : bodies)
        body->release();
    scene->onExit();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void giveAndTakeOnChipmunk()
{
    cpSpace* space = cpSpaceNew();
    cpSpaceSetIterations(space, 10);
    const std::vector<cpVect> corners = boxCorners();
    const float mass = kDensity * kBox * kBox;
    const auto moment = static_cast<float>(cpMomentForPoly(mass, 4, corners.data(), cpvzero, 0));
    std::vector<cpBody*> bodies;
    std::vector<cpShape*> shapes;
    for (int i = 0; i < kBodies; ++i) {
        cpBody* body = cpBodyNew(mass, moment);
        const Vec2 p = startOf(i);
        cpBodySetPosition(body, cpv(p.x, p.y));
        cpShape* shape = cpPolyShapeNewRaw(body, 4, corners.data(), 0);
        cpShapeSetElasticity(shape, kRestitution);
        cpShapeSetFriction(shape, kFriction);
        bodies.push_back(body);
        shapes.push_back(shape);
    }
    for (int round = 0; round < kGiveAndTakeRounds; ++round) {
        for (int i = 0; i < kBodies; ++i) {
            cpSpaceAddBody(space, bodies[i]);
            cpSpaceAddShape(space, shapes[i]);
        }
        for (int i = 0; i < kBodies; ++i) {
            cpSpaceRemoveShape(space, shapes[i]);
            cpSpaceRemoveBody(space, bodies[i]);
        }
    }
    benchmark::DoNotOptimize(cpSpaceGetCurrentTimeStep(space));
    for (cpShape* shape : shapes)
        cpShapeFree(shape);
    for (cpBody* body : bodies)
        cpBodyFree(body);
    cpSpaceFree(space);
}

void BM_GiveAndTakeThroughNodes(benchmark::State& state)
{
    for (auto _ : state)
        giveAndTakeThroughNodes();
}

void BM_GiveAndTakeOnChipmunk(benchmark::State& state)
{
    for (auto _ : state)
        giveAndTakeOnChipmunk();
}

void runChipmunkDirect(benchmark::State& state, bool pinned)
{
    for (auto _ : state)
        runChipmunkDirectOnce(pinned, nullptr);
}

void runPhysicsWorld(benchmark::State& state, bool pinned, bool inLayer = false)
{
    for (auto _ : state)
        runPhysicsWorldOnce(pinned, nullptr, inLayer);
}

// Both sides end with every box in the same place (to a float's rounding),
// inside the box of floor and walls: otherwise they did different work.
bool bothSidesEndAlike()
{
    bool alike = true;
    for (const auto& [pinned, inLayer] : {std::pair(false, false), std::pair(true, false), std::pair(false, true)}) {
        std::vector<Vec2> direct, world;
        runChipmunkDirectOnce(pinned, &direct);
        runPhysicsWorldOnce(pinned, &world, inLayer);
        float apart = 0;
        int outside = 0;
        for (size_t i = 0; i < direct.size() && i < world.size(); ++i) {
            apart = std::max(apart, direct[i].distance(world[i]));
            for (const Vec2& p : {direct[i], world[i]})
                outside += !(p.x > kLeft && p.x < kRight && p.y > 0 && p.y < kTop);
        }
        std::printf("physics%s: the world's boxes end at most %g from chipmunk's; %d outside the box\n",
                    pinned ? " with joints" : inLayer ? " on a layer" : "", static_cast<double>(apart), outside);
        alike = alike && direct.size() == world.size() && apart < 0.01f && outside == 0;
    }
    return alike;
}

void BM_ChipmunkDirect(benchmark::State& state)
{
    runChipmunkDirect(state, false);
}

void BM_PhysicsWorld(benchmark::State& state)
{
    runPhysicsWorld(state, false);
}

void BM_PhysicsWorldInLayer(benchmark::State& state)
{
    runPhysicsWorld(state, false, true);
}

void BM_ChipmunkDirectJoints(benchmark::State& state)
{
    runChipmunkDirect(state, true);
}

void BM_PhysicsWorldJoints(benchmark::State& state)
{
    runPhysicsWorld(state, true);
}

#define PHYSICS_BENCHMARK(name)                                                                                    \
    BENCHMARK(name)                                                                                                \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1)                                                                                            \
        ->Repetitions(7)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)
PHYSICS_BENCHMARK(BM_ChipmunkDirect);
PHYSICS_BENCHMARK(BM_PhysicsWorld);
PHYSICS_BENCHMARK(BM_PhysicsWorldInLayer);
PHYSICS_BENCHMARK(BM_ChipmunkDirectJoints);
PHYSICS_BENCHMARK(BM_PhysicsWorldJoints);
PHYSICS_BENCHMARK(BM_GiveAndTakeOnChipmunk);
PHYSICS_BENCHMARK(BM_GiveAndTakeThroughNodes);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    if (!bothSidesEndAlike()) {
        std::fprintf(stderr, "physics: the world and chipmunk's space end apart: their figures would not compare\n");
        return 1;
    }
    return bench::runInterleaved(argc, argv,
                                 {{"BM_PhysicsWorld", "BM_ChipmunkDirect"},
                                  {"BM_PhysicsWorldInLayer", "BM_ChipmunkDirect"},
                                  {"BM_PhysicsWorldJoints", "BM_ChipmunkDirectJoints"},
                                  {"BM_GiveAndTakeThroughNodes", "BM_GiveAndTakeOnChipmunk"}});
}
