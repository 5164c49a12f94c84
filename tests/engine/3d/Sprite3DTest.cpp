// 3D sprites: models read from OBJ and JSON files, the cache, skeletal
// animation, attachment nodes, billboards, background loading, and an OBJ
// cube drawn with depth on the EGL fixture.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "EngineFixture.h"
#include "ImageFixture.h"
#include "ModelFixture.h"
#include "engine/2d/Light.h"
#include "engine/3d/Animate3D.h"
#include "engine/3d/Animation3D.h"
#include "engine/3d/AttachNode.h"
#include "engine/3d/BillBoard.h"
#include "engine/3d/Mesh.h"
#include "engine/3d/Skeleton3D.h"
#include "engine/3d/Sprite3D.h"
#include "engine/3d/Sprite3DCache.h"
#include "engine/platform/FileUtils.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

void expectMatrixNear(const Mat4& expected, const Mat4& actual)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected.m[i], actual.m[i], 1e-4f) << "element " << i;
}

Mat4 translation(float x, float y, float z)
{
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

Mat4 turnZ(float radians)
{
    Mat4 m;
    Mat4::createRotationZ(radians, &m);
    return m;
}

class Sprite3DTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        cube = dir.write("cube.obj", model_fixtures::kCubeObj);
        dir.write("cube.mtl", model_fixtures::kCubeMtl);
        rig = dir.write("rig.json", model_fixtures::kRigJson);
    }
    void TearDown() override
    {
        Sprite3DCache::destroyInstance();
        EngineTest::TearDown();
    }

    TempDir dir;
    std::string cube, rig;
};

} // namespace

TEST_F(Sprite3DTest, ObjCubeLoadsOneRedMeshWithItsBox)
{
    Sprite3D* sprite = Sprite3D::create(cube);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->getMeshCount(), 1);
    Mesh* mesh = sprite->getMesh();
    EXPECT_EQ(mesh->getName(), "cube");
    EXPECT_EQ(mesh->getIndexCount(), 36u) << "six quads fanned into twelve triangles";
    EXPECT_EQ(mesh->getColor(), Color4F(1, 0, 0, 1));
    EXPECT_EQ(mesh->getMeshVertexAttribCount(), 3);
    EXPECT_EQ(mesh->getVertexSizeInBytes(), 32);
    EXPECT_EQ(sprite->getMeshByName("cube"), mesh);
    EXPECT_EQ(sprite->getMeshByName("nothing"), nullptr);
    sprite->setPosition3D(Vec3(100, 50, 0));
    const AABB& box = sprite->getAABB();
    EXPECT_EQ(box._min, Vec3(92, 42, -8));
    EXPECT_EQ(box._max, Vec3(108, 58, 8));
    EXPECT_EQ(Sprite3DCache::getInstance()->size(), 1u);
    EXPECT_NE(Sprite3D::create(cube), nullptr);
    EXPECT_EQ(Sprite3DCache::getInstance()->size(), 1u) << "the second sprite shares the cached data";
    Sprite3DCache::getInstance()->removeSprite3DData(cube);
    EXPECT_EQ(Sprite3DCache::getInstance()->size(), 0u);
}

TEST_F(Sprite3DTest, MalformedModelsAreRefusedWithOneLineSayingWhy)
{
    const struct
    {
        const char* file;
        std::string text;
        const char* why; // what the log line says after the file's name
    } cases[] = {
        {"empty.obj", "", "no faces"},
        {"index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",
         "line 4: face corner '4' is malformed or names no vertex"},
        {"zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: face corner '0' is malformed"},
        {"two.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: a face of 2 corners, fewer than 3"},
        {"lowest.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -9223372036854775808 1 2\n",
         "line 4: face corner '-9223372036854775808'"},
        {"texture.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/9 2/9 3/9\n", "line 4: face corner '1/9'"},
        {"text.json", "not json", "not JSON: Invalid value at offset 1"},
        {"array.json", "[]", "the document is not an object"},
        {"parent.json", R"({"bones": [{"name": "a", "parent": 0}]})", "bone 0: parent 0 is not an earlier bone"},
        {"rotation.json", R"({"bones": [{"name": "a"}, {"name": "b", "rotation": [0, 1]}]})",
         "bone 1: rotation is not 4 numbers"},
        {"joint.json", R"({"bones": [{"name": "a"}], "meshes": [{"positions": [0,0,0], "indices": [0,0,0],
            "skin": ["a"], "joints": [1,0,0,0], "weights": [1,0,0,0]}]})",
         "mesh 0: joints[0] is 1, not a skin bone"},
        {"skinbone.json", R"({"meshes": [{"positions": [0,0,0], "skin": ["ghost"], "joints": [0,0,0,0], "weights": [1,0,0,0]}]})",
         "mesh 0: skin bone 'ghost' is not a bone of the model"},
        {"indices.json", R"({"meshes": [{"positions": [0,0,0, 1,0,0, 0,1,0], "indices": [0, 1, 3]}]})",
         "mesh 0: indices[2] is 3, not a vertex"},
        {"normals.json", R"({"meshes": [{"positions": [0,0,0, 1,0,0], "normals": [0,0,1]}]})",
         "mesh 0: 3 normal numbers for 2 vertices"},
        {"number.json", R"({"meshes": [{"positions": [0,0,0]}, {"positions": [0,"x",0]}]})",
         "mesh 1: positions[1] is not a number"},
        {"keys.json", R"({"animations": {"a": {"duration": 1, "bones": {"b": {"translation": [[1,0,0,0],[0,0,0,0]]}}}}})",
         "animation 'a' bone 'b': translation[1] goes back in time"},
        {"deep.json", std::string(600, '[') + std::string(600, ']'), "nested too deeply (limit 512) at offset 512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.write(c.file, c.text);
        LogCapture log;
        EXPECT_EQ(Sprite3D::create(path), nullptr);
        ASSERT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
        EXPECT_NE(log.lines()[0].find("malformed model " + path + ": " + c.why), std::string::npos)
            << log.lines()[0];
    }
    EXPECT_EQ(Sprite3D::create(dir.file("missing.obj")), nullptr);
    EXPECT_EQ(Animation3D::create(dir.file("missing.json")), nullptr);
    EXPECT_EQ(Sprite3DCache::getInstance()->size(), 0u) << "failures are not cached";
}

