// The WebSocket client against the loopback RFC 6455 server: the open,
// echo, ping, close and failure paths, TLS, and destruction while the
// worker runs. Notifications arrive through the scheduler, pumped here as
// the director's frames would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessMemory.h"
#include "support/LoopbackWebSocketServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "engine/2d/Director.h"
#include "engine/base/AddressSanitizer.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "engine/network/WebSocket.h"
#include "engine/network/WebSocketConnection.h"
#include "engine/platform/DeviceStartGate.h"

using cocos2d::network::WebSocket;
namespace ws = cocos2d::network::websocket;

namespace {

// Every notification as a line: "open", "text:<bytes>", "binary:<size>",
// "error", "close".
struct Recorder : WebSocket::Delegate
{
    std::vector<std::string> events;
    std::string lastBinary;

    void onOpen(WebSocket*) override { events.push_back("open"); }
    void onMessage(WebSocket*, const WebSocket::Data& data) override
    {
        if (data.isBinary) {
            lastBinary.assign(data.bytes, size_t(data.len));
            events.push_back("binary:" + std::to_string(data.len));
        } else {
            events.push_back("text:" + std::string(data.bytes, size_t(data.len)));
        }
    }
    void onClose(WebSocket*) override { events.push_back("close"); }
    void onError(WebSocket*, const WebSocket::ErrorCode&) override { events.push_back("error"); }

    bool saw(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

void frame()
{
    cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60);
}

// Runs frames until `done` or ten seconds pass.
bool pumpSocketUntil(const std::function<bool()>& done)
{
    return framesUntil(done, frame, std::chrono::seconds(10), std::chrono::milliseconds(1));
}

void frames(int n)
{
    for (int i = 0; i < n; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string received(const LoopbackWebSocketServer& server)
{
    std::string text;
    for (const ws::FrameEvent& e : server.received()) {
        text += std::to_string(int(e.opcode)) + ":";
        text += e.opcode == ws::Opcode::Close ? std::to_string(e.closeCode)
                                              : (e.payload.size() > 64 ? std::to_string(e.payload.size()) : e.payload);
        text += ";";
    }
    return text;
}

// Pings the client and waits for its pong: the client's worker reads frames
// in order, so every frame the server sent before has then reached it.
bool workerHasReadEverythingSent(LoopbackWebSocketServer& server, const std::string& mark)
{
    server.sendFrame(ws::Opcode::Ping, mark);
    return server.waitUntil([&] {
        for (const ws::FrameEvent& e : server.received())
            if (e.opcode == ws::Opcode::Pong && e.payload == mark)
                return true;
        return false;
    });
}

class WebSocketTest : public ::testing::Test
{
protected:
    void open(const std::string& url, const std::string& caFile = std::string())
    {
        socket = std::make_unique<WebSocket>();
        ASSERT_TRUE(socket->init(recorder, url, nullptr, caFile));
        ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("open") || recorder.saw("close"); }));
        ASSERT_TRUE(recorder.saw("open"));
        EXPECT_EQ(socket->getReadyState(), WebSocket::State::OPEN);
    }

    Recorder recorder;
    std::unique_ptr<WebSocket> socket;
};

} // namespace

TEST_F(WebSocketTest, EchoesTextAndAMebibyteOfBinaryThenClosesWithCode1000)
{
    LoopbackWebSocketServer server;
    ASSERT_TRUE(server.ok());
    open(server.url("/echo?x=1"));
    EXPECT_NE(server.handshakeRequest().find("GET /echo?x=1 HTTP/1.1\r\n"), std::string::npos);

    socket->send("hello");
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    socket->send(reinterpret_cast<const unsigned char*>(big.data()), static_cast<unsigned>(big.size()));
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("binary:1048576"); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "text:hello", "binary:1048576"}));
    EXPECT_TRUE(recorder.lastBinary == big);

    socket->close();
    // Closing, or closed already by the quick loopback handshake; heard on a frame.
    EXPECT_NE(socket->getReadyState(), WebSocket::State::OPEN);
    EXPECT_FALSE(recorder.saw("close"));
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_EQ(socket->getCloseCode(), 1000);
    EXPECT_EQ(received(server), "1:hello;2:1048576;8:1000;");
    EXPECT_EQ(recorder.events.back(), "close");
    socket->close(); // harmless again
    frames(3);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "close"), 1);
}

TEST_F(WebSocketTest, ServerPingIsAnsweredWithItsPayload)
{
    LoopbackWebSocketServer server;
    open(server.url());
    server.sendFrame(ws::Opcode::Ping, "are you there");
    ASSERT_TRUE(server.waitUntil([&] { return !server.received().empty(); }));
    EXPECT_EQ(received(server), "10:are you there;");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open"}));
}

TEST_F(WebSocketTest, ServerCloseIsAnsweredWithItsCodeAndReported)
{
    LoopbackWebSocketServer server;
    open(server.url());
    server.sendFrame(ws::Opcode::Text, "last words");
    server.sendClose(4001, "bye");
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "text:last words", "close"}));
    EXPECT_EQ(socket->getCloseCode(), 4001);
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    ASSERT_TRUE(server.waitUntil([&] { return !server.received().empty(); }));
    EXPECT_EQ(received(server), "8:4001;");
}

