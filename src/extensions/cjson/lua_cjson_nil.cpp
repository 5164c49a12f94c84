#include "extensions/cjson/lua_cjson_nil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "script/CollectorPacing.h"
#include "script/conversions/LuaBasicConversions.h"

extern "C" int luaopen_cjson_safe(lua_State* L);

namespace {

// The instance's setting lives in a userdata shared, as upvalue 1, by its
// decode and decode_lua_nil.
int* flagOf(lua_State* L)
{
    return static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
}

bool isJsonNull(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == nullptr;
}

// Removes every JSON null from the freshly decoded table at `index` and the
// tables inside it. The decoder bounds the nesting depth (1000 by default).
void dropNulls(lua_State* L, int index)
{
    luaL_checkstack(L, 4, "JSON nesting");
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (isJsonNull(L, -1)) {
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, index); // clearing a present key keeps lua_next valid
        } else if (lua_type(L, -1) == LUA_TTABLE) {
            dropNulls(L, lua_gettop(L));
        }
        lua_pop(L, 1);
    }
}

int protectedDecode(lua_State* L)
{
    luaL_argcheck(L, lua_gettop(L) == 1, 1, "expected 1 argument");
    lua_pushvalue(L, lua_upvalueindex(2)); // the library's protected decode
    lua_insert(L, 1);
    // The library fills an array at one allocation check: the collector
    // hears of what the result took.
    const int kilobytesBefore = lua_gc(L, LUA_GCCOUNT, 0);
    lua_call(L, 1, LUA_MULTRET);
    const int kilobytesAfter = lua_gc(L, LUA_GCCOUNT, 0);
    if (kilobytesAfter > kilobytesBefore)
        cocos2d::stepCollectorForAllocation(L, static_cast<size_t>(kilobytesAfter - kilobytesBefore) * 1024);
    if (*flagOf(L) && !lua_isnil(L, 1)) {
        if (isJsonNull(L, 1)) {
            lua_pushnil(L);
            lua_replace(L, 1);
        } else if (lua_type(L, 1) == LUA_TTABLE) {
            dropNulls(L, 1);
        }
    }
    return lua_gettop(L);
}

int decodeLuaNil(lua_State* L)
{
    static const char* const kOptions[] = {"off", "on", nullptr};
    luaL_argcheck(L, lua_gettop(L) <= 1, 2, "found too many arguments");
    int* flag = flagOf(L);
    if (!lua_isnoneornil(L, 1)) {
        if (lua_type(L, 1) == LUA_TBOOLEAN)
            *flag = lua_toboolean(L, 1);
        else
            *flag = luaL_checkoption(L, 1, nullptr, kOptions);
    }
    lua_pushboolean(L, *flag);
    return 1;
}

// ---- the length of an encoded value ---------------------------------------------------

// The count runs twice at most: first with what bounds each string and
// number from above (no byte read, nothing formatted), which settles every
// value well under the bound; only a value that may pass it is counted
// exactly, escapes and digits included.
struct EncodeCount
{
    const JsonEncodeSettings& settings;
    size_t limit;
    bool exact;
    size_t length = 0;
    bool unknown = false; // too deep for the Lua stack: the encoder decides

    bool done() const { return length > limit || unknown; }
    void add(size_t bytes) { length = bytes > limit - std::min(length, limit) ? limit + 1 : length + bytes; }
};

// The escapes lua-cjson writes: \uXXXX for control characters and DEL, two
// characters for \b \t \n \f \r, '"', '/' and '\'.
size_t escapedExtra(unsigned char c)
{
    if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '"' || c == '/' || c == '\\')
        return 1;
    if (c < 0x20 || c == 0x7F)
        return 5;
    return 0;
}

size_t stringLength(lua_State* L, int index, const EncodeCount& count)
{
    size_t size = 0;
    const char* bytes = lua_tolstring(L, index, &size);
    if (!count.exact)
        return size > (count.limit - 2) / 6 ? count.limit + 1 : size * 6 + 2;
    size_t length = size + 2;
    for (size_t i = 0; i < size && length <= count.limit; ++i)
        length += escapedExtra(static_cast<unsigned char>(bytes[i]));
    return length;
}

size_t numberLength(double number, const EncodeCount& count)
{
    if (!std::isfinite(number))
        return 4; // refused, or written as null
    // Sign, point, 'e', exponent sign and three digits beside the digits.
    if (!count.exact)
        return static_cast<size_t>(count.settings.numberPrecision) + 7;
    char text[64];
    const int written = std::snprintf(text, sizeof text, "%.*g", count.settings.numberPrecision, number);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

bool isArrayIndex(lua_State* L, int index, double* value)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    *value = lua_tonumber(L, index);
    return *value >= 1 && std::floor(*value) == *value;
}

void countValue(lua_State* L, int index, int depth, EncodeCount& count);

