/*
 * Carries the table views' calls into Lua and turns the answers back into C++ values. Each call
 * pushes its arguments in the order the handler receives them, runs the handler by id and cleans
 * the shared stack afterwards.
 */
#include "gestures/tableview/TableScript.h"

#include "script/LuaEngine.h"
#include "script/BindingSupport.h"
#include "script/LuaStack.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

#include <climits>
#include <cmath>

namespace {

cocos2d::LuaStack* scriptStack()
{
    return cocos2d::LuaEngine::getInstance()->getLuaStack();
}

} // namespace

cocos2d::extension::TableViewCell* TableCellFromLua(lua_State* L, int index)
{
    // Engine objects reach Lua as their Ref; the class is checked again here.
    auto* object = binding_support::objectIfLive<cocos2d::Ref>(L, index, "cc.TableViewCell");
    return dynamic_cast<cocos2d::extension::TableViewCell*>(object);
}

cocos2d::extension::TableViewCell* CallTableCellHandler(int handler, int numArgs)
{
    cocos2d::LuaStack* stack = scriptStack();
    cocos2d::extension::TableViewCell* cell = nullptr;
    stack->executeFunction(handler, numArgs, 1, [&cell, handler](lua_State* L, int count) {
        // Only reports: a freed cell would otherwise just look like a missing one. The conversion
        // below still decides what the caller gets.
        if (luaval_is_freed_object(L, -1))
            binding_support::reportFreedAnswer(L, handler, "a table view's cell");
        // The value must be read before the pop, while index -1 still refers to the handler's
        // result.
        cell = TableCellFromLua(L, -1);
        lua_pop(L, count);
    });
    stack->clean();
    return cell;
}

void CallTableCellTouched(int handler, cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell)
{
    cocos2d::LuaStack* stack = scriptStack();
    stack->pushObject(table, "cc.TableView");
    stack->pushObject(cell, "cc.TableViewCell");
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

void CallIntPairHandler(int handler, int a, int b)
{
    cocos2d::LuaStack* stack = scriptStack();
    stack->pushInt(a);
    stack->pushInt(b);
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

// Casting a double outside the int range is undefined in C++, so the limits are tested first. 3e9
// gives INT_MAX, and -2.7 is cut towards zero to -2.
int LuaNumberToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}
