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

} // namespace cocos2d
