// The real program ending while a WebSocket of its script is still
// connecting: its worker must be stopped before the libraries' exit-time
// cleanup, every time.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/LoopbackWebSocketServer.h"
#include "support/TempDir.h"

namespace {

struct Outcome
{
    int status = 0; // the raw wait status
    std::string output;
};

// Runs the program headless on the project for `frames` frames; killed
// after a minute.
Outcome runProgram(const std::string& project, int frames)
{
    Outcome outcome;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return outcome;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("ORVANE_WINDOW", "headless", 1);
        setenv("ORVANE_GL", "none", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ORVANE_VIRTUAL_TIME", "1", 1);
        setenv("ORVANE_FRAMES", std::to_string(frames).c_str(), 1);
        execl(ORVANE_PROGRAM, ORVANE_PROGRAM, "-workdir", project.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        outcome.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

} // namespace

TEST(ProgramExit, EndsCleanlyWhileASocketIsConnecting)
{
    LoopbackWebSocketServer server;
    ASSERT_TRUE(server.ok());
    server.setAnswerHandshake(false); // the socket stays connecting
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", "socket = cc.WebSocket:create('" + server.url() +
                                                  "')\n"
                                                  "return {new = function() return {run = function() end} end}\n");
    for (int run = 0; run < 20; ++run) {
        const Outcome outcome = runProgram(project.path(), 5);
        ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
            << "run " << run << ": status " << outcome.status
            << (WIFSIGNALED(outcome.status) ? ", signal " + std::to_string(WTERMSIG(outcome.status)) : "") << "\n"
            << outcome.output;
    }
}
