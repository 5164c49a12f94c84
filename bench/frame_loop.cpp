// Frame loop cost: one director frame over 10 000 nodes with 1 000 running
// actions, one touch through 1 000 listeners, and one update running 64
// functions handed to the main thread, each against a baseline measured in
// the same run (the bare work of the same size: a matrix per node, a loop
// over 1 000 callbacks, 64 functions stored and called).
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <functional>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/cocos2d.h"

using namespace cocos2d;

namespace {

// The node count is 100 groups of one branch and 99 leaves; the scene itself is not counted.
constexpr int kNodes = 10000;
constexpr int kActions = 1000;
constexpr int kListeners = 1000;

#define FRAME_LOOP_BENCHMARK(name, unit)                                                                        \
    BENCHMARK(name)                                                                                             \
        ->MeasureProcessCPUTime()                                                                               \
        ->Unit(unit)                                                                                            \
        ->UseRealTime()                                                                                         \
        ->Repetitions(9)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)

// A scene of 100 branches with 99 leaves each; every tenth leaf moves forever.
Scene* buildScene()
{
    // The scene is returned autoreleased and not retained, so the caller has to hand it to an
    // owner before the pool is next cleared.
    Scene* scene = Scene::create();
    int made = 0, moving = 0;
    while (made < kNodes) {
        Node* branch = Node::create();
        branch->setPosition(static_cast<float>(made % 480), static_cast<float>(made % 320));
        scene->addChild(branch);
        ++made;
        // Both counters advance together, and made goes on from the branch: the first branch is
        // number 0 and its leaves are 1 to 99, so the next branch is number 100. The second
        // condition stops the leaves at kNodes even if that is no multiple of 100.
        for (int i = 0; i < 99 && made < kNodes; ++i, ++made) {
            Node* leaf = Node::create();
            leaf->setPosition(static_cast<float>(i), static_cast<float>(i));
            leaf->setContentSize(Size(10, 10));
            branch->addChild(leaf);
            if (made % 10 == 0 && moving < kActions) {
                // Five units right in half a second, then five back, so a leaf ends each cycle
                // where it began. At 1/60 second a frame that is 30 frames each way, and the scene
                // keeps the same shape however long the benchmark runs.
                leaf->runAction(RepeatForever::create(Sequence::create(MoveBy::create(0.5f, Vec2(5, 0)),
                                                                       MoveBy::create(0.5f, Vec2(-5, 0)))));
                ++moving;
            }
        }
    }
    return scene;
}

// Sets the view before the scene starts, then runs one frame. That frame is where the scene
// becomes the running one, so the cost of entering it stays out of the callers' timed loops.
void startDirector(Scene* scene)
{
    Director* director = Director::getInstance();
    director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 480, 320)));
    director->runWithScene(scene);
    director->mainLoop(1.0f / 60);
}

