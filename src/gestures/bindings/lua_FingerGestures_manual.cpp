/*
 * Adds handler registration, page turning, page ranges and single cell updates to the page view
 * and table classes of the Lua module "FingerGestures". Handlers arrive as Lua functions and go to
 * the native object as integer ids. Positions are translated here where scripts and native code
 * count differently. The classes are only declared here; the link from native type to Lua name is
 * made in lua_FingerGestures.cpp.
 */
#include "gestures/bindings/lua_FingerGestures_manual.h"

#include "gestures/GestureScript.h"
#include "gestures/bindings/GestureBindingSupport.h"
#include "gestures/tableview/GesturesPageTableView.h"
#include "gestures/tableview/GesturesTableView.h"
#include "toluapp/tolua++.h"

using namespace gesture_binding;

namespace {

// Must equal the names used in lua_FingerGestures.cpp, since both sets of methods are meant for
// the same Lua classes.
const char* const kPageView = "GesturesPageTableView";
const char* const kTableView = "GesturesTableView";

#define PV_NAMES(name) GESTURE_BINDING_NAMES(FingerGestures, GesturesPageTableView, name)
#define TV_NAMES(name) GESTURE_BINDING_NAMES(FingerGestures, GesturesTableView, name)

GesturesPageTableView* pageViewReceiver(lua_State* L, const Names& names)
{
    return receiverAs<GesturesPageTableView>(L, kPageView, names);
}

// The page a page view shows, or the page that holds a table; null for a
// table outside any page and for a view without pages.
PageTableViewCell* pageOf(cocos2d::Ref* object)
{
    // The order of the two casts does not matter for the result, as each one yields null for the
    // other class.
    if (auto* view = dynamic_cast<GesturesPageTableView*>(object))
        return view->GetCurrentPageCell();
    // The cast also covers a table without a parent, because a dynamic cast of null is null.
    if (auto* table = dynamic_cast<GesturesTableView*>(object))
        return dynamic_cast<PageTableViewCell*>(table->getParent());
    return nullptr;
}

} // namespace

// Bound on both classes: a page view answers for the page it shows, a table
// for the page that holds it; (0, 0) when there is no such page.
int lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange(lua_State* L)
{
    // The same names serve both classes, so an error on a table also reads
    // GesturesPageTableView:GetCurrentPageRange.
    const Names names = PV_NAMES(GetCurrentPageRange);
    tolua_Error err;
    // Only picks the type to check against; receiver makes the real check. Anything that is not a
    // table is tested as a page view, so a wrong receiver is reported against that class.
    const char* type = tolua_isusertype(L, 1, kTableView, 0, &err) ? kTableView : kPageView;
    auto* object = static_cast<cocos2d::Ref*>(receiver(L, type, names.function));
    requireCount(L, names, 0, 0);
    // The range is half open, and 0, 0 is its empty form. For a page whose first and last data
    // indices are 20 and 39 the script gets 20 and 40, and the difference is the 20 items.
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

// The number of functions a script must pass follows from the parameters of the native method, so
// changing that signature changes the Lua call too.
int lua_FingerGestures_GesturesPageTableView_registerTableHandler(lua_State* L)
{
    return callWithHandlers<GesturesPageTableView>(L, PV_NAMES(registerTableHandler), kPageView,
                                                   &GesturesPageTableView::registerTableHandler);
}

// Returns nothing to Lua, unlike turnSpecifyPage, so a call cannot be chained. The notify flag is
// true when left out.
int lua_FingerGestures_GesturesPageTableView_turnPage(lua_State* L)
{
    const Names names = PV_NAMES(turnPage);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 2);
    const int page = intArgument(L, 2, names);
    const bool notify = argumentCount(L) >= 2 ? boolArgument(L, 3, names) : true;
    // Keeps the view alive until turnPage has returned, even if a script drops it meanwhile.
    RetainScope keep(view);
    view->turnPage(page, notify);
    return 0;
}

int lua_FingerGestures_GesturesPageTableView_registerPageHandler(lua_State* L)
{
    return callWithHandlers<GesturesPageTableView>(L, PV_NAMES(registerPageHandler), kPageView,
                                                   &GesturesPageTableView::registerPageHandler);
}

// Scripts count cells from 1 and the table counts from 0, so 1 updates cell 0. The view is
// returned even when nothing was updated.
int lua_FingerGestures_GesturesPageTableView_updateCellAtIndex(lua_State* L)
{
    const Names names = PV_NAMES(updateCellAtIndex);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 1);
    const int index = intArgument(L, 2, names);
    SelfResult result(view);
    // Without this test an index of 0 would reach the table as -1. There is no upper check here.
    if (index >= 1) {
        // A view without a current page is skipped silently.
        if (PageTableViewCell* page = view->GetCurrentPageCell()) {
            // The cell handler may remove the page along with its table.
            RetainScope keepPage(page);
            page->GetTable()->updateCellAtIndex(index - 1);
        }
    }
    return result.push(L, kPageView);
}

int lua_FingerGestures_GesturesTableView_registerScriptHandler(lua_State* L)
{
    return callWithHandlers<GesturesTableView>(L, TV_NAMES(registerScriptHandler), kTableView,
                                               &GesturesTableView::registerScriptHandler);
}

int lua_FingerGestures_manual_register_GesturesPageTableView(lua_State* L)
{
    static const Function functions[] = {
        {"GetCurrentPageRange", lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange},
        {"registerTableHandler", lua_FingerGestures_GesturesPageTableView_registerTableHandler},
        {"turnPage", lua_FingerGestures_GesturesPageTableView_turnPage},
        {"registerPageHandler", lua_FingerGestures_GesturesPageTableView_registerPageHandler},
        {"updateCellAtIndex", lua_FingerGestures_GesturesPageTableView_updateCellAtIndex},
    };
    // declareClass instead of registerClass: no native type is tied to the name here.
    declareClass(L, kPageView, "ccui.PageView", functions);
    return 1;
}

int lua_FingerGestures_manual_register_GesturesTableView(lua_State* L)
{
    // GetCurrentPageRange is the same C function as in the page view's list, and it tells the
    // classes apart by its receiver.
    static const Function functions[] = {
        {"GetCurrentPageRange", lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange},
        {"registerScriptHandler", lua_FingerGestures_GesturesTableView_registerScriptHandler},
    };
    declareClass(L, kTableView, "cc.TableView", functions);
    return 1;
}

int lua_FingerGestures_manual_register_all(lua_State* L)
{
    return registerModule(L, "FingerGestures",
                          {lua_FingerGestures_manual_register_GesturesPageTableView,
                           lua_FingerGestures_manual_register_GesturesTableView});
}
