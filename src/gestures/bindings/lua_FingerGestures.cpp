/*
 * Lets Lua scripts build and drive ButtonItem, GesturesPageTableView and GesturesTableView
 * objects. The usual path through a binding is to check the receiver or class table, check the
 * argument count, convert the arguments, make the native call and push one result. A failed check
 * raises a Lua error, so the native call is reached only with converted arguments. Calls that may
 * run scripts hold an extra reference to the receiver through SelfResult or RetainScope and push
 * their result afterwards. The registration functions at the end attach the bindings to their Lua
 * classes.
 */
#include "gestures/bindings/lua_FingerGestures.h"

#include "engine/base/Touch.h"
#include "gestures/GestureScript.h"
#include "gestures/GesturesBaseLayer.h"
#include "gestures/bindings/GestureBindingSupport.h"
#include "gestures/tableview/ButtonItem.h"
#include "gestures/tableview/GesturesPageTableView.h"
#include "gestures/tableview/GesturesTableView.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

#include <string>

using namespace gesture_binding;

namespace {

// These strings serve the receiver checks, the pushes and the registration alike, so one spelling
// must hold for all three. kLayer is the exception: that class is registered by
// lua_InteractiveClass.cpp and is used here just to check arguments.
const char* const kButtonItem = "ButtonItem";
const char* const kPageView = "GesturesPageTableView";
const char* const kTableView = "GesturesTableView";
const char* const kLayer = "GesturesBaseLayer";

// The method name is turned into text as written, so it must match the bound name letter for
// letter. BI_NAMES(create) gives "ButtonItem:create" and "lua_FingerGestures_ButtonItem_create".
#define BI_NAMES(name) GESTURE_BINDING_NAMES(FingerGestures, ButtonItem, name)
#define PV_NAMES(name) GESTURE_BINDING_NAMES(FingerGestures, GesturesPageTableView, name)
#define TV_NAMES(name) GESTURE_BINDING_NAMES(FingerGestures, GesturesTableView, name)

// An object argument of a Lua type: nil gives null; a userdata of the type
// (or derived) gives its object when that really is a T. False otherwise.
template <class T>
bool objectArgument(lua_State* L, int index, const char* type, T** out)
{
    // Fetched as a Ref and then cast dynamically, so an object that is not a T ends as null
    // instead of a wrongly typed pointer. The dynamic cast also works when T is an interface that
    // does not itself derive from Ref.
    cocos2d::Ref* object = nullptr;
    if (!luaval_to_object<cocos2d::Ref>(L, index, type, &object))
        return false;
    *out = object ? dynamic_cast<T*>(object) : nullptr;
    // True does not promise an object: *out is null both for nil and for an object of another
    // native class. On false *out keeps its former value.
    return true;
}

// Required refers to the type, not to the presence of an object: nil passes the check and comes
// back as null. The callers here hand that null on to the native method, which therefore has to
// accept it.
template <class T>
T* requiredObject(lua_State* L, int index, const char* type, const Names& names)
{
    T* object = nullptr;
    if (!objectArgument(L, index, type, &object))
        invalidArguments(L, names.function);
    return object;
}

// Indices count self or the class table as 1, so the first script argument is at 2.
// invalidArguments does not return, which is why a size that leaves this function has been
// converted.
cocos2d::Size sizeArgument(lua_State* L, int index, const Names& names)
{
    cocos2d::Size size;
    if (!luaval_to_size(L, index, &size, names.lua))
        invalidArguments(L, names.function);
    return size;
}

// Follows the same contract as sizeArgument, for totals, page sizes and cell numbers that the
// native side takes as unsigned.
unsigned int uintArgument(lua_State* L, int index, const Names& names)
{
    unsigned int value = 0;
    if (!luaval_to_uint32(L, index, &value, names.lua))
        invalidArguments(L, names.function);
    return value;
}

// Returns a string of its own, so the text stays valid whatever later happens to the Lua stack.
std::string stringArgument(lua_State* L, int index, const Names& names)
{
    std::string value;
    if (!luaval_to_std_string(L, index, &value, names.lua))
        invalidArguments(L, names.function);
    return value;
}

// The receiver helpers raise the Lua error themselves, so the bindings use the pointer without a
// null test. Objects of derived Lua classes pass as well.
ButtonItem* buttonReceiver(lua_State* L, const Names& names)
{
    return receiverAs<ButtonItem>(L, kButtonItem, names);
}

// Called before the count check, so a wrong receiver is reported ahead of a wrong number of
// arguments.
GesturesPageTableView* pageViewReceiver(lua_State* L, const Names& names)
{
    return receiverAs<GesturesPageTableView>(L, kPageView, names);
}

// Also the entry point of tableStep, so NextItem and PrevItem share this check.
GesturesTableView* tableReceiver(lua_State* L, const Names& names)
{
    return receiverAs<GesturesTableView>(L, kTableView, names);
}

} // namespace

