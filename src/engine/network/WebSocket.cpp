#include "engine/network/WebSocket.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "engine/base/EngineServices.h"
#include "engine/base/HandedCost.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/network/WebSocketConnection.h"
#include "engine/network/WebSocketFrame.h"

namespace cocos2d {
namespace network {
namespace websocket {

// --- notifications to the main thread ------------------------------------------

struct Notice
{
    enum Kind
    {
        Open,
        Message,
        Error,
        Close,
    } kind;
    std::string payload;
    bool binary = false;
    WebSocket::ErrorCode error = WebSocket::ErrorCode::UNKNOWN;
};

// What handing the notice costs Lua, on top of its call.
size_t luaCostOf(const Notice& notice)
{
    return notice.kind == Notice::Message ? handed_cost::ofMessage(notice.payload.size(), notice.binary) : 0;
}

// The queue between the worker and the main thread, and the state both see.
// The worker and the deliveries queued on the scheduler hold it, so it
// outlives its socket; once the socket is gone (owner null) nothing more is
// posted or delivered.
struct Channel : std::enable_shared_from_this<Channel>
{
    std::atomic<int> readyState{int(WebSocket::State::CLOSED)};
    std::atomic<uint16_t> closeCode{0};

    std::mutex mutex;
    std::deque<Notice> notices;
    // What the messages waiting cost a frame (handed_cost::ofHanded), and
    // whether it reached WebSocket::kMaxUndeliveredCost: then nothing more is
    // read until the game has taken some.
    size_t undeliveredCost = 0;
    std::atomic<bool> full{false};
    // close() was called: only the close notification is still delivered.
    bool closing = false;
    // Set and used by the main thread; cancel() clears it under the mutex,
    // where post() reads it.
    WebSocket* owner = nullptr;
    WebSocket::Delegate* delegate = nullptr;
    Scheduler* scheduler = nullptr;

    // How many more messages may be read: as many as could still fit if each
    // cost only its call (the reader bounds its reads by it); unbounded once
    // closing, when what is read is dropped.
    size_t messageRoom()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closing || owner == nullptr)
            return SIZE_MAX;
        const size_t left = WebSocket::kMaxUndeliveredCost - std::min(undeliveredCost, WebSocket::kMaxUndeliveredCost);
        return (left + handed_cost::kCall - 1) / handed_cost::kCall;
    }

    // Under the mutex.
    void updateFull() { full.store(undeliveredCost >= WebSocket::kMaxUndeliveredCost); }

    // Under the mutex: one function for the oldest notice not yet handed.
    // The scheduler's budget counts it and what Lua pays for it; with this
    // channel as its source it runs in this socket's order, the sources
    // sharing the frames, and it leaves the queue when the socket closes or
    // goes.
    void handOne(size_t luaCost)
    {
        std::shared_ptr<Channel> self = shared_from_this();
        scheduler->performFunctionInCocosThread([self] { self->deliverOne(); }, luaCost, this);
    }

    // Queued under the lock, so that once cancel() has returned a worker that
    // outlives its socket reaches the scheduler no more.
    void post(Notice notice)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (owner == nullptr || (closing && notice.kind != Notice::Close))
            return;
        const size_t luaCost = luaCostOf(notice);
        if (notice.kind == Notice::Message) {
            undeliveredCost += handed_cost::ofHanded(luaCost);
            updateFull();
        }
        notices.push_back(std::move(notice));
        handOne(luaCost);
    }

