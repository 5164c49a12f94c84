#pragma once

// Fixture of the hand-written core binding tests: the binding fixture, plus
// the classes whose generated registration comes with other description
// families, declared here as generated code declares them (usertype, class
// with its base, type-name maps) when the core registration has not, and
// the manual core registration run again over them. A director with a
// 480x320 headless view and a running scene for what needs one.

#include <string>

#include "binding_fixture.h"
#include "bindings/core/ManualBindings.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/platform/GLView.h"
#include "script/BindingSets.h"
#include "script/registry/ObjectRegistry.h"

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

    // Declares cc.<className> with its base unless a registration already
    // did, maps T to it, and returns whether it was declared here.
    template <class T>
    bool declare(const char* className, const char* base)
    {
        const std::string luaType = std::string("cc.") + className;
        lua_pushstring(L, luaType.c_str());
        lua_rawget(L, LUA_REGISTRYINDEX);
        const bool known = lua_istable(L, -1);
        lua_pop(L, 1);
        if (!known) {
            tolua_usertype(L, luaType.c_str());
            tolua_module(L, nullptr, 0);
            tolua_beginmodule(L, nullptr);
            tolua_module(L, "cc", 0);
            tolua_beginmodule(L, "cc");
            tolua_cclass(L, className, luaType.c_str(), base, nullptr);
            tolua_endmodule(L);
            tolua_endmodule(L);
            register_lua_type_names<T>(className, luaType.c_str());
        }
        lua_settop(L, 0);
        return !known;
    }

    // The hand-written functions of the classes declared since.
    void extendAgain()
    {
        lua_core_manual_register_all(L);
        lua_settop(L, 0);
    }

    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};

} // namespace bindingtest
