// The real program ending while a WebSocket of its script is still
// connecting, or right after it started an https transfer: every worker must
// be stopped before the libraries' exit-time cleanup, every time.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackWebSocketServer.h"
#include "support/TempDir.h"

namespace {

// Runs the program headless on the project for `frames` frames; killed
// after a minute.
ChildRun runProgram(const std::string& project, int frames, const ChildProgram::Variables& more = {})
{
    ChildProgram::Variables variables = {{"ORVANE_WINDOW", "headless"},
                                         {"ORVANE_GL", "none"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"ORVANE_VIRTUAL_TIME", "1"},
                                         {"ORVANE_FRAMES", std::to_string(frames)}};
    variables.insert(variables.end(), more.begin(), more.end());
    return runChildProgram({ORVANE_PROGRAM, "-workdir", project}, variables, {"DISPLAY", "WAYLAND_DISPLAY"},
                           std::chrono::minutes(1));
}

std::string describe(const ChildRun& outcome)
{
    return "status " + std::to_string(outcome.status) +
           (WIFSIGNALED(outcome.status) ? ", signal " + std::to_string(WTERMSIG(outcome.status)) : "") + "\n" +
           outcome.output;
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

// A script that starts an https transfer on its first frame and ends the
// program on the next (frames in real time, a sixtieth of a second apart:
// the transfer is still starting) or some frames later (it is inside TLS:
// the answer never ends). The clients trust the server's certificate
// through SSL_CERT_FILE.
TEST(ProgramExit, EndsCleanlyRightAfterStartingAnHttpsTransfer)
{
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
    ASSERT_TRUE(server.ok());
    LoopbackHttpServer::Answer endless;
    endless.body = std::string(16384, 'x');
    endless.contentType = "application/octet-stream";
    endless.endless = true;
    server.answer("/info", endless);
    server.answer("/package.zip", endless);
    // The gateway reply is bounded; this one trickles.
    LoopbackHttpServer::Answer slow;
    slow.body = std::string(4000, ' ') + "{}";
    slow.chunks = 400;
    slow.chunkDelayMilliseconds = 20;
    server.answer("/gateway", slow);
    TempDir folder;
    folder.write("ca.pem", server.certificatePem());

    struct Case
    {
        const char* name;
        std::string start;
        const char* end;
    };
    const std::string packageFile = folder.file("package.zip");
    const Case cases[] = {
        {"os.exit after an XHR",
         "xhr = cc.XMLHttpRequest:new() xhr:open('GET', '" + server.url("/info") + "') xhr:send()", "os.exit(0)"},
        {"os.exit after the gateway query", "MemComm.HttpGetUrl('" + server.url("/gateway") + "')", "os.exit(0)"},
        {"os.exit after a c_update download",
         "updater = c_update.Updater:new() updater:update('" + server.url("/package.zip") + "', '" + packageFile +
             "', '" + folder.file("storage") + "', true)",
         "os.exit(0)"},
        {"endToLua during an https update",
         "updater = c_update.Updater:new() updater:update('" + server.url("/package.zip") + "', '" + packageFile +
             "', '" + folder.file("storage") + "', true)",
         "cc.Director:getInstance():endToLua()"},
    };
    constexpr int kRuns = 20;
    constexpr int kAtOnce = 10;
    // Half the runs end one frame after the start, the others 2 to 11.
    auto framesToEnd = [](int run) { return run % 2 == 0 ? 1 : 2 + run / 2; };
    for (const Case& c : cases) {
        TempDir project;
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua",
                      "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                      "local frame, last = 0, 1 + tonumber(os.getenv('FRAMES_TO_END'))\n"
                      "cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                      "  frame = frame + 1\n"
                      "  if frame == 1 then " + c.start + "\n"
                      "  elseif frame == last then " + c.end + " end\n"
                      "end, 0, false)\n"
                      "return {new = function() return {run = function() end} end}\n");
        const size_t requestsBefore = server.requests().size();
        bool clean = true;
        for (int first = 0; first < kRuns && clean; first += kAtOnce) {
            std::vector<std::future<ChildRun>> runs;
            for (int run = first; run < first + kAtOnce; ++run)
                runs.push_back(std::async(std::launch::async, [&, run] {
                    return runProgram(project.path(), 120,
                                      {{"ORVANE_VIRTUAL_TIME", "0"},
                                       {"SSL_CERT_FILE", folder.file("ca.pem")},
                                       {"FRAMES_TO_END", std::to_string(framesToEnd(run))}});
                }));
            for (int run = first; run < first + kAtOnce; ++run) {
                const ChildRun outcome = runs[run - first].get();
                if (clean && !(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)) {
                    ADD_FAILURE() << c.name << ", run " << run << ": " << describe(outcome);
                    clean = false;
                }
            }
        }
        // Some transfers got through the handshake: the certificate was trusted.
        EXPECT_GT(server.requests().size(), requestsBefore) << c.name;
    }
}
