#include "script/LuaModuleRegister.h"

#include "script/BindingSets.h"

namespace {

// Runs `registrations` only when _G is a table; pops what it read.
template <typename Registrations>
int whenGlobalsAreTable(lua_State* L, Registrations registrations)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1))
        registrations();
    lua_pop(L, 1);
    return 1;
}

} // namespace

int lua_module_register_cocosdenshion(lua_State* L)
{
    return whenGlobalsAreTable(L, [L] { lua_cocosdenshion_register_all(L); });
}

int lua_module_register_network(lua_State* L)
{
    return whenGlobalsAreTable(L, [L] {
        lua_preload_socket_modules(L);
        lua_websocket_register(L);
        lua_websocket_extend(L);
        lua_xmlhttprequest_register(L);
    });
}

int lua_module_register(lua_State* L)
{
    lua_module_register_cocosdenshion(L);
    lua_module_register_network(L);
    lua_module_register_cocosbuilder(L);
    lua_module_register_studio(L);
    lua_module_register_ui(L);
    lua_module_register_extension(L);
    lua_module_register_spine(L);
    lua_module_register_3d(L);
    lua_module_register_audioengine(L);
    return 1;
}
