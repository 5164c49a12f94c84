/*
 * Lua functions for two gesture views: they create a table view, report page ranges, turn pages,
 * refresh a cell and hand script functions to the native objects. Each bound method resolves its
 * receiver first, then checks the argument count, then reads the arguments, so bad input is raised
 * before the native view is changed. Calls that may run script handlers hold the view with a
 * RetainScope. The two registrars at the end put the functions in the class tables of module
 * "FingerGestures", and both classes share one page range function.
 */
#include "bindings/gestures/lua_FingerGestures_manual.h"

#include "bindings/gestures/FingerGestures_bindings.h"
#include "gestures/GestureScript.h"
#include "gestures/tableview/GesturesPageTableView.h"
#include "gestures/tableview/GesturesTableView.h"
#include "script/BindingSupport.h"

using binding_support::CountFormat;

namespace {

// These names serve as the Lua class name, as the receiver check and as the type a new object is
// pushed under, so all of those uses must stay in step.
const char* const kPageView = "GesturesPageTableView";
const char* const kTableView = "GesturesTableView";

const binding_support::ReceiverClass s_pageView{kPageView};
const binding_support::ReceiverClass s_tableView{kTableView};

using binding_support::readInt;

// The page a page view shows, or the page that holds a table; null for a
// table outside any page and for a view without pages.
PageTableViewCell* pageOf(cocos2d::Ref* object)
{
    // Casting a null object gives null, so a missing object falls through both tests to the final
    // null.
    if (auto* view = dynamic_cast<GesturesPageTableView*>(object))
        return view->GetCurrentPageCell();
    // The parent is cast rather than assumed: a table with no parent, or one placed in some other
    // node, gives null.
    if (auto* table = dynamic_cast<GesturesTableView*>(object))
        return dynamic_cast<PageTableViewCell*>(table->getParent());
    return nullptr;
}

// A data source argument: nil gives null; an object of the class (or a
// derived one) gives its data source, found from the object's own class.
bool readDataSource(lua_State* L, int index, cocos2d::extension::TableViewDataSource** out)
{
    // Read as a Ref first, because the data source interface can be a second base beside Ref, as
    // in LUA_TableViewDataSource. Only the dynamic_cast below moves the pointer to the right base;
    // a plain reinterpretation would point at the wrong part of the object.
    cocos2d::Ref* object = nullptr;
    if (!binding_support::readObject(L, index, "cc.TableViewDataSource", &object,
                                     "lua_FingerGestures_GesturesTableView_create", binding_support::NilObject::Quiet))
        return false;
    *out = dynamic_cast<cocos2d::extension::TableViewDataSource*>(object);
    return true;
}

} // namespace

// With two arguments a data source and a size are tried first, then a size
// and a flag; a failed read of either shape is "invalid arguments".
int lua_FingerGestures_GesturesTableView_create(lua_State* L)
{
    const char* const cName = "lua_FingerGestures_GesturesTableView_create";
    // The class itself sits at index 1, so the arguments start at index 2. The accepted shapes are
    // (size), (source, size), (size, refresh) and (source, size, refresh).
    const int given = binding_support::requireArgumentCount(L, CountFormat::OverloadedStatic,
                                                            "GesturesTableView:create", 1, 3);
    cocos2d::extension::TableViewDataSource* source = nullptr;
    cocos2d::Size size;
    // Stays true for the shapes that carry no flag.
    bool refresh = true;
    bool withSource = given == 3;
    bool ok;
    // Only two arguments are ambiguous. For (size, refresh) the data source read fails at index 2
    // and the last branch reads the size from there instead. Whatever this attempt left in
    // `source` is then unused, as `withSource` is still false.
    if (given == 2 && readDataSource(L, 2, &source) && luaval_to_size(L, 3, &size)) {
        withSource = true;
        ok = true;
    } else if (withSource) {
        ok = readDataSource(L, 2, &source) && luaval_to_size(L, 3, &size) &&
             binding_support::readBoolean(L, 4, &refresh);
    } else {
        ok = luaval_to_size(L, 2, &size) && (given == 1 || binding_support::readBoolean(L, 3, &refresh));
    }
    if (!ok)
        binding_support::raiseInvalidArguments(L, cName);
    // `withSource` picks the overload, not the pointer: create(nil, size) still goes to the data
    // source overload, with a null source.
    GesturesTableView* table =
        withSource ? GesturesTableView::create(source, size, refresh) : GesturesTableView::create(size, refresh);
    object_to_luaval(L, kTableView, table);
    return 1;
}

// Bound on both classes: a page view answers for the page it shows, a table
// for the page that holds it; (0, 0) when there is no such page.
int lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange(lua_State* L)
{
    const char* const cName = "lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange";
    // Anything that is not a GesturesTableView is checked as a page view, so a wrong receiver is
    // reported under that class. Both results are held as a plain Ref, which lets pageOf sort them
    // by their real type.
    auto* object = luaval_is_usertype(L, 1, kTableView, 0)
                       ? binding_support::receiverOrRaise<cocos2d::Ref>(L, kTableView, cName)
                       : binding_support::receiver<cocos2d::Ref>(L, kPageView, cName, s_pageView);
    binding_support::requireArgumentCount(L, CountFormat::Member, "GesturesPageTableView:GetCurrentPageRange", 0,
                                          0);
    int first = 0;
    int end = 0;
    // The second number is one past the last index: a page with first index 5 and last index 9
    // gives 5 and 10, so their difference is the number of entries. Without a page both stay 0,
    // which reads as an empty range.
    if (PageTableViewCell* page = pageOf(object)) {
        first = page->GetFirstDataIndex();
        end = page->GetLastDataIndex() + 1;
    }
    tolua_pushnumber(L, first);
    tolua_pushnumber(L, end);
    return 2;
}

