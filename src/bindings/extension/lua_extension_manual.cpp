// The hand-written extension methods and the module step: script delegates
// and the data source of the scroll and table views, control event handlers,
// lua_extension_register_all with the extension classes in their order, and
// lua_module_register_extension.

#include "bindings/extension/extension_bindings.h"
#include "bindings/extension/lua_extension_manual.h"

#include <climits>
#include <cmath>
#include <initializer_list>

#include "script/BindingSupport.h"
#include "engine/base/ScriptSupport.h"
#include "engine/extension/controls/Control.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"
#include "script/LuaEventData.h"
#include "script/ScriptHandlerMgr.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;
using namespace cocos2d::extension;

namespace {

using binding_support::requireCount;

// Relies on the handler types of one family being consecutive: base plus 3 must be the type of the
// fourth member. Reordering the enum would send events to the wrong functions.
handler_type handlerTypeFrom(int base, int offset)
{
    return static_cast<handler_type>(base + offset);
}

// Passes an event to the function filed under the view for this type. The value is only a pointer,
// often to a caller's local, so it holds good just for the length of this call.
int askScript(ScrollView* view, handler_type type, void* value)
{
    script_object_data data(view, value);
    return LuaEngine::getInstance()->handleEvent(type, &data);
}

} // namespace

// --- delegates and data source ---------------------------------------------------------------

void LuaScrollViewDelegate::scrollViewDidScroll(ScrollView* view)
{
    sendCommonEvent(view, handler_type::SCROLLVIEW_SCROLL);
}

void LuaScrollViewDelegate::scrollViewDidZoom(ScrollView* view)
{
    sendCommonEvent(view, handler_type::SCROLLVIEW_ZOOM);
}

// Finds the function filed under the view and sends a common event that carries its handler
// number. The view itself is not part of the event, unlike in askScript, where it is the object
// the event is about.
void LuaScrollViewDelegate::sendCommonEvent(ScrollView* view, handler_type type)
{
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(view, type);
    // 0 means that no function is filed for this type, so the event is dropped quietly.
    if (handler == 0)
        return;
    script_common_data data(handler, "", nullptr, "");
    ScriptEngineManager::sendEventToScript(COMMON_EVENT, &data);
}

void LUA_TableViewDelegate::scrollViewDidScroll(ScrollView* view)
{
    // Scrolling has no value to report; the zero only gives the event data a valid address to
    // point at.
    int placeholder = 0;
    askScript(view, handler_type::SCROLLVIEW_SCROLL, &placeholder);
}

void LUA_TableViewDelegate::scrollViewDidZoom(ScrollView* view)
{
    int placeholder = 0;
    askScript(view, handler_type::SCROLLVIEW_ZOOM, &placeholder);
}

void LUA_TableViewDelegate::tableCellTouched(TableView* table, TableViewCell* cell)
{
    cellEvent(table, cell, handler_type::TABLECELL_TOUCHED);
}

void LUA_TableViewDelegate::tableCellHighlight(TableView* table, TableViewCell* cell)
{
    cellEvent(table, cell, handler_type::TABLECELL_HIGHLIGHT);
}

void LUA_TableViewDelegate::tableCellUnhighlight(TableView* table, TableViewCell* cell)
{
    cellEvent(table, cell, handler_type::TABLECELL_UNHIGHLIGHT);
}

void LUA_TableViewDelegate::tableCellWillRecycle(TableView* table, TableViewCell* cell)
{
    cellEvent(table, cell, handler_type::TABLECELL_WILL_RECYCLE);
}

// The four cell callbacks all end here and differ only in the handler type they pass.
void LUA_TableViewDelegate::cellEvent(TableView* table, TableViewCell* cell, handler_type type)
{
    // The receiver gets a void pointer to this variable, so the cell is first converted to a Ref
    // pointer. The address of the TableViewCell pointer would carry a different pointer type
    // behind the same void pointer.
    Ref* cellRef = cell;
    askScript(table, type, &cellRef);
}

