#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/tcpclient/BasePackage.h"
#include "game/tcpclient/SocketRoutines.h"

class DataPackageProcess;
class EventLoop;

// Connection states; each value is what the scripts receive.
enum ConnectionState : uint8_t {
    kConnectionIdle = 0,       // created, no connect yet (or it failed at once)
    kConnectionConnecting = 1, // connect under way, not yet seen by the loop
    kConnectionWaiting = 2,    // the loop waits for the connect to complete
    kConnectionConnected = 3,
    kConnectionTimedOut = 4,   // still not connected when the time-out passed
    kConnectionFailed = 5,     // connected to itself
    kConnectionClosed = 6,
    kConnectionReserved = 7,   // removed like closed; nothing sets it
};

// One TCP connection to the game server. Shared between the main thread (the
// current connection) and the network thread (while it is registered there);
// it is destroyed, and its socket closed, on whichever thread lets it go last.
class Connector : public std::enable_shared_from_this<Connector> {
public:
    static constexpr uint32_t kDefaultConnectTimeout = 10000;

    using StateCallback = std::function<void(const std::shared_ptr<Connector>&, uint8_t state)>;

    // Connectors live in shared ownership only.
    static std::shared_ptr<Connector> Create(EventLoop* eventLoop);
    ~Connector();

    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    // Main thread. Starts a non-blocking connect and hands the connection to
    // the event loop. False, changing nothing, unless the state is idle; false
    // with the state left idle when the connect fails at once.
    bool Connect(const std::string& host, uint16_t port, StateCallback callback);

    // Any thread: state := closed, and the loop is woken to remove it.
    void Close();

    // Main thread: the oldest received package, or null.
    DataPackagePtr PopReceived();

    // Main thread: queues a package and wakes the loop. False when the send
    // queue is full: the connection is closed then (state 6).
    bool SendPackage(DataPackagePtr package);

    uint8_t GetState() const { return _state.load(); }
    // State := closed without a wake-up (the network thread itself).
    void MarkClosed() { _state.exchange(kConnectionClosed); }
    // Moves out of `expected` only while the state still holds it, so that a
    // close set meanwhile is never overwritten.
    bool ChangeState(uint8_t expected, uint8_t desired) { return _state.compare_exchange_strong(expected, desired); }

    int GetSocket() const { return _socket; }
    // Unique per connector in this process; socket values are reused at once.
    uint32_t GetSerial() const { return _serial; }
    const std::string& GetHost() const { return _host; }
    uint16_t GetPort() const { return _port; }
    uint8_t GetMode() const { return _mode; }
    const NetTime& GetConnectStart() const { return _connectStart; }
    uint32_t GetConnectTimeout() const { return _connectTimeout; }
    // Before Connect only.
    void SetConnectTimeout(uint32_t milliseconds) { _connectTimeout = milliseconds; }

    DataPackageProcess* GetPackageProcess() const { return _packageProcess.get(); }

private:
    struct CreateKey {};

public:
    Connector(CreateKey, EventLoop* eventLoop);

private:
    void WakeLoop();

    std::string _host;
    uint16_t _port = 0;
    uint8_t _mode = 0;
    EventLoop* _eventLoop;
    std::atomic<uint8_t> _state{kConnectionIdle};
    int _socket = -1;
    NetTime _connectStart;
    uint32_t _connectTimeout = kDefaultConnectTimeout;
    uint32_t _serial;
    std::unique_ptr<DataPackageProcess> _packageProcess;
};
