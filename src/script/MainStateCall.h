#pragma once

#include "script/LuaEngine.h"

extern "C" {
#include "lauxlib.h"
}

namespace cocos2d {

// The engine's main Lua state, fetched now. A binding keeps no lua_State for
// later: the one it was called with may be a coroutine's, which dies with the
// coroutine.
inline lua_State* mainLuaState()
{
    return LuaEngine::getInstance()->getLuaStack()->getLuaState();
}

// How a binding's native callback calls its Lua handler: the arguments go
// onto the main state, fetched at the call, because that is where the stack
// runs the handler and takes its arguments from. `pushArguments(L)` pushes
// them and answers their count. Answers what executeFunctionByHandler does.
template <class PushArguments>
int callHandlerOnMainState(int handler, PushArguments&& pushArguments)
{
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    const int count = pushArguments(stack->getLuaState());
    return stack->executeFunctionByHandler(handler, count);
}

// Held by a binding whose handlers run during the call (enumerations,
// queries). Called inside a coroutine, the main state's level is that
// coroutine's resume, and a handler empties it: the slot that kept the
// coroutine from being collected goes with it. The anchor keeps the calling
// coroutine alive until the binding returns into it.
class CallerAnchor
{
public:
    explicit CallerAnchor(lua_State* caller)
    {
        if (caller != mainLuaState()) {
            lua_pushthread(caller);
            _ref = luaL_ref(caller, LUA_REGISTRYINDEX);
        }
    }
    ~CallerAnchor()
    {
        if (_ref != LUA_NOREF)
            luaL_unref(mainLuaState(), LUA_REGISTRYINDEX, _ref);
    }
    CallerAnchor(const CallerAnchor&) = delete;
    CallerAnchor& operator=(const CallerAnchor&) = delete;

private:
    int _ref = LUA_NOREF;
};

} // namespace cocos2d
