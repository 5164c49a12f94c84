// Registrars whose real sets land with later work, kept here so the order of
// lua_extension_modules_register is complete today.

#include "extensions/ExtensionModules.h"

// The real one belongs to the hand-written core bindings, which link after
// this library and replace this weak stand-in in every program that has them.
__attribute__((weak)) int lua_zip_and_touch_register_all(lua_State* L)
{
    return 0;
}

// The real one is the filters binding module's entry (orvane_bindings).
__attribute__((weak)) int lua_filters_register_all(lua_State* L)
{
    return L != nullptr ? 1 : 0;
}