// A server restarting or asking to be tried later closes cleanly: no error,
// and the client answers with the same code.
TEST_F(WebSocketTest, ServiceRestartAndTryAgainLaterAreCleanCloses)
{
    for (uint16_t code : {uint16_t(1012), uint16_t(1013)}) {
        LoopbackWebSocketServer server;
        recorder = Recorder();
        open(server.url());
        server.sendClose(code, "later");
        ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); })) << code;
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "close"})) << code;
        EXPECT_EQ(socket->getCloseCode(), code);
        ASSERT_TRUE(server.waitUntil([&] { return !server.received().empty(); })) << code;
        EXPECT_EQ(received(server), "8:" + std::to_string(code) + ";");
        socket.reset();
    }
}

// A server that resets the connection, in the middle of a frame or between
// frames, gives the error then the close, and the log line says it was a
// reset (README: what the server sent that was not read yet is lost).
TEST_F(WebSocketTest, ServerResettingTheConnectionGivesErrorThenCloseAndSaysItWasReset)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // The head of a 256-byte binary frame and ten of its bytes.
        {"in the middle of a frame", std::string("\x82\x7e\x01\x00", 4) + std::string(10, 'z'),
         {"open", "error", "close"}},
        {"between frames", std::string(), {"open", "error", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = Recorder();
        LoopbackWebSocketServer server;
        open(server.url());
        LogCapture log;
        if (!c.before.empty())
            server.sendRaw(c.before);
        server.vanish();
        ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(socket->getCloseCode(), 1006);
        EXPECT_TRUE(log.contains("-----WebSocket 127.0.0.1: the server reset the connection; what it sent that was "
                                 "not read yet is lost----"))
            << (log.lines().empty() ? "" : log.lines().back());
        socket.reset();
    }
}

TEST_F(WebSocketTest, ProtocolViolationClosesWithItsCode)
{
    LoopbackWebSocketServer server;
    open(server.url());
    server.sendRaw(std::string("\xC1\x00", 2)); // a reserved bit
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "error", "close"}));
    ASSERT_TRUE(server.waitUntil([&] { return !server.received().empty(); }));
    EXPECT_EQ(received(server), "8:1002;");
}

TEST_F(WebSocketTest, DestroyedWhileConnectingDeliversNothingAndEndsTheConnection)
{
    LoopbackWebSocketServer server;
    server.setAnswerHandshake(false);
    auto connecting = std::make_unique<WebSocket>();
    ASSERT_TRUE(connecting->init(recorder, server.url()));
    ASSERT_TRUE(server.waitUntil([&] { return !server.handshakeRequest().empty(); }));
    EXPECT_EQ(connecting->getReadyState(), WebSocket::State::CONNECTING);
    const auto start = std::chrono::steady_clock::now();
    connecting.reset();
    // Only a wait for the 30 s connect time-out fails this, not a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    frames(5);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
}

TEST_F(WebSocketTest, DestroyedWhileOpenDropsQueuedNotifications)
{
    LoopbackWebSocketServer server;
    open(server.url());
    socket->send("one");
    socket->send("two");
    ASSERT_TRUE(server.waitUntil([&] { return server.received().size() == 2; }));
    ASSERT_TRUE(workerHasReadEverythingSent(server, "after the echoes"));
    socket.reset();
    frames(5);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open"}));
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
}

TEST_F(WebSocketTest, CloseDropsMessagesNotYetDeliveredAndReportsOneClose)
{
    LoopbackWebSocketServer server;
    open(server.url());
    server.sendFrame(ws::Opcode::Text, "a");
    server.sendFrame(ws::Opcode::Text, "b");
    ASSERT_TRUE(workerHasReadEverythingSent(server, "after a and b")); // not yet the delegate
    socket->close();
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    frames(3);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "close"}));
}

TEST_F(WebSocketTest, CloseWhileConnectingGivesUpAndReportsTheClose)
{
    LoopbackWebSocketServer server;
    server.setAnswerHandshake(false);
    socket = std::make_unique<WebSocket>();
    ASSERT_TRUE(socket->init(recorder, server.url()));
    ASSERT_TRUE(server.waitUntil([&] { return !server.handshakeRequest().empty(); }));
    socket->close();
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"close"}));
}

TEST_F(WebSocketTest, FailuresBeforeOpeningGiveErrorThenClose)
{
    // A port nothing listens on: bound, then released.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    const std::string refused = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    for (const std::string& url : {refused, std::string("http://127.0.0.1/"), std::string("file:///etc/passwd")}) {
        Recorder failing;
        WebSocket failed;
        failed.init(failing, url);
        ASSERT_TRUE(pumpSocketUntil([&] { return failing.saw("close"); })) << url;
        EXPECT_EQ(failing.events, (std::vector<std::string>{"error", "close"})) << url;
        EXPECT_EQ(failed.getReadyState(), WebSocket::State::CLOSED) << url;
    }
}

TEST_F(WebSocketTest, SendBeforeOpenIsRefusedWithALogLine)
{
    LoopbackWebSocketServer server;
    server.setAnswerHandshake(false);
    LogCapture log;
    WebSocket early;
    early.init(recorder, server.url());
    early.send("too soon");
    EXPECT_TRUE(log.contains("-----WebSocket: send while the socket is not open----"));
}

