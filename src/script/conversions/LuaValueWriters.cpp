// Writers from engine values to Lua: each pushes exactly one new value.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/base/HandedCost.h"
#include "engine/base/Log.h"
#include "script/CollectorPacing.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaTableAccess.h"

using namespace cocos2d;
using namespace cocos2d::lua_table_access;

namespace {

// Pushes a new table with the numbers under the keys.
template <size_t N>
void pushKeyedNumbers(lua_State* L, const char* const (&keys)[N], const double (&numbers)[N])
{
    // Both arrays share N, so a key list and a number list of different lengths do not compile.
    lua_newtable(L);
    for (size_t k = 0; k < N; ++k)
        setNumber(L, keys[k], numbers[k]);
}

// The same names that luaval_to_affinetransform requires, so a pushed table can be read back.
const char* const kAffine[] = {"a", "b", "c", "d", "tx", "ty"};

// The string overload hands back the map's own key without a copy; the int overload has to return
// a new string. One template can then serve both map types.
const std::string& keyText(const std::string& key) { return key; }
std::string keyText(int key) { return std::to_string(key); }

// Pushes one Lua value for a Value of a pushable kind; false (nothing pushed)
// for none and byte, or when the stack has no room for deeper nesting.
bool pushValue(lua_State* L, const Value& value);

// A new table of the map's pushable values, each under its key as a string.
template <typename Map>
void pushStringKeyedValues(lua_State* L, const Map& map)
{
    lua_newtable(L);
    for (const auto& entry : map) {
        // Binding to a const reference extends the life of the temporary made for an int key, so
        // its bytes are still valid when they are pushed.
        const auto& key = keyText(entry.first); // the map's own key, or its text for int keys
        lua_pushlstring(L, key.data(), key.size());
        // A refused value pushes nothing, so only the key is on top and one pop restores the
        // table. The entry is then simply missing in Lua.
        if (pushValue(L, entry.second))
            lua_rawset(L, -3);
        else
            lua_pop(L, 1);
    }
}

void pushValueMap(lua_State* L, const ValueMap& map)
{
    pushStringKeyedValues(L, map);
}

void pushValueMapIntKey(lua_State* L, const ValueMapIntKey& map)
{
    pushStringKeyedValues(L, map);
}

void pushValueVector(lua_State* L, const ValueVector& vector)
{
    lua_newtable(L);
    int position = 1;
    for (const Value& element : vector) {
        // The position advances only after a successful push, so the Lua array has no holes: 1, an
        // empty Value and 3 become {1, 3}.
        if (pushValue(L, element))
            lua_rawseti(L, -2, position++);
    }
}

bool pushValue(lua_State* L, const Value& value)
{
    switch (value.getType()) {
    // A double holds 32-bit integers exactly, so pushing them as numbers loses nothing.
    case Value::Type::INTEGER: lua_pushnumber(L, value.asInt()); return true;
    case Value::Type::UNSIGNED: lua_pushnumber(L, value.asUnsignedInt()); return true;
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE: lua_pushnumber(L, value.asDouble()); return true;
    case Value::Type::BOOLEAN: lua_pushboolean(L, value.asBool()); return true;
    case Value::Type::STRING: {
        // The local string keeps the bytes alive until Lua has copied them, and the explicit
        // length preserves embedded zeros.
        const std::string text = value.asString();
        lua_pushlstring(L, text.data(), text.size());
        return true;
    }
    case Value::Type::VECTOR:
    case Value::Type::MAP:
    case Value::Type::INT_KEY_MAP:
        // A container needs its table, a key and a child.
        if (!lua_checkstack(L, 4))
            return false;
        // The push functions call back into pushValue for each child, so every nesting level makes
        // its own stack reservation before its table is created.
        if (value.getType() == Value::Type::VECTOR)
            pushValueVector(L, value.asValueVector());
        else if (value.getType() == Value::Type::MAP)
            pushValueMap(L, value.asValueMap());
        else
            pushValueMapIntKey(L, value.asIntKeyMap());
        return true;
    // The callers handle a refusal differently: containers drop the entry, while ccvalue_to_luaval
    // pushes nil.
    default:
        return false;
    }
}

}  // namespace

void vec2_to_luaval(lua_State* L, const Vec2& v)
{
    // A null state makes this and the writers below do nothing, so no value is pushed in that
    // case.
    if (L)
        pushKeyedNumbers(L, kXY, {v.x, v.y});
}

void vec3_to_luaval(lua_State* L, const Vec3& v)
{
    if (L)
        pushKeyedNumbers(L, kXYZ, {v.x, v.y, v.z});
}

void vec4_to_luaval(lua_State* L, const Vec4& v)
{
    if (L)
        pushKeyedNumbers(L, kXYZW, {v.x, v.y, v.z, v.w});
}

void quaternion_to_luaval(lua_State* L, const Quaternion& q)
{
    if (L)
        pushKeyedNumbers(L, kXYZW, {q.x, q.y, q.z, q.w});
}

void size_to_luaval(lua_State* L, const Size& s)
{
    if (L)
        pushKeyedNumbers(L, kSize, {s.width, s.height});
}

void rect_to_luaval(lua_State* L, const Rect& r)
{
    // The nested origin and size are flattened into the four keys that luaval_to_rect reads.
    if (L)
        pushKeyedNumbers(L, kRect, {r.origin.x, r.origin.y, r.size.width, r.size.height});
}

void color3b_to_luaval(lua_State* L, const Color3B& c)
{
    // The casts are needed because a conversion from an integer variable to double counts as
    // narrowing inside braces; the float members elsewhere widen without one.
    if (L)
        pushKeyedNumbers(L, kRGB, {double(c.r), double(c.g), double(c.b)});
}

