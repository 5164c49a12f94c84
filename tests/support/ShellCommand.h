// Runs a command line with /bin/sh, as std::system does, and says how it
// ended. std::system answers a shell it could not start with the status of a
// missing command (127) and names no reason; here a start refused for the
// moment (EAGAIN: a loaded machine at its process limit) is tried again, and
// any other refusal is named with its error.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

inline ::testing::AssertionResult shellCommandSucceeds(const std::string& command)
{
    char shell[] = "sh";
    char dashC[] = "-c";
    std::string line = command;
    char* argv[] = {shell, dashC, line.data(), nullptr};
    pid_t child = -1;
    int refused = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((refused = posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ)) == EAGAIN &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // until a process ends
    if (refused != 0)
        return ::testing::AssertionFailure() << "the shell did not start (" << std::strerror(refused)
                                             << ") for: " << command;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return ::testing::AssertionFailure() << "waiting for the shell: " << std::strerror(errno)
                                                 << " for: " << command;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ::testing::AssertionSuccess();
    if (WIFEXITED(status))
        return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status) << " from: " << command;
    return ::testing::AssertionFailure() << "signal " << WTERMSIG(status) << " ended: " << command;
}
