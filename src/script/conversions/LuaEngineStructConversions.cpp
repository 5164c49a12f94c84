// Conversions of the physics, label and renderer records.
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "engine/2d/labels/TTFConfig.h"
#include "engine/3d/MeshVertexAttrib.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsRayCastInfo.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/renderer/GLProgramTypes.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaNumberRules.h"
#include "script/conversions/LuaTableAccess.h"

using namespace cocos2d;
using namespace cocos2d::lua_number_rules;
using namespace cocos2d::lua_table_access;

namespace {

// The engine keeps custom glyph texts as plain pointers, so each distinct text
// is kept here for the whole run (scripts use a handful of glyph sets).
const char* keptGlyphText(const std::string& text)
{
    // Insert returns the element already present for a repeated text, so equal texts share one
    // pointer. Elements of an unordered_set stay in place when it rehashes, and none is erased
    // here, so pointers handed out earlier remain valid. The lock covers both lookup and
    // insertion.
    static std::mutex mutex;
    static std::unordered_set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(text).first->c_str();
}

}  // namespace

bool luaval_to_physics_material(lua_State* L, int lo, PhysicsMaterial* outValue, const char*)
{
    if (!L || !outValue || !isTableAt(L, lo))
        return false;
    // The reads below push values, which would shift a relative index: with -1 for the table, -1
    // names the pushed value after one push.
    lo = absoluteIndex(L, lo);
    // A table {density = 2, friction = 0.5} gives restitution 0, as absent keys do not fall back
    // to the material's previous values.
    const float density = toFloat(numberField(L, lo, "density"));
    const float restitution = toFloat(numberField(L, lo, "restitution"));
    const float friction = toFloat(numberField(L, lo, "friction"));
    *outValue = PhysicsMaterial(density, restitution, friction);
    return true;
}

bool luaval_to_ttfconfig(lua_State* L, int lo, _ttfConfig* outValue, const char*)
{
    if (!L || !outValue || !isTableAt(L, lo))
        return false;
    lo = absoluteIndex(L, lo);
    // Runs read(index) with table[key] pushed.
    auto field = [&](const char* key, auto&& read) {
        // The reader gets the absolute index of the pushed value and must leave the stack
        // balanced, since the single pop removes whatever is on top.
        pushField(L, lo, key);
        read(lua_gettop(L));
        lua_pop(L, 1);
    };
    // Works on a copy, so members other than the six keys keep the caller's values. The six are
    // overwritten even when their key is absent.
    TTFConfig config = *outValue;
    // lua_isstring also accepts numbers, so a numeric path becomes its text; other kinds give an
    // empty path.
    field("fontFilePath", [&](int v) { config.fontFilePath = lua_isstring(L, v) ? textOf(L, v) : std::string(); });
    // lua_isnumber accepts numeric strings as well: "24" gives 24, while "big" gives 0.
    field("fontSize", [&](int v) { config.fontSize = lua_isnumber(L, v) ? toInt32(lua_tonumber(L, v)) : 0; });
    field("glyphs", [&](int v) {
        // The fallback here is 1, not the 0 of the other numeric fields.
        config.glyphs = static_cast<GlyphCollection>(lua_isnumber(L, v) ? toInt32(lua_tonumber(L, v)) : 1);
    });
    // The config holds a bare pointer and the string read here is a temporary, hence the kept
    // copy. An absent key yields a pointer to an empty text, not null.
    field("customGlyphs",
          [&](int v) { config.customGlyphs = keptGlyphText(lua_isstring(L, v) ? textOf(L, v) : std::string()); });
    // Accepts real booleans alone: 1 or "true" gives false, although Lua treats both as true.
    field("distanceFieldEnabled", [&](int v) { config.distanceFieldEnabled = lua_isboolean(L, v) && lua_toboolean(L, v); });
    field("outlineSize", [&](int v) { config.outlineSize = lua_isnumber(L, v) ? toInt32(lua_tonumber(L, v)) : 0; });
    *outValue = config;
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
    // Pushing nil keeps the stack effect at one value, so the caller's result count holds.
    if (!data) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    // Bounds the count to 0..POINT_MAX before it drives the read of the points: -1 becomes 0, and
    // anything above POINT_MAX becomes POINT_MAX.
    const int count = std::max(0, std::min(data->count, PhysicsContactData::POINT_MAX));
    setPushed(L, "points", [&] { array_of_vec2_to_luaval(L, data->points, count); });
    setPushed(L, "normal", [&] { vec2_to_luaval(L, data->normal); });
    // This is the capacity, not the number of points in this contact.
    setNumber(L, "POINT_MAX", PhysicsContactData::POINT_MAX);
}

void physics_raycastinfo_to_luaval(lua_State* L, const PhysicsRayCastInfo& info)
{
    if (!L)
        return;
    lua_newtable(L);
    // The shape is pushed without a retain, so this table does not keep it alive. A null shape
    // pushes nil, and a nil field in Lua reads as absent.
    setPushed(L, "shape", [&] { object_to_luaval<PhysicsShape>(L, "cc.PhysicsShape", info.shape); });
    setPushed(L, "start", [&] { vec2_to_luaval(L, info.start); });
    // The key differs from the member because end is a reserved word in Lua, where info.end would
    // not parse.
    setPushed(L, "ended", [&] { vec2_to_luaval(L, info.end); });
    setPushed(L, "contact", [&] { vec2_to_luaval(L, info.contact); });
    setPushed(L, "normal", [&] { vec2_to_luaval(L, info.normal); });
    setNumber(L, "fraction", info.fraction);
}

void ttfconfig_to_luaval(lua_State* L, const _ttfConfig& config)
{
    if (!L)
        return;
    lua_newtable(L);
    setString(L, "fontFilePath", config.fontFilePath);
    setNumber(L, "fontSize", config.fontSize);
    // Written as the plain integer that luaval_to_ttfconfig casts back to the enum.
    setNumber(L, "glyphs", static_cast<int>(config.glyphs));
    // Null becomes an empty text, so reading this table back gives a non-null pointer to an empty
    // string.
    setString(L, "customGlyphs", config.customGlyphs ? config.customGlyphs : "");
    setBoolean(L, "distanceFieldEnabled", config.distanceFieldEnabled);
    setNumber(L, "outlineSize", config.outlineSize);
}

void mesh_vertex_attrib_to_luaval(lua_State* L, const MeshVertexAttrib& attrib)
{
    if (!L)
        return;
    lua_newtable(L);
    setNumber(L, "size", attrib.size);
    setNumber(L, "type", attrib.type);
    setNumber(L, "vertexAttrib", attrib.vertexAttrib);
    setNumber(L, "attribSizeBytes", attrib.attribSizeBytes);
}

// Pushes a snapshot: later changes to the uniform do not reach the table, nor the other way round.
void uniform_to_luaval(lua_State* L, const Uniform& uniform)
{
    if (!L)
        return;
    lua_newtable(L);
    setNumber(L, "location", uniform.location);
    setNumber(L, "size", uniform.size);
    setNumber(L, "type", uniform.type);
    setString(L, "name", uniform.name);
}

void vertexattrib_to_luaval(lua_State* L, const VertexAttrib& attrib)
{
    if (!L)
        return;
    lua_newtable(L);
    // Same layout as the uniform table, except that the position is under "index" instead of
    // "location".
    setNumber(L, "index", attrib.index);
    setNumber(L, "size", attrib.size);
    setNumber(L, "type", attrib.type);
    setString(L, "name", attrib.name);
}
