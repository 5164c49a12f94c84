#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <poll.h>

// Interest and readiness flags.
constexpr uint8_t kSocketRead = 1;
constexpr uint8_t kSocketWrite = 2;
constexpr uint8_t kSocketReadWrite = kSocketRead | kSocketWrite;

// Socket-event operations of the network thread.
class SocketEventOpObject {
public:
    virtual ~SocketEventOpObject() = default;
    virtual void Add(int socket, uint8_t flags) {}
    virtual void Remove(int socket, uint8_t flags) {}
    virtual void Modify(int socket, uint8_t flags, bool enable) {}
    virtual int Wait(int timeoutMilliseconds) { return 0; }
};

// Keeps read and write interest sets of at most 64 sockets each and turns one
// wait into per-socket ready flags. Waits with poll(), which has no limit on
// descriptor values. Used by the network thread only.
class SocketEventOpSelect : public SocketEventOpObject {
public:
    static constexpr int kSetCapacity = 64;

    // Receives the ready flags of every ready socket except the notify socket.
    using ReadyHandler = std::function<void(int socket, uint8_t flags)>;

    explicit SocketEventOpSelect(ReadyHandler onReady);

    void Add(int socket, uint8_t flags) override;
    void Remove(int socket, uint8_t flags) override;
    void Modify(int socket, uint8_t flags, bool enable) override;
    // Negative on a wait error (logged); 0 on time-out or an interrupting
    // signal; else the number of ready sockets.
    int Wait(int timeoutMilliseconds) override;

    // The read end of the wake-up pair: drained, never reported.
    void SetNotifySocket(int socket) { _notifySocket = socket; }

    bool InReadSet(int socket) const { return _readSet.Contains(socket); }
    bool InWriteSet(int socket) const { return _writeSet.Contains(socket); }
    const std::vector<int>& Registrations() const { return _registrations; }

private:
    struct InterestSet {
        int count = 0;
        int sockets[kSetCapacity];

        bool Contains(int socket) const;
        void Insert(int socket);
        void Erase(int socket);
    };

    void EnableInterest(int socket, uint8_t flags);
    void DisableInterest(int socket, uint8_t flags);
    short ReadyEventsOf(int socket) const;

    InterestSet _readSet;
    InterestSet _writeSet;
    std::vector<pollfd> _pollSet;
    std::vector<int> _registrations;
    ReadyHandler _onReady;
    int _notifySocket = -1;
    int _highestSocket = -1;
};
