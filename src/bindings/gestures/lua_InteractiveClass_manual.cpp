/*
 * Lua functions for the gesture layer FingerGestures and for GesturesBaseLayer, which is
 * registered as derived from it. They add elements to a layer, hand it script functions as integer
 * handler ids, and read or set its touch state. Element calls share one argument reader, and calls
 * that take only handlers share one template. Arguments are read completely before the layer is
 * called, and a failed read raises a Lua error instead. The registrars at the end put the
 * functions in the class tables of module "InteractiveClass".
 */
#include "bindings/gestures/lua_InteractiveClass_manual.h"

#include "gestures/GesturesBaseLayer.h"
#include "script/BindingSupport.h"

#include <string>

using binding_support::CountFormat;

namespace {

// Used for the receiver checks, for registration and, with kFingerGestures, as the parent name of
// GesturesBaseLayer, so the spelling must match in all three.
const char* const kFingerGestures = "FingerGestures";
const char* const kBaseLayer = "GesturesBaseLayer";

const binding_support::ReceiverClass s_fingerGestures{kFingerGestures};
const binding_support::ReceiverClass s_baseLayer{kBaseLayer};

using binding_support::readInt;

// The seven element arguments of PushElement and InsertElement, from index
// 2 on. A function as the handler becomes a new handler id; anything else is
// read as an id.
struct ElementArguments
{
    // The fields stand in the order of the Lua arguments: `parentId` is index 2, `handler` is
    // index 5 and `region` is index 8.
    int parentId = 0;
    std::string text;
    int type = 0;
    int handler = 0;
    int kind = 0;
    int extra = 0;
    int region = 0;

    // The reads stop at the first one that fails, and the fields after it keep their defaults. The
    // values are therefore usable only when this returns true. A function at index 5 is not turned
    // into a handler unless indices 2 to 4 were good.
    bool read(lua_State* L)
    {
        return readInt(L, 2, &parentId) && luaval_to_std_string(L, 3, &text) && readInt(L, 4, &type) &&
               readHandlerOrId(L, 5, &handler) && readInt(L, 6, &kind) && readInt(L, 7, &extra) &&
               readInt(L, 8, &region);
    }

    // Leaves `out` unwritten when a function cannot be read as a handler, so the caller has to
    // look at the result.
    static bool readHandlerOrId(lua_State* L, int index, int* out)
    {
        // The test is for a real Lua function. A number takes the other path and is passed on
        // unchanged, which lets a script give 0 or an id it already has.
        if (lua_type(L, index) != LUA_TFUNCTION)
            return readInt(L, index, out);
        binding_support::ScriptHandler function;
        if (!binding_support::readScriptHandler(L, index, &function))
            return false;
        *out = function;
        return true;
    }
};

// The handler-only methods of GesturesBaseLayer: `Count` handlers in, the
// layer back.
template <int Count, class Call>
int callWithHandlers(lua_State* L, const char* cName, const char* displayName, Call call)
{
    // Fills in the class, its name and its receiver record, so a caller gives only the handler
    // count, the two names and the native call.
    return binding_support::callWithHandlers<GesturesBaseLayer, Count>(L, kBaseLayer, s_baseLayer, cName,
                                                                       displayName, call);
}

} // namespace

// Takes four Lua functions at indices 2 to 5 and a number at index 6, and returns the layer to the
// script.
int lua_InteractiveClass_FingerGestures_RegisterScreenHandler(lua_State* L)
{
    const char* const cName = "lua_InteractiveClass_FingerGestures_RegisterScreenHandler";
    const void* self = nullptr;
    auto* layer = binding_support::receiver<FingerGestures>(L, kFingerGestures, cName, s_fingerGestures, &self);
    binding_support::requireArgumentCount(L, CountFormat::Member, "FingerGestures:RegisterScreenHandler", 5, 5);
    // Not initialised: the ids count only once readScriptHandlers has returned true, and the raise
    // below keeps a failed read from reaching the layer.
    int handlers[4];
    int region = 0;
    if (!binding_support::readScriptHandlers(L, 2, 4, handlers) || !readInt(L, 6, &region))
        binding_support::raiseInvalidArguments(L, cName);
    // Read before the call, so that returnReceiver has the id from a time when the layer surely
    // existed.
    const int selfId = binding_support::scriptIdOf(layer);
    layer->RegisterScreenHandler(handlers[0], handlers[1], handlers[2], handlers[3], region);
    return binding_support::returnReceiver(L, self, layer, selfId, kFingerGestures);
}

