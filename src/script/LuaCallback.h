#pragma once
// The one way a Lua function becomes an engine callback: the function is
// stored once in the function registry; the callback pushes its arguments
// and calls it on the engine's main state, fetched at each call (the state
// the binding ran on may be a coroutine's, long dead by then; a coroutine
// that is running stays anchored by its resume). The id is released either
// with the engine object that owns the callback or with the callback's last
// copy. tools/bindgen writes these calls for a `handler` parameter;
// hand-written bindings use them as well.

#include <functional>
#include <memory>

#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "script/MainStateCall.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"

namespace binding_support {

// The function at `index` stored in the function registry: its id. Any
// other value gives 0, whose callback calls nothing. Never fails.
inline bool readHandler(lua_State* L, int index, int* out)
{
    *out = refid_ref_function(L, index, 0);
    return true;
}

// A handler id released when its last holder goes.
class HeldHandler
{
public:
    explicit HeldHandler(int id) : _id(id) {}
    HeldHandler(const HeldHandler&) = delete;
    HeldHandler& operator=(const HeldHandler&) = delete;
    ~HeldHandler()
    {
        // Without a script engine the Lua state (and its function) is gone.
        if (_id == 0)
            return;
        if (auto* engine = cocos2d::ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(_id);
    }
    int id() const { return _id; }

private:
    const int _id;
};

template <class Signature>
struct LuaCallback;

// `push(L, args...)` pushes a call's arguments onto the main state and
// answers their count.
template <class... Args>
struct LuaCallback<void(Args...)>
{
    using Function = std::function<void(Args...)>;

    // Released with `owner`: filed among its handlers, which the script
    // engine releases when the engine destroys it. Copies of the callback
    // hold only the id.
    template <class Owner, class Push>
    static Function owned(Owner* owner, int handler, Push push)
    {
        cocos2d::ScriptHandlerMgr::getInstance()->addCustomHandler(owner, handler);
        return [handler, push](Args... args) {
            cocos2d::callHandlerOnMainState(handler, [&](lua_State* L) { return push(L, args...); });
        };
    }

    // Released with the callback's last copy (when the engine replaces or
    // drops it).
    template <class Push>
    static Function held(int handler, Push push)
    {
        auto holder = std::make_shared<const HeldHandler>(handler);
        return [holder, push](Args... args) {
            cocos2d::callHandlerOnMainState(holder->id(), [&](lua_State* L) { return push(L, args...); });
        };
    }
};

// A handler id as a callback released with `owner`, or with its last copy.
template <class Signature, class Owner, class Push>
typename LuaCallback<Signature>::Function ownedCallback(Owner* owner, int handler, Push push)
{
    return LuaCallback<Signature>::owned(owner, handler, push);
}

template <class Signature, class Push>
typename LuaCallback<Signature>::Function heldCallback(int handler, Push push)
{
    return LuaCallback<Signature>::held(handler, push);
}

} // namespace binding_support
