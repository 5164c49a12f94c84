#pragma once

// Fixture of the hand-written core binding tests: the binding fixture over
// the generated core classes, with the zip and touch additions the extension
// modules bring in the program, and a director with a 480x320 headless view
// and a running scene for what needs one.

#include "BindingFixture.h"
#include "bindings/core/ManualBindings.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Director.h"
#include "engine/renderer/GLViewImpl.h"
#include "bindings/ModuleEntries.h"

namespace bindingtest {

class ManualTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // Run by the extension modules' registration in the program.
        lua_zip_and_touch_register_all(L);
        lua_settop(L, 0);
        director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("test", cocos2d::Rect(0, 0, 480, 320));
        director->setOpenGLView(view);
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        frame();
    }

    void TearDown() override
    {
        BindingTest::TearDown();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void frame(float dt = 1.0f / 60) { director->mainLoop(dt); }

    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};

} // namespace bindingtest