// The bare per-frame work: one matrix product per node, one step per action.
void BM_BareFrameWork(benchmark::State& state)
{
    // Only the world matrices are written in the loop; the local ones are filled once beforehand,
    // as nodes that do not move would have them.
    std::vector<Mat4> local(kNodes), world(kNodes);
    for (int i = 0; i < kNodes; ++i)
        Mat4::createTranslation(static_cast<float>(i % 480), static_cast<float>(i % 320), 0, &local[i]);
    std::vector<Vec2> positions(kActions);
    for (auto _ : state) {
        // Integer division finds the branch's slot: node 257 reads world[200]. Going upwards
        // through the indexes means a branch is computed before its leaves use it.
        for (int i = 0; i < kNodes; ++i)
            Mat4::multiply(world[i / 100 * 100], local[i], &world[i]);
        for (Vec2& p : positions)
            p.x += 0.1f;
        // Makes the compiler treat the arrays as used; otherwise it could drop the loops, whose
        // results nothing reads.
        benchmark::DoNotOptimize(world.data());
        benchmark::DoNotOptimize(positions.data());
    }
    // The count is divided by the elapsed time, so passes of 2 ms each show as 500.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
FRAME_LOOP_BENCHMARK(BM_BareFrameWork, benchmark::kMillisecond);

void BM_MainLoopFrame(benchmark::State& state)
{
    // The director takes the scene over at once, which is why no reference is kept here.
    startDirector(buildScene());
    Director* director = Director::getInstance();
    for (auto _ : state)
        director->mainLoop(1.0f / 60);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The library calls this function several times, and runWithScene expects a director with no
    // scene running. Destroying the instance makes the next getInstance() start afresh; clearing
    // the pool then drops what is still waiting there.
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}
FRAME_LOOP_BENCHMARK(BM_MainLoopFrame, benchmark::kMillisecond);

// The bare dispatch: two loops (the touch's beginning and end) over 1 000
// callbacks that do not claim it.
void BM_BareCallbacks(benchmark::State& state)
{
    // One lambda is copied into every slot. The touch below has ID 0, so the test is false, the
    // break is never taken, and an iteration makes 2 * 1 000 calls.
    std::vector<std::function<bool(Touch*, Event*)>> callbacks(kListeners,
                                                               [](Touch* t, Event*) { return t->getID() < 0; });
    Touch touch;
    touch.setTouchInfo(0, 1, 1);
    for (auto _ : state)
        for (int phase = 0; phase < 2; ++phase)
            for (auto& cb : callbacks)
                if (cb(&touch, nullptr))
                    break;
}
FRAME_LOOP_BENCHMARK(BM_BareCallbacks, benchmark::kMicrosecond);

void BM_TouchThroughListeners(benchmark::State& state)
{
    Scene* scene = Scene::create();
    for (int i = 0; i < kListeners; ++i) {
        Node* node = Node::create();
        // Spreads the nodes over seven z orders, 0 to 6, so the order of the listeners is not
        // simply the order of adding: node 6 gets 6, node 7 gets 0 again.
        scene->addChild(node, i % 7);
        auto* listener = EventListenerTouchOneByOne::create();
        // Returning false leaves the touch free for the next listener, so the beginning visits
        // them all. Since none has claimed it, there is no listener to tell of its end.
        listener->onTouchBegan = [](Touch* t, Event*) { return t->getID() < 0; }; // nobody claims
        // This getInstance() may be what creates the director. startDirector must then find the
        // same instance, so it must not be destroyed in between.
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    }
    // Has to come before the first touch: listeners tied to a node stay paused until the node has
    // entered a running scene.
    startDirector(scene);
    GLView* view = Director::getInstance()->getOpenGLView();
    // The same ID is used for the beginning and the end, which pairs them, so no touch is left
    // down when the next iteration begins.
    intptr_t id[] = {1};
    float x[] = {10}, y[] = {10};
    // Each iteration dispatches twice: the touch begins and ends.
    for (auto _ : state) {
        view->handleTouchesBegin(1, id, x, y);
        view->handleTouchesEnd(1, id, x, y);
    }
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}
FRAME_LOOP_BENCHMARK(BM_TouchThroughListeners, benchmark::kMicrosecond);

constexpr int kQueued = 64;

// The bare hand-over: the functions stored in a vector, then called.
void BM_BareQueuedCalls(benchmark::State& state)
{
    int ran = 0;
    std::vector<std::function<void()>> functions;
    for (auto _ : state) {
        for (int i = 0; i < kQueued; ++i)
            functions.push_back([&ran] { ++ran; });
        // The swap leaves functions empty and without storage, so each iteration pays for growing
        // the vector again. It also means that a function added during the calls would not disturb
        // the vector being walked.
        std::vector<std::function<void()>> running;
        running.swap(functions);
        for (const auto& function : running)
            function();
        benchmark::DoNotOptimize(ran);
    }
}
FRAME_LOOP_BENCHMARK(BM_BareQueuedCalls, benchmark::kMicrosecond);

// The same functions through the scheduler's queue and one update.
void BM_QueuedFunctionsUpdate(benchmark::State& state)
{
    // A scheduler of its own, apart from the director's, so update() has no other work to do. The
    // reference from new is given back at the end, while ran, which the queued functions refer to,
    // is still alive.
    auto* scheduler = new Scheduler();
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < kQueued; ++i)
            scheduler->performFunctionInCocosThread([&ran] { ++ran; });
        scheduler->update(1.0f / 60);
        benchmark::DoNotOptimize(ran);
    }
    scheduler->release();
}
FRAME_LOOP_BENCHMARK(BM_QueuedFunctionsUpdate, benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Each pair is the engine's path first, then the bare work of the same size.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_MainLoopFrame", "BM_BareFrameWork"},
                                  {"BM_TouchThroughListeners", "BM_BareCallbacks"},
                                  {"BM_QueuedFunctionsUpdate", "BM_BareQueuedCalls"}});
}
