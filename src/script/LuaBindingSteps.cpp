#include "script/LuaBindingSteps.h"

#include <utility>

namespace {

LuaBindingSteps& installedSteps()
{
    static LuaBindingSteps steps; // built on first use: callers may run during static initialisation
    return steps;
}

} // namespace

void setLuaBindingSteps(LuaBindingSteps steps)
{
    installedSteps() = std::move(steps);
}

const LuaBindingSteps& luaBindingSteps()
{
    return installedSteps();
}
