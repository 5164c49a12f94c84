// The real program with its console open on loopback, flooded by clients
// sending a command as fast as their sockets take it, as a developer's
// scripts or a hostile local peer might: the frames go on, each running a
// bounded number of commands, and every command is answered in order.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/ChildProgram.h"
#include "support/TempDir.h"

namespace {

// Counts the console commands each frame runs: the script entry runs once a
// frame, before the functions handed to the main thread.
const char* const kConsoleScript = R"(
cc.Director:getInstance():runWithScene(cc.Scene:create())
local function say(text) io.stdout:write(text .. '\n') io.stdout:flush() end
local console = cc.Director:getInstance():getConsole()
local handled, most = 0, 0
console:addCommand({name = 'tick'}, function(client, n)
  handled = handled + 1
  console:send(client, n .. '\n')
end)
console:addCommand({name = 'report'}, function()
  say('most ' .. most)
  os.exit(0)
end)
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
  if handled > most then most = handled end
  handled = 0
end, 0, false)
if not console:listenOnTCP(tonumber(os.getenv('CONSOLE_PORT'))) then say('no console') os.exit(3) end
say('listening')
return {new = function() return {run = function() end} end}
)";

// A port free a moment ago, for the program to listen on.
int freeConsolePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int connectToConsole(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The program running `script` as its game, headless and without sound,
// its console port (free a moment ago) handed to the script in CONSOLE_PORT.
// Frames at the program's own pace; the frame limit (10 minutes of them at
// most, more under a sanitizer on a busy machine) only ends a run that hangs.
struct ConsoleProgram
{
    explicit ConsoleProgram(const std::string& script)
        : port(freeConsolePort()),
          program({ORVANE_PROGRAM, "-workdir", writeGame(project, script)},
                  {{"ORVANE_WINDOW", "headless"},
                   {"ORVANE_GL", "none"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"ORVANE_FRAMES", "36000"},
                   {"CONSOLE_PORT", std::to_string(port)}},
                  {"DISPLAY", "WAYLAND_DISPLAY"})
    {
    }

    static std::string writeGame(const TempDir& project, const std::string& script)
    {
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua", script);
        return project.path();
    }

    TempDir project;
    const int port;
    ChildProgram program;
};

// A game whose console command `rec`, described by `command`, answers each
// line with "ok " and the line's arguments.
std::string recordingScript(const std::string& command)
{
    return R"(
cc.Director:getInstance():runWithScene(cc.Scene:create())
local console = cc.Director:getInstance():getConsole()
console:addCommand()" + command + R"(, function(client, args)
  console:send(client, 'ok ' .. args .. '\n')
end)
if not console:listenOnTCP(tonumber(os.getenv('CONSOLE_PORT'))) then print('no console') os.exit(3) end
io.stdout:write('listening\n') io.stdout:flush()
return {new = function() return {run = function() end} end}
)";
}

// Everything the socket receives until `until` shows up, it closes or
// nothing more came for `quiet`: a guard against a hang, not a bound on how
// long a slow (sanitized, loaded) program may take while its replies come.
std::string receiveFromConsole(int fd, const std::string& until, std::chrono::seconds quiet)
{
    std::string text;
    auto end = std::chrono::steady_clock::now() + quiet;
    while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        end = std::chrono::steady_clock::now() + quiet;
    }
    return text;
}

