#pragma once

#include "engine/base/Log.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "script/BindingSupport.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaTableAccess.h"

// The filter list of setFilters (the binding `cName`): entries 1..length of
// a table. A filter object is appended (retained); an object of another
// class is skipped with a log line, never cast; any other entry is skipped;
// a freed object raises "invalid 'cobj' in function '<cName>' (entry <n>)".
// False for a non-table.
inline bool luaval_to_filter_list(lua_State* L, int lo, cocos2d::extension::FilterList* ret, const char* cName)
{
    using namespace cocos2d::lua_table_access;
    if (!L || !ret || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    const size_t length = lua_objlen(L, lo);
    for (size_t i = 1; i <= length; ++i) {
        pushEntry(L, lo, static_cast<int>(i));
        if (luaval_is_freed_object(L, -1)) {
            ret->clear(); // the error does not return
            binding_support::raiseInvalidEntry(L, cName, static_cast<int>(i));
        }
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            cocos2d::extension::Filter* filter = nullptr;
            if (binding_support::readObject(L, -1, "cc.Filter", &filter, cName, binding_support::NilObject::Quiet)) {
                if (filter != nullptr)
                    ret->pushBack(filter);
            } else {
                cocos2d::log("-----setFilters: entry %d is not a filter, skipped----", static_cast<int>(i));
            }
        }
        lua_pop(L, 1);
    }
    return true;
}
