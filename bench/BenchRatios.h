#pragma once

// What every benchmark program shares: the "fastest run" and "slowest run"
// statistics, a reporter that prints each measured case as a ratio to its
// baseline from the same run, and the main that runs the cases' repetitions
// interleaved.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The fastest of several runs: other work on a shared machine only ever adds
// time, so the minimum is the steadiest figure to compare.
inline double fastest(const std::vector<double>& times)
{
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// The slowest of several runs, for the spread of a ratio.
inline double slowest(const std::vector<double>& times)
{
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

using RatioPair = std::pair<std::string, std::string>; // measured, baseline

// A ratio with two decimals, or, below 0.01, with two significant digits, so
// that a small ratio reads as what it is rather than as 0.00.
inline std::string formatRatio(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, ratio >= 0.01 || ratio == 0 ? "%.2f" : "%.2g", ratio);
    return text;
}

// The counter that carries a case's children's CPU time (see ChildrenCpuTime).
constexpr const char* kChildrenCpuCounter = "children_cpu";

// CPU time, user and system, of the child processes this one has waited for.
inline double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Google Benchmark's CPU time is the calling thread's. A case whose work runs
// on other threads registers with MeasureProcessCPUTime(); one whose work
// runs in child processes also declares this just before its loop: at its
// end it records the children's CPU time per iteration, which the reporter
// adds to the case's CPU time.
class ChildrenCpuTime
{
public:
    explicit ChildrenCpuTime(benchmark::State& state) : state_(state), start_(childrenCpuSeconds()) {}
    ~ChildrenCpuTime()
    {
        state_.counters[kChildrenCpuCounter] =
            benchmark::Counter(childrenCpuSeconds() - start_, benchmark::Counter::kAvgIterations);
    }
    ChildrenCpuTime(const ChildrenCpuTime&) = delete;
    ChildrenCpuTime& operator=(const ChildrenCpuTime&) = delete;

private:
    benchmark::State& state_;
    double start_;
};

// After the console output, prints for every pair and every named aggregate
// statistic "ratio (<statistic>) measured / baseline = x wall time, y CPU
// time": always the same statistic on both sides (the fastest run against the
// fastest run, the median against the median, the slowest against the
// slowest), of times taken in seconds whatever unit each case reports in.
// A case timed by hand (UseManualTime) has its hand-measured time as its wall
// time. A case that counts its children's CPU time (ChildrenCpuTime) shows
// and compares it as part of its CPU time.
//
// Rates (items/s, bytes/s and other rate counters) go through the same
// statistic as the times, so the "min" row would show the lowest rate, that
// is the slowest run. The reporter shows in the "min" row the highest rate
// and in the "max" row the lowest, so each row describes one kind of run; a
// "min" row without a "max" row beside it loses its rates.
// Whether the ratios compare CPU time too. A program whose measured cases
// do more than their baseline outside the time they report (a manual time
// that is one moment of a longer iteration) prints the wall ratio alone:
// CPU time counts the whole iteration.
enum class CpuRatios
{
    Compared,
    NotCompared
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter(std::vector<RatioPair> pairs, std::vector<std::string> statistics,
                  CpuRatios cpuRatios = CpuRatios::Compared)
        : pairs_(std::move(pairs)), statistics_(std::move(statistics)), cpuRatios_(cpuRatios)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown = runs;
        ratesOfTheRun(shown);
        childrenInCpuTime(shown);
        ConsoleReporter::ReportRuns(shown);
        for (const Run& run : shown)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate) {
                // Each case reports in its own unit: both sides of a ratio in seconds.
                const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
                times_[run.aggregate_name][NameOf(run)] = {run.GetAdjustedRealTime() / perSecond,
                                                           run.GetAdjustedCPUTime() / perSecond};
            }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        if (ratesSwapped_)
            out << "rates: the min row shows the fastest run's (the highest), the max row the slowest run's\n";
        char line[512];
        for (const std::string& statistic : statistics_) {
            const auto& times = times_[statistic];
            for (const RatioPair& pair : pairs_) {
                auto measured = times.find(pair.first);
                auto base = times.find(pair.second);
                if (measured == times.end() || base == times.end() || !(base->second.wall > 0))
                    continue;
                const std::string wall = formatRatio(measured->second.wall / base->second.wall);
                if (cpuRatios_ == CpuRatios::NotCompared) {
                    std::snprintf(line, sizeof line, "ratio (%s) %s / %s = %s wall time\n", statistic.c_str(),
                                  pair.first.c_str(), pair.second.c_str(), wall.c_str());
                    out << line;
                    continue;
                }
                const std::string cpu =
                    base->second.cpu > 0 ? formatRatio(measured->second.cpu / base->second.cpu) : "n/a";
                std::snprintf(line, sizeof line, "ratio (%s) %s / %s = %s wall time, %s CPU time\n",
                              statistic.c_str(), pair.first.c_str(), pair.second.c_str(), wall.c_str(), cpu.c_str());
                out << line;
            }
        }
        out.flush();
    }

    // Adds a case's children's CPU time (seconds per iteration, aggregated
    // like the times) to its own, in repetitions and aggregates alike.
    static void childrenInCpuTime(std::vector<Run>& runs)
    {
        for (Run& run : runs) {
            auto children = run.counters.find(kChildrenCpuCounter);
            if (children == run.counters.end())
                continue;
            run.cpu_accumulated_time += children->second.value * static_cast<double>(run.iterations);
            run.counters.erase(children);
        }
    }

    // In one benchmark's aggregates, gives the "min" row the highest rates
    // and the "max" row the lowest (see above).
    void ratesOfTheRun(std::vector<Run>& runs)
    {
        Run* fastest = nullptr;
        Run* slowest = nullptr;
        for (Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate)
                continue;
            if (run.aggregate_name == "min")
                fastest = &run;
            else if (run.aggregate_name == "max")
                slowest = &run;
        }
        if (!fastest)
            return;
        for (auto& [name, counter] : fastest->counters) {
            if (!(counter.flags & benchmark::Counter::kIsRate))
                continue;
            auto other = slowest ? slowest->counters.find(name) : fastest->counters.end();
            if (slowest && other != slowest->counters.end()) {
                std::swap(counter.value, other->second.value);
                ratesSwapped_ = true;
            }
        }
        if (!slowest)
            for (auto it = fastest->counters.begin(); it != fastest->counters.end();)
                it = it->second.flags & benchmark::Counter::kIsRate ? fastest->counters.erase(it) : std::next(it);
    }