TEST_F(WebSocketTest, OffersProtocolsInTheHandshake)
{
    LoopbackWebSocketServer server;
    server.setChosenProtocol("v2");
    socket = std::make_unique<WebSocket>();
    const std::vector<std::string> protocols{"v1", "v2"};
    ASSERT_TRUE(socket->init(recorder, server.url(), &protocols));
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("open"); }));
    EXPECT_NE(server.handshakeRequest().find("Sec-WebSocket-Protocol: v1, v2\r\n"), std::string::npos);
}

TEST_F(WebSocketTest, SecureSocketEchoesWhenTheServerIsTrustedAndFailsWhenNot)
{
    LoopbackWebSocketServer server(LoopbackWebSocketServer::Scheme::Wss);
    ASSERT_TRUE(server.ok());
    TempDir folder;
    const std::string caFile = folder.file("ca.pem");
    std::ofstream(caFile) << server.certificatePem();
    open(server.url(), caFile);
    socket->send("over tls");
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("text:over tls"); }));
    socket->close();
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    EXPECT_EQ(socket->getCloseCode(), 1000);

    // A refusal is one line, in the form the HTTP clients use.
    LogCapture log;
    Recorder untrusted;
    WebSocket refused;
    refused.init(untrusted, server.url()); // the system's CAs do not know it
    ASSERT_TRUE(pumpSocketUntil([&] { return untrusted.saw("close"); }));
    EXPECT_EQ(untrusted.events, (std::vector<std::string>{"error", "close"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"-----WebSocket: certificate of 127.0.0.1 refused: SSL certificate "
                                                    "problem: self-signed certificate----"});

    // Trusted, but made out to 127.0.0.1, not to the name asked for.
    log.clear();
    Recorder misnamed;
    WebSocket wrongName;
    wrongName.init(misnamed, "wss://localhost:" + std::to_string(server.port()) + "/", nullptr, caFile);
    ASSERT_TRUE(pumpSocketUntil([&] { return misnamed.saw("close"); }));
    EXPECT_EQ(misnamed.events, (std::vector<std::string>{"error", "close"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"-----WebSocket: certificate of localhost refused: SSL certificate "
                                                    "problem: hostname mismatch----"});
}

// Like the libcurl clients, a socket without a bundle of its own trusts the
// one CURL_CA_BUNDLE names when SSL_CERT_FILE is not set.
TEST_F(WebSocketTest, SecureSocketTrustsTheBundleCurlCaBundleNames)
{
    LoopbackWebSocketServer server(LoopbackWebSocketServer::Scheme::Wss);
    ASSERT_TRUE(server.ok());
    TempDir folder;
    const std::string caFile = folder.file("ca.pem");
    std::ofstream(caFile) << server.certificatePem();
    const char* sslCertFile = std::getenv("SSL_CERT_FILE");
    const std::string savedSslCertFile = sslCertFile ? sslCertFile : "";
    unsetenv("SSL_CERT_FILE");
    setenv("CURL_CA_BUNDLE", caFile.c_str(), 1);
    open(server.url());
    const bool opened = pumpSocketUntil([&] { return recorder.saw("open") || recorder.saw("close"); }) && recorder.saw("open");
    unsetenv("CURL_CA_BUNDLE");
    if (sslCertFile)
        setenv("SSL_CERT_FILE", savedSslCertFile.c_str(), 1);
    EXPECT_TRUE(opened);
}

TEST_F(WebSocketTest, PingFloodFromAServerThatNeverReadsEndsInErrorWithThePongsBounded)
{
    // The README's bound on bytes waiting to be sent.
    constexpr size_t kReadmeWaitingToBeSent = 16u << 20;
    // What the README says the worker reads at once.
    constexpr size_t kReadmeReadPerWorkerPass = 4u << 20;
    LoopbackWebSocketServer server;
    open(server.url());
    server.setReadFrames(false);
    LogCapture log;
    // 128 MiB of pings, each to be answered by a pong the server never takes.
    std::string pings;
    for (int i = 0; i < 8192; ++i)
        ws::appendFrame(pings, ws::Opcode::Ping, std::string(125, 'p').data(), 125);
#if !ORVANE_SANITIZER_HEAP
    const long before = PeakResidentKilobytes();
#endif
    // The heap in use at every frame; unlike the resident size it leaves out
    // the blocks AddressSanitizer holds back after they are freed, and the
    // shadow memory of either sanitizer.
    const size_t heapBefore = HeapBytesInUse();
    size_t heapPeak = heapBefore;
    server.sendRepeated(pings, (128u << 20) / pings.size());

    // Reading 128 MiB takes seconds on a loaded machine: the guard against a
    // hang is wider than the other tests' ten seconds.
    ASSERT_TRUE(framesUntil(
        [&] {
            heapPeak = std::max(heapPeak, HeapBytesInUse());
            return recorder.saw("close");
        },
        frame, std::chrono::seconds(120), std::chrono::milliseconds(1)));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "error", "close"}));
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_EQ(socket->getCloseCode(), 1006);
    EXPECT_TRUE(log.contains("-----WebSocket 127.0.0.1: more than 16777216 bytes wait to be sent----"))
        << (log.lines().empty() ? "" : log.lines().back());
    // The client holds the pongs waiting, twice while their queue grows, and
    // the pings it reads; the server, in this process too, its copy of the pings.
    EXPECT_LT(heapPeak - heapBefore, 2 * kReadmeWaitingToBeSent + kReadmeReadPerWorkerPass + pings.size());
