/*
 * Exposes the gesture layers to Lua as the InteractiveClass module, with one C function behind
 * each script method. A binding takes its native layer from stack slot 1, checks the argument
 * count, converts the arguments, calls the layer, and pushes either a result or the layer itself.
 * Helpers grouped by argument shape carry out that sequence, so many bindings only choose a name
 * and a member pointer. Scripts can reach the bindings once lua_InteractiveClass_register_all has
 * run; it declares the classes base first, because each derived class inherits its parent's script
 * methods through tolua.
 */
#include "gestures/bindings/lua_InteractiveClass_auto.h"

#include "engine/base/Touch.h"
#include "gestures/GesturesBaseLayer.h"
#include "gestures/bindings/GestureBindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <cstdio>

using namespace gesture_binding;

namespace {

// These strings are the tolua type names. The same constant declares a class, identifies its
// receiver and labels pushed objects, so the uses must stay identical.
const char* const kFingerGestures = "FingerGestures";
const char* const kBaseLayer = "GesturesBaseLayer";
const char* const kSpecialLayer = "SpecialGesturesLayer";

// Builds both names used in error reports from one token. FG_NAMES(FingerUp) gives
// "FingerGestures:FingerUp", the form scripts write, and
// "lua_InteractiveClass_FingerGestures_FingerUp", the C function. The # operator needs the bare
// method name, not a variable or a quoted string.
#define FG_NAMES(name) Names{"FingerGestures:" #name, "lua_InteractiveClass_FingerGestures_" #name}
#define BL_NAMES(name) Names{"GesturesBaseLayer:" #name, "lua_InteractiveClass_GesturesBaseLayer_" #name}

// Fetches the layer a FingerGestures method was called on. The static_cast does no run-time check
// of its own, so the type name handed to receiver has to match the class in the cast.
FingerGestures* layerArgument(lua_State* L, const Names& names)
{
    return static_cast<FingerGestures*>(receiver(L, kFingerGestures, names.function));
}

// The same lookup for methods that exist only from GesturesBaseLayer down; it asks for that
// narrower type name, so the cast to the derived class agrees with it.
GesturesBaseLayer* baseLayerArgument(lua_State* L, const Names& names)
{
    return static_cast<GesturesBaseLayer*>(receiver(L, kBaseLayer, names.function));
}

// (integer, integer) -> self.
int callWithPair(lua_State* L, const Names& names, void (FingerGestures::*method)(int, int))
{
    FingerGestures* layer = layerArgument(L, names);
    // Minimum and maximum are equal, so both integers are required and the zeros passed as
    // defaults below are mere placeholders.
    requireCount(L, names, 2, 2);
    int values[2];
    intArguments(L, names, {0, 0}, values);
    // The result object is made after the arguments are read and before the method runs, and is
    // pushed only once the method has returned. Keep this order in the sibling helpers too. The
    // call through the member pointer still reaches an override if the method is virtual.
    SelfResult result(layer);
    (layer->*method)(values[0], values[1]);
    return result.push(L, kFingerGestures);
}

// [region = 1] -> self.
int callWithRegion(lua_State* L, const Names& names, void (FingerGestures::*method)(int))
{
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 0, 1);
    // An omitted region means 1: a script call with no arguments invokes the method with 1, while
    // passing 3 invokes it with 3.
    int region = 1;
    intArguments(L, names, {1}, &region);
    SelfResult result(layer);
    (layer->*method)(region);
    return result.push(L, kFingerGestures);
}

// no arguments -> self.
int callPlain(lua_State* L, const Names& names, void (FingerGestures::*method)())
{
    FingerGestures* layer = layerArgument(L, names);
    // Extra arguments are refused rather than ignored, so a script that passes a region to a
    // method without one learns of the mistake.
    requireCount(L, names, 0, 0);
    SelfResult result(layer);
    (layer->*method)();
    return result.push(L, kFingerGestures);
}

