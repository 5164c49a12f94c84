#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua.hpp"

// A fresh Lua state per test, with helpers that evaluate Lua expressions onto
// the stack.
class ConversionLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L_.reset(luaL_newstate());
        luaL_openlibs(L());
    }

    lua_State* L() { return L_.get(); }

    // Pushes the value of a Lua expression; fails the test on a Lua error.
    void push(const std::string& expression)
    {
        const std::string chunk = "return " + expression;
        if (luaL_loadstring(L(), chunk.c_str()) != 0 || lua_pcall(L(), 0, 1, 0) != 0) {
            ADD_FAILURE() << expression << ": " << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            lua_pushnil(L());
        }
    }

    // Runs a Lua chunk with the value on top of the stack as `v` (the value is
    // popped); returns the chunk's boolean result, so checks read as Lua.
    bool check(const std::string& body)
    {
        const std::string chunk = "local v = ... " + body;
        if (luaL_loadstring(L(), chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 2);
            return false;
        }
        lua_insert(L(), -2);
        if (lua_pcall(L(), 1, 1, 0) != 0) {
            ADD_FAILURE() << body << ": " << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return false;
        }
        const bool result = lua_toboolean(L(), -1) != 0;
        lua_pop(L(), 1);
        return result;
    }

    void run(const std::string& chunk)
    {
        if (luaL_dostring(L(), chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 1);
        }
    }

private:
    std::unique_ptr<lua_State, decltype(&lua_close)> L_{nullptr, &lua_close};
};