void countTable(lua_State* L, int index, int depth, EncodeCount& count)
{
    if (depth > count.settings.maxDepth)
        return; // refused as nested too deep
    if (!lua_checkstack(L, 4)) {
        count.unknown = true;
        return;
    }
    // As the encoder: an array when every key is a whole number from 1 up.
    double largest = 0;
    double items = 0;
    bool array = true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pop(L, 1);
        double key = 0;
        if (array && isArrayIndex(L, -1, &key)) {
            largest = std::max(largest, key);
            ++items;
        } else {
            array = false;
        }
    }
    const int ratio = count.settings.sparseRatio;
    if (array && ratio > 0 && largest > items * ratio && largest > count.settings.sparseSafe) {
        if (!count.settings.sparseConvert)
            return; // refused as excessively sparse
        array = false;
    }
    if (array && largest > 0) {
        // Brackets, commas, and null for every hole.
        const double frame = 2 + (largest - 1) + 4 * (largest - items);
        count.add(frame > static_cast<double>(count.limit) ? count.limit + 1 : static_cast<size_t>(frame));
        lua_pushnil(L);
        while (!count.done() && lua_next(L, index) != 0) {
            countValue(L, lua_gettop(L), depth, count);
            lua_pop(L, 1);
            if (count.done())
                lua_pop(L, 1); // the key: the count is over
        }
        return;
    }
    count.add(2); // braces
    bool first = true;
    lua_pushnil(L);
    while (!count.done() && lua_next(L, index) != 0) {
        count.add(first ? 1 : 2); // the colon, and the comma before
        first = false;
        if (lua_type(L, -2) == LUA_TSTRING) {
            lua_pushvalue(L, -2); // measured on a copy: lua_next needs the key as it is
            count.add(stringLength(L, -1, count));
            lua_pop(L, 1);
        } else if (lua_type(L, -2) == LUA_TNUMBER) {
            count.add(numberLength(lua_tonumber(L, -2), count) + 2);
        }
        countValue(L, lua_gettop(L), depth, count);
        lua_pop(L, 1);
        if (count.done())
            lua_pop(L, 1); // the key: the count is over
    }
}

void countValue(lua_State* L, int index, int depth, EncodeCount& count)
{
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        count.add(stringLength(L, index, count));
        break;
    case LUA_TNUMBER:
        count.add(numberLength(lua_tonumber(L, index), count));
        break;
    case LUA_TBOOLEAN:
        count.add(lua_toboolean(L, index) ? 4 : 5);
        break;
    case LUA_TNIL:
        count.add(4);
        break;
    case LUA_TLIGHTUSERDATA:
        if (lua_touserdata(L, index) == nullptr)
            count.add(4);
        break;
    case LUA_TTABLE:
        countTable(L, index, depth + 1, count);
        break;
    default:
        break; // refused by the encoder
    }
}

size_t countEncoded(lua_State* L, int index, const JsonEncodeSettings& settings, size_t limit, bool exact)
{
    const int top = lua_gettop(L);
    EncodeCount count{settings, limit, exact};
    countValue(L, index > 0 ? index : top + index + 1, 0, count);
    lua_settop(L, top);
    return count.unknown ? 0 : count.length;
}

// The instance's settings, asked of its own option functions (upvalues 2
// to 4 of encode), each called without an argument to read.
JsonEncodeSettings instanceSettings(lua_State* L)
{
    JsonEncodeSettings settings;
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_call(L, 0, 3);
    settings.sparseConvert = lua_toboolean(L, -3) != 0;
    settings.sparseRatio = static_cast<int>(lua_tointeger(L, -2));
    settings.sparseSafe = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 3);
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_call(L, 0, 1);
    settings.maxDepth = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(4));
    lua_call(L, 0, 1);
    settings.numberPrecision = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return settings;
}

int protectedEncode(lua_State* L)
{
    luaL_argcheck(L, lua_gettop(L) == 1, 1, "expected 1 argument");
    constexpr size_t kLimit = kMaxLuaValueBytes;
    const JsonEncodeSettings settings = instanceSettings(L);
    if (countEncoded(L, 1, settings, kLimit, false) > kLimit && jsonEncodedLength(L, 1, settings, kLimit) > kLimit) {
        lua_pushnil(L);
        lua_pushfstring(L, "Cannot serialise, excessive output (over %d bytes)", static_cast<int>(kLimit));
        return 2;
    }
    lua_pushvalue(L, lua_upvalueindex(1)); // the library's protected encode
    lua_insert(L, 1);
    lua_call(L, 1, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

size_t jsonEncodedLength(lua_State* L, int index, const JsonEncodeSettings& settings, size_t limit)
{
    return countEncoded(L, index, settings, limit, true);
}

int luaopen_cjson_with_lua_nil(lua_State* L)
{
    luaopen_cjson_safe(L);
    const int module = lua_gettop(L);

    int* flag = static_cast<int*>(lua_newuserdata(L, sizeof(int)));
    *flag = 1;
    const int flagIndex = lua_gettop(L);

    lua_pushvalue(L, flagIndex);
    lua_getfield(L, module, "decode");
    lua_pushcclosure(L, protectedDecode, 2);
    lua_setfield(L, module, "decode");

    lua_getfield(L, module, "encode");
    lua_getfield(L, module, "encode_sparse_array");
    lua_getfield(L, module, "encode_max_depth");
    lua_getfield(L, module, "encode_number_precision");
    lua_pushcclosure(L, protectedEncode, 4);
    lua_setfield(L, module, "encode");

    lua_pushvalue(L, flagIndex);
    lua_pushcclosure(L, decodeLuaNil, 1);
    lua_setfield(L, module, "decode_lua_nil");

    lua_pushcfunction(L, luaopen_cjson_with_lua_nil);
    lua_setfield(L, module, "new");

    lua_pushliteral(L, "2.1devel");
    lua_setfield(L, module, "_VERSION");

    lua_settop(L, module);
    return 1;
}