Size LUA_TableViewDataSource::tableCellSizeForIndex(TableView* table, ssize_t idx)
{
    // Stays zero if the result callback is not run, so the table then gets an empty size for this
    // cell.
    Size size = Size::ZERO;
    // Holds the address of the idx parameter, which lives until this method returns.
    lua_tableview_index_data index{&idx};
    script_object_data data(table, &index);
    LuaEngine::getInstance()->handleEvent(handler_type::TABLECELL_SIZE_FOR_INDEX, &data, 2,
                                          [&size](lua_State* L, int) {
                                              // The second result is the width, the first the height.
                                              size.width = float(tolua_tonumber(L, -1, 0));
                                              // Popping the width brings the height to the top for
                                              // the next read. A function that returns 40, 100
                                              // therefore gives height 40 and width 100.
                                              lua_pop(L, 1);
                                              size.height = float(tolua_tonumber(L, -1, 0));
                                              lua_pop(L, 1);
                                          });
    return size;
}

TableViewCell* LUA_TableViewDataSource::tableCellAtIndex(TableView* table, ssize_t idx)
{
    // Remains null if no function answers or the answer is refused, so null can reach the table.
    TableViewCell* cell = nullptr;
    lua_tableview_index_data index{&idx};
    script_object_data data(table, &index);
    // Looked up here only to tell answeredObject which function gave the answer; handleEvent is
    // given the type, not this number.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(table, handler_type::TABLECELL_AT_INDEX);
    LuaEngine::getInstance()->handleEvent(handler_type::TABLECELL_AT_INDEX, &data, 1, [&](lua_State* L, int) {
        // Only a table view cell (or a subclass) becomes the engine's cell.
        cell = binding_support::answeredObject<TableViewCell>(L, -1, "cc.TableViewCell", handler,
                                                              "cc.TableView cell at index " + std::to_string(idx));
        // Takes the function's result off the stack, whether or not it was accepted as a cell.
        lua_pop(L, 1);
    });
    return cell;
}

ssize_t LUA_TableViewDataSource::numberOfCellsInTableView(TableView* table)
{
    // The table has no cells until a function answers; an answer that is not a number also counts
    // as 0.
    int count = 0;
    int placeholder = 0;
    script_object_data data(table, &placeholder);
    LuaEngine::getInstance()->handleEvent(handler_type::TABLEVIEW_CELL_COUNT, &data, 1, [&count](lua_State* L, int) {
        count = binding_support::intOrZeroAt(L, -1);
        lua_pop(L, 1);
    });
    return count;
}