// ---- ButtonItem ---------------------------------------------------------------------------------

namespace {

// Common body of the two methods that take another button. The argument is checked against
// "ccui.Button", the base of ButtonItem, so a plain button will do as well as a ButtonItem.
int buttonWithModel(lua_State* L, const Names& names, void (ButtonItem::*method)(cocos2d::ui::Button*))
{
    ButtonItem* button = buttonReceiver(L, names);
    requireCount(L, names, 1, 1);
    auto* other = requiredObject<cocos2d::ui::Button>(L, 2, "ccui.Button", names);
    // Made only after the last argument check, so no argument error can leave the function while
    // the extra reference is held. The other bindings keep this order too.
    SelfResult result(button);
    (button->*method)(other);
    return result.push(L, kButtonItem);
}

} // namespace

int lua_FingerGestures_ButtonItem_SetAllProproty(lua_State* L)
{
    return buttonWithModel(L, BI_NAMES(SetAllProproty), &ButtonItem::SetAllProproty);
}

int lua_FingerGestures_ButtonItem_copySpecialProperties(lua_State* L)
{
    return buttonWithModel(L, BI_NAMES(copySpecialProperties), &ButtonItem::copySpecialProperties);
}

// Converts the rectangle itself because no shared helper covers that type; otherwise it follows
// the path of buttonWithModel.
int lua_FingerGestures_ButtonItem_SetVisibleRect(lua_State* L)
{
    const Names names = BI_NAMES(SetVisibleRect);
    ButtonItem* button = buttonReceiver(L, names);
    requireCount(L, names, 1, 1);
    cocos2d::Rect rect;
    if (!luaval_to_rect(L, 2, &rect, names.lua))
        invalidArguments(L, names.function);
    SelfResult result(button);
    button->SetVisibleRect(rect);
    return result.push(L, kButtonItem);
}

// Accepts one to four arguments, of which only the first string is needed. With two strings, given
// is 2: the second becomes selected, disabled stays empty and type is 0.
int lua_FingerGestures_ButtonItem_create(lua_State* L)
{
    const Names names = BI_NAMES(create);
    requireClassTable(L, kButtonItem, names.function);
    requireCountIn(L, CountFormat::Static, names.lua, 1, 4);
    // The class table is not counted, so argument n sits at stack index n + 1. This is why given
    // >= 2 guards index 3.
    const int given = argumentCount(L);
    const std::string normal = stringArgument(L, 2, names);
    const std::string selected = given >= 2 ? stringArgument(L, 3, names) : std::string();
    const std::string disabled = given >= 3 ? stringArgument(L, 4, names) : std::string();
    // The script passes the enum as its plain number, and leaving it out means 0.
    const int type = given >= 4 ? intArgument(L, 5, names) : 0;
    ButtonItem* button =
        ButtonItem::create(normal, selected, disabled, static_cast<cocos2d::ui::Widget::TextureResType>(type));
    // A null from create reaches the script as nil, not as an error.
    return pushObjectOrNil(L, kButtonItem, button);
}

// ---- GesturesPageTableView ----------------------------------------------------------------------

int lua_FingerGestures_GesturesPageTableView_create(lua_State* L)
{
    // All three arguments must be given, as there are no defaults. The layer may still be nil,
    // which create receives as null.
    const Names names = PV_NAMES(create);
    requireClassTable(L, kPageView, names.function);
    requireCountIn(L, CountFormat::Static, names.lua, 3, 3);
    auto* layer = requiredObject<GesturesBaseLayer>(L, 2, kLayer, names);
    const cocos2d::Size size = sizeArgument(L, 3, names);
    cocos2d::Vec2 position;
    if (!luaval_to_vec2(L, 4, &position, names.lua))
        invalidArguments(L, names.function);
    return pushObjectOrNil(L, kPageView, GesturesPageTableView::create(layer, size, position));
}

