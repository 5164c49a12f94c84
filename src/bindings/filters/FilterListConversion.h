#pragma once

#include "engine/base/Log.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaTableAccess.h"

// The filter list of setFilters: entries 1..length of a table. A filter
// object is appended (retained); an object of another class is skipped with
// a log line, never cast; any other entry is skipped. False for a non-table.
inline bool luaval_to_filter_list(lua_State* L, int lo, cocos2d::extension::FilterList* ret)
{
    using namespace cocos2d::lua_table_access;
    if (!L || !ret || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    const size_t length = lua_objlen(L, lo);
    for (size_t i = 1; i <= length; ++i) {
        pushEntry(L, lo, static_cast<int>(i));
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            if (luaval_is_usertype(L, -1, "cc.Filter", 0)) {
                if (void* filter = tolua_tousertype(L, -1, nullptr))
                    ret->pushBack(static_cast<cocos2d::extension::Filter*>(filter));
            } else {
                cocos2d::log("-----setFilters: entry %d is not a filter, skipped----", static_cast<int>(i));
            }
        }
        lua_pop(L, 1);
    }
    return true;
}