#if !ORVANE_SANITIZER_HEAP
    EXPECT_LT(PeakResidentKilobytes() - before, 96 * 1024);
#endif
}

// What the README says one frame delivers, of all sockets and every other
// worker's answers together (a call 1 KiB and what Lua pays: a text byte 1,
// a binary byte 8; a bigger message alone), and what a socket holds for the
// game, in the same cost: stated here, so that a limit raised in the code
// past it fails.
constexpr size_t kReadmeLuaCostPerFrame = 8u << 20;
constexpr size_t kReadmeCostOfACall = 1024;
constexpr size_t kReadmeLuaCostOfABinaryByte = 8;
constexpr size_t kReadmeUndeliveredCost = 2u << 20;
// How many messages of that Lua cost a socket holds: until their cost
// reaches its bound.
constexpr size_t heldMessages(size_t luaCost)
{
    return (kReadmeUndeliveredCost + kReadmeCostOfACall + luaCost - 1) / (kReadmeCostOfACall + luaCost);
}
// 1-byte text messages: 2,047.
constexpr size_t kReadmeWaitingMessages = heldMessages(1);
// What the README says is read of a flooding socket at once: a frame's
// share of a plain one, a pass of the worker's of a TLS one.
constexpr size_t kReadmeReadPerFrame = 1u << 20;
constexpr size_t kReadmeReadPerWorkerPass = 4u << 20;

// Counts what a flood delivers, without keeping it.
struct FloodCounter : WebSocket::Delegate
{
    size_t messages = 0;
    bool opened = false;
    bool ended = false;
    void onOpen(WebSocket*) override { opened = true; }
    void onMessage(WebSocket*, const WebSocket::Data&) override { ++messages; }
    void onClose(WebSocket*) override { ended = true; }
    void onError(WebSocket*, const WebSocket::ErrorCode&) override { ended = true; }
};

// A server streaming as fast as it can: the frames go on, each reading and
// delivering a bounded share, and while the game runs no frames the socket
// stops reading once what waits for it reaches its bound.
TEST_F(WebSocketTest, AFloodingServerNeitherHoldsTheFramesNorFillsTheMemory)
{
    struct Case
    {
        const char* name;
        std::string start; // sent once, before the repeated chunk
        std::string chunk;
        size_t payload; // of each message; 0 when no message ever ends
        bool binary;
    };
    std::string emptyFragments, smallMessages, bigMessages;
    for (int i = 0; i < 32768; ++i)
        ws::appendFrame(emptyFragments, ws::Opcode::Continuation, "", 0, false);
    for (int i = 0; i < 21845; ++i)
        ws::appendFrame(smallMessages, ws::Opcode::Text, "x", 1);
    ws::appendFrame(bigMessages, ws::Opcode::Binary, std::string(60 << 10, 'b').data(), 60 << 10);
    std::string messageStart;
    ws::appendFrame(messageStart, ws::Opcode::Text, "", 0, false);
    const std::vector<Case> cases = {
        {"empty fragments", messageStart, emptyFragments, 0, false},
        {"small messages", "", smallMessages, 1, false},
        {"60 KiB messages", "", bigMessages, 60 << 10, true},
    };
    constexpr size_t kStream = 512u << 20; // far more than the test lets through
    // What the loopback connection's buffers may hold besides the client.
    constexpr size_t kNetworkBuffers = 16u << 20;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackWebSocketServer server;
        FloodCounter counter;
        WebSocket flooded;
        ASSERT_TRUE(flooded.init(counter, server.url()));
        ASSERT_TRUE(pumpSocketUntil([&] { return counter.opened || counter.ended; }));
        const size_t heapBefore = HeapBytesInUse();
        size_t heapPeak = heapBefore;
        if (!c.start.empty())
            server.sendRaw(c.start);
        server.sendRepeated(c.chunk, kStream / c.chunk.size());

        // Frames run: each reads and delivers at most its share.
        const size_t luaCost = c.payload * (c.binary ? kReadmeLuaCostOfABinaryByte : 1);
        const size_t perFrame = std::min(heldMessages(luaCost), kReadmeLuaCostPerFrame / (kReadmeCostOfACall + luaCost) + 1);
        size_t mostInAFrame = 0;
        size_t mostSentInAFrame = 0;
        ASSERT_TRUE(framesUntil(
            [&] { return server.bytesSent() >= (8u << 20); },
            [&] {
                const size_t before = counter.messages;
                const size_t sentBefore = server.bytesSent();
                frame();
                mostInAFrame = std::max(mostInAFrame, counter.messages - before);
                mostSentInAFrame = std::max(mostSentInAFrame, server.bytesSent() - sentBefore);
                heapPeak = std::max(heapPeak, HeapBytesInUse());
            },
            std::chrono::seconds(60), std::chrono::milliseconds(1)));
        EXPECT_LE(mostInAFrame, perFrame);
        EXPECT_LT(mostSentInAFrame, kReadmeReadPerFrame + kReadmeReadPerWorkerPass + kNetworkBuffers)
            << "a frame read beyond its budget";
        if (c.payload > 0) {
            EXPECT_GT(counter.messages, 0u);
        }
        EXPECT_FALSE(counter.ended);

        if (c.payload > 0) {
            // No frames: the worker reads until the bound, then the server's
            // sends stop. Done once they stand still (or all went through,
            // which only a socket without the bound allows).
            size_t last = server.bytesSent();
            int still = 0;
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (still < 30 && last < kStream && std::chrono::steady_clock::now() < guard) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                heapPeak = std::max(heapPeak, HeapBytesInUse());
                const size_t now = server.bytesSent();
                still = now == last ? still + 1 : 0;
                last = now;
            }
            EXPECT_LT(last, kStream);
            // Frames again: delivery resumes, and so does reading. The
            // server's sends move only once the game has taken enough to
            // open the connection's window again: many frames of tiny
            // messages, so the same long guard as above.
            const size_t delivered = counter.messages;
            ASSERT_TRUE(framesUntil(
                [&] {
                    heapPeak = std::max(heapPeak, HeapBytesInUse());
                    return server.bytesSent() > last && counter.messages > delivered;
                },
                frame, std::chrono::seconds(60), std::chrono::milliseconds(1)));
            EXPECT_FALSE(counter.ended);
        }
        // What a socket holds costs at least its bytes.
        EXPECT_LT(heapPeak - heapBefore, kReadmeUndeliveredCost + (16u << 20));
    }
}

