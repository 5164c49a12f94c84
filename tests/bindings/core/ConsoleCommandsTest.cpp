// Console commands with Lua handlers, reached by a client on a loopback
// socket: the handler runs on the main thread at the scheduler's next tick.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/Director.h"
#include "engine/base/Console.h"
#include "engine/base/Scheduler.h"
#include "support/WaitUntil.h"
#include "support/StoredFunctions.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

class ConsoleCommandsTest : public ManualCallsTest
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        console = new Console();
        share("console", console, "cc.Console");
        console->release();
        ASSERT_TRUE(console->listenOnTCP(0));
    }
    void TearDown() override
    {
        if (client >= 0)
            ::close(client);
        console->stop();
        ManualCallsTest::TearDown();
    }

    void connectClient() { connectSocket(client = ::socket(AF_INET, SOCK_STREAM, 0)); }

    // Once the console's thread has run a command line: its handler waits
    // for the main thread (a line answered at once after it waits too).
    static bool handedToTheMainThread()
    {
        return waitUntil([] { return Director::getInstance()->getScheduler()->queuedFunctionCount() > 0; });
    }

    void connectSocket(int fd)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(console->getListeningPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    // Everything the client receives within the time, or until `until` shows up.
    std::string receive(const std::string& until, int milliseconds = 2000) { return receiveOn(client, until, milliseconds); }

    static std::string receiveOn(int fd, const std::string& until, int milliseconds = 2000)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    Console* console = nullptr;
    int client = -1;
};

TEST_F(ConsoleCommandsTest, ACommandRunsItsLuaHandlerOnTheMainThreadAfterATick)
{
    EXPECT_EQ(run("return console:addCommand({name = 'greet', help = 'says hi'}, "
                  "function(fd, args) record(type(fd), args) console:send(fd, 'hi ' .. args .. '\\n') end) == console"),
              "true");
    EXPECT_EQ(run("return console:addCommand({name = 'quiet'}, record) == console"), "true");
    EXPECT_TRUE(console->hasCommand("greet"));
    EXPECT_TRUE(console->hasCommand("quiet"));
    connectClient();
    receive("> "); // the greeting prompt
    // The console thread has run the line; Lua has not heard of it before
    // the main thread's next frame.
    ASSERT_EQ(::send(client, "greet world\nhelp\n", 17, 0), 17);
    ASSERT_TRUE(handedToTheMainThread());
    EXPECT_EQ(calls(), Calls{});
    frame();
    EXPECT_EQ(calls(), Calls{"\"number\", \"world\""});
    // The handler's reply and its prompt, then the console's own help (which
    // waited behind it), listing both commands, the second with an empty
    // help text.
    EXPECT_EQ(receive("\tquiet\t\n> "),
              "hi world\n> Available commands:\n\tgreet\tsays hi\n\thelp\tPrint this message\n\tquiet\t\n> ");
}

// A command whose table a bound of the conversion cuts short (nested too
// deep) is not added, its handler is not stored, and the call raises as a
// setter given a cut value does.
TEST_F(ConsoleCommandsTest, ACommandCutShortIsRefusedAndNotAdded)
{
    globals.insert(globals.end(), {"functions", "before", "t"});
    run(stored_functions::kDefineCount);
    ASSERT_EQ(run("before = functions() "
                  "t = {name = 'deep', help = 'cut'} local l = t for i = 1, 150 do l.next = {} l = l.next end"),
              "");
    EXPECT_EQ(run("return console:addCommand(t, function() end)"),
              "error: invalid arguments in function 'lua_cocos2dx_Console_addCommand'");
    EXPECT_EQ(run("return functions() - before"), "0");
    EXPECT_FALSE(console->hasCommand("deep"));
    // A table that is no map at all still adds nothing, quietly.
    EXPECT_EQ(run("return console:addCommand(5, function() end) == console, functions() - before"), "true, 0");
}

