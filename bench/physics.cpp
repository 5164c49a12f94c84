// 1 000 boxes falling onto a floor for 600 frames: through the engine's
// physics world (bodies on nodes of a physics scene, kept in step both
// ways) against the same space built on chipmunk directly, same run. The
// jointed cases pin each box to the one before it in its row, so that the
// world's look at every joint before a step is measured too.
#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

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

Vec2 startOf(int i)
{
    return Vec2(static_cast<float>(i % 50) * 10 + 5, 20 + static_cast<float>(i / 50) * 10);
}

// Each box pinned to the one before it in its row of 50, when `pinned`.
bool pinnedToPrevious(bool pinned, int i)
{
    return pinned && i % 50 != 0;
}

void runChipmunkDirect(benchmark::State& state, bool pinned)
{
    for (auto _ : state) {
        cpSpace* space = cpSpaceNew();
        cpSpaceSetIterations(space, 10);
        cpSpaceSetGravity(space, cpv(0, -98));
        cpShape* floor = cpSegmentShapeNew(cpSpaceGetStaticBody(space), cpv(-100, 0), cpv(600, 0), 0);
        cpSpaceAddShape(space, floor);
        std::vector<cpBody*> bodies;
        std::vector<cpShape*> shapes;
        std::vector<cpConstraint*> pins;
        for (int i = 0; i < kBodies; ++i) {
            const cpFloat mass = 0.1 * kBox * kBox;
            cpBody* body = cpSpaceAddBody(space, cpBodyNew(mass, cpMomentForBox(mass, kBox, kBox)));
            const Vec2 p = startOf(i);
            cpBodySetPosition(body, cpv(p.x, p.y));
            cpShape* shape = cpSpaceAddShape(space, cpBoxShapeNew(body, kBox, kBox, 0));
            cpShapeSetElasticity(shape, 0.5);
            cpShapeSetFriction(shape, 0.5);
            if (pinnedToPrevious(pinned, i))
                pins.push_back(cpSpaceAddConstraint(space, cpPivotJointNew(bodies.back(), body, cpv(p.x - 5, p.y))));
            bodies.push_back(body);
            shapes.push_back(shape);
        }
        for (int f = 0; f < kFrames; ++f)
            cpSpaceStep(space, kDt);
        benchmark::DoNotOptimize(cpBodyGetPosition(bodies.back()));
        for (cpConstraint* pin : pins)
            cpConstraintFree(pin);
        for (cpShape* shape : shapes)
            cpShapeFree(shape);
        for (cpBody* body : bodies)
            cpBodyFree(body);
        cpShapeFree(floor);
        cpSpaceFree(space);
    }
}

void runPhysicsWorld(benchmark::State& state, bool pinned)
{
    for (auto _ : state) {
        Scene* scene = physics::createSceneWithPhysics();
        scene->retain();
        scene->onEnter();
        PhysicsWorld* world = physics::worldOf(scene);
        world->setGravity(Vec2(0, -98));
        Node* floor = Node::create();
        physics::setBody(floor, PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(600, 0), PhysicsMaterial(), 0));
        scene->addChild(floor);
        PhysicsBody* previous = nullptr;
        for (int i = 0; i < kBodies; ++i) {
            Node* node = Node::create();
            node->setPosition(startOf(i));
            PhysicsBody* body = PhysicsBody::createBox(Size(kBox, kBox));
            physics::setBody(node, body);
            scene->addChild(node);
            if (pinnedToPrevious(pinned, i))
                world->addJoint(PhysicsJointPin::construct(previous, body, startOf(i) - Vec2(5, 0)));
            previous = body;
        }
        for (int f = 0; f < kFrames; ++f)
            world->update(kDt);
        benchmark::DoNotOptimize(scene->getChildren().back()->getPosition());
        scene->onExit();
        scene->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

void BM_ChipmunkDirect(benchmark::State& state)
{
    runChipmunkDirect(state, false);
}

void BM_PhysicsWorld(benchmark::State& state)
{
    runPhysicsWorld(state, false);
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
PHYSICS_BENCHMARK(BM_ChipmunkDirectJoints);
PHYSICS_BENCHMARK(BM_PhysicsWorldJoints);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_PhysicsWorld", "BM_ChipmunkDirect"},
                                  {"BM_PhysicsWorldJoints", "BM_ChipmunkDirectJoints"}});
}
