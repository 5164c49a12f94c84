/*
 * Applies the module binding steps, in list order, to one state.
 */
#include "script/LuaModuleRegister.h"

#include "script/LuaBindingSteps.h"

int lua_module_register(lua_State* L)
{
    for (LuaBindingStep step : luaBindingSteps().moduleSteps)
        step(L);
    // Constant, even when the list is empty.
    return 1;
}
