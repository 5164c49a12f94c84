#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/network/TransferWorkers.h"

namespace cocos2d {

class Scheduler;

namespace network {

// Runs HTTP(S) transfers with libcurl: queued ones on one worker thread, in
// the order they were sent, immediate ones each on a worker of its own (up to
// kImmediateWorkers at once, see TransferWorkers).
// Each response goes to its request's callback on the main thread, through
// the scheduler of the director that was current when a request was last
// sent (a director made again brings a new scheduler). Only http and https
// are spoken, certificates and host names are verified, and redirects stay
// within the two schemes.
class HttpClient
{
public:
    // Main thread.
    static HttpClient* getInstance();
    // Aborts a running transfer, drops queued requests and responses not yet
    // delivered (their callbacks are let go uncalled), and joins the worker.
    // Harmless without an instance.
    static void destroyInstance();

    // Queues the request (retained until its response is delivered).
    void send(HttpRequest* request);
    // Runs the request beside the queue, at once while fewer than
    // kImmediateWorkers immediate transfers run, else when one ends.
    void sendImmediate(HttpRequest* request);

    static constexpr size_t kImmediateWorkers = 64;
    // Workers kept while idle; the others end after TransferWorkers::kIdleLimit.
    static constexpr size_t kKeptWorkers = 8;
    // The immediate transfers' workers running now, busy or idle.
    size_t immediateWorkerCount() const { return _immediates.threadCount(); }
    // How long an idle worker past the kept ones waits for a transfer before
    // it ends (TransferWorkers::kIdleLimit unless set).
    void setWorkersIdleLimit(std::chrono::milliseconds idleLimit) { _immediates.setIdleLimit(idleLimit); }

    // A method name a request line can carry (one token of RFC 9110): the
    // only names sent for requests of no known type.
    static bool isMethodName(const std::string& name);

    // Seconds; the read time-out bounds the whole transfer.
    void setTimeoutForConnect(int seconds) { _timeoutForConnect.store(seconds); }
    int getTimeoutForConnect() const { return _timeoutForConnect.load(); }
    void setTimeoutForRead(int seconds) { _timeoutForRead.store(seconds); }
    int getTimeoutForRead() const { return _timeoutForRead.load(); }

    // A CA bundle in place of the system's; "" for the system's.
    void setSSLVerification(const std::string& caFile);

    // Aborts the transfers and joins the workers, for good: the destructor
    // and the program's end.
    void stopWorkers();

    ~HttpClient();

private:
    struct Outbox;

    HttpClient();
    void workerLoop();
    void perform(HttpResponse* response);
    // Hands the response to the main thread, one function an answer.
    void deliverLater(HttpResponse* response);
    // Under _mutex and the outbox's: queues the delivery of one answer.
    void handOver(uint64_t ticket, size_t cost);
    // Main thread: deliveries go to the current director's scheduler from
    // now on, and answers waiting for an earlier one follow.
    void followCurrentScheduler();
    static void deliver(const std::shared_ptr<Outbox>& outbox, uint64_t ticket);

    Scheduler* _scheduler; // under _mutex; retained
    // Answers waiting for the main thread; shared with the calls queued on
    // schedulers, which find it closed once the client is gone.
    std::shared_ptr<Outbox> _outbox;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<HttpResponse*> _pending;
    bool _stopping = false;
    std::atomic<bool> _abort{false};
    std::thread _worker;
    TransferWorkers _immediates{"HttpClient", kImmediateWorkers, kKeptWorkers};

    std::atomic<int> _timeoutForConnect{30};
    std::atomic<int> _timeoutForRead{60};
    std::string _caFile;
};

} // namespace network
} // namespace cocos2d