// Every count a model file gives is bounded: a file of exactly the limit
// loads, one more is refused with one line naming the count, before what it
// counts is read.
TEST_F(Sprite3DTest, CountLimitsTakeTheirValueAndRefuseOneMore)
{
    // `n` items, `item(i)` each, joined by `separator`.
    auto list = [](size_t n, const std::function<std::string(size_t)>& item, const char* separator) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text.append(i ? separator : "").append(item(i));
        return text;
    };
    // `n` copies of `piece` joined by `separator`, made by doubling.
    auto times = [](size_t n, const std::string& piece, const char* separator = "") {
        if (n == 0)
            return std::string();
        std::string text = piece;
        std::string block = separator + piece;
        for (size_t rest = n - 1; rest > 0; rest >>= 1) {
            if (rest & 1)
                text += block;
            if (rest > 1)
                block += block;
        }
        return text;
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string point = "{\"meshes\": [{\"positions\": [0,0,0]}]";
    dir.write("one.mtl", "newmtl one\nKd 1 0 0\n");
    const struct
    {
        const char* what;
        const char* file;
        size_t limit;
        std::function<std::string(size_t)> model; // a model holding `n` of what is counted
        const char* refusal;                      // the reason at limit + 1, up to the limit
    } cases[] = {
        {"v lines", "v.obj", kMaxObjLinesOfAKind, [&](size_t n) { return times(n, "v 0 0 0\n") + "f 1 2 3\n"; },
         "524289 v lines, more than"},
        {"vt lines", "vt.obj", kMaxObjLinesOfAKind,
         [&](size_t n) { return triangle + times(n, "vt 0 0\n") + "f 1/1 2/1 3/1\n"; }, "524289 vt lines, more than"},
        {"vn lines", "vn.obj", kMaxObjLinesOfAKind,
         [&](size_t n) { return triangle + times(n, "vn 0 0 1\n") + "f 1//1 2//1 3//1\n"; }, "524289 vn lines, more than"},
        {"f lines", "f.obj", kMaxObjLinesOfAKind, [&](size_t n) { return triangle + times(n, "f 1 2 3\n"); },
         "524289 f lines, more than"},
        {"mtllib lines", "mtllib.obj", kMaxObjMaterialLibraries,
         [&](size_t n) { return times(n, "mtllib one.mtl\n") + "usemtl one\n" + triangle + "f 1 2 3\n"; },
         "17 mtllib lines, more than"},
        {"newmtl lines", "newmtl.obj", kMaxMtlMaterials,
         [&](size_t n) {
             const std::string library = "many-" + std::to_string(n) + ".mtl";
             dir.write(library, list(n, [](size_t i) { return "newmtl m" + std::to_string(i); }, "\n"));
             return "mtllib " + library + "\n" + triangle + "f 1 2 3\n";
         },
         "material library many-4097.mtl: 4097 newmtl lines, more than"},
        {"bones", "bones.json", kMaxModelBones,
         [&](size_t n) {
             return point + ", \"bones\": [" +
                    list(n, [](size_t i) { return "{\"name\": \"b" + std::to_string(i) + "\"}"; }, ",") + "]}";
         },
         "4097 bones, more than"},
        {"meshes", "meshes.json", kMaxModelMeshes,
         [&](size_t n) { return "{\"meshes\": [" + times(n, "{\"positions\": [0,0,0]}", ",") + "]}"; },
         "1025 meshes, more than"},
        {"position numbers", "positions.json", kMaxMeshVertices * 3,
         [&](size_t n) { return "{\"meshes\": [{\"positions\": [" + times(n, "0", ",") + "]}]}"; },
         "mesh 0: 196606 positions, more than"},
        {"indices", "indices.json", kMaxMeshIndices,
         [&](size_t n) { return "{\"meshes\": [{\"positions\": [0,0,0], \"indices\": [" + times(n, "0", ",") + "]}]}"; },
         "mesh 0: 524281 indices, more than"},
        {"animations", "animations.json", kMaxModelAnimations,
         [&](size_t n) {
             return point + ", \"animations\": {" +
                    list(n, [](size_t i) { return "\"a" + std::to_string(i) + "\": {\"duration\": 1}"; }, ",") + "}}";
         },
         "1025 animations, more than"},
        {"animated bones", "animated.json", kMaxAnimatedBones,
         [&](size_t n) {
             return point + ", \"animations\": {\"a\": {\"duration\": 1, \"bones\": {" +
                    list(n, [](size_t i) { return "\"b" + std::to_string(i) + "\": {}"; }, ",") + "}}}}";
         },
         "animation 'a': 4097 bones, more than"},
        {"keys", "keys.json", kMaxAnimationKeys,
         [&](size_t n) {
             return point + ", \"animations\": {\"a\": {\"duration\": 1, \"bones\": {\"b\": {\"scale\": [" +
                    times(n, "[0,1,1,1]", ",") + "]}}}}}";
         },
         "animation 'a' bone 'b': 65537 scale, more than"},
    };
    // The readers themselves, on texts in memory: files of these sizes would
    // cost the test more than the reading does.
    const std::string directory = dir.path() + "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool obj = std::strstr(c.file, ".obj") != nullptr;
        auto read = [&](size_t n, std::string* why) {
            const std::string text = c.model(n);
            return obj ? parseObjModel(text, directory, why) : parseJsonModel(text, directory, why);
        };
        std::string why;
        EXPECT_NE(read(c.limit, &why), nullptr) << why;
        EXPECT_EQ(read(c.limit + 1, &why), nullptr);
        EXPECT_EQ(why, std::string(c.refusal) + " " + std::to_string(c.limit));
    }
    // A refusal reaches the log as one line naming the file and the count.
    const std::string past = dir.write("past.json", cases[6].model(kMaxModelBones + 1));
    LogCapture log;
    EXPECT_EQ(Sprite3D::create(past), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"-----Sprite3D: malformed model " + past +
                                                    ": 4097 bones, more than 4096----"});
}

