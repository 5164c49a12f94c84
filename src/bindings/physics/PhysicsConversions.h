#pragma once

// Conversions of the physics module's records, under the rules of the Lua
// host's conversions (script/conversions/LuaBasicConversions.h).
#include "lua.hpp"

namespace cocos2d {
struct PhysicsMaterial;
struct PhysicsContactData;
struct PhysicsRayCastInfo;
}  // namespace cocos2d

bool luaval_to_physics_material(lua_State* L, int lo, cocos2d::PhysicsMaterial* outValue,
                                const char* funcName = "");

void physics_material_to_luaval(lua_State* L, const cocos2d::PhysicsMaterial& value);
// Null data pushes nil.
void physics_contactdata_to_luaval(lua_State* L, const cocos2d::PhysicsContactData* data);
void physics_raycastinfo_to_luaval(lua_State* L, const cocos2d::PhysicsRayCastInfo& info);
