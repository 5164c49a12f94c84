// The real program's game connections, opened by its first script while the
// speech engine and the sound device are still starting on their thread: the
// connections hold whatever those libraries do with descriptors of their own.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/FramedTestPeer.h"
#include "support/TempDir.h"

namespace {

constexpr uint16_t kAnswer = 8;
constexpr size_t kRequests = 3;

// Connects at once and again on every "connected", so that connections are
// made all through the start; on the last "connected" sends the requests and
// ends when the server answers. Any other state of the current connection
// ends the run with the state in its output; a run that hears nothing more
// ends at its frame limit.
const char* const kConnectingScript = R"(
cc.Director:getInstance():runWithScene(cc.Scene:create())
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end
local port = tonumber(os.getenv('GAME_PORT'))
local reconnects = 20
function DispatchEvent(id, state)
  say('state ' .. state)
  if state ~= 3 then os.exit(3) end
  if reconnects > 0 then
    reconnects = reconnects - 1
    MemComm.ConnectServer('127.0.0.1', port, 0)
    return
  end
  for i = 1, 3 do MemComm.RequestEvent(7, 0, nil) end
end
function DispatchTask(command, payload)
  say('answer ' .. command)
  os.exit(0)
end
MemComm.ConnectServer('127.0.0.1', port, 0)
return {new = function() return {run = function() end} end}
)";

struct RunOutcome
{
    bool requestsArrived = false;
    ChildRun run;
};

// One start of the program against a server of its own, started for it.
RunOutcome startAndConnect(const std::string& project, const ChildProgram::Variables& more)
{
    RunOutcome outcome;
    FramedTestPeer server;
    if (!server.ok())
        return outcome;
    ChildProgram::Variables variables = {{"ORVANE_WINDOW", "headless"},
                                         {"ORVANE_GL", "none"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"ORVANE_FRAMES", "1800"},
                                         {"GAME_PORT", std::to_string(server.port())}};
    variables.insert(variables.end(), more.begin(), more.end());
    ChildProgram program({ORVANE_PROGRAM, "-workdir", project}, variables, {"DISPLAY", "WAYLAND_DISPLAY"});
    outcome.requestsArrived = server.waitForPackages(kRequests, std::chrono::seconds(30));
    if (outcome.requestsArrived)
        server.sendPackage(kAnswer, 0, "ok");
    outcome.run = program.finish(std::chrono::seconds(60));
    return outcome;
}

} // namespace

TEST(ProgramConnection, HoldsWhileTheSpeechEngineAndSoundDeviceStart)
{
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", kConnectingScript);

    // Under AddressSanitizer the preloaded library comes before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    struct Case
    {
        const char* name;
        ChildProgram::Variables variables;
        int runs;
    };
    const Case cases[] = {
        {"a normal start", {}, 10},
        {"a speech engine and a sound device whose starts close a descriptor twice",
         {{"LD_PRELOAD", ORVANE_STALE_CLOSE_MODULE}, {"ASAN_OPTIONS", asanOptions}},
         40},
    };
    constexpr int kAtOnce = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int held = 0;
        std::string firstFailure;
        for (int first = 0; first < c.runs; first += kAtOnce) {
            std::vector<std::future<RunOutcome>> runs;
            for (int run = first; run < c.runs && run < first + kAtOnce; ++run)
                runs.push_back(std::async(std::launch::async, startAndConnect, project.path(), c.variables));
            for (auto& pending : runs) {
                const RunOutcome outcome = pending.get();
                const std::string& said = outcome.run.output;
                if (outcome.requestsArrived && outcome.run.exitCode() == 0 && said.find("state 3\n") != std::string::npos
                    && said.find("answer " + std::to_string(kAnswer) + "\n") != std::string::npos) {
                    ++held;
                } else if (firstFailure.empty()) {
                    firstFailure = "requests arrived: " + std::to_string(outcome.requestsArrived) + ", status "
                                   + std::to_string(outcome.run.status) + "\n" + outcome.run.output;
                }
            }
        }
        EXPECT_EQ(held, c.runs) << "the first run that failed: " << firstFailure;
    }
}