// Takes four arguments, or five when the script sets the page size itself. All conversions finish
// before the view is touched, so a bad argument leaves it unchanged.
int lua_FingerGestures_GesturesPageTableView_SetPageInfo(lua_State* L)
{
    const Names names = PV_NAMES(SetPageInfo);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 4, 5);
    auto* layer = requiredObject<GesturesBaseLayer>(L, 2, kLayer, names);
    const cocos2d::Size cellSize = sizeArgument(L, 3, names);
    const int items = intArgument(L, 4, names);
    const unsigned int total = uintArgument(L, 5, names);
    // The fifth argument is at index 6, after self. A call with four arguments gets 20, the same
    // default as in pageReloadData.
    const unsigned int perPage = argumentCount(L) >= 5 ? uintArgument(L, 6, names) : 20;
    SelfResult result(view);
    view->SetPageInfo(layer, cellSize, items, total, perPage);
    return result.push(L, kPageView);
}

// Needs the layer, the cell size and a count; the turn flag is optional and off unless given.
int lua_FingerGestures_GesturesPageTableView_SetRandomPageInfo(lua_State* L)
{
    const Names names = PV_NAMES(SetRandomPageInfo);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 3, 4);
    auto* layer = requiredObject<GesturesBaseLayer>(L, 2, kLayer, names);
    const cocos2d::Size cellSize = sizeArgument(L, 3, names);
    const int count = intArgument(L, 4, names);
    // The fourth argument is at index 5. Reading it without the count test would turn an allowed
    // call with three arguments into a type error.
    const bool turn = argumentCount(L) >= 4 ? boolArgument(L, 5, names) : false;
    SelfResult result(view);
    view->SetRandomPageInfo(layer, cellSize, count, turn);
    return result.push(L, kPageView);
}

// Takes no arguments, and returns the view so that calls can be chained.
int lua_FingerGestures_GesturesPageTableView_RemoveAllRandomPage(lua_State* L)
{
    const Names names = PV_NAMES(RemoveAllRandomPage);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 0, 0);
    SelfResult result(view);
    view->RemoveAllRandomPage();
    return result.push(L, kPageView);
}

// Takes the layer and the total again but no cell size, unlike SetPageInfo.
int lua_FingerGestures_GesturesPageTableView_pageReloadData(lua_State* L)
{
    const Names names = PV_NAMES(pageReloadData);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 2, 3);
    auto* layer = requiredObject<GesturesBaseLayer>(L, 2, kLayer, names);
    const unsigned int total = uintArgument(L, 3, names);
    // The index is 4 here, not 6 as in SetPageInfo, because this method has two arguments fewer
    // before it.
    const unsigned int perPage = argumentCount(L) >= 3 ? uintArgument(L, 4, names) : 20;
    SelfResult result(view);
    view->pageReloadData(layer, total, perPage);
    return result.push(L, kPageView);
}

// Both arguments are optional: reloadData() passes -1 and false, while reloadData(3) passes 3 and
// false. To set the flag a script must also give the page.
int lua_FingerGestures_GesturesPageTableView_reloadData(lua_State* L)
{
    const Names names = PV_NAMES(reloadData);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 0, 2);
    const int given = argumentCount(L);
    const int page = given >= 1 ? intArgument(L, 2, names) : -1;
    const bool notify = given >= 2 ? boolArgument(L, 3, names) : false;
    SelfResult result(view);
    view->reloadData(page, notify);
    return result.push(L, kPageView);
}

// Returns the native boolean instead of self, so the view is held by a RetainScope rather than a
// SelfResult. The reload flag is true when left out, the opposite of the flag in reloadData.
int lua_FingerGestures_GesturesPageTableView_turnSpecifyPage(lua_State* L)
{
    const Names names = PV_NAMES(turnSpecifyPage);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 2);
    const int page = intArgument(L, 2, names);
    const bool reload = argumentCount(L) >= 2 ? boolArgument(L, 3, names) : true;
    RetainScope keep(view);
    // Kept in a local and pushed after the call, because a handler that runs during the call
    // empties this function's Lua frame.
    const bool turned = view->turnSpecifyPage(page, reload);
    tolua_pushboolean(L, turned);
    return 1;
}