// A "cc.Touch" or nil -> self.
int callWithTouch(lua_State* L, const Names& names, void (FingerGestures::*method)(cocos2d::Touch*))
{
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 1, 1);
    // Stays null when the script passes nil, so a method bound through this helper has to accept a
    // null touch. The argument itself must still be written, because the count is fixed at one.
    cocos2d::Touch* touch = nullptr;
    if (!luaval_to_object<cocos2d::Touch>(L, 2, "cc.Touch", &touch, names.lua))
        invalidArguments(L, names.function);
    SelfResult result(layer);
    (layer->*method)(touch);
    return result.push(L, kFingerGestures);
}

// (list id [, index = -1 [, region = 1]]), shared by SetCurrentSound and JumpToLayer.
void listArguments(lua_State* L, const Names& names, int* values)
{
    // The caller's array needs room for three ints, since all three slots are filled whatever the
    // script passed. A call with just 7 yields 7, -1, 1, and a call with 7, 2 yields 7, 2, 1.
    requireCount(L, names, 1, 3);
    intArguments(L, names, {0, -1, 1}, values);
}

// Hands a freshly made layer to Lua under the given type name, or nil when creation gave null, so
// that scripts can test the result. Both the constructor and the create bindings end here.
int pushNewLayer(lua_State* L, FingerGestures* layer, const char* type)
{
    if (!layer) {
        lua_pushnil(L);
        return 1;
    }
    // The object is identified by its _ID, and _luaID is passed by address so that the push can
    // update the id stored in the layer. The type name decides which script methods the value
    // offers, so it must name the layer's real class.
    object_push_by_refid(L, static_cast<int>(layer->_ID), &layer->_luaID, layer, type);
    return 1;
}

// The static create functions: called on their class, no arguments.
template <class LayerClass>
int createOn(lua_State* L, const char* type, const char* luaName, const char* function)
{
    tolua_Error err;
    // Slot 1 must hold the class table itself, not an instance, so scripts call create with a
    // colon on the class. Any arguments of their own would start at slot 2.
    if (!tolua_isusertable(L, 1, type, 0, &err)) {
        char message[160];
        // The leading "#f" is a marker for tolua_error, not part of the text: it selects the
        // wording for a bad function argument and takes the details from err. snprintf cuts an
        // overlong name to fit the buffer.
        std::snprintf(message, sizeof message, "#ferror in function '%s'.", function);
        tolua_error(L, message, &err);
    }
    const int given = argumentCount(L);
    // luaL_error does not return, so nothing is created when arguments are given.
    if (given != 0)
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", luaName, given, 0);
    // No parameter mentions LayerClass, so callers have to spell it out and pair it with the
    // matching type name; the compiler cannot notice a mismatch between the two.
    return pushNewLayer(L, LayerClass::create(), type);
}

} // namespace

// ---- FingerGestures ------------------------------------------------------------

int lua_InteractiveClass_FingerGestures_constructor(lua_State* L)
{
    // The count leaves out the class in slot 1, so a plain FingerGestures:new() passes with 0.
    const int given = argumentCount(L);
    if (given != 0)
        luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "FingerGestures:FingerGestures",
                   given, 0);
    auto* layer = new FingerGestures();
    // Gives the creating reference to the autorelease pool, so this binding owns nothing
    // afterwards. A script that wants the layer to outlive the pool's next clearing has to add it
    // to a parent or retain it.
    layer->autorelease();
    return pushNewLayer(L, layer, kFingerGestures);
}

// This and the other direction bindings differ only in name and member pointer. To add one of the
// same shape, write the function and also give it a row in the registration table, or scripts will
// not see it.
int lua_InteractiveClass_FingerGestures_FingerRight(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerRight), &FingerGestures::FingerRight);
}

int lua_InteractiveClass_FingerGestures_FingerLeft(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerLeft), &FingerGestures::FingerLeft);
}

int lua_InteractiveClass_FingerGestures_FingerUp(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerUp), &FingerGestures::FingerUp);
}

int lua_InteractiveClass_FingerGestures_FingerDown(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerDown), &FingerGestures::FingerDown);
}

int lua_InteractiveClass_FingerGestures_FingerRightII(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerRightII), &FingerGestures::FingerRightII);
}

int lua_InteractiveClass_FingerGestures_FingerLeftII(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerLeftII), &FingerGestures::FingerLeftII);
}

int lua_InteractiveClass_FingerGestures_FingerUpII(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerUpII), &FingerGestures::FingerUpII);
}

