#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/cocos2d.h"
#include "engine/platform/GLContext.h"
#include "engine/renderer/GLStateCache.h"

// The fixture of every pixel test: a fresh director whose headless view
// draws into the process's EGL context (Mesa's surfaceless platform) with a
// frame target of kWidth x kHeight, the 2D projection and a running scene.
// Without EGL the test fails here, saying why; it is never skipped.
class GLTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        ASSERT_NE(cocos2d::HeadlessGLContext::shared(), nullptr)
            << "pixel tests need an EGL context on Mesa's surfaceless platform ("
            << cocos2d::HeadlessGLContext::failureReason()
            << "); scripts/install-deps.sh installs libegl-mesa0 and libgl1-mesa-dri";
        director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("gl-test", cocos2d::Rect(0, 0, kWidth, kHeight));
        director->setOpenGLView(view);
        ASSERT_TRUE(cocos2d::GL::isAvailable()) << "the EGL context did not become current";
        director->setProjection(cocos2d::Director::Projection::_2D);
        director->setClearColor(cocos2d::Color4F(0, 0, 0, 1));
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        frame();
    }

    void TearDown() override
    {
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // One director frame: clear, visit, render (into the frame target).
    void frame(float dt = 1.0f / 60) { director->mainLoop(dt); }

    // The frame target's pixel at (x, y), origin bottom left.
    cocos2d::Color4B pixel(int x, int y)
    {
        unsigned char rgba[4] = {};
        EXPECT_TRUE(view->readPixels(x, y, 1, 1, rgba));
        return cocos2d::Color4B(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};

// Channels within `tolerance` of each other (blending rounds differently on GPUs).
inline ::testing::AssertionResult colorNear(const cocos2d::Color4B& expected, const cocos2d::Color4B& actual,
                                            int tolerance = 2)
{
    const int d[] = {expected.r - actual.r, expected.g - actual.g, expected.b - actual.b, expected.a - actual.a};
    for (int v : d)
        if (v > tolerance || v < -tolerance)
            return ::testing::AssertionFailure()
                   << "expected (" << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b) << ", "
                   << int(expected.a) << ") but got (" << int(actual.r) << ", " << int(actual.g) << ", "
                   << int(actual.b) << ", " << int(actual.a) << ")";
    return ::testing::AssertionSuccess();
}
