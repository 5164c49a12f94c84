#pragma once

#include "GestureFixture.h"

#include "toluapp/tolua++.h"

#include <string>

// A GestureTest with the engine's Lua state as the program makes it: the
// stack's sets, the module steps (lua_module_register) and the
// InteractiveClass module.
class LuaGestureTest : public GestureTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk: "" on success, else the error text without the chunk's
    // position prefix.
    std::string run(const std::string& chunk);
    // tostring(expression), or "error: ..." when it fails.
    std::string eval(const std::string& expression);
    // Makes a native layer the Lua global `name`.
    void setGlobal(const char* name, FingerGestures* layer, const char* type = "GesturesBaseLayer");
    // Stores the Lua global function `name` as a handler id.
    int handlerOf(const char* name);
    // The native object behind a Lua global.
    template <class T>
    T* nativeOf(const char* name)
    {
        lua_getglobal(L, name);
        T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        return object;
    }

    lua_State* L = nullptr;
};
