// The README's word on the make entry points' JOBS and TEST_JOBS, tried
// with `make -n`, which prints the commands without running them (a
// recursive make still runs, printing its own).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Whether `printed` holds `command` as a whole command: the line may go on
// (a status kept, more commands), but not the command's last word.
bool printsCommand(const std::string& printed, const std::string& command)
{
    for (size_t at = printed.find(command); at != std::string::npos; at = printed.find(command, at + 1)) {
        const size_t end = at + command.size();
        if (end == printed.size() || printed[end] == '\n' || printed[end] == ' ')
            return true;
    }
    return false;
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
        // Both sanitizer runs go through every program, whatever failed before.
        {"asan JOBS=3", "bash scripts/run-test-programs.sh build-asan"},
        {"tsan JOBS=3", "bash scripts/run-test-programs.sh build-tsan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string printed = dryRun(c.arguments + " BUILD=" + build);
        EXPECT_TRUE(printsCommand(printed, c.command)) << c.command << " in:\n" << printed;
    }
}

// The program runs `make asan` and `make tsan` end with: one that fails
// stops none after it, and the end names every run that failed.
TEST(MakeEntryPoints, TestProgramRunsGoOnPastAFailureAndNameEveryOneThatFailed)
{
    TempDir build;
    const std::string log = build.file("runs.log");
    // Stand-ins for two areas' programs, each noting its run; the first fails.
    const auto program = [&](const std::string& area, int status) {
        const std::string path = build.write("tests/" + area + "/" + area + "_tests",
                                             "#!/bin/sh\necho \"" + area + " $*\" >>'" + log + "'\nexit " +
                                                 std::to_string(status) + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    program("encoding", 1);
    program("shell", 0);
    const ChildRun run = runChildProgram(
        {"/bin/bash", ORVANE_SOURCE_DIR "/scripts/run-test-programs.sh", build.path(), "--gtest_brief=1"},
        {{"SHUFFLE_SEEDS", "7 11"}, {"FAILED_FILE", build.file("failed.txt")}}, {"SHUFFLE_RUNS", "PROGRAMS"},
        std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode(), 1) << run.output;
    std::ifstream runs(log);
    const std::string ran((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ran, "encoding --gtest_shuffle --gtest_random_seed=7 --gtest_brief=1\n"
                   "encoding --gtest_shuffle --gtest_random_seed=11 --gtest_brief=1\n"
                   "shell --gtest_shuffle --gtest_random_seed=7 --gtest_brief=1\n"
                   "shell --gtest_shuffle --gtest_random_seed=11 --gtest_brief=1\n");
    EXPECT_NE(run.output.find("failed: encoding_tests (seed 7) encoding_tests (seed 11)\n"), std::string::npos)
        << run.output;
    std::ifstream failed(build.file("failed.txt"));
    const std::string named((std::istreambuf_iterator<char>(failed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(named, "encoding_tests (seed 7)\nencoding_tests (seed 11)\n");
}

} // namespace
