#include "engine/network/TransferWorkers.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/base/Log.h"

namespace cocos2d {
namespace network {

TransferWorkers::TransferWorkers(const char* owner, size_t maxThreads, size_t keptThreads,
                                 std::chrono::milliseconds idleLimit)
    : _owner(owner ? owner : "")
    , _maxThreads(maxThreads > 0 ? maxThreads : 1)
    , _keptThreads(keptThreads)
    , _idleLimit(idleLimit)
{
}

TransferWorkers::~TransferWorkers()
{
    stop();
}

bool TransferWorkers::run(std::function<void()> task)
{
    joinRetired();
    bool sayFull = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _tasks.push_back(std::move(task));
        if (_idle < _tasks.size()) {
            if (_threads.size() < _maxThreads) {
                try {
                    _threads.emplace_back(&TransferWorkers::loop, this);
                } catch (const std::system_error&) {
                    // Threads already running take the task in their turn.
                    if (_threads.empty()) {
                        _tasks.pop_back();
                        return false;
                    }
                }
            } else if (!_saidFull) {
                _saidFull = sayFull = true;
            }
        }
    }
    _wake.notify_one();
    if (sayFull)
        log("-----%s: %zu transfers run at once, the most there are workers for; later ones wait for one to "
            "end----",
            _owner.c_str(), _maxThreads);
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
    joinRetired();
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = false;
    _idle = 0;
}

size_t TransferWorkers::threadCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _threads.size();
}

void TransferWorkers::retire()
{
    // Not found when stop() has taken every thread to join it.
    const std::thread::id self = std::this_thread::get_id();
    auto it = std::find_if(_threads.begin(), _threads.end(),
                           [self](const std::thread& thread) { return thread.get_id() == self; });
    if (it == _threads.end())
        return;
    _retired.push_back(std::move(*it));
    _threads.erase(it);
}

void TransferWorkers::joinRetired()
{
    std::vector<std::thread> retired;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        retired.swap(_retired);
    }
    // Each has left its loop already, or is about to.
    for (std::thread& thread : retired)
        thread.join();
}

void TransferWorkers::loop()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        ++_idle;
        const bool woken = _wake.wait_for(lock, _idleLimit, [this] { return _stopping || !_tasks.empty(); });
        --_idle;
        if (_tasks.empty()) {
            if (_stopping)
                return; // nothing left to run
            if (!woken && _threads.size() > _keptThreads) {
                retire();
                return;
            }
            continue;
        }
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
