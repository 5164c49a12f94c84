#pragma once

// What the binding benchmarks share: the "fastest run" statistic and a
// reporter that prints each measured call as a ratio to its baseline from the
// same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// After the console output, prints "ratio (<statistic>) measured / baseline = x"
// for every pair and every named aggregate statistic.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter(std::vector<RatioPair> pairs, std::vector<std::string> statistics)
        : pairs_(std::move(pairs)), statistics_(std::move(statistics))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate)
                times_[run.aggregate_name][NameOf(run)] = run.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const std::string& statistic : statistics_) {
            const auto& times = times_[statistic];
            for (const RatioPair& pair : pairs_) {
                auto measured = times.find(pair.first);
                auto base = times.find(pair.second);
                if (measured != times.end() && base != times.end() && base->second > 0)
                    std::printf("ratio (%s) %s / %s = %.2f\n", statistic.c_str(), pair.first.c_str(),
                                pair.second.c_str(), measured->second / base->second);
            }
        }
    }

private:
    // "BM_Name" or, for a benchmark with arguments, "BM_Name/64".
    static std::string NameOf(const Run& run)
    {
        const auto& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    std::vector<RatioPair> pairs_;
    std::vector<std::string> statistics_;
    std::map<std::string, std::map<std::string, double>> times_; // statistic -> benchmark -> time
};

// Runs the registered benchmarks with their repetitions interleaved in
// random order (unless the command line says otherwise), so that a slow
// spell of the shared machine falls on every case alike, and prints the
// ratios of `pairs` for the fastest and the median run.
inline int runInterleaved(int argc, char** argv, std::vector<RatioPair> pairs,
                          std::vector<std::string> statistics = {"min", "median"})
{
    std::vector<char*> args(argv, argv + argc);
    bool chosen = false;
    for (char* arg : args)
        chosen |= std::strncmp(arg, "--benchmark_enable_random_interleaving", 38) == 0;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!chosen)
        args.push_back(interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter(std::move(pairs), std::move(statistics));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
