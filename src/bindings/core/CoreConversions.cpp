/*
 * Reads a label's font settings from a script table and builds tables from those settings and from
 * shader uniform and attribute descriptions. The reader fills a local copy and stores it only at
 * the end, passing glyph text through a store that outlives the configuration. The writers each
 * leave one new table on the stack, or push nothing when the state is null.
 */
#include "bindings/core/CoreConversions.h"

#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/2d/labels/TTFConfig.h"
#include "engine/renderer/GLProgramTypes.h"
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
    static std::mutex mutex;
    static std::unordered_set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    // A set keeps its elements in place when it grows, so earlier pointers stay valid. Inserting a
    // known text returns the existing element and hence the same pointer.
    return texts.insert(text).first->c_str();
}

}  // namespace

bool luaval_to_ttfconfig(lua_State* L, int lo, _ttfConfig* outValue, const char*)
{
    if (!L || !outValue || !isTableAt(L, lo))
        return false;
    // Each field read pushes a value, which would shift a negative index: with the table at slot
    // 3, -1 becomes 3 and still names the table after the push.
    lo = absoluteIndex(L, lo);
    // Runs read(index) with table[key] pushed.
    auto field = [&](const char* key, auto&& read) {
        pushField(L, lo, key);
        read(lua_gettop(L));
        lua_pop(L, 1);
    };
    // Members not read below keep the caller's values, but a missing key resets its member: a
    // table with only fontFilePath yields fontSize 0 and glyphs 1.
    TTFConfig config = *outValue;
    field("fontFilePath", [&](int v) { config.fontFilePath = lua_isstring(L, v) ? textOf(L, v) : std::string(); });
    // lua_isnumber also accepts numeric strings, so "24" gives 24.
    field("fontSize", [&](int v) { config.fontSize = lua_isnumber(L, v) ? toInt32(lua_tonumber(L, v)) : 0; });
    field("glyphs", [&](int v) {
        config.glyphs = static_cast<GlyphCollection>(lua_isnumber(L, v) ? toInt32(lua_tonumber(L, v)) : 1);
    });
    field("customGlyphs",
          [&](int v) { config.customGlyphs = keptGlyphText(lua_isstring(L, v) ? textOf(L, v) : std::string()); });
    // Only a real boolean true enables this; 1 or "true" gives false.
    field("distanceFieldEnabled", [&](int v) { config.distanceFieldEnabled = lua_isboolean(L, v) && lua_toboolean(L, v); });
    field("outlineSize", [&](int v) { config.outlineSize = lua_isnumber(L, v) ? toInt32(lua_tonumber(L, v)) : 0; });
    *outValue = config;
    return true;
}

void ttfconfig_to_luaval(lua_State* L, const _ttfConfig& config)
{
    if (!L)
        return;
    lua_newtable(L);
    setString(L, "fontFilePath", config.fontFilePath);
    setNumber(L, "fontSize", config.fontSize);
    setNumber(L, "glyphs", static_cast<int>(config.glyphs));
    // A null pointer is written as empty text, so setString is not handed null.
    setString(L, "customGlyphs", config.customGlyphs ? config.customGlyphs : "");
    setBoolean(L, "distanceFieldEnabled", config.distanceFieldEnabled);
    setNumber(L, "outlineSize", config.outlineSize);
}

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
    setNumber(L, "index", attrib.index);
    setNumber(L, "size", attrib.size);
    setNumber(L, "type", attrib.type);
    setString(L, "name", attrib.name);
}
