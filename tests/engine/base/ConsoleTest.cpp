#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Console.h"
#include "support/LogCapture.h"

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
    // Ends its sending, reading on (a half-close).
    bool endSending() { return ::shutdown(_fd, SHUT_WR) == 0; }
    // Reads until the console closes the connection in order; false when it
    // is still open after `limit` or was reset.
    bool readToEnd(std::chrono::seconds limit = std::chrono::seconds(5))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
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
// the prompt follows the reply; a line answered at once, and a line whose
// hold went first, wait for the holds of the lines before them; a hold that
// outlives the console does nothing.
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
    client.send("help\n"); // a line answered at once while the holds are kept
    two.second.reset();     // let go before the line before it
    replyLater(std::move(one), "one\n");
    ASSERT_TRUE(client.readUntil("\tlater\t\n> "));
    EXPECT_EQ(client.received,
              "> first reply\n> one\n> > Available commands:\n\thelp\tPrint this message\n\tlater\t\n> ");

    client.send("later\n");
    auto outliving = takeHeld();
    console->release();
    outliving.second.reset(); // after the console went: nothing to reach
}

// Lines answered at once and lines answered later by another thread (as a
// script's handlers answer on the main thread, each letting its hold go once
// it has sent its reply), sent together: the client hears every reply, each
// with its prompt, in the order it sent the lines.
TEST(ConsoleTest, RepliesComeInTheOrderTheLinesWereSentWhoeverAnswersThem)
{
    auto* console = new Console();
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<std::string, Console::PromptHold>> handed;
    int client = 0;
    console->addCommand({"rec", "", [&](int from, const std::string& args) {
                             Console::PromptHold hold = console->holdPrompt(from);
                             std::lock_guard<std::mutex> lock(m);
                             client = from;
                             handed.emplace_back(args, std::move(hold));
                             cv.notify_all();
                         }});
    ASSERT_TRUE(console->listenOnTCP(0));
    Client asking(console->getListeningPort());
    ASSERT_TRUE(asking.readUntil("> "));
    asking.send("rec Q 0\nnosuchcommand\nrec Q 1\nhelp\nrec Q 2\n");
    // The main thread's frames: the first waits until all three were handed.
    for (size_t answered = 0; answered < 3;) {
        std::deque<std::pair<std::string, Console::PromptHold>> frame;
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return handed.size() + answered == 3; }));
            frame.swap(handed);
        }
        for (auto& [args, hold] : frame) {
            console->send(client, "ok " + args + "\n");
            hold.reset();
            ++answered;
        }
    }
    ASSERT_TRUE(asking.readUntil("ok Q 2\n> ")) << asking.received;
    EXPECT_EQ(asking.received, "> ok Q 0\n"
                               "> Unknown command. Type 'help' for options\n"
                               "> ok Q 1\n"
                               "> Available commands:\n\thelp\tPrint this message\n\trec\t\n"
                               "> ok Q 2\n"
                               "> ");
    console->release();
}

