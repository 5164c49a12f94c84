/*
 * Exposes FingerGestures, GesturesBaseLayer and SpecialGesturesLayer to Lua. The many
 * FingerGestures methods with integer parameters go through one template, which checks the
 * receiver and count, fills in defaults, holds the layer during the call and returns either the
 * value or the layer. Touches, booleans and creation have similar shared helpers, so a binding is
 * mostly a name, a minimum count and a list of defaults. Registration runs from base to derived
 * class, because each later class names the one before as its base.
 */
#include "gestures/bindings/lua_InteractiveClass.h"

#include "engine/base/Touch.h"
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
const char* const kSpecialLayer = "SpecialGesturesLayer";

// FG_NAMES(JumpToLayer) gives "FingerGestures:JumpToLayer" for count messages and
// "lua_InteractiveClass_FingerGestures_JumpToLayer" for type errors.
#define FG_NAMES(name) GESTURE_BINDING_NAMES(InteractiveClass, FingerGestures, name)
#define BL_NAMES(name) GESTURE_BINDING_NAMES(InteractiveClass, GesturesBaseLayer, name)

// Objects of the two derived Lua classes pass this check as well, so the FingerGestures methods
// also work on them.
FingerGestures* layerArgument(lua_State* L, const Names& names)
{
    return receiverAs<FingerGestures>(L, kFingerGestures, names);
}

// Narrower than layerArgument: a plain FingerGestures object raises the type error here.
GesturesBaseLayer* baseLayerArgument(lua_State* L, const Names& names)
{
    return receiverAs<GesturesBaseLayer>(L, kBaseLayer, names);
}

// The overloads let callWithInts push its result by type. A method with another result type needs
// a suitable overload here.
void pushResult(lua_State* L, int value)
{
    tolua_pushnumber(L, value);
}

// Without this overload a bool would be promoted to int and reach Lua as a number, and in Lua 0
// counts as true.
void pushResult(lua_State* L, bool value)
{
    tolua_pushboolean(L, value);
}

// Takes the string by reference, so the temporary returned by the method lives until the push is
// done.
void pushResult(lua_State* L, const std::string& value)
{
    tolua_pushcppstring(L, value);
}

// Integer arguments after self, at least `minimum` of them; absent trailing
// ones take their defaults, one per parameter of the method. A method without
// a result returns self, the others their value.
template <class Result, class... Ints>
int callWithInts(lua_State* L, const Names& names, int minimum, std::initializer_list<int> defaults,
                 Result (FingerGestures::*method)(Ints...))
{
    // The values are collected in an int array, so a parameter of another type is refused at
    // compile time instead of being converted quietly.
    static_assert((std::is_same_v<Ints, int> && ...), "integer arguments only");
    FingerGestures* layer = layerArgument(L, names);
    // The upper limit comes from the method's signature, the lower one from the caller. For
    // DelPosElement that means two or three arguments.
    requireCount(L, names, minimum, static_cast<int>(sizeof...(Ints)));
    std::array<int, sizeof...(Ints)> values{};
    // Writes one value per entry of defaults, so that list must be as long as the parameter list;
    // a longer one would write past the array. DelPosElement(5, 7) with {0, 0, 1} yields 5, 7, 1.
    intArguments(L, names, defaults, values.data());
    // Held across the call: the method may run scripts that drop the layer.
    SelfResult self(layer);
    auto call = [layer, method](auto... value) { return (layer->*method)(value...); };
    // Decided at compile time, since a void call has no value that could be given to pushResult.
    if constexpr (std::is_void_v<Result>) {
        std::apply(call, values);
        return self.push(L, kFingerGestures);
    } else {
        // The method runs to its end before pushResult is entered, so scripts run by it cannot
        // disturb the pushed value.
        pushResult(L, std::apply(call, values));
        return 1;
    }
}

// A "cc.Touch" or nil -> self.
int callWithTouch(lua_State* L, const Names& names, void (FingerGestures::*method)(cocos2d::Touch*))
{
    // Same order as in callWithInts: receiver, count, conversion and only then the extra
    // reference.
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 1, 1);
    // Stays null when the script passes nil, so ClickEvent and ClickEventII must cope with a null
    // touch. Leaving the argument out is a count error.
    cocos2d::Touch* touch = nullptr;
    if (!luaval_to_object<cocos2d::Touch>(L, 2, "cc.Touch", &touch, names.lua))
        invalidArguments(L, names.function);
    SelfResult result(layer);
    (layer->*method)(touch);
    return result.push(L, kFingerGestures);
}

