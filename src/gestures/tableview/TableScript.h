#pragma once

#include "engine/extension/TableView.h"

struct lua_State;

// How the table views call Lua: on the engine's stack, each call ending with
// the stack as it was before its arguments. Handler id 0 calls nothing.

// A Lua value taken as a table cell: only a live "cc.TableViewCell" (or a
// derived class) counts; anything else is null.
cocos2d::extension::TableViewCell* TableCellFromLua(lua_State* L, int index);

// Calls the handler with the numArgs values already pushed, for one result
// taken as a table cell.
cocos2d::extension::TableViewCell* CallTableCellHandler(int handler, int numArgs);

// Calls the handler with (table as "cc.TableView", cell as "cc.TableViewCell").
void CallTableCellTouched(int handler, cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell);

// Calls the handler with two integers, nothing else.
void CallIntPairHandler(int handler, int a, int b);

// A Lua number as an int: NaN is 0, values beyond the int range stop at it.
int LuaNumberToInt(double value);
