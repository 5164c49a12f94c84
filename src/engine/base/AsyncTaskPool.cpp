/*
 * Runs background work on one thread per task kind and hands each finished task's callback to the
 * main thread. enqueue puts a task in its kind's queue and wakes run, which does the work unlocked
 * and then, under the worker's mutex, either passes the callback on or parks it in dropped. Parked
 * callbacks are destroyed by a later enqueue or stopTasks of the same kind, or by the destructor.
 */
#include "engine/base/AsyncTaskPool.h"

#include "engine/base/EngineServices.h"

namespace cocos2d {

namespace {
AsyncTaskPool* s_pool = nullptr;
} // namespace

AsyncTaskPool* AsyncTaskPool::getInstance()
{
    if (!s_pool)
        s_pool = new AsyncTaskPool();
    return s_pool;
}

void AsyncTaskPool::destoryInstance()
{
    delete s_pool;
    s_pool = nullptr;
}

AsyncTaskPool::AsyncTaskPool()
{
    for (Worker& worker : _workers)
        worker.thread = std::thread(&AsyncTaskPool::run, &worker);
}

AsyncTaskPool::~AsyncTaskPool()
{
    for (Worker& worker : _workers) {
        {
            std::lock_guard<std::mutex> lock(worker.mutex);
            worker.quit = true;
            worker.queue.clear();
        }
        worker.wake.notify_all();
    }
    // Joined only after all workers were told to quit, so their last tasks finish side by side. A
    // running task may still park its callback, so dropped is cleared after the join.
    for (Worker& worker : _workers) {
        worker.thread.join();
        worker.dropped.clear();
    }
}

void AsyncTaskPool::freeDropped(Worker& worker)
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        dropped.swap(worker.dropped);
    }
}

void AsyncTaskPool::stopTasks(TaskType type)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE))
        return;
    Worker& worker = _workers[index];
    // Declared outside the locked block, so the captures of queued tasks are destroyed once the
    // mutex is free.
    std::deque<Task> queued;
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        queued.swap(worker.queue);
        // A task queued at generation 4 and still running finds 5 here when it ends, so its
        // callback is parked, not delivered.
        ++worker.generation;
    }
    freeDropped(worker);
}

void AsyncTaskPool::cancelDeliveries()
{
    if (!s_pool)
        return;
    for (int type = 0; type < static_cast<int>(TaskType::TASK_MAX_TYPE); ++type)
        s_pool->stopTasks(static_cast<TaskType>(type));
}

void AsyncTaskPool::enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam,
                            const std::function<void()>& task)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE))
        return;
    Worker& worker = _workers[index];
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.queue.push_back({task, callback, callbackParam, worker.generation});
    }
    worker.wake.notify_one();
    freeDropped(worker);
}

void AsyncTaskPool::run(Worker* worker)
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(worker->mutex);
            // The predicate is tested before sleeping, so a task queued while the worker was busy
            // is not missed.
            worker->wake.wait(lock, [worker] { return worker->quit || !worker->queue.empty(); });
            if (worker->quit)
                return;
            task = std::move(worker->queue.front());
            worker->queue.pop_front();
        }
        if (task.work)
            task.work();
        task.work = nullptr;
        // Handed over under the lock: once stopTasks holds it, no older
        // callback can still be on its way to the main thread.
        std::lock_guard<std::mutex> lock(worker->mutex);
        std::function<void()> delivery = [callback = std::move(task.callback), param = task.callbackParam] {
            if (callback)
                callback(param);
        };
        // Dropped, or no director to deliver to: the main thread frees it later.
        if (worker->quit || task.generation != worker->generation || !services::runOnMainThread(std::move(delivery)))
            worker->dropped.push_back(std::move(delivery));
    }
}

} // namespace cocos2d
