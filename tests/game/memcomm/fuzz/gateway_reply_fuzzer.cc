// libFuzzer entry for the gateway reply: any body reaches the scripts as
// exactly one call, GetServerData or ShowMsgPromtLayer with the failure text.
#include <vector>

#include "engine/base/Log.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "game/memcomm/NetworkCommunicate.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process: the engine state and the two script globals are kept for all later
    // inputs, and an empty sink drops log lines.
    static lua_State* L = [] {
        cocos2d::setLogSink([](const std::string&) {});
        lua_State* state = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        if (luaL_dostring(state, "function GetServerData(host, port, session) calls = calls + 1 end\n"
                                 "function ShowMsgPromtLayer(text) calls = calls + 1 end") != 0)
            fuzz_support::Fail("cannot define the script globals");
        return state;
    }();
    // The state outlives the input, so the count starts again from 0 here.
    lua_pushinteger(L, 0);
    lua_setglobal(L, "calls");

    auto* request = new cocos2d::network::HttpRequest();
    auto* response = new cocos2d::network::HttpResponse(request);
    response->setSucceed(true);
    // The body may hold zero bytes or be empty; it goes in as a vector of its exact size.
    response->setResponseData(std::vector<char>(data, data + size));
    NetworkCommunicate::onHttpResponse(nullptr, response);
    response->release();
    request->release();

    lua_getglobal(L, "calls");
    const lua_Integer calls = lua_tointeger(L, -1);
    // Drops the number just read, or the stack would grow with each input.
    lua_settop(L, 0);
    if (calls != 1)
        fuzz_support::Fail("a reply did not reach the scripts exactly once");
    return 0;
}