// The reader does not take a whole file above the whole-file limit into memory.
TEST_F(Sprite3DTest, ModelFileAboveTheWholeFileLimitIsNotRead)
{
    const std::string path = dir.write("huge.obj", std::string(model_fixtures::kCubeObj));
    std::filesystem::resize_file(path, static_cast<uintmax_t>(FileUtils::kMaxWholeFileBytes) + 1); // sparse
    LogCapture log;
    EXPECT_EQ(Sprite3D::create(path), nullptr);
    ASSERT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_NE(log.lines()[0].find("cannot read model " + path + ": 134217729 bytes, more than 134217728"),
              std::string::npos)
        << log.lines()[0];
}

TEST_F(Sprite3DTest, AMissingModelIsNamedInItsLogLine)
{
    const struct
    {
        std::string asked;
        std::string line;
    } cases[] = {
        {"models/absent.c3t", "-----Sprite3D: cannot read model models/absent.c3t: no such file----"},
        {dir.file("missing.obj"),
         "-----Sprite3D: cannot read model " + dir.file("missing.obj") + ": cannot open it----"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Sprite3D::create(c.asked), nullptr);
        EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
    }
    // Read on a worker thread, the same.
    LogCapture log;
    bool called = false;
    Sprite3D::createAsync("models/gone.obj", [&called](Sprite3D*, void*) { called = true; }, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!called && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(called);
    EXPECT_TRUE(log.contains("-----Sprite3D: cannot read model models/gone.obj: no such file----"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(Sprite3DTest, AnimationAtHalfTimeSetsTheBoneMatrices)
{
    Sprite3D* sprite = Sprite3D::create(rig);
    ASSERT_NE(sprite, nullptr);
    Skeleton3D* skeleton = sprite->getSkeleton();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->getBoneCount(), 2);
    EXPECT_EQ(skeleton->getRootCount(), 1);
    Bone3D* arm = skeleton->getBoneByName("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(skeleton->getBoneIndex(arm), 1);
    EXPECT_EQ(skeleton->getBoneIndex(nullptr), -1);
    EXPECT_EQ(arm->getParentBone(), skeleton->getRootBone(0));

    Animation3D* wave = Animation3D::create(rig, "wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_FLOAT_EQ(wave->getDuration(), 1.0f);
    EXPECT_EQ(Animation3D::create(rig, "jump"), nullptr);
    Animate3D* animate = Animate3D::create(wave);
    ASSERT_NE(animate, nullptr);
    animate->startWithTarget(sprite);
    animate->update(0.5f);
    skeleton->updateBoneMatrix();
    // Root at (2, 0, 0); the arm 10 above it, turned 45 degrees.
    expectMatrixNear(translation(2, 0, 0), skeleton->getRootBone(0)->getWorldMat());
    expectMatrixNear(translation(2, 10, 0) * turnZ(3.14159265f / 4), arm->getWorldMat());

    // The skin carries the flag's corner (4, 10) with the arm: 4 along the turned arm.
    std::vector<float> rows;
    sprite->getMesh()->computePalette(skeleton, &rows);
    ASSERT_EQ(rows.size(), 24u);
    const float* m = rows.data() + 12; // the arm's rows
    const float x = m[0] * 4 + m[1] * 10 + m[3], y = m[4] * 4 + m[5] * 10 + m[7];
    EXPECT_NEAR(x, 2 + 4 * std::cos(3.14159265f / 4), 1e-4f);
    EXPECT_NEAR(y, 10 + 4 * std::sin(3.14159265f / 4), 1e-4f);

    // Half weight: half the turn and half the root's move.
    animate->setWeight(0.5f);
    animate->update(1.0f);
    skeleton->updateBoneMatrix();
    expectMatrixNear(translation(2, 10, 0) * turnZ(3.14159265f / 4), arm->getWorldMat());
}

TEST_F(Sprite3DTest, AnimateRangesSpeedAndTransitionTime)
{
    Animation3D* wave = Animation3D::create(rig);
    ASSERT_NE(wave, nullptr) << "no name: the first animation";
    struct Case
    {
        Animate3D* action;
        float start, duration;
    } cases[] = {
        {Animate3D::create(wave), 0, 1},
        {Animate3D::create(wave, 0.25f, 0.5f), 0.25f, 0.5f},
        {Animate3D::create(wave, 0.5f, 5), 0.5f, 0.5f}, // kept inside the animation
        {Animate3D::createWithFrames(wave, 6, 21), 0.2f, 0.5f}, // 30 frames per second
        {Animate3D::createWithFrames(wave, 0, 12, 24), 0, 0.5f},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.action, nullptr);
        EXPECT_NEAR(c.action->getStartTime(), c.start, 1e-5f);
        EXPECT_NEAR(c.action->getOriginInterval(), c.duration, 1e-5f);
        EXPECT_NEAR(c.action->getDuration(), c.duration, 1e-5f);
    }
    Animate3D* fast = Animate3D::create(wave);
    fast->setSpeed(2);
    EXPECT_FLOAT_EQ(fast->getDuration(), 0.5f);
    EXPECT_EQ(Animate3D::create(nullptr), nullptr);

    const float shared = Animate3D::getTransitionTime();
    Animate3D::setTransitionTime(0.3f);
    Animate3D::setTransitionTime(-1);
    EXPECT_FLOAT_EQ(Animate3D::getTransitionTime(), 0.3f);
    Animate3D::setTransitionTime(shared);
}

// Speeds follow the one rule: -1 is refused with a line and the speed
// stays; a reverse plays backwards at the speed it has; 0 holds the pose,
// the action never ends.
TEST_F(Sprite3DTest, AnimateSpeedsBelow0AreRefusedReversePlaysBackwardsAnd0Holds)
{
    Sprite3D* sprite = Sprite3D::create(rig);
    ASSERT_NE(sprite, nullptr);
    Bone3D* arm = sprite->getSkeleton()->getBoneByName("arm");
    Animation3D* wave = Animation3D::create(rig, "wave");
    Animate3D* animate = Animate3D::create(wave);
    ASSERT_NE(animate, nullptr);
    animate->setSpeed(2);
    {
        LogCapture log;
        animate->setSpeed(-1);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("Animate3D setSpeed: -1 is below 0; refused, it stays 2")) << log.lines()[0];
    }
    EXPECT_EQ(animate->getSpeed(), 2);
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.5f);

    // Backwards: a quarter of the way through the reverse is three quarters
    // of the animation, as the forward one shows it.
    Animate3D* back = animate->reverse();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getSpeed(), 2);
    EXPECT_FLOAT_EQ(back->getDuration(), 0.5f);
    animate->startWithTarget(sprite);
    animate->update(0.75f);
    sprite->getSkeleton()->updateBoneMatrix();
    const Mat4 forward = arm->getWorldMat();
    animate->stop();
    back->startWithTarget(sprite);
    back->update(0.25f);
    sprite->getSkeleton()->updateBoneMatrix();
    expectMatrixNear(forward, arm->getWorldMat());
    back->stop();

    Animate3D* held = Animate3D::create(wave);
    held->setSpeed(0);
    EXPECT_EQ(held->getDuration(), std::numeric_limits<float>::infinity());
    held->startWithTarget(sprite);
    held->step(0.0f);
    for (int i = 0; i < 10; ++i)
        held->step(1.0f);
    EXPECT_FALSE(held->isDone());
    held->stop();
}

// A speed, range or frame rate that is no finite number would make the
// action's duration and the sampled time NaN (bones at NaN, an action that
// never ends): setters refuse it with one log line, the factories keep the
// range inside the animation or make no action; the action plays to its end.
TEST_F(Sprite3DTest, AnimateSpeedsAndRangesThatAreNoFiniteNumbersAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Animation3D* wave = Animation3D::create(rig, "wave");
    ASSERT_NE(wave, nullptr);
    wave->retain(); // past the frames below
    struct Case
    {
        const char* setter;
        float value;
        void (Animate3D::*set)(float);
    };
    const Case cases[] = {
        {"setSpeed", nan, &Animate3D::setSpeed},
        {"setSpeed", inf, &Animate3D::setSpeed},
        {"setSpeed", -inf, &Animate3D::setSpeed},
        {"setOriginInterval", nan, &Animate3D::setOriginInterval},
        {"setOriginInterval", inf, &Animate3D::setOriginInterval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setter) + "(" + std::to_string(c.value) + ")");
        Sprite3D* sprite = Sprite3D::create(rig);
        ASSERT_NE(sprite, nullptr);
        scene->addChild(sprite);
        Animate3D* animate = Animate3D::create(wave);
        animate->setSpeed(2);
        LogCapture log;
        (animate->*c.set)(c.value);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(c.setter)) << log.lines()[0];
        EXPECT_EQ(animate->getSpeed(), 2.0f);
        EXPECT_FLOAT_EQ(animate->getOriginInterval(), 1.0f);
        EXPECT_FLOAT_EQ(animate->getDuration(), 0.5f);
        sprite->runAction(animate);
        frames(40);
        EXPECT_EQ(sprite->getNumberOfRunningActions(), 0) << "it played to its end";
        sprite->getSkeleton()->updateBoneMatrix();
        for (float value : sprite->getSkeleton()->getBoneByName("arm")->getWorldMat().m)
            EXPECT_TRUE(std::isfinite(value));
        sprite->removeFromParent();
    }

    // A range or frame rate that is no finite number makes no action: one line each.
    for (float value : {nan, inf, -inf}) {
        LogCapture log;
        EXPECT_EQ(Animate3D::create(wave, value, 0.5f), nullptr);
        EXPECT_EQ(Animate3D::create(wave, 0.0f, value), nullptr);
        EXPECT_EQ(Animate3D::createWithFrames(wave, 0, 12, value), nullptr);
        ASSERT_EQ(log.lines().size(), 3u);
        for (const std::string& line : log.lines())
            EXPECT_NE(line.find("is not a finite number; refused"), std::string::npos) << line;
    }
    wave->release();
}