// Messages of a few bytes, many times what a socket holds for the game sent
// at once: each frame hands the game at most that many (the README's 2 MiB
// of cost: 2,017 of 16 bytes), the rest waiting in the network, and every
// one arrives,
// in the order sent, whoever read them (the main thread of a plain socket,
// the worker of a TLS one, or of a socket whose per-frame update a purge of
// the scheduler took away).
TEST_F(WebSocketTest, TinyMessagesComeAtMostWhatASocketHoldsAFrameAllOfThemInOrder)
{
    struct Sequence : FloodCounter
    {
        size_t outOfOrder = 0;
        void onMessage(WebSocket* ws, const WebSocket::Data& data) override
        {
            if (std::string(data.bytes, size_t(data.len)) != message(messages))
                ++outOfOrder;
            FloodCounter::onMessage(ws, data);
        }
        static std::string message(size_t index)
        {
            std::string text = std::to_string(index);
            return std::string(16 - text.size(), '0') + text;
        }
    };
    constexpr size_t kMessages = 30000;
    std::string burst;
    for (size_t i = 0; i < kMessages; ++i)
        ws::appendFrame(burst, ws::Opcode::Text, Sequence::message(i).data(), 16);

    struct Case
    {
        const char* name;
        LoopbackWebSocketServer::Scheme scheme;
        bool perFrameUpdate;
    };
    const Case cases[] = {
        {"ws", LoopbackWebSocketServer::Scheme::Ws, true},
        {"wss", LoopbackWebSocketServer::Scheme::Wss, true},
        {"ws without its per-frame update", LoopbackWebSocketServer::Scheme::Ws, false},
    };
    for (const Case& c : cases) {
        const auto scheme = c.scheme;
        const bool secure = scheme == LoopbackWebSocketServer::Scheme::Wss;
        SCOPED_TRACE(c.name);
        LoopbackWebSocketServer server(scheme);
        TempDir folder;
        const std::string caFile = secure ? folder.write("ca.pem", server.certificatePem()) : std::string();
        Sequence sequence;
        WebSocket socket;
        ASSERT_TRUE(socket.init(sequence, server.url(), nullptr, caFile));
        ASSERT_TRUE(pumpSocketUntil([&] { return sequence.opened || sequence.ended; }));
        ASSERT_TRUE(sequence.opened);
        if (!c.perFrameUpdate)
            cocos2d::Director::getInstance()->getScheduler()->unscheduleUpdate(&socket);
        cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
        scheduler->removeAllFunctionsToBePerformedInCocosThread();
        server.sendRepeated(burst, 1);
        // Without frames the worker reads until the socket holds its bound;
        // the rest waits in the network.
        ASSERT_TRUE(waitUntil([&] { return scheduler->queuedFunctionCount() >= heldMessages(16); }))
            << scheduler->queuedFunctionCount();

        size_t mostInAFrame = 0;
        ASSERT_TRUE(framesUntil([&] { return sequence.messages == kMessages; },
                                [&] {
                                    const size_t before = sequence.messages;
                                    frame();
                                    mostInAFrame = std::max(mostInAFrame, sequence.messages - before);
                                },
                                std::chrono::seconds(10), std::chrono::milliseconds(1)))
            << sequence.messages;
        EXPECT_LE(mostInAFrame, heldMessages(16));
        EXPECT_EQ(sequence.outOfOrder, 0u);
        EXPECT_FALSE(sequence.ended);
    }
}

// A socket flooded with tiny messages while no frame runs holds what the
// README's 2 MiB of cost make of them (2,047, each a function in the
// scheduler's queue); closing it, or letting it go, takes them out of the
// queue at once.
TEST(SocketsTogetherTest, AFloodedSocketsBacklogIsBoundedInCostAndLeavesTheQueueWhenItCloses)
{
    std::string chunk;
    for (int i = 0; i < 21845; ++i)
        ws::appendFrame(chunk, ws::Opcode::Text, "x", 1);
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "let go");
        LoopbackWebSocketServer server;
        server.setRecordMessages(false);
        FloodCounter counter;
        auto socket = std::make_unique<WebSocket>();
        ASSERT_TRUE(socket->init(counter, server.url()));
        ASSERT_TRUE(pumpSocketUntil([&] { return counter.opened || counter.ended; }));
        ASSERT_TRUE(counter.opened);
        scheduler->removeAllFunctionsToBePerformedInCocosThread();
        server.sendRepeated(chunk, size_t(1) << 30);
        ASSERT_TRUE(waitUntil([&] { return scheduler->queuedFunctionCount() >= kReadmeWaitingMessages; }));
        // The worker could read on for as long as this waits; it does not.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(scheduler->queuedFunctionCount(), kReadmeWaitingMessages);

        if (closed)
            socket->close();
        else
            socket.reset();
        EXPECT_EQ(scheduler->queuedFunctionCount(), 0u);
        if (closed) {
            // The server, busy writing, never answers: the close time-out ends it.
            ASSERT_TRUE(pumpSocketUntil([&] { return counter.ended; }));
            EXPECT_EQ(counter.messages, 0u);
        }
    }
}

