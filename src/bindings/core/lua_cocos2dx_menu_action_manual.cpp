// Menus, menu items and actions built from argument lists: variable item and
// action lists, point arrays and overloads chosen by the argument count.

#include <vector>

#include "bindings/core/ManualBindings.h"
#include "engine/2d/actions/ActionCamera.h"
#include "engine/2d/actions/ActionCatmullRom.h"
#include "engine/2d/actions/ActionGrid.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Layer.h"
#include "engine/2d/menus/Menu.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/2d/menus/MenuItemFontItems.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

// An object argument taken as the class its slot expects; a value of an
// unrelated class reads as none rather than reaching the engine as T. A
// freed object raises the binding's "invalid 'cobj'".
template <class T>
T* objectAt(lua_State* L, int index, const char* luaType, const char* cName)
{
    T* object = nullptr;
    // Null covers both nil and a foreign class, and the callers treat it differently: the label
    // skips its create call, item lists drop the entry, and Sequence and Spawn raise.
    if (!readObject(L, index, luaType, &object, cName, NilObject::Quiet))
        return nullptr;
    return object;
}

// An entry of an argument list of objects: as objectAt, and a freed object
// of any class raises naming its place in the list (`entry`).
template <class T>
T* entryAt(lua_State* L, int index, int entry, const char* luaType, const char* cName)
{
    // Checked before the class, because a freed object of an unrelated class could otherwise pass
    // as a mere foreign value, and its place in the list would be lost.
    if (luaval_is_freed_object(L, index))
        raiseInvalidEntry(L, cName, entry);
    return objectAt<T>(L, index, luaType, cName);
}

// The argument count picks the overload. Slot 1 holds the class of the colon call, so a count of 3
// means two image names and 4 means three. A single image name, count 2, falls to the default case
// and raises.
int menuItemImageCreate(lua_State* L)
{
    MenuItemImage* item = nullptr;
    switch (lua_gettop(L)) {
    case 1:
        item = MenuItemImage::create();
        break;
    case 3:
        item = MenuItemImage::create(textAt(L, 2), textAt(L, 3));
        break;
    case 4:
        item = MenuItemImage::create(textAt(L, 2), textAt(L, 3), textAt(L, 4));
        break;
    default:
        return raiseCountMessage(L, count_form::A, "cc.MenuItemImage:create", 0);
    }
    object_to_luaval(L, "cc.MenuItemImage", item);
    return 1;
}

int menuItemLabelCreate(lua_State* L)
{
    // The stack also counts the class before the colon, so 2 here is the 1 argument named in the
    // message.
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::A, "cc.MenuItemLabel:create", 1);
    Node* label = objectAt<Node>(L, 2, "cc.Node", "lua_cocos2dx_MenuItemLabel_create");
    // Without a usable label, MenuItemLabel::create is not called at all.
    object_to_luaval(L, "cc.MenuItemLabel", label ? MenuItemLabel::create(label) : nullptr);
    return 1;
}

int menuItemFontCreate(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::A, "cc.MenuItemFont:create", 1);
    object_to_luaval(L, "cc.MenuItemFont", MenuItemFont::create(textAt(L, 2)));
    return 1;
}

// The disabled node is optional. A nil or foreign node in one of the slots is passed to the engine
// as null.
int menuItemSpriteCreate(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc != 3 && argc != 4)
        return raiseCountMessage(L, count_form::A, "cc.MenuItemSprite:create", 3);
    const char* cName = "lua_cocos2dx_MenuItemSprite_create";
    Node* normal = objectAt<Node>(L, 2, "cc.Node", cName);
    Node* selected = objectAt<Node>(L, 3, "cc.Node", cName);
    Node* disabled = argc == 4 ? objectAt<Node>(L, 4, "cc.Node", cName) : nullptr;
    object_to_luaval(L, "cc.MenuItemSprite", MenuItemSprite::create(normal, selected, disabled));
    return 1;
}

// Takes one or more items, which become the toggle's states in argument order. Nil and foreign
// entries are dropped, so later items move up: for (a, nil, b), b becomes the second state.
int menuItemToggleCreate(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc < 2)
        return raiseCountMessage(L, count_form::A, "cc.MenuItemToggle:create", 1);
    // Every item is read before the toggle exists: a freed one raises.
    std::vector<MenuItem*> items;
    // Items start at stack slot 2, so i - 1 is the item's place as the script counts it: slot 3 is
    // item 2.
    for (int i = 2; i <= argc; ++i)
        if (MenuItem* item = entryAt<MenuItem>(L, i, i - 1, "cc.MenuItem", "lua_cocos2dx_MenuItemToggle_create"))
            items.push_back(item);
    MenuItemToggle* toggle = MenuItemToggle::create();
    if (toggle == nullptr)
        return 0;
    for (MenuItem* item : items)
        toggle->addSubItem(item);
    // The index refers to the items already added, so it is set after the loop.
    toggle->setSelectedIndex(0);
    object_to_luaval(L, "cc.MenuItemToggle", toggle);
    return 1;
}

