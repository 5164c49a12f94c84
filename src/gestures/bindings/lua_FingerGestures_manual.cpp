#include "gestures/bindings/lua_FingerGestures_manual.h"

#include "gestures/GestureScript.h"
#include "gestures/bindings/GestureBindingSupport.h"
#include "gestures/tableview/GesturesPageTableView.h"
#include "gestures/tableview/GesturesTableView.h"
#include "toluapp/tolua++.h"

using namespace gesture_binding;

namespace {

const char* const kPageView = "GesturesPageTableView";
const char* const kTableView = "GesturesTableView";

#define PV_NAMES(name) Names{"GesturesPageTableView:" #name, "lua_FingerGestures_GesturesPageTableView_" #name}
#define TV_NAMES(name) Names{"GesturesTableView:" #name, "lua_FingerGestures_GesturesTableView_" #name}

GesturesPageTableView* pageViewReceiver(lua_State* L, const Names& names)
{
    return static_cast<GesturesPageTableView*>(receiver(L, kPageView, names.function));
}

// The page a page view shows, or the page that holds a table; null for a
// table outside any page and for a view without pages.
PageTableViewCell* pageOf(cocos2d::Ref* object)
{
    if (auto* view = dynamic_cast<GesturesPageTableView*>(object))
        return view->GetCurrentPageCell();
    if (auto* table = dynamic_cast<GesturesTableView*>(object))
        return dynamic_cast<PageTableViewCell*>(table->getParent());
    return nullptr;
}

} // namespace

// Bound on both classes: a page view answers for the page it shows, a table
// for the page that holds it; (0, 0) when there is no such page.
int lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange(lua_State* L)
{
    const Names names = PV_NAMES(GetCurrentPageRange);
    tolua_Error err;
    const char* type = tolua_isusertype(L, 1, kTableView, 0, &err) ? kTableView : kPageView;
    auto* object = static_cast<cocos2d::Ref*>(receiver(L, type, names.function));
    requireCount(L, names, 0, 0);
    int first = 0;
    int end = 0;
    if (PageTableViewCell* page = pageOf(object)) {
        first = page->GetFirstDataIndex();
        end = page->GetLastDataIndex() + 1;
    }
    tolua_pushnumber(L, first);
    tolua_pushnumber(L, end);
    return 2;
}

int lua_FingerGestures_GesturesPageTableView_registerTableHandler(lua_State* L)
{
    const Names names = PV_NAMES(registerTableHandler);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 2, 2);
    const int touched = handlerArgument(L, 2, names);
    const int cell = handlerArgument(L, 3, names);
    SelfResult result(view);
    view->registerTableHandler(touched, cell);
    return result.push(L, kPageView);
}

int lua_FingerGestures_GesturesPageTableView_turnPage(lua_State* L)
{
    const Names names = PV_NAMES(turnPage);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 2);
    const int page = intArgument(L, 2, names);
    const bool notify = argumentCount(L) >= 2 ? boolArgument(L, 3, names) : true;
    RetainScope keep(view);
    view->turnPage(page, notify);
    return 0;
}

int lua_FingerGestures_GesturesPageTableView_registerPageHandler(lua_State* L)
{
    const Names names = PV_NAMES(registerPageHandler);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 2, 2);
    const int page = handlerArgument(L, 2, names);
    const int turning = handlerArgument(L, 3, names);
    SelfResult result(view);
    view->registerPageHandler(page, turning);
    return result.push(L, kPageView);
}

int lua_FingerGestures_GesturesPageTableView_updateCellAtIndex(lua_State* L)
{
    const Names names = PV_NAMES(updateCellAtIndex);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 1);
    const int index = intArgument(L, 2, names);
    SelfResult result(view);
    if (index >= 1) {
        if (GesturesTableView* table = view->GetCurrentTableview())
            table->updateCellAtIndex(index - 1);
    }
    return result.push(L, kPageView);
}

int lua_FingerGestures_GesturesTableView_registerScriptHandler(lua_State* L)
{
    const Names names = TV_NAMES(registerScriptHandler);
    auto* table = static_cast<GesturesTableView*>(receiver(L, kTableView, names.function));
    requireCount(L, names, 4, 4);
    int handlers[4];
    for (int i = 0; i < 4; ++i)
        handlers[i] = handlerArgument(L, i + 2, names);
    SelfResult result(table);
    table->registerScriptHandler(handlers[0], handlers[1], handlers[2], handlers[3]);
    return result.push(L, kTableView);
}

int lua_FingerGestures_manual_register_GesturesPageTableView(lua_State* L)
{
    tolua_usertype(L, kPageView);
    tolua_cclass(L, kPageView, kPageView, "ccui.PageView", nullptr);
    tolua_beginmodule(L, kPageView);
    tolua_function(L, "GetCurrentPageRange", lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange);
    tolua_function(L, "registerTableHandler", lua_FingerGestures_GesturesPageTableView_registerTableHandler);
    tolua_function(L, "turnPage", lua_FingerGestures_GesturesPageTableView_turnPage);
    tolua_function(L, "registerPageHandler", lua_FingerGestures_GesturesPageTableView_registerPageHandler);
    tolua_function(L, "updateCellAtIndex", lua_FingerGestures_GesturesPageTableView_updateCellAtIndex);
    tolua_endmodule(L);
    return 1;
}

int lua_FingerGestures_manual_register_GesturesTableView(lua_State* L)
{
    tolua_usertype(L, kTableView);
    tolua_cclass(L, kTableView, kTableView, "cc.TableView", nullptr);
    tolua_beginmodule(L, kTableView);
    tolua_function(L, "GetCurrentPageRange", lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange);
    tolua_function(L, "registerScriptHandler", lua_FingerGestures_GesturesTableView_registerScriptHandler);
    tolua_endmodule(L);
    return 1;
}

int lua_FingerGestures_manual_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "FingerGestures", 0);
    tolua_beginmodule(L, "FingerGestures");
    lua_FingerGestures_manual_register_GesturesPageTableView(L);
    lua_FingerGestures_manual_register_GesturesTableView(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
