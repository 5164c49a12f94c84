// The real program ending while a WebSocket of its script is still
// connecting, or right after it started an https transfer: every worker must
// be stopped before the libraries' exit-time cleanup, every time.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackWebSocketServer.h"
#include "support/SilentNameServer.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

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

// A project whose update script first runs `holding` (what the state keeps
// till the end), then shows an empty scene; with EXIT_FROM_SCRIPT set it ends
// by os.exit(`status`) from its first frame.
void writeEndingProject(TempDir& project, const std::string& holding, int status)
{
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", holding + R"(cc.Director:getInstance():runWithScene(cc.Scene:create())
if os.getenv('EXIT_FROM_SCRIPT') then
  cc.Director:getInstance():getScheduler():scheduleScriptFunc(function() os.exit()" +
                                                  std::to_string(status) + R"() end, 0, false)
end
return {new = function() return {run = function() end} end}
)");
}

// The program's own end after its last frame, and a script's os.exit with
// the status the end keeps.
struct ProgramEnd
{
    const char* name;
    ChildProgram::Variables variables;
    int status;
};
std::vector<ProgramEnd> programEnds(int exitStatus)
{
    return {{"after the last frame", {}, 0}, {"os.exit", {{"EXIT_FROM_SCRIPT", "1"}}, exitStatus}};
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
// the transfer is still starting) or some frames after the server has seen
// its request (it is inside TLS: the answer never ends). The server tells a
// run that it saw its request by a file the run looks for each frame, so a
// slow (instrumented) program still ends with its transfer under way. The
// clients trust the server's certificate through SSL_CERT_FILE.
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
    // Each run asks with "?run=<name>"; the server leaves "seen-<name>".
    const std::string seenFolder = folder.file("seen");
    std::filesystem::create_directories(seenFolder);
    server.onRequest([seenFolder](const std::string& target) {
        const size_t run = target.find("?run=");
        if (run != std::string::npos)
            std::ofstream(seenFolder + "/seen-" + target.substr(run + 5));
    });

    struct HttpsExitCase
    {
        const char* name;
        std::string start; // `address` is the run's own query suffix
        const char* end;
    };
    // Each run updates a storage folder of its own: one folder takes one update at a time.
    const std::string packageAndStorage = "'" + folder.file("package-") + "' .. run .. '.zip', '" +
                                          folder.file("storage-") + "' .. run";
    const HttpsExitCase cases[] = {
        {"os.exit after an XHR",
         "xhr = cc.XMLHttpRequest:new() xhr:open('GET', '" + server.url("/info") + "' .. address) xhr:send()",
         "os.exit(0)"},
        {"os.exit after the gateway query", "MemComm.HttpGetUrl('" + server.url("/gateway") + "' .. address)",
         "os.exit(0)"},
        {"os.exit after a c_update download",
         "updater = c_update.Updater:new() updater:update('" + server.url("/package.zip") + "' .. address, " +
             packageAndStorage + ", true)",
         "os.exit(0)"},
        {"endToLua during an https update",
         "updater = c_update.Updater:new() updater:update('" + server.url("/package.zip") + "' .. address, " +
             packageAndStorage + ", true)",
         "cc.Director:getInstance():endToLua()"},
    };
    constexpr int kRuns = 20;
    constexpr int kAtOnce = 10;
    // Half the runs end one frame after the start ("0"), the others 1 to 10
    // frames after the server saw their request.
    auto framesAfterSeen = [](int run) { return run % 2 == 0 ? 0 : 1 + run / 2; };
    int caseIndex = 0;
    for (const HttpsExitCase& c : cases) {
        ++caseIndex;
        TempDir project;
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua",
                      "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                      "local run = os.getenv('RUN')\n"
                      "local address = '?run=' .. run\n"
                      "local seenFile = os.getenv('SEEN_FOLDER') .. '/seen-' .. run\n"
                      "local afterSeen = tonumber(os.getenv('FRAMES_AFTER_SEEN'))\n"
                      "local frame, last = 0, nil\n"
                      "cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                      "  frame = frame + 1\n"
                      "  if frame == 1 then " + c.start + "\n"
                      "    if afterSeen == 0 then last = 2 end\n"
                      "  elseif last == nil then\n"
                      "    local seen = io.open(seenFile)\n"
                      "    if seen then seen:close() last = frame + afterSeen end\n"
                      "  end\n"
                      "  if frame == last then " + c.end + " end\n"
                      "end, 0, false)\n"
                      "return {new = function() return {run = function() end} end}\n");
        const size_t requestsBefore = server.requests().size();
        bool clean = true;
        for (int first = 0; first < kRuns && clean; first += kAtOnce) {
            std::vector<std::future<ChildRun>> runs;
            for (int run = first; run < first + kAtOnce; ++run)
                runs.push_back(std::async(std::launch::async, [&, run] {
                    // Frames for a run whose request never arrives: ten seconds.
                    return runProgram(project.path(), 600,
                                      {{"ORVANE_VIRTUAL_TIME", "0"},
                                       {"SSL_CERT_FILE", folder.file("ca.pem")},
                                       {"RUN", std::to_string(caseIndex) + "-" + std::to_string(run)},
                                       {"SEEN_FOLDER", seenFolder},
                                       {"FRAMES_AFTER_SEEN", std::to_string(framesAfterSeen(run))}});
                }));
            for (int run = first; run < first + kAtOnce; ++run) {
                const ChildRun outcome = runs[run - first].get();
                if (clean && !(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)) {
                    ADD_FAILURE() << c.name << ", run " << run << ": " << describe(outcome);
                    clean = false;
                }
            }
        }
        // Transfers got through the handshake: the certificate was trusted.
        EXPECT_GT(server.requests().size(), requestsBefore) << c.name;
        // Every run that waited for its request saw it arrive.
        for (int run = 1; run < kRuns && clean; run += 2)
            EXPECT_TRUE(std::filesystem::exists(seenFolder + "/seen-" + std::to_string(caseIndex) + "-" +
                                                std::to_string(run)))
                << c.name << ", run " << run;
    }
}

