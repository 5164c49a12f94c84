// Stand-ins for registrations of modules still being written. Delete each one
// when its module lands (AppDelegate.cpp then calls the real function).

#include "shell/GameModuleStandIns.h"

#include "extensions/pack/lua_pack.h"
#include "script/LuaEngine.h"
#include "script/preload/LuaCModules.h"
#include "toluapp/tolua++.h"

void lua_extension_modules_register_stand_in()
{
    lua_State* L = cocos2d::LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_preload_c_modules(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_pack);
    lua_setfield(L, -2, "pack");
    lua_pop(L, 2);
}

int lua_FingerGestures_register_all_stand_in(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "FingerGestures", 0);
    tolua_endmodule(L);
    return 1;
}