// Hands the page number over as the view counts it, without shifting it for Lua's counting from 1.
int lua_FingerGestures_GesturesPageTableView_GetCurrentPage(lua_State* L)
{
    const Names names = PV_NAMES(GetCurrentPage);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushnumber(L, view->GetCurrentPage());
    return 1;
}

// Plain read: nothing is retained, and the number is pushed directly.
int lua_FingerGestures_GesturesPageTableView_GetCellItemCnt(lua_State* L)
{
    const Names names = PV_NAMES(GetCellItemCnt);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 0, 0);
    tolua_pushnumber(L, view->GetCellItemCnt());
    return 1;
}

// Gives nil when the view has no current table. Otherwise the table is pushed under its own class,
// with GesturesTableView as the fallback.
int lua_FingerGestures_GesturesPageTableView_GetCurrentTableview(lua_State* L)
{
    const Names names = PV_NAMES(GetCurrentTableview);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 0, 0);
    return pushObjectOrNil(L, kTableView, view->GetCurrentTableview());
}

// Neither the cell number nor the returned index is shifted, in contrast to updateCellAtIndex in
// lua_FingerGestures_manual.cpp, which counts from 1.
int lua_FingerGestures_GesturesPageTableView_getDataIndex(lua_State* L)
{
    const Names names = PV_NAMES(getDataIndex);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 1);
    const unsigned int cell = uintArgument(L, 2, names);
    tolua_pushnumber(L, view->getDataIndex(cell));
    return 1;
}

// vec2_to_luaval leaves one Lua value on the stack, which is the single result reported.
int lua_FingerGestures_GesturesPageTableView_getPageContentOffset(lua_State* L)
{
    const Names names = PV_NAMES(getPageContentOffset);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 0, 0);
    vec2_to_luaval(L, view->getPageContentOffset());
    return 1;
}

// Counterpart of getPageContentOffset: it takes the same kind of vector value, so an offset read
// earlier can be passed back.
int lua_FingerGestures_GesturesPageTableView_setPageContentOffSet(lua_State* L)
{
    const Names names = PV_NAMES(setPageContentOffSet);
    GesturesPageTableView* view = pageViewReceiver(L, names);
    requireCount(L, names, 1, 1);
    cocos2d::Vec2 offset;
    if (!luaval_to_vec2(L, 2, &offset, names.lua))
        invalidArguments(L, names.function);
    SelfResult result(view);
    view->setPageContentOffSet(offset);
    return result.push(L, kPageView);
}

// callWithBool does the whole job: it demands exactly one boolean, holds the view during the call
// and returns it.
int lua_FingerGestures_GesturesPageTableView_setPageTouchEnable(lua_State* L)
{
    return callWithBool<GesturesPageTableView>(L, PV_NAMES(setPageTouchEnable), kPageView,
                                               &GesturesPageTableView::setPageTouchEnable);
}

// ---- GesturesTableView --------------------------------------------------------------------------

int lua_FingerGestures_GesturesTableView_constructor(lua_State* L)
{
    // The error name is written out because this function is bound as "new", while its count error
    // names the constructor. Argument 1 is not checked here, unlike in create.
    requireCountIn(L, CountFormat::Member, "GesturesTableView:GesturesTableView", 0, 0);
    // autorelease gives the reference from new to the pool, so the table lives on only if
    // something retains it, for instance a parent node.
    auto* table = new GesturesTableView();
    table->autorelease();
    return pushObjectOrNil(L, kTableView, table);
}

