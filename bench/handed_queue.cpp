// The queue of functions other threads hand the main thread: a frame's
// worth of functions from one source or from sixteen, handed and then run
// by one scheduler update with its time share measured (as a game runs),
// against a baseline measured in the same run: the same functions through a
// plain locked deque, handed and then taken one at a time under the lock.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"

using namespace cocos2d;

namespace {

constexpr int kFunctions = 4096;

#define HANDED_QUEUE_BENCHMARK(name)                                                                            \
    BENCHMARK(name)                                                                                             \
        ->Arg(1)                                                                                                \
        ->Arg(16)                                                                                               \
        ->Unit(benchmark::kMicrosecond)                                                                         \
        ->Repetitions(9)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)

void BM_LockedDeque(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFunctions; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back([&ran] { ++ran; });
        }
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (queue.empty())
                    break;
                next = std::move(queue.front());
                queue.pop_front();
            }
            next();
        }
        benchmark::DoNotOptimize(ran);
    }
}
HANDED_QUEUE_BENCHMARK(BM_LockedDeque);

void BM_SchedulerHandedQueue(benchmark::State& state)
{
    const int sources = int(state.range(0));
    auto* scheduler = new Scheduler();
    scheduler->setQueuedTimePerUpdate(std::chrono::minutes(1)); // the budget alone ends the share
    int ran = 0;
    int source[16] = {};
    for (auto _ : state) {
        for (int i = 0; i < kFunctions; ++i)
            scheduler->performFunctionInCocosThread([&ran] { ++ran; }, 0, &source[i % sources]);
        scheduler->update(0.0f);
        benchmark::DoNotOptimize(ran);
    }
    scheduler->release();
}
HANDED_QUEUE_BENCHMARK(BM_SchedulerHandedQueue);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_SchedulerHandedQueue/1", "BM_LockedDeque/1"},
                                  {"BM_SchedulerHandedQueue/16", "BM_LockedDeque/16"}});
}
