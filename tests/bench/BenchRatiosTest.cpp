// The ratios the benchmark programs print: both sides of a ratio in the same
// unit, whatever unit each case reports in, for every statistic named.

#include "BenchRatios.h"

#include <gtest/gtest.h>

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
        {"microseconds against milliseconds", benchmark::kMicrosecond, 5e-6, benchmark::kMillisecond, 2e-3, "0.00"},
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

} // namespace