// A client sending commands faster than their replies come, as a script's
// handlers answer them on the main thread: at most eight of its commands
// wait for a reply at any time (the README's bound), the rest wait unread in
// its socket, and every one runs and is answered, in the order sent.
TEST(ConsoleTest, AFloodingClientHasAtMostEightCommandsWaitingAndEveryOneIsAnswered)
{
    constexpr size_t kWaitingBound = 8; // README: commands a client has waiting
    constexpr int kLines = 2000;
    auto* console = new Console();
    struct Waiting
    {
        int client;
        std::string args;
        Console::PromptHold hold;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<Waiting> waiting;
    size_t mostWaiting = 0;
    console->addCommand({"later", "", [&](int client, const std::string& args) {
                             Console::PromptHold hold = console->holdPrompt(client);
                             std::lock_guard<std::mutex> lock(m);
                             waiting.push_back({client, args, std::move(hold)});
                             mostWaiting = std::max(mostWaiting, waiting.size());
                             cv.notify_all();
                         }});
    ASSERT_TRUE(console->listenOnTCP(0));
    Client client(console->getListeningPort());
    ASSERT_TRUE(client.readUntil("> "));
    std::string flood;
    for (int i = 1; i <= kLines; ++i)
        flood += "later " + std::to_string(i) + "\n";
    client.send(flood);
    bool heardAll = false;
    std::thread reader([&] { heardAll = client.readUntil(std::to_string(kLines) + "\n"); });

    // The main thread's frames: each answers what was handed to it.
    for (int answered = 0; answered < kLines;) {
        std::deque<Waiting> frame;
        {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return !waiting.empty(); }))
                break;
            frame.swap(waiting);
        }
        for (Waiting& command : frame) {
            console->send(command.client, command.args + "\n");
            command.hold.reset();
            ++answered;
        }
    }
    reader.join();
    ASSERT_TRUE(heardAll) << client.received.substr(0, 200);
    EXPECT_LE(mostWaiting, kWaitingBound);

    std::string replies;
    for (char c : client.received)
        if (c != '>' && c != ' ')
            replies += c;
    std::string expected;
    for (int i = 1; i <= kLines; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(replies, expected);
    console->release();
}

// A client that sends a flood of commands and reads their replies slowly:
// the console reads its next lines only as their replies go out, so nothing
// piles up for it (a client more than a megabyte behind would be let go)
// and it hears every reply. The socket buffers on both sides are small and
// fixed (the system does not grow them), so that the replies must wait in
// the console or the client's lines in their socket.
namespace {

// Both ends of a console connection with small socket buffers, so that a
// client that does not read holds the console's text back soon.
constexpr int kSmallBuffer = 16 * 1024;

// A loopback socket listening with small buffers, which the connections it
// accepts take over; -1 when it cannot.
int listenWithSmallBuffers(sockaddr_in& addr)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof kSmallBuffer);
    ::setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof kSmallBuffer);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listening, 4) != 0
        || ::getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(listening);
        return -1;
    }
    return listening;
}

