// The hand-written half of cc.CSLoader: createTimeline, and where
// bindCallback finds its Lua functions: `handler[callbackName]`, looked up
// through the handler node's Lua object (its peer table and its class), and
// called as a method with the widget, and for touch and event callbacks the
// event's number.

#include "bindings/studio/lua_csloader_manual.h"

#include "script/BindingSupport.h"
#include "engine/cocostudio/CSLoader.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"
#include "engine/ui/UIWidget.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"
#include "script/MainStateCall.h"
#include "script/LuaStack.h"
#include "script/ScriptHandlerMgr.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

// Calls upvalue 1 with upvalue 2 (the handler's Lua object) before its own
// arguments.
int callAsMethod(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 2);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

struct MethodLookup
{
    Node* handler;
    const char* name;
    int id;
};

// Run protected: a failing __index of the handler's class must not unwind
// through the engine's frames.
int lookUpMethod(lua_State* L)
{
    auto* lookup = static_cast<MethodLookup*>(lua_touserdata(L, 1));
    object_to_luaval(L, "cc.Node", lookup->handler);
    if (!lua_isuserdata(L, -1))
        return 0;
    lua_getfield(L, -1, lookup->name);
    if (!lua_isfunction(L, -1))
        return 0;
    lua_insert(L, -2);
    lua_pushcclosure(L, callAsMethod, 2);
    binding_support::readHandler(L, lua_gettop(L), &lookup->id);
    return 0;
}

// The function `handler[name]` as a handler id; 0 when there is none.
int findMethod(lua_State* L, Node* handler, const std::string& name)
{
    const int top = lua_gettop(L);
    MethodLookup lookup{handler, name.c_str(), 0};
    lua_cpcall(L, lookUpMethod, &lookup);
    lua_settop(L, top);
    return lookup.id;
}

// The callback is released with the widget.
CSLoader::WidgetCallback locateLuaCallback(ui::Widget* sender, Node* handler, const std::string& name,
                                           const std::string& type)
{
    const int id = findMethod(mainLuaState(), handler, name);
    if (id == 0)
        return nullptr;
    const bool withEventType = type != "Click";
    return binding_support::ownedCallback<void(Ref*, int)>(
        sender, id, [withEventType](lua_State* main, Ref* source, int eventType) {
            object_to_luaval(main, "ccui.Widget", source);
            if (!withEventType)
                return 1;
            lua_pushinteger(main, eventType);
            return 2;
        });
}

// cc.CSLoader:createTimeline(path): a static whose class slot is not read;
// a path that is no string gives no result at all.
int lua_cocos2dx_csloader_CSLoader_createTimeline(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 1)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", "cc.CSLoader:createTimeline",
                          argc, 1);
    std::string path;
    if (!luaval_to_std_string(L, 2, &path))
        return 0;
    auto* action = CSLoader::createTimeline(path);
    object_to_luaval(L, "ccs.ActionTimeline", action);
    return 1;
}

} // namespace

int lua_csloader_extend(lua_State* L)
{
    binding_support::extendType(L, "cc.CSLoader", {{"createTimeline", lua_cocos2dx_csloader_CSLoader_createTimeline}});
    CSLoader::setCallbackLocator(locateLuaCallback);
    return 0;
}
