/*
 * Runs a loopback TCP server on one thread, which polls a wake pipe, the listening socket and the
 * clients, cuts the received bytes into packages and stores them under a mutex. Callers wait on
 * one shared condition variable for clients, packages or a close, and send directly on the
 * client's socket from their own thread. Client sockets are closed only in the destructor, after
 * that thread has ended, so an index or descriptor taken earlier stays usable until then.
 */
#include "support/FramedTestPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kHeaderSize = 10;

// The casts matter where `char` is signed: 0x01 0xF4 gives 500, but an uncast 0xF4 would be
// negative and overwrite the high byte.
uint16_t bigEndian16(const char* p)
{
    return static_cast<uint16_t>((uint8_t(p[0]) << 8) | uint8_t(p[1]));
}

uint32_t bigEndian32(const char* p)
{
    return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8)
        | uint32_t(uint8_t(p[3]));
}

// The caller owns the descriptor returned, or gets -1. Port 0 lets the kernel pick a free port,
// which portOf() reads back.
int bindLoopback(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// `send` may take only part of the data, so this loops until all is gone. MSG_NOSIGNAL makes a
// write to a closed connection fail instead of ending the process with SIGPIPE. False can come
// after some bytes have already left.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

} // namespace

std::string EncodePeerPackage(uint32_t sequence, uint16_t command, uint16_t token, const std::string& payload)
{
    // The length counts the header too: 300 payload bytes give 310, sent as 0x01 0x36. A payload
    // of 65526 wraps to 0, which readFrom() takes as a framing error.
    const uint16_t length = static_cast<uint16_t>(payload.size() + kHeaderSize);
    std::string bytes(kHeaderSize, '\0');
    bytes[0] = char(sequence >> 24);
    bytes[1] = char(sequence >> 16);
    bytes[2] = char(sequence >> 8);
    bytes[3] = char(sequence);
    bytes[4] = char(command >> 8);
    bytes[5] = char(command);
    bytes[6] = char(token >> 8);
    bytes[7] = char(token);
    bytes[8] = char(length >> 8);
    bytes[9] = char(length);
    return bytes + payload;
}

FramedTestPeer::FramedTestPeer() : FramedTestPeer(Options{}) {}

FramedTestPeer::FramedTestPeer(const Options& options) : _options(options), _paused(options.startPaused)
{
    _listenSocket = bindLoopback(SOCK_STREAM);
    if (_listenSocket < 0)
        return;
    // Set before listening because accepted sockets inherit the size from the listening one.
    if (_options.receiveBufferBytes > 0)
        setsockopt(_listenSocket, SOL_SOCKET, SO_RCVBUF, &_options.receiveBufferBytes,
                   sizeof _options.receiveBufferBytes);
    int wakeEnds[2];
    // Both pipe ends are non-blocking: wake() must not block on a full pipe, and the draining loop
    // in run() ends once the pipe is empty.
    if (::listen(_listenSocket, 8) != 0 || ::pipe2(wakeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(_listenSocket);
        _listenSocket = -1;
        return;
    }
    _wakeRead = wakeEnds[0];
    _wakeWrite = wakeEnds[1];
    _port = portOf(_listenSocket);
    // Started last, since run() reads the descriptors set above without the lock.
    _thread = std::thread(&FramedTestPeer::run, this);
}

// The thread is joined before any descriptor is closed; otherwise it could poll a number already
// reused for something else.
FramedTestPeer::~FramedTestPeer()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    wake();
    if (_thread.joinable())
        _thread.join();
    for (Client& client : _clients)
        ::close(client.socket);
    for (int fd : {_listenSocket, _wakeRead, _wakeWrite})
        if (fd >= 0)
            ::close(fd);
}

void FramedTestPeer::wake()
{
    if (_wakeWrite >= 0) {
        // A write that fails because the pipe is full loses nothing: the bytes already waiting
        // wake the poll.
        const char byte = 'w';
        (void)!::write(_wakeWrite, &byte, 1);
    }
}