// A handler added from a coroutine that is gone by the time the command
// comes runs on the main state; its id goes with the console.
TEST_F(ConsoleCommandsTest, AHandlerAddedInAGoneCoroutineRunsAndGoesWithItsConsole)
{
    auto* own = new Console();
    ASSERT_TRUE(own->listenOnTCP(0));
    object_to_luaval(L, "cc.Console", own);
    lua_setglobal(L, "own");
    globals.insert(globals.end(), {"own", "functions", "before"});
    run(stored_functions::kDefineCount);
    ASSERT_EQ(run("before = functions() "
                  "local co = coroutine.create(function() "
                  "  own:addCommand({name = 'late'}, function(fd, args) record(args, coroutine.running() == nil) end) "
                  "end) "
                  "assert(coroutine.resume(co)) co = nil collectgarbage('collect') "
                  "return functions() - before"),
              "1");
    const int asker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(own->getListeningPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(asker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_NE(receiveOn(asker, "> ").find("> "), std::string::npos);
    ASSERT_EQ(::send(asker, "late now\nhelp\n", 14, 0), 14);
    ASSERT_TRUE(handedToTheMainThread());
    frame();
    EXPECT_EQ(calls(), Calls{"\"now\", true"});
    // The help, answered after the handler, lists it.
    EXPECT_NE(receiveOn(asker, "\tlate\t\n> ").find("\tlate\t\n> "), std::string::npos);
    ::close(asker);
    own->stop();
    own->release();
    EXPECT_EQ(run("collectgarbage('collect') return functions() - before"), "0");
}

// A client that never reads while the game logs far more than the socket
// buffers hold: every log call returns and the frames go on, and the console
// disconnects that client. A client that comes later still hears the log.
TEST_F(ConsoleCommandsTest, AClientThatDoesNotReadNeitherHoldsUpTheFramesNorStays)
{
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int receiveBuffer = 64 * 1024; // a fixed size: the system does not grow it
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    connectSocket(client);
    ASSERT_NE(receive("> ").find("> "), std::string::npos);
    run("chunk = string.rep('x', 65535) .. '\\n' logged = 0");
    globals.insert(globals.end(), {"chunk", "logged"});
    // Should a log call block, the client starts reading after a long while,
    // so that the test ends and reports it instead of hanging.
    std::mutex mutex;
    std::condition_variable changed;
    bool framesDone = false;
    bool clientRead = false;
    std::thread rescue([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return framesDone; }))
            return;
        clientRead = true;
        lock.unlock();
        char sink[65536];
        for (;;) {
            {
                std::lock_guard<std::mutex> done(mutex);
                if (framesDone)
                    return;
            }
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(client, sink, sizeof sink, 0) <= 0)
                return;
        }
    });
    constexpr int kFrames = 600; // about 38 MiB of log
    for (int i = 0; i < kFrames; ++i) {
        run("console:log(chunk) logged = logged + 1");
        frame();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        framesDone = true;
        EXPECT_FALSE(clientRead) << "a log call waited for the client to read";
    }
    changed.notify_all();
    rescue.join();
    EXPECT_EQ(run("return logged"), std::to_string(kFrames));

    // Read what the console had sent before it let the client go: the
    // connection ends well short of everything logged.
    size_t received = 0;
    bool ended = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < limit) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            ended = true;
        else
            received += static_cast<size_t>(n);
    }
    EXPECT_TRUE(ended);
    EXPECT_LT(received, static_cast<size_t>(kFrames) * 65536 / 2);

    const int later = ::socket(AF_INET, SOCK_STREAM, 0);
    connectSocket(later);
    EXPECT_NE(receiveOn(later, "> ").find("> "), std::string::npos);
    run("console:log('still here\\n')");
    EXPECT_NE(receiveOn(later, "still here\n", 10000).find("still here\n"), std::string::npos);
    ::close(later);
}

