#pragma once

// Fixture of the assets-manager and 3D particle binding tests: the core Lua
// state with these extension classes and their hand-written steps (unless
// the extension module registered them already), and a pump that runs the
// main thread's queued work.

#include <chrono>
#include <functional>
#include <thread>

#include "bindings/extension/assets_bindings.h"
#include "bindings/extension/lua_extension_assets_manual.h"
#include "bindings/extension/particle3d_bindings.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "SnippetTable.h"

namespace bindingtest {

class AssetsParticlesTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        SnippetTableTest::SetUp();
        lua_getglobal(L, "cc");
        lua_pushstring(L, "AssetsManager");
        lua_rawget(L, -2);
        const bool registered = lua_istable(L, -1);
        lua_settop(L, 0);
        if (registered)
            return;
        lua_getglobal(L, "_G");
        tolua_module(L, "cc", 0);
        tolua_beginmodule(L, "cc");
        lua_extension_register_AssetsManagerEx(L);
        lua_extension_register_ParticleSystem3D(L);
        lua_extension_register_AssetsManager(L);
        lua_extension_register_PUParticleSystem3D(L);
        lua_extension_register_Manifest(L);
        lua_extension_register_EventAssetsManagerEx(L);
        lua_extension_register_EventListenerAssetsManagerEx(L);
        tolua_endmodule(L);
        lua_extension_extend_AssetsManager(L);
        lua_extension_extend_EventListenerAssetsManagerEx(L);
        lua_extension_extend_ParticleSystem3D(L);
        lua_extension_extend_ParticlePool(L);
        lua_settop(L, 0);
    }

    // Runs the main thread's queued functions until `done` holds (or 10 s).
    bool pumpUntil(const std::function<bool()>& done)
    {
        auto* scheduler = cocos2d::Director::getInstance()->getScheduler();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            scheduler->update(0.016f);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

} // namespace bindingtest
