#pragma once

// A Lua state of its own with nothing but the core module entry run in it:
// what the registration alone gives, before any hand-written addition.

#include <string>

#include "bindings/core/cocos2dx_bindings.h"
#include "lua.hpp"

namespace bindingtest {

struct CoreOnlyState
{
    CoreOnlyState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX); // the entry opens cc in the table on top
        entryResult = lua_core_register_all(L);
        lua_settop(L, 0);
    }
    ~CoreOnlyState() { lua_close(L); }
    CoreOnlyState(const CoreOnlyState&) = delete;
    CoreOnlyState& operator=(const CoreOnlyState&) = delete;

    // The string the chunk returns, or "error: <message>".
    std::string text(const std::string& chunk)
    {
        lua_settop(L, 0);
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return message;
        }
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not text)";
        lua_settop(L, 0);
        return result;
    }

    lua_State* L;
    int entryResult;
};

} // namespace bindingtest
