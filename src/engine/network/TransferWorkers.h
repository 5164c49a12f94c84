#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cocos2d {
namespace network {

// Runs each task at once on a thread of its own: a new thread is started
// whenever every thread is busy, so a quick transfer never waits behind slow
// ones. Past `maxThreads` running at once (a burst of hundreds of requests),
// tasks wait their turn in order, said once in a log line. A thread beyond
// the first `keptThreads` ends once it has had nothing to run for the idle
// limit. A task goes to the thread that became idle last, so requests that
// trickle in keep reusing the same few threads and the others do end.
class TransferWorkers
{
public:
    // `owner` names the workers in the log line ("HttpClient").
    TransferWorkers(const char* owner, size_t maxThreads, size_t keptThreads,
                    std::chrono::milliseconds idleLimit = kIdleLimit);
    // Stops and joins.
    ~TransferWorkers();
    TransferWorkers(const TransferWorkers&) = delete;
    TransferWorkers& operator=(const TransferWorkers&) = delete;

    static constexpr std::chrono::milliseconds kIdleLimit{30000};

    // False when no thread could be started to run the task (it is dropped).
    bool run(std::function<void()> task);
    // Lets the queued tasks run (their owners make them end at once), then
    // joins every thread. Later tasks start new threads.
    void stop();
    // Threads running now, busy or idle.
    size_t threadCount() const;
    // How long an extra thread stays idle before it ends; counted from the
    // start of each idle wait, so a new limit holds for the waits after it.
    void setIdleLimit(std::chrono::milliseconds idleLimit);

private:
    struct Worker
    {
        std::thread thread;
        std::condition_variable wake;
        std::function<void()> task; // handed over by run() while it is idle
    };

    void loop(Worker* worker);
    // Under _mutex: the worker calling leaves the running set, to be joined.
    void retire(Worker* worker);
    void joinRetired();

    const std::string _owner;
    const size_t _maxThreads;
    const size_t _keptThreads;
    mutable std::mutex _mutex;
    std::chrono::milliseconds _idleLimit;
    std::deque<std::function<void()>> _tasks; // waiting for a worker, past the bound
    std::vector<std::unique_ptr<Worker>> _workers;
    std::vector<Worker*> _idle; // the last to become idle at the back
    std::vector<std::unique_ptr<Worker>> _retired; // ended, not joined yet
    bool _stopping = false;
    bool _saidFull = false;
};

} // namespace network
} // namespace cocos2d
