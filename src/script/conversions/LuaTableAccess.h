#pragma once

// Small stack helpers shared by the conversion sources. Every helper leaves the
// stack balanced.
#include <string>

#include "lua.hpp"

namespace cocos2d {
namespace lua_table_access {

// Field names of the keyed tables that readers and writers share.
inline constexpr const char* kXY[] = {"x", "y"};
inline constexpr const char* kXYZ[] = {"x", "y", "z"};
inline constexpr const char* kXYZW[] = {"x", "y", "z", "w"};
inline constexpr const char* kSize[] = {"width", "height"};
inline constexpr const char* kRect[] = {"x", "y", "width", "height"};
inline constexpr const char* kRGB[] = {"r", "g", "b"};
inline constexpr const char* kRGBA[] = {"r", "g", "b", "a"};
inline constexpr const char* kBlend[] = {"src", "dst"};

inline bool isPseudoIndex(int index) { return index <= LUA_REGISTRYINDEX; }

// Readers push while they read, so relative indices are pinned first.
inline int absoluteIndex(lua_State* L, int index)
{
    return (index > 0 || isPseudoIndex(index)) ? index : lua_gettop(L) + index + 1;
}

// True when the index names a value on the stack (not beyond its top).
inline bool isOnStack(lua_State* L, int index)
{
    if (isPseudoIndex(index))
        return true;
    const int top = lua_gettop(L);
    return index > 0 ? index <= top : (index != 0 && -index <= top);
}

inline bool isTableAt(lua_State* L, int index) { return isOnStack(L, index) && lua_istable(L, index); }

// Pushes table[key] (ordinary read, metamethods honoured); returns its type.
inline int pushField(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_gettable(L, table);
    return lua_type(L, -1);
}

inline int pushEntry(lua_State* L, int table, int position)
{
    lua_pushinteger(L, position);
    lua_gettable(L, table);
    return lua_type(L, -1);
}

// True when reads of the table may run an __index metamethod.
inline bool hasMetatable(lua_State* L, int table)
{
    if (!lua_getmetatable(L, table))
        return false;
    lua_pop(L, 1);
    return true;
}

// A missing field is 0; a numeric string its number; anything else 0. A table
// without a metatable is read raw, which gives the same value faster.
inline double numberField(lua_State* L, int table, const char* key, bool raw = false)
{
    lua_pushstring(L, key);
    if (raw)
        lua_rawget(L, table);
    else
        lua_gettable(L, table);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The text of a string, or of a number as tostring writes it. The number is
// converted on a copy so that the original slot (perhaps a table key being
// walked) keeps its type.
inline std::string textOf(lua_State* L, int index)
{
    size_t length = 0;
    if (lua_type(L, index) == LUA_TSTRING) {
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    lua_pushvalue(L, index);
    const char* text = lua_tolstring(L, -1, &length);
    std::string result = text ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    return result;
}

inline void setNumber(lua_State* L, const char* key, double value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

inline void setBoolean(lua_State* L, const char* key, bool value)
{
    lua_pushstring(L, key);
    lua_pushboolean(L, value);
    lua_rawset(L, -3);
}

inline void setString(lua_State* L, const char* key, const std::string& value)
{
    lua_pushstring(L, key);
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
}

// table[key] = the value the writer pushes.
template <typename Writer>
void setPushed(lua_State* L, const char* key, Writer&& writer)
{
    lua_pushstring(L, key);
    writer();
    lua_rawset(L, -3);
}

}  // namespace lua_table_access
}  // namespace cocos2d