namespace {

// --- scroll and table view methods -----------------------------------------------------------

template <class Owned>
Owned* makeOwned()
{
    // A failed allocation gives null instead of throwing, and each caller tests for it.
    auto* object = new (std::nothrow) Owned();
    // The object is released when the autorelease pool drains unless something has retained it by
    // then, so callers must hand it to its view within the same call.
    if (object != nullptr)
        object->autorelease();
    return object;
}

int tableViewCreate(lua_State* L)
{
    const int given = binding_support::argumentCount(L);
    // The size is required and the container optional; the count leaves out the class that create
    // is called on.
    if (given != 1 && given != 2) {
        luaL_error(L, "'create' function of TableView wrong number of arguments: %d, was expecting %d\n", given, 1);
        return 0;
    }
    Size size;
    luaval_to_size(L, 2, &size);
    Node* container = nullptr;
    // A container of another class is left out; a freed one raises.
    if (given == 2 && !binding_support::readObject(L, 3, "cc.Node", &container,
                                                   "lua_cocos2dx_extension_TableView_create",
                                                   binding_support::NilObject::Quiet))
        container = nullptr;
    auto* source = makeOwned<LUA_TableViewDataSource>();
    if (source == nullptr)
        return 0;
    // Without a container the shorter overload is chosen, rather than passing a null container to
    // the longer one.
    TableView* view = container != nullptr ? TableView::create(source, size, container) : TableView::create(source,
        size);
    if (view == nullptr)
        return 0;
    // Creation only takes the source as the object to ask; naming it as the owner is a separate
    // step, as in tableViewSetDataSource.
    view->setDataSourceOwner(source);
    object_to_luaval(L, "cc.TableView", view);
    return 1;
}

int tableViewSetDataSource(lua_State* L)
{
    // The receiver is checked before the count, so a wrong receiver raises whatever arguments came
    // with it.
    auto* view = binding_support::receiverOrRaise<TableView>(L, "cc.TableView",
                                                             "lua_cocos2dx_extension_TableView_setDataSource");
    constexpr char kCountMessage[] =
        "'setDataSource' function of TableView wrong number of arguments: %d, was expecting %d\n";
    if (!requireCount(L, 0, kCountMessage) || view == nullptr)
        return 0;
    // If the allocation fails, the view keeps the source and owner it had.
    if (auto* source = makeOwned<LUA_TableViewDataSource>()) {
        // The view is pointed at the new source before the owner changes, so replacing the old
        // owner cannot leave it asking a source that has gone.
        view->setDataSource(source);
        view->setDataSourceOwner(source);
    }
    return 0;
}

int tableViewSetDelegate(lua_State* L)
{
    auto* view = binding_support::receiverOrRaise<TableView>(L, "cc.TableView",
                                                             "lua_cocos2dx_extension_TableView_setDelegate");
    if (!requireCount(L, 0, "'setDelegate' function of TableView wrong number of arguments: %d, was expecting %d\n") ||
        view == nullptr)
        return 0;
    // Installing the delegate files no Lua function. Its callbacks look functions up under the
    // view when an event comes, so they can be filed before or after this call.
    if (auto* delegate = makeOwned<LUA_TableViewDelegate>()) {
        // The delegate changes before its owner, for the same reason as the data source.
        view->setDelegate(delegate);
        view->setDelegateOwner(delegate);
    }
    return 0;
}

int scrollViewSetDelegate(lua_State* L)
{
    auto* view = binding_support::receiverOrRaise<ScrollView>(L, "cc.ScrollView",
                                                              "lua_cocos2dx_extension_ScrollView_setDelegate");
    if (!requireCount(L, 0, "'setDelegate' function of ScrollView wrong number of arguments: %d, was expecting %d\n") ||
        view == nullptr)
        return 0;
    // A plain scroll view gets the delegate that sends common events; it has no cell callbacks,
    // unlike the one for table views.
    if (auto* delegate = makeOwned<LuaScrollViewDelegate>()) {
        view->setDelegate(delegate);
        view->setDelegateOwner(delegate);
    }
    return 0;
}

// --- control event handlers ------------------------------------------------------------------

constexpr int kControlEventBits = 9;

// Files one function under a separate handler type for each event bit set in the mask. Mask 5 has
// bits 0 and 2 set, so the function is filed under CONTROL_EVENT_BIT0 and under the type two after
// it.
int controlRegisterControlEventHandler(lua_State* L)
{
    auto* control = binding_support::receiverOrRaise<Control>(
        L, "cc.Control", "lua_cocos2dx_extension_Control_registerControlEventHandler");
    if (!requireCount(L, 2, "%s function of Control has wrong number of arguments: %d, was expecting %d\n",
                 "cc.Control:registerControlEventHandler") ||
        control == nullptr)
        return 0;
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    // A mask that is not a number reads as 0, which selects no event.
    const int mask = binding_support::intOrZeroAt(L, 3);
    // Only bits 0 to 8 are looked at; higher bits in the mask have no effect.
    for (int bit = 0; bit < kControlEventBits; ++bit) {
        if ((mask & (1 << bit)) != 0)
            ScriptHandlerMgr::getInstance()->addObjectHandler(
                control, handler, handlerTypeFrom(int(handler_type::CONTROL_EVENT_BIT0), bit));
    }
    return 0;
}

int controlUnregisterControlEventHandler(lua_State* L)
{
    auto* control = binding_support::receiverOrRaise<Control>(
        L, "cc.Control", "lua_cocos2dx_extension_Control_unregisterControlEventHandler");
    if (!requireCount(L, 1, "%s function of Control  has wrong number of arguments: %d, was expecting %d\n",
                 "cc.Control:unregisterControlEventHandler") ||
        control == nullptr)
        return 0;
    // The mask is at index 2 here, not 3 as when registering, because no function comes before it.
    const int mask = binding_support::intOrZeroAt(L, 2);
    for (int bit = 0; bit < kControlEventBits; ++bit) {
        if ((mask & (1 << bit)) != 0) {
            binding_support::removeFiledHandler(control,
                                                handlerTypeFrom(int(handler_type::CONTROL_EVENT_BIT0), bit));
            break;
        }
    }
    return 0;
}

// --- registration ----------------------------------------------------------------------------

int lua_extension_manual_register(lua_State* L)
{
    // Adds to classes that must already be registered, since a class without a registry table gets
    // nothing. That is why this whole step runs after the generated registrars.
    binding_support::extendType(L, "cc.Control", {{"registerControlEventHandler", controlRegisterControlEventHandler},
                                  {"unregisterControlEventHandler", controlUnregisterControlEventHandler}});
    lua_extension_extend_AssetsManager(L);
    binding_support::extendType(L, "cc.ScrollView", {{"setDelegate", scrollViewSetDelegate}});
    binding_support::extendType(L, "cc.TableView", {{"setDelegate", tableViewSetDelegate},
                                    {"setDataSource", tableViewSetDataSource},
                                    {"create", tableViewCreate}});
    // The list is empty, so no method is added to this class.
    binding_support::extendType(L, "cc.Manifest", {});
    lua_extension_extend_EventListenerAssetsManagerEx(L);
    lua_extension_extend_ParticleSystem3D(L);
    // Has an effect only if some other code has declared the cc.ParticlePool type.
    lua_extension_extend_ParticlePool(L);
    return 0;
}

} // namespace