// Chooses between two native overloads, one with a data source and one without, by the count and
// then by the types. The refresh flag is true unless the script gives it.
int lua_FingerGestures_GesturesTableView_create(lua_State* L)
{
    const Names names = TV_NAMES(create);
    requireClassTable(L, kTableView, names.function);
    requireCountIn(L, CountFormat::OverloadedStatic, names.lua, 1, 3);
    const int given = argumentCount(L);
    cocos2d::extension::TableViewDataSource* source = nullptr;
    cocos2d::Size size;
    bool refresh = true;
    GesturesTableView* table = nullptr;
    if (given == 1) {
        size = sizeArgument(L, 2, names);
        table = GesturesTableView::create(size, refresh);
    } else if (given == 2) {
        // Two arguments can mean (source, size) or (size, refresh), so the source form is tried
        // first and must match in full. For a size table and false, the first test fails and the
        // second form is used. nil followed by a size matches the first form with a null source.
        if (objectArgument(L, 2, "cc.TableViewDataSource", &source) && luaval_to_size(L, 3, &size, names.lua)) {
            table = GesturesTableView::create(source, size, refresh);
        } else {
            // Last form left, so its conversions raise the error if they fail too. size is written
            // afresh here, whatever the failed attempt left in it.
            size = sizeArgument(L, 2, names);
            refresh = boolArgument(L, 3, names);
            table = GesturesTableView::create(size, refresh);
        }
    } else {
        // The count check leaves only three arguments for this branch, so there is nothing to
        // guess and each mismatch is an error.
        source = requiredObject<cocos2d::extension::TableViewDataSource>(L, 2, "cc.TableViewDataSource", names);
        size = sizeArgument(L, 3, names);
        refresh = boolArgument(L, 4, names);
        table = GesturesTableView::create(source, size, refresh);
    }
    return pushObjectOrNil(L, kTableView, table);
}

// Unlike the page view's reloadData, this one takes no page or flag.
int lua_FingerGestures_GesturesTableView_reloadData(lua_State* L)
{
    const Names names = TV_NAMES(reloadData);
    GesturesTableView* table = tableReceiver(L, names);
    requireCount(L, names, 0, 0);
    SelfResult result(table);
    table->reloadData();
    return result.push(L, kTableView);
}

// The table is held even though this only reads a count, so it outlives any script the call may
// run. The number is pushed once the call is over.
int lua_FingerGestures_GesturesTableView_GetTableCellCount(lua_State* L)
{
    const Names names = TV_NAMES(GetTableCellCount);
    GesturesTableView* table = tableReceiver(L, names);
    requireCount(L, names, 0, 0);
    RetainScope keep(table);
    const int count = table->GetTableCellCount();
    tolua_pushnumber(L, count);
    return 1;
}

// The count is passed on as a signed number without a range check, so negative values reach
// SetItemCnt as they are.
int lua_FingerGestures_GesturesTableView_SetItemCnt(lua_State* L)
{
    const Names names = TV_NAMES(SetItemCnt);
    GesturesTableView* table = tableReceiver(L, names);
    requireCount(L, names, 1, 1);
    const int count = intArgument(L, 2, names);
    SelfResult result(table);
    table->SetItemCnt(count);
    return result.push(L, kTableView);
}

// The touch may be nil and then arrives as null, but it cannot be left out, since exactly two
// arguments are required.
int lua_FingerGestures_GesturesTableView_ClickItem(lua_State* L)
{
    const Names names = TV_NAMES(ClickItem);
    GesturesTableView* table = tableReceiver(L, names);
    requireCount(L, names, 2, 2);
    auto* touch = requiredObject<cocos2d::Touch>(L, 2, "cc.Touch", names);
    const int n = intArgument(L, 3, names);
    SelfResult result(table);
    table->ClickItem(touch, n);
    return result.push(L, kTableView);
}

namespace {

// Shared body of NextItem and PrevItem, which differ only in the native method called. Both
// integers are mandatory, and the script gets the native boolean, not self.
int tableStep(lua_State* L, const Names& names, bool forward)
{
    GesturesTableView* table = tableReceiver(L, names);
    requireCount(L, names, 2, 2);
    const int index = intArgument(L, 2, names);
    const int flag = intArgument(L, 3, names);
    RetainScope keep(table);
    const bool result = forward ? table->NextItem(index, flag) : table->PrevItem(index, flag);
    tolua_pushboolean(L, result);
    return 1;
}

} // namespace

// Passes its own names, so errors raised inside tableStep still name NextItem.
int lua_FingerGestures_GesturesTableView_NextItem(lua_State* L)
{
    return tableStep(L, TV_NAMES(NextItem), true);
}

// The false selects table->PrevItem.
int lua_FingerGestures_GesturesTableView_PrevItem(lua_State* L)
{
    return tableStep(L, TV_NAMES(PrevItem), false);
}

// The layer must be of Lua type GesturesBaseLayer or derived from it, so a bare FingerGestures
// object is refused.
int lua_FingerGestures_GesturesTableView_AddTouchListener(lua_State* L)
{
    const Names names = TV_NAMES(AddTouchListener);
    GesturesTableView* table = tableReceiver(L, names);
    requireCount(L, names, 1, 1);
    auto* layer = requiredObject<GesturesBaseLayer>(L, 2, kLayer, names);
    SelfResult result(table);
    table->AddTouchListener(layer);
    return result.push(L, kTableView);
}

