// Stepping eased actions: 1,000 nodes each running forever a sequence of two
// eased moves, stepped once per frame by the action manager, against a
// hand-written loop that computes and sets the same positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"

using namespace cocos2d;

namespace {

constexpr int kNodes = 1000;
constexpr float kFrame = 1.0f / 60;
// Both moves are relative: a round shifts x by 100 in its first second, then y by 50 in its
// second.
const Vec2 kFirstMove(100, 0), kSecondMove(0, 50);

// Holds a reference to each node, because Node::create returns an autoreleased object that
// clearing the pool would otherwise free while a case still uses it.
struct Nodes
{
    Nodes()
    {
        for (int i = 0; i < kNodes; ++i) {
            Node* node = Node::create();
            node->retain();
            node->setPosition(static_cast<float>(i % 480), static_cast<float>(i % 320));
            nodes.push_back(node);
        }
    }
    ~Nodes()
    {
        for (Node* node : nodes)
            node->release();
    }
    std::vector<Node*> nodes;
};

void BM_EasedSequencesStepped(benchmark::State& state)
{
    Nodes nodes;
    // A separate manager, stepped by the timed loop alone; new leaves one reference here, which
    // the release after the measurement gives back.
    ActionManager* manager = new ActionManager();
    for (Node* node : nodes.nodes) {
        auto* round = Sequence::create(EaseSineInOut::create(MoveBy::create(1, kFirstMove)),
                                       EaseBackOut::create(MoveBy::create(1, kSecondMove)));
        manager->addAction(RepeatForever::create(round), node, false);
    }
    for (auto _ : state)
        manager->update(kFrame);
    benchmark::DoNotOptimize(nodes.nodes.front()->getPosition());
    manager->release();
    // The actions made above are autoreleased, so the pool is emptied to keep them from piling up
    // over repetitions. The nodes survive this through their own reference.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// The same motion written out: each node keeps its own clock and start, and
// each frame computes its two-second round of two eased moves.
void BM_HandWrittenPositions(benchmark::State& state)
{
    Nodes nodes;
    struct Motion
    {
        Vec2 start;
        float elapsed = 0;
    };
    std::vector<Motion> motions;
    for (Node* node : nodes.nodes)
        motions.push_back({node->getPosition(), 0});
    const float overshoot = 1.70158f;
    for (auto _ : state) {
        for (int i = 0; i < kNodes; ++i) {
            Motion& m = motions[i];
            m.elapsed += kFrame;
            const float round = std::fmod(m.elapsed, 2.0f);
            Vec2 offset;
            if (round < 1.0f) {
                // Half a cosine wave: at 0.5 s the factor is 0.5 and the offset (50, 0).
                offset = kFirstMove * ((1 - std::cos(3.14159265f * round)) / 2);
            } else {
                const float u = 2.0f - round; // back out: 1 - backIn(1 - t)
                // At 1.5 s u is 0.5, so the factor is 1 - 0.25 * (2.70158 * 0.5 - 1.70158), about
                // 1.088: y stands about 54.4 above its start, past 50, and settles back as u nears
                // 0.
                offset = kFirstMove + kSecondMove * (1 - u * u * ((overshoot + 1) * u - overshoot));
            }
            nodes.nodes[i]->setPosition(m.start + offset);
        }
    }
    benchmark::DoNotOptimize(nodes.nodes.front()->getPosition());
}

double slowest(const std::vector<double>& times)
{
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// The names "min" and "max" must match the statistics that runInterleaved prints ratios for.
#define ACTIONS_BENCHMARK(name)                                                                                 \
    BENCHMARK(name)                                                                                             \
        ->Repetitions(9)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", slowest)                                                                     \
        ->ReportAggregatesOnly(true)
ACTIONS_BENCHMARK(BM_HandWrittenPositions);
ACTIONS_BENCHMARK(BM_EasedSequencesStepped);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // Measured case first, baseline second. The reporter silently leaves out a pair whose names it
    // did not measure.
    return bench::runInterleaved(argc, argv, {{"BM_EasedSequencesStepped", "BM_HandWrittenPositions"}});
}
