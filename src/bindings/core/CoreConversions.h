#pragma once

// Conversions of the labels' TTF configuration and of the GL programs'
// uniform and attribute descriptions, under the rules of the Lua host's
// conversions (script/conversions/LuaBasicConversions.h).
#include "lua.hpp"

namespace cocos2d {
struct _ttfConfig;
struct Uniform;
struct VertexAttrib;
}  // namespace cocos2d

// The custom glyph text is kept by the conversions for the whole run, so the
// configuration's plain pointer never dangles.
bool luaval_to_ttfconfig(lua_State* L, int lo, cocos2d::_ttfConfig* outValue, const char* funcName = "");

void ttfconfig_to_luaval(lua_State* L, const cocos2d::_ttfConfig& value);
void uniform_to_luaval(lua_State* L, const cocos2d::Uniform& value);
void vertexattrib_to_luaval(lua_State* L, const cocos2d::VertexAttrib& value);
