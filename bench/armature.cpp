// 100 armatures of a 16-bone chain playing a looping movement: the armature
// engine's update (movement clock, key search, eased tween, bone pose on the
// nodes), against a hand-written loop that computes the same poses from the
// same keys and sets them on as many plain nodes in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/Armature.h"
#include "engine/cocostudio/ArmatureDataManager.h"

using namespace cocos2d;
using namespace cocostudio;

namespace {

constexpr int kArmatures = 100;
constexpr int kBones = 16;
constexpr int kDuration = 60;
// One step is one frame of the 60-frame movement, the same advance as the 1.0f the hand-written
// loop adds per iteration.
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
        // The keys are tied to their bone by name, so both must be the same string.
        keys->name = bone->name;
        keys->duration = kDuration;
        // Keys at frames 0, 30 and 60; the last repeats the first pose, so the movement loops
        // without a jump.
        for (int frame : {0, kDuration / 2, kDuration}) {
            auto* key = FrameData::create();
            key->frameID = frame;
            // Equal skews on both axes turn the bone without shearing it.
            key->skewX = key->skewY = frame == kDuration / 2 ? 20.0f : 0.0f;
            key->tweenEasing = Sine_EaseInOut;
            keys->addFrameData(key);
        }
        movement->addMovementBoneData(keys);
    }
    animation->addMovement(movement);
    // Both parts are registered under the name that Armature::create is given below.
    ArmatureDataManager::getInstance()->addArmatureData("chain", armature);
    ArmatureDataManager::getInstance()->addAnimationData("chain", animation);
}

void BM_ArmatureEngine(benchmark::State& state)
{
    // The library calls this function many times, for calibration and for each repetition; the
    // static initializer registers the shared data on the first call only.
    static const bool defined = (defineChain(), true);
    (void)defined;
    std::vector<Armature*> armatures;
    for (int i = 0; i < kArmatures; ++i) {
        Armature* armature = Armature::create("chain");
        armature->retain();
        armature->getAnimation()->play("wave");
        // Staggers the armatures so that they are not all in the same pose: number 50 starts 0.5 s
        // in, at frame 30.
        armature->update(i * 0.01f);
        armatures.push_back(armature);
    }
    for (auto _ : state)
        for (Armature* armature : armatures)
            armature->update(kDt);
    for (Armature* armature : armatures)
        armature->release();
}

// The baseline: each bone's pose computed by hand from its own three keys
// (segment search, eased progress, blend of position, skew and scale), as
// the engine must since bones do not share keys, and set on plain nodes.
struct Key
{
    // The frame is a position in frames, not seconds, kept as a float so that it compares directly
    // with the fractional clock.
    float frame, x, y, skewX, skewY, scaleX, scaleY;
};

void BM_HandWrittenPoses(benchmark::State& state)
{
    // Nodes and keys are flat arrays in step with each other: bone b of armature a is at a *
    // kBones + b, so bone 3 of armature 2 is at 35.
    std::vector<Node*> nodes;
    std::vector<std::array<Key, 3>> keys;
    std::vector<float> frames(kArmatures);
    for (int i = 0; i < kArmatures * kBones; ++i) {
        nodes.push_back(Node::create());
        nodes.back()->retain();
        // Every sixteenth entry is the root of a chain and sits at 0; the others are 10 units
        // along, as in defineChain.
        const float x = i % kBones ? 10.0f : 0.0f;
        std::array<Key, 3> bone;
        for (int k = 0; k < 3; ++k) {
            const float skew = k == 1 ? 20.0f : 0.0f;
            bone[static_cast<size_t>(k)] = {static_cast<float>(k * kDuration / 2), x, 0, skew, skew, 1, 1};
        }
        keys.push_back(bone);
    }
    for (int i = 0; i < kArmatures; ++i)
        frames[i] = i * 0.6f;
    for (auto _ : state) {
        for (int a = 0; a < kArmatures; ++a) {
            // The wrapped clock is stored back and stays below 60: 59.4 becomes 60.4 and then 0.4.
            const float frame = frames[a] = std::fmod(frames[a] + 1.0f, static_cast<float>(kDuration));
            for (int b = 0; b < kBones; ++b) {
                const size_t index = static_cast<size_t>(a * kBones + b);
                const auto& bone = keys[index];
                size_t k = 0;
                // Stops at the last segment, so k is at most 1 and bone[k + 1] exists. A frame
                // exactly on a key belongs to the segment starting there: frame 30 gives k = 1.
                while (k + 2 < bone.size() && bone[k + 1].frame <= frame)
                    ++k;
                const Key& from = bone[k];
                const Key& to = bone[k + 1];
                // Neighbouring keys are 30 frames apart, so the divisor is not zero. At frame 45
                // the raw progress is 15 / 30 = 0.5, which sine easing leaves at 0.5, and the skew
                // blends from 20 to 10.
                const float p = tweenProgress(Sine_EaseInOut, (frame - from.frame) / (to.frame - from.frame));
                auto mix = [p](float v0, float v1) { return v0 + (v1 - v0) * p; };
                Node* node = nodes[index];
                node->setPosition(mix(from.x, to.x), mix(from.y, to.y));
                node->setRotationSkewX(mix(from.skewX, to.skewX));
                node->setRotationSkewY(mix(from.skewY, to.skewY));
                // Scale and position are equal in all of a bone's keys, but they are still blended
                // and set so that the baseline does the work of a full pose.
                node->setScaleX(mix(from.scaleX, to.scaleX));
                node->setScaleY(mix(from.scaleY, to.scaleY));
            }
        }
        // Makes the compiler treat the written poses as observed, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    for (Node* node : nodes)
        node->release();
}

// Microseconds affect only the printed times; the reporter converts both sides to seconds before
// dividing.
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
    cocos2d::Director::handServicesDown();
    // A ratio above 1 means the engine's update took longer than the hand-written poses.
    return bench::runInterleaved(argc, argv, {{"BM_ArmatureEngine", "BM_HandWrittenPoses"}});
}
