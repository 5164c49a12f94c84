// The headless context's frames: however far drawing falls behind, the frames
// queued for it are bounded, so a long run's memory stays flat.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/AddressSanitizer.h"
#include "engine/cocos2d.h"
#include "engine/platform/GLContext.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLStateCache.h"
#include "support/ProcessMemory.h"

using namespace cocos2d;

namespace {

constexpr const char* kChildMark = "ORVANE_TEST_CHILD";

// Confines the process (and the drawing threads GL starts later) to the first
// three processors it may use, fewer than the drawing threads would like.
bool confineToThreeProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    cpu_set_t three;
    CPU_ZERO(&three);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &three);
            ++taken;
        }
    return sched_setaffinity(0, sizeof(three), &three) == 0;
}

// Runs the current test again in a fresh process (no GL context made yet)
// and answers its exit status and what it printed.
int runInFreshProcess(std::string* output)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return -1;
    std::string environment = std::string(kChildMark) + "=1 ";
#if ORVANE_ADDRESS_SANITIZER
    // Freed blocks held in quarantine would count as growth: this measures
    // the frames in flight, not the sanitizer's own slack.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment += "ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":quarantine_size_mb=0' ";
#endif
    const std::string command = environment + "'" + self + "' --gtest_filter=" +
                                test->test_suite_name() + "." + test->name() + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), child)) > 0)
        output->append(buffer, read);
    return pclose(child);
}

} // namespace

// 2,000 sprites moved by actions, drawn for 1,000 frames on three processors:
// what the process holds after the last frame is within a tenth of what it
// held after frame 100. (Unbounded, it more than doubles.)
TEST(HeadlessFramesTest, MemoryStaysFlatWhenDrawingFallsBehind)
{
    if (!std::getenv(kChildMark)) {
        std::string output;
        const int status = runInFreshProcess(&output);
        EXPECT_EQ(0, status) << output;
        return;
    }
    ASSERT_TRUE(confineToThreeProcessors());
    ASSERT_NE(HeadlessGLContext::shared(), nullptr) << HeadlessGLContext::failureReason();

    Director* director = Director::getInstance();
    director->setOpenGLView(GLViewImpl::createWithRect("flat", Rect(0, 0, 480, 320)));
    ASSERT_TRUE(GL::device().drawsPixels());
    director->setProjection(Director::Projection::_2D);
    std::vector<unsigned char> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 37 | 0x80);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                      Texture2D::PixelFormat::RGBA8888, 8, 8, Size(8, 8)));
    Scene* scene = Scene::create();
    for (int i = 0; i < 2000; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(static_cast<float>(i * 7 % 440 + 20), static_cast<float>(i * 13 % 280 + 20));
        sprite->runAction(RepeatForever::create(
            Sequence::create(MoveBy::create(0.5f, Vec2(20, 10)), MoveBy::create(0.5f, Vec2(-20, -10)))));
        scene->addChild(sprite);
    }
    director->runWithScene(scene);

    long afterFrame100 = 0;
    for (int frame = 1; frame <= 1000; ++frame) {
        director->mainLoop(1.0f / 60);
        if (frame == 100)
            afterFrame100 = ResidentKilobytes();
    }
    const long afterFrame1000 = ResidentKilobytes();
    ASSERT_GT(afterFrame100, 0);
    EXPECT_LE(afterFrame1000, afterFrame100 + afterFrame100 / 10)
        << "resident after frame 100: " << afterFrame100 << " kB, after frame 1000: " << afterFrame1000 << " kB";

    texture->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// libepoxy asks whether libGL is loaded (without loading it) at the first call
// of every GL function until the answer is yes; a no costs a search of the
// library paths. Once the headless context is made, the answer is yes.
TEST(HeadlessContextTest, GlxLibraryIsFoundWithoutASearch)
{
    if (!std::getenv(kChildMark)) {
        std::string output;
        const int status = runInFreshProcess(&output);
        EXPECT_EQ(0, status) << output;
        return;
    }
    ASSERT_EQ(nullptr, dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD)) << "libGL was loaded before the context";
    ASSERT_NE(HeadlessGLContext::shared(), nullptr) << HeadlessGLContext::failureReason();
    void* loaded = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(nullptr, loaded);
    if (loaded)
        dlclose(loaded);
}
