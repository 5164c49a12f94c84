// The workers of HttpClient and HTTPRequest: a task never waits behind busy
// ones below the bound, waits in order past it (said once), and idle extra
// threads end, also while tasks trickle in. Counted in the pool's own
// threads, whatever other threads of the process do meanwhile.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/network/TransferWorkers.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using cocos2d::network::TransferWorkers;

namespace {

// Tasks that note their start and the thread running them, and stay busy
// until let go, each alone or all at once, as slow transfers do.
class BlockingTasks
{
public:
    // Declared after the workers: lets the tasks go before the workers are
    // joined, whatever assertion ended the test.
    struct ReleasedAtEnd
    {
        BlockingTasks& tasks;
        ~ReleasedAtEnd() { tasks.releaseAll(); }
    };

    std::function<void()> task(int number)
    {
        return [this, number] {
            std::unique_lock<std::mutex> lock(_mutex);
            _started.push_back(number);
            _threads.insert(static_cast<pid_t>(::syscall(SYS_gettid)));
            _changed.notify_all();
            _changed.wait(lock, [this, number] { return _all || _released.count(number) != 0; });
        };
    }
    void release(int number)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _released.insert(number);
        _changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _all = true;
        _changed.notify_all();
    }
    // True once `count` tasks have started.
    bool waitStarted(size_t count)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _started.size() >= count; });
    }
    std::vector<int> started()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _started;
    }
    // Of the threads that ran the tasks, those still running.
    size_t threadsRunning()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        size_t running = 0;
        struct stat info;
        for (pid_t thread : _threads)
            running += ::stat(("/proc/self/task/" + std::to_string(thread)).c_str(), &info) == 0 ? 1 : 0;
        return running;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<int> _started;
    std::set<pid_t> _threads;
    std::set<int> _released;
    bool _all = false;
};

} // namespace

TEST(TransferWorkersTest, EveryTaskStartsAtOnceWhileBelowTheBound)
{
    BlockingTasks tasks;
    TransferWorkers workers("Test", 16, 2);
    BlockingTasks::ReleasedAtEnd releasedAtEnd{tasks};
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(workers.run(tasks.task(i)));
    // Each busy worker leaves the next task to a new one.
    EXPECT_TRUE(tasks.waitStarted(12)) << tasks.started().size();
    EXPECT_EQ(workers.threadCount(), 12u);
    EXPECT_EQ(tasks.threadsRunning(), 12u);
}

// Past the bound a task waits; the one worker let go takes the first that
// waits, so each task is let go before the next waiting one can start.
TEST(TransferWorkersTest, PastTheBoundTasksWaitInOrderAndThatIsSaidOnce)
{
    LogCapture log;
    BlockingTasks tasks;
    TransferWorkers workers("Test", 3, 1);
    BlockingTasks::ReleasedAtEnd releasedAtEnd{tasks};
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(workers.run(tasks.task(i)));
    ASSERT_TRUE(tasks.waitStarted(3));
    EXPECT_EQ(workers.threadCount(), 3u);
    std::vector<int> first = tasks.started();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    const std::string line = "-----Test: 3 transfers run at once, the most there are workers for; later ones wait "
                             "for one to end----";
    int said = 0;
    for (const std::string& logged : log.lines())
        said += logged.find(line) != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1);
    for (int next = 4; next <= 6; ++next) {
        tasks.release(next - 3);
        ASSERT_TRUE(tasks.waitStarted(size_t(next)));
        EXPECT_EQ(tasks.started().back(), next);
    }
    EXPECT_EQ(workers.threadCount(), 3u);
}

TEST(TransferWorkersTest, IdleExtraWorkersEndAndStopJoinsTheRest)
{
    BlockingTasks tasks;
    TransferWorkers workers("Test", 16, 2, std::chrono::milliseconds(50));
    BlockingTasks::ReleasedAtEnd releasedAtEnd{tasks};
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(workers.run(tasks.task(i)));
    ASSERT_TRUE(tasks.waitStarted(10));
    tasks.releaseAll();
    EXPECT_TRUE(waitUntil([&] { return workers.threadCount() == 2; })) << workers.threadCount();
    EXPECT_TRUE(waitUntil([&] { return tasks.threadsRunning() == 2; })) << tasks.threadsRunning();
    // The kept ones still run what comes.
    BlockingTasks later;
    BlockingTasks::ReleasedAtEnd laterReleasedAtEnd{later};
    ASSERT_TRUE(workers.run(later.task(1)));
    EXPECT_TRUE(later.waitStarted(1));
    later.releaseAll();
    workers.stop();
    EXPECT_EQ(workers.threadCount(), 0u);
    EXPECT_EQ(tasks.threadsRunning(), 0u);
    EXPECT_EQ(later.threadsRunning(), 0u);
}

// Quick tasks coming one by one, far more often than the idle time, after a
// burst: the worker idle the shortest time takes each, and the others end,
// within the idle time and a margin counted in the trickle's tasks. Each
// task has run before the next comes, so one worker could serve them all.
TEST(TransferWorkersTest, IdleExtraWorkersEndWhileTasksTrickleIn)
{
    constexpr size_t kWorkers = 16;
    constexpr size_t kKept = 4;
    constexpr auto kIdleLimit = std::chrono::milliseconds(300);
    constexpr auto kPace = std::chrono::milliseconds(5);
    constexpr int kTicksIdle = kIdleLimit / kPace;
    constexpr int kTicksMargin = std::chrono::seconds(3) / kPace;
    BlockingTasks burst;
    std::atomic<int> ran{0}; // outlives the workers, which the trickle's tasks count on
    TransferWorkers workers("Test", kWorkers, kKept, kIdleLimit);
    BlockingTasks::ReleasedAtEnd releasedAtEnd{burst};
    for (int i = 1; i <= int(kWorkers); ++i)
        ASSERT_TRUE(workers.run(burst.task(i)));
    ASSERT_TRUE(burst.waitStarted(kWorkers));
    EXPECT_EQ(workers.threadCount(), kWorkers);
    burst.releaseAll();
    int sent = 0;
    while (workers.threadCount() > kKept && sent < kTicksIdle + kTicksMargin) {
        ASSERT_TRUE(workers.run([&ran] { ++ran; }));
        ++sent;
        ASSERT_TRUE(waitUntil([&] { return ran.load() == sent; }, std::chrono::seconds(10),
                              std::chrono::milliseconds(1)));
        std::this_thread::sleep_for(kPace);
    }
    EXPECT_EQ(workers.threadCount(), kKept) << "after " << sent << " tasks of the trickle";
    EXPECT_TRUE(waitUntil([&] { return burst.threadsRunning() <= kKept; })) << burst.threadsRunning();
}