// The static create functions: called on their class, no arguments.
template <class LayerClass>
int createOn(lua_State* L, const char* type, const Names& names)
{
    // Rejects a call on an instance: argument 1 has to be the class table itself.
    requireClassTable(L, type, names.function);
    requireCountIn(L, CountFormat::Static, names.lua, 0, 0);
    return pushObjectOrNil(L, type, LayerClass::create());
}

} // namespace

// ---- FingerGestures ------------------------------------------------------------

int lua_InteractiveClass_FingerGestures_constructor(lua_State* L)
{
    // The binding is called "new" in Lua, but its count error names the constructor, so the name
    // is written out.
    requireCountIn(L, CountFormat::Member, "FingerGestures:FingerGestures", 0, 0);
    // After autorelease the pool owns the reference from new, so a script must get the layer
    // retained, for instance by adding it to a parent, if it is to last.
    auto* layer = new FingerGestures();
    layer->autorelease();
    return pushObjectOrNil(L, kFingerGestures, layer);
}

// Both integers are required, so the two zeros are never used as values; they are there because
// the list needs one entry per parameter. The other Finger bindings work alike.
int lua_InteractiveClass_FingerGestures_FingerRight(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerRight), 2, {0, 0}, &FingerGestures::FingerRight);
}

int lua_InteractiveClass_FingerGestures_FingerLeft(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerLeft), 2, {0, 0}, &FingerGestures::FingerLeft);
}

int lua_InteractiveClass_FingerGestures_FingerUp(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerUp), 2, {0, 0}, &FingerGestures::FingerUp);
}

int lua_InteractiveClass_FingerGestures_FingerDown(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerDown), 2, {0, 0}, &FingerGestures::FingerDown);
}

// The II variants are separate native methods with the same argument rules, not extra arguments of
// the first set.
int lua_InteractiveClass_FingerGestures_FingerRightII(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerRightII), 2, {0, 0}, &FingerGestures::FingerRightII);
}

int lua_InteractiveClass_FingerGestures_FingerLeftII(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerLeftII), 2, {0, 0}, &FingerGestures::FingerLeftII);
}

int lua_InteractiveClass_FingerGestures_FingerUpII(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerUpII), 2, {0, 0}, &FingerGestures::FingerUpII);
}

int lua_InteractiveClass_FingerGestures_FingerDownII(lua_State* L)
{
    return callWithInts(L, FG_NAMES(FingerDownII), 2, {0, 0}, &FingerGestures::FingerDownII);
}

// Uses the touch helper instead of callWithInts, as its argument is an object.
int lua_InteractiveClass_FingerGestures_ClickEvent(lua_State* L)
{
    return callWithTouch(L, FG_NAMES(ClickEvent), &FingerGestures::ClickEvent);
}

int lua_InteractiveClass_FingerGestures_ClickEventII(lua_State* L)
{
    return callWithTouch(L, FG_NAMES(ClickEventII), &FingerGestures::ClickEventII);
}

// Despite its name it takes two integers and not a touch, unlike ClickEvent.
int lua_InteractiveClass_FingerGestures_ClickTabEvent(lua_State* L)
{
    return callWithInts(L, FG_NAMES(ClickTabEvent), 2, {0, 0}, &FingerGestures::ClickTabEvent);
}

// The single argument may be left out and is then 1, so SoundNextText() and SoundNextText(1) are
// the same call.
int lua_InteractiveClass_FingerGestures_SoundNextText(lua_State* L)
{
    return callWithInts(L, FG_NAMES(SoundNextText), 0, {1}, &FingerGestures::SoundNextText);
}

int lua_InteractiveClass_FingerGestures_SoundPreText(lua_State* L)
{
    return callWithInts(L, FG_NAMES(SoundPreText), 0, {1}, &FingerGestures::SoundPreText);
}

// The empty list matches a method without parameters, so any argument at all is a count error.
int lua_InteractiveClass_FingerGestures_TurnPageNext(lua_State* L)
{
    return callWithInts(L, FG_NAMES(TurnPageNext), 0, {}, &FingerGestures::TurnPageNext);
}

