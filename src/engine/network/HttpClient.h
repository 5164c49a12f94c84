#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"

namespace cocos2d {

class Scheduler;

namespace network {

// Runs HTTP(S) transfers with libcurl on one worker thread, in the order they
// were sent, and delivers each response to its request's callback on the main
// thread through the director's scheduler. Only http and https are spoken,
// certificates and host names are verified, and redirects stay within the two
// schemes.
class HttpClient
{
public:
    // Main thread.
    static HttpClient* getInstance();
    // Aborts a running transfer, drops queued requests and responses not yet
    // delivered, and joins the worker. Harmless without an instance.
    static void destroyInstance();

    // Queues the request (retained until its response is delivered).
    void send(HttpRequest* request);
    // Runs the request at once on a thread of its own, beside the queue.
    void sendImmediate(HttpRequest* request);

    // Seconds; the read time-out bounds the whole transfer.
    void setTimeoutForConnect(int seconds) { _timeoutForConnect.store(seconds); }
    int getTimeoutForConnect() const { return _timeoutForConnect.load(); }
    void setTimeoutForRead(int seconds) { _timeoutForRead.store(seconds); }
    int getTimeoutForRead() const { return _timeoutForRead.load(); }

    // A CA bundle in place of the system's; "" for the system's.
    void setSSLVerification(const std::string& caFile);

    ~HttpClient();

private:
    struct Delivery;

    HttpClient();
    void workerLoop();
    void perform(HttpResponse* response);
    // Hands the response to the main thread.
    void deliverLater(HttpResponse* response);

    struct Immediate
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Scheduler* _scheduler;
    // Shared with deliveries still queued on the scheduler; false once the
    // client is gone, so they drop their response instead of calling back.
    std::shared_ptr<bool> _alive;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<HttpResponse*> _pending;
    bool _stopping = false;
    std::atomic<bool> _abort{false};
    std::thread _worker;
    std::vector<Immediate> _immediates; // under _mutex

    std::atomic<int> _timeoutForConnect{30};
    std::atomic<int> _timeoutForRead{60};
    std::string _caFile;
};

} // namespace network
} // namespace cocos2d
