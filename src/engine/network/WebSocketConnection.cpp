/*
 * Opens and carries the byte stream beneath a WebSocket: name lookup, non-blocking TCP connect,
 * optional TLS, then the upgrade request and the answer's head. connectTcp has to come first,
 * because startTls ties the TLS session to the connected descriptor; writeAll and readHead then
 * work over either kind of stream through writeSome and readSome. The waiting is done in poll, on
 * the step's own descriptor together with the wake descriptor, so that setting the stop flag and
 * calling wake() ends a step before its deadline. A step's outcome is a Wait, with the reason for
 * a failure in `why`.
 */
#include "engine/network/WebSocketConnection.h"

#include "engine/platform/DeviceStartGate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace cocos2d {
namespace network {
namespace websocket {

namespace {

// Made while no device starts: a library that closes a number twice as it
// starts must not get the connection's descriptors.
int makeWakeFd()
{
    // The named result lives until the function returns and so spans the eventfd call; an unnamed
    // one would be gone before it.
    const auto hold = devicestart::holdForDescriptor();
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Non-blocking from its creation, so that connect returns with EINPROGRESS and the waiting is left
// to waitFor, which can be stopped.
int makeSocket(const addrinfo& address)
{
    const auto hold = devicestart::holdForDescriptor();
    return ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
}

// A host name looked up on a thread of its own: getaddrinfo cannot be cut
// short, and the worker must end at once when stopped, so that the
// program's end can wait for it. The lookup thread shares only this and
// touches nothing of the TLS library; one left behind ends on its own when
// the resolver gives up.
struct Lookup
{
    // A negative readyFd means no descriptor could be made; lookUp checks this before it starts
    // the thread.
    Lookup() : readyFd(makeWakeFd()) {}
    // Runs on whichever thread drops the last reference, so addresses that arrive after the worker
    // has given up are still freed.
    ~Lookup()
    {
        if (found)
            ::freeaddrinfo(found);
        if (readyFd >= 0)
            ::close(readyFd);
    }
    const int readyFd; // written once the lookup is done
    std::mutex mutex;
    // Guarded by the mutex; status and found mean something only once this is true.
    bool done = false;
    int status = 0;
    // Owned here until lookUp takes the list and sets this to null.
    addrinfo* found = nullptr;
};

// The addresses of the host, or a reason in `why`. A numeric address needs
// no lookup; a name is looked up on a thread of its own while the worker
// waits for it, the deadline or a stop.
Wait lookUp(Connection& c, const Url& url, Clock::time_point deadline, addrinfo*& found, std::string& why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string port = std::to_string(url.port);
    // With this flag getaddrinfo only parses the text and asks no resolver, so it may run on the
    // worker itself.
    hints.ai_flags = AI_NUMERICHOST;
    int status = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found);
    if (status != EAI_NONAME) {
        if (status == 0)
            return Wait::Ready;
        why = std::string("cannot resolve the host: ") + gai_strerror(status);
        return Wait::Stopped;
    }
    hints.ai_flags = 0;
    auto lookup = std::make_shared<Lookup>();
    if (lookup->readyFd < 0) {
        why = "cannot look the host up: no event descriptor";
        return Wait::Stopped;
    }
    try {
        // Everything is captured by value, as the thread may outlive the worker and its Url; the
        // shared pointer also keeps readyFd open until the write below is done.
        std::thread([lookup, host = url.host, port, hints] {
            addrinfo* result = nullptr;
            const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->status = status;
            lookup->found = result;
            lookup->done = true;
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(lookup->readyFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error&) {
        why = "cannot look the host up: no thread for it";
        return Wait::Stopped;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(lookup->mutex);
            // Looked at before the stop flag and the deadline, so a lookup that has finished
            // counts even when the time has just run out.
            if (lookup->done) {
                if (lookup->status != 0) {
                    why = std::string("cannot resolve the host: ") + gai_strerror(lookup->status);
                    return Wait::Stopped;
                }
                // The list passes to the caller, who frees it; the null keeps ~Lookup from freeing
                // it again.
                found = lookup->found;
                lookup->found = nullptr;
                return Wait::Ready;
            }
        }
        if (c.stop.load() != int(Stop::None))
            return Wait::Stopped;
        if (Clock::now() >= deadline) {
            why = "looking the host up timed out";
            return Wait::TimedOut;
        }
        pollfd fds[2] = {{lookup->readyFd, POLLIN, 0}, {c.wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, millisecondsUntil(deadline)) < 0 && errno != EINTR)
            return Wait::Stopped;
        // Drained so that the next poll does not return at once for the same wake; the top of the
        // loop then reads the stop flag again.
        if (fds[1].revents)
            c.clearWake();
    }
}

} // namespace

Connection::Connection() : wakeFd(makeWakeFd()) {}

// SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the close
// here is needed. The session goes before the context and the socket it uses.
Connection::~Connection()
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

// The eventfd adds the number to a counter, so several wakes before the next clearWake merge into
// one.
void Connection::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

// Reading sets the counter back to zero. With no wake pending the non-blocking read fails at once
// instead of holding up the worker.
void Connection::clearWake()
{
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
}

// Turns the results of TLS and plain reads into one set of Io values; `got` is above zero only
// with Io::Ok.
Io Connection::readSome(uint8_t* buffer, size_t capacity, size_t& got)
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
        // The peer ended the TLS stream properly, with close_notify.
        if (error == SSL_ERROR_ZERO_RETURN)
            return Io::Closed;
        // An end without close_notify reads as a plain end of stream.
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            return errno == ECONNRESET ? Io::Reset : Io::Closed;
        return Io::Failed;
    }
    const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
        got = size_t(n);
        return Io::Ok;
    }
    if (n == 0)
        return Io::Closed;
    // An interrupted call counts as WouldBlock too: the caller polls, and data already there makes
    // that poll return at once.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return Io::WouldBlock;
    return errno == ECONNRESET ? Io::Reset : Io::Failed;
}

Io Connection::writeSome(const uint8_t* data, size_t length, size_t& put)
{
    put = 0;
    if (ssl) {
        // SSL_write takes an int, so one call offers at most 1 GiB; `put` tells the caller how
        // much was taken, which may be less than offered.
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
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return; without
    // it SIGPIPE would by default end the process.
    const ssize_t n = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
        put = size_t(n);
        return Io::Ok;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return Io::WouldBlock;
    return Io::Failed;
}

// Bytes before outboxSent are already written and those after it still wait. An error leaves the
// unwritten part in the queue, so a later call carries on at the same byte.
Io Connection::flushLocked()
{
    while (outboxSent < outbox.size()) {
        size_t put = 0;
        const Io io = writeSome(reinterpret_cast<const uint8_t*>(outbox.data()) + outboxSent,
                                outbox.size() - outboxSent, put);
        if (io != Io::Ok) {
            // A peer that reads slowly never lets the queue empty: the
            // written head goes once it is the larger part.
            if (outboxSent >= (64u << 10) && outboxSent >= outbox.size() / 2) {
                // With 100 KiB queued and 70 KiB written both tests hold, and 30 KiB moves to the
                // front. With 1 MiB queued the same 70 KiB stays, since moving the long tail would
                // cost more than it frees.
                outbox.erase(0, outboxSent);
                outboxSent = 0;
            }
            return io;
        }
        outboxSent += put;
    }
    outbox.clear();
    outboxSent = 0;
    return Io::Ok;
}


// Gives poll its time-out. It must not be negative, which poll takes as waiting without end, so a
// deadline in the past gives 0. Part of a millisecond is rounded down to 0 as well, which is why
// the callers check the clock themselves and loop. The upper bound, about 12 days, keeps the value
// within an int.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}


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
        // Read again after the poll, because the wake may have come with a stop; a stop thus wins
        // over a socket that became ready at the same moment.
        if (c.stop.load() != int(Stop::None))
            return Wait::Stopped;
        // Poll also reports errors and hang-ups here without being asked, so Ready means only that
        // the next call on the socket will not wait, not that it will succeed.
        if (n > 0 && fds[0].revents)
            return Wait::Ready;
        if (Clock::now() >= deadline)
            return Wait::TimedOut;
    }
}

