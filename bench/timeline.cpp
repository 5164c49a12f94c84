// 1,000 timeline actions, each moving its own node through three position
// keys (linear, then quadratic ease-in) over a looping 60-frame range: the
// timeline engine's step (frame clock, key walk, eased tween, node update),
// against a hand-written loop that computes the same eased positions and
// sets them on as many plain nodes in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/ArmatureDatas.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"

using namespace cocos2d;
using namespace cocostudio;
using namespace cocostudio::timeline;

namespace {

// Builds a thousand nodes outside the timed loop, moves each by one frame per benchmark iteration,
// and releases them afterwards. Both cases take their motion from the same kKeys table and start
// object i at frame i % kDuration, so one iteration covers the linear stretch, the eased stretch
// and the wrap alike. The engine case reaches a node through an action tag, while the baseline
// indexes its nodes and frame counters directly. main then compares the two by their registered
// names.
constexpr int kActions = 1000;
constexpr int kDuration = 60;
constexpr float kDt = 1.0f / 60;

struct Key
{
    unsigned int index;
    Vec2 position;
    int easing;
};
// Keep the entries in ascending frame order, from 0 to kDuration: the baseline picks them by their
// place in this array. An easing applies from its own key to the next, so the baseline never uses
// the last one.
const Key kKeys[] = {{0, {0, 0}, Linear}, {30, {100, 50}, Quad_EaseIn}, {kDuration, {100, 0}, Linear}};

// The returned action is autoreleased; a caller that keeps it past the next pool clear has to
// retain it.
ActionTimeline* movingAction()
{
    auto* timeline = Timeline::create();
    timeline->setActionTag(1);
    for (const Key& key : kKeys) {
        auto* frame = PositionFrame::create();
        frame->setFrameIndex(key.index);
        frame->setPosition(key.position);
        frame->setTweenType(key.easing);
        timeline->addFrame(frame);
    }
    auto* action = ActionTimeline::create();
    action->setDuration(kDuration);
    action->addTimeline(timeline);
    return action;
}

void BM_TimelineEngine(benchmark::State& state)
{
    std::vector<Node*> nodes;
    std::vector<ActionTimeline*> actions;
    for (int i = 0; i < kActions; ++i) {
        Node* node = Node::create();
        // This tag has to equal the one movingAction gives its timeline, since startWithTarget
        // matches the two to find the node to move. It must therefore be set before that call.
        node->setUserObject(ActionTimelineData::create(1));
        node->retain();
        ActionTimeline* action = movingAction();
        action->retain();
        action->startWithTarget(node);
        // Staggers the starts over the loop: action 0 begins at frame 0, action 75 at frame 15.
        action->gotoFrameAndPlay(0, kDuration, i % kDuration, true);
        nodes.push_back(node);
        actions.push_back(action);
    }
    for (auto _ : state) {
        for (ActionTimeline* action : actions)
            action->step(kDt);
        benchmark::ClobberMemory();
    }
    // Each release balances the retain made during set-up; an action goes before the node it
    // drives.
    for (int i = 0; i < kActions; ++i) {
        actions[static_cast<size_t>(i)]->release();
        nodes[static_cast<size_t>(i)]->release();
    }
}

// The baseline: the same key search and eased interpolation, written out.
void BM_HandWrittenTweens(benchmark::State& state)
{
    std::vector<Node*> nodes;
    std::vector<int> frames;
    for (int i = 0; i < kActions; ++i) {
        nodes.push_back(Node::create());
        nodes.back()->retain();
        frames.push_back(i % kDuration);
    }
    for (auto _ : state) {
        for (int i = 0; i < kActions; ++i) {
            int& frame = frames[static_cast<size_t>(i)];
            // Runs from 0 to 60 inclusive before wrapping, so the final key's own position is also
            // shown for one step.
            frame = frame >= kDuration ? 0 : frame + 1;
            const Key& from = frame < static_cast<int>(kKeys[1].index) ? kKeys[0] : frame < kDuration ? kKeys[1] : kKeys[2];
            // The last key has no successor and is paired with itself; the check below then skips
            // the tween, which would otherwise divide by zero.
            const Key& to = &from == &kKeys[2] ? kKeys[2] : (&from)[1];
            Vec2 position = from.position;
            if (&from != &to) {
                // At frame 45, between the keys at 30 and 60, t is 15 / 30 = 0.5. Quadratic
                // ease-in turns that into 0.25, giving (100, 50) + (0, -50) * 0.25 = (100, 37.5).
                const float t = static_cast<float>(frame - static_cast<int>(from.index)) /
                                static_cast<float>(to.index - from.index);
                position += (to.position - from.position) * tweenProgress(from.easing, t);
            }
            nodes[static_cast<size_t>(i)]->setPosition(position);
        }
        benchmark::ClobberMemory();
    }
    for (Node* node : nodes)
        node->release();
}

#define TIMELINE_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

TIMELINE_BENCHMARK(BM_TimelineEngine);
TIMELINE_BENCHMARK(BM_HandWrittenTweens);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The pair must spell the registered function names. "min" and "max" are the statistics the
    // macro adds, while the library computes "median" itself for repeated runs.
    return bench::runInterleaved(argc, argv, {{"BM_TimelineEngine", "BM_HandWrittenTweens"}}, {"min", "median", "max"});
}
