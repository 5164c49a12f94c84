// Binary packing for scripts: string.pack(fmt, ...) and string.unpack(s, fmt [, init]).
//
// Format letters (each may be followed by a decimal repeat count):
//   z  zero-terminated string          p  string after a 1-byte length
//   P  string after a 2-byte length    a  string after a 4-byte length
//   A  string without length (unpack: the count is the byte length)
//   f  float   d  double   n  Lua number (double)
//   c  signed char   b  unsigned char   h  short   H  unsigned short
//   i  int     I  unsigned int     l  long     L  unsigned long
//   <  little endian   >  big endian   =  native order
// Blanks and commas are ignored.
//
// `l`, `L` and the length of `a` are 4 bytes: the game's scripts and its server
// share the layout of the 32-bit client, so these widths must not follow the host.
#include "extensions/pack/lua_pack.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lua.hpp"
#include "script/conversions/LuaBasicConversions.h"

namespace {

// Counts come from scripts that may copy them out of server data.
constexpr uint32_t kMaxRepeatCount = 1u << 20;

bool hostIsBigEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

struct Directive {
    char code;
    uint32_t count;    // 1 when no count was written
    bool countWritten;
};

// Walks a format, skipping blanks and commas; raises a Lua error on unknown letters.
class FormatCursor {
public:
    FormatCursor(lua_State* L, const char* format, size_t length)
        : L_(L), pos_(format), end_(format + length) {}

    bool next(Directive* out)
    {
        while (pos_ < end_ && (*pos_ == ' ' || *pos_ == ','))
            ++pos_;
        if (pos_ == end_)
            return false;
        const char code = *pos_++;
        if (std::strchr("zpPaAfdncbhHiIlL<>=", code) == nullptr || code == '\0')
            luaL_error(L_, "bad character code: '%c'", code);
        out->code = code;
        out->count = 1;
        out->countWritten = false;
        if (pos_ < end_ && isDigit(*pos_)) {
            uint32_t count = 0;
            while (pos_ < end_ && isDigit(*pos_)) {
                count = count * 10 + static_cast<uint32_t>(*pos_++ - '0');
                if (count > kMaxRepeatCount)
                    luaL_error(L_, "repeat count too large (limit %d)", static_cast<int>(kMaxRepeatCount));
            }
            out->count = count;
            out->countWritten = true;
        }
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    lua_State* L_;
    const char* pos_;
    const char* end_;
};

// Byte order state shared by pack and unpack.
struct ByteOrder {
    bool big = hostIsBigEndian();

    // Returns true when `code` was an order letter (and applies it).
    bool apply(char code)
    {
        switch (code) {
        case '<': big = false; return true;
        case '>': big = true; return true;
        case '=': big = hostIsBigEndian(); return true;
        default: return false;
        }
    }
};

size_t numberWidth(char code)
{
    switch (code) {
    case 'c': case 'b': return 1;
    case 'h': case 'H': return 2;
    case 'i': case 'I': case 'l': case 'L': case 'f': return 4;
    case 'd': case 'n': return 8;
    default: return 0;
    }
}

bool isSignedInteger(char code) { return code == 'c' || code == 'h' || code == 'i' || code == 'l'; }

size_t lengthPrefixWidth(char code)
{
    switch (code) {
    case 'p': return 1;
    case 'P': return 2;
    case 'a': return 4;
    default: return 0;
    }
}

void encodeUnsigned(uint64_t value, size_t width, bool big, unsigned char* out)
{
    for (size_t k = 0; k < width; ++k) {
        const unsigned char byte = static_cast<unsigned char>(value >> (8 * k));
        out[big ? width - 1 - k : k] = byte;
    }
}

uint64_t decodeUnsigned(const unsigned char* in, size_t width, bool big)
{
    uint64_t value = 0;
    for (size_t k = 0; k < width; ++k)
        value |= static_cast<uint64_t>(in[big ? width - 1 - k : k]) << (8 * k);
    return value;
}

// Two's-complement bits of the truncated number; NaN and numbers outside the
// 64-bit range give 0 (a plain cast would be undefined there).
uint64_t integerBits(double number)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(number >= -kTwo63 && number < kTwo63))
        return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(number));
}