// Connects a non-blocking TCP socket to one of the host's addresses.
Wait connectTcp(Connection& c, const Url& url, Clock::time_point deadline, std::string& why)
{
    addrinfo* found = nullptr;
    const Wait looked = lookUp(c, url, deadline, found, why);
    if (looked != Wait::Ready)
        return looked;
    Wait result = Wait::Stopped;
    why = "cannot connect";
    // The addresses are tried in order against one shared deadline, so a slow one uses up the time
    // of those after it.
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = makeSocket(*a);
        if (fd < 0)
            continue;
        c.fd = fd;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            result = waitFor(c, POLLOUT, deadline);
            // A writable socket only shows that the attempt is over; SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            if (result == Wait::Ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                // Without this the kernel may hold a small frame back until earlier data is
                // acknowledged.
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
        // Cleared with the close, so that ~Connection does not close a number that may by then
        // belong to something else.
        c.fd = -1;
        if (result == Wait::TimedOut || c.stop.load() == int(Stop::Abort))
            break;
        result = Wait::Stopped;
    }
    ::freeaddrinfo(found);
    return result == Wait::TimedOut ? Wait::TimedOut : Wait::Stopped;
}

namespace {

// Reports the oldest queued error and drops the others, since SSL_get_error consults this queue
// and stale entries would mislead later calls.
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

} // namespace