// A client socket with small buffers connected to `addr`; -1 when it cannot.
int connectWithSmallBuffers(const sockaddr_in& addr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof kSmallBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof kSmallBuffer);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(ConsoleTest, AClientReadingSlowlyIsHeldBackByItsSocketAndHearsEveryReply)
{
    sockaddr_in addr{};
    const int listening = listenWithSmallBuffers(addr);
    ASSERT_GE(listening, 0);
    auto* console = new Console();
    ASSERT_TRUE(console->listenOnFileDescriptor(listening));
    const int fd = connectWithSmallBuffers(addr);
    ASSERT_GE(fd, 0);

    // 2.2 MB of replies ("Unknown command...", then a prompt) to 450 kB of lines.
    constexpr size_t kLines = 50000;
    const std::string line = "nonsense\n";
    std::string flood;
    for (size_t i = 0; i < kLines; ++i)
        flood += line;
    const std::string reply = "Unknown command. Type 'help' for options\n> ";
    const size_t expectedBytes = 2 + kLines * reply.size(); // the greeting prompt first
    size_t sent = 0;
    std::string received;
    bool ended = false;
    // A slow reader: 4 kB a millisecond at most, while it sends what its
    // socket takes. The deadline only keeps a hang from stalling the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && received.size() < expectedBytes && std::chrono::steady_clock::now() < deadline) {
        while (sent < flood.size()) {
            const ssize_t n = ::send(fd, flood.data() + sent, std::min<size_t>(flood.size() - sent, 65536),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            ended = true;
        else if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ended) << "the console let the client go after " << received.size() << " bytes";
    EXPECT_EQ(sent, flood.size());
    ASSERT_EQ(received.size(), expectedBytes);
    std::string expected = "> ";
    for (size_t i = 0; i < kLines; ++i)
        expected += reply;
    EXPECT_TRUE(received == expected);
    ::close(fd);
    console->release();
}

// A client that sends its commands in one write and hangs up at once, as
// `printf ... | nc` does, while the first eight wait for their replies (the
// console has stopped reading it): every line it sent still runs, in order,
// once the replies come, and the console closes it after the last has run.
// One that only ends its sending hears the replies in order until then, and
// a last line without its newline runs at the end of the file.
TEST(ConsoleTest, AClientThatSendsAndHangsUpHasEveryLineRun)
{
    constexpr int kLines = 20;
    constexpr size_t kWaitingBound = 8; // README: commands a client has waiting
    enum class HangUp
    {
        Close,         // its socket closed: the replies reset the connection
        Reset,         // closed with nothing lingering: reset at once
        EndOfSending,  // shut down for writing, reading on
    };
    const struct
    {
        const char* name;
        HangUp hangUp;
    } cases[] = {{"closed", HangUp::Close}, {"reset", HangUp::Reset}, {"end of sending", HangUp::EndOfSending}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* console = new Console();
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::pair<std::string, Console::PromptHold>> waiting;
        std::vector<std::string> ran;
        console->addCommand({"later", "", [&](int client, const std::string& args) {
                                 Console::PromptHold hold = console->holdPrompt(client);
                                 std::lock_guard<std::mutex> lock(m);
                                 ran.push_back(args);
                                 waiting.emplace_back(std::to_string(client) + " " + args, std::move(hold));
                                 cv.notify_all();
                             }});
        ASSERT_TRUE(console->listenOnTCP(0));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(console->getListeningPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::string lines;
        for (int i = 1; i <= kLines; ++i)
            lines += "later " + std::to_string(i) + "\n";
        if (c.hangUp == HangUp::EndOfSending)
            lines.pop_back();
        ASSERT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
        {
            // The console pauses with eight waiting, the rest read but not run.
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiting.size() == kWaitingBound; }));
        }
        if (c.hangUp == HangUp::Reset) {
            const linger none{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &none, sizeof none);
        }
        if (c.hangUp == HangUp::EndOfSending)
            ::shutdown(fd, SHUT_WR);
        else
            ::close(fd);

        // The main thread's side: answers what waits, until every line ran
        // and was answered (or five seconds passed without one more).
        size_t mostWaiting = 0;
        for (;;) {
            std::deque<std::pair<std::string, Console::PromptHold>> frame;
            {
                std::unique_lock<std::mutex> lock(m);
                mostWaiting = std::max(mostWaiting, waiting.size());
                cv.wait_for(lock, std::chrono::seconds(5),
                            [&] { return !waiting.empty() || ran.size() == size_t(kLines); });
                if (waiting.empty())
                    break;
                frame.swap(waiting);
            }
            for (auto& command : frame) {
                const size_t space = command.first.find(' ');
                console->send(std::stoi(command.first.substr(0, space)), command.first.substr(space + 1) + "\n");
                command.second.reset();
            }
        }
        std::vector<std::string> expected;
        for (int i = 1; i <= kLines; ++i)
            expected.push_back(std::to_string(i));
        {
            std::lock_guard<std::mutex> lock(m);
            EXPECT_EQ(ran, expected);
        }
        EXPECT_LE(mostWaiting, kWaitingBound);
        if (c.hangUp == HangUp::EndOfSending) {
            // Replies in order, then the console's own end of the connection.
            std::string received;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            bool ended = false;
            while (!ended && std::chrono::steady_clock::now() < deadline) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                char buffer[512];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                ended = n <= 0;
                if (n > 0)
                    received.append(buffer, static_cast<size_t>(n));
            }
            EXPECT_TRUE(ended);
            std::string replies;
            for (char ch : received)
                if (ch != '>' && ch != ' ')
                    replies += ch;
            std::string expectedReplies;
            for (int i = 1; i <= kLines; ++i)
                expectedReplies += std::to_string(i) + "\n";
            EXPECT_EQ(replies, expectedReplies);
            ::close(fd);
        }
        console->release();
    }
}