void color4b_to_luaval(lua_State* L, const Color4B& c)
{
    if (L)
        pushKeyedNumbers(L, kRGBA, {double(c.r), double(c.g), double(c.b), double(c.a)});
}

void color4f_to_luaval(lua_State* L, const Color4F& c)
{
    if (L)
        pushKeyedNumbers(L, kRGBA, {c.r, c.g, c.b, c.a});
}

void blendfunc_to_luaval(lua_State* L, const BlendFunc& f)
{
    if (L)
        pushKeyedNumbers(L, kBlend, {double(f.src), double(f.dst)});
}

void affinetransform_to_luaval(lua_State* L, const AffineTransform& t)
{
    if (L)
        pushKeyedNumbers(L, kAffine, {t.a, t.b, t.c, t.d, t.tx, t.ty});
}

void mat4_to_luaval(lua_State* L, const Mat4& m)
{
    if (!L)
        return;
    lua_newtable(L);
    // m[0] goes to entry 1 and m[15] to entry 16, the order luaval_to_mat4 reads.
    for (int i = 0; i < 16; ++i) {
        lua_pushnumber(L, m.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void array_of_vec2_to_luaval(lua_State* L, const Vec2* points, int count)
{
    if (!L)
        return;
    lua_newtable(L);
    // A null pointer or a count of zero or less still gives a table, an empty one.
    for (int i = 0; points && i < count; ++i) {
        // Leaves the new point table on top, which the next call pops and stores.
        vec2_to_luaval(L, points[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void fontdefinition_to_luaval(lua_State* L, const FontDefinition& font)
{
    if (!L)
        return;
    // The keys match those of luaval_to_fontdefinition. Stroke colour and size are written even
    // when the stroke is off, although that reader applies them only when strokeEnabled is true.
    lua_newtable(L);
    setString(L, "fontName", font._fontName);
    setNumber(L, "fontSize", font._fontSize);
    setNumber(L, "fontAlignmentH", static_cast<int>(font._alignment));
    setNumber(L, "fontAlignmentV", static_cast<int>(font._vertAlignment));
    // setPushed stores the value on top under the key below it, so the writer has to push exactly
    // one value.
    setPushed(L, "fontFillColor", [&] { color3b_to_luaval(L, font._fontFillColor); });
    setPushed(L, "fontDimensions", [&] { size_to_luaval(L, font._dimensions); });
    setBoolean(L, "shadowEnabled", font._shadow._shadowEnabled);
    setPushed(L, "shadowOffset", [&] { size_to_luaval(L, font._shadow._shadowOffset); });
    setNumber(L, "shadowBlur", font._shadow._shadowBlur);
    setNumber(L, "shadowOpacity", font._shadow._shadowOpacity);
    setBoolean(L, "strokeEnabled", font._stroke._strokeEnabled);
    setPushed(L, "strokeColor", [&] { color3b_to_luaval(L, font._stroke._strokeColor); });
    setNumber(L, "strokeSize", font._stroke._strokeSize);
}

void std_vector_string_to_luaval(lua_State* L, const std::vector<std::string>& strings)
{
    if (!L)
        return;
    lua_newtable(L);
    int position = 1;
    for (const std::string& text : strings) {
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, -2, position++);
    }
}

void ccvalue_to_luaval(lua_State* L, const Value& value)
{
    // Nil stands in for a Value that cannot be pushed, so the caller finds one result on the stack
    // in either case.
    if (L && !pushValue(L, value))
        lua_pushnil(L);
}

void ccvaluemap_to_luaval(lua_State* L, const ValueMap& map)
{
    if (L)
        pushValueMap(L, map);
}

void ccvaluemapintkey_to_luaval(lua_State* L, const ValueMapIntKey& map)
{
    // Integer keys arrive in Lua as strings: the entry for 7 is found under "7", not under the
    // number 7.
    if (L)
        pushValueMapIntKey(L, map);
}

void ccvaluevector_to_luaval(lua_State* L, const ValueVector& vector)
{
    if (L)
        pushValueVector(L, vector);
}

void luaval_report_precondition(const char* file, int line, const char* function, const char* format, ...)
{
    cocos2d::log("lua: ERROR: File %s: Line: %d, Function: %s", file, line, function);
    // vsnprintf cuts a longer message to 1023 characters and still terminates it.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Passed as an argument and not as the format, so a percent sign in the finished message is
    // printed as it stands.
    cocos2d::log("%s", message);
}

void paced_string_to_luaval(lua_State* L, const char* bytes, size_t length)
{
    if (L == nullptr)
        return;
    // A null pointer gives the empty string whatever the length says; otherwise the length rules
    // and zero bytes are kept.
    lua_pushlstring(L, bytes ? bytes : "", bytes ? length : 0);
    // Called after the push, when the string is on the stack and a collector step cannot free it.
    cocos2d::stepCollectorForAllocation(L, cocos2d::handed_cost::ofText(bytes ? length : 0));
}

void paced_byte_table_to_luaval(lua_State* L, const unsigned char* bytes, size_t length)
{
    if (L == nullptr)
        return;
    // Lua's table calls take int sizes and positions, so the length is limited to INT_MAX before
    // the cast. Null bytes give an empty table.
    const int count = bytes ? static_cast<int>(std::min<size_t>(length, INT_MAX)) : 0;
    // Reserving the array part up front avoids repeated growth while the bytes are stored.
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushinteger(L, bytes[i]);
        lua_rawseti(L, -2, i + 1);
    }
    // The cost is based on the entries stored, not on the length passed in, so null bytes count as
    // 0.
    cocos2d::stepCollectorForAllocation(L, cocos2d::handed_cost::ofByteTable(static_cast<size_t>(count)));
}