// The handler runs at the next frame; the client that asked has gone by
// then and a new client has been given its descriptor number. The reply
// goes nowhere: the new client hears only its own answers.
TEST_F(ConsoleCommandsTest, AReplyGoesOnlyToTheClientThatAsked)
{
    run("console:addCommand({name = 'secret'}, function(client, args) "
        "  record(args) console:send(client, 'meant for ' .. args .. '\\n') end)");
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        // Made first, so that the number the console frees is the lowest free one.
        const int newcomer = ::socket(AF_INET, SOCK_STREAM, 0);
        const int asker = ::socket(AF_INET, SOCK_STREAM, 0);
        connectSocket(asker);
        ASSERT_NE(receiveOn(asker, "> ").find("> "), std::string::npos);
        ASSERT_EQ(::send(asker, "secret asker\nhelp\n", 18, 0), 18);
        ASSERT_TRUE(handedToTheMainThread());
        // It leaves: the console closes its end once it has seen the end.
        ::shutdown(asker, SHUT_WR);
        char byte;
        ASSERT_TRUE(waitUntil([&] { return ::recv(asker, &byte, 1, MSG_DONTWAIT) == 0; }));
        connectSocket(newcomer);
        ASSERT_NE(receiveOn(newcomer, "> ").find("> "), std::string::npos);
        frame(); // the handler answers the asker, who is gone
        EXPECT_EQ(calls(), Calls{"\"asker\""});
        // The console answers in order: anything meant for the asker would come first.
        ASSERT_EQ(::send(newcomer, "nonsense\n", 9, 0), 9);
        const std::string heard = receiveOn(newcomer, "Unknown command");
        EXPECT_EQ(heard.find("meant for"), std::string::npos) << heard;
        EXPECT_NE(heard.find("Unknown command"), std::string::npos) << heard;
        // And a client that is still there gets its answer.
        ASSERT_EQ(::send(newcomer, "secret newcomer\nhelp\n", 21, 0), 21);
        ASSERT_TRUE(handedToTheMainThread());
        frame();
        // Its reply, then the help that waited behind it.
        const std::string answer = receiveOn(newcomer, "\tsecret\t\n> ");
        EXPECT_EQ(answer.rfind("meant for newcomer\n> Available commands:", 0), 0u) << answer;
        calls();
        ::close(newcomer);
        ::close(asker);
    }
}

// Eight clients each sending a command as fast as their sockets take it
// while the frames run, each frame a little apart as a real program's are:
// a frame runs at most eight commands of each client (the README's bound on
// the commands a client has waiting), so what the frames do stays bounded
// whatever the clients send, and every command is answered, in order.
TEST_F(ConsoleCommandsTest, FloodingClientsGetAtMostEightCommandsEachHandledAFrame)
{
    constexpr int kClients = 8;
    constexpr int kWaitingBound = 8; // README: commands a client has waiting
    constexpr int kCommands = 1500;  // from each client
    run("handled = 0 console:addCommand({name = 'tick'}, "
        "function(client, n) handled = handled + 1 console:send(client, n .. '\\n') end)");
    globals.insert(globals.end(), {"handled"});
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        connectSocket(clients.back());
        ASSERT_NE(receiveOn(clients.back(), "> ").find("> "), std::string::npos);
    }
    std::string flood;
    for (int i = 1; i <= kCommands; ++i)
        flood += "tick " + std::to_string(i) + "\n";
    std::vector<std::thread> senders;
    for (int fd : clients)
        senders.emplace_back([fd, &flood] {
            for (size_t sent = 0; sent < flood.size();) {
                const ssize_t n = ::send(fd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<size_t>(n);
            }
        });

    int total = 0;
    int mostInAFrame = 0;
    // The deadline only keeps a hang from stalling the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (total < kClients * kCommands && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame();
        const int handled = std::stoi(run("local n = handled handled = 0 return n"));
        total += handled;
        mostInAFrame = std::max(mostInAFrame, handled);
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(total, kClients * kCommands);
    EXPECT_LE(mostInAFrame, kClients * kWaitingBound);

    std::string expected;
    for (int i = 1; i <= kCommands; ++i)
        expected += std::to_string(i) + "\n";
    for (int fd : clients) {
        const std::string heard = receiveOn(fd, std::to_string(kCommands) + "\n> ", 10000);
        std::string replies;
        for (char c : heard)
            if (c != '>' && c != ' ')
                replies += c;
        EXPECT_TRUE(replies == expected) << heard.substr(0, 200);
        ::close(fd);
    }
}

TEST_F(ConsoleCommandsTest, SendWaitAndTheirCountMessages)
{
    connectClient();
    ASSERT_NE(receive("> ").find("> "), std::string::npos); // the console took the connection
    EXPECT_EQ(run("return console:addCommand({name = 'x'})"),
              "error: cc.Console:addCommand has wrong number of arguments: 1, was expecting 2");
    EXPECT_EQ(run("return console:send(1)"), "error: cc.Console:send has wrong number of arguments: 1, was expecting 2");
    EXPECT_EQ(run("return console:wait()"), "error: cc.Console:wait has wrong number of arguments: 0, was expecting 1");
    // A descriptor that is not a socket, and an empty text, send nothing.
    EXPECT_EQ(run("console:send(-1, 'x') console:send(" + std::to_string(client) + ", '') return 1"), "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("console:wait(1) return 1"), "1");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::seconds(20)) << "a second, not some other unit of time";
}

} // namespace
} // namespace bindingtest
