// The hand-written ui methods: widget listeners that call Lua functions, the
// edit box's script handler, layout margins as tables and focus listeners;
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
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

using binding_support::requireCount;

void callUiEventHandler(int handler, Ref* sender, int eventType)
{
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    stack->pushObject(sender, "cc.Ref");
    stack->pushInt(eventType);
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

// The body of every listener method: the function in slot 2 becomes a
// handler id, which the widget keeps in its callback and the handler
// records keep until the widget dies.
template <class Widget, class Install>
int addListener(lua_State* L, const char* format, Install install)
{
    auto* widget = static_cast<Widget*>(tolua_tousertype(L, 1, nullptr));
    if (!requireCount(L, 1, format))
        return 0;
    const int handler = refid_ref_function(L, 2);
    install(widget, handler);
    ScriptHandlerMgr::getInstance()->addCustomHandler(widget, handler);
    return 0;
}

// A callback for a listener that reports (sender, event type).
template <class EventType>
std::function<void(Ref*, EventType)> eventCallback(int handler)
{
    return [handler](Ref* sender, EventType type) { callUiEventHandler(handler, sender, static_cast<int>(type)); };
}

int widgetAddTouchEventListener(lua_State* L)
{
    return addListener<ui::Widget>(
        L, "'addTouchEventListener' function of Widget has wrong number of arguments: %d, was expecting %d\n",
        [](ui::Widget* widget, int handler) {
            widget->addTouchEventListener(eventCallback<ui::Widget::TouchEventType>(handler));
        });
}

int widgetAddClickEventListener(lua_State* L)
{
    return addListener<ui::Widget>(
        L, "'addClickEventListener' function of Widget has wrong number of arguments: %d, was expecting %d\n",
        [](ui::Widget* widget, int handler) {
            widget->addClickEventListener([handler](Ref* sender) {
                LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
                stack->pushObject(sender, "cc.Ref");
                stack->executeFunctionByHandler(handler, 1);
                stack->clean();
            });
        });
}

template <class Widget>
int addWidgetEventListener(lua_State* L, const char* format)
{
    return addListener<Widget>(L, format, [](Widget* widget, int handler) {
        widget->addEventListener(eventCallback<typename Widget::EventType>(handler));
    });
}

int checkBoxAddEventListener(lua_State* L)
{
    return addWidgetEventListener<ui::CheckBox>(
        L, "'addEventListener' function of CheckBox has wrong number of arguments: %d, was expecting %d\n");
}

int sliderAddEventListener(lua_State* L)
{
    return addWidgetEventListener<ui::Slider>(
        L, "'addEventListener' function of Slider has wrong number of arguments: %d, was expecting %d\n");
}

int textFieldAddEventListener(lua_State* L)
{
    return addWidgetEventListener<ui::TextField>(
        L, "'addEventListener' function of TextField has wrong number of arguments: %d, was expecting %d\n");
}

int pageViewAddEventListener(lua_State* L)
{
    return addWidgetEventListener<ui::PageView>(
        L, "'addEventListener' function of PageView has wrong number of arguments: %d, was expecting %d\n");
}

int scrollViewAddEventListener(lua_State* L)
{
    return addWidgetEventListener<ui::ScrollView>(
        L, "'addEventListener' function of ScrollView has wrong number of arguments: %d, was expecting %d\n");
}

int listViewAddEventListener(lua_State* L)
{
    return addWidgetEventListener<ui::ListView>(
        L, "'addEventListener' function of ListView has wrong number of arguments: %d, was expecting %d\n");
}

// The list's scroll events, through the scroll view's own listener.
int listViewAddScrollViewEventListener(lua_State* L)
{
    return addListener<ui::ListView>(
        L, "'addScrollViewEventListener' function of ListView has wrong number of arguments: %d, was expecting %d\n",
        [](ui::ListView* list, int handler) {
            list->ui::ScrollView::addEventListener(eventCallback<ui::ScrollView::EventType>(handler));
        });
}

// --- edit box -----------------------------------------------------------------------------------

constexpr char kEditBoxCountFormat[] = "%s function of EditBox  has wrong number of arguments: %d, was expecting %d\n";

int editBoxRegisterScriptEditBoxHandler(lua_State* L)
{
    auto* box = static_cast<ui::EditBox*>(tolua_tousertype(L, 1, nullptr));
    binding_support::requireCount(L, 1, kEditBoxCountFormat, "ccui.EditBox:registerScriptEditBoxHandler");
    box->registerScriptEditBoxHandler(refid_ref_function(L, 2));
    return 0;
}

int editBoxUnregisterScriptEditBoxHandler(lua_State* L)
{
    auto* box = static_cast<ui::EditBox*>(tolua_tousertype(L, 1, nullptr));
    binding_support::requireCount(L, 0, kEditBoxCountFormat, "ccui.EditBox:unregisterScriptEditBoxHandler");
    box->unregisterScriptEditBoxHandler();
    return 0;
}

// --- layout parameter margins -------------------------------------------------------------------

const char* const kMarginKeys[] = {"left", "top", "right", "bottom"};

int layoutParameterGetMargin(lua_State* L)
{
    auto* parameter = static_cast<ui::LayoutParameter*>(tolua_tousertype(L, 1, nullptr));
    requireCount(L, 0, "'getMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n");
    const ui::Margin margin = parameter->getMargin();
    const float values[] = {margin.left, margin.top, margin.right, margin.bottom};
    lua_createtable(L, 0, 0);
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kMarginKeys[i]);
        lua_pushnumber(L, values[i]);
        lua_rawset(L, -3);
    }
    return 1;
}