// One client: sends every command at once, then reads; the replies it
// heard, prompts left out.
std::string floodConsole(int port, int commands)
{
    const int fd = connectToConsole(port);
    if (fd < 0)
        return "cannot connect";
    std::string lines;
    for (int i = 1; i <= commands; ++i)
        lines += "tick " + std::to_string(i) + "\n";
    std::string heard;
    std::future<std::string> reading = std::async(std::launch::async, [fd, commands] {
        return receiveFromConsole(fd, std::to_string(commands) + "\n", std::chrono::seconds(60));
    });
    for (size_t sent = 0; sent < lines.size();) {
        const ssize_t n = ::send(fd, lines.data() + sent, lines.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    for (char c : reading.get())
        if (c != '>' && c != ' ')
            heard += c;
    ::close(fd);
    return heard;
}

} // namespace

TEST(ProgramConsole, FloodingClientsGetAtMostEightCommandsEachRunAFrameAndEveryAnswer)
{
    constexpr int kClients = 8;
    constexpr int kWaitingBound = 8; // README: commands a client has waiting
    constexpr int kCommands = 1000;  // from each client
    ConsoleProgram console(kConsoleScript);
    const int port = console.port;
    ASSERT_GT(port, 0);
    ChildProgram& program = console.program;
    ASSERT_TRUE(program.readUntil("listening\n", std::chrono::seconds(60))) << program.run().output;

    std::vector<std::future<std::string>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::async(std::launch::async, floodConsole, port, kCommands));
    std::string expected;
    for (int i = 1; i <= kCommands; ++i)
        expected += std::to_string(i) + "\n";
    for (auto& client : clients) {
        const std::string heard = client.get();
        EXPECT_TRUE(heard == expected) << heard.substr(0, 200);
    }

    const int asking = connectToConsole(port);
    ASSERT_GE(asking, 0);
    ASSERT_EQ(::send(asking, "report\n", 7, MSG_NOSIGNAL), 7);
    const ChildRun& run = program.finish(std::chrono::seconds(60));
    ::close(asking);
    ASSERT_EQ(run.exitCode(), 0) << run.output;
    const size_t at = run.output.find("most ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const int most = std::stoi(run.output.substr(at + 5));
    EXPECT_GT(most, 0);
    EXPECT_LE(most, kClients * kWaitingBound) << run.output;
}

// A client that sends twenty commands in one write and hangs up at once, as
// `printf ... | nc` does: its commands wait on the main thread (at most eight
// at a time) when the hang-up comes, and every one of them still runs, in
// order. Closed (the replies then meet a reset) and reset at once. The
// client connects once the frames run: the console closes a client that hung
// up and whose commands did not move for 5 s, which the first frame of a
// sanitized program on a busy machine must not stand for.
TEST(ProgramConsole, AClientThatSendsAndHangsUpHasAllItsCommandsRun)
{
    constexpr int kCommands = 20;
    const char* const script = R"(
cc.Director:getInstance():runWithScene(cc.Scene:create())
local console = cc.Director:getInstance():getConsole()
local ran = 0
console:addCommand({name = 'tick'}, function(client, n)
  ran = ran + 1
  io.stdout:write('ran ' .. n .. ' as ' .. ran .. '\n') io.stdout:flush()
  console:send(client, n .. '\n')
end)
if not console:listenOnTCP(tonumber(os.getenv('CONSOLE_PORT'))) then print('no console') os.exit(3) end
local scheduler = cc.Director:getInstance():getScheduler()
local said
said = scheduler:scheduleScriptFunc(function()
  scheduler:unscheduleScriptEntry(said)
  io.stdout:write('listening\n') io.stdout:flush()
end, 0, false)
return {new = function() return {run = function() end} end}
)";
    const struct
    {
        const char* name;
        bool reset;
    } cases[] = {{"closed", false}, {"reset", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleProgram console(script);
        const int port = console.port;
        ASSERT_GT(port, 0);
        ChildProgram& program = console.program;
        ASSERT_TRUE(program.readUntil("listening\n", std::chrono::seconds(60))) << program.run().output;
        const int fd = connectToConsole(port);
        ASSERT_GE(fd, 0);
        std::string lines;
        for (int i = 1; i <= kCommands; ++i)
            lines += "tick " + std::to_string(i) + "\n";
        ASSERT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
        if (c.reset) {
            const linger none{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &none, sizeof none);
        }
        ::close(fd);
        const std::string last = "ran " + std::to_string(kCommands) + " as " + std::to_string(kCommands) + "\n";
        EXPECT_TRUE(program.readUntil(last, std::chrono::seconds(60))) << program.run().output;
        program.interrupt();
        const ChildRun& run = program.finish(std::chrono::seconds(60));
        std::string expected;
        for (int i = 1; i <= kCommands; ++i)
            expected += "ran " + std::to_string(i) + " as " + std::to_string(i) + "\n";
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    }
}

// A client sending, in one write, lines the console answers itself and lines
// a script's handler answers on a later frame: it hears every reply, each
// with its prompt, in the order it sent the lines.
TEST(ProgramConsole, RepliesComeInTheOrderTheLinesWereSent)
{
    ConsoleProgram console(recordingScript("{name = 'rec', help = 'records'}"));
    const int port = console.port;
    ASSERT_GT(port, 0);
    ChildProgram& program = console.program;
    ASSERT_TRUE(program.readUntil("listening\n", std::chrono::seconds(60))) << program.run().output;
    const int fd = connectToConsole(port);
    ASSERT_GE(fd, 0);
    const std::string lines = "rec Q 0\nnosuchcommand\nrec Q 1\nhelp\nrec Q 2\n";
    ASSERT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
    const std::string heard = receiveFromConsole(fd, "ok Q 2\n> ", std::chrono::seconds(30));
    ::close(fd);
    program.interrupt();
    program.finish(std::chrono::seconds(60));
    const std::string help = "Available commands:\n";
    const size_t helpEnd = heard.find("\n> ", heard.find(help));
    ASSERT_NE(heard.find(help), std::string::npos) << heard;
    ASSERT_NE(helpEnd, std::string::npos) << heard;
    EXPECT_NE(heard.find("\trec\trecords\n"), std::string::npos) << heard;
    // The help text between its first line and its prompt, whatever commands it lists.
    const std::string expected = "> ok Q 0\n"
                                 "> Unknown command. Type 'help' for options\n"
                                 "> ok Q 1\n"
                                 "> " + heard.substr(heard.find(help), helpEnd + 1 - heard.find(help)) +
                                 "> ok Q 2\n"
                                 "> ";
    EXPECT_EQ(heard, expected);
}

// A client that sends its lines and ends its sending at once, as
// `printf 'cmd\n' | nc -N` scripts a console: it hears the reply of every
// line, which the script's handler gives on a later frame, each with its
// prompt, and then the console's end of the connection.
TEST(ProgramConsole, AClientThatEndsItsSendingHearsEveryReply)
{
    ConsoleProgram console(recordingScript("{name = 'rec'}"));
    const int port = console.port;
    ASSERT_GT(port, 0);
    ChildProgram& program = console.program;
    ASSERT_TRUE(program.readUntil("listening\n", std::chrono::seconds(60))) << program.run().output;
    for (int lines : {1, 3, 9, 20}) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        const int fd = connectToConsole(port);
        ASSERT_GE(fd, 0);
        std::string sent;
        std::string expected = "> ";
        for (int i = 1; i <= lines; ++i) {
            sent += "rec " + std::to_string(i) + "\n";
            expected += "ok " + std::to_string(i) + "\n> ";
        }
        ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size()));
        ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        // Until the console closes the connection (or the bound of a hang).
        const std::string heard = receiveFromConsole(fd, "\x01", std::chrono::seconds(30));
        ::close(fd);
        EXPECT_EQ(heard, expected);
    }
    program.interrupt();
    program.finish(std::chrono::seconds(60));
}
