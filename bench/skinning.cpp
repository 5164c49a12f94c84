// One frame of skeletal posing for a 32-bone chain that skins one mesh:
// sampling the animation's keys, composing the bones' matrices from the
// root down and writing the skin palette, through Animate3D, Skeleton3D and
// Mesh, against the same arithmetic written as one flat loop over
// pre-sampled arrays, same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/3d/Animate3D.h"
#include "engine/3d/Mesh.h"
#include "engine/3d/Skeleton3D.h"
#include "engine/3d/Sprite3D.h"
#include "engine/3d/Sprite3DCache.h"
#include "engine/cocos2d.h"

using namespace cocos2d;

namespace {

// The same generated model feeds two timed loops that end in a palette of 3 by 4 matrices, one per
// bone. The engine case loads it from a temporary file and drives the animation by hand, without
// an action manager. The flat case parses the string directly and works out its inverse bind
// matrices before timing starts. Both step t alike, so they sample the same moments. The flat loop
// finds keys by arithmetic and therefore depends on the even spacing that chainModel() gives them.
constexpr int kBones = 32;
constexpr int kKeys = 30;
constexpr float kDuration = 1.0f;

// A chain of bones each 1 above its parent, every one swinging about z with
// kKeys rotation keys and one translation key.
std::string chainModel()
{
    std::string bones, curves, skin, joints, weights;
    for (int b = 0; b < kBones; ++b) {
        const std::string name = "b" + std::to_string(b);
        // The parent is an index, and b - 1 makes it -1 for the root.
        bones += (b ? "," : "") + std::string("{\"name\": \"") + name + "\", \"parent\": " + std::to_string(b - 1) +
                 ", \"translation\": [0, 1, 0]}";
        skin += (b ? ",\"" : "\"") + name + "\"";
        std::string keys;
        for (int k = 0; k < kKeys; ++k) {
            // Dividing by kKeys - 1 puts the first key at 0 and the last exactly at kDuration.
            const float t = kDuration * static_cast<float>(k) / (kKeys - 1);
            // A rotation quaternion holds the sine and cosine of half the angle, hence the
            // division by 2. The swing reaches 0.3 radians either way, and adding b shifts the
            // phase so that neighbouring bones differ.
            const float half = 0.3f * std::sin(t * 6.28f + static_cast<float>(b)) / 2;
            keys += (k ? "," : "") + std::string("[") + std::to_string(t) + ", 0, 0, " +
                    std::to_string(std::sin(half)) + ", " + std::to_string(std::cos(half)) + "]";
        }
        // The single translation key equals the bone's rest translation, which lets the flat loop
        // use the rest value as a constant.
        curves += (b ? "," : "") + std::string("\"") + name + "\": {\"rotation\": [" + keys +
                  "], \"translation\": [[0, 0, 1, 0]]}";
    }
    std::string positions;
    // One vertex per bone, bound to it with full weight, so the skin uses every bone.
    for (int v = 0; v < kBones; ++v) {
        positions += (v ? ", " : "") + std::string("0, ") + std::to_string(v) + ", 0";
        joints += (v ? ", " : "") + std::to_string(v) + ", 0, 0, 0";
        weights += (v ? ", " : "") + std::string("1, 0, 0, 0");
    }
    return "{\"bones\": [" + bones + "], \"meshes\": [{\"positions\": [" + positions + "], \"skin\": [" + skin +
           "], \"joints\": [" + joints + "], \"weights\": [" + weights +
           "]}], \"animations\": {\"swing\": {\"duration\": 1, \"bones\": {" + curves + "}}}}";
}

// The engine: Animate3D samples and poses, the skeleton composes, the mesh writes its palette.
void BM_EnginePose(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() / "orvane-bench-chain.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path) << chainModel();
    Sprite3D* sprite = Sprite3D::create(path);
    sprite->retain();
    Animation3D* animation = Animation3D::create(path, "swing");
    // Only now may the file go: both the sprite and the animation are created from its path.
    std::filesystem::remove(path);
    Animate3D* animate = Animate3D::create(animation);
    animate->retain();
    // Binds the animation to the sprite's skeleton; the loop then calls update() directly.
    animate->startWithTarget(sprite);
    Mesh* mesh = sprite->getMesh();
    std::vector<float> rows;
    float t = 0;
    for (auto _ : state) {
        t = t >= 1.0f ? 0.0f : t + 0.01f;
        // The order matters: composing before sampling, or writing the palette before composing,
        // would use the previous iteration's pose.
        animate->update(t);
        sprite->getSkeleton()->updateBoneMatrix();
        mesh->computePalette(sprite->getSkeleton(), &rows);
        benchmark::DoNotOptimize(rows.data());
    }
    animate->release();
    sprite->release();
    // Drops the cached model, so the next repetition starts by loading its own.
    Sprite3DCache::destroyInstance();
}

// The baseline: the same keys in flat arrays, found by index (keys are
// evenly spaced), posed and composed in one loop.
void BM_FlatLoopPose(benchmark::State& state)
{
    std::shared_ptr<ModelData> data = parseJsonModel(chainModel(), "");
    const AnimationData& swing = data->animations.at("swing");
    std::vector<std::vector<AnimationKey<Quaternion>>> rotations;
    std::vector<Vec3> translations;
    for (int b = 0; b < kBones; ++b) {
        const BoneCurves& curves = swing.bones.at("b" + std::to_string(b));
        rotations.push_back(curves.rotation);
        translations.push_back(data->bones[static_cast<size_t>(b)].translation);
    }
    std::vector<Mat4> inverseBind(kBones), world(kBones);
    for (int b = 0; b < kBones; ++b) {
        // The rest pose has no rotation, so bone 0 sits at y = 1 and bone 31 at y = 32. The
        // inverses of these matrices are what the skin needs.
        const Mat4 local = composeTransform(translations[static_cast<size_t>(b)], Quaternion(), Vec3(1, 1, 1));
        world[static_cast<size_t>(b)] = b ? world[static_cast<size_t>(b - 1)] * local : local;
        inverseBind[static_cast<size_t>(b)] = world[static_cast<size_t>(b)].getInversed();
    }
    std::vector<float> rows(kBones * 12);
    float t = 0;
    for (auto _ : state) {
        t = t >= 1.0f ? 0.0f : t + 0.01f;
        for (int b = 0; b < kBones; ++b) {
            const auto& keys = rotations[static_cast<size_t>(b)];
            const float position = t / kDuration * (kKeys - 1);
            // The clamp keeps k + 1 inside the array. At t = 0.5 the position is 14.5, giving key
            // 14 and weight 0.5; at t = 1 it is 29, giving key 28 and weight 1, which is the last
            // key.
            const int k = std::min(kKeys - 2, static_cast<int>(position));
            const Quaternion q = slerpQuaternion(keys[static_cast<size_t>(k)].value,
                                                 keys[static_cast<size_t>(k + 1)].value, position - static_cast<float>(k));
            const Mat4 local = composeTransform(translations[static_cast<size_t>(b)], q, Vec3(1, 1, 1));
            // Bones go in ascending order, so the parent's matrix is already this iteration's.
            world[static_cast<size_t>(b)] = b ? world[static_cast<size_t>(b - 1)] * local : local;
            // Takes a vertex from the rest pose into the bone's space and on to the posed place; a
            // bone still at rest gives the identity.
            const Mat4 m = world[static_cast<size_t>(b)] * inverseBind[static_cast<size_t>(b)];
            // Mat4 is stored by columns and the palette by rows, without the constant fourth row.
            // Bone 0's x translation, m[12], goes to rows[3], and bone 1's to rows[15].
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    rows[static_cast<size_t>(b * 12 + r * 4 + c)] = m.m[c * 4 + r];
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

#define POSE_BENCHMARK(name)                                                                                        \
    BENCHMARK(name)                                                                                                 \
        ->Unit(benchmark::kMicrosecond)                                                                             \
        ->Repetitions(9)                                                                                            \
        ->ComputeStatistics("min", bench::fastest)                                                                  \
        ->ComputeStatistics("max", bench::slowest)                                                                  \
        ->ReportAggregatesOnly(true)
POSE_BENCHMARK(BM_FlatLoopPose);
POSE_BENCHMARK(BM_EnginePose);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // These names must match the functions registered above.
    return bench::runInterleaved(argc, argv, {{"BM_EnginePose", "BM_FlatLoopPose"}});
}
