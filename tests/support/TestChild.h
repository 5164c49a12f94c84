#pragma once

// A test's second process, as a second copy of the game would be: this test
// program started anew (exec, never a bare fork), running only the current
// test, told by its environment that it is the child and handed the
// parent's values. The test sees that first thing and does only the
// child's part. Unlike a fork of a process that has threads, the child may
// start threads of its own, and ThreadSanitizer follows them.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace test_child {

constexpr char kMarker[] = "ORVANE_TEST_CHILD";
constexpr char kValuePrefix[] = "ORVANE_TEST_CHILD_";

// True in the child's run of a test.
inline bool inChild()
{
    return std::getenv(kMarker) != nullptr;
}

// A value the parent handed the child ("" when none).
inline std::string value(const std::string& name)
{
    const char* text = std::getenv((kValuePrefix + name).c_str());
    return text ? text : "";
}

// Starts the current test again as a program of its own, with `values` for
// its child's part; GoogleTest's own variables (sharding, output files) are
// left out, and the child's standard output goes to /dev/null (its errors
// stay). The process id, or -1 when it cannot start.
inline pid_t start(const std::map<std::string, std::string>& values)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (!test || length <= 0)
        return -1;
    program[length] = '\0';
    std::vector<std::string> arguments = {program, std::string("--gtest_filter=") + test->test_suite_name() + "." +
                                                       test->name()};
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("GTEST_", 0) != 0 && text.rfind(kMarker, 0) != 0)
            variables.push_back(text);
    }
    variables.push_back(std::string(kMarker) + "=1");
    for (const auto& [name, text] : values)
        variables.push_back(kValuePrefix + name + "=" + text);
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (std::string& text : strings)
            out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int error = posix_spawn(&child, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

} // namespace test_child
