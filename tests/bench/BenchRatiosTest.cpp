// The ratios the benchmark programs print: both sides of a ratio in the same
// unit, whatever unit each case reports in, for every statistic named.

#include "BenchRatios.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using BenchRun = benchmark::BenchmarkReporter::Run;

// One aggregate row of a case: `seconds` of wall time (and half as much CPU
// time) per iteration, reported in `unit`.
BenchRun aggregate(const char* name, const char* statistic, double seconds, benchmark::TimeUnit unit)
{
    BenchRun run;
    run.run_name.function_name = name;
    run.run_type = BenchRun::RT_Aggregate;
    run.aggregate_name = statistic;
    run.iterations = 4;
    run.time_unit = unit;
    run.real_accumulated_time = seconds * 4;
    run.cpu_accumulated_time = seconds * 2;
    return run;
}

// The "ratio" lines the reporter prints after the runs.
std::vector<std::string> ratioLines(bench::RatioReporter& reporter, const std::vector<std::vector<BenchRun>>& cases)
{
    std::ostringstream out;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    for (const std::vector<BenchRun>& runs : cases)
        reporter.ReportRuns(runs);
    reporter.Finalize();
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    // The console rows before them may end in a colour code.
    for (std::string line; std::getline(text, line);)
        if (line.find("ratio (") != std::string::npos)
            lines.push_back(line.substr(line.find("ratio (")));
    return lines;
}

TEST(BenchRatiosTest, RatiosOfCasesInDifferentUnitsAreTakenInOneUnit)
{
    struct Case
    {
        const char* name;
        benchmark::TimeUnit measuredUnit;
        double measuredSeconds;
        benchmark::TimeUnit baselineUnit;
        double baselineSeconds;
        const char* ratio;
    };
    const Case cases[] = {
        {"milliseconds against nanoseconds", benchmark::kMillisecond, 1e-3, benchmark::kNanosecond, 3e-6, "333.33"},
        {"microseconds against milliseconds", benchmark::kMicrosecond, 5e-6, benchmark::kMillisecond, 2e-3, "0.0025"},
        {"microseconds against seconds", benchmark::kMicrosecond, 5e-3, benchmark::kSecond, 2e-3, "2.50"},
        {"one unit", benchmark::kNanosecond, 8e-9, benchmark::kNanosecond, 2e-9, "4.00"},
    };
    for (const Case& c : cases) {
        bench::RatioReporter reporter({{"BM_Measured", "BM_Baseline"}}, {"min", "median", "max"});
        std::vector<std::vector<BenchRun>> runs(2);
        for (const char* statistic : {"min", "median", "max"}) {
            runs[0].push_back(aggregate("BM_Measured", statistic, c.measuredSeconds, c.measuredUnit));
            runs[1].push_back(aggregate("BM_Baseline", statistic, c.baselineSeconds, c.baselineUnit));
        }
        const std::string values = std::string(" = ") + c.ratio + " wall time, " + c.ratio + " CPU time";
        EXPECT_EQ(ratioLines(reporter, runs), (std::vector<std::string>{
                                                  "ratio (min) BM_Measured / BM_Baseline" + values,
                                                  "ratio (median) BM_Measured / BM_Baseline" + values,
                                                  "ratio (max) BM_Measured / BM_Baseline" + values,
                                              }))
            << c.name;
    }
}

// Each statistic pairs with the same statistic of the baseline, and a pair
// whose baseline did not run prints nothing.
TEST(BenchRatiosTest, EachStatisticPairsWithItsOwn)
{
    bench::RatioReporter reporter({{"BM_Measured", "BM_Baseline"}, {"BM_Measured", "BM_Missing"}},
                                  {"min", "median", "max"});
    const std::vector<std::vector<BenchRun>> runs = {
        {aggregate("BM_Measured", "min", 2e-3, benchmark::kMillisecond),
         aggregate("BM_Measured", "median", 3e-3, benchmark::kMillisecond),
         aggregate("BM_Measured", "max", 9e-3, benchmark::kMillisecond)},
        {aggregate("BM_Baseline", "min", 1e-3, benchmark::kMicrosecond),
         aggregate("BM_Baseline", "median", 1e-3, benchmark::kMicrosecond),
         aggregate("BM_Baseline", "max", 3e-3, benchmark::kMicrosecond)},
    };
    EXPECT_EQ(ratioLines(reporter, runs), (std::vector<std::string>{
                                              "ratio (min) BM_Measured / BM_Baseline = 2.00 wall time, 2.00 CPU time",
                                              "ratio (median) BM_Measured / BM_Baseline = 3.00 wall time, 3.00 CPU time",
                                              "ratio (max) BM_Measured / BM_Baseline = 3.00 wall time, 3.00 CPU time",
                                          }));
}

