// Scheduler timers: one update over 1 000 targets with a timer each (a tenth
// of them due every frame, the rest waiting for a second), against a
// baseline measured in the same run: the same clocks kept in a plain vector
// and the due ones called through a std::function.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <functional>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"

using namespace cocos2d;

namespace {

constexpr int kTimers = 1000;
constexpr float kFrame = 1.0f / 60;

#define SCHEDULER_BENCHMARK(name)                                                                               \
    BENCHMARK(name)                                                                                             \
        ->Unit(benchmark::kMicrosecond)                                                                         \
        ->Repetitions(9)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)

float intervalOf(int i)
{
    return i % 10 == 0 ? 0.0f : 1.0f;
}

void BM_BareTimers(benchmark::State& state)
{
    struct Clock
    {
        float elapsed = 0;
        float interval = 0;
        std::function<void(float)> call;
    };
    int ran = 0;
    std::vector<Clock> clocks(kTimers);
    for (int i = 0; i < kTimers; ++i)
        clocks[i] = {0.0f, intervalOf(i), [&ran](float) { ++ran; }};
    for (auto _ : state) {
        for (Clock& clock : clocks) {
            clock.elapsed += kFrame;
            if (clock.elapsed < clock.interval)
                continue;
            clock.elapsed = 0;
            clock.call(kFrame);
        }
        benchmark::DoNotOptimize(ran);
    }
}
SCHEDULER_BENCHMARK(BM_BareTimers);

void BM_SchedulerTimers(benchmark::State& state)
{
    auto* scheduler = new Scheduler();
    std::vector<int> targets(kTimers);
    int ran = 0;
    for (int i = 0; i < kTimers; ++i)
        scheduler->schedule([&ran](float) { ++ran; }, &targets[i], intervalOf(i), false, "bench");
    for (auto _ : state) {
        scheduler->update(kFrame);
        benchmark::DoNotOptimize(ran);
    }
    scheduler->release();
}
SCHEDULER_BENCHMARK(BM_SchedulerTimers);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv, {{"BM_SchedulerTimers", "BM_BareTimers"}});
}
