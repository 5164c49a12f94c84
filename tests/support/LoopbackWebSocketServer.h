#pragma once

// A small RFC 6455 server on 127.0.0.1 for tests and benchmarks: ws, or wss
// with a fresh self-signed certificate. It serves one connection at a time
// on its own thread: answers the opening handshake (unless told not to),
// echoes every data message with its own opcode, answers pings, answers a
// close with the same code and ends the connection, and records what it
// received. The test drives it with commands applied to the current
// connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/network/WebSocketFrame.h"

class LoopbackWebSocketServer
{
public:
    enum class Scheme
    {
        Ws,
        Wss,
    };

    explicit LoopbackWebSocketServer(Scheme scheme = Scheme::Ws);
    ~LoopbackWebSocketServer();
    LoopbackWebSocketServer(const LoopbackWebSocketServer&) = delete;
    LoopbackWebSocketServer& operator=(const LoopbackWebSocketServer&) = delete;

    bool ok() const { return _port > 0; }
    uint16_t port() const { return _port; }
    // "ws(s)://127.0.0.1:<port><path>"
    std::string url(const std::string& path = "/") const;
    const std::string& certificatePem() const { return _certificatePem; }

    // Set before a client connects.
    void setAnswerHandshake(bool answer) { _answerHandshake = answer; }
    void setChosenProtocol(const std::string& protocol) { _chosenProtocol = protocol; }
    // Off: data messages are echoed but not kept (benchmarks).
    void setRecordMessages(bool record) { _recordMessages = record; }
    // Off: after the opening handshake nothing more is read (a peer that
    // neither takes frames nor answers a close). Any time.
    void setReadFrames(bool read) { _readFrames = read; }
    // On: a text message's echo ends in " " and the moment it is written
    // (WallClockStamp.h). Any time.
    void setStampEchoes(bool stamp) { _stampEchoes = stamp; }

    // Commands to the current connection (queued until there is one).
    void sendFrame(cocos2d::network::websocket::Opcode opcode, const std::string& payload);
    void sendRaw(const std::string& bytes);
    // A text message of `payload`, " " and the moment it is written (as
    // the stamped echoes end).
    void sendStampedText(const std::string& payload);
    // Writes the bytes `times` times over, holding them once.
    void sendRepeated(const std::string& bytes, size_t times);
    void sendClose(uint16_t code, const std::string& reason = std::string());
    // Ends the TCP connection at once, without a close frame.
    void vanish();
    // The bytes of sendFrame, sendRaw, sendRepeated and sendClose the client's
    // socket has taken so far.
    size_t bytesSent() const { return _bytesSent.load(); }

    // What arrived so far: data messages, pings, pongs and closes, in order.
    std::vector<cocos2d::network::websocket::FrameEvent> received() const;
    // The request head of the last opening handshake.
    std::string handshakeRequest() const;
    int connections() const;
    bool connected() const;

    // Waits until `done` holds or the time runs out; true when it holds.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    struct Command
    {
        enum Kind
        {
            Write,
            Vanish,
        } kind;
        std::string bytes;
        size_t times = 1;
        bool stampedText = false; // `bytes` is the payload of a stamped text message
    };

    void serve();
    void serveConnection(int fd);
    void post(Command command);

    Scheme _scheme;
    std::string _certificatePem;
    void* _tls = nullptr; // SSL_CTX
    int _listenFd = -1;
    int _wakeFd = -1;
    uint16_t _port = 0;
    // Set by the test while the server thread runs.
    std::atomic<bool> _answerHandshake{true};
    std::atomic<bool> _recordMessages{true};
    std::atomic<bool> _readFrames{true};
    std::atomic<bool> _stampEchoes{false};
    std::atomic<size_t> _bytesSent{0};
    std::string _chosenProtocol;
    std::thread _thread;

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopping = false;
    bool _connected = false;
    int _servingFd = -1; // the connection being served, for shutdown
    int _connections = 0;
    std::deque<Command> _commands;
    std::vector<cocos2d::network::websocket::FrameEvent> _received;
    std::string _handshakeRequest;
};
