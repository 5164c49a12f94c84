// The hand-written ui methods: the list's scroll listener, the edit box's
// script handler, layout margins as tables and focus listeners;
// and lua_module_register_ui, the module step that registers module ccui
// and stores these methods into its classes.

#include "script/BindingSupport.h"
#include "bindings/ui/ui_bindings.h"

#include "engine/base/EventFocus.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UILayoutParameter.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UITextField.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaCallback.h"
#include "script/MainStateCall.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

using binding_support::requireCount;

// The list's scroll events, through the scroll view's own listener: the
// function in slot 2 is released with the list.
int listViewAddScrollViewEventListener(lua_State* L)
{
    auto* list = binding_support::receiverOrRaise<ui::ListView>(L, "ccui.ListView",
                                                               "lua_cocos2dx_ui_ListView_addScrollViewEventListener");
    // The count is checked before slot 2 is read, so a refused call leaves no function reference
    // without an owner.
    requireCount(L, 1,
                 "'addScrollViewEventListener' function of ListView has wrong number of arguments: %d, was "
                 "expecting %d\n");
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    // The qualified name is needed: ListView's own addEventListener, which takes list view events,
    // would hide the scroll view's.
    list->ui::ScrollView::addEventListener(binding_support::ownedCallback<void(Ref*, ui::ScrollView::EventType)>(
        list, handler, [](lua_State* main, Ref* sender, ui::ScrollView::EventType type) {
            // The function receives (sender, event number); the 2 returned below counts these
            // pushes and must change with them.
            object_to_luaval(main, "cc.Ref", sender);
            tolua_pushnumber(main, static_cast<lua_Number>(static_cast<int>(type)));
            return 2;
        }));
    return 0;
}

// --- edit box -----------------------------------------------------------------------------------

constexpr char kEditBoxCountFormat[] = "%s function of EditBox  has wrong number of arguments: %d, was expecting %d\n";

int editBoxRegisterScriptEditBoxHandler(lua_State* L)
{
    auto* box = binding_support::receiverOrRaise<ui::EditBox>(L, "ccui.EditBox",
                                                              "lua_cocos2dx_ui_EditBox_registerScriptEditBoxHandler");
    binding_support::requireCount(L, 1, kEditBoxCountFormat, "ccui.EditBox:registerScriptEditBoxHandler");
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    // From here on the box has the handler id; this function keeps no record of it and does not
    // release it.
    box->registerScriptEditBoxHandler(handler);
    return 0;
}

int editBoxUnregisterScriptEditBoxHandler(lua_State* L)
{
    auto* box = binding_support::receiverOrRaise<ui::EditBox>(L, "ccui.EditBox",
                                                              "lua_cocos2dx_ui_EditBox_unregisterScriptEditBoxHandler");
    binding_support::requireCount(L, 0, kEditBoxCountFormat, "ccui.EditBox:unregisterScriptEditBoxHandler");
    box->unregisterScriptEditBoxHandler();
    return 0;
}

// --- layout parameter margins -------------------------------------------------------------------

const char* const kMarginKeys[] = {"left", "top", "right", "bottom"};

// Builds a new table on each call. Changing that table in Lua does not move the widget; it has to
// be passed back through setMargin.
int layoutParameterGetMargin(lua_State* L)
{
    auto* parameter = binding_support::receiverOrRaise<ui::LayoutParameter>(L, "ccui.LayoutParameter",
                                                                            "lua_cocos2dx_ui_LayoutParameter_getMargin");
    requireCount(L, 0, "'getMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n");
    const ui::Margin margin = parameter->getMargin();
    // Paired with kMarginKeys by index, so the order must stay left, top, right, bottom in both.
    const float values[] = {margin.left, margin.top, margin.right, margin.bottom};
    lua_createtable(L, 0, 0);
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kMarginKeys[i]);
        lua_pushnumber(L, values[i]);
        // The table lies at -3 under the key and the value. lua_rawset pops those two, which
        // leaves the table on top for the next round and, at the end, as the result.
        lua_rawset(L, -3);
    }
    return 1;
}

int layoutParameterSetMargin(lua_State* L)
{
    auto* parameter = binding_support::receiverOrRaise<ui::LayoutParameter>(L, "ccui.LayoutParameter",
                                                                            "lua_cocos2dx_ui_LayoutParameter_setMargin");
    requireCount(L, 1, "'setMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n");
    // Sides that the table does not name stay 0 and do not keep their current margin:
    // setMargin({left = 5}) gives 5, 0, 0, 0.
    float values[4] = {};
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kMarginKeys[i]);
        // Replaces the key on the stack with the table's value. Metamethods are honoured, so
        // inherited margins count, and an argument that cannot be indexed raises a Lua error.
        lua_gettable(L, 2);
        // lua_tonumber accepts numeric strings, so "12" gives 12; a value that is no number gives
        // 0.
        if (!lua_isnil(L, -1))
            values[i] = static_cast<float>(lua_tonumber(L, -1));
        // Keeps the stack level from round to round.
        lua_pop(L, 1);
    }
    parameter->setMargin(ui::Margin(values[0], values[1], values[2], values[3]));
    return 0;
}

