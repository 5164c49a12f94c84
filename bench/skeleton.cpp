// 100 skeletons of a 16-bone chain, one quad per bone, animated and drawn
// (into the renderer's queue) every frame: the skeleton kit's update (track
// clock, timeline keys, mixing, world transforms) and geometry, against a
// hand-written loop in the same run that keys every bone on its own and
// queues the same quads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/spine/SkeletonAnimation.h"

using namespace cocos2d;

namespace {

// Two ways of posing and queueing the same wave on 100 chains are timed. Both cases go through
// files(), which on its first call writes the model, atlas and texture to the temporary directory
// and sets the GL view that the renderer and program state need. Each case then advances its
// clocks by kDt per iteration, adds its geometry to the shared renderer's queue and clears that
// queue, so no frame is rendered. The clock offsets, keys and quad size in the baseline repeat the
// numbers in chainJson(), so a change to one side has to be made on the other.
constexpr int kSkeletons = 100;
constexpr int kBones = 16;
constexpr float kDt = 1.0f / 60;
constexpr float kPi = 3.14159265358979323846f;

// The chain: each bone 10 units past its parent, turning 0 -> 20 -> 0 degrees over 1 s.
std::string chainJson()
{
    // Bone b0 is the root, with neither parent nor offset, so the loop appends bones only from i =
    // 1 and can always put a comma first. The other lists start empty and need the test on i.
    std::string bones = "{\"name\": \"b0\"}", slots, skin, timelines;
    for (int i = 0; i < kBones; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0)
            bones += ", {\"name\": \"b" + n + "\", \"parent\": \"b" + std::to_string(i - 1) + "\", \"x\": 10}";
        slots += std::string(i ? ", " : "") + "{\"name\": \"s" + n + "\", \"bone\": \"b" + n +
                 "\", \"attachment\": \"q\"}";
        // The region name q has to match the region line that files() writes to the atlas.
        skin += std::string(i ? ", " : "") + "\"s" + n + "\": {\"q\": {\"region\": \"q\", \"width\": 8, \"height\": 4}}";
        timelines += std::string(i ? ", " : "") + "\"b" + n +
                     "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5, \"angle\": 20}, "
                     "{\"time\": 1, \"angle\": 0}]}";
    }
    return "{\"bones\": [" + bones + "], \"slots\": [" + slots + "], \"skins\": {\"default\": {" + skin +
           "}}, \"animations\": {\"wave\": {\"bones\": {" + timelines + "}}}}";
}

struct Files
{
    std::string skeleton, atlas;
};

const Files& files()
{
    // The lambda runs once, on the first call. The result is never freed, so the returned
    // reference stays valid until the process ends.
    static Files* made = [] {
        auto* f = new Files();
        const auto dir = std::filesystem::temp_directory_path() / "orvane-bench-skeleton";
        std::filesystem::create_directories(dir);
        // 4 by 4 pixels of 4 bytes each, all 255: an opaque white RGBA square.
        std::vector<unsigned char> pixels(4 * 4 * 4, 255);
        auto* image = new Image();
        image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8);
        image->saveToFile((dir / "chain.png").string(), false);
        image->release();
        f->atlas = (dir / "chain.atlas").string();
        f->skeleton = (dir / "chain.json").string();
        // The page line names the image by the file name it was saved under above, in the same
        // directory as the atlas.
        FileUtils::getInstance()->writeStringToFile("page chain.png\nregion q 0 0 4 4\n", f->atlas);
        FileUtils::getInstance()->writeStringToFile(chainJson(), f->skeleton);
        Director::getInstance()->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 480, 320)));
        return f;
    }();
    return *made;
}