// The 2 in the template argument is the number of Lua functions expected, and the lambda may read
// only that many ids from `h`. Change both together.
int lua_FingerGestures_GesturesPageTableView_registerTableHandler(lua_State* L)
{
    return binding_support::callWithHandlers<GesturesPageTableView, 2>(
        L, kPageView, s_pageView, "lua_FingerGestures_GesturesPageTableView_registerTableHandler",
        "GesturesPageTableView:registerTableHandler",
        [](GesturesPageTableView* view, const int* h) { view->registerTableHandler(h[0], h[1]); });
}

int lua_FingerGestures_GesturesPageTableView_turnPage(lua_State* L)
{
    const char* const cName = "lua_FingerGestures_GesturesPageTableView_turnPage";
    auto* view = binding_support::receiver<GesturesPageTableView>(L, kPageView, cName, s_pageView);
    const int given =
        binding_support::requireArgumentCount(L, CountFormat::Member, "GesturesPageTableView:turnPage", 1, 2);
    int page = 0;
    // The flag is optional; turnPage(3) acts like turnPage(3, true).
    bool notify = true;
    if (!readInt(L, 2, &page) || (given == 2 && !binding_support::readBoolean(L, 3, &notify)))
        binding_support::raiseInvalidArguments(L, cName);
    // Turning the page can run script handlers that drop the last other reference to the view, so
    // it is held until the call is over.
    RetainScope keep(view);
    view->turnPage(page, notify);
    return 0;
}

int lua_FingerGestures_GesturesPageTableView_registerPageHandler(lua_State* L)
{
    return binding_support::callWithHandlers<GesturesPageTableView, 2>(
        L, kPageView, s_pageView, "lua_FingerGestures_GesturesPageTableView_registerPageHandler",
        "GesturesPageTableView:registerPageHandler",
        [](GesturesPageTableView* view, const int* h) { view->registerPageHandler(h[0], h[1]); });
}

// Script indices count from 1 and the native table counts from 0. An index below 1, or a view with
// no current page, changes nothing and raises nothing; the receiver is returned all the same.
int lua_FingerGestures_GesturesPageTableView_updateCellAtIndex(lua_State* L)
{
    const char* const cName = "lua_FingerGestures_GesturesPageTableView_updateCellAtIndex";
    const void* self = nullptr;
    auto* view = binding_support::receiver<GesturesPageTableView>(L, kPageView, cName, s_pageView, &self);
    binding_support::requireArgumentCount(L, CountFormat::Member, "GesturesPageTableView:updateCellAtIndex", 1, 1);
    int index = 0;
    if (!readInt(L, 2, &index))
        binding_support::raiseInvalidArguments(L, cName);
    // Taken before the update, while the view surely exists; returnReceiver needs it after the
    // handler has run.
    const int selfId = binding_support::scriptIdOf(view);
    if (index >= 1) {
        if (PageTableViewCell* page = view->GetCurrentPageCell()) {
            // The cell handler may remove the page along with its table.
            RetainScope keepView(view);
            RetainScope keepPage(page);
            // Script index 1 is the native cell 0, and 3 is cell 2. No upper bound is tested here.
            page->GetTable()->updateCellAtIndex(index - 1);
        }
    }
    return binding_support::returnReceiver(L, self, view, selfId, kPageView);
}

// Takes four Lua functions, passed on in the order the script gave them.
int lua_FingerGestures_GesturesTableView_registerScriptHandler(lua_State* L)
{
    return binding_support::callWithHandlers<GesturesTableView, 4>(
        L, kTableView, s_tableView, "lua_FingerGestures_GesturesTableView_registerScriptHandler",
        "GesturesTableView:registerScriptHandler", [](GesturesTableView* table, const int* h) {
            table->registerScriptHandler(h[0], h[1], h[2], h[3]);
        });
}

namespace {

// Each expects the module "FingerGestures" open on the stack.
int registerGesturesPageTableView(lua_State* L)
{
    // The array ends with a null pair, which marks its end for the registration; new entries go
    // before it.
    static const luaL_Reg functions[] = {
        {"GetCurrentPageRange", lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange},
        {"registerTableHandler", lua_FingerGestures_GesturesPageTableView_registerTableHandler},
        {"turnPage", lua_FingerGestures_GesturesPageTableView_turnPage},
        {"registerPageHandler", lua_FingerGestures_GesturesPageTableView_registerPageHandler},
        {"updateCellAtIndex", lua_FingerGestures_GesturesPageTableView_updateCellAtIndex},
        {nullptr, nullptr},
    };
    binding_support::registerClass(L, kPageView, kPageView, "ccui.PageView", functions, nullptr);
    return 1;
}

int registerGesturesTableView(lua_State* L)
{
    // GetCurrentPageRange is the same C function as in the page view's table, which is why it
    // tests the receiver's class itself.
    static const luaL_Reg functions[] = {
        {"GetCurrentPageRange", lua_FingerGestures_GesturesPageTableView_GetCurrentPageRange},
        {"registerScriptHandler", lua_FingerGestures_GesturesTableView_registerScriptHandler},
        {nullptr, nullptr},
    };
    binding_support::registerClass(L, kTableView, kTableView, "cc.TableView", functions, nullptr);
    return 1;
}

} // namespace

// The registrars run through registerInModule because each needs the module table on the stack.
int lua_FingerGestures_manual_register_all(lua_State* L)
{
    return binding_support::registerInModule(L, "FingerGestures",
                                             {registerGesturesPageTableView, registerGesturesTableView});
}
