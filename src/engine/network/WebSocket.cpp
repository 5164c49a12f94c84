#include "engine/network/WebSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/network/WebSocketFrame.h"
#include "engine/network/WebSocketHandshake.h"

namespace cocos2d {
namespace network {
namespace websocket {

using Clock = std::chrono::steady_clock;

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

// --- the connection ----------------------------------------------------------------

enum class Io
{
    Ok,
    WouldBlock,
    Closed,
    Failed,
};

enum class Stop : int
{
    None = 0,
    Graceful = 1, // close() asked for the close handshake
    Abort = 2,    // the socket is being destroyed
};

// A TCP (or TLS over TCP) stream with an event fd that wakes the worker.
// Reads happen on the worker only; writes, and the queue of bytes still to
// write, go under `writeMutex`, since a plain socket's sends may come
// straight from the main thread.
class Connection
{
public:
    Connection() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Connection()
    {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
        if (fd >= 0)
            ::close(fd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void clearWake()
    {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
    }

    Io readSome(uint8_t* buffer, size_t capacity, size_t& got)
    {
        got = 0;
        if (ssl) {
            const int n = SSL_read(ssl, buffer, static_cast<int>(capacity));
            if (n > 0) {
                got = size_t(n);
                return Io::Ok;
            }
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_READ)
                return Io::WouldBlock;
            if (error == SSL_ERROR_WANT_WRITE) {
                readWantsWrite = true;
                return Io::WouldBlock;
            }
            if (error == SSL_ERROR_ZERO_RETURN)
                return Io::Closed;
            // An end without close_notify reads as a plain end of stream.
            return error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 ? Io::Closed : Io::Failed;
        }
        const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (n > 0) {
            got = size_t(n);
            return Io::Ok;
        }
        if (n == 0)
            return Io::Closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return Io::WouldBlock;
        return errno == ECONNRESET ? Io::Closed : Io::Failed;
    }

    // Under writeMutex.
    Io writeSome(const uint8_t* data, size_t length, size_t& put)
    {
        put = 0;
        if (ssl) {
            const int n = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(length, 1u << 30)));
            if (n > 0) {
                put = size_t(n);
                return Io::Ok;
            }
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                return Io::WouldBlock;
            return Io::Failed;
        }
        const ssize_t n = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            put = size_t(n);
            return Io::Ok;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return Io::WouldBlock;
        return Io::Failed;
    }

    // Under writeMutex: writes queued bytes until the socket would block.
    Io flushLocked()
    {
        while (outboxSent < outbox.size()) {
            size_t put = 0;
            const Io io = writeSome(reinterpret_cast<const uint8_t*>(outbox.data()) + outboxSent,
                                    outbox.size() - outboxSent, put);
            if (io != Io::Ok)
                return io;
            outboxSent += put;
        }
        outbox.clear();
        outboxSent = 0;
        return Io::Ok;
    }

    bool hasOutput()
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        return outboxSent < outbox.size();
    }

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
    bool failed = false;    // a write failed: the stream is broken

