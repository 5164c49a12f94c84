#pragma once

// Fixture of the network binding tests: the binding tests' Lua state with
// the network module registered, and frames pumped until a Lua condition
// holds.

#include <chrono>
#include <string>
#include <thread>

#include "bindings/BindingFixture.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "bindings/ModuleEntries.h"
#include "support/WaitUntil.h"

namespace networktest {

class NetworkBindingTest : public bindingtest::BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        static bool registered = false;
        if (!registered) {
            lua_module_register_network(L);
            registered = true;
        }
    }

    void TearDown() override
    {
        run("collectgarbage('collect')");
        frames(3);
        BindingTest::TearDown();
    }

    // Sets a global string (a URL) for the snippets.
    void setGlobal(const char* name, const std::string& value)
    {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }

    static void frame() { cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60); }

    static void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Runs frames until the Lua expression is true, at most ten seconds.
    bool pumpUntil(const std::string& expression)
    {
        return framesUntil([&] { return run("return " + expression) == "true"; }, [this] { frame(); },
                           std::chrono::seconds(10), std::chrono::milliseconds(1));
    }
};

} // namespace networktest