// Clients whose host name is being looked up when the script lets them go
// or ends the program, behind a name server that never answers (the
// resolver's one try for a lookup waits 30 s). The main thread waits for no
// lookup: collecting the client returns within the end's short wait, and
// the program ends before the lookup would have ended.
TEST(ProgramExit, ClientsLetGoWhileTheirHostIsLookedUpHoldNeitherTheFrameNorTheEnd)
{
    constexpr long long kExitWaitMs = 500; // stopped workers end at once: longer is a wait for the lookup
    TempDir folder;
    folder.write("local.manifest", "{\"packageUrl\":\"http://silent.orvane.test/\","
                                   "\"remoteManifestUrl\":\"http://silent.orvane.test/project.manifest\","
                                   "\"version\":\"1\",\"assets\":{}}");
    const std::string storage = folder.file("storage-");
    // A client's own connect time-out ends its lookup too: where a script
    // can, it is set past the resolver's try, so that a program that waits
    // for its transfer ends no sooner than the try is over.
    constexpr long long kFixedTimeoutMs = 10000; // the gateway query's and cc.AssetsManagerEx's
    struct Client
    {
        const char* name;
        std::string start; // leaves it in `client` (or nothing to let go)
        const char* letGo = "client = nil";
        // The soonest a program that waits for the transfer ends after the
        // first query.
        long long waitingEndsAfterMs = kSilentLookupTryMs;
    };
    const Client clients[] = {
        {"cc.WebSocket", "client = cc.WebSocket:create('ws://silent.orvane.test/')"},
        {"cc.XMLHttpRequest",
         "client = cc.XMLHttpRequest:new() client:open('GET', 'http://silent.orvane.test/') client:send()"},
        {"cc.HTTPRequest", "client = cc.HTTPRequest:createWithUrl(function() end, 'http://silent.orvane.test/') "
                           "client:setTimeout(60) client:start()"},
        {"the gateway query", "MemComm.HttpGetUrl('http://silent.orvane.test/')", "client = nil", kFixedTimeoutMs},
        {"c_update",
         "client = c_update.Updater:new() client:setConnectionTimeout(60) "
         "client:update('http://silent.orvane.test/p.zip', '" +
             folder.file("p-") + "' .. run .. '.zip', '" + storage + "' .. run, true)"},
        {"cc.AssetsManager",
         "client = cc.AssetsManager:new('http://silent.orvane.test/p.zip', 'http://silent.orvane.test/version', '" +
             storage + "' .. run) client:setConnectionTimeout(60) client:update()"},
        {"cc.AssetsManagerEx",
         "client = cc.AssetsManagerEx:create('" + folder.file("local.manifest") + "', '" + storage +
             "' .. run) client:retain() client:update()",
         "client:release() client = nil", kFixedTimeoutMs},
    };
    struct Ending
    {
        const char* name;
        const char* code;
    };
    // Collected, then the program ended; or ended with the client alive.
    const Ending endings[] = {
        {"collected", "collectgarbage('collect') collectgarbage('collect')"},
        {"os.exit", ""},
    };

    std::vector<std::string> names;
    std::vector<long long> waitingEndsAfter;
    std::vector<std::unique_ptr<TempDir>> projects;
    std::vector<std::future<ChildRun>> runs;
    for (const Client& c : clients) {
        for (const Ending& e : endings) {
            const std::string run = std::to_string(runs.size());
            projects.push_back(std::make_unique<TempDir>());
            TempDir& project = *projects.back();
            project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
            project.write("src/update/UpdateApp.lua",
                          "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                          "local run = '" + run + "'\n"
                          "local asked = os.getenv('ASKED_FILE')\n"
                          "local frame, lookingUp = 0, false\n"
                          "cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                          "  frame = frame + 1\n"
                          "  if frame == 1 then " + c.start + " return end\n"
                          "  if not lookingUp then\n"
                          "    local f = io.open(asked) if f then f:close() lookingUp = true end\n"
                          "    return\n"
                          "  end\n"
                          "  local before = require('socket').gettime()\n"
                          "  " + (*e.code ? std::string(c.letGo) + " " + e.code : std::string()) + "\n"
                          "  io.stderr:write(string.format('let go in %d ms\\n', (require('socket').gettime() - before) * 1000))\n"
                          "  os.exit(0)\n"
                          "end, 0, false)\n"
                          "return {new = function() return {run = function() end} end}\n");
            names.push_back(std::string(c.name) + ", " + e.name);
            waitingEndsAfter.push_back(c.waitingEndsAfterMs);
            const std::string projectPath = project.path();
            const std::string askedFile = folder.file("asked-" + run);
            runs.push_back(std::async(std::launch::async, [projectPath, askedFile] {
                return runChildProgram({ORVANE_SILENT_NAME_SERVER, askedFile, ORVANE_PROGRAM, "-workdir", projectPath},
                                       {{"ORVANE_WINDOW", "headless"},
                                        {"ORVANE_GL", "none"},
                                        {"SDL_AUDIODRIVER", "dummy"},
                                        {"ORVANE_VIRTUAL_TIME", "0"},
                                        {"ORVANE_FRAMES", "100000"},
                                        {"ASKED_FILE", askedFile}},
                                       {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::minutes(1));
            }));
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const ChildRun outcome = runs[i].get();
        if (outcome.exitCode() == 77)
            GTEST_SKIP() << "no namespaces of its own for the name server (not root):\n" << outcome.output;
        EXPECT_EQ(outcome.exitCode(), 0) << names[i] << ": " << describe(outcome);
        const size_t letGo = outcome.output.find("let go in ");
        ASSERT_NE(letGo, std::string::npos) << names[i] << ": " << describe(outcome);
        const long long letGoMs = std::atoll(outcome.output.c_str() + letGo + std::strlen("let go in "));
        const size_t said = outcome.output.find("the program ended ");
        ASSERT_NE(said, std::string::npos) << names[i] << ": " << describe(outcome);
        const long long endedAfter = std::atoll(outcome.output.c_str() + said + std::strlen("the program ended "));
        std::printf("%s: let go in %lld ms, ended %lld ms after the first query\n", names[i].c_str(), letGoMs,
                    endedAfter);
        EXPECT_GE(endedAfter, 0) << names[i] << ": no lookup reached the name server\n" << outcome.output;
        EXPECT_LT(letGoMs, kExitWaitMs) << names[i] << ": letting go waited for the lookup\n" << outcome.output;
        // The end did not wait for the lookup: a program that does ends once
        // the resolver's try (or the client's own time-out) is over. How
        // long the end waits is bounded by the test below, against a run
        // without a client: programs ending at once on a loaded machine,
        // under a sanitizer too, take seconds (5.5 s seen).
        EXPECT_LT(endedAfter, waitingEndsAfter[i]) << names[i] << ": the program waited for the lookup\n"
                                                   << outcome.output;
    }
}

// The program told to end (SIGTERM, as the window's close box does through
// the same close message) while a client's host is being looked up behind
// a name server that never answers. The close message, the destroy message,
// the end of main and the exit hook each stop the clients: their workers,
// stopped, end at once and the end never waits for the lookup. Measured against the same
// program told to end with no client, so that what the end does anyway
// (on a loaded machine, under a sanitizer) is not counted as waiting.
TEST(ProgramExit, EndsWithinOneShortWaitWhenToldToWhileAClientLooksItsHostUp)
{
    constexpr long long kExitWaitMs = 500; // stopped workers end at once: longer is a wait for the lookup
    TempDir folder;
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    // START starts the client; without it, another process looks the host
    // up, which the program does not wait for.
    project.write("src/update/UpdateApp.lua",
                  "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                  "local start = os.getenv('START')\n"
                  "if start then assert(loadstring(start))()\n"
                  "else os.execute('getent hosts silent.orvane.test >/dev/null 2>&1 &') end\n"
                  "local asked = os.getenv('ASKED_FILE')\n"
                  "local said = false\n"
                  "cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                  "  if said then return end\n"
                  "  local f = io.open(asked) if not f then return end\n"
                  "  f:close() said = true\n"
                  "  io.stdout:write('looking up\\n') io.stdout:flush()\n"
                  "end, 0, false)\n"
                  "return {new = function() return {run = function() end} end}\n");
    const std::string storage = folder.file("storage");
    const struct
    {
        const char* name;
        std::string start; // empty: no client
    } clients[] = {
        {"no client", ""},
        {"cc.WebSocket", "client = cc.WebSocket:create('ws://silent.orvane.test/')"},
        {"cc.XMLHttpRequest",
         "client = cc.XMLHttpRequest:new() client:open('GET', 'http://silent.orvane.test/') client:send()"},
        {"cc.HTTPRequest",
         "client = cc.HTTPRequest:createWithUrl(function() end, 'http://silent.orvane.test/') client:start()"},
        {"the gateway query", "MemComm.HttpGetUrl('http://silent.orvane.test/')"},
        {"c_update", "client = c_update.Updater:new() client:update('http://silent.orvane.test/p.zip', '" +
                         folder.file("p.zip") + "', '" + storage + "', true)"},
        {"cc.AssetsManager", "client = cc.AssetsManager:new('http://silent.orvane.test/p.zip', "
                             "'http://silent.orvane.test/version', '" + storage + "-am') client:update()"},
        {"cc.AssetsManagerEx", "client = cc.AssetsManagerEx:create('" + folder.file("local.manifest") + "', '" +
                                   storage + "-amx') client:retain() client:update()"},
    };
    folder.write("local.manifest", "{\"packageUrl\":\"http://silent.orvane.test/\","
                                   "\"remoteManifestUrl\":\"http://silent.orvane.test/project.manifest\","
                                   "\"version\":\"1\",\"assets\":{}}");
    std::string cannotIsolate; // why the name server could not run, if it could not
    // How long the program took to end after SIGTERM; -1 when it did not get there.
    auto endAfterTerm = [&](size_t index) -> long long {
        const std::string asked = folder.file("asked-" + std::to_string(index));
        ChildProgram::Variables variables = {{"ORVANE_WINDOW", "headless"},
                                             {"ORVANE_GL", "none"},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"ORVANE_VIRTUAL_TIME", "0"},
                                             {"ORVANE_FRAMES", "100000"},
                                             {"ASKED_FILE", asked}};
        if (!clients[index].start.empty())
            variables.push_back({"START", clients[index].start});
        ChildProgram program({ORVANE_SILENT_NAME_SERVER, asked, ORVANE_PROGRAM, "-workdir", project.path()}, variables,
                             {"DISPLAY", "WAYLAND_DISPLAY"});
        const bool lookingUp = program.readUntil("looking up\n", std::chrono::seconds(60));
        if (!lookingUp && !program.running() && program.finish(std::chrono::seconds(5)).exitCode() == 77) {
            cannotIsolate = program.run().output;
            return -1;
        }
        EXPECT_TRUE(lookingUp) << clients[index].name << ": " << program.run().output;
        if (!lookingUp)
            return -1;
        const auto told = std::chrono::steady_clock::now();
        EXPECT_EQ(::kill(program.pid(), SIGTERM), 0); // the name server passes it on
        const ChildRun& run = program.finish(std::chrono::seconds(60));
        const long long endedIn =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told).count();
        EXPECT_EQ(run.exitCode(), 0) << clients[index].name << ": " << describe(run);
        return endedIn;
    };
    if (endAfterTerm(0) < 0 && !cannotIsolate.empty())
        GTEST_SKIP() << "no namespaces of its own for the name server (not root):\n" << cannotIsolate;
    // Each client against a run with no client just before it, on the same
    // loaded machine; a second pair when the first differs by the wait (a
    // program that waits does so every time: four waits took 2.1 s).
    for (size_t i = 1; i < sizeof clients / sizeof clients[0]; ++i) {
        long long waited = 0;
        for (int pair = 0; pair < 2; ++pair) {
            const long long alone = endAfterTerm(0);
            const long long endedIn = endAfterTerm(i);
            if (alone < 0 || endedIn < 0)
                break;
            waited = endedIn - alone;
            std::printf("%s: ended %lld ms after SIGTERM while its host was looked up, %lld ms with no client\n",
                        clients[i].name, endedIn, alone);
            if (waited < kExitWaitMs)
                break;
        }
        EXPECT_LT(waited, kExitWaitMs) << clients[i].name << ": the end waited " << waited << " ms";
    }
}

