#pragma once
// The older labels (deprecated_labels.bindings) hand their strings back
// whole, embedded zero bytes included.

#include <string>

#include "lua.hpp"

inline void label_string_to_luaval(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}