int lua_InteractiveClass_FingerGestures_FingerDownII(lua_State* L)
{
    return callWithPair(L, FG_NAMES(FingerDownII), &FingerGestures::FingerDownII);
}

// Takes a touch object instead of coordinates, unlike the direction methods above.
int lua_InteractiveClass_FingerGestures_ClickEvent(lua_State* L)
{
    return callWithTouch(L, FG_NAMES(ClickEvent), &FingerGestures::ClickEvent);
}

int lua_InteractiveClass_FingerGestures_ClickEventII(lua_State* L)
{
    return callWithTouch(L, FG_NAMES(ClickEventII), &FingerGestures::ClickEventII);
}

// Despite its likeness to ClickEvent, this one takes two integers and no touch.
int lua_InteractiveClass_FingerGestures_ClickTabEvent(lua_State* L)
{
    return callWithPair(L, FG_NAMES(ClickTabEvent), &FingerGestures::ClickTabEvent);
}

// The region may be left out here, as in the other bindings that use callWithRegion, and is then
// 1.
int lua_InteractiveClass_FingerGestures_SoundNextText(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(SoundNextText), &FingerGestures::SoundNextText);
}

int lua_InteractiveClass_FingerGestures_SoundPreText(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(SoundPreText), &FingerGestures::SoundPreText);
}

// Page turning takes no region at all, so even an explicit 1 is an error.
int lua_InteractiveClass_FingerGestures_TurnPageNext(lua_State* L)
{
    return callPlain(L, FG_NAMES(TurnPageNext), &FingerGestures::TurnPageNext);
}

int lua_InteractiveClass_FingerGestures_TurnPagePre(lua_State* L)
{
    return callPlain(L, FG_NAMES(TurnPagePre), &FingerGestures::TurnPagePre);
}

int lua_InteractiveClass_FingerGestures_TriggerEvent(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(TriggerEvent), &FingerGestures::TriggerEvent);
}

int lua_InteractiveClass_FingerGestures_TriggerBtnEvent(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(TriggerBtnEvent), &FingerGestures::TriggerBtnEvent);
}

int lua_InteractiveClass_FingerGestures_TriggerReturnEvent(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(TriggerReturnEvent), &FingerGestures::TriggerReturnEvent);
}

// Written out in full because it returns the native number instead of the layer, so calls to it
// cannot be chained. The first argument is required and the second defaults to 1: DelElement(12)
// runs the native DelElement(12, 1).
int lua_InteractiveClass_FingerGestures_DelElement(lua_State* L)
{
    const Names names = FG_NAMES(DelElement);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 1, 2);
    int values[2];
    intArguments(L, names, {0, 1}, values);
    tolua_pushnumber(L, layer->DelElement(values[0], values[1]));
    return 1;
}

// Two integers are required and the third defaults to 1, so a script passing 4, 2 reaches the
// native method with 4, 2, 1.
int lua_InteractiveClass_FingerGestures_DelPosElement(lua_State* L)
{
    const Names names = FG_NAMES(DelPosElement);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 2, 3);
    int values[3];
    intArguments(L, names, {0, 0, 1}, values);
    tolua_pushnumber(L, layer->DelPosElement(values[0], values[1], values[2]));
    return 1;
}

int lua_InteractiveClass_FingerGestures_DelAllElement(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(DelAllElement), &FingerGestures::DelAllElement);
}

// Reads its arguments exactly as DelElement does, but returns the layer, so here a script gets no
// number back.
int lua_InteractiveClass_FingerGestures_DelAllChildElement(lua_State* L)
{
    const Names names = FG_NAMES(DelAllChildElement);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 1, 2);
    int values[2];
    intArguments(L, names, {0, 1}, values);
    SelfResult result(layer);
    layer->DelAllChildElement(values[0], values[1]);
    return result.push(L, kFingerGestures);
}

int lua_InteractiveClass_FingerGestures_ClearTable(lua_State* L)
{
    return callWithRegion(L, FG_NAMES(ClearTable), &FingerGestures::ClearTable);
}

