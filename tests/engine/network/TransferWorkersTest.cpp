// The workers of HttpClient and HTTPRequest: a task never waits behind busy
// ones below the bound, waits in order past it (said once), and idle extra
// threads end.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/network/TransferWorkers.h"
#include "support/LogCapture.h"
#include "support/ProcessThreads.h"
#include "support/WaitUntil.h"

using cocos2d::network::TransferWorkers;

namespace {

// Tasks that note their start and stay busy until let go, as slow transfers do.
class BlockingTasks
{
public:
    // Declared after the workers: lets the tasks go before the workers are
    // joined, whatever assertion ended the test.
    struct ReleasedAtEnd
    {
        BlockingTasks& tasks;
        ~ReleasedAtEnd() { tasks.release(); }
    };

    std::function<void()> task(int number)
    {
        return [this, number] {
            std::unique_lock<std::mutex> lock(_mutex);
            _started.push_back(number);
            _changed.notify_all();
            _changed.wait(lock, [this] { return _released; });
        };
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _released = true;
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

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<int> _started;
    bool _released = false;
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
    tasks.release();
}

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
    const std::string line = "-----Test: 3 transfers run at once, the most there are workers for; later ones wait "
                             "for one to end----";
    int said = 0;
    for (const std::string& logged : log.lines())
        said += logged.find(line) != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1);
    tasks.release();
    ASSERT_TRUE(tasks.waitStarted(6));
    const std::vector<int> started = tasks.started();
    EXPECT_EQ(std::vector<int>(started.begin() + 3, started.end()), (std::vector<int>{4, 5, 6}));
}

TEST(TransferWorkersTest, IdleExtraWorkersEndAndStopJoinsTheRest)
{
    const int threadsBefore = ProcessThreadCount();
    {
        BlockingTasks tasks;
        TransferWorkers workers("Test", 16, 2, std::chrono::milliseconds(50));
        BlockingTasks::ReleasedAtEnd releasedAtEnd{tasks};
        for (int i = 1; i <= 10; ++i)
            ASSERT_TRUE(workers.run(tasks.task(i)));
        ASSERT_TRUE(tasks.waitStarted(10));
        tasks.release();
        EXPECT_TRUE(waitUntil([&] { return workers.threadCount() == 2; })) << workers.threadCount();
        EXPECT_TRUE(waitUntil([&] { return ProcessThreadCount() == threadsBefore + 2; })) << ProcessThreadCount();
        // The kept ones still run what comes.
        BlockingTasks later;
        BlockingTasks::ReleasedAtEnd laterReleasedAtEnd{later};
        ASSERT_TRUE(workers.run(later.task(1)));
        EXPECT_TRUE(later.waitStarted(1));
        later.release();
        workers.stop();
        EXPECT_EQ(workers.threadCount(), 0u);
    }
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}
