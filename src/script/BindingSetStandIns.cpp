// Stand-ins for the binding sets of the binding modules that have not landed
// yet. Each has the real set's name and result so that the stack's init and
// lua_module_register run now; a few declare the bare classes or preload the
// modules their real set is known for. When a binding module lands, delete
// its stand-ins here.

#include "script/BindingSets.h"

#include "script/preload/LuaCModules.h"
#include "toluapp/tolua++.h"

#include <initializer_list>

namespace {

// Declares a method-less class in module cc.
void declareCcClass(lua_State* L, const char* className, const char* luaType, const char* base)
{
    tolua_open(L);
    tolua_usertype(L, luaType);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, className, luaType, base, nullptr);
    tolua_endmodule(L);
}

// The guard of every module step: _G must be a table.
bool globalsAreTable(lua_State* L)
{
    lua_getglobal(L, "_G");
    const bool isTable = lua_istable(L, -1);
    lua_pop(L, 1);
    return isTable;
}

int moduleStepStandIn(lua_State* L)
{
    globalsAreTable(L);
    return 1;
}

struct BareClass
{
    const char* module;
    const char* className;
    const char* luaType;
    const char* base;
};

// A module step that declares method-less classes, bases first, when _G is
// a table.
int declareBareClasses(lua_State* L, std::initializer_list<BareClass> classes)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        tolua_open(L);
        for (const BareClass& c : classes) {
            tolua_usertype(L, c.luaType);
            tolua_module(L, c.module, 0);
            tolua_beginmodule(L, c.module);
            tolua_cclass(L, c.className, c.luaType, c.base, nullptr);
            tolua_endmodule(L);
        }
    }
    lua_pop(L, 1);
    return 1;
}

} // namespace

// The generated core entry lives in orvane_bindings, which this library must
// not depend on. Programs that link the Lua host without the bindings get
// this weak stand-in (module cc, no classes); orvane_bindings makes every
// program that links it take the real entry instead.
__attribute__((weak)) int lua_core_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, "cc", 0);
    return 1;
}

// Weak for the same reason: orvane_bindings holds the GL module (bindings/gl).
__attribute__((weak)) int lua_gl_register_all(lua_State*)
{
    return 1;
}

// Weak for the same reason: orvane_bindings holds the hand-written core additions.
__attribute__((weak)) int lua_core_manual_register_all(lua_State*)
{
    return 0;
}

// Weak for the same reason: orvane_bindings holds the real cc.utils and math globals.
__attribute__((weak)) int lua_utils_register_all(lua_State*)
{
    return 0;
}

__attribute__((weak)) int lua_math_register_all(lua_State*)
{
    return 0;
}

// Weak for the same reason as lua_core_register_all: orvane_bindings holds
// the experimental tile map module.
__attribute__((weak)) int lua_experimental_register_all(lua_State*)
{
    return 1;
}

__attribute__((weak)) int lua_experimental_manual_register_all(lua_State*)
{
    return 0;
}

__attribute__((weak)) int lua_glnode_extend(lua_State* L)
{
    return L != nullptr ? 1 : 0;
}

// Weak for the same reason as lua_core_register_all: orvane_bindings holds
// the real physics module.
__attribute__((weak)) int lua_physics_register_all(lua_State*)
{
    return 1;
}

__attribute__((weak)) int lua_physics_manual_register_all(lua_State*)
{
    return 0;
}

// Weak for the same reason as lua_core_register_all: orvane_bindings holds
// the real module.
__attribute__((weak)) int lua_deprecated_register_all(lua_State*)
{
    return 0;
}

__attribute__((weak)) int lua_deprecated_extras_register_all(lua_State*)
{
    return 0;
}

// The network module's entries live in orvane_bindings (bindings/network);
// these weak stand-ins serve programs that link the host without it.
__attribute__((weak)) void lua_preload_socket_modules(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, luaopen_mime_core);
    lua_setfield(L, -2, "mime.core");
    lua_pop(L, 2);
}

__attribute__((weak)) int lua_websocket_register(lua_State* L)
{
    declareCcClass(L, "WebSocket", "cc.WebSocket", "");
    return 1;
}

__attribute__((weak)) int lua_websocket_extend(lua_State* L)
{
    return L != nullptr ? 1 : 0;
}

__attribute__((weak)) int lua_xmlhttprequest_register(lua_State* L)
{
    declareCcClass(L, "XMLHttpRequest", "cc.XMLHttpRequest", "cc.Ref");
    return 1;
}

__attribute__((weak)) int lua_module_register_cocosbuilder(lua_State* L)
{
    return moduleStepStandIn(L);
}

__attribute__((weak)) int lua_module_register_studio(lua_State* L)
{
    return moduleStepStandIn(L);
}

// The bare classes that the gesture module's ButtonItem and
// GesturesPageTableView derive from. Weak: orvane_bindings holds the real
// ui module.
__attribute__((weak)) int lua_module_register_ui(lua_State* L)
{
    return declareBareClasses(L, {{"ccui", "Widget", "ccui.Widget", "cc.Node"},
                                  {"ccui", "Layout", "ccui.Layout", "ccui.Widget"},
                                  {"ccui", "Button", "ccui.Button", "ccui.Widget"},
                                  {"ccui", "PageView", "ccui.PageView", "ccui.Layout"}});
}

// The bare classes that the gesture module's GesturesTableView derives from
// and whose objects its table handlers exchange.
__attribute__((weak)) int lua_module_register_extension(lua_State* L)
{
    return declareBareClasses(L, {{"cc", "ScrollView", "cc.ScrollView", "cc.Layer"},
                                  {"cc", "TableView", "cc.TableView", "cc.ScrollView"},
                                  {"cc", "TableViewCell", "cc.TableViewCell", "cc.Node"}});
}

// Weak: orvane_bindings holds the real module (bindings/spine).
__attribute__((weak)) int lua_module_register_spine(lua_State* L)
{
    return moduleStepStandIn(L);
}

// Weak: orvane_bindings holds the 3D module.
__attribute__((weak)) int lua_module_register_3d(lua_State* L)
{
    return moduleStepStandIn(L);
}

// The audio module's entries live in orvane_bindings (bindings/audio); these
// weak stand-ins serve programs that link the host without it.
__attribute__((weak)) int lua_cocosdenshion_register_all(lua_State* L)
{
    declareCcClass(L, "SimpleAudioEngine", "cc.SimpleAudioEngine", "");
    return 1;
}

__attribute__((weak)) int lua_module_register_audioengine(lua_State* L)
{
    return moduleStepStandIn(L);
}