TEST_F(Sprite3DTest, NextAnimationTakesOverFromThePoseOverTheTransitionTime)
{
    Sprite3D* sprite = Sprite3D::create(rig);
    Skeleton3D* skeleton = sprite->getSkeleton();
    Animate3D* wave = Animate3D::create(Animation3D::create(rig, "wave"));
    Animate3D* rest = Animate3D::create(Animation3D::create(rig, "rest"));
    ASSERT_TRUE(wave && rest);
    const float shared = Animate3D::getTransitionTime();
    Animate3D::setTransitionTime(0.2f);
    wave->startWithTarget(sprite);
    wave->update(0.5f);
    rest->startWithTarget(sprite);
    rest->step(0);
    rest->step(0.1f); // half the transition: half way from 45 degrees to none
    wave->update(0.9f); // given way: moves nothing
    skeleton->updateBoneMatrix();
    const float quarter = 3.14159265f / 4;
    expectMatrixNear(translation(2, 10, 0) * turnZ(quarter / 2), skeleton->getBoneByName("arm")->getWorldMat());
    rest->step(0.2f);
    skeleton->updateBoneMatrix();
    expectMatrixNear(translation(2, 10, 0), skeleton->getBoneByName("arm")->getWorldMat());
    rest->stop();
    wave->stop();
    Animate3D::setTransitionTime(shared);
}