// A client that sends a line and ends its sending (`printf 'cmd\n' | nc -N`)
// while the line's reply waits for another thread: it is kept, still
// reading, until that reply has gone out, then closed. A reply that never
// comes holds it only for the console's bound, said in a log line.
TEST(ConsoleTest, AClientThatEndsItsSendingHearsTheRepliesThatComeLater)
{
    const struct
    {
        const char* name;
        bool replies;
    } cases[] = {{"the reply comes", true}, {"no reply comes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto* console = new Console();
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<int, Console::PromptHold>> waiting;
        console->addCommand({"later", "", [&](int client, const std::string&) {
                                 std::lock_guard<std::mutex> lock(m);
                                 waiting.emplace_back(client, console->holdPrompt(client));
                                 cv.notify_all();
                             }});
        ASSERT_TRUE(console->listenOnTCP(0));
        Client client(console->getListeningPort());
        ASSERT_TRUE(client.connected);
        ASSERT_TRUE(client.readUntil("> "));
        client.send("help\nlater\n");
        ASSERT_TRUE(client.endSending());
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiting.size() == 1; }));
        }
        // The console has read the end of its input by now: help's reply,
        // which it gives itself, is out.
        ASSERT_TRUE(client.readUntil("Available commands:"));
        if (c.replies) {
            std::lock_guard<std::mutex> lock(m);
            console->send(waiting[0].first, "done later\n");
            waiting.clear();
        }
        EXPECT_TRUE(client.readToEnd(std::chrono::seconds(30))) << client.received;
        if (c.replies) {
            EXPECT_NE(client.received.find("\n> done later\n> "), std::string::npos) << client.received;
            EXPECT_FALSE(log.contains("-----Console: closing client"));
        } else {
            EXPECT_TRUE(log.contains("-----Console: closing client 1, which hung up: what it waited for did not "
                                     "come within 5 s----"));
        }
        waiting.clear();
        console->release();
    }
}

// A client that sends its lines and ends its sending while a long reply to
// them is on its way (`printf ... | nc -N` whose reader stopped): one that
// reads hears it all and is closed once it is out; one that never reads is
// closed once nothing of it moved for the console's bound, with a log line,
// though the console never got to read the end of what it sent.
TEST(ConsoleTest, AClientThatEndsItsSendingAndNeverReadsIsClosedAfterTheBound)
{
    const std::string longReply(512 * 1024, 'x'); // far more than the sockets hold
    const std::string closingLine =
        "-----Console: closing client 1, which hung up: what it waited for did not come within 5 s----";
    const struct
    {
        const char* name;
        bool reads;
    } cases[] = {{"it reads", true}, {"it never reads", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        sockaddr_in addr{};
        const int listening = listenWithSmallBuffers(addr);
        ASSERT_GE(listening, 0);
        auto* console = new Console();
        console->addCommand({"long", "", [&](int client, const std::string&) { console->send(client, longReply); }});
        ASSERT_TRUE(console->listenOnFileDescriptor(listening));
        const int fd = connectWithSmallBuffers(addr);
        ASSERT_GE(fd, 0);
        const std::string lines = "long\nhelp\nlong\n";
        ASSERT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), ssize_t(lines.size()));
        ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        if (!c.reads) {
            // The limit only keeps a hang from stalling the suite.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!log.contains(closingLine) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(log.contains(closingLine));
        }
        // The console's end of the connection: in order after what was sent,
        // or a reset for the one that left its lines unread.
        std::string received;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            ended = n == 0 || (n < 0 && errno == ECONNRESET);
            if (n > 0)
                received.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_TRUE(ended) << received.size();
        if (c.reads) {
            const std::string expectedStart = "> " + longReply + "> Available commands:";
            EXPECT_EQ(received.compare(0, expectedStart.size(), expectedStart), 0) << received.substr(0, 80);
            EXPECT_EQ(received.size() - received.rfind("> " + longReply + "> "), 2 + longReply.size() + 2);
            EXPECT_FALSE(log.contains("-----Console: closing client"));
        }
        ::close(fd);
        console->release();
    }
}