// A program whose measured cases report one moment of a longer iteration
// compares wall time alone: no CPU ratio is printed.
TEST(BenchRatiosTest, WallTimeAloneWhenCpuTimesAreNotCompared)
{
    bench::RatioReporter reporter({{"BM_Measured", "BM_Baseline"}}, {"min", "max"}, bench::CpuRatios::NotCompared);
    const std::vector<std::vector<BenchRun>> runs = {
        {aggregate("BM_Measured", "min", 2e-3, benchmark::kMillisecond),
         aggregate("BM_Measured", "max", 6e-3, benchmark::kMillisecond)},
        {aggregate("BM_Baseline", "min", 1e-3, benchmark::kMillisecond),
         aggregate("BM_Baseline", "max", 2e-3, benchmark::kMillisecond)},
    };
    EXPECT_EQ(ratioLines(reporter, runs), (std::vector<std::string>{
                                              "ratio (min) BM_Measured / BM_Baseline = 2.00 wall time",
                                              "ratio (max) BM_Measured / BM_Baseline = 3.00 wall time",
                                          }));
}

// A ratio too small for two decimals keeps two significant digits; a
// baseline without CPU time gives no CPU ratio rather than 0.
TEST(BenchRatiosTest, SmallRatiosReadAsWhatTheyAre)
{
    struct Case
    {
        double measuredSeconds;
        double baselineCpuSeconds;
        const char* line;
    };
    const Case cases[] = {
        {1.4e-6, 1e-3, "ratio (min) BM_Measured / BM_Baseline = 0.0014 wall time, 0.0014 CPU time"},
        {1e-2, 1e-3, "ratio (min) BM_Measured / BM_Baseline = 10.00 wall time, 10.00 CPU time"},
        {1e-2, 0, "ratio (min) BM_Measured / BM_Baseline = 10.00 wall time, n/a CPU time"},
    };
    for (const Case& c : cases) {
        bench::RatioReporter reporter({{"BM_Measured", "BM_Baseline"}}, {"min"});
        BenchRun baseline = aggregate("BM_Baseline", "min", 1e-3, benchmark::kMillisecond);
        baseline.cpu_accumulated_time = c.baselineCpuSeconds * 2;
        const std::vector<std::vector<BenchRun>> runs = {
            {aggregate("BM_Measured", "min", c.measuredSeconds, benchmark::kMillisecond)}, {baseline}};
        EXPECT_EQ(ratioLines(reporter, runs), std::vector<std::string>{c.line}) << c.measuredSeconds;
    }
}

// Burns `seconds` of CPU time in a child process and waits for it.
void childBurns(double seconds)
{
    const pid_t child = fork();
    if (child == 0) {
        timespec used{};
        do
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        while (static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9 < seconds);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// A case whose work runs in child processes: its CPU time, shown and
// compared, is its children's too. The calling thread only waits, so before
// the children were counted the CPU ratio read close to 0.
TEST(BenchRatiosTest, ChildProcessesCountInTheirCaseCpuTime)
{
    // Long enough that a fork's own cost (large under a sanitizer) stays small beside it.
    constexpr double kChildSeconds = 0.1;
    benchmark::RegisterBenchmark("BM_Children",
                                 [](benchmark::State& state) {
                                     bench::ChildrenCpuTime children(state);
                                     for (auto _ : state)
                                         childBurns(kChildSeconds);
                                 })
        ->Iterations(2)
        ->Repetitions(2)
        ->ComputeStatistics("min", bench::fastest)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Burn",
                                 [](benchmark::State& state) {
                                     for (auto _ : state) {
                                         timespec start{}, now{};
                                         clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
                                         do
                                             clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                                         while ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9 <
                                                kChildSeconds);
                                     }
                                 })
        ->Iterations(2)
        ->Repetitions(2)
        ->ComputeStatistics("min", bench::fastest)
        ->ReportAggregatesOnly(true);
    bench::RatioReporter reporter({{"BM_Children", "BM_Burn"}}, {"min"});
    std::ostringstream out;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string text = out.str();
    const size_t at = text.find("ratio (min) BM_Children / BM_Burn = ");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t cpu = text.find(" wall time, ", at) + std::string(" wall time, ").size();
    // Both burn the same CPU time an iteration; the child's start and end add
    // a little. Counted twice, it would read 2 or more.
    const double ratio = std::stod(text.substr(cpu));
    EXPECT_GT(ratio, 0.9) << text;
    EXPECT_LT(ratio, 1.8) << text;
    EXPECT_EQ(text.find(bench::kChildrenCpuCounter), std::string::npos) << "the counter is shown as CPU time";
}

} // namespace