private:
    // "BM_Name" or, for a benchmark with arguments, "BM_Name/64".
    static std::string NameOf(const Run& run)
    {
        const auto& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    struct Seconds
    {
        double wall = 0;
        double cpu = 0;
    };

    std::vector<RatioPair> pairs_;
    std::vector<std::string> statistics_;
    CpuRatios cpuRatios_;
    std::map<std::string, std::map<std::string, Seconds>> times_; // statistic -> benchmark -> time
    bool ratesSwapped_ = false;
};

// The main of a benchmark program. Runs the registered benchmarks with their
// repetitions interleaved in random order, so that a slow spell of the
// shared machine falls on every case alike, and with a warm-up of each case
// before its first timed repetition, so that no case pays alone for the
// process's first use of a library, a context or a cache. Then prints the
// ratios of `pairs` for each statistic named. The command line can still set
// either flag.
inline int runInterleaved(int argc, char** argv, std::vector<RatioPair> pairs,
                          std::vector<std::string> statistics = {"min", "median", "max"},
                          CpuRatios cpuRatios = CpuRatios::Compared)
{
    std::vector<char*> args(argv, argv + argc);
    auto given = [&args](const char* flag) {
        for (char* arg : args)
            if (std::strncmp(arg, flag, std::strlen(flag)) == 0)
                return true;
        return false;
    };
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char warmUp[] = "--benchmark_min_warmup_time=0.05";
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleave);
    if (!given("--benchmark_min_warmup_time"))
        args.push_back(warmUp);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter(std::move(pairs), std::move(statistics), cpuRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
