#pragma once

// Fixture of the ui binding tests: the engine's Lua state with module ccui
// registered, a director whose headless view takes injected touches and
// typed text, and a folder with real images for the widgets.

#include <string>
#include <vector>

#include "engine/SpriteFixture.h"
#include "BindingFixture.h"
#include "engine/cocos2d.h"
#include "bindings/ModuleEntries.h"
#include "support/TempDir.h"

namespace bindingtest {

class UiBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        static bool registered = false;
        if (!registered) {
            lua_module_register_ui(L);
            registered = true;
        }
        lua_settop(L, 0);
        director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("ui", cocos2d::Rect(0, 0, 480, 320));
        director->setOpenGLView(view);
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        director->mainLoop(1.0f / 60);
        lua_pushstring(L, (folder.path() + "/").c_str());
        lua_setglobal(L, "dir");
        globals.emplace_back("dir");
        writeImage("box.png", 12, 12, cocos2d::Color4B(200, 0, 0, 255));
        writeImage("bar.png", 40, 8, cocos2d::Color4B(0, 200, 0, 255));
        share("scene", scene, "cc.Scene");
    }

    void TearDown() override
    {
        releaseShared();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void writeImage(const char* name, int width, int height, cocos2d::Color4B color)
    {
        ASSERT_TRUE(sprite_fixtures::writePng(folder.file(name), std::vector<cocos2d::Color4B>(width * height, color), width, height));
    }

    // A touch at GL points (origin bottom left), from `from` to `to`.
    void drag(cocos2d::Vec2 from, cocos2d::Vec2 to, int steps = 2)
    {
        intptr_t id = 1;
        const float height = view->getFrameSize().height;
        float x = from.x, y = height - from.y;
        view->handleTouchesBegin(1, &id, &x, &y);
        for (int i = 1; i <= steps; ++i) {
            x = from.x + (to.x - from.x) * i / steps;
            y = height - (from.y + (to.y - from.y) * i / steps);
            view->handleTouchesMove(1, &id, &x, &y);
        }
        view->handleTouchesEnd(1, &id, &x, &y);
    }

    void tap(cocos2d::Vec2 at) { drag(at, at, 0); }

    TempDir folder;
    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};

} // namespace bindingtest
