#pragma once

// Conversions of the 3D module's records, under the rules of the Lua host's
// conversions (script/conversions/LuaBasicConversions.h).
#include "lua.hpp"

namespace cocos2d {
struct MeshVertexAttrib;
}  // namespace cocos2d

void mesh_vertex_attrib_to_luaval(lua_State* L, const cocos2d::MeshVertexAttrib& value);
