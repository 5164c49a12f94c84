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
#include "script/LuaEngine.h"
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
    lookup->id = refid_ref_function(L, lua_gettop(L));
    return 0;
}

// The function `handler[name]` as a handler id that the widget's handler
// records keep until the widget dies; 0 when there is none.
int findMethod(lua_State* L, ui::Widget* sender, Node* handler, const std::string& name)
{
    const int top = lua_gettop(L);
    MethodLookup lookup{handler, name.c_str(), 0};
    lua_cpcall(L, lookUpMethod, &lookup);
    lua_settop(L, top);
    if (lookup.id != 0)
        ScriptHandlerMgr::getInstance()->addCustomHandler(sender, lookup.id);
    return lookup.id;
}

CSLoader::WidgetCallback locateLuaCallback(ui::Widget* sender, Node* handler, const std::string& name,
                                           const std::string& type)
{
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    const int id = findMethod(stack->getLuaState(), sender, handler, name);
    if (id == 0)
        return nullptr;
    const bool withEventType = type != "Click";
    return [id, withEventType](Ref* source, int eventType) {
        LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
        stack->pushObject(source, "ccui.Widget");
        if (withEventType)
            stack->pushInt(eventType);
        stack->executeFunctionByHandler(id, withEventType ? 2 : 1);
        stack->clean();
    };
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