// Every end closes the game's Lua state, so that what the scripts hold is
// collected (a C module's buffers freed with it): the program's own end after
// its last frame and a script's os.exit, from a frame's handler, alike.
TEST(ProgramExit, EveryEndClosesTheLuaStateAndCollectsWhatTheScriptsHeld)
{
    TempDir project;
    writeEndingProject(project, R"(
local cjson = require('cjson')
cjson.encode({1, 2, 3})
held = newproxy(true)
getmetatable(held).__gc = function() io.stdout:write('collected at the end\n') io.stdout:flush() end
)",
                       0);
    for (const ProgramEnd& end : programEnds(0)) {
        SCOPED_TRACE(end.name);
        const ChildRun outcome = runProgram(project.path(), 5, end.variables);
        ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << describe(outcome);
        EXPECT_NE(outcome.output.find("collected at the end\n"), std::string::npos) << outcome.output;
    }
}

// A finalizer that fails while the state closes at the end is said as any
// script error, with its traceback; the finalizers after it still run, and
// the end keeps its status.
TEST(ProgramExit, AFinalizerFailingWhileTheStateClosesIsLoggedAsAScriptError)
{
    TempDir project;
    writeEndingProject(project, R"(
local function failingAtTheEnd() error('the finalizer of held failed') end
held = newproxy(true)
getmetatable(held).__gc = function() failingAtTheEnd() end
alsoHeld = newproxy(true)
getmetatable(alsoHeld).__gc = function() io.stdout:write('the next finalizer ran\n') io.stdout:flush() end
)",
                       3);
    for (const ProgramEnd& end : programEnds(3)) {
        SCOPED_TRACE(end.name);
        const ChildRun outcome = runProgram(project.path(), 5, end.variables);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << describe(outcome);
        EXPECT_EQ(WEXITSTATUS(outcome.status), end.status) << describe(outcome);
        const size_t line = outcome.output.find("[LUA ERROR] ");
        ASSERT_NE(line, std::string::npos) << outcome.output;
        const std::string error = outcome.output.substr(line);
        EXPECT_NE(error.find("the finalizer of held failed"), std::string::npos) << error;
        EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
        EXPECT_NE(error.find("failingAtTheEnd"), std::string::npos) << error;
        EXPECT_NE(outcome.output.find("the next finalizer ran\n"), std::string::npos) << outcome.output;
    }
}

