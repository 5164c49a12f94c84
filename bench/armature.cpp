// 100 armatures of a 16-bone chain playing a looping movement: the armature
// engine's update (movement clock, key search, eased tween, bone pose on the
// nodes), against a hand-written loop that computes the same eased values
// and sets them on as many plain nodes in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/Armature.h"
#include "engine/cocostudio/ArmatureDataManager.h"

using namespace cocos2d;
using namespace cocostudio;

namespace {

constexpr int kArmatures = 100;
constexpr int kBones = 16;
constexpr int kDuration = 60;
constexpr float kDt = 1.0f / 60;

// Each bone 10 units past its parent, turning 0 -> 20 -> 0 degrees over 60 frames, sine-eased.
void defineChain()
{
    auto* armature = ArmatureData::create();
    armature->name = "chain";
    auto* animation = AnimationData::create();
    animation->name = "chain";
    auto* movement = MovementData::create();
    movement->name = "wave";
    movement->duration = kDuration;
    for (int i = 0; i < kBones; ++i) {
        auto* bone = BoneData::create();
        bone->name = "b" + std::to_string(i);
        bone->parentName = i ? "b" + std::to_string(i - 1) : "";
        bone->x = i ? 10.0f : 0.0f;
        armature->addBoneData(bone);
        auto* keys = MovementBoneData::create();
        keys->name = bone->name;
        keys->duration = kDuration;
        for (int frame : {0, kDuration / 2, kDuration}) {
            auto* key = FrameData::create();
            key->frameID = frame;
            key->skewX = key->skewY = frame == kDuration / 2 ? 20.0f : 0.0f;
            key->tweenEasing = Sine_EaseInOut;
            keys->addFrameData(key);
        }
        movement->addMovementBoneData(keys);
    }
    animation->addMovement(movement);
    ArmatureDataManager::getInstance()->addArmatureData("chain", armature);
    ArmatureDataManager::getInstance()->addAnimationData("chain", animation);
}

void BM_ArmatureEngine(benchmark::State& state)
{
    static const bool defined = (defineChain(), true);
    (void)defined;
    std::vector<Armature*> armatures;
    for (int i = 0; i < kArmatures; ++i) {
        Armature* armature = Armature::create("chain");
        armature->retain();
        armature->getAnimation()->play("wave");
        armature->update(i * 0.01f);
        armatures.push_back(armature);
    }
    for (auto _ : state)
        for (Armature* armature : armatures)
            armature->update(kDt);
    for (Armature* armature : armatures)
        armature->release();
}

// The baseline: the same eased angle per bone, set on plain nodes.
void BM_HandWrittenPoses(benchmark::State& state)
{
    std::vector<Node*> nodes;
    std::vector<float> frames(kArmatures);
    for (int i = 0; i < kArmatures * kBones; ++i) {
        nodes.push_back(Node::create());
        nodes.back()->retain();
    }
    for (int i = 0; i < kArmatures; ++i)
        frames[i] = i * 0.6f;
    for (auto _ : state) {
        for (int a = 0; a < kArmatures; ++a) {
            frames[a] = std::fmod(frames[a] + 1.0f, static_cast<float>(kDuration));
            const float half = kDuration / 2.0f;
            const float t = frames[a] < half ? frames[a] / half : (frames[a] - half) / half;
            const float eased = tweenProgress(Sine_EaseInOut, t);
            const float angle = frames[a] < half ? 20 * eased : 20 * (1 - eased);
            for (int b = 0; b < kBones; ++b) {
                Node* node = nodes[static_cast<size_t>(a * kBones + b)];
                node->setPosition(b ? 10.0f : 0.0f, 0);
                node->setRotationSkewX(angle);
                node->setRotationSkewY(angle);
                node->setScaleX(1);
                node->setScaleY(1);
            }
        }
        benchmark::ClobberMemory();
    }
    for (Node* node : nodes)
        node->release();
}

#define ARMATURE_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

ARMATURE_BENCHMARK(BM_ArmatureEngine);
ARMATURE_BENCHMARK(BM_HandWrittenPoses);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleaved(argc, argv, {{"BM_ArmatureEngine", "BM_HandWrittenPoses"}});
}
