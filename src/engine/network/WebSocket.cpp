#include "engine/network/WebSocket.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include <openssl/rand.h>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/network/WebSocketConnection.h"
#include "engine/network/WebSocketFrame.h"

namespace cocos2d {
namespace network {
namespace websocket {

// --- notifications to the main thread ------------------------------------------

struct Notice
{
    enum Kind
    {
        Open,
        Message,
        Error,
        Close,
    } kind;
    std::string payload;
    bool binary = false;
    WebSocket::ErrorCode error = WebSocket::ErrorCode::UNKNOWN;
};

// The queue between the worker and the main thread. The scheduler holds it
// through the drains it has queued, so it outlives its socket; once the
// socket is gone (owner null) a drain delivers nothing.
struct Channel : std::enable_shared_from_this<Channel>
{
    std::mutex mutex;
    std::deque<Notice> notices;
    bool drainQueued = false;
    bool closeDelivered = false;
    // Main thread only.
    WebSocket* owner = nullptr;
    WebSocket::Delegate* delegate = nullptr;
    Scheduler* scheduler = nullptr;

    void post(Notice notice)
    {
        bool queueDrain = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            notices.push_back(std::move(notice));
            queueDrain = !drainQueued;
            drainQueued = true;
        }
        if (queueDrain) {
            std::shared_ptr<Channel> self = shared_from_this();
            scheduler->performFunctionInCocosThread([self] { self->drain(); });
        }
    }

    // Main thread: delivers one notice at a time, as a handler may close or
    // destroy the socket between two of them.
    void drain()
    {
        for (;;) {
            Notice notice;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (notices.empty() || owner == nullptr) {
                    drainQueued = false;
                    return;
                }
                notice = std::move(notices.front());
                notices.pop_front();
                if (notice.kind == Notice::Close)
                    closeDelivered = true;
            }
            WebSocket* ws = owner;
            switch (notice.kind) {
            case Notice::Open:
                delegate->onOpen(ws);
                break;
            case Notice::Message: {
                WebSocket::Data data;
                data.bytes = notice.payload.data();
                data.len = static_cast<ssize_t>(notice.payload.size());
                data.isBinary = notice.binary;
                delegate->onMessage(ws, data);
                break;
            }
            case Notice::Error:
                delegate->onError(ws, notice.error);
                break;
            case Notice::Close:
                delegate->onClose(ws);
                break;
            }
        }
    }

    // Main thread, worker joined: drops what waits, keeping (or queueing)
    // the one close notification.
    void keepOnlyClose()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            notices.clear();
            if (closeDelivered)
                return;
        }
        Notice close;
        close.kind = Notice::Close;
        post(std::move(close));
    }

    void cancel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        owner = nullptr;
        delegate = nullptr;
        notices.clear();
    }
};

// --- frames out ------------------------------------------------------------------

namespace {

void logFailure(const std::string& host, const std::string& why)
{
    log("-----WebSocket %s: %s----", host.c_str(), why.c_str());
}

void randomMask(uint8_t key[4])
{
    if (RAND_bytes(key, 4) != 1) {
        // RAND_bytes only fails without entropy; the mask then stays
        // unpredictable enough for its purpose (defeating proxy caches).
        const auto now = static_cast<uint32_t>(Clock::now().time_since_epoch().count());
        std::memcpy(key, &now, 4);
    }
}

// Under writeMutex: queues one masked frame.
void queueFrame(Connection& c, Opcode opcode, const void* payload, size_t length)
{
    uint8_t key[4];
    randomMask(key);
    appendFrame(c.outbox, opcode, payload, length, true, key);
}

// Under writeMutex: queues the close frame once.
void queueClose(Connection& c, uint16_t code, const std::string& reason)
{
    if (c.closeSent)
        return;
    c.closeSent = true;
    c.writable = false;
    const std::string payload = code == kCloseNoStatus ? std::string() : closePayload(code, reason);
    queueFrame(c, Opcode::Close, payload.data(), payload.size());
}

} // namespace

} // namespace websocket

using namespace websocket;

WebSocket::WebSocket() = default;

