/*
 * Serves one WebSocket client at a time on a single thread, which alone reads from and writes to
 * the client's socket. Test threads queue commands under the mutex and then write to an eventfd,
 * which wakes the thread's poll. serve() accepts a connection and serveConnection() keeps it until
 * it ends, handling the handshake, queued commands and incoming frames in one loop. Results go
 * back through fields under the same mutex, with a condition variable to wake waitUntil(). The
 * destructor sets the stop flag, shuts down a connection in progress, wakes the thread and joins
 * it.
 */
#include "LoopbackWebSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "TestCertificate.h"
#include "WallClockStamp.h"
#include "engine/network/WebSocketHandshake.h"

namespace ws = cocos2d::network::websocket;

namespace {

// One accepted connection, plain or TLS, with blocking I/O.
struct Stream
{
    int fd = -1;
    SSL* ssl = nullptr;

    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and it is
    // closed here, after the SSL object that uses it.
    ~Stream()
    {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }

    // OpenSSL may hold decrypted bytes that it has already taken off the socket. poll cannot see
    // those, so the serving loop asks here before it sleeps.
    bool hasBuffered() const { return ssl && SSL_pending(ssl) > 0; }

    long read(void* buffer, size_t capacity)
    {
        if (ssl)
            return SSL_read(ssl, buffer, int(capacity));
        return ::recv(fd, buffer, capacity, 0);
    }

    bool writeAll(const std::string& bytes)
    {
        // A single send may take only part of the bytes, so the loop continues from `done`. A
        // false result can follow a partial write.
        size_t done = 0;
        while (done < bytes.size()) {
            const long n = ssl ? SSL_write(ssl, bytes.data() + done, int(bytes.size() - done))
                               : ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
};

std::string serverFrame(ws::Opcode opcode, const std::string& payload)
{
    std::string frame;
    ws::appendFrame(frame, opcode, payload.data(), payload.size());
    return frame;
}

} // namespace

LoopbackWebSocketServer::LoopbackWebSocketServer(Scheme scheme) : _scheme(scheme)
{
    if (scheme == Scheme::Wss) {
        TestCertificate certificate;
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, so `certificate` may go
        // at the end of this block. On failure no thread starts and `_port` stays 0, which makes
        // ok() false.
        if (!certificate.make() || context == nullptr ||
            SSL_CTX_use_certificate(context, certificate.certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context, certificate.key.get()) != 1) {
            SSL_CTX_free(context);
            return;
        }
        _certificatePem = certificate.pem;
        _tls = context;
    }
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Writes add to the eventfd's count and one read clears it, so several posts may merge into
    // one wake-up. Non-blocking mode keeps a read from hanging when the count is zero.
    _wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The port stays 0, so bind picks a free one and getsockname writes it back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (_listenFd < 0 || ::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(_listenFd, 8) != 0 || ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    _port = ntohs(address.sin_port);
    // Started in the body, since `_mutex` and the state after it are declared later than `_thread`
    // and must exist before serve() uses them.
    _thread = std::thread(&LoopbackWebSocketServer::serve, this);
}

LoopbackWebSocketServer::~LoopbackWebSocketServer()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        // A send blocked on a client that no longer reads would never
        // return: a failed test must end, not hang here.
        if (_servingFd >= 0)
            ::shutdown(_servingFd, SHUT_RDWR);
    }
    const uint64_t one = 1;
    // Written after `_stopping` is set: in the other order the thread could use up the wake-up,
    // see no stop and sleep again.
    [[maybe_unused]] ssize_t n = ::write(_wakeFd, &one, sizeof one);
    if (_thread.joinable())
        _thread.join();
    // The descriptors are closed only after the join, because the thread polls them until it ends.
    if (_listenFd >= 0)
        ::close(_listenFd);
    if (_wakeFd >= 0)
        ::close(_wakeFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(_tls));
}

std::string LoopbackWebSocketServer::url(const std::string& path) const
{
    return std::string(_scheme == Scheme::Wss ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(_port) + path;
}

void LoopbackWebSocketServer::post(Command command)
{
    {
        // Queued before the wake-up is written, so the thread that wakes finds the command.
        std::lock_guard<std::mutex> lock(_mutex);
        _commands.push_back(std::move(command));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(_wakeFd, &one, sizeof one);
}

void LoopbackWebSocketServer::sendFrame(ws::Opcode opcode, const std::string& payload)
{
    post({Command::Write, serverFrame(opcode, payload)});
}

void LoopbackWebSocketServer::sendStampedText(const std::string& payload)
{
    // Only the payload is queued. The server thread adds the time and builds the frame just before
    // writing, so time spent in the queue does not make the stamp old.
    Command command{Command::Write, payload};
    command.stampedText = true;
    post(std::move(command));
}

void LoopbackWebSocketServer::sendRaw(const std::string& bytes)
{
    post({Command::Write, bytes});
}

void LoopbackWebSocketServer::sendRepeated(const std::string& bytes, size_t times)
{
    post({Command::Write, bytes, times});
}

void LoopbackWebSocketServer::sendClose(uint16_t code, const std::string& reason)
{
    // This only queues the frame. The connection stays open until the client's own close arrives
    // or the client goes away.
    post({Command::Write, serverFrame(ws::Opcode::Close, ws::closePayload(code, reason))});
}

void LoopbackWebSocketServer::vanish()
{
    post({Command::Vanish, std::string()});
}

std::vector<ws::FrameEvent> LoopbackWebSocketServer::received() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

std::string LoopbackWebSocketServer::handshakeRequest() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _handshakeRequest;
}

int LoopbackWebSocketServer::connections() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _connections;
}

bool LoopbackWebSocketServer::connected() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _connected;
}

