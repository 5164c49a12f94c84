#include "extensions/ExtensionModules.h"

#include "extensions/pack/lua_pack.h"
#include "script/LuaEngine.h"
#include "script/preload/LuaCModules.h"

void lua_extension_modules_register()
{
    lua_State* L = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_preload_c_modules(L);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_pack);
    lua_setfield(L, -2, "pack");
    lua_pop(L, 2);

    // The extension classes (Crypto, Native, HTTPRequest, HelperFunc, the
    // sprite filters and the vector-drawing node) register into _G here once
    // they exist; none is built yet.
    lua_getglobal(L, "_G");
    lua_pop(L, 1);
}
