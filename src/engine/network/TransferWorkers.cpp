#include "engine/network/TransferWorkers.h"

#include <system_error>
#include <utility>

namespace cocos2d {
namespace network {

TransferWorkers::TransferWorkers(size_t maxThreads) : _maxThreads(maxThreads > 0 ? maxThreads : 1)
{
}

TransferWorkers::~TransferWorkers()
{
    stop();
}

bool TransferWorkers::run(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _tasks.push_back(std::move(task));
        if (_idle < _tasks.size() && _threads.size() < _maxThreads) {
            try {
                _threads.emplace_back(&TransferWorkers::loop, this);
            } catch (const std::system_error&) {
                // Threads already running take the task in their turn.
                if (_threads.empty()) {
                    _tasks.pop_back();
                    return false;
                }
            }
        }
    }
    _wake.notify_one();
    return true;
}

void TransferWorkers::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        threads.swap(_threads);
    }
    _wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = false;
    _idle = 0;
}

size_t TransferWorkers::threadCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _threads.size();
}

void TransferWorkers::loop()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        ++_idle;
        _wake.wait(lock, [this] { return _stopping || !_tasks.empty(); });
        --_idle;
        if (_tasks.empty())
            return; // stopping, and nothing left to run
        std::function<void()> task = std::move(_tasks.front());
        _tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the next wait
        lock.lock();
    }
}

} // namespace network
} // namespace cocos2d
