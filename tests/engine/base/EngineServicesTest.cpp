#include <gtest/gtest.h>

#include <utility>

#include "engine/EngineFixture.h"
#include "engine/base/EngineServices.h"
#include "engine/platform/PlatformServices.h"
#include "engine/renderer/RendererServices.h"
#include "support/LogCapture.h"

using namespace cocos2d;

using EngineServicesTest = EngineTest;

// The lower modules see the running director's services without knowing it.
TEST_F(EngineServicesTest, HandedServicesAnswerForTheRunningDirector)
{
    EXPECT_EQ(services::scheduler(), director->getScheduler());
    EXPECT_EQ(services::currentView(), director->getOpenGLView());
    EXPECT_EQ(services::textureCache(), director->getTextureCache());
    EXPECT_EQ(services::renderer(), director->getRenderer());
    EXPECT_FLOAT_EQ(services::contentScaleFactor(), director->getContentScaleFactor());
    EXPECT_EQ(services::visibleSize(), director->getVisibleSize());
    EXPECT_EQ(&services::matrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION),
              &director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    EXPECT_EQ(services::convertToGL(Vec2(10, 20)), director->convertToGL(Vec2(10, 20)));

    bool ran = false;
    EXPECT_TRUE(services::runOnMainThread([&ran] { ran = true; }));
    frame();
    EXPECT_TRUE(ran);
}

// A service handed by someone else (a test, another loop) is the one used.
TEST_F(EngineServicesTest, TouchesConvertThroughTheHandedConversion)
{
    EngineServices saved = engineServices();
    engineServices().convertToGL = [](const Vec2& point) { return Vec2(point.x, 1000 - point.y); };
    Touch* touch = new Touch();
    touch->setTouchInfo(1, 10, 20);
    EXPECT_EQ(touch->getLocation(), Vec2(10, 980));
    touch->release();
    engineServices() = std::move(saved);
}

// With nothing handed, every service answers "none" instead of crashing,
// and says once in the log (once per process) which was asked too early.
TEST(EngineServicesUnset, AnswerNoneKeepWhatTheyWereGivenAndSayWhichOnce)
{
    EngineServices savedEngine = std::exchange(engineServices(), EngineServices());
    RendererServices savedRenderer = std::exchange(rendererServices(), RendererServices());
    PlatformServices savedPlatform = platformServices();
    platformServices().currentView = nullptr;
    // Each is said once a process, so a repeated run hears none.
    static bool saidBefore = false;
    LogCapture log;

    EXPECT_EQ(services::scheduler(), nullptr);
    bool ran = false;
    std::function<void()> work = [&ran] { ran = true; };
    EXPECT_FALSE(services::runOnMainThread(std::move(work)));
    ASSERT_TRUE(work); // left as it was, for the caller to run or drop
    EXPECT_EQ(services::convertToGL(Vec2(3, 4)), Vec2(3, 4));
    services::dispatchEvent(nullptr);
    EXPECT_EQ(services::currentView(), nullptr);
    EXPECT_EQ(services::textureCache(), nullptr);
    EXPECT_EQ(services::renderer(), nullptr);
    EXPECT_FLOAT_EQ(services::contentScaleFactor(), 1.0f);
    EXPECT_EQ(services::matrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);
    EXPECT_FALSE(ran);

    EXPECT_EQ(services::scheduler(), nullptr);
    EXPECT_EQ(services::renderer(), nullptr);
    for (const char* name : {"scheduler", "runOnMainThread", "convertToGL", "dispatchEvent", "currentView",
                             "textureCache", "renderer", "contentScaleFactor", "matrix"}) {
        const std::string line =
            std::string("-----engine service ") + name + " used before Director::handServicesDown handed it over----";
        int count = 0;
        for (const std::string& logged : log.lines())
            count += logged.find(line) != std::string::npos;
        EXPECT_EQ(count, saidBefore ? 0 : 1) << line;
    }

    saidBefore = true;
    engineServices() = std::move(savedEngine);
    rendererServices() = std::move(savedRenderer);
    platformServices() = std::move(savedPlatform);
}
