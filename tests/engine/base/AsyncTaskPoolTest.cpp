// Asynchronous work that is still pending when the director is destroyed and
// made again: the pool's workers never make a director of their own, never
// deliver into the scheduler that went with the old one, and deliver the
// work started for the new one as usual. Run under ThreadSanitizer and
// AddressSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageFixture.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/cocostudio/ArmatureDataManager.h"
#include "engine/renderer/TextureCache.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace cocos2d;
using namespace std::chrono_literals;

namespace {

using TaskType = AsyncTaskPool::TaskType;

// Runs the main loop's updates by hand, which is when finished work is delivered. getInstance
// makes a director if there is none, so call this only where one may exist.
void frames(int count)
{
    for (int i = 0; i < count; ++i)
        Director::getInstance()->getScheduler()->update(1.0f / 60);
}

// Holds one kind's worker inside a task until released, so that what is
// enqueued behind it is still pending.
class HeldWorker
{
public:
    // The task waits on its own copy of the shared future, so the wait itself does not touch this
    // object. Setting _holding does, which is why a test must see holding() return true before it
    // lets the object go.
    explicit HeldWorker(TaskType type)
    {
        std::shared_future<void> gate = _release.get_future().share();
        AsyncTaskPool::getInstance()->enqueue(type, nullptr, nullptr, [this, gate] {
            _holding = true;
            gate.wait();
        });
    }
    ~HeldWorker() { release(); }
    // Until this returns true the worker may still be busy with earlier tasks; afterwards
    // everything enqueued for that kind stays behind the held one.
    bool holding() { return waitUntil([this] { return _holding.load(); }); }
    void release()
    {
        // exchange lets only the first call through. The destructor calls release again after a
        // manual one, and a second set_value would throw.
        if (!_released.exchange(true))
            _release.set_value();
    }

private:
    std::promise<void> _release;
    std::atomic<bool> _holding{false};
    std::atomic<bool> _released{false};
};

// Waits until the worker of that kind went through everything queued before.
bool drain(TaskType type)
{
    // Shared with the task rather than a local, because waitUntil may give up and return before
    // the task has run.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Goes to the back of the queue, so its running means the tasks before it are through. With no
    // callback to deliver it needs no director, so drain itself does not make one.
    AsyncTaskPool::getInstance()->enqueue(type, nullptr, nullptr, [done] { *done = true; });
    return waitUntil([&] { return done->load(); });
}

// The tests destroy the director themselves; TearDown makes one again even if a test stopped
// halfway, so whatever runs next finds it.
class AsyncTaskPoolTest : public ::testing::Test
{
protected:
    void SetUp() override { Director::getInstance(); }
    void TearDown() override { Director::getInstance(); }

