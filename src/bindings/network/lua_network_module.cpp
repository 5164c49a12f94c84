// The module step of the network module: LuaSocket's C modules, cc.WebSocket
// and cc.XMLHttpRequest.

#include "bindings/ModuleEntries.h"

int lua_module_register_network(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_preload_socket_modules(L);
        lua_websocket_register(L);
        lua_websocket_extend(L);
        lua_xmlhttprequest_register(L);
    }
    lua_pop(L, 1);
    return 1;
}