bool LoopbackWebSocketServer::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // `done` may call the accessors, which lock: it runs without the lock.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock<std::mutex> lock(_mutex);
        // A notify between done() and this wait is missed, and `_bytesSent` changes without one.
        // The 5 ms cap makes either cost a short delay instead of the whole limit.
        _changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

void LoopbackWebSocketServer::serve()
{
    // SSL_write reaches the socket without MSG_NOSIGNAL, so writing to a client that has gone
    // could raise SIGPIPE and end the process. The signal goes to the writing thread, so blocking
    // it here is enough.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        {
            // Checked first: a connection may have taken the wake-up.
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping)
                return;
        }
        pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                serveConnection(fd);
        } else {
            // Clears the count so that poll can sleep again. Commands posted without a client stay
            // in `_commands`.
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(_wakeFd, &count, sizeof count);
        }
    }
}

void LoopbackWebSocketServer::serveConnection(int fd)
{
    // Owns the descriptor from here on, so each return below closes the connection.
    Stream stream;
    stream.fd = fd;
    // Turns off Nagle's algorithm, so small frames leave without waiting for earlier data to be
    // acknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (_tls) {
        stream.ssl = SSL_new(static_cast<SSL_CTX*>(_tls));
        SSL_set_fd(stream.ssl, fd);
        if (SSL_accept(stream.ssl) != 1)
            return;
    }
    {
        // The stop check and the store to `_servingFd` share one lock: either this thread sees the
        // stop, or the destructor sees the descriptor and shuts it down. A failed TLS handshake
        // never gets here and is not counted.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopping)
            return;
        ++_connections;
        _connected = true;
        _servingFd = fd;
    }
    _changed.notify_all();
    // Declared after `stream`, so it is destroyed first: `_servingFd` is reset before the
    // descriptor is closed, and the destructor cannot shut down a number that has been reused.
    struct Disconnect
    {
        LoopbackWebSocketServer* server;
        ~Disconnect()
        {
            {
                std::lock_guard<std::mutex> lock(server->_mutex);
                server->_connected = false;
                server->_servingFd = -1;
            }
            server->_changed.notify_all();
        }
    } disconnect{this};

    std::string pending;
    bool upgraded = false;
    ws::FrameParser parser(ws::FrameParser::Role::Server);
    std::vector<char> buffer(64 * 1024);
    bool closing = false;

    auto onEvent = [&](ws::FrameEvent& event) {
        const bool data = event.opcode == ws::Opcode::Text || event.opcode == ws::Opcode::Binary;
        // The event is stored before the reply is written, so a client that has its echo can rely
        // on received() containing the message. Control frames are kept even when recording is
        // off.
        if (_recordMessages || !data) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _received.push_back(event);
            }
            _changed.notify_all();
        }
        switch (event.opcode) {
        case ws::Opcode::Text:
            stream.writeAll(serverFrame(event.opcode, _stampEchoes.load()
                                                          ? event.payload + " " + wallClockStamp()
                                                          : event.payload));
            break;
        case ws::Opcode::Binary:
            stream.writeAll(serverFrame(event.opcode, event.payload));
            break;
        case ws::Opcode::Ping:
            stream.writeAll(serverFrame(ws::Opcode::Pong, event.payload));
            break;
        case ws::Opcode::Close:
            // A close without a code gets an empty payload back; otherwise the code is returned
            // without the client's reason.
            stream.writeAll(serverFrame(ws::Opcode::Close, event.closeCode == ws::kCloseNoStatus
                                                                ? std::string()
                                                                : ws::closePayload(event.closeCode)));
            closing = true;
            break;
        default:
            break;
        }
    };

    while (!closing) {
        // Not reading, the socket is watched only for the client's end.
        const bool reading = !upgraded || _readFrames.load();
        // With reading off, POLLIN would stay ready on unread bytes and make this loop spin.
        pollfd fds[2] = {{fd, short(reading ? POLLIN : POLLRDHUP), 0}, {_wakeFd, POLLIN, 0}};
        // With TLS bytes buffered, poll is skipped and the socket is marked readable by hand. The
        // wake-up then stays unread for a later pass, but commands are still taken below.
        if (!reading || !stream.hasBuffered())
            ::poll(fds, 2, -1);
        else
            fds[0].revents = POLLIN;
        if (fds[1].revents) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(_wakeFd, &count, sizeof count);
        }
        std::deque<Command> commands;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping)
                return;
            // Before the upgrade, a frame would land in the middle of the HTTP handshake, so
            // commands wait. The swap lets the writes run without the lock, so a slow client does
            // not block post().
            if (upgraded)
                commands.swap(_commands);
        }
        for (const Command& command : commands) {
            if (command.kind == Command::Vanish) {
                // An abortive close: RST, no FIN, no close frame.
                linger abort{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                // Closing the descriptor in Stream's destructor sends the RST. Later commands of
                // this batch are dropped, while those still in `_commands` wait for the next
                // connection.
                return;
            }
            if (command.stampedText) {
                const std::string frame = serverFrame(ws::Opcode::Text, command.bytes + " " + wallClockStamp());
                if (stream.writeAll(frame))
                    _bytesSent += frame.size();
                continue;
            }
            // A client gone may still have left frames to read.
            for (size_t i = 0; i < command.times && stream.writeAll(command.bytes); ++i)
                _bytesSent += command.bytes.size();
        }
        if (upgraded && !_readFrames.load()) {
            if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
                return;
            continue;
        }
        // The loop may have woken only for a command. The socket is blocking, so a read now could
        // stall further commands.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const long n = stream.read(buffer.data(), buffer.size());
        if (n <= 0)
            return;
        if (!upgraded) {
            // The head may arrive in parts: after reads of 100 and 60 bytes, the second pass
            // parses all 160 from the start.
            pending.append(buffer.data(), size_t(n));
            ws::HttpHead head;
            const ws::HeadStatus status = ws::parseHead(pending.data(), pending.size(), head);
            if (status == ws::HeadStatus::Malformed)
                return;
            if (status == ws::HeadStatus::Incomplete)
                continue;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _handshakeRequest = pending.substr(0, head.length);
            }
            _changed.notify_all();
            // `upgraded` stays false, so the loop keeps reading and commands stay queued until the
            // client leaves or the server stops.
            if (!_answerHandshake)
                continue;
            std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " +
                                 ws::acceptFor(head.fields["sec-websocket-key"]) + "\r\n";
            if (!_chosenProtocol.empty())
                answer += "Sec-WebSocket-Protocol: " + _chosenProtocol + "\r\n";
            stream.writeAll(answer + "\r\n");
            upgraded = true;
            // Frames may arrive together with the head, and poll will not report them again. With
            // 162 bytes pending and a head of 150, the last 12 go to the parser.
            const std::string rest = pending.substr(head.length);
            parser.feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), onEvent);
            // Commands queued before the client arrived.
            const uint64_t one = 1;
            // Their own wake-ups may have been used up before the upgrade, and without a new one
            // poll could sleep while the queue is full.
            [[maybe_unused]] ssize_t w = ::write(_wakeFd, &one, sizeof one);
            continue;
        }
        // When the parser refuses the bytes, the connection ends here without a close frame being
        // sent for it.
        if (!parser.feed(reinterpret_cast<const uint8_t*>(buffer.data()), size_t(n), onEvent))
            return;
    }
}