// Both arguments are required; unlike in the neighbouring getters, the second has no usable
// default.
int lua_InteractiveClass_FingerGestures_GetCurrentSound(lua_State* L)
{
    const Names names = FG_NAMES(GetCurrentSound);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 2, 2);
    int values[2];
    intArguments(L, names, {0, 0}, values);
    tolua_pushnumber(L, layer->GetCurrentSound(values[0], values[1]));
    return 1;
}

int lua_InteractiveClass_FingerGestures_GetCurrentSoundString(lua_State* L)
{
    const Names names = FG_NAMES(GetCurrentSoundString);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 0, 1);
    int region = 1;
    intArguments(L, names, {1}, &region);
    // This object spans the native call but is never pushed; the script receives only the string.
    SelfResult keep(layer);
    // The text is held in a local string, so it stays valid until Lua has made its own copy.
    const std::string text = layer->GetCurrentSoundString(region);
    tolua_pushcppstring(L, text);
    return 1;
}

int lua_InteractiveClass_FingerGestures_GetElementCount(lua_State* L)
{
    const Names names = FG_NAMES(GetElementCount);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 0, 2);
    int values[2];
    // With no arguments the native call is GetElementCount(-1, 1). A single argument replaces the
    // -1 and leaves the 1.
    intArguments(L, names, {-1, 1}, values);
    tolua_pushnumber(L, layer->GetElementCount(values[0], values[1]));
    return 1;
}

// Shares its argument rules with JumpToLayer through listArguments, but answers with a boolean
// where JumpToLayer answers with a number.
int lua_InteractiveClass_FingerGestures_SetCurrentSound(lua_State* L)
{
    const Names names = FG_NAMES(SetCurrentSound);
    FingerGestures* layer = layerArgument(L, names);
    int values[3];
    listArguments(L, names, values);
    tolua_pushboolean(L, layer->SetCurrentSound(values[0], values[1], values[2]));
    return 1;
}

int lua_InteractiveClass_FingerGestures_JumpToLayer(lua_State* L)
{
    const Names names = FG_NAMES(JumpToLayer);
    FingerGestures* layer = layerArgument(L, names);
    int values[3];
    listArguments(L, names, values);
    tolua_pushnumber(L, layer->JumpToLayer(values[0], values[1], values[2]));
    return 1;
}

// Has the same shape as callWithRegion, one optional integer that defaults to 1, but the value is
// a detail setting and not a region.
int lua_InteractiveClass_FingerGestures_PrintMenuDetail(lua_State* L)
{
    const Names names = FG_NAMES(PrintMenuDetail);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 0, 1);
    int detail = 1;
    intArguments(L, names, {1}, &detail);
    SelfResult result(layer);
    layer->PrintMenuDetail(detail);
    return result.push(L, kFingerGestures);
}

int lua_InteractiveClass_FingerGestures_SpiltScreenRegion(lua_State* L)
{
    const Names names = FG_NAMES(SpiltScreenRegion);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 1, 1);
    cocos2d::Rect rect;
    // A value that cannot be read as a rectangle ends in the argument error, so the layer is not
    // called with a half-filled rect.
    if (!luaval_to_rect(L, 2, &rect, names.lua))
        invalidArguments(L, names.function);
    SelfResult result(layer);
    layer->SpiltScreenRegion(rect);
    return result.push(L, kFingerGestures);
}

// ---- GesturesBaseLayer --------------------------------------------------------------

int lua_InteractiveClass_GesturesBaseLayer_create(lua_State* L)
{
    return createOn<GesturesBaseLayer>(L, kBaseLayer, "GesturesBaseLayer:create",
                                       "lua_InteractiveClass_GesturesBaseLayer_create");
}

// Pushes a real Lua boolean. That matters because a number 0 would count as true in a script's
// condition.
int lua_InteractiveClass_GesturesBaseLayer_GetGesturesEnable(lua_State* L)
{
    const Names names = BL_NAMES(GetGesturesEnable);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushboolean(L, layer->GetGesturesEnable());
    return 1;
}

// Reports a different switch from GetGesturesEnable; each has its own setter below.
int lua_InteractiveClass_GesturesBaseLayer_IsListenerEnabled(lua_State* L)
{
    const Names names = BL_NAMES(IsListenerEnabled);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushboolean(L, layer->IsListenerEnabled());
    return 1;
}