    // Main thread: delivers the oldest notice, if any is left (close() drops
    // messages whose functions are still queued).
    void deliverOne()
    {
        Notice notice;
        bool resumeReading = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (notices.empty() || owner == nullptr)
                return;
            notice = std::move(notices.front());
            notices.pop_front();
            if (notice.kind == Notice::Message) {
                undeliveredCost -= handed_cost::ofHanded(luaCostOf(notice));
                resumeReading = full.load();
                updateFull();
                resumeReading = resumeReading && !full.load();
            }
        }
        WebSocket* ws = owner;
        if (resumeReading)
            ws->resumeReading();
        switch (notice.kind) {
        case Notice::Open:
            delegate->onOpen(ws);
            break;
        case Notice::Message: {
            WebSocket::Data data;
            data.bytes = notice.payload.data();
            data.len = static_cast<ssize_t>(notice.payload.size());
            data.isBinary = notice.binary;
            delegate->onMessage(ws, data);
            break;
        }
        case Notice::Error:
            delegate->onError(ws, notice.error);
            break;
        case Notice::Close:
            // The worker posts nothing after it: the connection is over.
            ws->releaseConnection();
            delegate->onClose(ws);
            break;
        }
    }

    // Main thread: drops what waits but the close notification, and all
    // that comes later but it; their functions leave the scheduler's queue.
    // A close notification waiting is handed again as this source's only
    // function: it is told at this source's next turn.
    void startClosing()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        for (auto it = notices.begin(); it != notices.end();)
            it = it->kind == Notice::Close ? std::next(it) : notices.erase(it);
        undeliveredCost = 0;
        full.store(false);
        scheduler->removeFunctionsHandedBy(this);
        for (size_t i = 0; i < notices.size(); ++i)
            handOne(0);
    }

    void cancel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        owner = nullptr;
        delegate = nullptr;
        notices.clear();
        undeliveredCost = 0;
        full.store(false);
        if (scheduler)
            scheduler->removeFunctionsHandedBy(this);
    }
};

// --- frames in ------------------------------------------------------------------

// What reads and parses the received stream. The worker reads under `mutex`;
// so does the main thread between frames for a plain socket, so that a
// message does not wait for the worker to be scheduled.
struct Reader
{
    explicit Reader(size_t maxMessage) : parser(FrameParser::Role::Client, maxMessage) {}

    std::mutex mutex;
    FrameParser parser;
    // Also read by the worker outside the lock, while it writes.
    std::atomic<bool> closeReceived{false};
    bool overflowed = false;   // a pong could not be queued: reading stops
    bool workerNeeded = false; // a pong or a close frame waits to be written
    // The main thread saw the stream end or fail: the worker reads it again.
    std::atomic<bool> endSeen{false};
    // ... and the end was a reset, which a read after it tells as a plain end.
    std::atomic<bool> resetSeen{false};
    // When the main thread last looked for frames; while it keeps looking the
    // worker leaves the reading to it and only checks in now and then, so
    // that a message wakes one thread, not two.
    std::atomic<Clock::rep> lastPump{0};
    static constexpr std::chrono::milliseconds kPumpGrace{50};
    // Under virtual time the main thread reads whatever the clock says once
    // it has looked: what a frame gets does not follow the machine's speed.
    std::atomic<bool> pumpsUnclocked{false};

    bool mainThreadReads() const
    {
        if (endSeen.load())
            return false;
        if (pumpsUnclocked.load())
            return true;
        return Clock::now() - Clock::time_point(Clock::duration(lastPump.load())) < kPumpGrace;
    }

    // Under the mutex: how much one read may take so that the messages it
    // completes fit in `room`. A frame takes 2 bytes at least, and the one
    // being read may end: 2 * room - 1 bytes complete at most `room`, as do
    // the rest of the frame being read, however long.
    size_t readLimit(size_t room) const
    {
        if (room == 0)
            return 0;
        const size_t few = room > buffer.size() / 2 ? buffer.size() : 2 * room - 1;
        const uint64_t frameLeft = parser.frameBytesLeft();
        return std::min<size_t>(buffer.size(), std::max<uint64_t>(few, frameLeft));
    }

    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
};

// --- frames out ------------------------------------------------------------------