    std::atomic<int> stop{0};
    std::atomic<int> closeCode{kCloseNormal};
};

namespace {

void logFailure(const std::string& host, const std::string& why)
{
    log("-----WebSocket %s: %s----", host.c_str(), why.c_str());
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

enum class Wait
{
    Ready,
    TimedOut,
    Stopped,
};

// Waits for `events` on the socket, the wake fd, or the deadline; Stopped
// once the socket is being closed or destroyed (a connection not yet open is
// simply given up).
Wait waitFor(Connection& c, short events, Clock::time_point deadline)
{
    for (;;) {
        if (c.stop.load() != int(Stop::None))
            return Wait::Stopped;
        pollfd fds[2] = {{c.fd, events, 0}, {c.wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, millisecondsUntil(deadline));
        if (n < 0 && errno != EINTR)
            return Wait::Stopped;
        if (fds[1].revents)
            c.clearWake();
        if (c.stop.load() != int(Stop::None))
            return Wait::Stopped;
        if (n > 0 && fds[0].revents)
            return Wait::Ready;
        if (Clock::now() >= deadline)
            return Wait::TimedOut;
    }
}

// Connects a non-blocking TCP socket to one of the host's addresses.
Wait connectTcp(Connection& c, const Url& url, Clock::time_point deadline, std::string& why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(url.port);
    const int status = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        why = std::string("cannot resolve the host: ") + gai_strerror(status);
        return Wait::Stopped;
    }
    Wait result = Wait::Stopped;
    why = "cannot connect";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        c.fd = fd;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            result = waitFor(c, POLLOUT, deadline);
            int error = 0;
            socklen_t size = sizeof error;
            if (result == Wait::Ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::freeaddrinfo(found);
                return Wait::Ready;
            }
            if (result == Wait::Ready)
                why = std::string("cannot connect: ") + std::strerror(error);
            else if (result == Wait::TimedOut)
                why = "connecting timed out";
        } else {
            why = std::string("cannot connect: ") + std::strerror(errno);
        }
        ::close(fd);
        c.fd = -1;
        if (result == Wait::TimedOut || c.stop.load() == int(Stop::Abort))
            break;
        result = Wait::Stopped;
    }
    ::freeaddrinfo(found);
    return result == Wait::TimedOut ? Wait::TimedOut : Wait::Stopped;
}

std::string sslErrorText()
{
    const unsigned long error = ERR_get_error();
    if (error == 0)
        return "TLS handshake failed";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    ERR_clear_error();
    return text;
}

// TLS with the peer's certificate checked against the system's CAs (or the
// given bundle) and its name (or IP address) against the URL's host.
Wait startTls(Connection& c, const Url& url, const std::string& caFile, Clock::time_point deadline,
              std::string& why)
{
    ERR_clear_error();
    c.ctx = SSL_CTX_new(TLS_client_method());
    if (c.ctx == nullptr) {
        why = sslErrorText();
        return Wait::Stopped;
    }
    SSL_CTX_set_min_proto_version(c.ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(c.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(c.ctx)
                                      : SSL_CTX_load_verify_locations(c.ctx, caFile.c_str(), nullptr);
    if (loaded != 1) {
        why = "cannot load the trusted certificates";
        return Wait::Stopped;
    }
    c.ssl = SSL_new(c.ctx);
    if (c.ssl == nullptr || SSL_set_fd(c.ssl, c.fd) != 1) {
        why = sslErrorText();
        return Wait::Stopped;
    }
    in6_addr address;
    const bool isAddress = inet_pton(AF_INET, url.host.c_str(), &address) == 1 ||
                           inet_pton(AF_INET6, url.host.c_str(), &address) == 1;
    if (isAddress) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c.ssl), url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(c.ssl, url.host.c_str());
        SSL_set1_host(c.ssl, url.host.c_str());
    }
    for (;;) {
        const int n = SSL_connect(c.ssl);
        if (n == 1)
            return Wait::Ready;
        const int error = SSL_get_error(c.ssl, n);
        short events;
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else {
            const long verified = SSL_get_verify_result(c.ssl);
            why = verified != X509_V_OK ? std::string("certificate refused: ") + X509_verify_cert_error_string(verified)
                                        : sslErrorText();
            return Wait::Stopped;
        }
        const Wait wait = waitFor(c, events, deadline);
        if (wait != Wait::Ready) {
            why = wait == Wait::TimedOut ? "TLS handshake timed out" : "stopped";
            return wait;
        }
    }
}

// Writes the whole text, waiting as needed.
Wait writeAll(Connection& c, const std::string& text, Clock::time_point deadline, std::string& why)
{
    size_t done = 0;
    while (done < text.size()) {
        size_t put = 0;
        Io io;
        {
            std::lock_guard<std::mutex> lock(c.writeMutex);
            io = c.writeSome(reinterpret_cast<const uint8_t*>(text.data()) + done, text.size() - done, put);
        }
        if (io == Io::Failed || io == Io::Closed) {
            why = "the connection failed while sending the handshake";
            return Wait::Stopped;
        }
        done += put;
        if (io == Io::WouldBlock) {
            const Wait wait = waitFor(c, POLLOUT, deadline);
            if (wait != Wait::Ready) {
                why = wait == Wait::TimedOut ? "the handshake timed out" : "stopped";
                return wait;
            }
        }
    }
    return Wait::Ready;
}

// Reads the server's answer head; bytes after it (the first frames) go to
// `rest`.
Wait readHead(Connection& c, HttpHead& head, std::string& rest, Clock::time_point deadline, std::string& why)
{
    std::string received;
    uint8_t buffer[4096];
    for (;;) {
        size_t got = 0;
        const Io io = c.readSome(buffer, sizeof buffer, got);
        if (io == Io::Ok) {
            received.append(reinterpret_cast<char*>(buffer), got);
            const HeadStatus status = parseHead(received.data(), received.size(), head);
            if (status == HeadStatus::Complete) {
                rest = received.substr(head.length);
                return Wait::Ready;
            }
            if (status == HeadStatus::Malformed) {
                why = "the server's answer is not an HTTP head";
                return Wait::Stopped;
            }
            continue;
        }
        if (io != Io::WouldBlock) {
            why = "the server ended the connection during the handshake";
            return Wait::Stopped;
        }
        const Wait wait = waitFor(c, POLLIN, deadline);
        if (wait != Wait::Ready) {
            why = wait == Wait::TimedOut ? "the handshake timed out" : "stopped";
            return wait;
        }
    }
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