TEST_F(Sprite3DTest, RunningAnimationMovesAnAttachedNodeWithItsBone)
{
    Sprite3D* sprite = Sprite3D::create(rig);
    scene->addChild(sprite);
    AttachNode* hand = sprite->getAttachNode("arm");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(sprite->getAttachNode("arm"), hand) << "one node per bone";
    EXPECT_EQ(sprite->getAttachNode("tail"), nullptr);
    EXPECT_EQ(hand->getParent(), sprite);

    sprite->runAction(Animate3D::create(Animation3D::create(rig, "wave")));
    frame(0);    // the action starts
    frame(0.5f); // half way
    frame(0);    // visited with the new pose
    Vec3 origin;
    hand->getNodeToWorldTransform().transformPoint(&origin);
    EXPECT_NEAR(origin.x, 2, 0.05f);
    EXPECT_NEAR(origin.y, 10, 0.05f);

    hand->retain();
    sprite->removeAttachNode("arm");
    EXPECT_EQ(hand->getParent(), nullptr);
    hand->release();
    sprite->getAttachNode("root");
    sprite->removeAllAttachNode();
    EXPECT_TRUE(sprite->getChildren().empty());
}

TEST_F(Sprite3DTest, AsyncLoadCallsBackOnTheMainThreadInALaterFrame)
{
    struct Result
    {
        bool called = false;
        Sprite3D* sprite = nullptr;
        void* param = nullptr;
        std::thread::id thread;
    };
    Result good, missing;
    int token = 0;
    auto record = [](Result* result) {
        return [result](Sprite3D* sprite, void* param) {
            result->called = true;
            result->sprite = sprite;
            result->param = param;
            result->thread = std::this_thread::get_id();
            if (sprite)
                sprite->retain();
        };
    };
    Sprite3D::createAsync(cube, record(&good), &token);
    Sprite3D::createAsync(dir.file("missing.obj"), "tex.png", record(&missing), nullptr);
    EXPECT_FALSE(good.called) << "never within the call";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!good.called || !missing.called) && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(good.called);
    ASSERT_TRUE(missing.called);
    EXPECT_EQ(good.thread, std::this_thread::get_id());
    EXPECT_EQ(good.param, &token);
    ASSERT_NE(good.sprite, nullptr);
    EXPECT_EQ(good.sprite->getMeshCount(), 1);
    good.sprite->release();
    EXPECT_EQ(missing.sprite, nullptr);

    // A cached model still answers in a later frame.
    Result cached;
    Sprite3D::createAsync(cube, record(&cached), nullptr);
    EXPECT_FALSE(cached.called);
    frame();
    ASSERT_TRUE(cached.called);
    ASSERT_NE(cached.sprite, nullptr);
    cached.sprite->release();
}