namespace {

// The one-boolean counterpart of callWithPair for GesturesBaseLayer setters. The value is
// required, so calling a setter with no argument is an error and does not mean true or false.
int callWithBool(lua_State* L, const Names& names, void (GesturesBaseLayer::*method)(bool))
{
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 1, 1);
    const bool value = boolArgument(L, 2, names);
    SelfResult result(layer);
    (layer->*method)(value);
    return result.push(L, kBaseLayer);
}

} // namespace

// Returns the layer, as the other two setters do, so several switches can be set in one chained
// expression.
int lua_InteractiveClass_GesturesBaseLayer_SetGesturesEnable(lua_State* L)
{
    return callWithBool(L, BL_NAMES(SetGesturesEnable), &GesturesBaseLayer::SetGesturesEnable);
}

int lua_InteractiveClass_GesturesBaseLayer_SetListenerEnabled(lua_State* L)
{
    return callWithBool(L, BL_NAMES(SetListenerEnabled), &GesturesBaseLayer::SetListenerEnabled);
}

int lua_InteractiveClass_GesturesBaseLayer_SetTouchesListener(lua_State* L)
{
    return callWithBool(L, BL_NAMES(SetTouchesListener), &GesturesBaseLayer::SetTouchesListener);
}

// ---- SpecialGesturesLayer --------------------------------------------------------------

int lua_InteractiveClass_SpecialGesturesLayer_create(lua_State* L)
{
    return createOn<SpecialGesturesLayer>(L, kSpecialLayer, "SpecialGesturesLayer:create",
                                          "lua_InteractiveClass_SpecialGesturesLayer_create");
}

// ---- registration ------------------------------------------------------------------------

namespace {

// One row of a registration table, pairing the name scripts call with the C function that serves
// it.
struct Function
{
    const char* name;
    lua_CFunction function;
};

// Declares one class and fills in its methods. Count is deduced from the array, so tables need no
// end marker, while NativeClass appears in no parameter and must be given explicitly.
template <class NativeClass, size_t Count>
void registerClass(lua_State* L, const char* type, const char* base, const char* className,
                   const Function (&functions)[Count])
{
    tolua_usertype(L, type);
    // The Lua name and the tolua type name are the same string here. No collector is supplied, so
    // tolua has no delete function for these objects and their lifetime stays with the engine's
    // reference counting.
    tolua_cclass(L, type, type, base, nullptr);
    // Makes the class table the target of the tolua_function calls that follow. It has to be
    // matched by tolua_endmodule, or later registrations would land in this class.
    tolua_beginmodule(L, type);
    for (const Function& f : functions)
        tolua_function(L, f.name, f.function);
    tolua_endmodule(L);
    register_lua_type_names<NativeClass>(className, type);
}

} // namespace

