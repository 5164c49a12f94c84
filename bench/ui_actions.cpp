// 100 widgets of a looping UI animation (move, scale and fade over three
// key frames each): one frame of the action object (time, spawn of eased
// sequences per widget, values on the nodes), against a hand-written loop
// that computes the same linear values and sets them on as many plain nodes
// in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchRatios.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/ActionObject.h"

using namespace cocos2d;
using namespace cocostudio;

namespace {

constexpr int kWidgets = 100;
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

void BM_ActionObjectFrame(benchmark::State& state)
{
    std::vector<Node*> widgets;
    auto* action = new ActionObject();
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
    for (auto _ : state)
        action->simulationActionUpdate(kDt);
    action->stop();
    action->release();
    for (Node* widget : widgets)
        widget->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// The baseline: the same linear values, set on plain nodes.
void BM_HandWrittenValues(benchmark::State& state)
{
    std::vector<Node*> nodes;
    for (int i = 0; i < kWidgets; ++i) {
        nodes.push_back(Node::create());
        nodes.back()->retain();
    }
    float time = 0;
    const float total = kLastFrame * kUnit;
    for (auto _ : state) {
        time = std::fmod(time + kDt, total);
        const float half = total / 2;
        const int key = time < half ? 0 : 1;
        const float t = (time - key * half) / half;
        for (Node* node : nodes) {
            node->setPosition(kX[key] + (kX[key + 1] - kX[key]) * t, 0);
            node->setScaleX(kScale[key] + (kScale[key + 1] - kScale[key]) * t);
            node->setScaleY(kScale[key] + (kScale[key + 1] - kScale[key]) * t);
            node->setOpacity(static_cast<uint8_t>(kOpacity[key] + (kOpacity[key + 1] - kOpacity[key]) * t));
        }
        benchmark::ClobberMemory();
    }
    for (Node* node : nodes)
        node->release();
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

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleaved(argc, argv, {{"BM_ActionObjectFrame", "BM_HandWrittenValues"}},
                                 {"min", "median", "max"});
}
