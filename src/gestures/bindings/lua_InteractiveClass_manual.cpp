#include "gestures/bindings/lua_InteractiveClass_manual.h"

#include "gestures/GesturesBaseLayer.h"
#include "gestures/bindings/GestureBindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <array>
#include <string>
#include <tuple>
#include <type_traits>

using namespace gesture_binding;

namespace {

const char* const kFingerGestures = "FingerGestures";
const char* const kBaseLayer = "GesturesBaseLayer";

#define BL_NAMES(name) Names{"GesturesBaseLayer:" #name, "lua_InteractiveClass_GesturesBaseLayer_" #name}

GesturesBaseLayer* baseLayerArgument(lua_State* L, const Names& names)
{
    return static_cast<GesturesBaseLayer*>(receiver(L, kBaseLayer, names.function));
}

// The seven element arguments of PushElement and InsertElement, from
// argument 2 on.
struct ElementArguments
{
    int parentId = 0;
    std::string text;
    int type = 0;
    int handler = 0;
    int kind = 0;
    int extra = 0;
    int region = 0;
};

ElementArguments elementArguments(lua_State* L, const Names& names)
{
    ElementArguments a;
    a.parentId = intArgument(L, 2, names);
    if (!luaval_to_std_string(L, 3, &a.text, names.lua))
        invalidArguments(L, names.function);
    a.type = intArgument(L, 4, names);
    // A function becomes a new handler id; anything else is read as an id.
    a.handler = lua_type(L, 5) == LUA_TFUNCTION ? handlerArgument(L, 5, names) : intArgument(L, 5, names);
    a.kind = intArgument(L, 6, names);
    a.extra = intArgument(L, 7, names);
    a.region = intArgument(L, 8, names);
    return a;
}

// Only functions, stored as handler ids and passed in order -> self.
template <class Owner, class... Ids>
int callWithHandlers(lua_State* L, const Names& names, void (Owner::*method)(Ids...))
{
    static_assert((std::is_same_v<Ids, int> && ...), "handler ids only");
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    constexpr int count = static_cast<int>(sizeof...(Ids));
    requireCount(L, names, count, count);
    std::array<int, sizeof...(Ids)> handlers{};
    for (int i = 0; i < count; ++i)
        handlers[static_cast<size_t>(i)] = handlerArgument(L, i + 2, names);
    SelfResult self(layer);
    std::apply([layer, method](auto... handler) { (layer->*method)(handler...); }, handlers);
    return self.push(L, kBaseLayer);
}

} // namespace

int lua_InteractiveClass_FingerGestures_RegisterScreenHandler(lua_State* L)
{
    const Names names{"FingerGestures:RegisterScreenHandler", "lua_InteractiveClass_FingerGestures_RegisterScreenHandler"};
    auto* layer = static_cast<FingerGestures*>(receiver(L, kFingerGestures, names.function));
    requireCount(L, names, 5, 5);
    int handlers[4];
    for (int i = 0; i < 4; ++i)
        handlers[i] = handlerArgument(L, i + 2, names);
    const int region = intArgument(L, 6, names);
    SelfResult result(layer);
    layer->RegisterScreenHandler(handlers[0], handlers[1], handlers[2], handlers[3], region);
    return result.push(L, kFingerGestures);
}

int lua_InteractiveClass_GesturesBaseLayer_PushElement(lua_State* L)
{
    const Names names = BL_NAMES(PushElement);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 7, 7);
    const ElementArguments a = elementArguments(L, names);
    const int id = layer->PushElement(a.parentId, a.text, a.type, a.handler, a.kind, a.extra, a.region);
    tolua_pushnumber(L, id);
    return 1;
}

int lua_InteractiveClass_GesturesBaseLayer_InsertElement(lua_State* L)
{
    const Names names = BL_NAMES(InsertElement);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 8, 8);
    const ElementArguments a = elementArguments(L, names);
    const int position = intArgument(L, 9, names);
    const int id = layer->InsertElement(position, a.parentId, a.text, a.type, a.handler, a.kind, a.extra, a.region);
    tolua_pushnumber(L, id);
    return 1;
}

int lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey(lua_State* L)
{
    return callWithHandlers(L, BL_NAMES(AddShortcutKey), &GesturesBaseLayer::AddShortcutKey);
}

int lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers(lua_State* L)
{
    return callWithHandlers(L, BL_NAMES(RegisterMutilFingers), &FingerGestures::SetMultiFingerHandler);
}

int lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement(lua_State* L)
{
    return callWithHandlers(L, BL_NAMES(AddTableViewElement), &GesturesBaseLayer::AddTableViewElement);
}

int lua_InteractiveClass_GesturesBaseLayer_GetMacAddress(lua_State* L)
{
    const Names names = BL_NAMES(GetMacAddress);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushcppstring(L, layer->GetMacAddress());
    return 1;
}

int lua_InteractiveClass_manual_register_GesturesBaseLayer(lua_State* L)
{
    tolua_usertype(L, kBaseLayer);
    tolua_cclass(L, kBaseLayer, kBaseLayer, kFingerGestures, nullptr);
    tolua_beginmodule(L, kBaseLayer);
    tolua_function(L, "PushElement", lua_InteractiveClass_GesturesBaseLayer_PushElement);
    tolua_function(L, "InsertElement", lua_InteractiveClass_GesturesBaseLayer_InsertElement);
    tolua_function(L, "AddShortcutKey", lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey);
    tolua_function(L, "AddTableViewElement", lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement);
    tolua_function(L, "GetMacAddress", lua_InteractiveClass_GesturesBaseLayer_GetMacAddress);
    tolua_function(L, "RegisterMutilFingers", lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers);
    tolua_endmodule(L);
    return 1;
}

int lua_InteractiveClass_manual_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "InteractiveClass", 0);
    tolua_beginmodule(L, "InteractiveClass");
    lua_InteractiveClass_manual_register_GesturesBaseLayer(L);
    tolua_usertype(L, kFingerGestures);
    tolua_cclass(L, kFingerGestures, kFingerGestures, "cc.Layer", nullptr);
    tolua_beginmodule(L, kFingerGestures);
    tolua_function(L, "RegisterScreenHandler", lua_InteractiveClass_FingerGestures_RegisterScreenHandler);
    tolua_endmodule(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
