#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/Console.h"

using namespace cocos2d;

namespace {

// A loopback client that reads until the expected text arrives or time runs out.
class Client
{
public:
    explicit Client(int port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(_fd); }
    void send(const std::string& text) { (void)!::write(_fd, text.data(), text.size()); }
    bool readUntil(const std::string& needle)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received.find(needle) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[512];
            ssize_t n = ::read(_fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            received.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Reads until the console closes the connection in order; false when it
    // is still open after five seconds or was reset.
    bool readToEnd()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[512];
            ssize_t n = ::read(_fd, buf, sizeof buf);
            if (n <= 0)
                return n == 0;
            received.append(buf, static_cast<size_t>(n));
        }
    }
    bool connected = false;
    std::string received;

private:
    int _fd;
};

} // namespace

TEST(ConsoleTest, CommandsRunWithTheirArgumentTextAndHelpListsThem)
{
    auto* console = new Console();
    std::mutex m;
    std::condition_variable cv;
    std::string args;
    int clientFd = -1;
    console->addCommand({"ping", "answers", [&](int fd, const std::string& a) {
                             std::lock_guard<std::mutex> lock(m);
                             args = a;
                             clientFd = fd;
                             cv.notify_all();
                         }});
    ASSERT_TRUE(console->listenOnTCP(0));
    ASSERT_GT(console->getListeningPort(), 0);

    Client client(console->getListeningPort());
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(client.readUntil("> "));
    client.send("ping  hello world\r\n");
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return clientFd != -1; }));
    }
    EXPECT_EQ("hello world", args);

    client.send("help\n");
    EXPECT_TRUE(client.readUntil("ping\tanswers"));
    client.send("nonsense\n");
    EXPECT_TRUE(client.readUntil("Unknown command"));
    console->log("note\n");
    EXPECT_TRUE(client.readUntil("note\n"));

    console->stop();
    EXPECT_FALSE(console->isListening());
    console->release();
}

TEST(ConsoleTest, RefusesABadBindAddressAndOverlongLinesAreCut)
{
    auto* console = new Console();
    console->setBindAddress("not an address");
    EXPECT_FALSE(console->listenOnTCP(0));
    console->setBindAddress("127.0.0.1");
    std::string got;
    std::mutex m;
    console->addCommand({"echo", "", [&](int, const std::string& a) {
                             std::lock_guard<std::mutex> lock(m);
                             got = a;
                         }});
    ASSERT_TRUE(console->listenOnTCP(0));
    Client client(console->getListeningPort());
    client.send("echo " + std::string(10000, 'x') + "\n");
    ASSERT_TRUE(client.readUntil("> > "));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(4096u - 5u, got.size());
    }
    console->release(); // stops on destruction
}

// A command handler that stops the console, as a script's does on the main
// thread right after another handler's reply: every client still gets what was
// queued for it before its connection closes.
TEST(ConsoleTest, StoppingDeliversWhatWasQueuedForEachClient)
{
    auto* console = new Console();
    // The main thread's side: work the commands hand over, run by this test.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> handed;
    auto hand = [&](std::function<void()> work) {
        std::lock_guard<std::mutex> lock(m);
        handed.push_back(std::move(work));
        cv.notify_all();
    };
    console->addCommand({"echo", "", [&](int client, const std::string& text) {
                             hand([console, client, text] { console->send(client, text + "\n"); });
                         }});
    console->addCommand({"stop", "", [&](int, const std::string&) {
                             hand([console] {
                                 console->log("stopping\n");
                                 console->stop();
                             });
                             // Holds the console's thread until the stop began: what
                             // the main thread queued is still unwritten when it does.
                             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                             while (console->isListening() && std::chrono::steady_clock::now() < deadline)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         }});
    ASSERT_TRUE(console->listenOnTCP(0));
    Client asking(console->getListeningPort());
    Client watching(console->getListeningPort());
    ASSERT_TRUE(asking.readUntil("> "));
    ASSERT_TRUE(watching.readUntil("> "));

    asking.send("echo one\nstop\n");
    for (int ran = 0; ran < 2; ++ran) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !handed.empty(); }));
            work = std::move(handed.front());
            handed.pop_front();
        }
        work();
    }
    EXPECT_FALSE(console->isListening());

    const struct
    {
        const char* who;
        Client& client;
        const char* queued;
    } clients[] = {{"the client that asked", asking, "one\n"}, {"another client", watching, "stopping\n"}};
    for (const auto& c : clients) {
        SCOPED_TRACE(c.who);
        EXPECT_TRUE(c.client.readToEnd());
        EXPECT_NE(c.client.received.find(c.queued), std::string::npos) << c.client.received;
    }
    console->release();
}

// A command that replies from another thread holds its client's prompt back:
// the prompt follows the reply, a second line's prompt waits for the holds of
// both, and a hold that outlives the console does nothing.
TEST(ConsoleTest, APromptHeldForALaterReplyFollowsIt)
{
    auto* console = new Console();
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<int, Console::PromptHold>> pending;
    console->addCommand({"later", "", [&](int client, const std::string&) {
                             std::lock_guard<std::mutex> lock(m);
                             pending.emplace_back(client, console->holdPrompt(client));
                             cv.notify_all();
                         }});
    ASSERT_TRUE(console->listenOnTCP(0));
    Client client(console->getListeningPort());
    ASSERT_TRUE(client.readUntil("> "));
    auto takeHeld = [&] {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !pending.empty(); }));
        auto held = std::move(pending.front());
        pending.pop_front();
        return held;
    };
    // Replied and released on another thread, as the main thread would.
    auto replyLater = [&](std::pair<int, Console::PromptHold> held, const std::string& reply) {
        std::thread([console, held = std::move(held), reply]() mutable {
            console->send(held.first, reply);
            held.second.reset();
        }).join();
    };

    client.send("later\n");
    replyLater(takeHeld(), "first reply\n");
    ASSERT_TRUE(client.readUntil("first reply\n> "));
    EXPECT_EQ(client.received, "> first reply\n> ");

    client.send("later\nlater\n");
    auto one = takeHeld();
    auto two = takeHeld();
    replyLater(std::move(two), "two\n");
    client.send("help\n"); // a line answered at once while the holds are kept
    ASSERT_TRUE(client.readUntil("Available commands:"));
    replyLater(std::move(one), "one\n");
    ASSERT_TRUE(client.readUntil("one\n> "));
    EXPECT_EQ(client.received,
              "> first reply\n> two\nAvailable commands:\n\thelp\tPrint this message\n\tlater\t\none\n> ");

    client.send("later\n");
    auto outliving = takeHeld();
    console->release();
    outliving.second.reset(); // after the console went: nothing to reach
}
