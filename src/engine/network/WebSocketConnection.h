#pragma once

// The transport under the WebSocket client: a non-blocking TCP stream, TLS
// when asked for, and an event fd through which the main thread wakes the
// worker; the steps of opening it (connect, TLS handshake, the upgrade
// request and the answer's head), each bounded by a deadline and given up
// once the socket is being closed.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/network/WebSocketHandshake.h"

namespace cocos2d {
namespace network {
namespace websocket {

using Clock = std::chrono::steady_clock;

enum class Io
{
    Ok,
    WouldBlock,
    Closed,
    Reset, // by the peer: what it sent and was not read yet is lost
    Failed,
};

enum class Stop : int
{
    None = 0,
    Graceful = 1, // close() asked for the close handshake
    Abort = 2,    // the socket is being destroyed
};

enum class Wait
{
    Ready,
    TimedOut,
    Stopped,
    Refused, // the server's certificate; `why` says it whole, host and reason
};

// A TCP (or TLS over TCP) stream with an event fd that wakes the worker.
// Reads happen under the WebSocket's reader lock: on the worker, and for a
// plain socket also on the main thread between frames; writes, and the queue of bytes still to
// write, go under `writeMutex`, since a plain socket's sends may come
// straight from the main thread.
class Connection
{
public:
    Connection();
    ~Connection();

    void wake();
    void clearWake();

    Io readSome(uint8_t* buffer, size_t capacity, size_t& got);
    // TLS holds received bytes a read would return without the socket
    // being readable.
    bool hasBuffered() const { return ssl != nullptr && SSL_has_pending(ssl) == 1; }

    // Under writeMutex.
    Io writeSome(const uint8_t* data, size_t length, size_t& put);

    // Under writeMutex: writes queued bytes until the socket would block.
    Io flushLocked();
    // Under writeMutex: the queued bytes not yet written.
    size_t waiting() const { return outbox.size() - outboxSent; }

    int fd = -1;
    int wakeFd;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    bool readWantsWrite = false;

    std::mutex writeMutex;
    std::string outbox;
    size_t outboxSent = 0;
    bool writable = false;  // open for messages (handshake done, no close sent)
    bool closeSent = false; // a close frame is queued or written
    // The most bytes that may wait; a frame past it is not queued and the
    // connection is marked overflowed, for the worker to end it.
    size_t maxWaiting = SIZE_MAX;
    bool overflowed = false;

    std::atomic<int> stop{0}; // a Stop
};

int millisecondsUntil(Clock::time_point deadline);

// Waits for `events` on the socket, the wake fd, or the deadline; Stopped
// once the socket is being closed or destroyed (a connection not yet open
// is simply given up).
Wait waitFor(Connection& c, short events, Clock::time_point deadline);
// Connects to one of the host's addresses; `why` tells a failure.
Wait connectTcp(Connection& c, const Url& url, Clock::time_point deadline, std::string& why);
// TLS with the peer's certificate checked against the system's CAs (or the
// given bundle) and its name (or IP address) against the URL's host. A
// refused certificate is said as the HTTP clients say it: "certificate of
// <host> refused: SSL certificate problem: <reason>".
Wait startTls(Connection& c, const Url& url, const std::string& caFile, Clock::time_point deadline,
              std::string& why);
// Writes the whole text, waiting as needed.
Wait writeAll(Connection& c, const std::string& text, Clock::time_point deadline, std::string& why);
// Reads the answer's head; bytes after it (the first frames) go to `rest`.
Wait readHead(Connection& c, HttpHead& head, std::string& rest, Clock::time_point deadline, std::string& why);

} // namespace websocket
} // namespace network
} // namespace cocos2d
