#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cocos2d {
namespace network {

// Runs tasks on at most a fixed number of threads, started as work arrives
// and kept until stop(); tasks beyond them wait their turn in order. A
// thread per transfer would let a burst of requests start hundreds of
// threads.
class TransferWorkers
{
public:
    explicit TransferWorkers(size_t maxThreads);
    // Stops and joins.
    ~TransferWorkers();
    TransferWorkers(const TransferWorkers&) = delete;
    TransferWorkers& operator=(const TransferWorkers&) = delete;

    // False when no thread could be started to run the task (it is dropped).
    bool run(std::function<void()> task);
    // Lets the queued tasks run (their owners make them end at once), then
    // joins every thread. Later tasks start new threads.
    void stop();
    size_t threadCount() const;

private:
    void loop();

    const size_t _maxThreads;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    std::vector<std::thread> _threads;
    size_t _idle = 0;
    bool _stopping = false;
};

} // namespace network
} // namespace cocos2d
