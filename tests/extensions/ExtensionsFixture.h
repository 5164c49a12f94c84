#pragma once
// Shared fixture of the extension module tests: the engine's one Lua state
// with the engine bindings and the extension modules registered as at
// launch, a running scene, and helpers that run Lua and show its results.

#include <gtest/gtest.h>

#include <string>

#include "engine/2d/Director.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "extensions/ExtensionModules.h"
#include "script/LuaEngine.h"
#include "script/LuaModuleRegister.h"

#include "LuaShow.h"

namespace extensiontest {

class ExtensionsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool registered = false;
        cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        if (!registered) {
            lua_module_register(engine->getLuaStack()->getLuaState());
            lua_extension_modules_register();
            registered = true;
        }
    }

    // The suite's tests share the director and its running scene; the
    // program's later suites find neither.
    static void TearDownTestSuite()
    {
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void SetUp() override
    {
        L = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        ASSERT_EQ("", run(kShowSource));
        director = cocos2d::Director::getInstance();
        scene = cocos2d::Scene::create();
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
        frame();
    }

    void TearDown() override
    {
        scene->removeAllChildren();
        lua_settop(L, 0);
    }

    // Runs a chunk; its error text, or "" on success.
    std::string run(const std::string& chunk)
    {
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    // The shown results of an expression list (evaluated after `prelude`).
    std::string eval(const std::string& expressions, const std::string& prelude = "")
    {
        const int top = lua_gettop(L);
        std::string result;
        const std::string chunk = prelude + "\nreturn show(" + expressions + ")";
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, top);
        return result;
    }

    // One frame of the director: scheduler, drawing, autorelease pool.
    void frame() { director->mainLoop(1.0f / 60); }

    lua_State* L = nullptr;
    cocos2d::Director* director = nullptr;
    cocos2d::Scene* scene = nullptr;
};

} // namespace extensiontest
