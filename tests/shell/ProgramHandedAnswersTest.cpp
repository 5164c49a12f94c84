// A game's XHR answers through the real program against a fast loopback
// server: what the workers hand the main thread comes at most 100 a frame
// (README, "Answers from other threads"), an answer that comes while a frame
// runs waits for a later one, and a frame hands Lua at most 8 MiB of them.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

// The start is one long frame: 300 requests are sent and the script holds
// the start until their answers are in. Then eight chains, each request sent
// from the previous answer of a mebibyte, whose handlers take their time.
// The script says, for each part, the most answers a frame, how often a
// chain got two answers in one frame, and the most bytes a frame.
const char* const kAnsweringScript = R"lua(
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end
local base = os.getenv('HTTP_BASE')
local frame = 0
director:getScheduler():scheduleScriptFunc(function() frame = frame + 1 end, 0, false)

local perFrame, bytesPerFrame, twice = {}, {}, 0
local function count(bytes)
  perFrame[frame] = (perFrame[frame] or 0) + 1
  bytesPerFrame[frame] = (bytesPerFrame[frame] or 0) + bytes
end
local function report(part)
  local most, mostBytes = 0, 0
  for f, n in pairs(perFrame) do
    most = math.max(most, n)
    mostBytes = math.max(mostBytes, bytesPerFrame[f])
  end
  say(part .. ': most ' .. most .. ', twice ' .. twice .. ', bytes ' .. mostBytes)
  perFrame, bytesPerFrame, twice = {}, {}, 0
end
local function get(path, answered)
  local xhr = cc.XMLHttpRequest:new()
  xhr:open('GET', base .. path)
  xhr:registerScriptHandler(function()
    if xhr.status ~= 200 then say('failed ' .. path .. ' ' .. xhr.status) os.exit(2) end
    answered(xhr.response)
  end)
  xhr:send()
end

local CHAINS, EACH = 8, 12
local function chains()
  local finished = 0
  for chain = 1, CHAINS do
    local left, lastFrame = EACH, -1
    local function answered(body)
      count(#body)
      if lastFrame == frame then twice = twice + 1 end
      lastFrame = frame
      left = left - 1
      if left == 0 then
        finished = finished + 1
        if finished == CHAINS then report('chains') os.exit(0) end
        return
      end
      get('/mebibyte', answered)
      -- The game takes its time with each answer.
      local start = os.clock() while os.clock() - start < 0.005 do end
    end
    get('/mebibyte', answered)
  end
end

local burst = 300
for i = 1, burst do
  get('/small', function(body)
    count(#body)
    burst = burst - 1
    if burst == 0 then report('burst') chains() end
  end)
end
local start = os.clock() while os.clock() - start < 1.5 do end
return {new = function() return {run = function() end} end}
)lua";

} // namespace

TEST(ProgramHandedAnswers, XhrAnswersComeAtMostAHundredAFrameAndOneAChainAFrame)
{
    constexpr int kReadmePerFrame = 100;
    constexpr long kReadmeLuaCostPerFrame = 8l << 20;
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.answer("/small", {200, "s", "text/plain", ""});
    server.answer("/mebibyte", {200, std::string(1u << 20, 'm'), "text/plain", ""});
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", kAnsweringScript);
    const ChildRun run = runChildProgram({ORVANE_PROGRAM, "-workdir", project.path()},
                                         {{"ORVANE_WINDOW", "headless"},
                                          {"ORVANE_GL", "none"},
                                          {"SDL_AUDIODRIVER", "dummy"},
                                          {"ORVANE_FRAMES", "20000"},
                                          {"HTTP_BASE", server.url("")}},
                                         {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::minutes(3));
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    int most = -1, twice = -1;
    long bytes = -1;
    const size_t burst = run.output.find("burst: ");
    ASSERT_NE(burst, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + burst, "burst: most %d, twice %d, bytes %ld", &most, &twice, &bytes), 3);
    EXPECT_LE(most, kReadmePerFrame) << run.output;
    const size_t chains = run.output.find("chains: ");
    ASSERT_NE(chains, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + chains, "chains: most %d, twice %d, bytes %ld", &most, &twice, &bytes),
              3);
    EXPECT_EQ(twice, 0) << run.output;
    EXPECT_LE(bytes, kReadmeLuaCostPerFrame) << run.output;
}
