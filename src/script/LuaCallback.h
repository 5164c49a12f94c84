#pragma once
// The one way a Lua function becomes an engine callback: the function is
// stored once in the function registry; the callback pushes its arguments
// and calls it on the engine's main state, fetched at each call (the state
// the binding ran on may be a coroutine's, long dead by then; a coroutine
// that is running stays anchored by its resume). The id is released with
// the engine object that owns the callback, with the callback's last copy,
// or right after the callback's one call. tools/bindgen writes these calls for a `handler` parameter;
// hand-written bindings use them as well, and HeldValue for a value that
// goes back to the function.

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

// Gives the id back to the registry of the registered script engine; once
// there is none, the Lua state (and its function) is gone already.
inline void releaseHandler(int id)
{
    if (id == 0)
        return;
    if (auto* engine = cocos2d::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(id);
}

// A handler id released when its last holder goes.
class HeldHandler
{
public:
    explicit HeldHandler(int id) : _id(id) {}
    HeldHandler(const HeldHandler&) = delete;
    HeldHandler& operator=(const HeldHandler&) = delete;
    ~HeldHandler() { releaseHandler(_id); }
    int id() const { return _id; }

private:
    const int _id;
};

// A Lua value of any type that a callback hands back later, kept under an
// id of the function registry (any state of the engine reaches it) until
// released or destroyed, and released the way a handler is.
class HeldValue
{
public:
    HeldValue(lua_State* L, int index) : _id(refid_ref_value(L, index)) {}
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    ~HeldValue() { release(); }

    // Pushes the value onto L; nil once released.
    void push(lua_State* L) const
    {
        if (_id == 0)
            lua_pushnil(L);
        else
            refid_push_function(L, _id);
    }
    void release()
    {
        releaseHandler(_id);
        _id = 0;
    }

private:
    int _id;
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

    // Released right after its first call, on the thread that calls it; a
    // callback that is dropped uncalled keeps the id (its copies may go on
    // another thread, where Lua must not be touched). Later calls call
    // nothing. Without a script engine the call is skipped: there is no
    // state left to run it on.
    template <class Push>
    static Function once(int handler, Push push)
    {
        auto pending = std::make_shared<int>(handler);
        return [pending, push](Args... args) {
            const int id = *pending;
            if (id == 0 || cocos2d::ScriptEngineManager::getInstance()->getScriptEngine() == nullptr)
                return;
            *pending = 0;
            cocos2d::callHandlerOnMainState(id, [&](lua_State* L) { return push(L, args...); });
            releaseHandler(id);
        };
    }
};

// A handler id as a callback released with `owner`, with its last copy, or
// after its one call.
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


template <class Signature, class Push>
typename LuaCallback<Signature>::Function onceCallback(int handler, Push push)
{
    return LuaCallback<Signature>::once(handler, push);
}

// A handler filed under `owner` by `type`, for engine code that looks it up
// when an event comes: it replaces (and releases) the one filed there
// before and goes with the owner, or when removed. Answers its id.
template <class Owner>
int fileHandler(lua_State* L, int index, Owner* owner, cocos2d::handler_type type)
{
    int id = 0;
    readHandler(L, index, &id);
    cocos2d::ScriptHandlerMgr::getInstance()->addObjectHandler(owner, id, type);
    return id;
}

// Releases the handler filed under `owner` by `type`, if there is one.
inline void removeFiledHandler(void* owner, cocos2d::handler_type type)
{
    cocos2d::ScriptHandlerMgr::getInstance()->removeObjectHandler(owner, type);
}

// Calls the handler filed under `owner` by `type` now, on the main state;
// answers what the call answers, 0 when none is filed.
template <class Push>
int callFiledHandler(void* owner, cocos2d::handler_type type, Push push)
{
    const int id = cocos2d::ScriptHandlerMgr::getInstance()->getObjectHandler(owner, type);
    if (id == 0)
        return 0;
    return cocos2d::callHandlerOnMainState(id, push);
}

} // namespace binding_support
