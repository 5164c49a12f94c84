#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>
#include <unordered_map>

#include "game/tcpclient/Connector.h"
#include "game/tcpclient/DoubleBufferedQueue.h"

class SocketEventOpSelect;

// One connection watched by the event loop.
struct SocketEventBuff {
    // 1 = readable since the last pass; 2 = writable, and while connected
    // also the mark that write interest is on.
    uint8_t readyFlags = 0;
    std::shared_ptr<Connector> connector;
    // Called on the network thread instead of queueing a state event; may be
    // empty.
    Connector::StateCallback callback;
    // Set when a pending connect ended in an error; the connection then only
    // waits for its connect time-out, without write interest.
    int connectError = 0;
};

// A connection state change for the main thread. `socket` is the connection
// id the scripts see; match connections on `serial`, because socket values
// are reused as soon as they are closed.
struct ConnectionStateEvent {
    uint8_t state = 0;
    int socket = -1;
    uint32_t serial = 0;
};

// The network thread of the game client: waits on the connections' sockets
// and a wake-up pair, registers connections handed over by the main thread,
// completes and times out connects, moves bytes through each connection's
// DataPackageProcess and reports every state change as a ConnectionStateEvent.
// It never calls Lua.
//
// Main-thread interface: AddSocketEvent (through Connector::Connect),
// Connector::SendPackage / PopReceived / Close, TakeStateEvents, Stop.
class EventLoop {
public:
    static constexpr int kWaitTimeoutMilliseconds = 1000;

    struct Options {
        // Without the pair the loop sees handed-over work only when its wait
        // times out.
        bool wakeUpPair = true;
    };

    EventLoop();
    explicit EventLoop(const Options& options);
    ~EventLoop();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Main thread.
    void Start();
    void Stop();
    void AddSocketEvent(std::shared_ptr<SocketEventBuff> socketEvent);
    // The pending state events, oldest first; the caller unlinks what it
    // handles and leaves the rest for the next call.
    DoubleBufferedQueue<ConnectionStateEvent>::List& TakeStateEvents();
    // Any thread: queues a state change found outside the loop (a connect
    // that failed before the loop saw it), in order with the loop's own.
    void PostStateEvent(const ConnectionStateEvent& event);

    // Any thread: wakes the loop when there is a wake-up pair. A wake-up
    // still unconsumed by the loop covers later ones, so a burst of requests
    // costs one byte.
    void Send_Notify_Loop();

    bool HasWakeUp() const { return _wakeUpWriteEnd != -1; }
    bool IsRunning() const { return _running.load(); }
    // Completed passes of the loop; lets callers wait for "one more pass".
    uint64_t GetPassCount() const { return _passCount.load(); }
    // The loop thread, for signals and CPU-time readings.
    std::thread::native_handle_type GetThreadHandle() { return _thread.native_handle(); }

private:
    using WatchedConnection = std::shared_ptr<SocketEventBuff>;

    void Run();
    void ProcessSockets();
    void CheckConnecting();
    void ProcessNewSockets();
    void RemoveClosed();
    void OrReadyFlags(int socket, uint8_t flags);
    void ReportState(const WatchedConnection& watched);
    void ForgetConnection(int socket);

    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<uint64_t> _passCount{0};
    std::atomic<bool> _wakeUpPending{false};
    std::unordered_map<int, WatchedConnection> _connections;
    std::unique_ptr<SocketEventOpSelect> _socketEventOp;
    int _wakeUpReadEnd = -1;
    int _wakeUpWriteEnd = -1;
    DoubleBufferedQueue<WatchedConnection> _newSockets;
    DoubleBufferedQueue<ConnectionStateEvent> _stateEvents;
};