WebSocket::~WebSocket()
{
    stopWorker(false);
    if (_channel)
        _channel->cancel();
    if (_scheduler)
        _scheduler->release();
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath)
{
    if (_channel) {
        log("-----WebSocket: init called twice----");
        return false;
    }
    _url = url;
    if (protocols)
        _protocols = *protocols;
    _caFile = caFilePath;
    _scheduler = Director::getInstance()->getScheduler();
    _scheduler->retain();
    _channel = std::make_shared<Channel>();
    _channel->owner = this;
    _channel->delegate = &delegate;
    _channel->scheduler = _scheduler;

    Url parsed;
    if (!parseUrl(url, parsed)) {
        log("-----WebSocket: not a ws:// or wss:// URL----");
        _readyState.store(int(State::CLOSED));
        _closeCode.store(kCloseAbnormal);
        _channel->post(Notice{Notice::Error, std::string(), false, ErrorCode::CONNECTION_FAILURE});
        _channel->post(Notice{Notice::Close, std::string(), false, ErrorCode::UNKNOWN});
        return false;
    }
    _connection = std::make_shared<Connection>();
    _readyState.store(int(State::CONNECTING));
    _worker = std::thread(&WebSocket::run, this);
    return true;
}

void WebSocket::send(const std::string& message)
{
    sendFrame(static_cast<uint8_t>(Opcode::Text), message.data(), message.size());
}

void WebSocket::send(const unsigned char* binaryMessage, unsigned int length)
{
    sendFrame(static_cast<uint8_t>(Opcode::Binary), binaryMessage, length);
}

void WebSocket::sendFrame(uint8_t opcode, const void* payload, size_t length)
{
    if (getReadyState() != State::OPEN || !_connection) {
        log("-----WebSocket: send while the socket is not open----");
        return;
    }
    Connection& c = *_connection;
    bool wakeWorker = false;
    {
        std::lock_guard<std::mutex> lock(c.writeMutex);
        if (!c.writable)
            return;
        const bool idle = c.outboxSent == c.outbox.size();
        queueFrame(c, static_cast<Opcode>(opcode), payload, length);
        // A plain socket is written at once when nothing waits before this
        // frame; TLS state belongs to the worker.
        if (idle && c.ssl == nullptr && c.flushLocked() == Io::Ok)
            return;
        wakeWorker = true;
    }
    if (wakeWorker)
        c.wake();
}

void WebSocket::close()
{
    if (!_worker.joinable())
        return;
    stopWorker(true);
    _channel->keepOnlyClose();
}

void WebSocket::stopWorker(bool graceful)
{
    if (!_worker.joinable())
        return;
    Connection& c = *_connection;
    if (graceful) {
        _readyState.store(int(State::CLOSING));
        c.stop.store(int(Stop::Graceful));
    } else {
        c.stop.store(int(Stop::Abort));
    }
    c.wake();
    _worker.join();
    _readyState.store(int(State::CLOSED));
}

