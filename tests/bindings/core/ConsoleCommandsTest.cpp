// Console commands with Lua handlers, reached by a client on a loopback
// socket: the handler runs on the main thread at the scheduler's next tick.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ManualFixtureCalls.h"
#include "engine/base/Console.h"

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

    void connectClient()
    {
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(console->getListeningPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    // Everything the client receives within the time, or until `until` shows up.
    std::string receive(const std::string& until, int milliseconds = 2000)
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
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
    ASSERT_EQ(::send(client, "greet world\n", 12, 0), 12);
    // The console thread has run the line once the prompt comes back; Lua
    // has not heard of it before the main thread's next frame.
    ASSERT_NE(receive("> ").find("> "), std::string::npos);
    EXPECT_EQ(calls(), Calls{});
    frame();
    EXPECT_EQ(calls(), Calls{"\"number\", \"world\""});
    EXPECT_NE(receive("hi world\n").find("hi world\n"), std::string::npos);
    // The console's own help lists both, the second with an empty help text.
    ASSERT_EQ(::send(client, "help\n", 5, 0), 5);
    const std::string help = receive("\tquiet\t\n");
    EXPECT_NE(help.find("\tgreet\tsays hi\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\tquiet\t\n"), std::string::npos) << help;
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
