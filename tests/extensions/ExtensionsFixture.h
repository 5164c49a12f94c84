#pragma once
// Shared fixture of the extension module tests: the engine's one Lua state
// with the engine bindings and the extension modules registered as at
// launch, a running scene, and helpers that run Lua and show its results.

#include <gtest/gtest.h>

#include <string>

#include "engine/base/Director.h"
#include "engine/2d/Scene.h"
#include "engine/base/ScriptSupport.h"
#include "extensions/ExtensionModules.h"
#include "script/LuaEngine.h"
#include "script/LuaModuleRegister.h"

namespace extensiontest {

// show(...) turns every value into one text: strings quoted with their
// bytes other than letters, digits, punctuation and blanks escaped as
// \<decimal>, numbers with %.17g, tables by
// their sorted keys; errors as "error: <text>".
constexpr const char* kShowSource = R"lua(
  local function show1(v)
    if type(v) == "string" then
      return '"' .. v:gsub('[^%w%p ]', function(c) return string.format('\\%d', c:byte()) end) .. '"'
    elseif type(v) == "number" then
      return string.format("%.17g", v)
    elseif type(v) == "table" then
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
      local out = {}
      for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. "=" .. show1(v[k]) end
      return "{" .. table.concat(out, ",") .. "}"
    end
    return tostring(v)
  end
  function show(...)
    local out = {}
    for i = 1, select('#', ...) do out[i] = show1((select(i, ...))) end
    return table.concat(out, ",")
  end
)lua";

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