TEST_F(WebSocketTest, CloseReturnsAtOnceAndTheCloseEventFollowsWhenTheServerNeverAnswers)
{
    LoopbackWebSocketServer server;
    open(server.url());
    server.setReadFrames(false);
    socket->setCloseTimeout(3000);
    const auto start = std::chrono::steady_clock::now();
    socket->close();
    // Before its close time-out could have run out: only a close that waits
    // for the handshake fails this, not a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    // The handshake cannot have ended: the server takes nothing.
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSING);
    frame();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open"}));

    socket->send("after close"); // refused: the socket is closing
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.saw("close"); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_EQ(socket->getCloseCode(), 1006);
}

// Frames are read by the worker and, between frames, by the main thread:
// whichever reads, messages reach the delegate in the order sent and every
// ping is answered, also while a burst arrives during the frames.
TEST_F(WebSocketTest, BurstsArriveInOrderWithEveryPingAnsweredWhileFramesRun)
{
    LoopbackWebSocketServer server;
    open(server.url());
    std::vector<std::string> expected = {"open"};
    for (int i = 0; i < 300; ++i) {
        server.sendFrame(ws::Opcode::Text, std::to_string(i));
        expected.push_back("text:" + std::to_string(i));
        if (i % 10 == 0)
            server.sendFrame(ws::Opcode::Ping, "p" + std::to_string(i));
        if (i % 50 == 0)
            frame();
    }
    ASSERT_TRUE(pumpSocketUntil([&] { return recorder.events.size() == expected.size(); }));
    EXPECT_EQ(recorder.events, expected);
    ASSERT_TRUE(server.waitUntil([&] { return server.received().size() == 30; }));
    for (const ws::FrameEvent& e : server.received())
        EXPECT_EQ(e.opcode, ws::Opcode::Pong);
}

// A handler may destroy its socket during a message read between frames;
// nothing more is delivered and the frames go on.
TEST_F(WebSocketTest, HandlerDestroyingItsSocketDuringAMessageEndsDelivery)
{
    struct Destroyer : Recorder
    {
        std::unique_ptr<WebSocket>* socket = nullptr;
        void onMessage(WebSocket* ws, const WebSocket::Data& data) override
        {
            Recorder::onMessage(ws, data);
            socket->reset();
        }
    } destroyer;
    destroyer.socket = &socket;
    LoopbackWebSocketServer server;
    socket = std::make_unique<WebSocket>();
    ASSERT_TRUE(socket->init(destroyer, server.url()));
    ASSERT_TRUE(pumpSocketUntil([&] { return destroyer.saw("open"); }));
    server.sendFrame(ws::Opcode::Text, "first");
    server.sendFrame(ws::Opcode::Text, "second");
    ASSERT_TRUE(pumpSocketUntil([&] { return socket == nullptr; }));
    frames(5);
    EXPECT_EQ(destroyer.events, (std::vector<std::string>{"open", "text:first"}));
    EXPECT_TRUE(server.waitUntil([&] { return !server.connected(); }));
}

// README: what the workers hand the main thread runs in each source's order;
// across sources the fair queue decides. An HTTP answer, a WebSocket message
// and another HTTP answer, all handed during one long frame: the message (a
// byte cheaper than the answer, both sources standing level) first, then
// the HTTP client's answers in their order.
TEST(HandedOrderTest, AnHttpAnswerAWebSocketMessageAndAnHttpAnswerRunEachInItsSourcesOrder)
{
    using cocos2d::network::HttpClient;
    using cocos2d::network::HttpRequest;
    using cocos2d::network::HttpResponse;
    LoopbackHttpServer http;
    ASSERT_TRUE(http.ok());
    http.answer("/ok500", {200, "ok500", "text/plain", ""});
    http.answer("/ok1500", {200, "ok1500", "text/plain", ""});
    LoopbackWebSocketServer wsServer;
    std::vector<std::string> ran;
    struct Messages : WebSocket::Delegate
    {
        std::vector<std::string>* ran = nullptr;
        bool opened = false;
        void onOpen(WebSocket*) override { opened = true; }
        void onMessage(WebSocket*, const WebSocket::Data& data) override
        {
            ran->push_back(std::string(data.bytes, size_t(data.len)));
        }
        void onClose(WebSocket*) override {}
        void onError(WebSocket*, const WebSocket::ErrorCode&) override {}
    } messages;
    messages.ran = &ran;
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    // What tests before this one in the process handed and no frame ran is
    // not this test's to count (their order is shuffled).
    scheduler->removeAllFunctionsToBePerformedInCocosThread();
    WebSocket socket;
    ASSERT_TRUE(socket.init(messages, wsServer.url()));
    ASSERT_TRUE(pumpSocketUntil([&] { return messages.opened; }));
    ASSERT_EQ(scheduler->queuedFunctionCount(), 0u);
    auto get = [&](const std::string& path) {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(http.url(path));
        request->setResponseCallback([&ran](HttpClient*, HttpResponse* response) {
            ran.push_back(std::string(response->getResponseData()->begin(), response->getResponseData()->end()));
        });
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
    };
    auto handed = [&](size_t count) { return waitUntil([&] { return scheduler->queuedFunctionCount() == count; }); };
    // One long frame: each is handed before the next is asked for.
    get("/ok500");
    ASSERT_TRUE(handed(1));
    wsServer.sendFrame(ws::Opcode::Text, "m1000");
    ASSERT_TRUE(handed(2));
    get("/ok1500");
    ASSERT_TRUE(handed(3));
    ASSERT_TRUE(pumpSocketUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"m1000", "ok500", "ok1500"}));
    HttpClient::destroyInstance();
}