int lua_register_InteractiveClass_FingerGestures(lua_State* L)
{
    // A binding becomes callable only through its row here. The key is what scripts type, so "new"
    // leads to the constructor binding and renaming a key breaks the scripts that use it.
    static const Function functions[] = {
        {"new", lua_InteractiveClass_FingerGestures_constructor},
        {"FingerRight", lua_InteractiveClass_FingerGestures_FingerRight},
        {"FingerLeft", lua_InteractiveClass_FingerGestures_FingerLeft},
        {"FingerUp", lua_InteractiveClass_FingerGestures_FingerUp},
        {"FingerDown", lua_InteractiveClass_FingerGestures_FingerDown},
        {"ClickEvent", lua_InteractiveClass_FingerGestures_ClickEvent},
        {"FingerRightII", lua_InteractiveClass_FingerGestures_FingerRightII},
        {"FingerLeftII", lua_InteractiveClass_FingerGestures_FingerLeftII},
        {"FingerUpII", lua_InteractiveClass_FingerGestures_FingerUpII},
        {"FingerDownII", lua_InteractiveClass_FingerGestures_FingerDownII},
        {"ClickEventII", lua_InteractiveClass_FingerGestures_ClickEventII},
        {"ClickTabEvent", lua_InteractiveClass_FingerGestures_ClickTabEvent},
        {"SoundNextText", lua_InteractiveClass_FingerGestures_SoundNextText},
        {"SoundPreText", lua_InteractiveClass_FingerGestures_SoundPreText},
        {"TurnPageNext", lua_InteractiveClass_FingerGestures_TurnPageNext},
        {"TurnPagePre", lua_InteractiveClass_FingerGestures_TurnPagePre},
        {"TriggerEvent", lua_InteractiveClass_FingerGestures_TriggerEvent},
        {"TriggerBtnEvent", lua_InteractiveClass_FingerGestures_TriggerBtnEvent},
        {"TriggerReturnEvent", lua_InteractiveClass_FingerGestures_TriggerReturnEvent},
        {"DelElement", lua_InteractiveClass_FingerGestures_DelElement},
        {"DelPosElement", lua_InteractiveClass_FingerGestures_DelPosElement},
        {"DelAllElement", lua_InteractiveClass_FingerGestures_DelAllElement},
        {"DelAllChildElement", lua_InteractiveClass_FingerGestures_DelAllChildElement},
        {"ClearTable", lua_InteractiveClass_FingerGestures_ClearTable},
        {"GetCurrentSound", lua_InteractiveClass_FingerGestures_GetCurrentSound},
        {"GetCurrentSoundString", lua_InteractiveClass_FingerGestures_GetCurrentSoundString},
        {"GetElementCount", lua_InteractiveClass_FingerGestures_GetElementCount},
        {"SetCurrentSound", lua_InteractiveClass_FingerGestures_SetCurrentSound},
        {"JumpToLayer", lua_InteractiveClass_FingerGestures_JumpToLayer},
        {"PrintMenuDetail", lua_InteractiveClass_FingerGestures_PrintMenuDetail},
        {"SpiltScreenRegion", lua_InteractiveClass_FingerGestures_SpiltScreenRegion},
    };
    registerClass<FingerGestures>(L, kFingerGestures, "cc.Layer", "FingerGestures", functions);
    return 1;
}

int lua_register_InteractiveClass_GesturesBaseLayer(lua_State* L)
{
    static const Function functions[] = {
        {"create", lua_InteractiveClass_GesturesBaseLayer_create},
        {"GetGesturesEnable", lua_InteractiveClass_GesturesBaseLayer_GetGesturesEnable},
        {"SetGesturesEnable", lua_InteractiveClass_GesturesBaseLayer_SetGesturesEnable},
        {"IsListenerEnabled", lua_InteractiveClass_GesturesBaseLayer_IsListenerEnabled},
        {"SetListenerEnabled", lua_InteractiveClass_GesturesBaseLayer_SetListenerEnabled},
        {"SetTouchesListener", lua_InteractiveClass_GesturesBaseLayer_SetTouchesListener},
    };
    // Naming FingerGestures as the base gives these layers all the methods of the table above as
    // well.
    registerClass<GesturesBaseLayer>(L, kBaseLayer, kFingerGestures, "GesturesBaseLayer", functions);
    return 1;
}

int lua_register_InteractiveClass_SpecialGesturesLayer(lua_State* L)
{
    static const Function functions[] = {
        {"create", lua_InteractiveClass_SpecialGesturesLayer_create},
    };
    // Only create is its own; everything else a script calls on this layer comes from
    // GesturesBaseLayer and, through it, FingerGestures.
    registerClass<SpecialGesturesLayer>(L, kSpecialLayer, kBaseLayer, "SpecialGesturesLayer", functions);
    return 1;
}

int lua_InteractiveClass_register_all(lua_State* L)
{
    tolua_open(L);
    // A null name stands for the global table, so InteractiveClass becomes a global and its
    // classes are reached as InteractiveClass.GesturesBaseLayer and so on.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "InteractiveClass", 0);
    tolua_beginmodule(L, "InteractiveClass");
    // Keep base before derived: tolua_cclass looks up the base's metatable while linking a class,
    // so the parent has to be declared by then.
    lua_register_InteractiveClass_FingerGestures(L);
    lua_register_InteractiveClass_GesturesBaseLayer(L);
    lua_register_InteractiveClass_SpecialGesturesLayer(L);
    // Two ends for the two tolua_beginmodule calls: the first leaves InteractiveClass, the second
    // the global table.
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
