// WebSocket echo over loopback: the engine's client (worker thread, delivery
// through the scheduler) against a plain blocking socket on the calling
// thread that does the same handshake and framing (masked frames out, the
// same frame parser in), both talking to the same echo server in the same
// run. 64-byte messages measure round trips, 1 MiB messages throughput.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <openssl/rand.h>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/network/WebSocket.h"
#include "engine/network/WebSocketFrame.h"
#include "engine/network/WebSocketHandshake.h"
#include "support/LoopbackWebSocketServer.h"

namespace {

using cocos2d::network::WebSocket;
namespace ws = cocos2d::network::websocket;

// Measures one echo at a time: a message goes out, and the next is not sent until the answer is
// in. The engine's client reports to a delegate that counts messages and notes open or closed, and
// the benchmark thread keeps updating the scheduler until those values change. The plain client
// does its handshake in the constructor, then sends and receives on the calling thread. Each run
// starts its own server and connects before the timed loop, so connection setup is not measured.
struct Counter : WebSocket::Delegate
{
    size_t messages = 0;
    size_t bytes = 0;
    bool open = false;
    bool closed = false;
    void onOpen(WebSocket*) override { open = true; }
    void onMessage(WebSocket*, const WebSocket::Data& data) override
    {
        ++messages;
        bytes += size_t(data.len);
    }
    void onClose(WebSocket*) override { closed = true; }
    // An error counts as closed, so a failed connection ends the waiting loops instead of leaving
    // them spinning.
    void onError(WebSocket*, const WebSocket::ErrorCode&) override { closed = true; }
};

std::string payloadOf(size_t size)
{
    std::string payload(size, '\0');
    // The cast keeps the low byte: 17, 148, then 279 - 256 = 23. As 131 is odd, all 256 byte
    // values appear before the pattern repeats.
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<char>(i * 131 + 17);
    return payload;
}

void runWebSocket(benchmark::State& state, size_t size)
{
    LoopbackWebSocketServer server;
    server.setRecordMessages(false);
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    // Declared before the socket and so destroyed after it, which keeps the delegate valid for as
    // long as the socket exists.
    Counter counter;
    WebSocket socket;
    socket.init(counter, server.url());
    // Delegate calls arrive through the scheduler, so without these updates neither flag would
    // ever change. It also means they run on this thread and the counter needs no lock.
    while (!counter.open && !counter.closed)
        scheduler->update(0);
    if (!counter.open) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string payload = payloadOf(size);
    for (auto _ : state) {
        // The count is taken before sending, so any later increase is the answer to this message.
        const size_t before = counter.messages;
        socket.send(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<unsigned>(payload.size()));
        // A main loop polling for the answer; it yields its core, as a
        // frame loop waiting for the display would.
        while (counter.messages == before && !counter.closed) {
            scheduler->update(0);
            std::this_thread::yield();
        }
    }
    // The payload is counted once per echo although it travels both ways; runPlain counts the same
    // way, so the two rates compare.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    socket.close();
}

// The baseline: one blocking socket, handshake and framing on this thread.
class PlainClient
{
public:
    explicit PlainClient(uint16_t port) : _parser(ws::FrameParser::Role::Client)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // TCP_NODELAY sends a small frame at once; otherwise the kernel might hold it back to join
        // it with later data, and the 64-byte round trip would measure that wait.
        const int on = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Each early return in this constructor leaves _open false, which callers must check
        // through open() before using echo.
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        ws::Url url;
        ws::parseUrl("ws://127.0.0.1:" + std::to_string(port) + "/", url);
        // The same key goes into the request and into checkAnswer, because the server's accept
        // value is derived from it.
        const std::string key = ws::makeKey();
        if (!writeAll(ws::buildRequest(url, key, {})))
            return;
        std::string received;
        ws::HttpHead head;
        char buffer[4096];
        // The answer may arrive in pieces, so the whole text received so far is parsed again after
        // each read until the head is complete.
        while (ws::parseHead(received.data(), received.size(), head) == ws::HeadStatus::Incomplete) {
            const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            received.append(buffer, size_t(n));
        }
        // An empty string from checkAnswer means no objection. The size test also demands that
        // nothing followed the head, since such bytes would be frame data that _parser never gets
        // to see.
        _open = ws::checkAnswer(head, key, {}).empty() && received.size() == head.length;
    }
    ~PlainClient() { ::close(_fd); }