namespace {

void logFailure(const std::string& host, const std::string& why, websocket::Wait ending)
{
    if (ending == websocket::Wait::Refused)
        log("-----WebSocket: %s----", why.c_str()); // it names the host
    else
        log("-----WebSocket %s: %s----", host.c_str(), why.c_str());
}

void randomMask(uint8_t key[4])
{
    if (RAND_bytes(key, 4) != 1) {
        // RAND_bytes only fails without entropy; the mask then stays
        // unpredictable enough for its purpose (defeating proxy caches).
        const auto now = static_cast<uint32_t>(Clock::now().time_since_epoch().count());
        std::memcpy(key, &now, 4);
    }
}

// Under writeMutex: queues one masked frame, unless it would make more wait
// than the connection allows.
void queueFrame(Connection& c, Opcode opcode, const void* payload, size_t length)
{
    constexpr size_t kLargestHead = 14;
    if (c.overflowed || length + kLargestHead > c.maxWaiting - std::min(c.waiting(), c.maxWaiting)) {
        c.overflowed = true;
        return;
    }
    // Before the queue grows, the bytes written already leave it, and it
    // grows no further than its bound: it never holds the written head
    // beside a full queue, nor a copy past its bound while it moves.
    const size_t needed = length + kLargestHead;
    if (c.outbox.size() + needed > c.outbox.capacity()) {
        c.outbox.erase(0, c.outboxSent);
        c.outboxSent = 0;
        if (c.outbox.size() + needed > c.outbox.capacity())
            c.outbox.reserve(std::max(c.outbox.size() + needed,
                                      std::min(2 * c.outbox.capacity(), c.maxWaiting + kLargestHead)));
    }
    uint8_t key[4];
    randomMask(key);
    appendFrame(c.outbox, opcode, payload, length, true, key);
}

// Under writeMutex: queues the close frame once.
void queueClose(Connection& c, uint16_t code, const std::string& reason)
{
    if (c.closeSent)
        return;
    c.closeSent = true;
    c.writable = false;
    const std::string payload = code == kCloseNoStatus ? std::string() : closePayload(code, reason);
    queueFrame(c, Opcode::Close, payload.data(), payload.size());
}

// Under the reader's mutex, on the worker or the main thread: acts on one
// received frame.
void handleFrame(Reader& r, Connection& c, Channel& channel, FrameEvent& event)
{
    if (r.closeReceived)
        return; // nothing counts after the server's close frame
    switch (event.opcode) {
    case Opcode::Text:
    case Opcode::Binary:
        channel.post(Notice{Notice::Message, std::move(event.payload), event.opcode == Opcode::Binary,
                            WebSocket::ErrorCode::UNKNOWN});
        break;
    case Opcode::Ping: {
        std::lock_guard<std::mutex> lock(c.writeMutex);
        if (!c.closeSent)
            queueFrame(c, Opcode::Pong, event.payload.data(), event.payload.size());
        r.overflowed = c.overflowed;
        r.workerNeeded = true;
        break;
    }
    case Opcode::Close: {
        r.closeReceived = true;
        r.workerNeeded = true;
        channel.closeCode.store(event.closeCode);
        // Never over CLOSED: a socket that let its worker go says so at once.
        int open = int(WebSocket::State::OPEN);
        channel.readyState.compare_exchange_strong(open, int(WebSocket::State::CLOSING));
        std::lock_guard<std::mutex> lock(c.writeMutex);
        queueClose(c, event.closeCode, std::string());
        break;
    }
    default:
        break;
    }
}

} // namespace

// What the worker thread owns: a copy of the socket's settings and its share
// of the connection, so that it ends on its own, touching nothing of the
// socket, when the socket is destroyed while it runs.
struct Worker
{
    std::string url;
    std::vector<std::string> protocols;
    std::string caFile;
    int connectTimeoutMs = 0;
    int closeTimeoutMs = 0;
    std::shared_ptr<Channel> channel;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Reader> reader;

    void run();
};

} // namespace websocket

using namespace websocket;