TEST_F(Sprite3DTest, BillboardTurnsToTheCameraKeepingPositionAndScale)
{
    BillBoard* board = BillBoard::create();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->getMode(), BillBoard::Mode::VIEW_POINT_ORIENTED);
    board->setContentSize(Size(4, 4));
    board->setScale(2);
    const Mat4 world = translation(10, 0, 0) * board->getNodeToParentTransform();
    Mat4 camera = translation(10, 0, 50); // looking down -z from in front
    Mat4 turned;
    Mat4::createRotationY(3.14159265f / 2, &turned);
    const Mat4 sideCamera = translation(60, 0, 0) * turned; // on the +x side, looking at -x

    struct Case
    {
        BillBoard::Mode mode;
        Mat4 camera;
        bool perspective;
        Vec3 normal;
    } cases[] = {
        {BillBoard::Mode::VIEW_POINT_ORIENTED, camera, true, Vec3(0, 0, 1)},
        {BillBoard::Mode::VIEW_POINT_ORIENTED, sideCamera, true, Vec3(1, 0, 0)},
        {BillBoard::Mode::VIEW_PLANE_ORIENTED, sideCamera, true, Vec3(1, 0, 0)},
        {BillBoard::Mode::VIEW_POINT_ORIENTED, translation(10, 50, 50), true, Vec3(0, 0.70710678f, 0.70710678f)},
        {BillBoard::Mode::VIEW_PLANE_ORIENTED, translation(10, 50, 50), true, Vec3(0, 0, 1)},
        {BillBoard::Mode::VIEW_POINT_ORIENTED, translation(10, 50, 50), false, Vec3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        board->setMode(c.mode);
        const Mat4 facing = board->facingTransform(world, c.camera, c.perspective);
        Vec3 normal(0, 0, 1), centre(2, 2, 0);
        facing.transformVector(&normal);
        facing.transformPoint(&centre);
        normal.normalize();
        EXPECT_NEAR(normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(normal.y, c.normal.y, 1e-4f);
        EXPECT_NEAR(normal.z, c.normal.z, 1e-4f);
        EXPECT_NEAR(centre.x, 10, 1e-4f) << "the anchor stays in place";
        EXPECT_NEAR(centre.y, 0, 1e-4f);
        Vec3 side(1, 0, 0);
        facing.transformVector(&side);
        EXPECT_NEAR(side.length(), 2, 1e-4f) << "the scale stays";
    }
}

class Sprite3DPixelTest : public GLTest
{
protected:
    void TearDown() override
    {
        Sprite3DCache::destroyInstance();
        GLTest::TearDown();
    }

    // The red cube of the fixture files (unless the test wrote another
    // material first), added to the scene at `position`.
    Sprite3D* addCube(const Vec3& position)
    {
        if (!std::filesystem::exists(dir.file("cube.mtl")))
            dir.write("cube.mtl", model_fixtures::kCubeMtl);
        Sprite3D* sprite = Sprite3D::create(dir.write("cube.obj", model_fixtures::kCubeObj));
        EXPECT_NE(sprite, nullptr);
        if (sprite) {
            sprite->setPosition3D(position);
            scene->addChild(sprite);
        }
        return sprite;
    }

    TempDir dir;
};

TEST_F(Sprite3DPixelTest, ObjCubeDrawsItsProjectedSquareWithDepth)
{
    Sprite3D* sprite = addCube(Vec3(32, 24, 0));
    ASSERT_NE(sprite, nullptr);
    // A green square in front of the cube's lower left corner, drawn first:
    // depth keeps it in front, though the cube comes later.
    Sprite3D* front = Sprite3D::create(dir.write("front.json", R"({"meshes": [{"color": [0, 1, 0, 1],
        "positions": [0, 0, 12,  6, 0, 12,  6, 6, 12,  0, 6, 12], "indices": [0, 1, 2, 0, 2, 3]}]})"));
    ASSERT_NE(front, nullptr);
    front->setPosition3D(Vec3(22, 14, 0));
    scene->addChild(front, -1);
    frame();

    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), black(0, 0, 0, 255);
    struct Case
    {
        int x, y;
        Color4B color;
    } cases[] = {
        {32, 24, red}, {25, 30, red}, {39, 17, red}, {38, 31, red}, // inside 24..40 x 16..32
        {22, 24, black}, {42, 24, black}, {32, 14, black}, {32, 34, black},
        {25, 17, green}, // the green square over the cube
        {23, 15, green}, // the green square beside the cube
    };
    for (const Case& c : cases)
        EXPECT_TRUE(colorNear(c.color, pixel(c.x, c.y))) << c.x << "," << c.y;
    EXPECT_GE(director->getRenderer()->getDrawnBatches(), 2);

    // The node's colour and opacity tint the meshes: half-transparent
    // yellow on red gives half red over the black background.
    sprite->setColor(Color3B(255, 255, 0));
    sprite->setOpacity(128);
    frame();
    EXPECT_TRUE(colorNear(Color4B(128, 0, 0, 191), pixel(32, 24))) << "alpha blends as colour does";
}

TEST_F(Sprite3DPixelTest, BillboardUnderATurnedParentStillFacesTheViewer)
{
    // Parents turned 80 degrees about y show a plain sprite nearly edge-on;
    // the billboard keeps its full width.
    Texture2D* white = makeSolidTexture(Color4B(255, 255, 255, 255));
    BillBoard* board = BillBoard::createWithTexture(white);
    ASSERT_NE(board, nullptr);
    board->setTextureRect(Rect(0, 0, 16, 16));
    Sprite* plain = Sprite::createWithTexture(white, Rect(0, 0, 16, 16));
    const struct
    {
        Node* child;
        float x;
    } placed[] = {{board, 16}, {plain, 48}};
    for (const auto& p : placed) {
        Node* turned = Node::create();
        turned->setRotation3D(Vec3(0, 80, 0));
        turned->setPosition(Vec2(p.x, 24));
        turned->addChild(p.child);
        scene->addChild(turned);
    }
    frame();

    const Color4B white4(255, 255, 255, 255), black(0, 0, 0, 255);
    struct Case
    {
        int x;
        Color4B color;
    } cases[] = {
        {10, white4}, {16, white4}, {21, white4}, // the billboard, 16 wide about x = 16
        {48, white4},                             // the plain sprite's sliver
        {43, black}, {53, black},                 // and no more of it
    };
    for (const Case& c : cases)
        EXPECT_TRUE(colorNear(c.color, pixel(c.x, 24))) << c.x;
}

