// The README's word on the make entry points' JOBS and TEST_JOBS, tried
// with `make -n`, which prints the commands without running them (a
// recursive make still runs, printing its own).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/ChildProgram.h"
#include "support/TempDir.h"

namespace {

// What `make -n <arguments>` prints in the source folder.
std::string dryRun(const std::string& arguments)
{
    const ChildRun run = runChildProgram({"/bin/sh", "-c", "exec make -n -C '" ORVANE_SOURCE_DIR "' " + arguments},
                                         {}, {"MAKEFLAGS", "MFLAGS", "JOBS", "TEST_JOBS"}, std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode(), 0) << arguments << "\n" << run.output;
    return run.output;
}

std::string processors()
{
    const ChildRun run = runChildProgram({"/bin/sh", "-c", "exec nproc"}, {}, {}, std::chrono::seconds(10));
    return run.output.substr(0, run.output.find('\n'));
}

TEST(MakeEntryPoints, JobsSetsTheCompileJobsOfEveryBuildAndTwiceAsManyTestsAtOnce)
{
    TempDir folder;
    const std::string build = folder.file("build");
    const std::string cores = processors();
    ASSERT_FALSE(cores.empty());
    const struct
    {
        std::string arguments;
        std::string command;
    } cases[] = {
        {"build", "cmake --build " + build + " -j " + cores},
        {"build JOBS=3", "cmake --build " + build + " -j 3"},
        {"demo JOBS=3", "cmake --build " + build + " -j 3 --target Orvane Wendrel demo_server"},
        {"test JOBS=3", "cmake --build " + build + " -j 3"},
        {"test JOBS=3", "ctest --test-dir " + build + " --output-on-failure -j 6 --timeout 300"},
        {"test JOBS=3 TEST_JOBS=5", "ctest --test-dir " + build + " --output-on-failure -j 5 --timeout 300"},
        {"bench JOBS=3", "cmake --build " + build + " -j 3"},
        {"asan JOBS=3", "cmake --build build-asan -j 3"},
        {"asan JOBS=3", "ctest --test-dir build-asan --output-on-failure -j 6 --timeout 300"},
        {"tsan JOBS=3", "cmake --build build-tsan -j 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string printed = dryRun(c.arguments + " BUILD=" + build);
        EXPECT_NE(printed.find(c.command + "\n"), std::string::npos) << c.command << " in:\n" << printed;
    }
}

} // namespace