namespace {

// Every socket with a worker, for stopAll. Never destroyed: exit-time code
// may still reach them.
std::mutex& liveMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<WebSocket*>& liveSockets()
{
    static auto* sockets = new std::set<WebSocket*>;
    return *sockets;
}

void stopAllAtExit()
{
    WebSocket::stopAll();
}

// Workers whose sockets let them go (destroyed, or stopped for the end).
// The next socket that lets one go joins those done; the end joins them all.
// A stopped worker ends at once, whatever step it is at (each of its waits
// watches its wake descriptor), so the join is prompt however loaded the
// machine; a lookup it left runs on a thread of its own, which touches
// nothing of the TLS library and is not waited for.
struct LetGoWorker
{
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct LetGoWorkers
{
    std::mutex mutex;
    std::vector<LetGoWorker> workers;
};

LetGoWorkers& letGoWorkers()
{
    static auto* workers = new LetGoWorkers;
    return *workers;
}

void letGo(std::thread thread, std::shared_ptr<std::atomic<bool>> done)
{
    LetGoWorkers& letGo = letGoWorkers();
    std::lock_guard<std::mutex> lock(letGo.mutex);
    auto& workers = letGo.workers;
    for (auto it = workers.begin(); it != workers.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join(); // past its last step
        it = workers.erase(it);
    }
    workers.push_back(LetGoWorker{std::move(thread), std::move(done)});
}

void addLive(WebSocket* socket)
{
    static std::once_flag exitHook;
    std::call_once(exitHook, [] {
        // OpenSSL tears its state down in an exit handler of its own,
        // registered when it is first initialised: done here first, ours
        // runs before it.
        OPENSSL_init_ssl(0, nullptr);
        std::atexit(stopAllAtExit);
    });
    std::lock_guard<std::mutex> lock(liveMutex());
    liveSockets().insert(socket);
}

} // namespace

WebSocket::WebSocket() = default;

WebSocket::~WebSocket()
{
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        liveSockets().erase(this);
    }
    if (_scheduler)
        _scheduler->unscheduleUpdate(this);
    stopWorker();
    if (_channel)
        _channel->cancel();
    if (_scheduler)
        _scheduler->release();
}

WebSocket::State WebSocket::getReadyState() const
{
    return _channel ? static_cast<State>(_channel->readyState.load()) : State::CLOSED;
}

uint16_t WebSocket::getCloseCode() const
{
    return _channel ? _channel->closeCode.load() : 0;
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath)
{
    if (_channel) {
        log("-----WebSocket: init called twice----");
        return false;
    }
    _url = url;
    if (protocols)
        _protocols = *protocols;
    _caFile = caFilePath;
    _scheduler = services::scheduler();
    _scheduler->retain();
    _channel = std::make_shared<Channel>();
    _channel->owner = this;
    _channel->delegate = &delegate;
    _channel->scheduler = _scheduler;
    // Its place among sockets standing level follows the order the game
    // made them in, not the order their workers first handed something.
    _scheduler->enrolHandingSource(_channel.get());

    Url parsed;
    if (!parseUrl(url, parsed)) {
        log("-----WebSocket: not a ws:// or wss:// URL----");
        _channel->closeCode.store(kCloseAbnormal);
        _channel->post(Notice{Notice::Error, std::string(), false, ErrorCode::CONNECTION_FAILURE});
        _channel->post(Notice{Notice::Close, std::string(), false, ErrorCode::UNKNOWN});
        return false;
    }
    _connection = std::make_shared<Connection>();
    _connection->maxWaiting = _maxOutbox;
    _reader = std::make_shared<Reader>(_maxMessage);
    _channel->readyState.store(int(State::CONNECTING));
    addLive(this);
    _scheduler->schedulePerFrame([this](float) { pump(); }, this, 0, false);
    Worker worker{_url, _protocols, _caFile, _connectTimeoutMs, _closeTimeoutMs, _channel, _connection, _reader};
    auto done = std::make_shared<std::atomic<bool>>(false);
    _workerDone = done;
    _worker = std::thread([worker = std::move(worker), done]() mutable {
        worker.run();
        // What it holds goes before it says it is done, the TLS library's
        // state of this thread too (its random generator's).
        worker = Worker();
        OPENSSL_thread_stop();
        done->store(true);
    });
    return true;
}

void WebSocket::send(const std::string& message)
{
    sendFrame(static_cast<uint8_t>(Opcode::Text), message.data(), message.size());
}

void WebSocket::send(const unsigned char* binaryMessage, unsigned int length)
{
    sendFrame(static_cast<uint8_t>(Opcode::Binary), binaryMessage, length);
}

