/*
 * Turns the socket's byte stream into whole packages and queued packages back into bytes. Receive
 * fills the receive buffer, and CutPackages copies complete packages from it to the received
 * queue; Send moves queued packages into the send buffer and writes out what the socket takes.
 * Incomplete packages and unsent bytes stay buffered for the next call. Errors mark the owner
 * closed, and a corrupt length or a full received queue also stops cutting until Restart.
 */
#include "game/tcpclient/DataPackageProcess.h"

#include <cstring>

#include <sys/ioctl.h>

#include "engine/base/Log.h"
#include "game/tcpclient/Connector.h"
#include "game/tcpclient/NetAssert.h"
#include "game/tcpclient/SocketRoutines.h"

DataPackageProcess::DataPackageProcess(const int* socketHolder, Connector* owner)
    : _receiveBuffer(new BytesBuffer(kBufferSize))
    , _sendBuffer(new BytesBuffer(kBufferSize))
    , _socketHolder(socketHolder)
    , _owner(owner)
{
}

DataPackageProcess::~DataPackageProcess() = default;

void DataPackageProcess::MarkOwnerClosed()
{
    if (_owner)
        _owner->MarkClosed();
}

void DataPackageProcess::Receive()
{
    const int socket = Socket();
    if (socket == -1 || !_receiveBuffer)
        return;
    int pending = 0;
    // When the count is unavailable, 0 makes PrepareWrite reclaim all read bytes and offer the
    // largest room.
    if (ioctl(socket, FIONREAD, &pending) != 0)
        pending = 0;
    uint32_t room = 0;
    uint8_t* target = _receiveBuffer->PrepareWrite(pending, room);
    if (room == 0)
        return;
    int status = 0;
    const int received = Recv_NetWork_Data(_socketHolder, target, room, status);
    if (received > 0)
        _receiveBuffer->CommitWrite(static_cast<uint32_t>(received));
    // Cutting comes before the status check, so packages that arrived just ahead of a close still
    // reach the queue.
    CutPackages();
    if (status <= 0)
        MarkOwnerClosed();
}

bool DataPackageProcess::AppendReceived(const void* bytes, uint32_t count)
{
    if (!_receiveBuffer || !_receiveBuffer->Write(bytes, count))
        return false;
    CutPackages();
    return true;
}

void DataPackageProcess::CutPackages()
{
    if (_streamBroken)
        return;
    // Cut everything first, then hand the batch over with one lock. The
    // unread bytes are one span: walked here, consumed once at the end.
    PackageQueue::List& batch = _cutBatch;
    // Read once for the whole cut. The main thread only pops meanwhile, so these totals can be too
    // high but not too low.
    uint64_t queued = _receivedQueue.Bytes();
    uint64_t queuedPackages = _receivedQueue.Count();
    uint32_t unread = 0;
    const uint8_t* head = _receiveBuffer->PeekRead(unread);
    uint32_t cut = 0;
    // With 25 unread bytes and lengths 10 and 20, the first package is cut, then 15 bytes are
    // fewer than 20 and wait for more.
    while (unread - cut >= kPackageHeaderSize) {
        const uint8_t* package = head + cut;
        const uint32_t length = ReadBigEndian16(package + kPackageLengthOffset);
        // Without this check a length of 0 would never advance the loop, and no later package
        // boundary could be found.
        if (length < kPackageHeaderSize) {
            _streamBroken = true;
            MarkOwnerClosed();
            break;
        }
        if (unread - cut < length)
            break;
        queued += length;
        // Tested before the package is allocated; reaching the limit exactly is still allowed.
        if (queued > _queueLimit) {
            // What was cut before still reaches the scripts; nothing after it.
            cocos2d::log("-----received packages past %llu bytes waiting, connection closed----",
                         static_cast<unsigned long long>(_queueLimit));
            _streamBroken = true;
            MarkOwnerClosed();
            break;
        }
        if (++queuedPackages > _packageLimit) {
            cocos2d::log("-----received packages past %llu packages waiting, connection closed----",
                         static_cast<unsigned long long>(_packageLimit));
            _streamBroken = true;
            MarkOwnerClosed();
            break;
        }
        DataPackagePtr taken = DataPackage::Create(length);
        // The package needs its own copy, because later writes and compaction reuse the buffer's
        // memory.
        std::memcpy(taken->data, package, length);
        batch.push_back(std::move(taken));
        cut += length;
    }
    // Runs after every break too, so packages already cut are not cut again.
    _receiveBuffer->Consume(cut);
    if (!batch.empty())
        _receivedQueue.PushList(batch);
}

void DataPackageProcess::Send()
{
    if (Socket() == -1 || !_sendBuffer)
        return;
    if (_sendBuffer->GetFreeLen() != 0) {
        DataPackagePtr package;
        while (_sendQueue.Peek(package)) {
            // A package that does not fit waits, and so do those behind it.
            if (package && !_sendBuffer->Write(package->data, package->length))
                break;
            // Dropped only once its bytes are in the send buffer, so a package that does not fit
            // keeps its place. A null entry is dropped without writing.
            _sendQueue.DropFront();
        }
    }
    uint32_t unsent = 0;
    const uint8_t* bytes = _sendBuffer->PeekRead(unsent);
    if (unsent == 0)
        return;
    int status = 0;
    const int sent = Send_NetWork_Data(_socketHolder, bytes, unsent, status);
    // A partial send keeps the rest: of 1000 bytes with 600 sent, 400 go first next time.
    if (sent > 0)
        _sendBuffer->Consume(static_cast<uint32_t>(sent));
    // Status 0 leaves the connection open here, whereas Receive closes on it.
    if (status < 0)
        MarkOwnerClosed();
}

bool DataPackageProcess::QueueSend(DataPackagePtr package)
{
    // Counts queued packages only, not bytes already moved to the send buffer.
    if (package && _sendQueue.Bytes() + package->length > _queueLimit) {
        cocos2d::log("-----packages to send past %llu bytes waiting, connection closed----",
                     static_cast<unsigned long long>(_queueLimit));
        return false;
    }
    // With the default limit, the 65536th package is accepted and the next one refused.
    if (_sendQueue.Count() + 1 > _packageLimit) {
        cocos2d::log("-----packages to send past %llu packages waiting, connection closed----",
                     static_cast<unsigned long long>(_packageLimit));
        return false;
    }
    _sendQueue.Push(std::move(package));
    return true;
}

bool DataPackageProcess::HasDataToSend()
{
    return (_sendBuffer && _sendBuffer->GetDataLen() != 0) || !_sendQueue.IsEmpty();
}

void DataPackageProcess::Restart()
{
    if (_receiveBuffer)
        _receiveBuffer->Clear();
    if (_sendBuffer)
        _sendBuffer->Clear();
    _receivedQueue.Clear();
    _sendQueue.Clear();
    _streamBroken = false;
}

void DataPackageProcess::Reset()
{
    // Receive, Send, AppendReceived and HasDataToSend test for the null buffers this leaves;
    // Restart does not bring them back.
    _receiveBuffer.reset();
    _sendBuffer.reset();
    _receivedQueue.Clear();
    _sendQueue.Clear();
}