// os.exit given what is no status raises a bad argument error naming
// itself, called directly or through pcall, and the program goes on.
TEST(ProgramExit, AnExitStatusThatIsNoNumberRaisesNamingExit)
{
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", R"(
local answers = {}
answers[1] = select(2, pcall(os.exit, 'abc'))
answers[2] = select(2, pcall(function() os.exit({}) end))
io.stdout:write('answers: ', table.concat(answers, ' | '), '\n')
io.stdout:flush()
cc.Director:getInstance():runWithScene(cc.Scene:create())
return {new = function() return {run = function() end} end}
)");
    const ChildRun outcome = runProgram(project.path(), 3);
    ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << describe(outcome);
    EXPECT_NE(outcome.output.find("answers: bad argument #1 to 'exit' (number expected, got string) | "),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find(":4: bad argument #1 to 'exit' (number expected, got table)\n"), std::string::npos)
        << outcome.output;
}

namespace {

// A project whose update script says each frame ("frame <n>") and runs
// `atStart` in its main chunk, before the first frame, and `atFrameTwo` in
// the second frame. `say` writes a line at once.
void writeExitingProject(TempDir& project, const std::string& atStart, const std::string& atFrameTwo)
{
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", R"(
function say(text) io.stdout:write(text, '\n') io.stdout:flush() end
cc.Director:getInstance():runWithScene(cc.Scene:create())
local frame = 0
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
  frame = frame + 1
  say('frame ' .. frame)
  if frame == 2 then
)" + atFrameTwo + R"(
  end
end, 0, false)
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
  if frame >= 2 then say('ran on: a function after it in the same frame') end
end, 0, false)
)" + atStart + R"(
return {new = function() return {run = function() end} end}
)");
}

} // namespace