// Returns the number the layer gives for the new element.
int lua_InteractiveClass_GesturesBaseLayer_PushElement(lua_State* L)
{
    const char* const cName = "lua_InteractiveClass_GesturesBaseLayer_PushElement";
    auto* layer = binding_support::receiver<GesturesBaseLayer>(L, kBaseLayer, cName, s_baseLayer);
    binding_support::requireArgumentCount(L, CountFormat::Member, "GesturesBaseLayer:PushElement", 7, 7);
    {
        // The inner block ends the life of `a`, and with it the std::string, before the raise
        // below. A Lua error can leave the function by longjmp, which skips destructors, so
        // raising inside the block could leak the text.
        ElementArguments a;
        if (a.read(L)) {
            const int id = layer->PushElement(a.parentId, a.text, a.type, a.handler, a.kind, a.extra, a.region);
            tolua_pushnumber(L, id);
            return 1;
        }
    }
    // Does not return, which is why no return statement follows.
    binding_support::raiseInvalidArguments(L, cName);
}

// Takes the seven element arguments at indices 2 to 8 and the position at index 9. The shared
// reader keeps the same indices as for PushElement because the position is last.
int lua_InteractiveClass_GesturesBaseLayer_InsertElement(lua_State* L)
{
    const char* const cName = "lua_InteractiveClass_GesturesBaseLayer_InsertElement";
    auto* layer = binding_support::receiver<GesturesBaseLayer>(L, kBaseLayer, cName, s_baseLayer);
    binding_support::requireArgumentCount(L, CountFormat::Member, "GesturesBaseLayer:InsertElement", 8, 8);
    {
        // Scoped like the arguments in PushElement, so the text is destroyed before an error is
        // raised.
        ElementArguments a;
        int position = 0;
        // The position comes last from Lua, first to the layer.
        if (a.read(L) && readInt(L, 9, &position)) {
            const int id =
                layer->InsertElement(position, a.parentId, a.text, a.type, a.handler, a.kind, a.extra, a.region);
            tolua_pushnumber(L, id);
            return 1;
        }
    }
    binding_support::raiseInvalidArguments(L, cName);
}

// Takes one Lua function; the count in the template argument must cover each `h` entry the lambda
// reads.
int lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey(lua_State* L)
{
    return callWithHandlers<1>(L, "lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey",
                               "GesturesBaseLayer:AddShortcutKey",
                               [](GesturesBaseLayer* layer, const int* h) { layer->AddShortcutKey(h[0]); });
}

// Scripts call this by the spelling in the function table, although the native method is
// SetMultiFingerHandler. Correcting the spelling here would break those scripts.
int lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers(lua_State* L)
{
    return callWithHandlers<1>(L, "lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers",
                               "GesturesBaseLayer:RegisterMutilFingers",
                               [](GesturesBaseLayer* layer, const int* h) { layer->SetMultiFingerHandler(h[0]); });
}

// Takes three Lua functions and passes their ids on in the script's order. The script gets the
// layer back, not an element id as from PushElement.
int lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement(lua_State* L)
{
    return callWithHandlers<3>(L, "lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement",
                               "GesturesBaseLayer:AddTableViewElement", [](GesturesBaseLayer* layer, const int* h) {
                                   layer->AddTableViewElement(h[0], h[1], h[2]);
                               });
}

int lua_InteractiveClass_GesturesBaseLayer_GetMacAddress(lua_State* L)
{
    auto* layer = binding_support::receiver<GesturesBaseLayer>(
        L, kBaseLayer, "lua_InteractiveClass_GesturesBaseLayer_GetMacAddress", s_baseLayer);
    binding_support::requireArgumentCount(L, CountFormat::Member, "GesturesBaseLayer:GetMacAddress", 0, 0);
    tolua_pushcppstring(L, layer->GetMacAddress());
    return 1;
}

