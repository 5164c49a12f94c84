#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cocos2d {

// Background tasks by kind, one worker thread per kind. A task runs on its
// worker; its callback then runs on the main thread in a later frame (through
// the director's scheduler), with the parameter given at enqueue. Callbacks
// are only ever run or destroyed on the main thread, never on a worker.
class AsyncTaskPool
{
public:
    enum class TaskType
    {
        TASK_IO,
        TASK_NETWORK,
        TASK_OTHER,
        TASK_MAX_TYPE
    };
    using TaskCallBack = std::function<void(void*)>;

    static AsyncTaskPool* getInstance();
    // Waits for the tasks in flight, drops the queued ones. (The engine's spelling.)
    static void destoryInstance();

    // Drops the queued tasks of that kind; a running one finishes, its callback is not called.
    void stopTasks(TaskType type);
    // Main thread, when the director goes: every task queued or running now
    // is dropped as by stopTasks, of every kind, so no callback of work
    // started for that director is delivered. Nothing when there is no pool.
    static void cancelDeliveries();
    void enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam, const std::function<void()>& task);

    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

private:
    struct Task
    {
        std::function<void()> work;
        TaskCallBack callback;
        void* callbackParam;
        unsigned generation;
    };
    struct Worker
    {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> queue;
        unsigned generation = 0; // raised by stopTasks: callbacks of older tasks are dropped
        bool quit = false;
        // Finished tasks whose callbacks were dropped: destroyed by the main
        // thread, which is where what a callback holds may be released.
        std::deque<std::function<void()>> dropped;
    };

    AsyncTaskPool();
    ~AsyncTaskPool();
    static void run(Worker* worker);
    // Main thread: destroys the dropped tasks.
    static void freeDropped(Worker& worker);

    Worker _workers[static_cast<int>(TaskType::TASK_MAX_TYPE)];
};

} // namespace cocos2d
