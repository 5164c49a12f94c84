/*
 * Forwards native events to Lua globals. Each typed wrapper packs its values into an Argument
 * list, and CallGlobal looks the global up, pushes the list in order and runs it through the
 * engine's LuaStack. DispatchPackageToScripts sits on top and chooses the callback from the error
 * id. Nothing is stored between calls, and CallGlobal returns the Lua stack to the height it
 * found.
 */
#include "game/memcomm/ScriptCallbacks.h"

#include <initializer_list>

#include "engine/base/Log.h"
#include "script/LuaEngine.h"

namespace {

constexpr const char* kCallFailed = "call function failed: %s";

// The arguments of one call, pushed in order.
struct Argument {
    enum Kind { Integer, Bytes } kind;
    lua_Integer integer;
    const char* bytes;
    size_t length;
};

Argument IntegerArgument(lua_Integer value)
{
    return Argument{Argument::Integer, value, nullptr, 0};
}

Argument BytesArgument(const void* bytes, size_t length)
{
    // Null is replaced by an empty literal so lua_pushlstring gets a readable address; the length
    // passes through unchanged, so null must come with length 0.
    return Argument{Argument::Bytes, 0, bytes ? static_cast<const char*>(bytes) : "", length};
}

cocos2d::LuaStack* GameScriptStack()
{
    return cocos2d::LuaEngine::getInstance()->getLuaStack();
}

void CallGlobal(const char* name, const char* failureFormat, bool requireFunction,
                std::initializer_list<Argument> arguments)
{
    lua_State* L = GameScriptState();
    // Without a state the callback is dropped silently. Past this check GameScriptStack is known
    // to be non-null, because GameScriptState got the state from it.
    if (L == nullptr)
        return;
    cocos2d::LuaStack* stack = GameScriptStack();
    // Taken before the global is pushed, so either lua_settop below also removes the function and
    // whatever the call left behind.
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    // lua_getglobal pushes nil for an undefined name, so a missing callback leaves here too,
    // before any argument is pushed.
    if (requireFunction && !lua_isfunction(L, -1)) {
        lua_settop(L, top);
        cocos2d::log("is not function");
        return;
    }
    for (const Argument& argument : arguments) {
        if (argument.kind == Argument::Integer)
            lua_pushinteger(L, argument.integer);
        else
            lua_pushlstring(L, argument.bytes, argument.length);
    }
    // Reported with its traceback as every script error is; the callback's
    // own line follows.
    std::string error;
    if (!stack->callFunction(static_cast<int>(arguments.size()), &error))
        cocos2d::log(failureFormat, error.c_str());
    lua_settop(L, top);
}

} // namespace

lua_State* GameScriptState()
{
    cocos2d::LuaStack* stack = GameScriptStack();
    return stack ? stack->getLuaState() : nullptr;
}

void CallGetServerData(const std::string& host, int port, const std::string& session)
{
    CallGlobal("GetServerData", kCallFailed, true,
               {BytesArgument(host.data(), host.size()), IntegerArgument(port),
                BytesArgument(session.data(), session.size())});
}

void CallDispatchEvent(int connectionId, int state)
{
    CallGlobal("DispatchEvent", kCallFailed, true, {IntegerArgument(connectionId), IntegerArgument(state)});
}

void CallDispatchTask(int command, const uint8_t* payload, size_t length)
{
    CallGlobal("DispatchTask", "call function[DispatchTask] failed : %s", true,
               {IntegerArgument(command), BytesArgument(payload, length)});
}

void CallShowErrText(int errorId, const uint8_t* payload, size_t length)
{
    CallGlobal("ShowErrText", "call function[ShowErrText] failed : %s", false,
               {IntegerArgument(errorId), BytesArgument(payload, length)});
}

void CallShowMsgPromtLayer(const std::string& message)
{
    CallGlobal("ShowMsgPromtLayer", kCallFailed, true, {BytesArgument(message.data(), message.size())});
}

void CallCheckListReloadState()
{
    CallGlobal("CheckListReloadState", kCallFailed, true, {});
}

void DispatchPackageToScripts(uint16_t command, uint16_t errorId, const uint8_t* body, size_t bodyLength)
{
    // Error id 3 with command 7 calls ShowErrText(3, body), and the 7 reaches only the log; error
    // id 0 calls DispatchTask(7, body).
    if (errorId != 0) {
        cocos2d::log("get errorId:%d  , cmd:%d ", int(errorId), int(command));
        CallShowErrText(errorId, body, bodyLength);
        return;
    }
    CallDispatchTask(command, body, bodyLength);
}
