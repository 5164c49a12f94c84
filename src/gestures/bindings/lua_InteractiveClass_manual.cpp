/*
 * Adds the InteractiveClass methods whose arguments need special handling, such as Lua functions
 * turned into handler ids and long mixed argument lists, and replaces the touch switches that
 * gesture layers would inherit from cc.Layer. Bindings check the receiver and the count first,
 * then convert arguments by stack slot, and call the layer last. The two class tables are attached
 * by lua_InteractiveClass_manual_register_all, under the same module and type names that the plain
 * bindings use.
 */
#include "gestures/bindings/lua_InteractiveClass_manual.h"

#include "gestures/GesturesBaseLayer.h"
#include "gestures/bindings/GestureBindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

#include <string>

using namespace gesture_binding;

namespace {

const char* const kFingerGestures = "FingerGestures";
const char* const kBaseLayer = "GesturesBaseLayer";

#define BL_NAMES(name) GESTURE_BINDING_NAMES(InteractiveClass, GesturesBaseLayer, name)

GesturesBaseLayer* baseLayerArgument(lua_State* L, const Names& names)
{
    return receiverAs<GesturesBaseLayer>(L, kBaseLayer, names);
}

// The seven element arguments of PushElement and InsertElement, from
// argument 2 on.
struct ElementArguments
{
    // The fields follow the script's argument order, from slot 2 for parentId to slot 8 for
    // region. The zeros are only starting values; elementArguments overwrites each of them.
    int parentId = 0;
    std::string text;
    int type = 0;
    // Holds an id in either case: one made from a Lua function, or one the script passed as a
    // number.
    int handler = 0;
    int kind = 0;
    int extra = 0;
    int region = 0;
};

// Reads slots 2 to 8; slot 1 is the layer. For layer:PushElement(3, "ok", 1, f, 0, 0, 2), parentId
// is 3, text is "ok", the handler comes from f in slot 5, and region is 2. Callers check the count
// beforehand, so every slot is filled.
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

} // namespace

int lua_InteractiveClass_FingerGestures_RegisterScreenHandler(lua_State* L)
{
    const Names names = GESTURE_BINDING_NAMES(InteractiveClass, FingerGestures, RegisterScreenHandler);
    auto* layer = receiverAs<FingerGestures>(L, kFingerGestures, names);
    requireCount(L, names, 5, 5);
    // Four handlers come from slots 2 to 5, hence i + 2, and the region follows in slot 6. Their
    // order is kept in the native call, so scripts must pass them in the order the layer expects.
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
    // The native id goes back to the script instead of the layer, so PushElement calls cannot be
    // chained.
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
    // The position comes last in the script call, after the seven shared arguments, but first in
    // the native one. This lets both bindings use elementArguments unchanged.
    const int position = intArgument(L, 9, names);
    const int id = layer->InsertElement(position, a.parentId, a.text, a.type, a.handler, a.kind, a.extra, a.region);
    tolua_pushnumber(L, id);
    return 1;
}

// The member pointer is all that sets this binding apart from the next two; reading the arguments
// is left to callWithHandlers.
int lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey(lua_State* L)
{
    return callWithHandlers<GesturesBaseLayer>(L, BL_NAMES(AddShortcutKey), kBaseLayer,
                                               &GesturesBaseLayer::AddShortcutKey);
}

// The script name differs from the native one: this calls SetMultiFingerHandler, which is declared
// in FingerGestures, although the method is offered only from GesturesBaseLayer down.
int lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers(lua_State* L)
{
    return callWithHandlers<GesturesBaseLayer>(L, BL_NAMES(RegisterMutilFingers), kBaseLayer,
                                               &FingerGestures::SetMultiFingerHandler);
}

int lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement(lua_State* L)
{
    return callWithHandlers<GesturesBaseLayer>(L, BL_NAMES(AddTableViewElement), kBaseLayer,
                                               &GesturesBaseLayer::AddTableViewElement);
}

int lua_InteractiveClass_GesturesBaseLayer_GetMacAddress(lua_State* L)
{
    const Names names = BL_NAMES(GetMacAddress);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 0, 0);
    // Lua keeps its own copy of a pushed string, so a temporary returned by the layer is enough.
    tolua_pushcppstring(L, layer->GetMacAddress());
    return 1;
}