// --- focus listeners ----------------------------------------------------------------------------

constexpr char kFocusCountFormat[] = "%s has wrong number of arguments: %d, was expecting %d\n";

// The focus callback of a listener: (loser, gainer) to the function of
// `handler`, which the handler records release with the listener.
void setFocusCallback(EventListenerFocus* listener, int handler)
{
    // Captures the handler id alone: neither the listener, which would tie the callback to its own
    // owner, nor the Lua state that registered it, which may be a coroutine that has ended by the
    // time focus changes.
    listener->onFocusChanged = [handler](ui::Widget* loser, ui::Widget* gainer) {
        callHandlerOnMainState(handler, [loser, gainer](lua_State* main) {
            object_to_luaval(main, "ccui.Widget", loser);
            object_to_luaval(main, "ccui.Widget", gainer);
            return 2;
        });
    };
}

// Returns the number of Lua results, so that callers can return it directly. A null listener gives
// no result, which Lua reads as nil.
int pushFocusListener(lua_State* L, EventListenerFocus* listener)
{
    if (!listener)
        return 0;
    object_push_by_refid(L, static_cast<int>(listener->_ID), &listener->_luaID, listener, "cc.EventListenerFocus");
    return 1;
}

int focusListenerCreate(lua_State* L)
{
    binding_support::requireCount(L, 0, kFocusCountFormat, "cc.EventListenerFocus:create");
    // The new listener reaches no Lua function until registerScriptHandler sets one.
    return pushFocusListener(L, EventListenerFocus::create());
}

int focusListenerRegisterScriptHandler(lua_State* L)
{
    auto* listener = binding_support::receiverOrRaise<EventListenerFocus>(
        L, "cc.EventListenerFocus", "lua_cocos2dx_EventListenerFocus_registerScriptHandler");
    binding_support::requireCount(L, 1, kFocusCountFormat, "cc.EventListenerFocus:registerScriptHandler");
    // The function is filed under the listener first, and the callback then gets the id. The kind
    // EVENT_FOCUS is what copyFocusHandler later looks up, so both must use the same one.
    setFocusCallback(listener, binding_support::fileHandler(L, 2, listener, handler_type::EVENT_FOCUS));
    return 0;
}

// Gives the copy a handler id of its own. With a shared id, the release of one listener's handler
// would leave the other calling a function that is gone.
void copyFocusHandler(EventListenerFocus* source, EventListenerFocus* copy)
{
    if (!source || !copy)
        return;
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(source, handler_type::EVENT_FOCUS);
    // A source without a Lua function leaves the copy without one too, and its callback is not
    // touched.
    if (handler == 0)
        return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    const int duplicate = engine ? engine->duplicateScriptHandler(handler) : 0;
    // Filed under the copy, so that the duplicate is released with the copy and not with the
    // source.
    ScriptHandlerMgr::getInstance()->addObjectHandler(copy, duplicate, handler_type::EVENT_FOCUS);
    setFocusCallback(copy, duplicate);
}

int focusListenerClone(lua_State* L)
{
    auto* source = binding_support::receiverOrRaise<EventListenerFocus>(L, "cc.EventListenerFocus",
                                                                       "lua_cocos2dx_EventListenerFocus_clone");
    binding_support::requireCount(L, 0, kFocusCountFormat, "cc.EventListenerFocus:clone");
    // Starts from a new listener instead of copying the source's callback, which would carry the
    // source's handler id along. Just a filed Lua handler is taken over; a callback set from C++
    // is not.
    EventListenerFocus* copy = EventListenerFocus::create();
    if (!copy)
        return 0;
    copyFocusHandler(source, copy);
    return pushFocusListener(L, copy);
}

// --- registration -------------------------------------------------------------------------------

int lua_ui_manual_register(lua_State* L)
{
    if (!L)
        return 0;
    binding_support::extendType(L, "ccui.ListView", {{"addScrollViewEventListener", listViewAddScrollViewEventListener}});
    binding_support::extendType(L, "ccui.LayoutParameter",
                {{"setMargin", layoutParameterSetMargin}, {"getMargin", layoutParameterGetMargin}});
    binding_support::extendType(L, "ccui.EditBox", {{"registerScriptEditBoxHandler", editBoxRegisterScriptEditBoxHandler},
                                    {"unregisterScriptEditBoxHandler", editBoxUnregisterScriptEditBoxHandler}});
    return 0;
}

// Kept apart from lua_ui_manual_register because this class belongs to module cc and not to ccui.
void lua_ui_extend_EventListenerFocus(lua_State* L)
{
    binding_support::extendType(L, "cc.EventListenerFocus", {{"create", focusListenerCreate},
                                             {"registerScriptHandler", focusListenerRegisterScriptHandler},
                                             {"clone", focusListenerClone}});
}

} // namespace

int lua_module_register_ui(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        // Registers the ccui classes first; the two calls after it store the hand-written methods
        // into class tables, so they have to come later. If _G is not a table, nothing is
        // registered.
        lua_ui_register_all(L);
        lua_ui_manual_register(L);
        lua_ui_extend_EventListenerFocus(L);
    }
    // Balances the lua_getfield above on both paths.
    lua_pop(L, 1);
    return 1;
}
