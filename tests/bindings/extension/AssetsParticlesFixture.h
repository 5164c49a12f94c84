#pragma once

// Fixture of the assets-manager and 3D particle binding tests: the core Lua
// state with these extension classes and their hand-written steps (unless
// the extension module registered them already), and a pump that runs the
// main thread's queued work.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bindings/extension/assets_bindings.h"
#include "bindings/extension/lua_extension_assets_manual.h"
#include "bindings/extension/particle3d_bindings.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "SnippetTable.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestChild.h"

namespace bindingtest {

// Holds the server's answer to one target until released, so that a test
// acts while an update waits there (at most a minute, so a test that fails
// before the release does not hang).
class HeldAnswer
{
public:
    HeldAnswer(LoopbackHttpServer& server, const std::string& target) : _server(server)
    {
        auto state = _state;
        server.onRequest([state, target](const std::string& seen) {
            if (seen != target)
                return;
            std::unique_lock<std::mutex> lock(state->mutex);
            state->asked = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->released; });
        });
    }
    ~HeldAnswer()
    {
        release();
        _server.onRequest(nullptr);
    }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // True once a client asked for the target.
    bool waitUntilAsked()
    {
        std::unique_lock<std::mutex> lock(_state->mutex);
        return _state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return _state->asked; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->released = true;
        _state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
    };
    LoopbackHttpServer& _server;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Starts the test again as another process, as a second copy of the game
// would be (see TestChild.h); its child part, first thing in the test, is
// runUpdateChild with `values`.
inline pid_t startUpdateChild(const std::map<std::string, std::string>& values)
{
    return test_child::start(values);
}

// The child's part: runs `update` and exits 0 when it answers true.
[[noreturn]] inline void runUpdateChild(const std::function<bool()>& update)
{
    alarm(90); // a child that hangs ends as a failure
    _exit(update() ? 0 : 1);
}

// The child's exit code; -1 when it ended otherwise.
inline int exitCodeOf(pid_t child)
{
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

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

    // Runs the main thread's queued functions until `done` holds (or `most`).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds most = std::chrono::seconds(10))
    {
        auto* scheduler = cocos2d::Director::getInstance()->getScheduler();
        const auto limit = std::chrono::steady_clock::now() + most;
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