// Names the class and its base again along with the table, so both must agree with the main
// registration. A new binding above needs a row here.
int lua_InteractiveClass_manual_register_GesturesBaseLayer(lua_State* L)
{
    static const Function functions[] = {
        {"PushElement", lua_InteractiveClass_GesturesBaseLayer_PushElement},
        {"InsertElement", lua_InteractiveClass_GesturesBaseLayer_InsertElement},
        {"AddShortcutKey", lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey},
        {"AddTableViewElement", lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement},
        {"GetMacAddress", lua_InteractiveClass_GesturesBaseLayer_GetMacAddress},
        {"RegisterMutilFingers", lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers},
    };
    declareClass(L, kBaseLayer, kFingerGestures, functions);
    return 1;
}

namespace {

// A gesture layer hears touches in its own native handlers, so its touch
// switch is the engine layer's, not the script touch handler switch that
// cc.Layer gives script layers.
int fingerGesturesSetTouchEnabled(lua_State* L)
{
    const Names names = GESTURE_BINDING_NAMES(InteractiveClass, FingerGestures, setTouchEnabled);
    auto* layer = receiverAs<FingerGestures>(L, kFingerGestures, names);
    requireCount(L, names, 1, 1);
    // Lua's truth rules apply: only false and nil switch touch off, so setTouchEnabled(0) switches
    // it on.
    layer->setTouchEnabled(lua_toboolean(L, 2) != 0);
    // Returns nothing, unlike RegisterScreenHandler, so the call cannot be chained.
    return 0;
}

int fingerGesturesIsTouchEnabled(lua_State* L)
{
    const Names names = GESTURE_BINDING_NAMES(InteractiveClass, FingerGestures, isTouchEnabled);
    auto* layer = receiverAs<FingerGestures>(L, kFingerGestures, names);
    requireCount(L, names, 0, 0);
    lua_pushboolean(L, layer->isTouchEnabled());
    return 1;
}

// 0 all at once, anything else one by one.
int fingerGesturesSetTouchMode(lua_State* L)
{
    const Names names = GESTURE_BINDING_NAMES(InteractiveClass, FingerGestures, setTouchMode);
    auto* layer = receiverAs<FingerGestures>(L, kFingerGestures, names);
    requireCount(L, names, 1, 1);
    // Only 0 selects ALL_AT_ONCE; 1, 2 and -1 all give ONE_BY_ONE.
    layer->setTouchMode(intArgument(L, 2, names) == 0 ? cocos2d::Touch::DispatchMode::ALL_AT_ONCE
                                                      : cocos2d::Touch::DispatchMode::ONE_BY_ONE);
    return 0;
}

// Uses the same coding as setTouchMode but answers only 0 or 1, so a mode set with 2 reads back as
// 1.
int fingerGesturesGetTouchMode(lua_State* L)
{
    const Names names = GESTURE_BINDING_NAMES(InteractiveClass, FingerGestures, getTouchMode);
    auto* layer = receiverAs<FingerGestures>(L, kFingerGestures, names);
    requireCount(L, names, 0, 0);
    lua_pushnumber(L, layer->getTouchMode() == cocos2d::Touch::DispatchMode::ALL_AT_ONCE ? 0 : 1);
    return 1;
}

// The touch methods sit on FingerGestures itself, so lookup finds them before the cc.Layer methods
// of the same name, and derived gesture layers inherit them.
int registerFingerGestures(lua_State* L)
{
    static const Function functions[] = {
        {"RegisterScreenHandler", lua_InteractiveClass_FingerGestures_RegisterScreenHandler},
        {"setTouchEnabled", fingerGesturesSetTouchEnabled},
        {"isTouchEnabled", fingerGesturesIsTouchEnabled},
        {"setTouchMode", fingerGesturesSetTouchMode},
        {"getTouchMode", fingerGesturesGetTouchMode},
    };
    declareClass(L, kFingerGestures, "cc.Layer", functions);
    return 1;
}

} // namespace

// Runs both class registrations inside the InteractiveClass module. SpecialGesturesLayer has no
// step because it adds no methods here and gets these by inheritance.
int lua_InteractiveClass_manual_register_all(lua_State* L)
{
    return registerModule(L, "InteractiveClass", {lua_InteractiveClass_manual_register_GesturesBaseLayer,
                                                  registerFingerGestures});
}