float toFloat(double number)
{
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

uint64_t numberBits(char code, double number)
{
    if (code == 'f') {
        const float f = toFloat(number);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    if (code == 'd' || code == 'n') {
        uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        return bits;
    }
    return integerBits(number);
}

double numberFromBits(char code, uint64_t bits)
{
    const size_t width = numberWidth(code);
    if (code == 'f') {
        const uint32_t narrow = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &narrow, sizeof f);
        return f;
    }
    if (code == 'd' || code == 'n') {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    if (isSignedInteger(code) && width < 8) {
        const uint64_t signBit = uint64_t{1} << (8 * width - 1);
        if (bits & signBit)
            return static_cast<double>(static_cast<int64_t>(bits | ~((signBit << 1) - 1)));
    }
    return static_cast<double>(bits);
}

void addEncoded(luaL_Buffer* buffer, uint64_t value, size_t width, bool big)
{
    unsigned char bytes[8];
    encodeUnsigned(value, width, big, bytes);
    luaL_addlstring(buffer, reinterpret_cast<const char*>(bytes), width);
}

// Past the last argument the stack holds the result's buffered pieces, so an
// argument beyond the count is reported as absent and never read from there.
void requireArgument(lua_State* L, int arg, int argCount, const char* expected)
{
    if (arg > argCount)
        luaL_argerror(L, arg, lua_pushfstring(L, "%s expected, got no value", expected));
}

int pack(lua_State* L)
{
    const int argCount = lua_gettop(L);
    size_t formatLength = 0;
    const char* format = luaL_checklstring(L, 1, &formatLength);
    FormatCursor cursor(L, format, formatLength);
    ByteOrder order;
    int arg = 2;
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    Directive d;
    while (cursor.next(&d)) {
        if (order.apply(d.code))
            continue;
        for (uint32_t n = 0; n < d.count; ++n, ++arg) {
            if (const size_t width = numberWidth(d.code)) {
                requireArgument(L, arg, argCount, "number");
                addEncoded(&buffer, numberBits(d.code, luaL_checknumber(L, arg)), width, order.big);
                continue;
            }
            requireArgument(L, arg, argCount, "string");
            size_t length = 0;
            const char* text = luaL_checklstring(L, arg, &length);
            if (const size_t prefix = lengthPrefixWidth(d.code)) {
                // A length that does not fit its prefix would desynchronise every reader.
                if (prefix < 8 && length >= (uint64_t{1} << (8 * prefix)))
                    luaL_argerror(L, arg, "string too long for its length prefix");
                addEncoded(&buffer, length, prefix, order.big);
            }
            luaL_addlstring(&buffer, text, length);
            if (d.code == 'z')
                luaL_addchar(&buffer, '\0');
        }
    }
    luaL_pushresult(&buffer);
    return 1;
}

class Unpacker {
public:
    Unpacker(lua_State* L, const char* data, size_t length, size_t pos)
        : L_(L), data_(reinterpret_cast<const unsigned char*>(data)), length_(length), pos_(pos) {}

    size_t position() const { return pos_; }
    int pushed() const { return pushed_; }

    // Each step returns false when the data ends before the value does.
    bool number(char code, bool big)
    {
        const size_t width = numberWidth(code);
        if (remaining() < width)
            return false;
        const uint64_t bits = decodeUnsigned(data_ + pos_, width, big);
        pos_ += width;
        room();
        lua_pushnumber(L_, numberFromBits(code, bits));
        return true;
    }

    bool fixedString(size_t length)
    {
        if (remaining() < length)
            return false;
        pushBytes(length);
        return true;
    }

    bool prefixedString(size_t prefixWidth, bool big)
    {
        if (remaining() < prefixWidth)
            return false;
        const uint64_t length = decodeUnsigned(data_ + pos_, prefixWidth, big);
        if (remaining() - prefixWidth < length)
            return false;
        pos_ += prefixWidth;
        pushBytes(static_cast<size_t>(length));
        return true;
    }

    // The last string may lack its terminator; it then ends with the data.
    bool zeroTerminated()
    {
        if (remaining() == 0)
            return false;
        const void* zero = std::memchr(data_ + pos_, 0, remaining());
        const size_t length = zero ? static_cast<const unsigned char*>(zero) - (data_ + pos_) : remaining();
        pushBytes(length);
        if (zero)
            ++pos_;
        return true;
    }

    void emptyString()
    {
        room();
        lua_pushliteral(L_, "");
    }

private:
    size_t remaining() const { return length_ - pos_; }

    void room()
    {
        luaL_checkstack(L_, 1, "too many results to unpack");
        ++pushed_;
    }

    void pushBytes(size_t length)
    {
        room();
        paced_string_to_luaval(L_, reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
    }

    lua_State* L_;
    const unsigned char* data_;
    size_t length_;
    size_t pos_;
    int pushed_ = 0;
};

bool unpackDirective(Unpacker& unpacker, const Directive& d, bool big)
{
    if (d.code == 'A') {
        if (d.countWritten && d.count == 0) {
            unpacker.emptyString();
            return true;
        }
        return unpacker.fixedString(d.count);
    }
    for (uint32_t n = 0; n < d.count; ++n) {
        bool complete;
        if (numberWidth(d.code))
            complete = unpacker.number(d.code, big);
        else if (d.code == 'z')
            complete = unpacker.zeroTerminated();
        else
            complete = unpacker.prefixedString(lengthPrefixWidth(d.code), big);
        if (!complete)
            return false;
    }
    return true;
}

int unpack(lua_State* L)
{
    size_t dataLength = 0;
    const char* data = luaL_checklstring(L, 1, &dataLength);
    size_t formatLength = 0;
    const char* format = luaL_checklstring(L, 2, &formatLength);
    const double init = luaL_optnumber(L, 3, 1);
    if (!(init >= 1 && init <= static_cast<double>(dataLength) + 1))
        luaL_argerror(L, 3, "initial position out of string");

    lua_settop(L, 3);
    lua_pushnil(L);  // slot of the next position, returned first
    FormatCursor cursor(L, format, formatLength);
    ByteOrder order;
    Unpacker unpacker(L, data, dataLength, static_cast<size_t>(init) - 1);
    Directive d;
    while (cursor.next(&d)) {
        if (order.apply(d.code))
            continue;
        if (!unpackDirective(unpacker, d, order.big))
            break;  // the data ended: return what was read so far
    }
    luaL_checkstack(L, 1, "too many results to unpack");
    lua_pushnumber(L, static_cast<double>(unpacker.position() + 1));
    lua_replace(L, 4);
    return unpacker.pushed() + 1;
}

}  // namespace

extern "C" int luaopen_pack(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    }
    lua_pushcfunction(L, pack);
    lua_setfield(L, -2, "pack");
    lua_pushcfunction(L, unpack);
    lua_setfield(L, -2, "unpack");
    lua_pop(L, 1);
    return 0;
}