void WebSocket::sendFrame(uint8_t opcode, const void* payload, size_t length)
{
    if (getReadyState() != State::OPEN || !_connection) {
        log("-----WebSocket: send while the socket is not open----");
        return;
    }
    Connection& c = *_connection;
    bool wakeWorker = false;
    {
        std::lock_guard<std::mutex> lock(c.writeMutex);
        if (!c.writable)
            return;
        const bool idle = c.waiting() == 0;
        queueFrame(c, static_cast<Opcode>(opcode), payload, length);
        // A plain socket is written at once when nothing waits before this
        // frame; TLS state belongs to the worker, and so does an overflow.
        if (idle && !c.overflowed && c.ssl == nullptr && c.flushLocked() == Io::Ok)
            return;
        wakeWorker = true;
    }
    if (wakeWorker)
        c.wake();
}

void WebSocket::close()
{
    if (!_channel)
        return;
    _channel->startClosing();
    if (!_worker.joinable())
        return;
    int none = int(Stop::None);
    if (!_connection->stop.compare_exchange_strong(none, int(Stop::Graceful)))
        return;
    // Unless the worker has ended the connection already.
    for (State from : {State::CONNECTING, State::OPEN}) {
        int expected = int(from);
        if (_channel->readyState.compare_exchange_strong(expected, int(State::CLOSING)))
            break;
    }
    _connection->wake();
}

void WebSocket::stopAll()
{
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        for (WebSocket* socket : liveSockets()) {
            socket->stopWorker();
            socket->releaseConnection();
            socket->_channel->cancel();
        }
        // Stopped sockets stay listed until destroyed: at exit Lua may still
        // own them, and stopping twice does nothing more.
    }
    // Joined, not waited for a while: a worker let run on would use the TLS
    // library after the program's end cleaned it up.
    std::vector<LetGoWorker> workers;
    {
        LetGoWorkers& letGo = letGoWorkers();
        std::lock_guard<std::mutex> lock(letGo.mutex);
        workers.swap(letGo.workers);
    }
    for (LetGoWorker& worker : workers)
        worker.thread.join();
}

void WebSocket::stopWorker()
{
    if (_scheduler)
        _scheduler->unscheduleUpdate(this);
    if (!_worker.joinable())
        return;
    _connection->stop.store(int(Stop::Abort));
    _connection->wake();
    letGo(std::move(_worker), std::move(_workerDone));
    _channel->readyState.store(int(State::CLOSED));
}

void WebSocket::releaseConnection()
{
    if (_scheduler)
        _scheduler->unscheduleUpdate(this);
    if (_worker.joinable())
        _worker.join();
    _connection.reset();
    _reader.reset();
}

void WebSocket::resumeReading()
{
    // The worker may be waiting with reading off; the main thread reads again
    // on its next frame anyway.
    if (_connection)
        _connection->wake();
}

void WebSocket::pump()
{
    if (!_connection || !_reader || getReadyState() != State::OPEN)
        return;
    Connection& c = *_connection;
    if (c.ssl != nullptr)
        return; // TLS state belongs to the worker
    Reader& r = *_reader;
    if (_scheduler->isQueuedTimeMeasured())
        r.lastPump.store(Clock::now().time_since_epoch().count());
    else
        r.pumpsUnclocked.store(true);
    bool wakeWorker = false;
    {
        std::unique_lock<std::mutex> lock(r.mutex, std::try_to_lock);
        if (!lock.owns_lock() || r.closeReceived || r.overflowed || r.parser.failed() || r.endSeen)
            return;
        // A frame's budget, so that a server streaming faster than it is
        // parsed cannot hold the frame; nothing is read while the game has
        // not taken what came before.
        for (size_t budget = 0; budget < kReadPerFrame;) {
            const size_t limit = r.readLimit(_channel->messageRoom());
            if (limit == 0)
                break;
            size_t got = 0;
            const Io io = c.readSome(r.buffer.data(), limit, got);
            if (io != Io::Ok) {
                // The end of the stream and failures are the worker's to
                // handle; its next read sees the same.
                if (io != Io::WouldBlock) {
                    r.resetSeen = io == Io::Reset;
                    r.endSeen = true;
                    r.workerNeeded = true;
                }
                break;
            }
            budget += got;
            r.parser.feed(r.buffer.data(), got, [&](FrameEvent& event) { handleFrame(r, c, *_channel, event); });
            if (got < limit || r.closeReceived || r.overflowed || r.parser.failed())
                break;
        }
        wakeWorker = r.workerNeeded || r.parser.failed() || r.overflowed;
        r.workerNeeded = false;
    }
    // What it read is delivered with the frame's handed functions, at this
    // socket's turns.
    if (wakeWorker)
        c.wake();
}

