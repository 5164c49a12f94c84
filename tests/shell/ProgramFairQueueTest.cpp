// How the real program shares its frames among WebSocket peers on loopback
// (README, "Answers from other threads"): a cheap flood beside floods of
// big binary messages gets its share of every frame's budget; a quiet
// socket beside floods into slow handlers is heard within a frame or two,
// on two cores; and under virtual time the same messages, queued the same,
// run in the same frames on every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackWebSocketServer.h"
#include "support/TempDir.h"

namespace {

namespace ws = cocos2d::network::websocket;

// MODE=share: sockets to TINY_URL and every BIG_URLS; once all are open it
// says "open", and once each has had a message it counts, for 60 frames,
// what each frame ran of each, then says "share <tiny> <big>" and ends.
// MODE=quiet: sockets to every FLOOD_URLS (handlers busy for 10 ms) and to
// QUIET_URL, whose messages carry their sending time ("q <seconds>"); each
// is timed from its sending to its handler. "report <n>" on the quiet
// socket says "quiet <count> <latest seconds> report <n>".
// MODE=order: sockets to every ORDER_URLS, then it holds the start until
// GO_FILE exists; once ORDER_MESSAGES messages came it says "order " and how
// many messages of each socket each frame ran.
const char* const kFairQueueScript = R"lua(
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local socket = require('socket')
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end
local mode = os.getenv('MODE')
local frame = 0
director:getScheduler():scheduleScriptFunc(function() frame = frame + 1 end, 0, false)
local function urls(name)
  local list = {}
  for url in os.getenv(name):gmatch('%S+') do list[#list + 1] = url end
  return list
end
-- Kept: a socket Lua collects ends its connection.
sockets = {}
local expected, opened = 0, 0
local function open(url, onMessage)
  local sock = cc.WebSocket:create(url)
  expected = expected + 1
  sock:registerScriptHandler(function()
    opened = opened + 1
    if opened == expected then say('open') end
  end, 0)
  sock:registerScriptHandler(onMessage, 1)
  sockets[#sockets + 1] = sock
end

if mode == 'share' then
  local tiny, big, heardBig, counting, fromFrame = 0, 0, {}, false, 0
  local function start()
    if not counting and tiny > 0 and heardBig[1] and heardBig[2] then
      counting, fromFrame, tiny, big = true, frame + 1, 0, 0
    end
  end
  director:getScheduler():scheduleScriptFunc(function()
    if counting and frame - fromFrame >= 60 then
      say('share ' .. tiny .. ' ' .. big)
      os.exit(0)
    end
  end, 0, false)
  open(os.getenv('TINY_URL'), function()
    if not counting or frame >= fromFrame then tiny = tiny + 1 end
    start()
  end)
  for i, url in ipairs(urls('BIG_URLS')) do
    open(url, function()
      heardBig[i] = true
      if not counting or frame >= fromFrame then big = big + 1 end
      start()
    end)
  end
elseif mode == 'quiet' then
  for _, url in ipairs(urls('FLOOD_URLS')) do
    open(url, function()
      local until_ = socket.gettime() + 0.010
      while socket.gettime() < until_ do end
    end)
  end
  local count, latest = 0, 0
  open(os.getenv('QUIET_URL'), function(message)
    if message:sub(1, 6) == 'report' then
      say(string.format('quiet %d %.3f %s', count, latest, message))
      return
    end
    count = count + 1
    latest = math.max(latest, socket.gettime() - tonumber(message:match('^q (.*)$')))
  end)
elseif mode == 'order' then
  -- Each socket's messages come in its order: how many each frame ran of
  -- each socket says which frame every message ran in.
  local total, got, counts, frames = tonumber(os.getenv('ORDER_MESSAGES')), 0, {}, {}
  local orderUrls = urls('ORDER_URLS')
  for i, url in ipairs(orderUrls) do
    open(url, function()
      got = got + 1
      if not counts[frame] then counts[frame] = {} frames[#frames + 1] = frame end
      counts[frame][i] = (counts[frame][i] or 0) + 1
      if got == total then
        local parts = {}
        for _, f in ipairs(frames) do
          for s = 1, #orderUrls do
            if counts[f][s] then parts[#parts + 1] = 'frame ' .. f .. ' socket ' .. s .. ': ' .. counts[f][s] end
          end
        end
        say('order ' .. table.concat(parts, ', '))
        os.exit(0)
      end
    end)
  end
  local goFile = os.getenv('GO_FILE')
  while true do
    local f = io.open(goFile)
    if f then f:close() break end
    socket.sleep(0.002)
  end
end
return {new = function() return {run = function() end} end}
)lua";

ChildProgram::Variables fairQueueVariables(const TempDir& project, ChildProgram::Variables more)
{
    ChildProgram::Variables variables{
        {"ORVANE_WINDOW", "headless"}, {"ORVANE_GL", "none"}, {"SDL_AUDIODRIVER", "dummy"}};
    variables.insert(variables.end(), more.begin(), more.end());
    return variables;
}

std::unique_ptr<ChildProgram> startFairQueueGame(TempDir& project, const ChildProgram::Variables& variables,
                                        std::vector<std::string> prefix = {})
{
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua", kFairQueueScript);
    prefix.insert(prefix.end(), {ORVANE_PROGRAM, "-workdir", project.path()});
    return std::make_unique<ChildProgram>(prefix, fairQueueVariables(project, variables),
                                          std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
}

// `count` messages of `bytes` each, framed as a server sends them.
std::string framedMessages(size_t count, size_t bytes, ws::Opcode opcode)
{
    std::string framed;
    const std::string payload(bytes, 'm');
    for (size_t i = 0; i < count; ++i)
        ws::appendFrame(framed, opcode, payload.data(), payload.size());
    return framed;
}

// The line of the output that starts with `head`, without its end.
std::string outputLineStartingWith(const std::string& output, const std::string& head)
{
    const size_t start = output.find(head);
    if (start == std::string::npos)
        return std::string();
    return output.substr(start, output.find('\n', start) - start);
}

// The bytes the kernel holds unread on this machine's TCP sockets connected
// to `port` (the program's side of a loopback server's connection); -1 when
// there is none.
long programUnreadBytesFrom(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    long unread = -1;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const size_t colon = remote.find(':');
        if (colon == std::string::npos || std::stoul(remote.substr(colon + 1), nullptr, 16) != port)
            continue;
        unread = std::max(unread, 0L) + long(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return unread;
}

} // namespace

// Under virtual time, a flood of 1-byte messages beside two floods of 1 MiB
// binary messages (each a frame's budget on its own) gets its share of the
// frames: at least 100 messages a frame, the floods of big messages theirs.
TEST(ProgramFairQueue, AOneByteFloodBesideTwoFloodsOfMebibyteMessagesGetsAHundredAFrameUnderVirtualTime)
{
    constexpr int kFrames = 60;
    constexpr int kAtLeastAFrame = 100;
    LoopbackWebSocketServer tiny, big1, big2;
    for (LoopbackWebSocketServer* server : {&tiny, &big1, &big2})
        server->setRecordMessages(false);
    TempDir project;
    auto program = startFairQueueGame(project, {{"MODE", "share"},
                                       {"ORVANE_VIRTUAL_TIME", "1"},
                                       {"TINY_URL", tiny.url()},
                                       {"BIG_URLS", big1.url() + " " + big2.url()}});
    ASSERT_TRUE(program->readUntil("open\n", std::chrono::seconds(60))) << program->run().output;
    const std::string tinies = framedMessages(21845, 1, ws::Opcode::Text);
    tiny.sendRepeated(tinies, (size_t(1) << 40) / tinies.size());
    const std::string mebibyte = framedMessages(1, 1u << 20, ws::Opcode::Binary);
    for (LoopbackWebSocketServer* server : {&big1, &big2})
        server->sendRepeated(mebibyte, 1000);
    ASSERT_TRUE(program->readUntil("share ", std::chrono::seconds(120))) << program->run().output;
    const ChildRun& run = program->finish(std::chrono::seconds(60));
    int tinyRan = -1, bigRan = -1;
    std::sscanf(outputLineStartingWith(run.output, "share ").c_str(), "share %d %d", &tinyRan, &bigRan);
    std::printf("in %d frames: %d 1-byte messages (%.1f a frame), %d of 1 MiB\n", kFrames, tinyRan,
                double(tinyRan) / kFrames, bigRan);
    EXPECT_GE(tinyRan, kAtLeastAFrame * kFrames);
    EXPECT_GE(bigRan, kFrames / 4); // one a frame when they run, their turns beside the tiny flood's
    EXPECT_EQ(run.exitCode(), 0) << run.output;
}

// On two cores, a quiet socket sending 50 messages a second beside two
// floods of 33-byte messages into handlers that take 10 ms each: every
// quiet message runs within half a second of its sending (a frame runs it
// first and one flood handler; the frames stay about 10 ms long).
TEST(ProgramFairQueue, AQuietSocketBesideFloodsIntoTenMillisecondHandlersIsHeardWithinHalfASecondOnTwoCores)
{
    constexpr double kWithin = 0.5; // seconds
    constexpr int kQuietMessages = 150; // 3 s at 50 a second
    LoopbackWebSocketServer flood1, flood2, quiet;
    for (LoopbackWebSocketServer* server : {&flood1, &flood2, &quiet})
        server->setRecordMessages(false);
    TempDir project;
    auto program = startFairQueueGame(project,
                             {{"MODE", "quiet"},
                              {"FLOOD_URLS", flood1.url() + " " + flood2.url()},
                              {"QUIET_URL", quiet.url()}},
                             {"/usr/bin/taskset", "-c", "0,1"});
    ASSERT_TRUE(program->readUntil("open\n", std::chrono::seconds(60))) << program->run().output;
    const std::string positions = framedMessages(1986, 33, ws::Opcode::Text);
    for (LoopbackWebSocketServer* server : {&flood1, &flood2})
        server->sendRepeated(positions, (size_t(1) << 40) / positions.size());
    // Paced as a positions socket sends; the time each took is the game's to say.
    for (int i = 0; i < kQuietMessages; ++i) {
        char message[64];
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::snprintf(message, sizeof message, "q %.6f", now);
        quiet.sendFrame(ws::Opcode::Text, message);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reports until every quiet message is in: each asked for, then waited for.
    int heard = -1;
    double latest = -1;
    for (int report = 1; report <= 100 && heard < kQuietMessages; ++report) {
        const std::string id = "report " + std::to_string(report);
        quiet.sendFrame(ws::Opcode::Text, id);
        if (!program->readUntil(" " + id + "\n", std::chrono::seconds(60)))
            break;
        const std::string& out = program->run().output;
        std::sscanf(out.c_str() + out.rfind("quiet ", out.find(" " + id + "\n")), "quiet %d %lf", &heard, &latest);
    }
    std::printf("%d quiet messages heard, the latest %.3f s after its sending\n", heard, latest);
    EXPECT_EQ(heard, kQuietMessages) << program->run().output;
    EXPECT_GE(latest, 0);
    EXPECT_LE(latest, kWithin);
    program->interrupt();
    program->finish(std::chrono::seconds(30));
}

// Under virtual time, six sockets' messages (of 1 and 33 bytes of text and 4
// KiB binary, more than a frame's budget together) all queued before the
// first frame: two runs deliver every message in the same frame, though
// the sockets' threads handed them in whatever order they ran.
TEST(ProgramFairQueue, TwoVirtualTimeRunsDeliverEveryMessageInTheSameFrame)
{
    struct Flood
    {
        size_t count;
        size_t bytes;
        ws::Opcode opcode;
    };
    const Flood floods[] = {{2000, 1, ws::Opcode::Text},   {1900, 33, ws::Opcode::Text},
                            {2000, 1, ws::Opcode::Text},   {40, 4096, ws::Opcode::Binary},
                            {1900, 33, ws::Opcode::Text},  {1000, 1, ws::Opcode::Text}};
    size_t total = 0;
    for (const Flood& f : floods)
        total += f.count;
    std::string runs[2];
    for (std::string& said : runs) {
        std::vector<std::unique_ptr<LoopbackWebSocketServer>> servers;
        std::string urls;
        for (size_t i = 0; i < std::size(floods); ++i) {
            servers.push_back(std::make_unique<LoopbackWebSocketServer>());
            servers.back()->setRecordMessages(false);
            urls += servers.back()->url() + " ";
        }
        TempDir project;
        const std::string goFile = project.path() + "/go";
        auto program = startFairQueueGame(project, {{"MODE", "order"},
                                           {"ORVANE_VIRTUAL_TIME", "1"},
                                           {"ORDER_URLS", urls},
                                           {"ORDER_MESSAGES", std::to_string(total)},
                                           {"GO_FILE", goFile}});
        // Everything sent and read by the program before its first frame.
        for (size_t i = 0; i < servers.size(); ++i) {
            ASSERT_TRUE(servers[i]->waitUntil([&] { return servers[i]->connected(); }, std::chrono::seconds(60)))
                << program->run().output;
            const std::string framed = framedMessages(floods[i].count, floods[i].bytes, floods[i].opcode);
            servers[i]->sendRaw(framed);
            ASSERT_TRUE(servers[i]->waitUntil([&] { return servers[i]->bytesSent() >= framed.size(); },
                                              std::chrono::seconds(60)));
        }
        for (auto& server : servers)
            ASSERT_TRUE(server->waitUntil([&] { return programUnreadBytesFrom(server->port()) == 0; },
                                          std::chrono::seconds(60)));
        std::ofstream(goFile) << "go\n";
        ASSERT_TRUE(program->readUntil("order ", std::chrono::seconds(120))) << program->run().output;
        const ChildRun& run = program->finish(std::chrono::seconds(60));
        EXPECT_EQ(run.exitCode(), 0) << run.output;
        said = outputLineStartingWith(run.output, "order ");
    }
    std::printf("%s\n", runs[0].c_str());
    // More than a frame's budget: the frames' cut falls among sockets due at once.
    EXPECT_NE(runs[0].find("frame 1 "), std::string::npos);
    EXPECT_EQ(runs[0], runs[1]);
}