// With the class alone it makes an empty menu; otherwise it makes one from the listed items,
// skipping nil and foreign entries.
int menuCreate(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc < 1)
        return raiseCountMessage(L, count_form::I, nullptr, 0);
    Menu* menu = nullptr;
    if (argc == 1) {
        menu = Menu::create();
    } else {
        // Reading goes into a list of bare pointers that takes no references. Vector retains what
        // it is given, so it is filled only after the last entry that could raise.
        std::vector<MenuItem*> read;
        for (int i = 2; i <= argc; ++i)
            if (MenuItem* item = entryAt<MenuItem>(L, i, i - 1, "cc.MenuItem", "lua_cocos2dx_Menu_create"))
                read.push_back(item);
        Vector<MenuItem*> items;
        for (MenuItem* item : read)
            items.pushBack(item);
        menu = Menu::createWithArray(items);
    }
    object_to_luaval(L, "cc.Menu", menu);
    return 1;
}

// Shared body of the two align functions: the template argument is the Menu method to call, while
// form and cName only shape the error messages. It returns nothing, so the call cannot be chained.
template <void (Menu::*align)(const ValueVector&)>
int menuAlign(lua_State* L, const char* form, const char* cName)
{
    const int argc = lua_gettop(L);
    if (argc < 2)
        return raiseCountMessage(L, form, nullptr, 1);
    Menu* menu = receiverOrRaise<Menu>(L, "cc.Menu", cName);
    bool cut = false;
    {
        // The counts follow the menu on the stack: menu:alignItemsInRows(3, 2) has argc 3, so two
        // values are read. The inner block destroys them before the raise below, which does not
        // return.
        ValueVector counts;
        // A conversion that fails without being cut short leaves the menu as it is and raises
        // nothing.
        if (luavals_to_ccvaluevector(L, argc - 1, &counts, &cut) && !cut)
            (menu->*align)(counts);
    }
    // Counts cut short by a bound of the conversion place nothing; refused
    // as a setter refuses a cut value, once the counts are gone.
    if (cut)
        binding_support::raiseInvalidArguments(L, cName);
    return 0;
}

int menuAlignItemsInColumns(lua_State* L)
{
    return menuAlign<&Menu::alignItemsInColumnsWithArray>(L, count_form::L, "tolua_cocos2dx_Menu_alignItemsInColumns");
}

int menuAlignItemsInRows(lua_State* L)
{
    return menuAlign<&Menu::alignItemsInRowsWithArray>(L, count_form::M, "tolua_cocos2dx_Menu_alignItemsInRows");
}

// Takes one or more layers after the class. Unlike the item lists above, which skip a foreign
// entry, a list that fails to convert raises an error here.
int layerMultiplexCreate(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc < 2)
        return raiseCountMessage(L, count_form::A, "cc.LayerMultiplex:create", 1);
    Vector<Layer*> layers;
    if (!luavals_to_ccvector(L, argc - 1, &layers, "lua_cocos2dx_LayerMultiplex_create"))
        return luaL_error(L, "error in tolua_cocos2dx_LayerMultiplex_create \n");
    object_to_luaval(L, "cc.LayerMultiplex", LayerMultiplex::createWithArray(layers));
    return 1;
}

