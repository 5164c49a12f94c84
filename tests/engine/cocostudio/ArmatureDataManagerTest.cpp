// Loading armature files on a worker: what each load's target hears, with
// refused files among the loads, and that every target is let go.

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "engine/cocostudio/ArmatureDataManager.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace cocos2d;
using cocostudio::ArmatureDataManager;

namespace {

// A load's target: notes the percentages it hears and when it is freed.
class ProgressTarget : public Ref
{
public:
    ProgressTarget(std::vector<float>* heard, bool* freed) : _heard(heard), _freed(freed) {}
    ~ProgressTarget() override { *_freed = true; }
    void onProgress(float percent) { _heard->push_back(percent); }

private:
    std::vector<float>* _heard;
    bool* _freed;
};

class ArmatureDataManagerTest : public EngineTest
{
protected:
    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        EngineTest::TearDown();
    }

    TempDir dir;
};

TEST_F(ArmatureDataManagerTest, TheBatchEndsWithOneForALoadThatSucceededWhateverFailsAfterIt)
{
    const std::string good = dir.write("good.json", R"({"armatures": [{"name": "hero", "bones": [{"name": "root"}]}]})");
    const std::string bad = dir.write("bad.json", "{ not json");
    struct Case
    {
        std::vector<bool> loads; // in the order they are started and finished: true succeeds
        std::vector<std::vector<float>> heard;
    };
    const Case cases[] = {
        {{true, false}, {{0, 0.5f, 1}, {0}}},
        {{false, true}, {{0}, {0, 1}}},
        {{true, true, false}, {{0, 1 / 3.0f}, {0, 2 / 3.0f, 1}, {0}}},
        {{true, false, false}, {{0, 1 / 3.0f, 1}, {0}, {0}}},
        {{false, false}, {{0}, {0}}},
        {{true, true}, {{0, 0.5f}, {0, 1}}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (bool ok : c.loads)
            shown += ok ? "good " : "bad ";
        SCOPED_TRACE(shown);
        std::vector<std::vector<float>> heard(c.loads.size());
        std::deque<bool> freed(c.loads.size(), false);
        for (size_t i = 0; i < c.loads.size(); ++i) {
            auto* target = new ProgressTarget(&heard[i], &freed[i]);
            // The worker takes the files in order, one at a time.
            ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(
                c.loads[i] ? good : bad, target, static_cast<SEL_SCHEDULE>(&ProgressTarget::onProgress));
            target->release(); // the load alone holds it now
        }
        // Each target is let go once it can hear no more.
        framesUntil([&] { return std::count(freed.begin(), freed.end(), true) == static_cast<long>(freed.size()); },
                    [this] { frame(); }, std::chrono::seconds(20), std::chrono::milliseconds(1));
        EXPECT_EQ(std::count(freed.begin(), freed.end(), true), static_cast<long>(freed.size()));
        EXPECT_EQ(heard, c.heard);
        ArmatureDataManager::getInstance()->removeArmatureFileInfo(good);
    }
}

} // namespace
