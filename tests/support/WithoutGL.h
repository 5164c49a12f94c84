#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/ChildProgram.h"

// Tests of the engine without GL run in a child process of the same test
// program with ORVANE_GL=none (the process keeps one GL context for good).
// True in that child; in the parent, runs the child for the tests that
// `filter` names, checks that it ran some and that they passed, and answers
// false. The child's output shows when it did not.
inline bool runningWithoutGL(const char* filter)
{
    const char* mode = std::getenv("ORVANE_GL");
    if (mode && std::string(mode) == "none")
        return true;
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    EXPECT_GT(length, 0);
    if (length <= 0)
        return false;
    // Without this process's shard the child runs every test of the filter,
    // not just those that fall into the shard (none, often).
    const ChildRun child = runChildProgram({self, std::string("--gtest_filter=") + filter}, {{"ORVANE_GL", "none"}},
                                           {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"},
                                           std::chrono::minutes(5));
    EXPECT_EQ(child.exitCode(), 0) << "the run without GL of " << filter << " failed:\n" << child.output;
    EXPECT_EQ(child.output.find("[==========] 0 tests"), std::string::npos)
        << "the run without GL found no test named " << filter << ":\n"
        << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ]"), std::string::npos)
        << "the run without GL of " << filter << " passed nothing:\n"
        << child.output;
    return false;
}