// The actions of an argument list (nils are skipped), or of one array
// argument. Anything else, a Speed or a Follow among them, raises the
// binding's "invalid arguments" error: dropped, it would silently leave out
// part of what the script asked for.
template <class Composite>
int compositeCreate(lua_State* L, const char* name, const char* cName, const char* luaType)
{
    const int argc = lua_gettop(L);
    if (argc < 2)
        return raiseCountMessage(L, count_form::A, name, 1);
    // Only a single table counts as an array. One action passed alone is a userdata, so it takes
    // the argument path with a count of 1.
    const bool listed = argc == 2 && lua_istable(L, 2);
    // For create(a, b, c) argc is 4 and the count is 3; for create({a, b}) the count is the
    // table's length, 2.
    const int count = listed ? static_cast<int>(lua_objlen(L, 2)) : argc - 1;
    Vector<FiniteTimeAction*> actions;
    bool valid = true;
    // Stops at the first entry that is not a finite time action; the error is raised after the
    // loop.
    for (int i = 1; valid && i <= count; ++i) {
        if (listed)
            lua_rawgeti(L, 2, i);
        // An array entry has just been pushed and sits on top of the stack. An argument is already
        // in its own slot, one past its place because of the class in slot 1.
        const int index = listed ? lua_gettop(L) : i + 1;
        if (!lua_isnil(L, index)) {
            // The vector holds a reference to each action gathered so far. Its destructor would
            // not run once the error is raised, so it is emptied first to give those references
            // back.
            if (luaval_is_freed_object(L, index)) {
                actions.clear(); // the error does not return
                raiseInvalidEntry(L, cName, i);
            }
            auto* action = objectAt<FiniteTimeAction>(L, index, "cc.FiniteTimeAction", cName);
            valid = action != nullptr;
            if (valid)
                actions.pushBack(action);
        }
        // Takes the array entry off again, so the stack does not grow with the length of the
        // array.
        if (listed)
            lua_pop(L, 1);
    }
    if (!valid) {
        actions.clear(); // the error does not return
        binding_support::raiseInvalidArguments(L, cName);
    }
    // If all entries were nil, create is called with an empty vector.
    object_to_luaval(L, luaType, Composite::create(actions));
    return 1;
}

int sequenceCreate(lua_State* L)
{
    return compositeCreate<Sequence>(L, "cc.Sequence:create", "lua_cocos2dx_Sequence_create", "cc.Sequence");
}

int spawnCreate(lua_State* L)
{
    return compositeCreate<Spawn>(L, "cc.Spawn:create", "lua_cocos2dx_Spawn_create", "cc.Spawn");
}

// Takes a duration and an array of at least three points: two control points, then the end
// position. Points after the third are ignored.
template <class Bezier>
int bezierCreate(lua_State* L, const char* name, const char* luaType)
{
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::A, name, 2);
    double duration = 0;
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_number(L, 2, &duration, name) || !luaval_to_array_of_vec2(L, 3, &points, &count, name))
        return 0;
    // The array from the conversion belongs to this function. It gets its owner before the count
    // is checked, so each return from here on frees it.
    std::unique_ptr<Vec2[]> owned(points);
    // With fewer than three points, the reads below would run past the end of the array.
    if (count < 3)
        return 0;
    ccBezierConfig config;
    config.controlPoint_1 = points[0];
    config.controlPoint_2 = points[1];
    config.endPosition = points[2];
    // A refused duration or point (logged by the engine) answers nil.
    Bezier* action = Bezier::create(static_cast<float>(duration), config);
    if (action == nullptr)
        return 0;
    object_to_luaval(L, luaType, action);
    return 1;
}

int bezierByCreate(lua_State* L)
{
    return bezierCreate<BezierBy>(L, "cc.BezierBy:create", "cc.BezierBy");
}

int bezierToCreate(lua_State* L)
{
    return bezierCreate<BezierTo>(L, "cc.BezierTo:create", "cc.BezierTo");
}

// (duration, points) and, for the cardinal spline, a tension.
template <class Spline, bool withTension>
int splineCreate(lua_State* L, const char* name, const char* luaType)
{
    // Counts the script's arguments without the class: with a tension 3 are expected and the stack
    // holds 4, without one it is 2 and 3.
    constexpr int expected = withTension ? 3 : 2;
    if (lua_gettop(L) != expected + 1)
        return raiseCountMessage(L, count_form::A, name, expected);
    double duration = 0, tension = 0;
    PointArray* points = nullptr;
    // The point array can read successfully and still come back null; that case is caught further
    // down.
    if (!luaval_to_number(L, 2, &duration, name) || !pointArrayAt(L, 3, name, &points))
        return 0;
    // Slot 4 exists only in the form with a tension, so the test on withTension has to come first.
    if (withTension && !luaval_to_number(L, 4, &tension, name))
        return 0;
    // Missing points are reported with the same message as a wrong argument count. A tension that
    // fails to convert has already ended the call quietly by then.
    if (points == nullptr)
        return raiseCountMessage(L, count_form::A, name, expected);
    // A refused duration or tension (logged by the engine) answers nil.
    Spline* action = nullptr;
    // The choice has to be made at compile time: with a plain if, both create calls would have to
    // compile for every Spline class, whether or not it takes a tension.
    if constexpr (withTension)
        action = Spline::create(static_cast<float>(duration), points, static_cast<float>(tension));
    else
        action = Spline::create(static_cast<float>(duration), points);
    if (action == nullptr)
        return 0;
    object_to_luaval(L, luaType, action);
    return 1;
}