// Naming FingerGestures as the parent lets scripts call RegisterScreenHandler and the touch
// functions on a GesturesBaseLayer too.
int lua_InteractiveClass_manual_register_GesturesBaseLayer(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"PushElement", lua_InteractiveClass_GesturesBaseLayer_PushElement},
        {"InsertElement", lua_InteractiveClass_GesturesBaseLayer_InsertElement},
        {"AddShortcutKey", lua_InteractiveClass_GesturesBaseLayer_AddShortcutKey},
        {"AddTableViewElement", lua_InteractiveClass_GesturesBaseLayer_AddTableViewElement},
        {"GetMacAddress", lua_InteractiveClass_GesturesBaseLayer_GetMacAddress},
        {"RegisterMutilFingers", lua_InteractiveClass_GesturesBaseLayer_RegisterMutilFingers},
        {nullptr, nullptr},
    };
    binding_support::registerClass(L, kBaseLayer, kBaseLayer, kFingerGestures, functions, nullptr);
    return 1;
}

namespace {

// A gesture layer hears touches in its own native handlers, so its touch
// switch is the engine layer's, not the script touch handler switch that
// cc.Layer gives script layers.
int fingerGesturesSetTouchEnabled(lua_State* L)
{
    auto* layer = binding_support::receiver<FingerGestures>(
        L, kFingerGestures, "lua_InteractiveClass_FingerGestures_setTouchEnabled", s_fingerGestures);
    binding_support::requireArgumentCount(L, CountFormat::Member, "FingerGestures:setTouchEnabled", 1, 1);
    // Follows Lua truth: only nil and false switch touches off, so passing 0 switches them on.
    layer->setTouchEnabled(lua_toboolean(L, 2) != 0);
    return 0;
}

int fingerGesturesIsTouchEnabled(lua_State* L)
{
    auto* layer = binding_support::receiver<FingerGestures>(
        L, kFingerGestures, "lua_InteractiveClass_FingerGestures_isTouchEnabled", s_fingerGestures);
    binding_support::requireArgumentCount(L, CountFormat::Member, "FingerGestures:isTouchEnabled", 0, 0);
    lua_pushboolean(L, layer->isTouchEnabled());
    return 1;
}

// 0 all at once, anything else one by one.
int fingerGesturesSetTouchMode(lua_State* L)
{
    const char* const cName = "lua_InteractiveClass_FingerGestures_setTouchMode";
    auto* layer = binding_support::receiver<FingerGestures>(L, kFingerGestures, cName, s_fingerGestures);
    binding_support::requireArgumentCount(L, CountFormat::Member, "FingerGestures:setTouchMode", 1, 1);
    int mode = 0;
    // A mode that cannot be read raises an error rather than falling back to 0, which would
    // silently choose all at once.
    if (!readInt(L, 2, &mode))
        binding_support::raiseInvalidArguments(L, cName);
    // Only 0 is special: 1, 2 and -1 all give one by one.
    layer->setTouchMode(mode == 0 ? cocos2d::Touch::DispatchMode::ALL_AT_ONCE
                                  : cocos2d::Touch::DispatchMode::ONE_BY_ONE);
    return 0;
}

int fingerGesturesGetTouchMode(lua_State* L)
{
    auto* layer = binding_support::receiver<FingerGestures>(
        L, kFingerGestures, "lua_InteractiveClass_FingerGestures_getTouchMode", s_fingerGestures);
    binding_support::requireArgumentCount(L, CountFormat::Member, "FingerGestures:getTouchMode", 0, 0);
    // Gives back 0 or 1 only, so a mode set with 2 is not read back as 2.
    lua_pushnumber(L, layer->getTouchMode() == cocos2d::Touch::DispatchMode::ALL_AT_ONCE ? 0 : 1);
    return 1;
}

int registerFingerGestures(lua_State* L)
{
    // The touch functions listed here take the place of any of the same name inherited from
    // cc.Layer.
    static const luaL_Reg functions[] = {
        {"RegisterScreenHandler", lua_InteractiveClass_FingerGestures_RegisterScreenHandler},
        {"setTouchEnabled", fingerGesturesSetTouchEnabled},
        {"isTouchEnabled", fingerGesturesIsTouchEnabled},
        {"setTouchMode", fingerGesturesSetTouchMode},
        {"getTouchMode", fingerGesturesGetTouchMode},
        {nullptr, nullptr},
    };
    binding_support::registerClass(L, kFingerGestures, kFingerGestures, "cc.Layer", functions, nullptr);
    return 1;
}

} // namespace

// Both registrars work on the module table that registerInModule has opened for them.
int lua_InteractiveClass_manual_register_all(lua_State* L)
{
    return binding_support::registerInModule(
        L, "InteractiveClass", {lua_InteractiveClass_manual_register_GesturesBaseLayer, registerFingerGestures});
}