TEST_F(Sprite3DPixelTest, PerspectiveCameraSeesTheCubeAtTheCentreOfTheView)
{
    Sprite3D* sprite = addCube(Vec3::ZERO);
    ASSERT_NE(sprite, nullptr);
    sprite->setRotation3D(Vec3(0, 45, 0));
    sprite->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    Camera* camera = Camera::createPerspective(60, static_cast<float>(kWidth) / kHeight, 1, 200);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition3D(Vec3(0, 0, 60));
    camera->lookAt(Vec3::ZERO);
    scene->addChild(camera);
    frame();

    // 60 degrees of view over 48 pixels (41.6 pixels per unit at distance
    // 1): the turned cube's side corners (x = +-11.3 at distance 60) reach
    // 7.8 pixels from the centre, its near edge (distance 48.7) 6.8 up and down.
    const Color4B red(255, 0, 0, 255), black(0, 0, 0, 255);
    struct Case
    {
        int x, y;
        Color4B color;
    } cases[] = {
        {32, 24, red}, {26, 24, red}, {38, 24, red}, {32, 29, red}, {32, 19, red},
        {22, 24, black}, {42, 24, black}, {32, 33, black}, {32, 15, black}, {2, 2, black},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(colorNear(c.color, pixel(c.x, c.y))) << c.x << "," << c.y;
}

TEST_F(Sprite3DPixelTest, SkinnedFlagIsDrawnWhereItsBoneTurnedIt)
{
    Sprite3D* sprite = Sprite3D::create(dir.write("rig.json", model_fixtures::kRigJson));
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(Vec2(24, 10));
    sprite->setScale(2);
    scene->addChild(sprite);
    frame();
    // Bind pose: the flag covers x 24..32, y 30..38.
    const Color4B green(0, 255, 0, 255), black(0, 0, 0, 255);
    EXPECT_TRUE(colorNear(green, pixel(31, 31)));
    EXPECT_TRUE(colorNear(black, pixel(23, 36)));

    sprite->runAction(Animate3D::create(Animation3D::create(dir.file("rig.json"), "wave")));
    frame(0);
    frame(0.5f);
    // Half way the arm has turned 45 degrees and moved 2 right: the flag is
    // a diamond about (28, 35.7) reaching 5.7 pixels each way.
    struct Case
    {
        int x, y;
        Color4B color;
    } cases[] = {
        {28, 35, green}, {23, 36, green}, {32, 36, green}, {28, 40, green},
        {31, 31, black}, {25, 31, black}, {34, 40, black},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(colorNear(c.color, pixel(c.x, c.y))) << c.x << "," << c.y;
}

TEST_F(Sprite3DPixelTest, MaterialTextureLiesOnTheFaceTheRightWayUp)
{
    // A 2 x 2 texture: red, green over blue, white. The front face's texture
    // coordinates run from (0, 0) at its lower left to (1, 1) at its upper right.
    image_fixtures::PngSpec spec;
    spec.width = spec.height = 2;
    const image_fixtures::Samples samples = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    dir.write("quarters.png", image_fixtures::buildPng(spec, samples));
    dir.write("cube.mtl", "newmtl red\nKd 1 1 1\nmap_Kd quarters.png\n");
    Sprite3D* sprite = addCube(Vec3(32, 24, 0));
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getMesh()->getTexture(), nullptr);
    sprite->getMesh()->getTexture()->setAliasTexParameters();
    frame();
    struct Case
    {
        int x, y;
        Color4B color;
    } cases[] = {
        {27, 29, Color4B(255, 0, 0, 255)},     // upper left
        {37, 29, Color4B(0, 255, 0, 255)},     // upper right
        {27, 19, Color4B(0, 0, 255, 255)},     // lower left
        {37, 19, Color4B(255, 255, 255, 255)}, // lower right
    };
    for (const Case& c : cases)
        EXPECT_TRUE(colorNear(c.color, pixel(c.x, c.y))) << c.x << "," << c.y;
}

TEST_F(Sprite3DPixelTest, LightsOfTheSpritesMaskShadeItsFaces)
{
    Sprite3D* sprite = addCube(Vec3(32, 24, 0));
    ASSERT_NE(sprite, nullptr);
    AmbientLight* ambient = AmbientLight::create(Color3B(51, 51, 51));
    DirectionLight* sun = DirectionLight::create(Vec3(0, 0, -1), Color3B(128, 128, 128));
    sun->setLightFlag(LightFlag::LIGHT1);
    PointLight* lamp = PointLight::create(Vec3(32, 24, 28), Color3B(255, 255, 255), 40);
    lamp->setLightFlag(LightFlag::LIGHT2);
    lamp->setEnabled(false);
    // A spot light at the lamp's place, shining at the face; the corners lie
    // 29.5 degrees off its axis.
    const float degree = 3.14159265f / 180;
    SpotLight* narrow = SpotLight::create(Vec3(0, 0, -1), Vec3(32, 24, 28), Color3B(255, 255, 255), 10 * degree,
                                          20 * degree, 40);
    narrow->setLightFlag(LightFlag::LIGHT3);
    SpotLight* wide = SpotLight::create(Vec3(0, 0, -1), Vec3(32, 24, 28), Color3B(255, 255, 255), 40 * degree,
                                        50 * degree, 40);
    wide->setLightFlag(LightFlag::LIGHT4);
    for (Node* light : std::initializer_list<Node*>{ambient, sun, lamp, narrow, wide})
        scene->addChild(light);

    // The front face (normal +z) at z = 8: the ambient 0.2, the sun straight
    // on 0.5. Lighting is per vertex: the lamp, 20 in front of the face's
    // centre, lights each corner (sqrt(528) away, range 40) at the angle
    // it makes there, and the face evenly with that.
    const float corner = std::sqrt(528.0f);
    const int lamped = static_cast<int>(std::lround(255 * (0.2f + 20 / corner * (1 - corner / 40))));
    struct Case
    {
        unsigned int mask;
        bool lampOn;
        int red;
    } cases[] = {
        {0, false, 255},                     // no light reaches it: unlit
        {1, false, 51},                      // the ambient alone
        {1 | 2, false, 178},                 // and the sun
        {1 | 2 | 4, false, 178},             // the lamp is off
        {1 | 4, true, lamped},               // the ambient and the lamp
        {1 | 8, false, 51},                  // the corners are outside the narrow cone
        {1 | 16, false, lamped},             // and inside the wide one
    };
    for (const Case& c : cases) {
        sprite->setLightMask(c.mask);
        lamp->setEnabled(c.lampOn);
        frame();
        EXPECT_TRUE(colorNear(Color4B(static_cast<uint8_t>(c.red), 0, 0, 255), pixel(32, 24), 3)) << c.mask;
    }
}

// Lambert's law on a quad leaning 45 degrees about y (the plane z = x,
// normal (-1, 0, 1) / sqrt 2), under a white light shining down -z.
TEST_F(Sprite3DPixelTest, LitQuadFollowsLambertUnderBlackLightsAndUnevenScale)
{
    Sprite3D* quad = Sprite3D::create(dir.write("lean.json", R"({"meshes": [{"color": [1, 0, 0, 1],
        "positions": [0, 0, 0,  16, 0, 16,  16, 16, 16,  0, 16, 0],
        "normals": [-0.70710678, 0, 0.70710678,  -0.70710678, 0, 0.70710678,
                    -0.70710678, 0, 0.70710678,  -0.70710678, 0, 0.70710678],
        "indices": [0, 1, 2, 0, 2, 3]}]})"));
    ASSERT_NE(quad, nullptr);
    quad->setPosition3D(Vec3(24, 16, 0));
    scene->addChild(quad);
    const auto red = [this] { return static_cast<int>(pixel(32, 24).r); };

    // A black ambient light, or a white one of no intensity, as the only
    // light: lit, by nothing.
    AmbientLight* ambient = AmbientLight::create(Color3B(0, 0, 0));
    scene->addChild(ambient);
    quad->setScaleX(3);
    frame();
    EXPECT_NEAR(red(), 0, 2) << "black ambient light";
    ambient->setColor(Color3B(255, 255, 255));
    ambient->setIntensity(0);
    frame();
    EXPECT_NEAR(red(), 0, 2) << "ambient light of no intensity";
    ambient->removeFromParent();
    frame();
    EXPECT_NEAR(red(), 255, 2) << "no light at all: unlit";

    DirectionLight* sun = DirectionLight::create(Vec3(0, 0, -1), Color3B(255, 255, 255));
    scene->addChild(sun);
    struct Case
    {
        float scaleX, scaleZ;
    } cases[] = {{1, 1}, {3, 1}, {1, 3}, {2, 2}};
    for (const Case& c : cases) {
        quad->setScaleX(c.scaleX);
        quad->setScaleZ(c.scaleZ);
        frame();
        // Stretched by (sx, sz), the plane z = x becomes z = x sz / sx,
        // whose normal is (-sz / sx, 0, 1) before normalising.
        const float slope = c.scaleZ / c.scaleX;
        const float cosine = 1.0f / std::sqrt(slope * slope + 1.0f);
        EXPECT_NEAR(red(), std::lround(255 * cosine), 3) << "scale " << c.scaleX << ", " << c.scaleZ;
    }
}

