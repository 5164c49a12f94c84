#pragma once

#include <cstdint>
#include <memory>

#include "game/tcpclient/BasePackage.h"
#include "game/tcpclient/BytesBuffer.h"
#include "game/tcpclient/PackageQueue.h"

class Connector;

// The byte-stream end of one connection: reads the socket into the receive
// buffer and cuts whole packages out of it, and gathers queued packages into
// the send buffer and writes them out. The buffers belong to the network
// thread; the two queues are the hand-over points with the main thread.
class DataPackageProcess {
public:
    static constexpr uint32_t kBufferSize = 512000;
    // Package bytes either queue may hold unless set otherwise: a peer that
    // floods faster than the scripts take packages, or that stops reading,
    // gets the connection closed instead of the process's memory.
    static constexpr uint64_t kDefaultQueueLimit = uint64_t(16) << 20;
    // Packages either queue may hold unless set otherwise: a flood of
    // header-only packages passes no byte limit before it costs hundreds of
    // megabytes in allocations. At 20 packages a second to the scripts this
    // is nearly an hour of backlog.
    static constexpr uint64_t kDefaultPackageLimit = 65536;

    // `socketHolder` is read at every use; `owner` (may be null) is marked
    // closed on errors, a peer close and a corrupt length.
    DataPackageProcess(const int* socketHolder, Connector* owner);
    ~DataPackageProcess();

    DataPackageProcess(const DataPackageProcess&) = delete;
    DataPackageProcess& operator=(const DataPackageProcess&) = delete;

    // Network thread.
    void Receive();
    void Send();
    bool HasDataToSend();

    // Takes bytes as if the socket had delivered them and cuts packages, the
    // same way Receive does. False when they do not fit the receive buffer.
    bool AppendReceived(const void* bytes, uint32_t count);

    // True once a corrupt length was seen or the received queue overflowed;
    // nothing more is delivered then.
    bool IsStreamBroken() const { return _streamBroken; }

    // Before the connection reaches the network thread.
    void SetQueueLimit(uint64_t bytes) { _queueLimit = bytes; }
    uint64_t GetQueueLimit() const { return _queueLimit; }
    void SetPackageLimit(uint64_t packages) { _packageLimit = packages; }
    uint64_t GetPackageLimit() const { return _packageLimit; }

    // Main thread: queues a package to send; false, queuing nothing, when
    // the send queue would pass either limit (the caller closes the connection).
    bool QueueSend(DataPackagePtr package);

    // Frees both buffers and empties both queues (connection destruction).
    void Reset();
    // Forgets every byte and package and the broken mark but keeps the
    // buffers, for a new stream. Only while no thread works on it.
    void Restart();

    // Network thread pushes, main thread pops.
    PackageQueue& ReceivedQueue() { return _receivedQueue; }
    // Main thread pushes, network thread peeks and drops.
    PackageQueue& SendQueue() { return _sendQueue; }

    const BytesBuffer* ReceiveBuffer() const { return _receiveBuffer.get(); }
    const BytesBuffer* SendBuffer() const { return _sendBuffer.get(); }

private:
    void CutPackages();
    void MarkOwnerClosed();
    int Socket() const { return _socketHolder ? *_socketHolder : -1; }

    std::unique_ptr<BytesBuffer> _receiveBuffer;
    std::unique_ptr<BytesBuffer> _sendBuffer;
    PackageQueue _receivedQueue;
    // Network thread: the packages of one cut, kept so that its array is reused.
    PackageQueue::List _cutBatch;
    PackageQueue _sendQueue;
    const int* _socketHolder;
    Connector* _owner;
    bool _streamBroken = false;
    uint64_t _queueLimit = kDefaultQueueLimit;
    uint64_t _packageLimit = kDefaultPackageLimit;
};
