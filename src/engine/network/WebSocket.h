#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cocos2d {

class Scheduler;

namespace network {

namespace websocket {
class Connection;
struct Channel;
struct Reader;
} // namespace websocket

// A WebSocket client (RFC 6455) for ws:// and wss:// URLs. Each open socket
// has one worker thread that connects, shakes hands (TLS with the peer's
// certificate and host name verified), reads and writes frames, answers
// pings and runs the close handshake. Its delegate hears of everything on
// the main thread, through the scheduler, in the order it happened. When the
// close notification is delivered the worker is joined and the descriptors
// closed; the object and its delegate stay until it is destroyed. The worker
// owns what it uses, so that destroying the socket never waits for it. A
// host name is looked up on a thread of its own, which nothing waits for (a
// lookup cannot be cut short): the worker itself ends at once when stopped.
class WebSocket
{
public:
    enum class State
    {
        CONNECTING = 0,
        OPEN = 1,
        CLOSING = 2,
        CLOSED = 3,
    };

    enum class ErrorCode
    {
        TIME_OUT,
        CONNECTION_FAILURE,
        UNKNOWN,
    };

    // One received message; `bytes` stays valid during the call only.
    struct Data
    {
        char* bytes = nullptr;
        ssize_t len = 0;
        ssize_t issued = 0;
        bool isBinary = false;
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* ws) = 0;
        virtual void onMessage(WebSocket* ws, const Data& data) = 0;
        // Last of all: after it the socket delivers nothing more.
        virtual void onClose(WebSocket* ws) = 0;
        // Before the close that ends a failed connection.
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    WebSocket();
    // Ends the connection at once (the worker sends a close frame when it
    // can) and drops every notification not yet delivered; the delegate
    // hears nothing more. Returns at once: a worker still looking up the
    // host or connecting ends on its own.
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Main thread. Starts connecting. False, with a log line, when the
    // socket was started before, or for a URL that is not ws:// or wss://
    // (its error and close notifications then follow as for any failed
    // connection). `caFilePath` names a CA bundle to trust instead of the
    // system's.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr,
              const std::string& caFilePath = std::string());

    // Main thread. Queue one text or binary message; ignored, with a log
    // line, unless the socket is open.
    void send(const std::string& message);
    void send(const unsigned char* binaryMessage, unsigned int length);

    // Main thread. Starts the close handshake (code 1000) on the worker and
    // returns at once, the socket CLOSING; messages not yet delivered are
    // dropped. The close notification follows when the server answers, or
    // after the close time-out. Harmless when the socket is closed already.
    void close();

    // Main thread. Stops every socket's worker as destroying the socket
    // would and releases its connection; their delegates hear nothing more.
    // Then joins the workers, those of destroyed sockets too (a stopped
    // worker ends at once; a lookup it left is not waited for). For the
    // program's shutdown, before the libraries' exit-time cleanup (it also
    // runs at exit).
    static void stopAll();

    State getReadyState() const;
    const std::string& getUrl() const { return _url; }
    // The close code the server sent (1005 when its close frame had none,
    // 1006 when the connection ended without one); 0 while open.
    uint16_t getCloseCode() const;

    // Time-outs, to be set before init.
    void setConnectTimeout(int milliseconds) { _connectTimeoutMs = milliseconds; }
    void setCloseTimeout(int milliseconds) { _closeTimeoutMs = milliseconds; }
    // The largest message accepted; a bigger one closes with 1009.
    void setMaxMessageSize(size_t bytes) { _maxMessage = bytes; }
    // The most bytes that may wait to be sent (answers to pings included);
    // past it the connection fails: error, then close.
    void setMaxOutboxSize(size_t bytes) { _maxOutbox = bytes; }

    static constexpr size_t kDefaultMaxOutbox = 16u << 20;
    // Received messages not yet delivered cost the game at most about this
    // much, in the unit of a frame's share (handed_cost::ofHanded: 1 KiB a
    // message and what Lua pays for its value), before the socket stops
    // reading: what the server sends then waits in the network's buffers,
    // not in the program. One message costing more is still taken whole. A
    // quarter of a frame's cost (Scheduler::kQueuedCostPerUpdate): about
    // 2,000 small messages, 400 of 4 KiB text, 4 binary ones of 64 KiB. Each
    // notification is a function handed to the scheduler with this socket as
    // its source: the sources take turns, so another source's message waits
    // one round of them, whatever this one holds.
    static constexpr size_t kMaxUndeliveredCost = 2u << 20;
    // What the main thread reads of a plain socket in one frame, and the
    // worker (which alone reads a TLS socket) in one pass.
    static constexpr size_t kReadPerFrame = 1u << 20;
    static constexpr size_t kWorkerReadPerPass = 4u << 20;

private:
    friend struct websocket::Channel;

    // Main thread: aborts the connection and lets the worker end on its own;
    // stopAll joins it.
    void stopWorker();
    // Main thread, once the connection has ended: joins the worker and
    // closes the descriptors. The object and its delegate stay.
    void releaseConnection();
    void sendFrame(uint8_t opcode, const void* payload, size_t length);
    // Main thread, each frame: reads what waits on a plain socket, without
    // waiting for the worker to be scheduled, and hands it on for the
    // frame's handed functions.
    void pump();
    // Main thread: the game has taken enough of what waited; the worker may
    // read again.
    void resumeReading();

    std::string _url;
    std::vector<std::string> _protocols;
    std::string _caFile;
    int _connectTimeoutMs = 30000;
    int _closeTimeoutMs = 2000;
    size_t _maxMessage = 32u << 20;
    size_t _maxOutbox = kDefaultMaxOutbox;

    Scheduler* _scheduler = nullptr;
    std::shared_ptr<websocket::Channel> _channel;
    std::shared_ptr<websocket::Connection> _connection;
    std::shared_ptr<websocket::Reader> _reader;
    std::thread _worker;
    std::shared_ptr<std::atomic<bool>> _workerDone; // set by the worker as its last step
};

} // namespace network
} // namespace cocos2d