void websocket::Worker::run()
{
    // Writes through TLS can raise SIGPIPE on this thread; blocked here, it
    // turns into an error return.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    Connection& c = *connection;
    Url url;
    parseUrl(this->url, url);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    std::string why;
    std::string rest;

    using ErrorCode = WebSocket::ErrorCode;
    using State = WebSocket::State;
    auto finish = [this, &url](ErrorCode* error, const std::string& reason, Wait ending = Wait::Stopped) {
        if (error) {
            logFailure(url.host, reason, ending);
            channel->post(Notice{Notice::Error, std::string(), false, *error});
        }
        channel->readyState.store(int(State::CLOSED));
        channel->post(Notice{Notice::Close, std::string(), false, ErrorCode::UNKNOWN});
    };

    Wait wait = connectTcp(c, url, deadline, why);
    // Made once connected: a worker that fails to connect needs nothing of
    // the TLS library (its random generator keeps state per thread).
    const std::string key = wait == Wait::Ready ? makeKey() : std::string();
    if (wait == Wait::Ready && url.secure)
        wait = startTls(c, url, caFile, deadline, why);
    if (wait == Wait::Ready)
        wait = writeAll(c, buildRequest(url, key, protocols), deadline, why);
    HttpHead head;
    if (wait == Wait::Ready)
        wait = readHead(c, head, rest, deadline, why);
    if (wait == Wait::Ready) {
        why = checkAnswer(head, key, protocols);
        if (!why.empty())
            wait = Wait::Stopped;
    }
    if (wait != Wait::Ready) {
        channel->closeCode.store(kCloseAbnormal);
        if (c.stop.load() == int(Stop::Abort))
            return;
        if (c.stop.load() == int(Stop::Graceful)) {
            finish(nullptr, std::string());
            return;
        }
        ErrorCode error = wait == Wait::TimedOut ? ErrorCode::TIME_OUT : ErrorCode::CONNECTION_FAILURE;
        finish(&error, why, wait);
        return;
    }

    {
        std::lock_guard<std::mutex> lock(c.writeMutex);
        c.writable = c.stop.load() == int(Stop::None);
    }
    if (c.writable) {
        // close() may have made it CLOSING since.
        int connecting = int(State::CONNECTING);
        channel->readyState.compare_exchange_strong(connecting, int(State::OPEN));
        channel->post(Notice{Notice::Open, std::string(), false, ErrorCode::UNKNOWN});
    }

    Reader& r = *reader;
    FrameParser& parser = r.parser;
    Clock::time_point closeDeadline = Clock::time_point::max();
    auto onFrame = [&](FrameEvent& event) { handleFrame(r, c, *channel, event); };

    ErrorCode error = ErrorCode::CONNECTION_FAILURE;
    std::string failure;
    bool stopped = false;
    if (!rest.empty()) {
        std::lock_guard<std::mutex> lock(r.mutex);
        parser.feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), onFrame);
    }

    while (!stopped && failure.empty()) {
        const int stop = c.stop.load();
        if (stop == int(Stop::Abort)) {
            std::lock_guard<std::mutex> lock(c.writeMutex);
            queueClose(c, kCloseGoingAway, std::string());
            c.flushLocked();
            return;
        }
        bool pending;
        {
            // The main thread queues the answer to the server's close frame
            // when it reads that frame itself: closeSent is read under the lock.
            std::lock_guard<std::mutex> lock(c.writeMutex);
            if (stop == int(Stop::Graceful))
                queueClose(c, kCloseNormal, std::string());
            if (c.closeSent && closeDeadline == Clock::time_point::max())
                closeDeadline = Clock::now() + std::chrono::milliseconds(closeTimeoutMs);
            if (c.overflowed) {
                // A peer that sends but never reads (pings, say) must not
                // make the queue grow for ever.
                failure = "more than " + std::to_string(c.maxWaiting) + " bytes wait to be sent";
                break;
            }
            if (c.flushLocked() == Io::Failed) {
                // After the server's close frame the server may well be gone.
                if (!r.closeReceived)
                    failure = "the connection failed while sending";
                break;
            }
            pending = c.outboxSent < c.outbox.size();
        }
        {
            std::lock_guard<std::mutex> readLock(r.mutex);
            if (r.closeReceived && !pending)
                break; // both close frames are through
            if (parser.failed()) {
                failure = std::string("protocol error: ") + parser.failureReason();
                error = ErrorCode::UNKNOWN;
                std::lock_guard<std::mutex> lock(c.writeMutex);
                queueClose(c, parser.failure(), parser.failureReason());
                c.flushLocked();
                break;
            }
        }
        if (Clock::now() >= closeDeadline)
            break;

        // Once closing, the worker reads the server's answer itself. While
        // the game has not taken what came, nothing is read: the server's
        // sends wait in the network buffers instead of this process.
        const bool mainReads = c.ssl == nullptr && stop == int(Stop::None) && r.mainThreadReads();
        const bool workerReads = !mainReads && !channel->full.load();
        short events = workerReads ? POLLIN : 0;
        if (pending || c.readWantsWrite)
            events |= POLLOUT;
        // Not watched while nothing is asked of it and the game has not taken
        // what came: a reset would be reported to every poll, a spin until
        // the game takes some (then the wake comes).
        const bool watched = events != 0 || !channel->full.load();
        pollfd fds[2] = {{watched ? c.fd : -1, events, 0}, {c.wakeFd, POLLIN, 0}};
        int timeout = closeDeadline == Clock::time_point::max() ? -1 : millisecondsUntil(closeDeadline);
        if (mainReads && (timeout < 0 || timeout > int(Reader::kPumpGrace.count())))
            timeout = int(Reader::kPumpGrace.count());
        // TLS may hold decrypted bytes that poll cannot see.
        const bool buffered = workerReads && c.hasBuffered();
        if (buffered)
            timeout = 0;
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            failure = "poll failed";
            break;
        }
        if (fds[1].revents)
            c.clearWake();
        if (buffered || fds[0].revents & (POLLIN | POLLHUP | POLLERR)
            || (c.readWantsWrite && (fds[0].revents & POLLOUT))) {
            c.readWantsWrite = false;
            std::lock_guard<std::mutex> readLock(r.mutex);
            // Bounded, so that a flooding peer cannot starve the writes.
            for (size_t budget = 0; budget < WebSocket::kWorkerReadPerPass && !parser.failed() && !r.overflowed;) {
                const size_t limit = r.readLimit(channel->messageRoom());
                if (limit == 0)
                    break;
                size_t got = 0;
                const Io io = c.readSome(r.buffer.data(), limit, got);
                if (io == Io::Ok) {
                    budget += got;
                    if (!r.closeReceived)
                        parser.feed(r.buffer.data(), got, onFrame);
                    // A short read emptied a plain socket: poll tells of more
                    // without a read that only says EAGAIN. TLS may hold
                    // decrypted bytes back, so it reads on.
                    if (got < limit && c.ssl == nullptr)
                        break;
                    continue;
                }
                if (io == Io::WouldBlock)
                    break;
                if (!r.closeReceived && (io == Io::Reset || r.resetSeen)) {
                    // The kernel drops what the peer had sent and nothing had read yet.
                    failure = "the server reset the connection; what it sent that was not read yet is lost";
                } else if (!r.closeReceived) {
                    failure = parser.midMessage() ? "the server ended the connection in the middle of a frame"
                                                  : "the server ended the connection without a close frame";
                } else {
                    stopped = true;
                }
                break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> readLock(r.mutex);
        if (!r.closeReceived)
            channel->closeCode.store(kCloseAbnormal);
    }
    if (!failure.empty() && c.stop.load() == int(Stop::None)) {
        finish(&error, failure);
        return;
    }
    finish(nullptr, std::string());
}

} // namespace network
} // namespace cocos2d