int lua_extension_register_all(lua_State* L)
{
    // Sets up tolua's own registry tables, which the class registrations below depend on.
    tolua_open(L);
    tolua_module(L, "cc", 0);
    // Makes cc the current module, so the registrars below put their classes into it. The
    // endmodule after the last one must stay paired with this.
    tolua_beginmodule(L, "cc");
    // Order matters in this list: tolua copies a base's known supertypes when a derived class is
    // declared. So Control comes before the other Control classes, ParticleSystem3D before
    // PUParticleSystem3D, and ScrollView before TableView; a new class belongs after its base.
    lua_extension_register_AssetsManagerEx(L);
    lua_extension_register_ParticleSystem3D(L);
    lua_extension_register_Control(L);
    lua_extension_register_ControlHuePicker(L);
    lua_extension_register_TableViewCell(L);
    lua_extension_register_ControlStepper(L);
    lua_extension_register_AssetsManager(L);
    lua_extension_register_ControlColourPicker(L);
    lua_extension_register_PUParticleSystem3D(L);
    lua_extension_register_ControlButton(L);
    lua_extension_register_ControlSlider(L);
    lua_extension_register_ControlSaturationBrightnessPicker(L);
    lua_extension_register_ScrollView(L);
    lua_extension_register_Manifest(L);
    lua_extension_register_ControlPotentiometer(L);
    lua_extension_register_EventAssetsManagerEx(L);
    lua_extension_register_TableView(L);
    lua_extension_register_EventListenerAssetsManagerEx(L);
    lua_extension_register_ControlSwitch(L);
    tolua_endmodule(L);
    return 1;
}

int lua_module_register_extension(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    // If _G no longer holds a table, neither step runs and nothing is registered.
    if (lua_istable(L, -1)) {
        lua_extension_register_all(L);
        // Must follow the generated registration, which creates the class tables that these
        // methods are added to.
        lua_extension_manual_register(L);
    }
    // Removes the value pushed by the getfield, table or not, so both paths leave the stack level.
    lua_pop(L, 1);
    return 1;
}
