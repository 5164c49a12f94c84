#pragma once

// A framed game-server peer on 127.0.0.1 for tests and the demo server: it
// accepts clients on its own thread, reads and checks their packages, and lets
// the caller send packages, raw bytes and fragmented writes, pause reading
// (back-pressure), and close or half-close. Every wait is bounded.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One package as seen on the wire (10-byte big-endian header + payload).
struct PeerPackage {
    uint32_t sequence = 0;
    uint16_t command = 0;
    uint16_t token = 0;
    std::string payload;
    int client = 0; // index of the accepted client it came from
};

// Encodes a package; the length field is payload size + 10 (truncated to 16 bits).
std::string EncodePeerPackage(uint32_t sequence, uint16_t command, uint16_t token, const std::string& payload);

class FramedTestPeer {
public:
    struct Options {
        int receiveBufferBytes = 0; // SO_RCVBUF of accepted clients; 0 keeps the default
        bool startPaused = false;   // do not read until pauseReading(false)
    };

    FramedTestPeer();
    explicit FramedTestPeer(const Options& options);
    ~FramedTestPeer();

    FramedTestPeer(const FramedTestPeer&) = delete;
    FramedTestPeer& operator=(const FramedTestPeer&) = delete;

    bool ok() const { return _listenSocket >= 0; }
    uint16_t port() const { return _port; }

    // Waits until at least `count` clients were accepted.
    bool waitForClients(int count, std::chrono::milliseconds timeout);
    int clientCount() const;

    // Blocking writes to a client (default: the latest one).
    bool sendRaw(const std::string& bytes, int client = -1);
    bool sendPackage(uint16_t command, uint16_t errorId, const std::string& payload, int client = -1);
    // Each piece is its own write, with TCP_NODELAY on.
    bool sendFragmented(const std::string& bytes, const std::vector<size_t>& pieces, int client = -1);

    bool waitForPackages(size_t count, std::chrono::milliseconds timeout);
    std::vector<PeerPackage> packages() const;
    size_t bytesReceived() const;
    // A client sent a length field below 10.
    bool framingError() const;

    // Waits until the client closed its end (a read returned 0 or failed).
    bool waitForClientClosed(std::chrono::milliseconds timeout, int client = -1);

    void pauseReading(bool paused);
    void closeClient(int client = -1);
    void shutdownWrite(int client = -1);

private:
    struct Client {
        int socket = -1;
        bool closed = false;
        std::string pending; // bytes not yet cut into packages
    };

    void run();
    void wake();
    void readFrom(size_t index);
    int socketOf(int client) const;

    Options _options;
    int _listenSocket = -1;
    int _wakeRead = -1;
    int _wakeWrite = -1;
    uint16_t _port = 0;
    bool _stopping = false;
    bool _paused = false;
    std::vector<Client> _clients;
    std::vector<PeerPackage> _packages;
    size_t _bytesReceived = 0;
    bool _framingError = false;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::thread _thread;
};

// A 127.0.0.1 port that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return _port; }

private:
    int _socket = -1;
    uint16_t _port = 0;
};