// Sixteen sockets, each streaming binary messages of a mebibyte (a table of
// 8 MiB in Lua): what one frame delivers is bounded across them all (README:
// 8 MiB of what Lua pays), so the frames keep coming however many sockets
// stream. A ping is answered once it is read, and it is read after the data
// before it: a socket stops reading once its messages waiting cost 2 MiB
// (here the one that crosses it), so the pong waits for the game to take all
// but those.
TEST(SocketsTogetherTest, SixteenSocketsOfMebibyteBinaryMessagesShareTheFramesBudget)
{
    constexpr int kSockets = 16;
    constexpr size_t kMessage = 1u << 20;
    constexpr size_t kMessagesEach = 8;
    constexpr size_t kMessagesBeforePing = 24; // on the first socket
    // What may wait read but not delivered when the ping is read: up to the
    // bound, with the one message that crosses it.
    constexpr size_t kWaitingAtMost = heldMessages(kMessage * kReadmeLuaCostOfABinaryByte);
    std::string message;
    ws::appendFrame(message, ws::Opcode::Binary, std::string(kMessage, 'b').data(), kMessage);

    struct Counter : WebSocket::Delegate
    {
        size_t* bytesThisFrame = nullptr;
        size_t messages = 0;
        bool opened = false;
        bool ended = false;
        void onOpen(WebSocket*) override { opened = true; }
        void onMessage(WebSocket*, const WebSocket::Data& data) override
        {
            ++messages;
            *bytesThisFrame += size_t(data.len) * (data.isBinary ? kReadmeLuaCostOfABinaryByte : 1);
        }
        void onClose(WebSocket*) override { ended = true; }
        void onError(WebSocket*, const WebSocket::ErrorCode&) override { ended = true; }
    };
    size_t costThisFrame = 0;
    std::vector<std::unique_ptr<LoopbackWebSocketServer>> servers;
    std::vector<Counter> counters(kSockets);
    std::vector<std::unique_ptr<WebSocket>> sockets;
    for (int i = 0; i < kSockets; ++i) {
        servers.push_back(std::make_unique<LoopbackWebSocketServer>());
        servers.back()->setRecordMessages(false);
        counters[size_t(i)].bytesThisFrame = &costThisFrame;
        sockets.push_back(std::make_unique<WebSocket>());
        ASSERT_TRUE(sockets.back()->init(counters[size_t(i)], servers.back()->url()));
    }
    ASSERT_TRUE(pumpSocketUntil([&] {
        return std::all_of(counters.begin(), counters.end(), [](const Counter& c) { return c.opened; });
    }));
    for (int i = 0; i < kSockets; ++i)
        servers[size_t(i)]->sendRepeated(message, i == 0 ? kMessagesBeforePing : kMessagesEach);
    servers[0]->sendFrame(ws::Opcode::Ping, "after the data");
    const size_t total = kMessagesBeforePing + (kSockets - 1) * kMessagesEach;

    size_t mostInAFrame = 0;
    size_t deliveredWhenPongSeen = 0;
    bool pongSeen = false;
    auto delivered = [&] {
        size_t sum = 0;
        for (const Counter& c : counters)
            sum += c.messages;
        return sum;
    };
    ASSERT_TRUE(framesUntil([&] { return delivered() == total && pongSeen; },
                            [&] {
                                costThisFrame = 0;
                                frame();
                                mostInAFrame = std::max(mostInAFrame, costThisFrame);
                                if (!pongSeen) {
                                    for (const ws::FrameEvent& e : servers[0]->received())
                                        pongSeen = pongSeen || e.opcode == ws::Opcode::Pong;
                                    if (pongSeen)
                                        deliveredWhenPongSeen = counters[0].messages;
                                }
                            },
                            std::chrono::seconds(120), std::chrono::milliseconds(1)))
        << delivered() << " of " << total;
    // A frame's budget, past its first function: each message here costs
    // more than a frame, so a frame holds its first and, at most, the one
    // the frame before ended for (README: it runs in the next frame even
    // over the budget).
    EXPECT_LE(mostInAFrame, 2 * kMessage * kReadmeLuaCostOfABinaryByte);
    EXPECT_GE(deliveredWhenPongSeen + kWaitingAtMost, kMessagesBeforePing);
    for (const Counter& c : counters)
        EXPECT_FALSE(c.ended);
}

