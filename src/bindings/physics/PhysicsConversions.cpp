/*
 * Turns the physics engine's records into Lua tables, and reads a material back from one. The
 * pushing functions do nothing on a null state and otherwise leave one new value on top of the
 * stack, each field being set on the table just made.
 */
#include "bindings/physics/PhysicsConversions.h"

#include <algorithm>

#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsRayCastInfo.h"
#include "engine/physics/PhysicsShape.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaNumberRules.h"
#include "script/conversions/LuaTableAccess.h"

using namespace cocos2d;
using namespace cocos2d::lua_number_rules;
using namespace cocos2d::lua_table_access;

bool luaval_to_physics_material(lua_State* L, int lo, PhysicsMaterial* outValue, const char*)
{
    if (!L || !outValue || !isTableAt(L, lo))
        return false;
    // Reading a field pushes onto the stack, so a relative index such as -1 would then name the
    // pushed value instead of the table.
    lo = absoluteIndex(L, lo);
    const float density = toFloat(numberField(L, lo, "density"));
    const float restitution = toFloat(numberField(L, lo, "restitution"));
    const float friction = toFloat(numberField(L, lo, "friction"));
    *outValue = PhysicsMaterial(density, restitution, friction);
    return true;
}

void physics_material_to_luaval(lua_State* L, const PhysicsMaterial& material)
{
    if (!L)
        return;
    lua_newtable(L);
    setNumber(L, "density", material.density);
    setNumber(L, "restitution", material.restitution);
    setNumber(L, "friction", material.friction);
}

void physics_contactdata_to_luaval(lua_State* L, const PhysicsContactData* data)
{
    if (!L)
        return;
    if (!data) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    // Keeps the count within the record's array: -1 becomes 0, and a count above POINT_MAX becomes
    // POINT_MAX.
    const int count = std::max(0, std::min(data->count, PhysicsContactData::POINT_MAX));
    setPushed(L, "points", [&] { array_of_vec2_to_luaval(L, data->points, count); });
    setPushed(L, "normal", [&] { vec2_to_luaval(L, data->normal); });
    setNumber(L, "POINT_MAX", PhysicsContactData::POINT_MAX);
}

void physics_raycastinfo_to_luaval(lua_State* L, const PhysicsRayCastInfo& info)
{
    if (!L)
        return;
    lua_newtable(L);
    setPushed(L, "shape", [&] { object_to_luaval<PhysicsShape>(L, "cc.PhysicsShape", info.shape); });
    setPushed(L, "start", [&] { vec2_to_luaval(L, info.start); });
    // Named "ended" because `end` is a reserved word in Lua, and info.end would not compile in a
    // script.
    setPushed(L, "ended", [&] { vec2_to_luaval(L, info.end); });
    setPushed(L, "contact", [&] { vec2_to_luaval(L, info.contact); });
    setPushed(L, "normal", [&] { vec2_to_luaval(L, info.normal); });
    setNumber(L, "fraction", info.fraction);
}