void FramedTestPeer::run()
{
    // Both lists are rebuilt each round, so a pause, a new client or a close takes effect in the
    // next one. Closed clients are skipped, hence the index map: with client 0 closed, entries 2
    // and 3 stand for clients 1 and 2.
    std::vector<pollfd> polled;
    std::vector<size_t> clientOfEntry;
    for (;;) {
        polled.clear();
        clientOfEntry.clear();
        polled.push_back(pollfd{_wakeRead, POLLIN, 0});
        polled.push_back(pollfd{_listenSocket, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping)
                return;
            // While paused, client bytes stay in the kernel's buffers until the sender is held
            // back. Accepting goes on, but a client's close is not noticed.
            if (!_paused)
                for (size_t i = 0; i < _clients.size(); ++i)
                    if (!_clients[i].closed) {
                        polled.push_back(pollfd{_clients[i].socket, POLLIN, 0});
                        clientOfEntry.push_back(i);
                    }
        }
        if (::poll(polled.data(), polled.size(), 1000) < 0 && errno != EINTR)
            return;
        if (polled[0].revents) {
            char drain[64];
            while (::read(_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (polled[1].revents & POLLIN) {
            const int accepted = ::accept4(_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                // Bounds a blocking send to a client that has stopped reading; writeAll() then
                // returns false.
                timeval sendTimeout{5, 0};
                setsockopt(accepted, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
                std::lock_guard<std::mutex> lock(_mutex);
                _clients.push_back(Client{accepted, false, {}});
                _changed.notify_all();
            }
        }
        for (size_t entry = 2; entry < polled.size(); ++entry)
            if (polled[entry].revents)
                readFrom(clientOfEntry[entry - 2]);
    }
}

void FramedTestPeer::readFrom(size_t index)
{
    int socket;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        socket = _clients[index].socket;
    }
    char buffer[65536];
    // MSG_DONTWAIT keeps a false readiness report from blocking the thread that serves every
    // client.
    const ssize_t received = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    Client& client = _clients[index];
    // A closed client leaves the poll set, where its socket would otherwise report ready without
    // end. A partial package stays in `pending` and is never delivered.
    if (received <= 0) {
        client.closed = true;
        _changed.notify_all();
        return;
    }
    _bytesReceived += size_t(received);
    client.pending.append(buffer, size_t(received));
    // With 25 bytes pending and a first length of 12, one package is cut and 13 bytes remain. If
    // the next length is 20, the loop stops and those 13 wait for the next read.
    size_t offset = 0;
    while (!_framingError && client.pending.size() - offset >= kHeaderSize) {
        const char* head = client.pending.data() + offset;
        const uint16_t length = bigEndian16(head + 8);
        // A shorter length would make the payload size below wrap around. The flag covers the
        // whole peer: afterwards no client's bytes are cut, though they are still counted.
        if (length < kHeaderSize) {
            _framingError = true;
            break;
        }
        if (client.pending.size() - offset < length)
            break;
        PeerPackage package;
        package.sequence = bigEndian32(head);
        package.command = bigEndian16(head + 4);
        package.token = bigEndian16(head + 6);
        package.payload.assign(head + kHeaderSize, length - kHeaderSize);
        package.client = int(index);
        _packages.push_back(std::move(package));
        offset += length;
    }
    client.pending.erase(0, offset);
    _changed.notify_all();
}

// Counts every client accepted so far, closed ones included.
bool FramedTestPeer::waitForClients(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return int(_clients.size()) >= count; });
}

int FramedTestPeer::clientCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return int(_clients.size());
}

// A negative `client` means the latest; -1 comes back when there is none or the index is too high.
int FramedTestPeer::socketOf(int client) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_clients.empty())
        return -1;
    if (client < 0)
        client = int(_clients.size()) - 1;
    return client < int(_clients.size()) ? _clients[size_t(client)].socket : -1;
}

bool FramedTestPeer::sendRaw(const std::string& bytes, int client)
{
    const int socket = socketOf(client);
    return socket >= 0 && writeAll(socket, bytes.data(), bytes.size());
}

bool FramedTestPeer::sendPackage(uint16_t command, uint16_t errorId, const std::string& payload, int client)
{
    // `errorId` travels in the header's token field, and the sequence is 0.
    return sendRaw(EncodePeerPackage(0, command, errorId, payload), client);
}

bool FramedTestPeer::sendFragmented(const std::string& bytes, const std::vector<size_t>& pieces, int client)
{
    const int socket = socketOf(client);
    if (socket < 0)
        return false;
    int on = 1;
    // Without this, small pieces could be held back and merged while earlier data is
    // unacknowledged.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    size_t offset = 0;
    for (size_t piece : pieces) {
        if (offset >= bytes.size())
            break;
        const size_t size = std::min(piece, bytes.size() - offset);
        if (!writeAll(socket, bytes.data() + offset, size))
            return false;
        offset += size;
    }
    // Whatever the pieces leave over goes out as one last write: 12 bytes with pieces 3 and 4 end
    // with a write of 5.
    return offset >= bytes.size() || writeAll(socket, bytes.data() + offset, bytes.size() - offset);
}

// `count` is the total from all clients since the start, as packages are never removed.
bool FramedTestPeer::waitForPackages(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _packages.size() >= count; });
}

std::vector<PeerPackage> FramedTestPeer::packages() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _packages;
}

size_t FramedTestPeer::bytesReceived() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytesReceived;
}

bool FramedTestPeer::framingError() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _framingError;
}

bool FramedTestPeer::waitForClientClosed(std::chrono::milliseconds timeout, int client)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] {
        if (_clients.empty())
            return false;
        // Resolved at each check, so with a negative `client` a newcomer accepted during the wait
        // becomes the one waited for.
        const size_t index = client < 0 ? _clients.size() - 1 : size_t(client);
        return index < _clients.size() && _clients[index].closed;
    });
}

void FramedTestPeer::pauseReading(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _paused = paused;
    }
    wake();
}

// Shuts down without closing, so the descriptor number stays reserved; the polling thread then
// reads the end and marks the client closed.
void FramedTestPeer::closeClient(int client)
{
    const int socket = socketOf(client);
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

// The client sees the end of the stream, while what it sends is still read here.
void FramedTestPeer::shutdownWrite(int client)
{
    const int socket = socketOf(client);
    if (socket >= 0)
        ::shutdown(socket, SHUT_WR);
}

// Keeping the socket bound reserves the port for this object's lifetime; `_port` stays 0 if
// binding fails.
RefusingPort::RefusingPort()
{
    _socket = bindLoopback(SOCK_STREAM);
    if (_socket >= 0)
        _port = portOf(_socket);
}

RefusingPort::~RefusingPort()
{
    if (_socket >= 0)
        ::close(_socket);
}
