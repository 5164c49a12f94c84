#pragma once

#include <gtest/gtest.h>

#include "engine/cocos2d.h"

// A fresh director with a 480x320 headless view and a running scene for
// every test; everything is torn down afterwards.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("test", cocos2d::Rect(0, 0, 480, 320));
        director->setOpenGLView(view);
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        frame(); // the scene enters on the first frame
    }
    void TearDown() override
    {
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    // One frame of `dt` seconds.
    void frame(float dt = 1.0f / 60) { director->mainLoop(dt); }
    void frames(int n, float dt = 1.0f / 60)
    {
        for (int i = 0; i < n; ++i)
            frame(dt);
    }

    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};