// ---- registration --------------------------------------------------------------------------------

int lua_register_FingerGestures_ButtonItem(lua_State* L)
{
    // The left column is what scripts call, and the spellings are part of the script interface:
    // changing one breaks its callers.
    static const Function functions[] = {
        {"SetAllProproty", lua_FingerGestures_ButtonItem_SetAllProproty},
        {"copySpecialProperties", lua_FingerGestures_ButtonItem_copySpecialProperties},
        {"SetVisibleRect", lua_FingerGestures_ButtonItem_SetVisibleRect},
        {"create", lua_FingerGestures_ButtonItem_create},
    };
    // Besides declaring the class, this ties the native type to the Lua name, so that pushed
    // ButtonItem objects get these methods.
    registerClass<ButtonItem>(L, kButtonItem, "ccui.Button", functions);
    return 1;
}

// Adds no "new" entry, so create is the one way to make a view that this table offers. Further
// methods of the class come from lua_FingerGestures_manual.cpp.
int lua_register_FingerGestures_GesturesPageTableView(lua_State* L)
{
    static const Function functions[] = {
        {"create", lua_FingerGestures_GesturesPageTableView_create},
        {"SetPageInfo", lua_FingerGestures_GesturesPageTableView_SetPageInfo},
        {"SetRandomPageInfo", lua_FingerGestures_GesturesPageTableView_SetRandomPageInfo},
        {"RemoveAllRandomPage", lua_FingerGestures_GesturesPageTableView_RemoveAllRandomPage},
        {"pageReloadData", lua_FingerGestures_GesturesPageTableView_pageReloadData},
        {"reloadData", lua_FingerGestures_GesturesPageTableView_reloadData},
        {"turnSpecifyPage", lua_FingerGestures_GesturesPageTableView_turnSpecifyPage},
        {"GetCurrentPage", lua_FingerGestures_GesturesPageTableView_GetCurrentPage},
        {"GetCellItemCnt", lua_FingerGestures_GesturesPageTableView_GetCellItemCnt},
        {"GetCurrentTableview", lua_FingerGestures_GesturesPageTableView_GetCurrentTableview},
        {"getDataIndex", lua_FingerGestures_GesturesPageTableView_getDataIndex},
        {"getPageContentOffset", lua_FingerGestures_GesturesPageTableView_getPageContentOffset},
        {"setPageContentOffSet", lua_FingerGestures_GesturesPageTableView_setPageContentOffSet},
        {"setPageTouchEnable", lua_FingerGestures_GesturesPageTableView_setPageTouchEnable},
    };
    registerClass<GesturesPageTableView>(L, kPageView, "ccui.PageView", functions);
    return 1;
}

// Offers both "new" and "create"; new takes no arguments, whereas create needs at least a size.
int lua_register_FingerGestures_GesturesTableView(lua_State* L)
{
    static const Function functions[] = {
        {"new", lua_FingerGestures_GesturesTableView_constructor},
        {"create", lua_FingerGestures_GesturesTableView_create},
        {"reloadData", lua_FingerGestures_GesturesTableView_reloadData},
        {"GetTableCellCount", lua_FingerGestures_GesturesTableView_GetTableCellCount},
        {"SetItemCnt", lua_FingerGestures_GesturesTableView_SetItemCnt},
        {"ClickItem", lua_FingerGestures_GesturesTableView_ClickItem},
        {"NextItem", lua_FingerGestures_GesturesTableView_NextItem},
        {"PrevItem", lua_FingerGestures_GesturesTableView_PrevItem},
        {"AddTouchListener", lua_FingerGestures_GesturesTableView_AddTouchListener},
    };
    registerClass<GesturesTableView>(L, kTableView, "cc.TableView", functions);
    return 1;
}

// None of the three classes is the base of another, so inheritance does not dictate their order.
// Their engine bases must already be declared.
int lua_FingerGestures_register_all(lua_State* L)
{
    return registerModule(L, "FingerGestures",
                          {lua_register_FingerGestures_GesturesTableView, lua_register_FingerGestures_GesturesPageTableView,
                           lua_register_FingerGestures_ButtonItem});
}
