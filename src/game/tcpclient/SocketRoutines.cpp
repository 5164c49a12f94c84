/*
 * Wraps the POSIX calls of a non-blocking IPv4 TCP client and of the local stream pair used to
 * wake a waiting thread. A connection starts in Make_NoBlocking_Connect; when that returns 1,
 * Check_Connect_Done is asked again until it settles, and then data flows through the receive and
 * send routines, which share one transfer loop. Nothing is remembered between calls: the caller
 * owns each descriptor handed out and gives it back through Close_Socket. Failures are read from
 * errno, which has to be picked up before another call can overwrite it.
 */
#include "game/tcpclient/SocketRoutines.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/base/Log.h"
#include "engine/platform/DeviceStartGate.h"

namespace {

// POSIX allows the two codes to be different numbers, so both are tested.
bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Compares field by field, because the padding in sockaddr_in is no part of the endpoint. Port and
// address are both in network byte order, so they need no conversion.
bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// recv or send until the room is used up, the socket would block, the peer
// closed, or an error; EINTR just retries.
template <typename Transfer>
int TransferData(const int* socketHolder, uint32_t count, int& status, Transfer transfer,
                 const char* closeText, const char* errorText)
{
    status = 0;
    const int socket = socketHolder ? *socketHolder : -1;
    if (socket == -1 || count == 0)
        return 0;
    // With count 100, moves of 60 and 40 bytes return 100 with status 100. A move of 60 followed
    // by a would-block returns 60 with status 60.
    uint32_t total = 0;
    for (;;) {
        const ssize_t moved = transfer(socket, total, count - total);
        if (moved > 0) {
            total += static_cast<uint32_t>(moved);
            status = static_cast<int>(total);
            if (total == count)
                return static_cast<int>(total);
            continue;
        }
        if (moved == 0) {
            cocos2d::log(closeText, socket);
            // Bytes moved before the close still count: 60 bytes and then a close give a return of
            // 60 with status 0. Callers must take the amount from the return value, not from
            // status.
            status = 0;
            return static_cast<int>(total);
        }
        // Copied at once, since the log call below may change errno.
        const int error = errno;
        if (error == EINTR)
            continue;
        if (!WouldBlock(error)) {
            cocos2d::log(errorText, error);
            // Only a real error gets here. A would-block keeps the status set by the last
            // successful move, or 0 if there was none.
            status = -1;
        }
        return static_cast<int>(total);
    }
}

// The connection's descriptors are made while no device starts: a library
// that closes a number twice as it starts must not get one of them.
int MakeTcpSocket()
{
    // The named object lives until the function returns, so the hold spans the whole socket call.
    // An unnamed temporary would end before it.
    const auto hold = cocos2d::devicestart::holdForDescriptor();
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int MakeSocketPair(int (&ends)[2])
{
    const auto hold = cocos2d::devicestart::holdForDescriptor();
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
}

} // namespace

int Create_Socket_Source()
{
    return 0;
}

void Destroy_Socket_Source() {}

int Make_Socket_Noblocking(int socket)
{
    int on = 1;
    if (ioctl(socket, FIONBIO, &on) != 0) {
        cocos2d::log("-----Make_Socket_Noblocking error:%d----", errno);
        return -1;
    }
    return 0;
}

void Close_Socket(int socket)
{
    // Negative values are skipped, so a holder that is already -1 can be passed. The caller's own
    // variable is not reset here.
    if (socket >= 0)
        ::close(socket);
}

int Win_Socket_Pair(int& readEnd, int& writeEnd)
{
    // Set first, so that every failure path leaves both ends at -1.
    readEnd = -1;
    writeEnd = -1;
    int ends[2];
    if (MakeSocketPair(ends) != 0) {
        cocos2d::log("---------------Win_Socket_Pair error:%d----------------", errno);
        return -1;
    }
    if (Make_Socket_Noblocking(ends[0]) != 0 || Make_Socket_Noblocking(ends[1]) != 0) {
        // Saved before the two closes, which may overwrite errno.
        const int error = errno;
        Close_Socket(ends[0]);
        Close_Socket(ends[1]);
        cocos2d::log("---------------Win_Socket_Pair error:%d----------------", error);
        return -1;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return 0;
}

int Make_NoBlocking_Connect(int& socket, const char* host, uint16_t port)
{
    const int fd = MakeTcpSocket();
    if (fd < 0) {
        cocos2d::log("-------Make_NoBlocking_Connect error:%d-------", errno);
        socket = -1;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The host must be a dotted IPv4 address, as inet_addr looks up no names. A null host is
    // replaced because inet_addr needs a string.
    address.sin_addr.s_addr = inet_addr(host ? host : "");
    address.sin_port = htons(port);
    // Must come before connect, which would otherwise block until the handshake ends.
    if (Make_Socket_Noblocking(fd) != 0) {
        Close_Socket(fd);
        socket = -1;
        return -1;
    }
    socket = fd;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    const int error = errno;
    // A non-blocking connect interrupted by a signal goes on asynchronously.
    if (error == EINPROGRESS || error == EINTR)
        return 1;
    cocos2d::log("-------Make_NoBlocking_Connect error:%d-------", error);
    Close_Socket(fd);
    // The descriptor has just been closed; leaving its number with the caller could lead to a
    // second close that hits an unrelated file.
    socket = -1;
    return -1;
}

int Check_Connect_Done(int socket, int* connectError)
{
    // A zero time-out makes this a pure check that does not wait. POLLERR and POLLHUP are reported
    // without being requested, and a failed poll counts as still pending.
    pollfd entry{socket, POLLOUT, 0};
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
        return 0;

    // A writable socket only means that the connect has ended; SO_ERROR tells how. Reading it also
    // clears it, so the code must be kept on the first call that sees it.
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error != 0) {
        if (connectError)
            *connectError = error;
        return 0;
    }

    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return 0;
    // A TCP connect to a local port can meet itself when the system picks that same port as the
    // source. Both ends then have one address and port, and no server is behind them.
    return SameEndpoint(local, peer) ? -1 : 1;
}

int Recv_NetWork_Data(const int* socketHolder, uint8_t* buffer, uint32_t room, int& status)
{
    return TransferData(
        socketHolder, room, status,
        [buffer](int socket, uint32_t offset, uint32_t length) {
            return recv(socket, buffer + offset, length, 0);
        },
        "--------------Recv_NetWork_Data socket close:%d-----------------------",
        "--------------Recv_NetWork_Data error:%d-----------------------");
}

int Send_NetWork_Data(const int* socketHolder, const uint8_t* data, uint32_t count, int& status)
{
    return TransferData(
        socketHolder, count, status,
        [data](int socket, uint32_t offset, uint32_t length) {
            // A peer close must not raise SIGPIPE.
            return send(socket, data + offset, length, MSG_NOSIGNAL);
        },
        "--------------Send_NetWork_Data socket close:%d-----------------------",
        "--------------Send_NetWork_Data error:%d-----------------------");
}

int Send_Notify_Loop(int writeEnd)
{
    const uint8_t byte = kNotifyByte;
    for (;;) {
        // The pair is a byte stream, so several wake-ups may pile up and be taken by one drain.
        if (send(writeEnd, &byte, 1, MSG_NOSIGNAL) == 1)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        // A full pair already holds a pending wake-up.
        if (!WouldBlock(error)) {
            cocos2d::log("----------Send_Notify_Loop-------------");
            return -1;
        }
        return 0;
    }
}

void Recv_Notify_Loop(int readEnd)
{
    // One successful read ends the drain, taking up to 1024 pending wake-ups. Any beyond that stay
    // queued and keep the end readable for the next wait.
    uint8_t drain[1024];
    for (;;) {
        if (recv(readEnd, drain, sizeof drain, 0) >= 0)
            return;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (!WouldBlock(error))
            cocos2d::log("----------Send_Notify_Loop-------------");
        return;
    }
}

void Get_Current_Time(NetTime& now)
{
    timespec ts{};
    // The monotonic clock does not jump when the wall time is set, so differences can serve for
    // time-outs. Its values are not calendar times.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    now.seconds = static_cast<int>(ts.tv_sec);
    now.microseconds = static_cast<int>(ts.tv_nsec / 1000);
}

int64_t ElapsedMilliseconds(const NetTime& start, const NetTime& now)
{
    // The microsecond part may be negative and then lowers the seconds part: from 1 s 900000 to 3
    // s 100000 gives 2000 - 800 = 1200.
    return int64_t(now.seconds - start.seconds) * 1000 + (now.microseconds - start.microseconds) / 1000;
}