Wait startTls(Connection& c, const Url& url, const std::string& caFile, Clock::time_point deadline,
              std::string& why)
{
    ERR_clear_error();
    // The context, and the session below, are stored in the connection as soon as they exist, so
    // the early returns need no clean-up: ~Connection frees them.
    c.ctx = SSL_CTX_new(TLS_client_method());
    if (c.ctx == nullptr) {
        why = sslErrorText();
        return Wait::Stopped;
    }
    SSL_CTX_set_min_proto_version(c.ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
    // A blocked write may be retried from another address, because the outbox can grow or be
    // shortened between tries; OpenSSL refuses that without the moving-buffer mode. Partial writes
    // let SSL_write return once some of the data is out.
    SSL_CTX_set_mode(c.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Without a bundle of its own the socket trusts what the libcurl clients
    // trust: SSL_CERT_FILE (read by OpenSSL), else CURL_CA_BUNDLE, else the
    // system's certificates.
    std::string bundle = caFile;
    const char* sslCertFile = std::getenv("SSL_CERT_FILE");
    const char* curlBundle = std::getenv("CURL_CA_BUNDLE");
    if (bundle.empty() && !(sslCertFile && *sslCertFile) && curlBundle && *curlBundle)
        bundle = curlBundle;
    const int loaded = bundle.empty() ? SSL_CTX_set_default_verify_paths(c.ctx)
                                      : SSL_CTX_load_verify_locations(c.ctx, bundle.c_str(), nullptr);
    if (loaded != 1) {
        why = "cannot load the trusted certificates";
        return Wait::Stopped;
    }
    c.ssl = SSL_new(c.ctx);
    if (c.ssl == nullptr || SSL_set_fd(c.ssl, c.fd) != 1) {
        why = sslErrorText();
        return Wait::Stopped;
    }
    // Only tells an address from a name; the parsed bytes are not used, and the room for IPv6
    // holds an IPv4 address as well.
    in6_addr address;
    const bool isAddress = inet_pton(AF_INET, url.host.c_str(), &address) == 1 ||
                           inet_pton(AF_INET6, url.host.c_str(), &address) == 1;
    // An address is matched against the certificate's IP entries and is not sent as the server
    // name, which may only be a DNS name.
    if (isAddress) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c.ssl), url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(c.ssl, url.host.c_str());
        SSL_set1_host(c.ssl, url.host.c_str());
    }
    for (;;) {
        // Called again after each wait: OpenSSL keeps its place in the handshake and says which
        // direction it is waiting for.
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
            // Tells a refused certificate, a name that does not match included, from other
            // handshake failures, so that only the former returns Refused.
            const long verified = SSL_get_verify_result(c.ssl);
            if (verified != X509_V_OK) {
                why = "certificate of " + url.host + " refused: SSL certificate problem: " +
                      X509_verify_cert_error_string(verified);
                return Wait::Refused;
            }
            why = sslErrorText();
            return Wait::Stopped;
        }
        const Wait wait = waitFor(c, events, deadline);
        if (wait != Wait::Ready) {
            why = wait == Wait::TimedOut ? "TLS handshake timed out" : "stopped";
            return wait;
        }
    }
}

Wait writeAll(Connection& c, const std::string& text, Clock::time_point deadline, std::string& why)
{
    size_t done = 0;
    while (done < text.size()) {
        size_t put = 0;
        Io io;
        {
            // Held for one write and released before the wait, so a slow peer does not keep other
            // users of the mutex out.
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

Wait readHead(Connection& c, HttpHead& head, std::string& rest, Clock::time_point deadline, std::string& why)
{
    std::string received;
    uint8_t buffer[4096];
    for (;;) {
        size_t got = 0;
        const Io io = c.readSome(buffer, sizeof buffer, got);
        if (io == Io::Ok) {
            received.append(reinterpret_cast<char*>(buffer), got);
            // Parsed from the first byte each time, as the head may arrive in pieces.
            const HeadStatus status = parseHead(received.data(), received.size(), head);
            if (status == HeadStatus::Complete) {
                // With 200 bytes received and a head of 180, the last 20 are the start of the
                // frames; they have left the socket and would be lost if not handed on.
                rest = received.substr(head.length);
                return Wait::Ready;
            }
            if (status == HeadStatus::Malformed) {
                why = "the server's answer is not an HTTP head";
                return Wait::Stopped;
            }
            // Reads until the stream would block before polling, since bytes already decrypted
            // inside the TLS library do not make the socket readable.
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

} // namespace websocket
} // namespace network
} // namespace cocos2d
