#pragma once
// For a test that wants a Lua host with other binding steps than the
// program's (a host without some module): installs `steps` for the scope and
// puts back the steps that were installed before.

#include "script/LuaBindingSteps.h"

#include <utility>

class ScopedBindingSteps
{
public:
    explicit ScopedBindingSteps(LuaBindingSteps steps) : saved_(luaBindingSteps())
    {
        setLuaBindingSteps(std::move(steps));
    }
    ~ScopedBindingSteps() { setLuaBindingSteps(std::move(saved_)); }
    ScopedBindingSteps(const ScopedBindingSteps&) = delete;
    ScopedBindingSteps& operator=(const ScopedBindingSteps&) = delete;

private:
    LuaBindingSteps saved_;
};