// os.exit ends the program through its own end (the services shut down, the
// state closed), with the status it was given, wherever it is called; no
// script code runs after it, whatever catches its way out, and its way out is
// no script error.
TEST(ProgramExit, OsExitEndsThroughTheProgramsOwnEndWithItsStatusAndNothingAfterItRuns)
{
    struct ExitCase
    {
        const char* name;
        std::string atStart;
        std::string atFrameTwo;
        int status;
    };
    const ExitCase cases[] = {
        {"the main chunk, before the first frame", "os.exit(4) say('ran on: the chunk')", "", 4},
        {"a frame", "", "os.exit(5) say('ran on: the frame')", 5},
        {"no status", "", "os.exit()", 0},
        {"true", "", "os.exit(true)", 0},
        {"false", "", "os.exit(false)", 1},
        {"a numeric string", "", "os.exit('6')", 6},
        {"a coroutine",
         "", "coroutine.resume(coroutine.create(function() os.exit(7) say('ran on: the coroutine') end))\n"
             "say('ran on: after the resume')", 7},
        {"a wrapped coroutine under pcall", "",
         "pcall(coroutine.wrap(function() os.exit(8) end)) say('ran on: after the pcall')", 8},
        {"pcall", "", "pcall(os.exit, 9) say('ran on: after the pcall')", 9},
        {"xpcall whose handler would go on", "",
         "xpcall(function() os.exit(10) end, function() say('ran on: the handler') end)\n"
         "say('ran on: after the xpcall')", 10},
        {"a hot loop of pcalls (compiled)", "",
         "for i = 1, 500 do pcall(function() if i == 400 then os.exit(11) end end) end\n"
         "say('ran on: after the loop')", 11},
        {"an event's listener", "", R"(
    local dispatcher = cc.Director:getInstance():getEventDispatcher()
    dispatcher:addEventListenerWithFixedPriority(cc.EventListenerCustom:create('quit', function()
      os.exit(12) say('ran on: the listener')
    end), 1)
    dispatcher:addEventListenerWithFixedPriority(cc.EventListenerCustom:create('quit', function()
      say('ran on: the next listener')
    end), 2)
    dispatcher:dispatchEvent(cc.EventCustom:new('quit'))
    say('ran on: after the dispatch'))", 12},
    };
    std::vector<std::unique_ptr<TempDir>> projects;
    std::vector<std::future<ChildRun>> runs;
    for (const ExitCase& c : cases) {
        projects.push_back(std::make_unique<TempDir>());
        writeExitingProject(*projects.back(), c.atStart, c.atFrameTwo);
        const std::string path = projects.back()->path();
        runs.push_back(std::async(std::launch::async, [path] {
            return runProgram(path, 30, {{"ORVANE_CONSOLE", "shown"}});
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const ExitCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const ChildRun outcome = runs[i].get();
        ASSERT_TRUE(WIFEXITED(outcome.status)) << describe(outcome);
        EXPECT_EQ(WEXITSTATUS(outcome.status), c.status) << describe(outcome);
        EXPECT_EQ(outcome.output.find("ran on"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("[LUA ERROR]"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find(c.atStart.empty() ? "frame 3\n" : "frame 1\n"), std::string::npos)
            << outcome.output;
        if (!c.atFrameTwo.empty()) {
            EXPECT_NE(outcome.output.find("frame 2\n"), std::string::npos) << outcome.output;
        }
        EXPECT_NE(outcome.output.find("-----shutdownGameServices----"), std::string::npos) << outcome.output;
    }
}

// Sockets open, or closing, when a script ends the program: each socket's
// worker, stopped, writes its close frame (a masked frame: the TLS library's
// random generator) and is joined before the libraries' exit-time cleanup,
// every time, however late the machine lets it run. The loopback server
// serves one connection at a time: each program at once has servers of its
// own, one for each of its sockets.
TEST(ProgramExit, OsExitWithSocketsOpenOrClosingEndsCleanlyEveryTime)
{
    constexpr int kSockets = 4;
    constexpr int kAtOnce = 6;
    constexpr int kRuns = 60;
    std::vector<std::unique_ptr<LoopbackWebSocketServer>> servers;
    for (int i = 0; i < kSockets * kAtOnce; ++i) {
        servers.push_back(std::make_unique<LoopbackWebSocketServer>());
        ASSERT_TRUE(servers.back()->ok());
    }
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    // URLS: the sockets' servers, one a line; CLOSE_FIRST: close() every
    // socket, then end in the same frame.
    project.write("src/update/UpdateApp.lua", R"(
cc.Director:getInstance():runWithScene(cc.Scene:create())
local sockets, opened = {}, 0
for url in os.getenv('URLS'):gmatch('[^\n]+') do
  local socket = cc.WebSocket:create(url)
  socket:registerScriptHandler(function()
    opened = opened + 1
    if opened < #sockets then return end
    for _, each in ipairs(sockets) do
      each:sendString('bye')
      if os.getenv('CLOSE_FIRST') then each:close() end
    end
    io.stdout:write('exiting\n') io.stdout:flush()
    os.exit(0)
  end, 0)
  sockets[#sockets + 1] = socket
end
return {new = function() return {run = function() end} end}
)");
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::future<ChildRun>> runs;
        for (int slot = 0; slot < kAtOnce; ++slot) {
            std::string urls;
            for (int i = 0; i < kSockets; ++i)
                urls += servers[slot * kSockets + i]->url() + "\n";
            ChildProgram::Variables variables = {{"ORVANE_VIRTUAL_TIME", "0"}, {"URLS", urls}};
            if ((first + slot) % 2 == 1)
                variables.push_back({"CLOSE_FIRST", "1"});
            // Frames for a run whose sockets never open: a minute.
            runs.push_back(std::async(std::launch::async,
                                      [&, variables] { return runProgram(project.path(), 3600, variables); }));
        }
        for (int slot = 0; slot < kAtOnce; ++slot) {
            const ChildRun outcome = runs[slot].get();
            ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
                << "run " << first + slot << ": " << describe(outcome);
            ASSERT_NE(outcome.output.find("exiting\n"), std::string::npos)
                << "run " << first + slot << " ended before its sockets opened: " << describe(outcome);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(project.path()))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

// A game ending by os.exit in a real window (an SDL window with its GL
// context, on an X server of its own) ends with its status: the window and
// its context are closed before the process's exit-time cleanup. Several
// runs at once; each is waited for until it ends (the limit only bounds a
// failure). Skipped without Xvfb.
TEST(ProgramExit, AGameEndingByOsExitInAWindowEndsWithItsStatus)
{
    if (XvfbServer::binary().empty())
        GTEST_SKIP() << "Xvfb is not installed here (scripts/install-deps.sh installs it)";
    XvfbServer server;
    ASSERT_TRUE(server.start("640x480x24")) << "Xvfb did not start";
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", R"(
local scene = cc.Scene:create()
scene:addChild(cc.LayerColor:create({r = 0, g = 160, b = 0, a = 255}))
cc.Director:getInstance():runWithScene(scene)
local frame = 0
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
  frame = frame + 1
  if frame == 20 then os.exit(3) end
end, 0, false)
return {new = function() return {run = function() end} end}
)");
    constexpr int kRuns = 6;
    std::vector<std::future<ChildRun>> runs;
    for (int run = 0; run < kRuns; ++run)
        runs.push_back(std::async(std::launch::async, [&] {
            return runChildProgram({ORVANE_PROGRAM, "-workdir", project.path()},
                                   {{"ORVANE_WINDOW", "sdl"},
                                    {"DISPLAY", server.display()},
                                    {"SDL_VIDEODRIVER", "x11"},
                                    {"SDL_AUDIODRIVER", "dummy"},
                                    // Past the 20th frame if os.exit did not end it.
                                    {"ORVANE_FRAMES", "100000"}},
                                   {"WAYLAND_DISPLAY", "ORVANE_GL"}, std::chrono::minutes(3));
        }));
    for (int run = 0; run < kRuns; ++run) {
        const ChildRun outcome = runs[run].get();
        EXPECT_FALSE(outcome.killed) << "run " << run << " did not end: " << describe(outcome);
        EXPECT_EQ(outcome.exitCode(), 3) << "run " << run << ": " << describe(outcome);
        EXPECT_EQ(outcome.output.find("no window on this display"), std::string::npos) << outcome.output;
    }

    // The desktop's SIGTERM ends the same game, drawing in its window, as
    // cleanly (status 0).
    project.write("src/update/UpdateApp.lua", R"(
local scene = cc.Scene:create()
scene:addChild(cc.LayerColor:create({r = 0, g = 160, b = 0, a = 255}))
cc.Director:getInstance():runWithScene(scene)
return {new = function() return {run = function() end} end}
)");
    ChildProgram program({ORVANE_PROGRAM, "-workdir", project.path()},
                         {{"ORVANE_WINDOW", "sdl"},
                          {"DISPLAY", server.display()},
                          {"SDL_VIDEODRIVER", "x11"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"ORVANE_MARK_FIRST_FRAME", "1"}},
                         {"WAYLAND_DISPLAY", "ORVANE_GL", "ORVANE_FRAMES"});
    ASSERT_TRUE(program.readUntil("Orvane: first frame drawn\n", std::chrono::minutes(2))) << program.run().output;
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const ChildRun& terminated = program.finish(std::chrono::minutes(2));
    EXPECT_FALSE(terminated.killed) << "it did not end after SIGTERM: " << describe(terminated);
    EXPECT_EQ(terminated.exitCode(), 0) << describe(terminated);
}
