// The real program ending while a WebSocket of its script is still
// connecting: its worker must be stopped before the libraries' exit-time
// cleanup, every time.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackWebSocketServer.h"
#include "support/TempDir.h"

namespace {

// Runs the program headless on the project for `frames` frames; killed
// after a minute.
ChildRun runProgram(const std::string& project, int frames)
{
    return runChildProgram({ORVANE_PROGRAM, "-workdir", project},
                           {{"ORVANE_WINDOW", "headless"},
                            {"ORVANE_GL", "none"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"ORVANE_VIRTUAL_TIME", "1"},
                            {"ORVANE_FRAMES", std::to_string(frames)}},
                           {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::minutes(1));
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
        const ChildRun outcome = runProgram(project.path(), 5);
        ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
            << "run " << run << ": status " << outcome.status
            << (WIFSIGNALED(outcome.status) ? ", signal " + std::to_string(WTERMSIG(outcome.status)) : "") << "\n"
            << outcome.output;
    }
}
