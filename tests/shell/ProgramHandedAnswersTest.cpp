// A game's XHR answers through the real program against a fast loopback
// server: what the workers hand the main thread comes within a frame's
// budget (README, "Answers from other threads": 8 MiB, 1 KiB a call and what
// Lua pays for its value), an answer that comes while a frame runs waits for
// a later one, and a frame hands Lua at most 8 MiB of them.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackWebSocketServer.h"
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

// Sockets to every URL given; once all are open it says "open", then counts
// what each frame hands it (a binary message is a table, 8 bytes a byte) and,
// once every message is in, says the most messages and bytes of a frame. A
// text message ends the game.
const char* const kSocketsScript = R"lua(
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end
local expected = tonumber(os.getenv('MESSAGES'))
local frame, got = 0, 0
director:getScheduler():scheduleScriptFunc(function() frame = frame + 1 end, 0, false)
-- Kept: a socket Lua collects ends its connection.
sockets = {}
local urls, opened = {}, 0
local perFrame, bytesPerFrame = {}, {}
for url in os.getenv('WS_URLS'):gmatch('%S+') do urls[#urls + 1] = url end
for _, url in ipairs(urls) do
  local sock = cc.WebSocket:create(url)
  sock:registerScriptHandler(function()
    opened = opened + 1
    if opened == #urls then say('open') end
  end, 0)
  sock:registerScriptHandler(function(message)
    if type(message) == 'string' then os.exit(0) end
    got = got + 1
    perFrame[frame] = (perFrame[frame] or 0) + 1
    bytesPerFrame[frame] = (bytesPerFrame[frame] or 0) + #message * 8
    if got == expected then
      local most, mostBytes = 0, 0
      for f, n in pairs(perFrame) do
        most = math.max(most, n)
        mostBytes = math.max(mostBytes, bytesPerFrame[f])
      end
      say('sockets: most ' .. most .. ', bytes ' .. mostBytes)
    end
  end, 1)
  sock:registerScriptHandler(function() say('closed ' .. url) os.exit(3) end, 2)
  sockets[#sockets + 1] = sock
end
return {new = function() return {run = function() end} end}
)lua";

} // namespace

TEST(ProgramHandedAnswers, XhrAnswersComeWithinAFramesBudgetAndOneAChainAFrame)
{
    constexpr int kReadmePerFrame = 8192;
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

// Sixteen sockets streaming binary messages of a mebibyte (tables of 8 MiB
// in the game): together they get one frame's budget (README: 8 MiB of what
// Lua pays), one message a frame, so the frames keep coming. The first
// socket's server pings after its messages: the pong comes once they are
// read, and the game runs until it came.
TEST(ProgramHandedAnswers, SixteenSocketsOfMebibyteBinaryMessagesGetOneFramesBudgetTogether)
{
    namespace ws = cocos2d::network::websocket;
    constexpr int kSockets = 16;
    constexpr size_t kMessagesEach = 6;
    constexpr long kReadmeLuaCostPerFrame = 8l << 20;
    std::vector<std::unique_ptr<LoopbackWebSocketServer>> servers;
    std::string urls;
    for (int i = 0; i < kSockets; ++i) {
        servers.push_back(std::make_unique<LoopbackWebSocketServer>());
        ASSERT_TRUE(servers.back()->ok());
        servers.back()->setRecordMessages(false);
        urls += servers.back()->url() + " ";
    }
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", kSocketsScript);
    ChildProgram program({ORVANE_PROGRAM, "-workdir", project.path()},
                         {{"ORVANE_WINDOW", "headless"},
                          {"ORVANE_GL", "none"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"ORVANE_FRAMES", "20000"},
                          {"WS_URLS", urls},
                          {"MESSAGES", std::to_string(kSockets * kMessagesEach)}},
                         {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(program.readUntil("open\n", std::chrono::minutes(1))) << program.run().output;
    std::string message;
    ws::appendFrame(message, ws::Opcode::Binary, std::string(1u << 20, 'b').data(), 1u << 20);
    for (auto& server : servers)
        server->sendRepeated(message, kMessagesEach);
    servers[0]->sendFrame(ws::Opcode::Ping, "after the data");
    ASSERT_TRUE(program.readUntil("sockets: ", std::chrono::minutes(3))) << program.run().output;
    // The reader takes the ping once the game has taken the messages before
    // it, while the game may have had them all: waited for, not raced.
    const bool ponged = servers[0]->waitUntil([&] {
        for (const ws::FrameEvent& e : servers[0]->received())
            if (e.opcode == ws::Opcode::Pong && e.payload == "after the data")
                return true;
        return false;
    }, std::chrono::minutes(1));
    servers[0]->sendFrame(ws::Opcode::Text, "end");
    const ChildRun& run = program.finish(std::chrono::minutes(1));
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << (WIFSIGNALED(run.status) ? "ended by signal " + std::to_string(WTERMSIG(run.status)) : "") << "\n"
        << run.output;
    int most = -1;
    long bytes = -1;
    const size_t said = run.output.find("sockets: ");
    ASSERT_NE(said, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + said, "sockets: most %d, bytes %ld", &most, &bytes), 2);
    EXPECT_EQ(most, 1) << run.output;
    EXPECT_LE(bytes, kReadmeLuaCostPerFrame) << run.output;
    EXPECT_TRUE(ponged);
}