int layoutParameterSetMargin(lua_State* L)
{
    auto* parameter = static_cast<ui::LayoutParameter*>(tolua_tousertype(L, 1, nullptr));
    requireCount(L, 1, "'setMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n");
    float values[4] = {};
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kMarginKeys[i]);
        lua_gettable(L, 2);
        if (!lua_isnil(L, -1))
            values[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    parameter->setMargin(ui::Margin(values[0], values[1], values[2], values[3]));
    return 0;
}

// --- focus listeners ----------------------------------------------------------------------------

constexpr char kFocusCountFormat[] = "%s has wrong number of arguments: %d, was expecting %d\n";

void pushWidget(lua_State* L, ui::Widget* widget)
{
    if (widget)
        object_push_by_refid(L, static_cast<int>(widget->_ID), &widget->_luaID, widget, "ccui.Widget");
    else
        lua_pushnil(L);
}

// The focus callback of a listener: (loser, gainer) to the function of `handler`.
void setFocusCallback(EventListenerFocus* listener, int handler)
{
    listener->onFocusChanged = [handler](ui::Widget* loser, ui::Widget* gainer) {
        LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
        lua_State* L = stack->getLuaState();
        pushWidget(L, loser);
        pushWidget(L, gainer);
        stack->executeFunctionByHandler(handler, 2);
        stack->clean();
    };
}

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
    return pushFocusListener(L, EventListenerFocus::create());
}

int focusListenerRegisterScriptHandler(lua_State* L)
{
    auto* listener = static_cast<EventListenerFocus*>(tolua_tousertype(L, 1, nullptr));
    binding_support::requireCount(L, 1, kFocusCountFormat, "cc.EventListenerFocus:registerScriptHandler");
    const int handler = refid_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, handler_type::EVENT_FOCUS);
    setFocusCallback(listener, handler);
    return 0;
}

void copyFocusHandler(EventListenerFocus* source, EventListenerFocus* copy)
{
    if (!source || !copy)
        return;
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(source, handler_type::EVENT_FOCUS);
    if (handler == 0)
        return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    const int duplicate = engine ? engine->duplicateScriptHandler(handler) : 0;
    ScriptHandlerMgr::getInstance()->addObjectHandler(copy, duplicate, handler_type::EVENT_FOCUS);
    setFocusCallback(copy, duplicate);
}

int focusListenerClone(lua_State* L)
{
    auto* source = static_cast<EventListenerFocus*>(tolua_tousertype(L, 1, nullptr));
    binding_support::requireCount(L, 0, kFocusCountFormat, "cc.EventListenerFocus:clone");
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
    binding_support::extendType(L, "ccui.Widget", {{"addTouchEventListener", widgetAddTouchEventListener},
                                   {"addClickEventListener", widgetAddClickEventListener}});
    binding_support::extendType(L, "ccui.CheckBox", {{"addEventListener", checkBoxAddEventListener}});
    binding_support::extendType(L, "ccui.Slider", {{"addEventListener", sliderAddEventListener}});
    binding_support::extendType(L, "ccui.TextField", {{"addEventListener", textFieldAddEventListener}});
    binding_support::extendType(L, "ccui.PageView", {{"addEventListener", pageViewAddEventListener}});
    binding_support::extendType(L, "ccui.ScrollView", {{"addEventListener", scrollViewAddEventListener}});
    binding_support::extendType(L, "ccui.ListView", {{"addEventListener", listViewAddEventListener},
                                     {"addScrollViewEventListener", listViewAddScrollViewEventListener}});
    binding_support::extendType(L, "ccui.LayoutParameter",
                {{"setMargin", layoutParameterSetMargin}, {"getMargin", layoutParameterGetMargin}});
    binding_support::extendType(L, "ccui.EditBox", {{"registerScriptEditBoxHandler", editBoxRegisterScriptEditBoxHandler},
                                    {"unregisterScriptEditBoxHandler", editBoxUnregisterScriptEditBoxHandler}});
    return 0;
}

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
        lua_ui_register_all(L);
        lua_ui_manual_register(L);
        lua_ui_extend_EventListenerFocus(L);
    }
    lua_pop(L, 1);
    return 1;
}