int lua_InteractiveClass_FingerGestures_TurnPagePre(lua_State* L)
{
    return callWithInts(L, FG_NAMES(TurnPagePre), 0, {}, &FingerGestures::TurnPagePre);
}

// This and the next two trigger bindings share one shape: a single optional integer that defaults
// to 1.
int lua_InteractiveClass_FingerGestures_TriggerEvent(lua_State* L)
{
    return callWithInts(L, FG_NAMES(TriggerEvent), 0, {1}, &FingerGestures::TriggerEvent);
}

int lua_InteractiveClass_FingerGestures_TriggerBtnEvent(lua_State* L)
{
    return callWithInts(L, FG_NAMES(TriggerBtnEvent), 0, {1}, &FingerGestures::TriggerBtnEvent);
}

int lua_InteractiveClass_FingerGestures_TriggerReturnEvent(lua_State* L)
{
    return callWithInts(L, FG_NAMES(TriggerReturnEvent), 0, {1}, &FingerGestures::TriggerReturnEvent);
}

// Only the first integer is required, so its 0 is just a placeholder. DelElement(3) calls the
// method with 3 and 1.
int lua_InteractiveClass_FingerGestures_DelElement(lua_State* L)
{
    return callWithInts(L, FG_NAMES(DelElement), 1, {0, 1}, &FingerGestures::DelElement);
}

// Two integers are required and the last one defaults to 1.
int lua_InteractiveClass_FingerGestures_DelPosElement(lua_State* L)
{
    return callWithInts(L, FG_NAMES(DelPosElement), 2, {0, 0, 1}, &FingerGestures::DelPosElement);
}

int lua_InteractiveClass_FingerGestures_DelAllElement(lua_State* L)
{
    return callWithInts(L, FG_NAMES(DelAllElement), 0, {1}, &FingerGestures::DelAllElement);
}

// Same argument rule as DelElement, whereas DelAllElement can be called with no argument.
int lua_InteractiveClass_FingerGestures_DelAllChildElement(lua_State* L)
{
    return callWithInts(L, FG_NAMES(DelAllChildElement), 1, {0, 1}, &FingerGestures::DelAllChildElement);
}

int lua_InteractiveClass_FingerGestures_ClearTable(lua_State* L)
{
    return callWithInts(L, FG_NAMES(ClearTable), 0, {1}, &FingerGestures::ClearTable);
}

// Needs both integers, while GetCurrentSoundString below can do without any.
int lua_InteractiveClass_FingerGestures_GetCurrentSound(lua_State* L)
{
    return callWithInts(L, FG_NAMES(GetCurrentSound), 2, {0, 0}, &FingerGestures::GetCurrentSound);
}

int lua_InteractiveClass_FingerGestures_GetCurrentSoundString(lua_State* L)
{
    return callWithInts(L, FG_NAMES(GetCurrentSoundString), 0, {1}, &FingerGestures::GetCurrentSoundString);
}

// Here both defaults are real: GetElementCount() passes -1 and 1, and GetElementCount(4) passes 4
// and 1.
int lua_InteractiveClass_FingerGestures_GetElementCount(lua_State* L)
{
    return callWithInts(L, FG_NAMES(GetElementCount), 0, {-1, 1}, &FingerGestures::GetElementCount);
}

// Arguments are filled from the left, so a script that wants to change the third must give the
// second too. SetCurrentSound(2) passes 2, -1 and 1.
int lua_InteractiveClass_FingerGestures_SetCurrentSound(lua_State* L)
{
    return callWithInts(L, FG_NAMES(SetCurrentSound), 1, {0, -1, 1}, &FingerGestures::SetCurrentSound);
}

// Accepts one to three integers with the same defaults as SetCurrentSound.
int lua_InteractiveClass_FingerGestures_JumpToLayer(lua_State* L)
{
    return callWithInts(L, FG_NAMES(JumpToLayer), 1, {0, -1, 1}, &FingerGestures::JumpToLayer);
}

int lua_InteractiveClass_FingerGestures_PrintMenuDetail(lua_State* L)
{
    return callWithInts(L, FG_NAMES(PrintMenuDetail), 0, {1}, &FingerGestures::PrintMenuDetail);
}