int cardinalSplineByCreate(lua_State* L)
{
    return splineCreate<CardinalSplineBy, true>(L, "cc.CardinalSplineBy:create", "cc.CardinalSplineBy");
}

int catmullRomByCreate(lua_State* L)
{
    return splineCreate<CatmullRomBy, false>(L, "cc.CatmullRomBy:create", "cc.CatmullRomBy");
}

int catmullRomToCreate(lua_State* L)
{
    return splineCreate<CatmullRomTo, false>(L, "cc.CatmullRomTo:create", "cc.CatmullRomTo");
}

// Shared by both reverse functions. The same luaType is used to check the receiver and to push the
// reversed action.
template <class Action>
int actionReverse(lua_State* L, const char* name, const char* luaType)
{
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, name, 0);
    // The receiver is used without a null check, which relies on receiverOrRaise raising instead
    // of returning null.
    object_to_luaval(L, luaType, receiverOrRaise<Action>(L, luaType, name)->reverse());
    return 1;
}

int actionCameraReverse(lua_State* L)
{
    return actionReverse<ActionCamera>(L, "cc.ActionCamera:reverse", "cc.ActionCamera");
}

int gridActionReverse(lua_State* L)
{
    return actionReverse<GridAction>(L, "cc.GridAction:reverse", "cc.GridAction");
}

} // namespace

// Like the other lua_core_extend_ functions below, this is one entry in the step table of
// lua_core_manual_register_all. A new one needs a line there and a higher count in its
// static_assert.
void lua_core_extend_MenuItemImage(lua_State* L)
{
    extendType(L, "cc.MenuItemImage", {{"create", menuItemImageCreate}});
}

void lua_core_extend_MenuItemLabel(lua_State* L)
{
    extendType(L, "cc.MenuItemLabel", {{"create", menuItemLabelCreate}});
}

void lua_core_extend_MenuItemFont(lua_State* L)
{
    extendType(L, "cc.MenuItemFont", {{"create", menuItemFontCreate}});
}

void lua_core_extend_MenuItemSprite(lua_State* L)
{
    extendType(L, "cc.MenuItemSprite", {{"create", menuItemSpriteCreate}});
}

void lua_core_extend_MenuItemToggle(lua_State* L)
{
    extendType(L, "cc.MenuItemToggle", {{"create", menuItemToggleCreate}});
}

// Both align functions run through menuAlign and differ in the Menu method and the error texts.
void lua_core_extend_Menu(lua_State* L)
{
    extendType(L, "cc.Menu",
               {{"create", menuCreate},
                {"alignItemsInRows", menuAlignItemsInRows},
                {"alignItemsInColumns", menuAlignItemsInColumns}});
}

void lua_core_extend_LayerMultiplex(lua_State* L)
{
    extendType(L, "cc.LayerMultiplex", {{"create", layerMultiplexCreate}});
}

void lua_core_extend_Sequence(lua_State* L)
{
    extendType(L, "cc.Sequence", {{"create", sequenceCreate}});
}

void lua_core_extend_Spawn(lua_State* L)
{
    extendType(L, "cc.Spawn", {{"create", spawnCreate}});
}

// Of the three splines extended here, this is the one whose create takes a tension as its third
// argument.
void lua_core_extend_CardinalSplineBy(lua_State* L)
{
    extendType(L, "cc.CardinalSplineBy", {{"create", cardinalSplineByCreate}});
}

void lua_core_extend_CatmullRomBy(lua_State* L)
{
    extendType(L, "cc.CatmullRomBy", {{"create", catmullRomByCreate}});
}

void lua_core_extend_CatmullRomTo(lua_State* L)
{
    extendType(L, "cc.CatmullRomTo", {{"create", catmullRomToCreate}});
}

void lua_core_extend_BezierBy(lua_State* L)
{
    extendType(L, "cc.BezierBy", {{"create", bezierByCreate}});
}

void lua_core_extend_BezierTo(lua_State* L)
{
    extendType(L, "cc.BezierTo", {{"create", bezierToCreate}});
}

// Only reverse is set on this type and on cc.GridAction below; their other functions are left
// alone.
void lua_core_extend_ActionCamera(lua_State* L)
{
    extendType(L, "cc.ActionCamera", {{"reverse", actionCameraReverse}});
}

void lua_core_extend_GridAction(lua_State* L)
{
    extendType(L, "cc.GridAction", {{"reverse", gridActionReverse}});
}
