// 200 widgets of a looping UI animation (move, scale and fade over three
// key frames each): one frame of the action object (time, spawn of eased
// sequences per widget, values on the nodes), against a hand-written tween
// in the same run that keeps each widget's own keys per kind, finds the keys
// around the time and sets the interpolated values on as many plain nodes.
// A third case times every frame of whole loops, to show that a loop's
// restart costs no more than any other frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/ActionObject.h"

using namespace cocos2d;
using namespace cocostudio;

namespace {

constexpr int kWidgets = 200;
constexpr int kLastFrame = 60;
constexpr float kUnit = 1.0f / 60;
constexpr float kDt = 1.0f / 60;

// Key values at frames 0, 30 and 60.
constexpr float kX[] = {0, 100, 0};
constexpr float kScale[] = {1, 2, 1};
constexpr int kOpacity[] = {255, 0, 255};

template <class Frame, class Set>
void addFrames(ActionNode* node, Set set)
{
    for (int key = 0; key < 3; ++key) {
        auto* frame = new Frame();
        frame->autorelease();
        frame->setFrameIndex(key * kLastFrame / 2);
        set(frame, key);
        node->addFrame(frame);
    }
}

struct UIAnimation
{
    std::vector<Node*> widgets;
    ActionObject* action = new ActionObject();

    UIAnimation()
    {
        action->setUnitTime(kUnit);
        action->setLoop(true);
        for (int i = 0; i < kWidgets; ++i) {
            widgets.push_back(Node::create());
            widgets.back()->retain();
            auto* node = new ActionNode();
            node->setObject(widgets.back());
            addFrames<ActionMoveFrame>(node, [](ActionMoveFrame* f, int key) { f->setPosition(Vec2(kX[key], 0)); });
            addFrames<ActionScaleFrame>(node, [](ActionScaleFrame* f, int key) {
                f->setScaleX(kScale[key]);
                f->setScaleY(kScale[key]);
            });
            addFrames<ActionFadeFrame>(node, [](ActionFadeFrame* f, int key) { f->setOpacity(kOpacity[key]); });
            action->addActionNode(node);
            node->release();
        }
        action->play();
    }

    ~UIAnimation()
    {
        action->stop();
        action->release();
        for (Node* widget : widgets)
            widget->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

void BM_ActionObjectFrame(benchmark::State& state)
{
    UIAnimation animation;
    for (auto _ : state)
        animation.action->simulationActionUpdate(kDt);
}

// Every frame of four whole loops timed alone, against the median frame:
// the slowest frame, and the frames that start a pass again (the median of
// the four). Other work on a shared machine only adds to a frame, so the
// steadiest figures are the lowest of all iterations.
void BM_ActionObjectFrameTimes(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kLoops = 4;
    UIAnimation animation;
    std::vector<double> times;
    times.reserve(kLastFrame * kLoops);
    double worstOverMedian = 1e300;
    double restartOverMedian = 1e300;
    for (auto _ : state) {
        times.clear();
        for (int frame = 0; frame < kLastFrame * kLoops; ++frame) {
            const auto start = Clock::now();
            animation.action->simulationActionUpdate(kDt);
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        // Every iteration runs whole loops from the same point of the pass:
        // the last frame of each pass also starts the next.
        std::vector<double> restarts;
        for (int frame = 0; frame < kLastFrame * kLoops; ++frame)
            if (frame % kLastFrame == kLastFrame - 1)
                restarts.push_back(times[static_cast<size_t>(frame)]);
        std::sort(restarts.begin(), restarts.end());
        const double worst = *std::max_element(times.begin(), times.end());
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const double median = times[times.size() / 2];
        worstOverMedian = std::min(worstOverMedian, worst / median);
        restartOverMedian = std::min(restartOverMedian, restarts[restarts.size() / 2] / median);
    }
    state.counters["worst_frame_over_median"] = worstOverMedian;
    state.counters["pass_start_over_median"] = restartOverMedian;
}

// A widget's keys of one kind, as the hand-written tween keeps them.
template <class Value>
struct Key
{
    float time;
    Value value;
};

template <class Value>
Value tween(const std::vector<Key<Value>>& keys, float time)
{
    if (time <= keys.front().time)
        return keys.front().value;
    for (size_t i = 1; i < keys.size(); ++i)
        if (time < keys[i].time) {
            const Key<Value>& from = keys[i - 1];
            const float t = (time - from.time) / (keys[i].time - from.time);
            return from.value + (keys[i].value - from.value) * t;
        }
    return keys.back().value;
}

struct TweenedWidget
{
    Node* node;
    std::vector<Key<Vec2>> moves;
    std::vector<Key<float>> scales;
    std::vector<Key<float>> opacities;
};

// The baseline: each widget's own keys, looked up and interpolated at the
// time of every frame, set on plain nodes.
void BM_HandWrittenValues(benchmark::State& state)
{
    std::vector<TweenedWidget> widgets;
    for (int i = 0; i < kWidgets; ++i) {
        TweenedWidget widget{Node::create(), {}, {}, {}};
        widget.node->retain();
        for (int key = 0; key < 3; ++key) {
            const float time = static_cast<float>(key * kLastFrame / 2) * kUnit;
            widget.moves.push_back({time, Vec2(kX[key], 0)});
            widget.scales.push_back({time, kScale[key]});
            widget.opacities.push_back({time, static_cast<float>(kOpacity[key])});
        }
        widgets.push_back(std::move(widget));
    }
    float time = 0;
    const float total = kLastFrame * kUnit;
    for (auto _ : state) {
        time = std::fmod(time + kDt, total);
        for (TweenedWidget& widget : widgets) {
            widget.node->setPosition(tween(widget.moves, time));
            const float scale = tween(widget.scales, time);
            widget.node->setScaleX(scale);
            widget.node->setScaleY(scale);
            widget.node->setOpacity(static_cast<uint8_t>(tween(widget.opacities, time)));
        }
        benchmark::ClobberMemory();
    }
    for (TweenedWidget& widget : widgets)
        widget.node->release();
}

#define UI_ACTION_BENCHMARK(name)                                                                                  \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

UI_ACTION_BENCHMARK(BM_ActionObjectFrame);
UI_ACTION_BENCHMARK(BM_HandWrittenValues);
UI_ACTION_BENCHMARK(BM_ActionObjectFrameTimes);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv, {{"BM_ActionObjectFrame", "BM_HandWrittenValues"}},
                                 {"min", "median", "max"});
}
