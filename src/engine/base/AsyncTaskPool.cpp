#include "engine/base/AsyncTaskPool.h"

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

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
    for (Worker& worker : _workers)
        worker.thread.join();
}

void AsyncTaskPool::stopTasks(TaskType type)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE))
        return;
    Worker& worker = _workers[index];
    std::lock_guard<std::mutex> lock(worker.mutex);
    worker.queue.clear();
    ++worker.generation;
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
}

void AsyncTaskPool::run(Worker* worker)
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(worker->mutex);
            worker->wake.wait(lock, [worker] { return worker->quit || !worker->queue.empty(); });
            if (worker->quit)
                return;
            task = std::move(worker->queue.front());
            worker->queue.pop_front();
        }
        if (task.work)
            task.work();
        std::lock_guard<std::mutex> lock(worker->mutex);
        if (worker->quit || task.generation != worker->generation || !task.callback)
            continue;
        auto callback = task.callback;
        void* param = task.callbackParam;
        Director::getInstance()->getScheduler()->performFunctionInCocosThread([callback, param] { callback(param); });
    }
}

} // namespace cocos2d