    TempDir dir;
};

TEST_F(AsyncTaskPoolTest, WorkPendingWhenTheDirectorGoesIsNeverDeliveredAndNoWorkerMakesADirector)
{
    const std::string armatureFile =
        dir.write("hero.json", R"({"armatures": [{"name": "heroAcrossDirectors", "bones": [{"name": "root"}]}]})");
    auto* armatures = cocostudio::ArmatureDataManager::getInstance();
    std::atomic<int> delivered{0};
    {
        // The block sets the order: the worker is let go by the destructor at the closing brace,
        // after the director is destroyed. The queued IO work then runs with no director at all.
        HeldWorker held(TaskType::TASK_IO);
        ASSERT_TRUE(held.holding());
        for (int i = 0; i < 4; ++i) {
            AsyncTaskPool::getInstance()->enqueue(TaskType::TASK_IO, [&delivered](void*) { ++delivered; }, nullptr,
                                                  [] {});
            armatures->addArmatureFileInfoAsync(armatureFile, nullptr, nullptr);
        }
        // This kind's worker is not held, so its task may finish before the director goes; the
        // result must be dropped in that case too.
        AsyncTaskPool::getInstance()->enqueue(TaskType::TASK_OTHER, [&delivered](void*) { ++delivered; }, nullptr,
                                              [] {});
        Director::destroyInstance();
    }
    ASSERT_TRUE(drain(TaskType::TASK_IO));
    ASSERT_TRUE(drain(TaskType::TASK_OTHER));
    // hasInstance only looks, where getInstance would make the very director this checks for.
    EXPECT_FALSE(Director::hasInstance()) << "a worker made a director";

    Director::getInstance();
    // Gives anything wrongly carried over to the new scheduler several updates in which to arrive.
    frames(10);
    EXPECT_EQ(delivered.load(), 0);
    EXPECT_EQ(armatures->getArmatureData("heroAcrossDirectors"), nullptr);

    // Work started for the new director arrives as usual.
    AsyncTaskPool::getInstance()->enqueue(TaskType::TASK_IO, [&delivered](void*) { ++delivered; }, nullptr, [] {});
    armatures->addArmatureFileInfoAsync(armatureFile, nullptr, nullptr);
    // The worker must be through before the frames run, or the two updates could pass before there
    // is anything to deliver.
    ASSERT_TRUE(drain(TaskType::TASK_IO));
    frames(2);
    // Exactly the one new task: the five from before the restart still do not count.
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_NE(armatures->getArmatureData("heroAcrossDirectors"), nullptr);
    // The data manager outlives this test's directors, so its entry is removed by hand.
    armatures->removeArmatureFileInfo(armatureFile);
}

TEST_F(AsyncTaskPoolTest, DestroyingTheDirectorWhileWorkersDeliverNeverCrashes)
{
    const std::string armatureFile =
        dir.write("busy.json", R"({"armatures": [{"name": "busyAcrossDirectors", "bones": [{"name": "root"}]}]})");
    // Nothing is held here, so where the workers stand when the director goes is left to chance;
    // many rounds cover many such moments.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> delivered{0};
        for (int i = 0; i < 20; ++i) {
            AsyncTaskPool::getInstance()->enqueue(TaskType::TASK_IO, [&delivered](void*) { ++delivered; }, nullptr,
                                                  [] {});
            cocostudio::ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(armatureFile, nullptr, nullptr);
        }
        frames(1);
        // Can be anything from 0 to 20, depending on how far the worker got. Only the comparison
        // after the restart matters.
        const int beforeDestroy = delivered.load();
        Director::destroyInstance();
        // Also keeps `delivered` valid: the callbacks refer to this round's local, so the queue
        // must be empty before the round ends.
        ASSERT_TRUE(drain(TaskType::TASK_IO));
        ASSERT_FALSE(Director::hasInstance()) << "a worker made a director";
        Director::getInstance();
        frames(3);
        EXPECT_EQ(delivered.load(), beforeDestroy) << "nothing of the old director's arrives in the new one";
    }
    cocostudio::ArmatureDataManager::getInstance()->removeArmatureFileInfo(armatureFile);
}

TEST_F(AsyncTaskPoolTest, TextureLoadsPendingWhenTheDirectorGoesAreDroppedWithTheirImages)
{
    image_fixtures::PngSpec spec;
    spec.width = spec.height = 64;
    spec.colorType = image_fixtures::kRgb;
    // One byte per channel: 64 x 64 pixels with 3 channels are 12288 samples, all of value 200.
    const image_fixtures::Samples samples(size_t(64) * 64 * 3, 200);
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i)
        files.push_back(dir.write("t" + std::to_string(i) + ".png", image_fixtures::buildPng(spec, samples)));
    int answered = 0;
    for (int round = 0; round < 4; ++round) {
        // Fetched again in each round, since the one before was destroyed with its director.
        TextureCache* cache = Director::getInstance()->getTextureCache();
        for (const std::string& file : files)
            cache->addImageAsync(file, [&answered](Texture2D*) { ++answered; });
        Director::destroyInstance(); // the cache goes with it, after its worker finished
        EXPECT_FALSE(Director::hasInstance());
        Director::getInstance();
        frames(3);
    }
    // No frame runs between a request and the destruction of its director, so not one of the 64
    // requests may have been answered.
    EXPECT_EQ(answered, 0);
}

} // namespace