void BM_SkeletonKit(benchmark::State& state)
{
    std::vector<spine::SkeletonAnimation*> nodes;
    for (int i = 0; i < kSkeletons; ++i) {
        auto* node = spine::SkeletonAnimation::createWithFile(files().skeleton, files().atlas);
        if (!node) {
            state.SkipWithError("the skeleton did not load");
            return;
        }
        // The vector holds raw pointers, so each node gets a reference of its own here, given back
        // after the timed loop.
        node->retain();
        node->setAnimation(0, "wave", true);
        // Staggers the clocks from 0 to 0.99 s, so the skeletons are spread over the 1 s animation
        // instead of all sampling the same moment.
        node->update(i * 0.01f);
        nodes.push_back(node);
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    for (auto _ : state) {
        for (spine::SkeletonAnimation* node : nodes) {
            node->update(kDt);
            node->draw(renderer, Mat4::IDENTITY, 0);
        }
        // Empties the queue after each frame; otherwise commands would pile up from one iteration
        // to the next.
        renderer->clear();
    }
    for (spine::SkeletonAnimation* node : nodes)
        node->release();
}

// The baseline: what the kit must do, written out by hand. Every bone keeps
// its own rotation keys and is looked up and interpolated on its own; world
// transforms go down the chain; each skeleton's quads (positions, colour,
// texture coordinates, indices) go to the renderer's queue in one triangles
// command.
struct RotateKey
{
    // Time in seconds, angle in degrees.
    float time, angle;
};

// The queued command refers to this object's vertex and index arrays, so neither the object nor
// the arrays may move while the renderer's queue holds it.
struct HandSkeleton
{
    // Seconds, growing without limit; wrapped to the animation's length only when sampled.
    float clock = 0;
    std::vector<std::vector<RotateKey>> timelines; // per bone
    std::vector<V3F_C4B_T2F> vertices;
    std::vector<unsigned short> indices;
    TrianglesCommand command;
};

// Linear interpolation between the two keys around time, holding the end values outside them. The
// keys must be in ascending time and not empty. With the wave's keys, 0.25 s gives 0 + 20 * 0.25 /
// 0.5 = 10 degrees, and 0.75 s gives 20 - 20 * 0.25 / 0.5 = 10 again.
float angleAt(const std::vector<RotateKey>& keys, float time)
{
    if (time <= keys.front().time)
        return keys.front().angle;
    // The first key later than time ends the segment. The key before it is not later than time, so
    // the divisor is above zero even if two keys share a time.
    for (size_t i = 1; i < keys.size(); ++i)
        if (time < keys[i].time) {
            const RotateKey& from = keys[i - 1];
            return from.angle + (keys[i].angle - from.angle) * (time - from.time) / (keys[i].time - from.time);
        }
    return keys.back().angle;
}

void BM_HandWrittenChain(benchmark::State& state)
{
    (void)files(); // the same view and GL state as the kit's case
    std::vector<HandSkeleton> skeletons(kSkeletons);
    for (int i = 0; i < kSkeletons; ++i) {
        HandSkeleton& skeleton = skeletons[static_cast<size_t>(i)];
        skeleton.clock = i * 0.01f;
        skeleton.timelines.assign(kBones, {{0, 0}, {0.5f, 20}, {1, 0}});
        // Four vertices and six indices per bone, 64 and 96 in all, sized once so the timed loop
        // neither allocates nor moves them.
        skeleton.vertices.resize(kBones * 4);
        skeleton.indices.resize(kBones * 6);
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    GLProgramState* program =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    for (auto _ : state) {
        for (HandSkeleton& skeleton : skeletons) {
            skeleton.clock += kDt;
            // Loops the animation: a clock of 1.25 samples 0.25.
            const float t = std::fmod(skeleton.clock, 1.0f);
            // The identity to start the chain from. The columns (a, c) and (b, d) are the bone's
            // axes in world space, and (x, y) is its origin.
            float a = 1, b = 0, c = 0, d = 1, x = 0, y = 0;
            V3F_C4B_T2F* out = skeleton.vertices.data();
            unsigned short* index = skeleton.indices.data();
            for (int bone = 0; bone < kBones; ++bone) {
                const float angle = angleAt(skeleton.timelines[static_cast<size_t>(bone)], t);
                const float cosine = std::cos(angle * kPi / 180), sine = std::sin(angle * kPi / 180);
                // Steps 10 units along the parent's x axis, so it must come before a and c take
                // this bone's rotation. With the root at 20 degrees, bone 1 lands at about (9.4,
                // 3.42).
                if (bone > 0) {
                    x += a * 10;
                    y += c * 10;
                }
                // All four products read the parent's values, so they go to temporaries first.
                // Rotations add up along the chain: at 20 degrees per bone, bone 1 stands at 40.
                const float na = a * cosine + b * sine, nb = -a * sine + b * cosine;
                const float nc = c * cosine + d * sine, nd = -c * sine + d * cosine;
                a = na, b = nb, c = nc, d = nd;
                // An 8 by 4 quad centred on the bone, counter-clockwise from the lower left. The
                // texture's v runs the other way, 1 at the bottom.
                const float corners[8] = {-4, -2, 4, -2, 4, 2, -4, 2};
                const float uvs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
                for (int k = 0; k < 8; k += 2) {
                    out->vertices = Vec3(a * corners[k] + b * corners[k + 1] + x,
                                         c * corners[k] + d * corners[k + 1] + y, 0);
                    out->colors = Color4B(255, 255, 255, 255);
                    out->texCoords = {uvs[k], uvs[k + 1]};
                    ++out;
                }
                // The last bone starts at vertex 60, so the highest index is 63, well within an
                // unsigned short.
                const auto first = static_cast<unsigned short>(bone * 4);
                // Two triangles sharing the diagonal from corner 0 to corner 2; bone 1 gives 4, 5,
                // 6 and 6, 7, 4.
                for (unsigned short corner : {0, 1, 2, 2, 3, 0})
                    *index++ = static_cast<unsigned short>(first + corner);
            }
            TrianglesCommand::Triangles triangles;
            triangles.verts = skeleton.vertices.data();
            triangles.vertCount = static_cast<ssize_t>(skeleton.vertices.size());
            triangles.indices = skeleton.indices.data();
            triangles.indexCount = static_cast<ssize_t>(skeleton.indices.size());
            // The vertices are already in world space, hence the identity matrix and a program
            // that applies no model-view-projection.
            skeleton.command.init(0, 0, program, BlendFunc::ALPHA_PREMULTIPLIED, triangles, Mat4::IDENTITY, 0);
            renderer->addCommand(&skeleton.command);
        }
        renderer->clear();
    }
}

#define SKELETON_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

SKELETON_BENCHMARK(BM_SkeletonKit);
SKELETON_BENCHMARK(BM_HandWrittenChain);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The strings repeat the names BENCHMARK takes from the functions, so renaming a function
    // means changing them here too.
    return bench::runInterleaved(argc, argv, {{"BM_SkeletonKit", "BM_HandWrittenChain"}});
}
