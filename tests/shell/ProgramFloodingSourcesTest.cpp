// A game whose WebSocket peers send as fast as they can, through the real
// program, in real time: each socket holds a bounded backlog, the sources
// share the frames by cost and a frame runs about 8 ms of handlers (README,
// "Answers from other threads"), so every other source (a quiet socket, a
// chat socket, an XHR, the game's own close) is heard within a frame or
// two, counted by the game itself, whatever the floods' messages and
// handlers cost; a stream faster than a hundred messages a frame keeps up,
// and its pings are answered.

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
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

namespace {

namespace ws = cocos2d::network::websocket;
using Clock = std::chrono::steady_clock;

// Sockets to every FLOOD_URLS (each message counted, and its handler busy
// for FLOOD_HANDLER_US microseconds; "last" said when a text message starts
// with it, with the seconds since its server wrote it), to SPARE_URL, to
// CHAT_URL and to QUIET_URL. Once told "echo", the game sends its frame
// number on the quiet socket every other frame (30 positions a second) and a
// chat line of 120 bytes on the chat socket every 20 frames; the servers
// echo them. Once told "go", an XHR every 60 frames. Each echo and XHR answer ends
// in the moment its server wrote it (WallClockStamp.h), and the game counts
// the frames it waited from there: the frames begun since, which its own
// reader, hand-over and queue alone account for, however late a loaded
// machine ran the peer's threads or the game's sending. The quiet socket
// also carries the test's commands; "frames <n> <id>" says "ran frames <id>"
// once n more frames have run, so that what is counted over a stretch of
// frames does not follow the machine's speed. A report says, since the last one: the
// echoes, chat lines and XHR answers and the most frames each waited, the
// most flood messages one frame delivered, and the frames' median and
// longest time.
const char* const kGameScript = R"lua(
local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local scheduler = director:getScheduler()
local now = require('socket').gettime
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end

local function fresh()
  return {quiet = 0, quietMost = 0, chat = 0, chatMost = 0, xhr = 0, xhrMost = 0, callsMost = 0, times = {}}
end
local record = fresh()
local function note(kind, frames)
  record[kind] = record[kind] + 1
  record[kind .. 'Most'] = math.max(record[kind .. 'Most'], frames)
end

-- Runs before the frame's handed functions: `calls` holds the last frame's.
local frame, calls, echoing, asking, quietSocket, chatSocket = 0, 0, false, false, nil, nil
local ask, stretchEnd, stretchId
-- When each of the last few hundred frames began.
local starts = {}
-- The frames begun since `stamp` (microseconds of the wall clock), up to
-- and with this one.
local function framesSince(stamp)
  local written = tonumber(stamp) / 1e6
  local f = frame
  while f > 0 and starts[f] and starts[f] > written do f = f - 1 end
  return frame - f
end
local function stampOf(text) return text:match('(%d+)$') end
scheduler:scheduleScriptFunc(function(dt)
  frame = frame + 1
  starts[frame] = now()
  starts[frame - 600] = nil
  record.times[#record.times + 1] = dt
  record.callsMost = math.max(record.callsMost, calls)
  calls = 0
  if echoing and frame % 2 == 0 then quietSocket:sendString('e ' .. frame) end
  if echoing and frame % 20 == 1 then
    local line = 'c ' .. frame
    chatSocket:sendString(line .. string.rep(' ', 120 - #line))
  end
  if asking and frame % 60 == 0 then ask() end
  if stretchEnd and frame >= stretchEnd then
    stretchEnd = nil
    say('ran frames ' .. stretchId)
  end
end, 0, false)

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

local busy = (tonumber(os.getenv('FLOOD_HANDLER_US')) or 0) / 1e6
local floods = {}
for url in os.getenv('FLOOD_URLS'):gmatch('%S+') do
  floods[#floods + 1] = open(url, function(message)
    calls = calls + 1
    if busy > 0 then
      local until_ = now() + busy
      while now() < until_ do end
    end
    if type(message) == 'string' and message:sub(1, 4) == 'last' then
      say(string.format('last after %.4f s', now() - tonumber(stampOf(message)) / 1e6))
    end
  end)
end
local spare = open(os.getenv('SPARE_URL'), function() end)
chatSocket = open(os.getenv('CHAT_URL'), function(line) note('chat', framesSince(stampOf(line))) end)
local closeAsked, closeAskedFrame
spare:registerScriptHandler(function()
  say(string.format('spare closed in %.3f s %d frames', now() - closeAsked, frame - closeAskedFrame))
end, 2)

function ask()
  local request = cc.XMLHttpRequest:new()
  request:open('GET', os.getenv('HTTP_URL'))
  request:registerScriptHandler(function() note('xhr', framesSince(stampOf(request.response))) end)
  request:send()
end

local commands = {
  go = function() asking = true ask() end,
  frames = function(argument)
    local count, id = argument:match('^(%d+) (%S+)$')
    stretchEnd, stretchId = frame + tonumber(count), id
  end,
  echo = function() echoing = true end,
  report = function(id)
    local times = record.times
    table.sort(times)
    say(string.format('quiet %d %d chat %d %d xhr %d %d calls %d frame %.4f %.4f report %s', record.quiet,
                      record.quietMost, record.chat, record.chatMost, record.xhr, record.xhrMost, record.callsMost,
                      times[math.ceil(#times / 2)] or -1, times[#times] or -1, id))
    record = fresh()
  end,
  ['close-spare'] = function() closeAsked, closeAskedFrame = now(), frame spare:close() end,
  ['close-floods'] = function()
    for _, sock in ipairs(floods) do sock:close() end
    say('floods closed')
  end,
  ['after-close'] = function(stamp) say('back in ' .. framesSince(stamp) .. ' frames') end,
  exit = function() os.exit(0) end,
}
quietSocket = open(os.getenv('QUIET_URL'), function(message)
  local name, argument = message:match('^(%S+)%s*(.*)$')
  if name == 'e' then note('quiet', framesSince(stampOf(argument))) return end
  commands[name](argument)
end)
return {new = function() return {run = function() end} end}
)lua";

// What one report said; -1s when it did not come.
struct Report
{
    int quiet = -1;
    int quietFrames = -1; // the most frames an echo waited
    int chat = -1;
    int chatFrames = -1;
    int xhr = -1;
    int xhrFrames = -1;
    int callsAFrame = -1; // the most flood messages one frame delivered
    double medianFrame = -1; // seconds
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

// What the flood servers send, as fast as the sockets take it.
enum class Flood
{
    TinyText,    // 1-byte text messages
    Text33,      // 33-byte text messages (an entity's position)
    Text4KiB,    // 4 KiB text messages
    Binary64KiB, // 64 KiB binary messages (tables of 64 Ki slots in the game)
    Binary1MiB,
};

// The program with its peers: `floods` sockets whose servers the test
// drives, a quiet one, a spare one and an HTTP server. In real time, or
// under virtual time (ORVANE_VIRTUAL_TIME=1: no time share, frames back to
// back).
class FloodedGame
{
public:
    explicit FloodedGame(int floods, int handlerMicroseconds = 0, bool virtualTime = false)
    {
        LoopbackHttpServer::Answer stamped;
        stamped.contentType = "text/plain";
        stamped.stampedBody = true;
        http.answer("/x", stamped);
        std::string urls;
        for (int i = 0; i < floods; ++i) {
            floodServers.push_back(std::make_unique<LoopbackWebSocketServer>());
            floodServers.back()->setRecordMessages(false);
            urls += floodServers.back()->url() + " ";
        }
        quiet.setRecordMessages(false);
        quiet.setStampEchoes(true);
        chat.setRecordMessages(false);
        chat.setStampEchoes(true);
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua", kGameScript);
        program = std::make_unique<ChildProgram>(
            std::vector<std::string>{ORVANE_PROGRAM, "-workdir", project.path()},
            ChildProgram::Variables{{"ORVANE_WINDOW", "headless"},
                                    {"ORVANE_GL", "none"},
                                    {"SDL_AUDIODRIVER", "dummy"},
                                    {"ORVANE_VIRTUAL_TIME", virtualTime ? "1" : "0"},
                                    {"FLOOD_URLS", urls},
                                    {"FLOOD_HANDLER_US", std::to_string(handlerMicroseconds)},
                                    {"QUIET_URL", quiet.url()},
                                    {"SPARE_URL", spare.url()},
                                    {"CHAT_URL", chat.url()},
                                    {"HTTP_URL", http.url("/x")}},
            std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
    }

    bool opened() { return program->readUntil("open\n", std::chrono::seconds(60)); }

    void command(const std::string& text) { quiet.sendFrame(ws::Opcode::Text, text); }

    void startFlooding(Flood flood = Flood::TinyText)
    {
        std::string chunk;
        if (flood == Flood::TinyText) {
            for (int i = 0; i < 21845; ++i)
                ws::appendFrame(chunk, ws::Opcode::Text, "x", 1);
        } else if (flood == Flood::Text33) {
            for (int i = 0; i < 1986; ++i)
                ws::appendFrame(chunk, ws::Opcode::Text, std::string(33, 'p').data(), 33);
        } else if (flood == Flood::Text4KiB) {
            for (int i = 0; i < 16; ++i)
                ws::appendFrame(chunk, ws::Opcode::Text, std::string(4u << 10, 't').data(), 4u << 10);
        } else {
            const size_t size = flood == Flood::Binary64KiB ? 64u << 10 : 1u << 20;
            ws::appendFrame(chunk, ws::Opcode::Binary, std::string(size, 'b').data(), size);
        }
        for (auto& server : floodServers)
            server->sendRepeated(chunk, (size_t(1) << 40) / chunk.size());
    }

    // Waits until the game has run `count` more frames.
    bool runFrames(int count)
    {
        const std::string id = std::to_string(++stretches);
        command("frames " + std::to_string(count) + " " + id);
        return program->readUntil("ran frames " + id + "\n", std::chrono::minutes(2));
    }

    // Asks for a report and reads it.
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
            std::sscanf(out.c_str() + lineStart, "quiet %d %d chat %d %d xhr %d %d calls %d frame %lf %lf", &r.quiet,
                        &r.quietFrames, &r.chat, &r.chatFrames, &r.xhr, &r.xhrFrames, &r.callsAFrame, &r.medianFrame,
                        &r.longestFrame);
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

    // The spare socket's close, asked for now: the seconds and the frames
    // until its close handler ran; -1s when it did not.
    std::pair<double, int> closeSpare()
    {
        command("close-spare");
        const std::string said = "spare closed in ";
        std::pair<double, int> heard{-1, -1};
        if (!program->readUntil(said, std::chrono::seconds(60))
            || !program->readUntil(" frames\n", std::chrono::seconds(60)))
            return heard;
        const std::string& out = program->run().output;
        std::sscanf(out.c_str() + out.find(said) + said.size(), "%lf s %d frames", &heard.first, &heard.second);
        return heard;
    }

    int exitCode()
    {
        command("exit");
        return program->finish(std::chrono::seconds(30)).exitCode();
    }

    LoopbackHttpServer http;
    LoopbackWebSocketServer quiet;
    LoopbackWebSocketServer spare;
    LoopbackWebSocketServer chat;
    std::vector<std::unique_ptr<LoopbackWebSocketServer>> floodServers;
    TempDir project;
    std::unique_ptr<ChildProgram> program;

private:
    int reports = 0;
    int stretches = 0;
};

// Frames a quiet socket's echo or chat line, or an XHR answer, may wait
// from its server's writing it to its handler (README: the next frame or
// two after it came), with room for the program's reader thread waking late
// on a loaded machine. In frames, so a slow machine's long frames do not
// widen it; a source starved behind the floods waits tens.
constexpr int kFewFrames = 6;
// README: a quiet socket's close is heard within 2 s: counted in the game's
// frames from its asking (2 s at 60 frames a second), since one frame of a
// 1 MiB flood on a loaded machine took 3.5 s alone.
constexpr int kReadmeCloseWithinFrames = 120;
// The game sends on the quiet socket every other frame, so how many echoes
// come in 3 s follows the frames the machine makes (a loaded machine's
// frames of 1 MiB floods took 160 ms): a few show the socket is heard
// throughout; the frames each waited are what the queue answers for.
constexpr int kQuietEchoesHeard = 3;
// A flood's stretch where every source is counted: 90 echoes sent, 9 chat
// lines, 3 XHRs, whatever the frames' length (3 s at 60 frames a second).
constexpr int kFloodedFrames = 180;

void printReport(const char* when, const Report& r)
{
    std::printf("%s: %d echoes, most %d frames; %d chat lines, most %d frames; %d XHR answers, most %d frames; most "
                "%d flood messages a frame; frames median %.4f s, longest %.4f s\n",
                when, r.quiet, r.quietFrames, r.chat, r.chatFrames, r.xhr, r.xhrFrames, r.callsAFrame, r.medianFrame,
                r.longestFrame);
}

} // namespace

// One socket flooding 1-byte messages beside a quiet socket (an echo every
// other frame), a chat socket (a line of 120 bytes, costlier than a flood's
// message) and an XHR a second: each reaches the game within a few frames;
// the
// game closing a quiet socket hears its close within 2 s
// (README, "Closing"); the game closing the flooding socket has the others
// back within a few frames.
TEST(ProgramFloodingSources, AFloodingSocketMakesNoOtherSourceWait)
{
    constexpr int kFramesBackAfterClose = 10;
    FloodedGame game(1);
    ASSERT_TRUE(game.opened()) << game.program->run().output;
    // The first XHR starts the HTTP client; the flood's window opens once
    // its first answer came, however long a busy machine takes to start it.
    game.command("go");
    game.command("echo");
    for (int i = 0; i < 120 && game.report().xhr <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    game.report();
    game.startFlooding();
    ASSERT_TRUE(game.runFrames(kFloodedFrames)) << game.program->run().output;
    const Report flooded = game.report();
    printReport("one flood", flooded);
    EXPECT_GE(flooded.quiet, kQuietEchoesHeard);
    EXPECT_LE(flooded.quietFrames, kFewFrames);
    EXPECT_GE(flooded.chat, 2);
    EXPECT_LE(flooded.chatFrames, kFewFrames);
    EXPECT_GE(flooded.xhr, 2);
    EXPECT_LE(flooded.xhrFrames, kFewFrames) << game.program->run().output;

    const std::pair<double, int> closeHeard = game.closeSpare();
    std::printf("close heard in %.3f s, %d frames\n", closeHeard.first, closeHeard.second);
    EXPECT_GE(closeHeard.first, 0) << game.program->run().output;
    EXPECT_LE(closeHeard.second, kReadmeCloseWithinFrames);

    game.report(); // what came before the flood's end is not counted
    game.command("close-floods");
    ASSERT_TRUE(game.program->readUntil("floods closed\n", std::chrono::seconds(60))) << game.program->run().output;
    game.quiet.sendStampedText("after-close"); // the frames counted from its arrival
    const double framesBack = game.numberAfter("back in ", "%lf");
    std::printf("back in %.0f frames\n", framesBack);
    EXPECT_GE(framesBack, 0);
    EXPECT_LE(framesBack, kFramesBackAfterClose);
    ASSERT_TRUE(game.runFrames(60)) << game.program->run().output;
    const Report after = game.report();
    printReport("after the flood's close", after);
    EXPECT_GE(after.quiet, 5);
    EXPECT_LE(after.quietFrames, kFewFrames);
    EXPECT_EQ(game.exitCode(), 0) << game.program->run().output;
}

// Sixteen sockets flooding beside a quiet one, for each kind of flood: the
// quiet socket's messages still come within a few frames, a quiet socket's
// close is heard within 2 s, and what the floods leave waiting in the
// program stays within twice the README's figure for that kind: each
// socket's backlog (2 MiB of a frame's cost: about 2,000 tiny messages, 410
// of 4 KiB text, 4 of 64 KiB binary, one of 1 MiB), its read buffer, what
// the frames' handlers leave Lua's collector, and the allocator's slack, as
// the program's resident size grew after 3 s.
// Under a sanitizer the resident size is mostly the sanitizer's own (its
// shadow and its quarantine of freed blocks): that check is skipped.
TEST(ProgramFloodingSources, SixteenFloodingSocketsOfAnySizeLeaveTheQuietSocketHeardAndTheMemoryBounded)
{
    struct Case
    {
        const char* name;
        Flood flood;
        long readmeGrowthKilobytes;
    };
    const Case cases[] = {
        {"1-byte text", Flood::TinyText, 24 * 1024},
        {"4 KiB text", Flood::Text4KiB, 96 * 1024},
        {"64 KiB binary", Flood::Binary64KiB, 24 * 1024},
        {"1 MiB binary", Flood::Binary1MiB, 80 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloodedGame game(16);
        ASSERT_TRUE(game.opened()) << game.program->run().output;
        game.command("echo");
        game.report();
        const long before = residentKilobytesOf(game.program->pid());
        game.startFlooding(c.flood);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const Report flooded = game.report();
        const long during = residentKilobytesOf(game.program->pid());
        std::printf("%s: resident %ld kB open, %ld kB after 3 s of 16 floods (+%ld kB)\n", c.name, before, during,
                    during - before);
        printReport(c.name, flooded);
        EXPECT_GE(flooded.quiet, kQuietEchoesHeard) << game.program->run().output;
        EXPECT_LE(flooded.quietFrames, kFewFrames);
        const std::pair<double, int> closeHeard = game.closeSpare();
        std::printf("%s: close heard in %.3f s, %d frames\n", c.name, closeHeard.first, closeHeard.second);
        EXPECT_GE(closeHeard.first, 0) << game.program->run().output;
        EXPECT_LE(closeHeard.second, kReadmeCloseWithinFrames);
#if !ORVANE_SANITIZER_HEAP
        EXPECT_LT(during - before, c.readmeGrowthKilobytes);
#endif
        EXPECT_EQ(game.exitCode(), 0) << game.program->run().output;
    }
}

// Floods into handlers that do a game's work (20 µs to 10 ms a message): a
// frame runs about 8 ms of handed functions (README: at most a quarter
// more when handler costs vary, and always the first), so the frames stay
// playable, and the positions socket, the chat socket and an XHR a second
// are heard within a few frames. The handlers are busy for at least their time on any
// machine: the count a frame bounds the time the frame gave them.
TEST(ProgramFloodingSources, FloodsIntoSlowHandlersKeepTheFramesPlayableAndEveryOtherSourceHeard)
{
    constexpr int kReadmeHandedMicroseconds = 10000; // 8 ms, and a quarter more
    struct Case
    {
        const char* name;
        int floods;
        Flood flood;
        int handlerMicroseconds;
    };
    const Case cases[] = {
        {"one flood of 33 B into 10 ms handlers", 1, Flood::Text33, 10000},
        {"16 floods of 33 B into 150 us handlers", 16, Flood::Text33, 150},
        {"16 floods of 1 B into 20 us handlers", 16, Flood::TinyText, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloodedGame game(c.floods, c.handlerMicroseconds);
        ASSERT_TRUE(game.opened()) << game.program->run().output;
        game.command("go");
        game.command("echo");
        for (int i = 0; i < 120 && game.report().xhr <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        game.report();
        game.startFlooding(c.flood);
        ASSERT_TRUE(game.runFrames(kFloodedFrames)) << game.program->run().output;
        const Report flooded = game.report();
        printReport(c.name, flooded);
        EXPECT_GE(flooded.quiet, kQuietEchoesHeard) << game.program->run().output;
        EXPECT_LE(flooded.quietFrames, kFewFrames);
        EXPECT_GE(flooded.chat, 2);
        EXPECT_LE(flooded.chatFrames, kFewFrames);
        EXPECT_GE(flooded.xhr, 2);
        EXPECT_LE(flooded.xhrFrames, kFewFrames);
        EXPECT_GT(flooded.callsAFrame, 0);
        // A handler slower than the share after a cheap function runs with
        // the next look's stride: two.
        EXPECT_LE(flooded.callsAFrame, std::max(2, kReadmeHandedMicroseconds / c.handlerMicroseconds));
        EXPECT_EQ(game.exitCode(), 0) << game.program->run().output;
    }
}

// 33-byte messages (200 entities at 100 updates a second) at 20,000 a second
// for 10 s, a ping every half second: the game keeps up, so the last message
// reaches its handler within 0.25 s of its server's writing it (the game
// says how long, from the stamp the message ends in) and every ping is
// answered within 1 s. Under virtual time: a frame takes its whole budget
// of the stream whatever share of the processor a loaded machine leaves the
// program, where a time share of 8 ms of wall time would give a program
// that gets a fifth of a core less than the stream brings; what is tried is
// that the socket's reader, the hand-over and the handlers keep up.
TEST(ProgramFloodingSources, AStreamOfTwentyThousandMessagesASecondKeepsUpAndItsPingsAreAnswered)
{
    constexpr int kPerSecond = 20000;
    constexpr auto kStreamFor = std::chrono::seconds(10);
    constexpr auto kPingEvery = std::chrono::milliseconds(500);
    constexpr double kLastWithin = 0.25; // seconds
    constexpr double kPongWithin = 1;
    FloodedGame game(1, 0, true);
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
    // Stamped as its server writes it, after all the others: the game says
    // how long after that its handler ran.
    stream.sendStampedText("last");
    const double lastAfter = game.numberAfter("last after ", "%lf");
    ASSERT_GE(lastAfter, 0) << game.program->run().output;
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