namespace {

// What a descriptor is, as /proc names it ("socket:[...]", "anon_inode:[eventfd]"); empty when closed.
std::string kindOf(int fd)
{
    char target[128];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

namespace {

// The process's threads by id.
std::vector<int> threadIds()
{
    std::vector<int> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ids.push_back(std::atoi(entry->d_name));
        closedir(tasks);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The thread's scheduling state: 'R' running or runnable, 'S' waiting, ...
char threadState(int id)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

} // namespace

// A server that sends more than the socket keeps waiting for the game, then
// resets the connection while the game runs no frames: the worker, whose
// reading is paused, waits (it does not spin on the hang-up that its socket
// reports), and once frames run the messages that waited are delivered,
// then the error and the close. (What the reset caught still in the
// server's buffers is lost to both.)
TEST_F(WebSocketTest, AResetWhileTheReadingIsPausedIsWaitedOutAndWhatWaitedIsDelivered)
{
    LoopbackWebSocketServer server;
    const std::vector<int> before = threadIds();
    FloodCounter counter;
    WebSocket socket;
    ASSERT_TRUE(socket.init(counter, server.url()));
    std::vector<int> worker;
    const std::vector<int> after = threadIds();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(worker));
    ASSERT_EQ(worker.size(), 1u) << "the socket's worker";
    ASSERT_TRUE(pumpSocketUntil([&] { return counter.opened || counter.ended; }));
    ASSERT_TRUE(counter.opened);

    // 3 MiB of 64 KiB messages: the worker pauses once those it read cost
    // the README's 2 MiB (4 of them, tables of 512 KiB).
    constexpr size_t kMessage = 64u << 10;
    constexpr size_t kMessages = 48;
    constexpr size_t kPausedAt = heldMessages(kMessage * kReadmeLuaCostOfABinaryByte);
    std::string chunk;
    ws::appendFrame(chunk, ws::Opcode::Binary, std::string(kMessage, 'p').data(), kMessage);
    server.sendRepeated(chunk, kMessages);
    ASSERT_TRUE(server.waitUntil([&] { return server.bytesSent() == chunk.size() * kMessages; }));
    // The worker has read what reached it, more than the bound: it waits.
    int waiting = 0;
    ASSERT_TRUE(server.waitUntil([&] {
        waiting = threadState(worker[0]) == 'S' ? waiting + 1 : 0;
        return waiting == 20;
    }));
    server.vanish();
    ASSERT_TRUE(server.waitUntil([&] { return !server.connected(); }));

    // No frames: the paused worker waits for the game, whatever its socket says.
    int running = 0;
    constexpr int kLooks = 100;
    for (int look = 0; look < kLooks; ++look) {
        running += threadState(worker[0]) == 'R' ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(running, kLooks / 10) << "the paused worker spun on the reset";

    ASSERT_TRUE(pumpSocketUntil([&] { return counter.ended; }));
    EXPECT_GE(counter.messages, kPausedAt);
}

// A device start as a faulty sound library makes it, on a thread of its own:
// it closes a descriptor of its own, then closes the number again once
// someone has made a socket or an event fd under it (or after a bounded
// number of looks), closing that descriptor under its owner.
class StaleClosingDeviceStart
{
public:
    StaleClosingDeviceStart() : _thread([this] { run(); })
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _freed.wait(lock, [this] { return _started; });
    }
    ~StaleClosingDeviceStart() { finish(); }

    // After the start's end: its second close hit someone's descriptor.
    bool closedAnother()
    {
        finish();
        return _closedAnother;
    }

private:
    static bool reused(int fd)
    {
        const std::string kind = kindOf(fd);
        return kind.rfind("socket:", 0) == 0 || kind == "anon_inode:[eventfd]";
    }

    void finish()
    {
        if (_thread.joinable())
            _thread.join();
    }

    void run()
    {
        const auto device = cocos2d::devicestart::holdForDevice();
        const int own = eventfd(0, EFD_CLOEXEC);
        if (own >= 0)
            close(own);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _started = true;
        }
        _freed.notify_all();
        for (int look = 0; own >= 0 && look < 500 && !reused(own); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (own >= 0 && reused(own)) {
            close(own);
            _closedAnother = true;
        }
    }

    std::mutex _mutex;
    std::condition_variable _freed;
    bool _started = false;
    bool _closedAnother = false;
    std::thread _thread;
};

} // namespace

TEST(WebSocketConnectionTest, ItsDescriptorsAreNotMadeWhileADeviceStarts)
{
    LoopbackWebSocketServer server;
    ASSERT_TRUE(server.ok());
    ws::Url url;
    ASSERT_TRUE(ws::parseUrl(server.url(), url));

    StaleClosingDeviceStart device;
    ws::Connection connection;
    std::string why;
    ASSERT_EQ(ws::connectTcp(connection, url, ws::Clock::now() + std::chrono::seconds(10), why), ws::Wait::Ready)
        << why;
    EXPECT_FALSE(device.closedAnother());
    EXPECT_EQ(kindOf(connection.wakeFd), "anon_inode:[eventfd]");
    EXPECT_EQ(kindOf(connection.fd).rfind("socket:", 0), 0u) << kindOf(connection.fd);
    EXPECT_NE(connection.wakeFd, connection.fd);
}