void WebSocket::run()
{
    // Writes through TLS can raise SIGPIPE on this thread; blocked here, it
    // turns into an error return.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    Connection& c = *_connection;
    Url url;
    parseUrl(_url, url);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(_connectTimeoutMs);
    std::string why;
    std::string rest;
    const std::string key = makeKey();

    auto finish = [this, &url](ErrorCode* error, const std::string& reason) {
        if (error) {
            logFailure(url.host, reason);
            _channel->post(Notice{Notice::Error, std::string(), false, *error});
        }
        _readyState.store(int(State::CLOSED));
        _channel->post(Notice{Notice::Close, std::string(), false, ErrorCode::UNKNOWN});
    };

    Wait wait = connectTcp(c, url, deadline, why);
    if (wait == Wait::Ready && url.secure)
        wait = startTls(c, url, _caFile, deadline, why);
    if (wait == Wait::Ready)
        wait = writeAll(c, buildRequest(url, key, _protocols), deadline, why);
    HttpHead head;
    if (wait == Wait::Ready)
        wait = readHead(c, head, rest, deadline, why);
    if (wait == Wait::Ready) {
        why = checkAnswer(head, key, _protocols);
        if (!why.empty())
            wait = Wait::Stopped;
    }
    if (wait != Wait::Ready) {
        _closeCode.store(kCloseAbnormal);
        if (c.stop.load() == int(Stop::Abort))
            return;
        if (c.stop.load() == int(Stop::Graceful)) {
            finish(nullptr, std::string());
            return;
        }
        ErrorCode error = wait == Wait::TimedOut ? ErrorCode::TIME_OUT : ErrorCode::CONNECTION_FAILURE;
        finish(&error, why);
        return;
    }

    {
        std::lock_guard<std::mutex> lock(c.writeMutex);
        c.writable = c.stop.load() == int(Stop::None);
    }
    if (c.writable) {
        _readyState.store(int(State::OPEN));
        _channel->post(Notice{Notice::Open, std::string(), false, ErrorCode::UNKNOWN});
    }

    FrameParser parser(FrameParser::Role::Client, _maxMessage);
    bool closeReceived = false;
    Clock::time_point closeDeadline = Clock::time_point::max();
    auto onFrame = [&](FrameEvent& event) {
        if (closeReceived)
            return; // nothing counts after the server's close frame
        switch (event.opcode) {
        case Opcode::Text:
        case Opcode::Binary:
            _channel->post(Notice{Notice::Message, std::move(event.payload), event.opcode == Opcode::Binary,
                                  ErrorCode::UNKNOWN});
            break;
        case Opcode::Ping: {
            std::lock_guard<std::mutex> lock(c.writeMutex);
            if (!c.closeSent)
                queueFrame(c, Opcode::Pong, event.payload.data(), event.payload.size());
            break;
        }
        case Opcode::Close: {
            closeReceived = true;
            _closeCode.store(event.closeCode);
            _readyState.store(int(State::CLOSING));
            std::lock_guard<std::mutex> lock(c.writeMutex);
            queueClose(c, event.closeCode, std::string());
            break;
        }
        default:
            break;
        }
    };

    ErrorCode error = ErrorCode::CONNECTION_FAILURE;
    std::string failure;
    std::vector<uint8_t> buffer(64 * 1024);
    bool stopped = false;
    if (!rest.empty())
        parser.feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), onFrame);

    while (!stopped && failure.empty()) {
        const int stop = c.stop.load();
        if (stop == int(Stop::Abort)) {
            std::lock_guard<std::mutex> lock(c.writeMutex);
            queueClose(c, kCloseGoingAway, std::string());
            c.flushLocked();
            return;
        }
        if (stop == int(Stop::Graceful) && !c.closeSent) {
            std::lock_guard<std::mutex> lock(c.writeMutex);
            queueClose(c, kCloseNormal, std::string());
        }
        if (c.closeSent && closeDeadline == Clock::time_point::max())
            closeDeadline = Clock::now() + std::chrono::milliseconds(_closeTimeoutMs);

        bool pending;
        {
            std::lock_guard<std::mutex> lock(c.writeMutex);
            if (c.flushLocked() == Io::Failed) {
                // After the server's close frame the server may well be gone.
                if (!closeReceived)
                    failure = "the connection failed while sending";
                break;
            }
            pending = c.outboxSent < c.outbox.size();
        }
        if (closeReceived && !pending)
            break; // both close frames are through
        if (parser.failed()) {
            failure = std::string("protocol error: ") + parser.failureReason();
            error = ErrorCode::UNKNOWN;
            std::lock_guard<std::mutex> lock(c.writeMutex);
            queueClose(c, parser.failure(), parser.failureReason());
            c.flushLocked();
            break;
        }
        if (Clock::now() >= closeDeadline)
            break;

        short events = POLLIN;
        if (pending || c.readWantsWrite)
            events |= POLLOUT;
        pollfd fds[2] = {{c.fd, events, 0}, {c.wakeFd, POLLIN, 0}};
        const int timeout = closeDeadline == Clock::time_point::max() ? -1 : millisecondsUntil(closeDeadline);
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            failure = "poll failed";
            break;
        }
        if (fds[1].revents)
            c.clearWake();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR) || (c.readWantsWrite && (fds[0].revents & POLLOUT))) {
            c.readWantsWrite = false;
            // Bounded, so that a flooding peer cannot starve the writes.
            for (size_t budget = 0; budget < (4u << 20) && !parser.failed();) {
                size_t got = 0;
                const Io io = c.readSome(buffer.data(), buffer.size(), got);
                if (io == Io::Ok) {
                    budget += got;
                    if (!closeReceived)
                        parser.feed(buffer.data(), got, onFrame);
                    // A short read emptied a plain socket: poll tells of more
                    // without a read that only says EAGAIN. TLS may hold
                    // decrypted bytes back, so it reads on.
                    if (got < buffer.size() && c.ssl == nullptr)
                        break;
                    continue;
                }
                if (io == Io::WouldBlock)
                    break;
                if (!closeReceived) {
                    failure = parser.midMessage() ? "the server ended the connection in the middle of a frame"
                                                  : "the server ended the connection without a close frame";
                } else {
                    stopped = true;
                }
                break;
            }
        }
    }
    if (!closeReceived)
        _closeCode.store(kCloseAbnormal);
    if (!failure.empty() && c.stop.load() == int(Stop::None)) {
        finish(&error, failure);
        return;
    }
    finish(nullptr, std::string());
}

} // namespace network
} // namespace cocos2d
