// A game whose WebSocket peers send as fast as they can, through the real
// program, in real time: a frame's delivery is bounded by what it costs and
// each socket's backlog by a few thousand messages (README, "Answers from
// other threads"), so every other source (a quiet socket, an XHR, the
// game's own close) is heard within frames, a stream faster than a hundred
// messages a frame keeps up, and its pings are answered.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackWebSocketServer.h"
#include "support/TempDir.h"

namespace {

namespace ws = cocos2d::network::websocket;
using Clock = std::chrono::steady_clock;

// Sockets to every FLOOD_URLS (counted, "last" said when a message starts
// with it), to SPARE_URL and to QUIET_URL. The quiet socket carries stamped
// messages ("q <seconds>", timed against the same clock) and the test's
// commands. An XHR a second once told "go", each timed from its send.
const char* const kGameScript = R"lua(
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local scheduler = director:getScheduler()
local now = require('socket').gettime
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end
local frame, longest = 0, 0
scheduler:scheduleScriptFunc(function(dt) frame = frame + 1 longest = math.max(longest, dt) end, 0, false)

local quiet, xhr = {count = 0, late = 0}, {count = 0, late = 0}
local function late(record, seconds)
  record.count = record.count + 1
  record.late = math.max(record.late, seconds)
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
  return sock
end

local floods = {}
for url in os.getenv('FLOOD_URLS'):gmatch('%S+') do
  floods[#floods + 1] = open(url, function(message)
    if message:sub(1, 4) == 'last' then say('last') end
  end)
end
local spare = open(os.getenv('SPARE_URL'), function() end)
local closeAsked
spare:registerScriptHandler(function() say(string.format('spare closed in %.3f s', now() - closeAsked)) end, 2)

local function ask()
  local request = cc.XMLHttpRequest:new()
  local sent = now()
  request:open('GET', os.getenv('HTTP_URL'))
  request:registerScriptHandler(function() late(xhr, now() - sent) end)
  request:send()
end

local closedAtFrame
local commands = {
  go = function() scheduler:scheduleScriptFunc(ask, 1, false) ask() end,
  report = function(id)
    say(string.format('quiet %d %.3f xhr %d %.3f (longest frame %.3f s) report %s', quiet.count, quiet.late,
                      xhr.count, xhr.late, longest, id))
    quiet, xhr, longest = {count = 0, late = 0}, {count = 0, late = 0}, 0
  end,
  ['close-spare'] = function() closeAsked = now() spare:close() end,
  ['close-floods'] = function()
    for _, sock in ipairs(floods) do sock:close() end
    closedAtFrame = frame
    say('floods closed')
  end,
  ['after-close'] = function() say('back in ' .. (frame - closedAtFrame) .. ' frames') end,
  exit = function() os.exit(0) end,
}
open(os.getenv('QUIET_URL'), function(message)
  local name, argument = message:match('^(%S+)%s*(.*)$')
  if name == 'q' then late(quiet, now() - tonumber(argument)) return end
  commands[name](argument)
end)
return {new = function() return {run = function() end} end}
)lua";

// What one report said: the quiet messages and XHR answers since the last
// one, and the latest of each, in seconds.
struct Report
{
    int quiet = -1;
    double quietLate = -1;
    int xhr = -1;
    double xhrLate = -1;
    double longestFrame = -1;
};

long residentKilobytesOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The program with its peers: `floods` sockets whose servers the test
// drives, a quiet one, a spare one and an HTTP server.
class FloodedGame
{
public:
    explicit FloodedGame(int floods)
    {
        http.answer("/x", {200, "x", "text/plain", ""});
        std::string urls;
        for (int i = 0; i < floods; ++i) {
            floodServers.push_back(std::make_unique<LoopbackWebSocketServer>());
            floodServers.back()->setRecordMessages(false);
            urls += floodServers.back()->url() + " ";
        }
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua", kGameScript);
        program = std::make_unique<ChildProgram>(std::vector<std::string>{ORVANE_PROGRAM, "-workdir", project.path()},
                                                 ChildProgram::Variables{{"ORVANE_WINDOW", "headless"},
                                                                         {"ORVANE_GL", "none"},
                                                                         {"SDL_AUDIODRIVER", "dummy"},
                                                                         {"FLOOD_URLS", urls},
                                                                         {"QUIET_URL", quiet.url()},
                                                                         {"SPARE_URL", spare.url()},
                                                                         {"HTTP_URL", http.url("/x")}},
                                                 std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
    }

    ~FloodedGame() { stopQuietMessages(); }

    bool opened() { return program->readUntil("open\n", std::chrono::seconds(60)); }

    void command(const std::string& text) { quiet.sendFrame(ws::Opcode::Text, text); }

    // Each flood server writes 1-byte messages as fast as the socket takes them.
    void startFlooding()
    {
        std::string chunk;
        for (int i = 0; i < 21845; ++i)
            ws::appendFrame(chunk, ws::Opcode::Text, "x", 1);
        for (auto& server : floodServers)
            server->sendRepeated(chunk, size_t(1) << 30);
    }

    // Stamped messages on the quiet socket, 30 a second, until stopped.
    void startQuietMessages()
    {
        sendingQuiet = true;
        quietSender = std::thread([this] {
            while (sendingQuiet) {
                const double stamp =
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
                char text[48];
                std::snprintf(text, sizeof text, "q %.6f", stamp);
                quiet.sendFrame(ws::Opcode::Text, text);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }

    void stopQuietMessages()
    {
        sendingQuiet = false;
        if (quietSender.joinable())
            quietSender.join();
    }

    // Asks for a report and reads it; -1s when it did not come.
    Report report()
    {
        const std::string id = std::to_string(++reports);
        command("report " + id);
        Report r;
        const std::string end = " report " + id + "\n";
        if (!program->readUntil(end, std::chrono::seconds(60)))
            return r;
        const std::string& out = program->run().output;
        const size_t lineEnd = out.find(end);
        const size_t lineStart = out.rfind("quiet ", lineEnd);
        if (lineStart != std::string::npos)
            std::sscanf(out.c_str() + lineStart, "quiet %d %lf xhr %d %lf (longest frame %lf", &r.quiet, &r.quietLate,
                        &r.xhr, &r.xhrLate, &r.longestFrame);
        return r;
    }

    // The number after `text` in the output, once it came; -1 otherwise.
    double numberAfter(const std::string& text, const char* format)
    {
        if (!program->readUntil(text, std::chrono::seconds(60)))
            return -1;
        double value = -1;
        const std::string& out = program->run().output;
        std::sscanf(out.c_str() + out.find(text) + text.size(), format, &value);
        return value;
    }

    int exitCode()
    {
        command("exit");
        return program->finish(std::chrono::seconds(30)).exitCode();
    }

    LoopbackHttpServer http;
    LoopbackWebSocketServer quiet;
    LoopbackWebSocketServer spare;
    std::vector<std::unique_ptr<LoopbackWebSocketServer>> floodServers;
    TempDir project;
    std::unique_ptr<ChildProgram> program;

private:
    std::atomic<bool> sendingQuiet{false};
    std::thread quietSender;
    int reports = 0;
};

} // namespace

// One socket flooding 1-byte messages beside a quiet socket (30 a second)
// and an XHR a second: those reach the game within 0.25 s; the game closing
// a quiet socket hears its close within 2 s (README, "Closing"); the game
// closing the flooding socket has the others back within a few frames.
TEST(ProgramFloodingSources, AFloodingSocketMakesNoOtherSourceWait)
{
    constexpr double kQuietWithin = 0.25;   // seconds
    constexpr double kReadmeCloseWithin = 2; // seconds
    constexpr int kFewFrames = 10;
    FloodedGame game(1);
    ASSERT_TRUE(game.opened()) << game.program->run().output;
    // The first XHR starts the HTTP client; then the flood, timed afresh.
    // The timed window starts once that first answer came, however long a
    // busy machine takes to start the client.
    game.command("go");
    game.startQuietMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 120 && game.report().xhr == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long before = residentKilobytesOf(game.program->pid());
    game.startFlooding();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Report flooded = game.report();
    std::printf("resident: %ld kB open, %ld kB after 3 s of a flood\n", before, residentKilobytesOf(game.program->pid()));
    std::printf("latest: quiet %.3f s, XHR %.3f s; longest frame %.3f s\n", flooded.quietLate, flooded.xhrLate,
                flooded.longestFrame);
    EXPECT_GE(flooded.quiet, 60);
    // A message that came as a frame began waits for that frame's end: the
    // machine's time, not the queue's, so the longest frame is added.
    EXPECT_LE(flooded.quietLate, kQuietWithin + flooded.longestFrame);
    EXPECT_GE(flooded.xhr, 2);
    EXPECT_LE(flooded.xhrLate, kQuietWithin + flooded.longestFrame) << game.program->run().output;

    game.command("close-spare");
    const double closeHeardIn = game.numberAfter("spare closed in ", "%lf");
    std::printf("close heard in %.3f s\n", closeHeardIn);
    EXPECT_GE(closeHeardIn, 0) << game.program->run().output;
    EXPECT_LE(closeHeardIn, kReadmeCloseWithin);

    game.report(); // what came before the flood's end is not counted
    game.command("close-floods");
    ASSERT_TRUE(game.program->readUntil("floods closed\n", std::chrono::seconds(60))) << game.program->run().output;
    game.command("after-close");
    const double framesBack = game.numberAfter("back in ", "%lf");
    std::printf("back in %.0f frames\n", framesBack);
    EXPECT_GE(framesBack, 0);
    EXPECT_LE(framesBack, kFewFrames);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Report after = game.report();
    std::printf("latest after the flood's close: quiet %.3f s; longest frame %.3f s\n", after.quietLate,
                after.longestFrame);
    EXPECT_GE(after.quiet, 15);
    EXPECT_LE(after.quietLate, kQuietWithin + after.longestFrame);
    game.stopQuietMessages();
    EXPECT_EQ(game.exitCode(), 0) << game.program->run().output;
}

// Sixteen flooding sockets: the quiet socket's messages still come within a
// second, and what the floods leave waiting in the program stays small
// (README: 2,048 messages a socket).
TEST(ProgramFloodingSources, SixteenFloodingSocketsLeaveTheQuietSocketHeardAndTheMemoryBounded)
{
    constexpr double kQuietWithin = 1; // seconds
    // 16 sockets of 2,048 waiting tiny messages are a few MiB; the rest is
    // room for the allocator and the frames' own work.
    constexpr long kGrowthKilobytesAtMost = 64 * 1024;
    FloodedGame game(16);
    ASSERT_TRUE(game.opened()) << game.program->run().output;
    const long before = residentKilobytesOf(game.program->pid());
    game.startFlooding();
    game.startQuietMessages();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Report flooded = game.report();
    const long during = residentKilobytesOf(game.program->pid());
    std::printf("resident: %ld kB open, %ld kB after 3 s of 16 floods; latest quiet %.3f s; longest frame %.3f s\n",
                before, during, flooded.quietLate, flooded.longestFrame);
    EXPECT_GE(flooded.quiet, 45) << game.program->run().output;
    EXPECT_LE(flooded.quietLate, kQuietWithin + flooded.longestFrame);
    EXPECT_LT(during - before, kGrowthKilobytesAtMost);
    game.stopQuietMessages();
    EXPECT_EQ(game.exitCode(), 0) << game.program->run().output;
}

// 33-byte messages (200 entities at 100 updates a second) at 20,000 a second
// for 10 s, a ping every half second: the game keeps up, so the last message
// comes within 0.25 s of its sending and every ping is answered within 1 s.
TEST(ProgramFloodingSources, AStreamOfTwentyThousandMessagesASecondKeepsUpAndItsPingsAreAnswered)
{
    constexpr int kPerSecond = 20000;
    constexpr auto kStreamFor = std::chrono::seconds(10);
    constexpr auto kPingEvery = std::chrono::milliseconds(500);
    constexpr double kLastWithin = 0.25; // seconds
    constexpr double kPongWithin = 1;
    FloodedGame game(1);
    ASSERT_TRUE(game.opened()) << game.program->run().output;
    LoopbackWebSocketServer& stream = *game.floodServers[0];
    std::string message;
    ws::appendFrame(message, ws::Opcode::Text, std::string("{\"id\":117,\"x\":120.25,\"y\":-36.5}  ").data(), 33);

    std::vector<Clock::time_point> pingSent;
    std::vector<double> pongAfter; // seconds
    auto notePongs = [&] {
        size_t pongs = 0;
        for (const ws::FrameEvent& e : stream.received())
            if (e.opcode == ws::Opcode::Pong)
                ++pongs;
        while (pongAfter.size() < pongs)
            pongAfter.push_back(std::chrono::duration<double>(Clock::now() - pingSent[pongAfter.size()]).count());
    };
    const Clock::time_point start = Clock::now();
    long sent = 0;
    for (Clock::time_point now = start; now - start < kStreamFor; now = Clock::now()) {
        const long due = long(std::chrono::duration<double>(now - start).count() * kPerSecond);
        if (due > sent) {
            std::string chunk;
            chunk.reserve(message.size() * size_t(due - sent));
            for (; sent < due; ++sent)
                chunk += message;
            stream.sendRaw(chunk);
        }
        if (now - start >= kPingEvery * long(pingSent.size() + 1)) {
            stream.sendFrame(ws::Opcode::Ping, "p" + std::to_string(pingSent.size()));
            pingSent.push_back(Clock::now());
        }
        notePongs();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string last;
    ws::appendFrame(last, ws::Opcode::Text, std::string("last").append(29, ' ').data(), 33);
    stream.sendRaw(last);
    const Clock::time_point lastSent = Clock::now();
    ASSERT_TRUE(game.program->readUntil("last\n", std::chrono::seconds(120))) << game.program->run().output;
    const double lastAfter = std::chrono::duration<double>(Clock::now() - lastSent).count();
    for (const Clock::time_point guard = Clock::now() + std::chrono::seconds(30);
         pongAfter.size() < pingSent.size() && Clock::now() < guard;
         std::this_thread::sleep_for(std::chrono::milliseconds(2)))
        notePongs();

    EXPECT_EQ(pongAfter.size(), pingSent.size());
    const double latestPong = pongAfter.empty() ? -1 : *std::max_element(pongAfter.begin(), pongAfter.end());
    std::printf("last message after %.3f s, latest pong after %.3f s\n", lastAfter, latestPong);
    EXPECT_LE(lastAfter, kLastWithin);
    EXPECT_LE(latestPong, kPongWithin);
    EXPECT_EQ(game.exitCode(), 0) << game.program->run().output;
}
