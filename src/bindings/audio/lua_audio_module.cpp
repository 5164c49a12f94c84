// The module step of the simple audio engine, cc.SimpleAudioEngine.

#include "bindings/ModuleEntries.h"

int lua_module_register_cocosdenshion(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1))
        lua_cocosdenshion_register_all(L);
    lua_pop(L, 1);
    return 1;
}