// A coordinate that is a number but no finite float refuses the OBJ model
// with one line, as the JSON form refuses it; malformed words still read as 0.
TEST_F(Sprite3DTest, ObjCoordinatesThatAreNoFiniteFloatsRefuseTheModel)
{
    const char* const face = "f 1 2 3\n";
    const struct
    {
        const char* line;
        const char* why; // empty: the model is read
    } cases[] = {
        {"v 0 0 nan\n", "line 3: nan is not a finite number"},
        {"v 0 -inf 0\n", "line 3: -inf is not a finite number"},
        {"v 1e999 0 0\n", "line 3: 1e999 is not a finite number"},
        {"vn 0 0 NaN\n", "line 3: NaN is not a finite number"},
        {"vt 0 1e40\n", "line 3: 1e40 is not a finite number"},
        {"v 1 x 0\n", ""},
        {"v 1e38 0 0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("v 0 0 0\nv 1 0 0\n") + c.line + "v 0 1 0\n" + face;
        std::string why;
        const auto model = parseObjModel(text, dir.path() + "/", &why);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(model == nullptr, *c.why != '\0');
    }
    const std::string path = dir.write("nan.obj", "v 0 0 0\nv 1 0 nan\nv 0 1 0\nf 1 2 3\n");
    LogCapture log;
    EXPECT_EQ(Sprite3D::create(path), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"-----Sprite3D: malformed model " + path +
                                                    ": line 2: nan is not a finite number----"});
}
