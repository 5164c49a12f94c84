/*
 * Fills package.preload with the extension openers, then runs the program's binding steps against
 * the engine's one Lua state.
 */
#include "extensions/ExtensionModules.h"

#include "extensions/cjson/lua_cjson_nil.h"
#include "extensions/pack/lua_pack.h"
#include "script/LuaBindingSteps.h"
#include "script/LuaEngine.h"
#include "script/preload/LuaCModules.h"

void lua_preload_extension_modules(lua_State* L)
{
    static const luaL_Reg kPreloads[] = {
        {"cjson", luaopen_cjson_with_lua_nil},
        {"zlib", luaopen_zlib},
        {"pack", luaopen_pack},
        {"lfs", luaopen_lfs},
        {nullptr, nullptr},
    };
    lua_preload_openers(L, kPreloads);
}

void lua_extension_modules_register()
{
    lua_State* L = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_preload_extension_modules(L);

    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        for (LuaBindingStep step : luaBindingSteps().extensionSteps)
            step(L);
    }
    // Drops the _G fetched above, table or not; the stack ends level only if the steps also leave
    // it as they found it.
    lua_pop(L, 1);
}