// Written out in full because a rectangle does not fit the integer or touch helpers. The layer is
// held only once the rectangle has been converted.
int lua_InteractiveClass_FingerGestures_SpiltScreenRegion(lua_State* L)
{
    const Names names = FG_NAMES(SpiltScreenRegion);
    FingerGestures* layer = layerArgument(L, names);
    requireCount(L, names, 1, 1);
    cocos2d::Rect rect;
    if (!luaval_to_rect(L, 2, &rect, names.lua))
        invalidArguments(L, names.function);
    SelfResult result(layer);
    layer->SpiltScreenRegion(rect);
    return result.push(L, kFingerGestures);
}

// ---- GesturesBaseLayer --------------------------------------------------------------

int lua_InteractiveClass_GesturesBaseLayer_create(lua_State* L)
{
    // If the native create returns null, the script receives nil.
    return createOn<GesturesBaseLayer>(L, kBaseLayer, BL_NAMES(create));
}

// Pushes a Lua boolean straight from the getter, without holding the layer across the call.
int lua_InteractiveClass_GesturesBaseLayer_GetGesturesEnable(lua_State* L)
{
    const Names names = BL_NAMES(GetGesturesEnable);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushboolean(L, layer->GetGesturesEnable());
    return 1;
}

int lua_InteractiveClass_GesturesBaseLayer_IsListenerEnabled(lua_State* L)
{
    const Names names = BL_NAMES(IsListenerEnabled);
    GesturesBaseLayer* layer = baseLayerArgument(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushboolean(L, layer->IsListenerEnabled());
    return 1;
}

// The three setters go through callWithBool, which accepts nothing but a single boolean and
// returns the layer.
int lua_InteractiveClass_GesturesBaseLayer_SetGesturesEnable(lua_State* L)
{
    return callWithBool<GesturesBaseLayer>(L, BL_NAMES(SetGesturesEnable), kBaseLayer,
                                           &GesturesBaseLayer::SetGesturesEnable);
}

int lua_InteractiveClass_GesturesBaseLayer_SetListenerEnabled(lua_State* L)
{
    return callWithBool<GesturesBaseLayer>(L, BL_NAMES(SetListenerEnabled), kBaseLayer,
                                           &GesturesBaseLayer::SetListenerEnabled);
}

int lua_InteractiveClass_GesturesBaseLayer_SetTouchesListener(lua_State* L)
{
    return callWithBool<GesturesBaseLayer>(L, BL_NAMES(SetTouchesListener), kBaseLayer,
                                           &GesturesBaseLayer::SetTouchesListener);
}

// ---- SpecialGesturesLayer --------------------------------------------------------------

int lua_InteractiveClass_SpecialGesturesLayer_create(lua_State* L)
{
    // The names are built in place because this class has a single binding and no macro of its
    // own.
    return createOn<SpecialGesturesLayer>(L, kSpecialLayer,
                                          GESTURE_BINDING_NAMES(InteractiveClass, SpecialGesturesLayer, create));
}

// ---- registration ------------------------------------------------------------------------

int lua_register_InteractiveClass_FingerGestures(lua_State* L)
{
    // A method becomes visible to scripts only through its entry here, so a new binding needs both
    // the function and a line in this table.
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
    // Sets "cc.Layer" as the base, so that class has to be declared before this runs.
    registerClass<FingerGestures>(L, kFingerGestures, "cc.Layer", functions);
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
    // With kFingerGestures as the base, scripts can call the FingerGestures methods on a
    // GesturesBaseLayer.
    registerClass<GesturesBaseLayer>(L, kBaseLayer, kFingerGestures, functions);
    return 1;
}

int lua_register_InteractiveClass_SpecialGesturesLayer(lua_State* L)
{
    // A single entry is enough, as the remaining methods come from the base classes.
    static const Function functions[] = {
        {"create", lua_InteractiveClass_SpecialGesturesLayer_create},
    };
    registerClass<SpecialGesturesLayer>(L, kSpecialLayer, kBaseLayer, functions);
    return 1;
}

int lua_InteractiveClass_register_all(lua_State* L)
{
    // The order matters: FingerGestures is the base of GesturesBaseLayer, which is the base of
    // SpecialGesturesLayer, and a base must be declared before the class that names it.
    return registerModule(L, "InteractiveClass",
                          {lua_register_InteractiveClass_FingerGestures, lua_register_InteractiveClass_GesturesBaseLayer,
                           lua_register_InteractiveClass_SpecialGesturesLayer});
}
