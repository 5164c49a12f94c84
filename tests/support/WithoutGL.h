#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Tests of the engine without GL run in a child process of the same test
// program with ORVANE_GL=none (the process keeps one GL context for good).
// True in that child; in the parent, runs the child for the tests that
// `filter` names, checks that it passed and answers false.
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
    const std::string command =
        std::string("ORVANE_GL=none '") + self + "' --gtest_filter=" + filter + " > /dev/null 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << "the run without GL failed: " << command;
    return false;
}
