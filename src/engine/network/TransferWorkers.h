#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
// the first `keptThreads` ends once it has had nothing to run for
// `idleLimit`.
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

private:
    void loop();
    // Under _mutex: the thread calling leaves the running set, to be joined.
    void retire();
    void joinRetired();

    const std::string _owner;
    const size_t _maxThreads;
    const size_t _keptThreads;
    const std::chrono::milliseconds _idleLimit;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    std::vector<std::thread> _threads;
    std::vector<std::thread> _retired; // ended idle, not joined yet
    size_t _idle = 0;
    bool _stopping = false;
    bool _saidFull = false;
};

} // namespace network
} // namespace cocos2d
