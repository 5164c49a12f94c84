#pragma once

#include <cstdint>
#include <memory>

#include "game/network/BasePackage.h"
#include "game/network/BytesBuffer.h"
#include "game/network/DoubleBufferedQueue.h"

class Connector;

// The byte-stream end of one connection: reads the socket into the receive
// buffer and cuts whole packages out of it, and gathers queued packages into
// the send buffer and writes them out. The buffers belong to the network
// thread; the two queues are the hand-over points with the main thread.
class DataPackageProcess {
public:
    static constexpr uint32_t kBufferSize = 512000;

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

    // True once a corrupt length was seen; nothing more is delivered then.
    bool IsStreamBroken() const { return _streamBroken; }

    // Frees both buffers and empties both queues (connection destruction).
    void Reset();

    // Network thread pushes, main thread pops.
    DoubleBufferedQueue<DataPackagePtr>& ReceivedQueue() { return _receivedQueue; }
    // Main thread pushes, network thread peeks and drops.
    DoubleBufferedQueue<DataPackagePtr>& SendQueue() { return _sendQueue; }

    const BytesBuffer* ReceiveBuffer() const { return _receiveBuffer.get(); }
    const BytesBuffer* SendBuffer() const { return _sendBuffer.get(); }

private:
    void CutPackages();
    void MarkOwnerClosed();
    int Socket() const { return _socketHolder ? *_socketHolder : -1; }

    std::unique_ptr<BytesBuffer> _receiveBuffer;
    std::unique_ptr<BytesBuffer> _sendBuffer;
    DoubleBufferedQueue<DataPackagePtr> _receivedQueue;
    DoubleBufferedQueue<DataPackagePtr> _sendQueue;
    const int* _socketHolder;
    Connector* _owner;
    bool _streamBroken = false;
};