    bool open() const { return _open; }

    bool echo(const std::string& payload)
    {
        uint8_t key[4];
        // WebSocket clients must mask their frames with an unpredictable key, so a new one is
        // drawn for each message, as part of the timed work.
        RAND_bytes(key, 4);
        // clear keeps the string's capacity, so after the first echo the frame is normally built
        // without a new allocation.
        _frame.clear();
        ws::appendFrame(_frame, ws::Opcode::Binary, payload.data(), payload.size(), true, key);
        if (!writeAll(_frame))
            return false;
        bool got = false;
        // With a 64 KiB buffer, a 1 MiB answer takes at least 16 reads. The parser keeps its state
        // between feeds, and the loop ends once it reports an event.
        while (!got) {
            const ssize_t n = ::recv(_fd, _buffer.data(), _buffer.size(), 0);
            if (n <= 0)
                return false;
            _parser.feed(_buffer.data(), size_t(n), [&got](ws::FrameEvent&) { got = true; });
        }
        return true;
    }

private:
    bool writeAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // send may take only part of a large frame, so the loop goes on from done.
            // MSG_NOSIGNAL turns a closed connection into an error result instead of a SIGPIPE
            // that would end the process.
            const ssize_t n = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    int _fd = -1;
    bool _open = false;
    ws::FrameParser _parser;
    std::string _frame;
    std::vector<uint8_t> _buffer = std::vector<uint8_t>(64 * 1024);
};

void runPlain(benchmark::State& state, size_t size)
{
    LoopbackWebSocketServer server;
    server.setRecordMessages(false);
    PlainClient client(server.port());
    if (!client.open()) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string payload = payloadOf(size);
    for (auto _ : state) {
        if (!client.echo(payload)) {
            state.SkipWithError("echo failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_PlainSocketEcho64(benchmark::State& state) { runPlain(state, 64); }
void BM_WebSocketEcho64(benchmark::State& state) { runWebSocket(state, 64); }
void BM_PlainSocketEcho1MiB(benchmark::State& state) { runPlain(state, 1 << 20); }
void BM_WebSocketEcho1MiB(benchmark::State& state) { runWebSocket(state, 1 << 20); }

double largest(const std::vector<double>& v)
{
    // Needs at least one value, as the end iterator must not be dereferenced; the nine repetitions
    // provide them.
    return *std::max_element(v.begin(), v.end());
}

// Process CPU time is used because the engine's client works on a second thread; it includes the
// echo server's share in both variants.
#define ORVANE_WEBSOCKET_BENCHMARK(name)                                                                      \
    BENCHMARK(name)                                                                                           \
        ->MeasureProcessCPUTime()                                                                             \
        ->Unit(benchmark::kMicrosecond)                                                                       \
        ->MinTime(0.2)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", largest)                                                                   \
        ->ReportAggregatesOnly(true)
ORVANE_WEBSOCKET_BENCHMARK(BM_PlainSocketEcho64);
ORVANE_WEBSOCKET_BENCHMARK(BM_WebSocketEcho64);
ORVANE_WEBSOCKET_BENCHMARK(BM_PlainSocketEcho1MiB);
ORVANE_WEBSOCKET_BENCHMARK(BM_WebSocketEcho1MiB);

} // namespace

// Ratios are of times per echo: the client's speed relative to the plain
// socket is their inverse (a ratio of 1.25 is 0.8x).
int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // An empty sink drops the engine's log lines, keeping them out of the benchmark's report.
    cocos2d::setLogSink([](const std::string&) {});
    return bench::runInterleaved(argc, argv,
                                 {{"BM_WebSocketEcho64", "BM_PlainSocketEcho64"},
                                  {"BM_WebSocketEcho1MiB", "BM_PlainSocketEcho1MiB"}});
}
