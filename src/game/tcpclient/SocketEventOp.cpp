/*
 * Tells its owner which sockets are ready, using poll. Two interest sets say what to watch for,
 * and the registration list says which sockets may be reported and in what order. Wait builds a
 * fresh poll set from the interest sets each time and passes ready bits to the handler. Nothing
 * here locks, so calls must not overlap between threads.
 */
#include "game/tcpclient/SocketEventOp.h"

#include <algorithm>
#include <cerrno>

#include "engine/base/Log.h"
#include "game/tcpclient/SocketRoutines.h"

bool SocketEventOpSelect::InterestSet::Contains(int socket) const
{
    return std::find(sockets, sockets + count, socket) != sockets + count;
}

void SocketEventOpSelect::InterestSet::Insert(int socket)
{
    // Duplicates are ignored, so interest can be enabled repeatedly and one Erase still removes
    // it; a full set drops the newcomer.
    if (count < kSetCapacity && !Contains(socket))
        sockets[count++] = socket;
}

void SocketEventOpSelect::InterestSet::Erase(int socket)
{
    int* end = sockets + count;
    int* found = std::find(sockets, end, socket);
    if (found == end)
        return;
    // Closes the gap and keeps the order: erasing 7 from {5, 7, 9} leaves {5, 9} and a count of 2.
    std::move(found + 1, end, found);
    --count;
}

SocketEventOpSelect::SocketEventOpSelect(ReadyHandler onReady) : _onReady(std::move(onReady)) {}

void SocketEventOpSelect::EnableInterest(int socket, uint8_t flags)
{
    if (flags & kSocketRead)
        _readSet.Insert(socket);
    if (flags & kSocketWrite)
        _writeSet.Insert(socket);
}

void SocketEventOpSelect::DisableInterest(int socket, uint8_t flags)
{
    if (flags & kSocketRead)
        _readSet.Erase(socket);
    if (flags & kSocketWrite)
        _writeSet.Erase(socket);
}

void SocketEventOpSelect::Add(int socket, uint8_t flags)
{
    if (_registrations.size() > size_t(kSetCapacity))
        return;
    EnableInterest(socket, flags);
    _highestSocket = std::max(_highestSocket, socket);
    _registrations.push_back(socket);
}

void SocketEventOpSelect::Remove(int socket, uint8_t flags)
{
    DisableInterest(socket, flags);
    // Dropping one kind of interest keeps the socket registered, so Modify can enable it again
    // later.
    if ((flags & kSocketReadWrite) != kSocketReadWrite)
        return;
    auto found = std::find(_registrations.begin(), _registrations.end(), socket);
    if (found != _registrations.end())
        _registrations.erase(found);
}

void SocketEventOpSelect::Modify(int socket, uint8_t flags, bool enable)
{
    // Registrations are left alone: a socket that was not added first would be polled but not
    // reported, because Wait reports only registered ones.
    if (enable)
        EnableInterest(socket, flags);
    else
        DisableInterest(socket, flags);
}

short SocketEventOpSelect::ReadyEventsOf(int socket) const
{
    for (const pollfd& entry : _pollSet)
        if (entry.fd == socket)
            return entry.revents;
    // Reached for a registered socket without any interest, such as one whose connect failed.
    return 0;
}

int SocketEventOpSelect::Wait(int timeoutMilliseconds)
{
    // The working set: every socket with some interest, once.
    _pollSet.clear();
    auto addInterest = [this](int socket, short events) {
        for (pollfd& entry : _pollSet)
            if (entry.fd == socket) {
                entry.events |= events;
                return;
            }
        _pollSet.push_back(pollfd{socket, events, 0});
    };
    for (int i = 0; i < _readSet.count; ++i)
        addInterest(_readSet.sockets[i], POLLIN);
    for (int i = 0; i < _writeSet.count; ++i)
        addInterest(_writeSet.sockets[i], POLLOUT);

    // With no interest at all this is a plain sleep for the time-out.
    const int result = poll(_pollSet.data(), _pollSet.size(), timeoutMilliseconds);
    if (result < 0) {
        const int error = errno;
        // A signal is no reason to end networking: report a quiet pass.
        if (error == EINTR)
            return 0;
        cocos2d::log("--------select error:%d---------", error);
        return result;
    }
    if (result == 0)
        return 0;

    // Errors and hang-ups count as ready, as select reports them, so that the
    // next receive or send sees them.
    constexpr short kReadable = POLLIN | POLLERR | POLLHUP | POLLNVAL;
    constexpr short kWritable = POLLOUT | POLLERR | POLLHUP | POLLNVAL;
    // The handler runs inside this walk, so it must not call Add or Remove, which would invalidate
    // the iteration; OrReadyFlags only sets bits.
    for (int socket : _registrations) {
        const short revents = ReadyEventsOf(socket);
        uint8_t ready = 0;
        // poll reports errors and hang-ups even when not asked for. The set check keeps a failed
        // connect, watched only for writing, from also being reported as readable.
        if ((revents & kReadable) && _readSet.Contains(socket))
            ready |= kSocketRead;
        if ((revents & kWritable) && _writeSet.Contains(socket))
            ready |= kSocketWrite;
        if (ready == 0)
            continue;
        if (socket == _notifySocket)
            Recv_Notify_Loop(socket);
        else if (_onReady)
            _onReady(socket, ready);
    }
    return result;
}
