/*
 * Runs tasks on a bounded set of threads that are started on demand. `run` gives a task to an idle
 * worker, else to a new thread, else to a queue that workers empty before they go idle. A worker
 * idle past the limit ends if more than the kept number exist; it parks its thread object in
 * `_retired`, to be joined by a later `run` or `stop`. One mutex guards the lists, the flags and
 * each worker's task slot.
 */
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

// False means that no thread could be started and none exists to take the task later; the task is
// then dropped unrun, and the caller must deal with that.
bool TransferWorkers::run(std::function<void()> task)
{
    // Before the lock below, since it takes the same mutex itself.
    joinRetired();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // An idle worker implies an empty queue, so the new task overtakes nothing.
        if (!_idle.empty()) {
            // The one idle the shortest time: the longer idle ones may end.
            Worker* worker = _idle.back();
            _idle.pop_back();
            worker->task = std::move(task);
            worker->wake.notify_one();
            return true;
        }
        if (_workers.size() < _maxThreads) {
            auto worker = std::make_unique<Worker>();
            worker->task = std::move(task);
            try {
                // The new thread first waits for `_mutex`, held here, so it is listed in
                // `_workers` before its loop looks at anything.
                worker->thread = std::thread(&TransferWorkers::loop, this, worker.get());
            } catch (const std::system_error&) {
                if (_workers.empty())
                    return false;
                // Threads already running take the task in their turn.
                _tasks.push_back(std::move(worker->task));
                return true;
            }
            _workers.push_back(std::move(worker));
            return true;
        }
        _tasks.push_back(std::move(task));
        if (_saidFull)
            return true;
        // The message is logged once in the pool's life, and after the lock is released.
        _saidFull = true;
    }
    log("-----%s: %zu transfers run at once, the most there are workers for; later ones wait for one to "
        "end----",
        _owner.c_str(), _maxThreads);
    return true;
}

// Waits for running and queued tasks alike, as workers look at the queue before the stop flag. Not
// to be called from a task: its worker would have to join itself.
void TransferWorkers::stop()
{
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _idle.clear();
        workers.swap(_workers);
        for (const auto& worker : workers)
            worker->wake.notify_one();
    }
    // Joined without the lock, which the workers need in order to finish.
    for (const auto& worker : workers)
        worker->thread.join();
    joinRetired();
    std::lock_guard<std::mutex> lock(_mutex);
    // The pool can be used again: a later `run` starts new threads.
    _stopping = false;
}

size_t TransferWorkers::threadCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _workers.size();
}

void TransferWorkers::setIdleLimit(std::chrono::milliseconds idleLimit)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _idleLimit = idleLimit;
    // Idle ones measure their wait again against the new limit.
    for (Worker* worker : _idle)
        worker->wake.notify_one();
}

// Called with `_mutex` held. A thread cannot join itself, so its Worker moves to `_retired`, which
// keeps it alive until another thread joins it.
void TransferWorkers::retire(Worker* worker)
{
    // Not found when stop() has taken every worker to join it.
    auto it = std::find_if(_workers.begin(), _workers.end(),
                           [worker](const std::unique_ptr<Worker>& each) { return each.get() == worker; });
    if (it == _workers.end())
        return;
    _retired.push_back(std::move(*it));
    _workers.erase(it);
}

void TransferWorkers::joinRetired()
{
    std::vector<std::unique_ptr<Worker>> retired;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        retired.swap(_retired);
    }
    // Each has left its loop already, or is about to.
    for (const auto& worker : retired)
        worker->thread.join();
}

void TransferWorkers::loop(Worker* worker)
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        if (!worker->task) {
            if (!_tasks.empty()) {
                worker->task = std::move(_tasks.front());
                _tasks.pop_front();
            } else if (_stopping) {
                retire(worker);
                return; // nothing left to run
            } else {
                _idle.push_back(worker);
                auto idleSince = std::chrono::steady_clock::now();
                while (!worker->task && !_stopping) {
                    // The deadline counts from `idleSince`, so a spurious wake does not prolong
                    // the wait, while a changed `_idleLimit` is picked up on the next pass.
                    if (worker->wake.wait_until(lock, idleSince + _idleLimit) != std::cv_status::timeout
                        || worker->task || _stopping)
                        continue;
                    // With 8 kept and 9 existing, the first to time out ends; the next sees 8 and
                    // stays. Busy workers count too.
                    if (_workers.size() > _keptThreads) {
                        _idle.erase(std::find(_idle.begin(), _idle.end(), worker));
                        retire(worker);
                        return;
                    }
                    idleSince = std::chrono::steady_clock::now(); // a kept one waits on
                }
                // run() took it off the idle ones with the task, stop() with them all.
                continue;
            }
        }
        std::function<void()> task = std::move(worker->task);
        // A moved-from std::function has an unspecified state, and the loop takes a non-empty slot
        // for a new task.
        worker->task = nullptr;
        // Tasks run unlocked, so others can start or queue work meanwhile.
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the next wait
        lock.lock();
    }
}

} // namespace network
} // namespace cocos2d
