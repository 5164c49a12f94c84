/*
 * Encodes and decodes protocol-buffer scalars for Lua scripts. The pbwire functions work on plain
 * bytes; the pb_ functions check Lua arguments, convert doubles to exact bit patterns and call
 * them. Encoders hand their bytes to a write function given as argument 1, while varint decoders
 * take a string and a zero-based position and return the result with the next position. IOString
 * is a userdata buffer that collects bytes, and lua_register_pb publishes it all.
 */
#include "game/pb/ProtobufWire.h"

#include <cstring>

#include "game/pb/WireNumbers.h"
#include "script/conversions/LuaNumberRules.h"

extern "C" {
#include "lauxlib.h"
}

// Every Lua-callable function below keeps only trivially destructible locals:
// a Lua error raised inside them unwinds through these frames.

namespace pbwire {

// Seven bits go out per byte, lowest group first, with bit 7 set on all but the last: 300 gives
// 0xAC 0x02, and 0 gives one zero byte. `out` needs room for kMaxVarintBytes, since 64 bits fill
// ten groups.
size_t EncodeVarint(uint64_t value, uint8_t* out)
{
    size_t count = 0;
    while (value >= 0x80) {
        out[count++] = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[count++] = static_cast<uint8_t>(value);
    return count;
}

size_t ScanVarint(const uint8_t* data, size_t size, int64_t pos)
{
    // The sign is tested before the cast, which would turn a negative position into a huge one.
    // Returning 0 is unambiguous because a real varint has at least one byte.
    if (pos < 0 || static_cast<uint64_t>(pos) >= size)
        return 0;
    for (size_t at = static_cast<size_t>(pos); at < size; ++at) {
        if ((data[at] & 0x80) == 0)
            return at - static_cast<size_t>(pos) + 1;
    }
    return 0;
}

uint64_t DecodeVarint(const uint8_t* bytes, size_t length)
{
    uint64_t value = 0;
    // The second condition stops after the tenth byte, whose shift is 63; a shift of 70 would be
    // undefined. 0xAC 0x02 gives 44 + (2 << 7) = 300.
    for (size_t i = 0; i < length && i * 7 < 64; ++i)
        value |= uint64_t(bytes[i] & 0x7F) << (i * 7);
    return value;
}

// Interleaves signs so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1, 2, 3. The shift
// is done unsigned to avoid shifting a negative value; for -3, 0xFFFFFFFA ^ 0xFFFFFFFF is 5.
int32_t ZigZagEncode32(int32_t n)
{
    const uint32_t bits = static_cast<uint32_t>(n);
    const uint32_t sign = n < 0 ? 0xFFFFFFFFu : 0u;
    return static_cast<int32_t>((bits << 1) ^ sign);
}

int32_t ZigZagDecode32(int32_t n)
{
    const uint32_t bits = static_cast<uint32_t>(n);
    // The low bit holds the sign: 5 gives 2 ^ 0xFFFFFFFF, which is -3. An even input is xored with
    // 0 and just halved.
    return static_cast<int32_t>((bits >> 1) ^ (0u - (bits & 1u)));
}

uint64_t ZigZagEncode64(int64_t n)
{
    const uint64_t bits = static_cast<uint64_t>(n);
    const uint64_t sign = n < 0 ? ~uint64_t(0) : 0;
    return (bits << 1) ^ sign;
}

int64_t ZigZagDecode64(uint64_t n)
{
    return static_cast<int64_t>((n >> 1) ^ (uint64_t(0) - (n & 1)));
}

} // namespace pbwire

namespace {

using namespace pbwire;

struct IOString {
    uint32_t length;
    char content[kIOStringCapacity];
};
static_assert(sizeof(IOString) == 65540, "IOString is a 4-byte length and 65536 bytes");

// Positions and 32-bit arguments: the number's low 32 bits as a signed value.
int32_t CheckInt32(lua_State* L, int index)
{
    // 4294967295 arrives as -1, which the position checks then reject.
    return wire::NumberToInt32(luaL_checknumber(L, index));
}

// Shifting byte by byte makes the result independent of the host's byte order: 0x01020304 at width
// 4 is stored as 04 03 02 01.
void PutLittleEndian(uint8_t* out, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* in, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint64_t(in[i]) << (8 * i);
    return value;
}

// Calls write (argument 1) with the bytes as one string.
void CallWriter(lua_State* L, const uint8_t* bytes, size_t count)
{
    // Dropping the other arguments leaves the writer directly below the string, where lua_call
    // expects it. The call is unprotected, so an error in the writer reaches the script.
    lua_settop(L, 1);
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes), count);
    lua_call(L, 1, 0);
}

int pb_varint_encoder(lua_State* L)
{
    const uint64_t value = wire::NumberToUint64(luaL_checknumber(L, 2));
    uint8_t bytes[kMaxVarintBytes];
    CallWriter(L, bytes, EncodeVarint(value, bytes));
    return 0;
}

int pb_signed_varint_encoder(lua_State* L)
{
    // The casts keep all 64 bits, so this emits the same bytes as pb_varint_encoder; -1 takes ten
    // bytes in both. Signedness matters only when decoding.
    const int64_t value = wire::NumberToInt64(luaL_checknumber(L, 2));
    uint8_t bytes[kMaxVarintBytes];
    CallWriter(L, bytes, EncodeVarint(static_cast<uint64_t>(value), bytes));
    return 0;
}

// The varint at (s, pos) of a decoder's arguments.
struct VarintAt {
    // Points into the Lua string at argument 1, so it is valid only while that string stays on the
    // stack.
    const uint8_t* bytes; // its first byte
    size_t length;
    int32_t pos;
};

// Finds the varint at (s, pos) or raises "error data %s, len:%d".
VarintAt CheckVarint(lua_State* L)
{
    size_t size = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &size));
    const int32_t pos = CheckInt32(L, 2);
    const size_t length = ScanVarint(data, size, pos);
    // luaL_error does not return, so the result below is built only for a varint that was found.
    // The message starts at the bad position only if that lies inside the string.
    if (length == 0) {
        const bool inside = pos >= 0 && static_cast<size_t>(pos) < size;
        luaL_error(L, "error data %s, len:%d", inside ? reinterpret_cast<const char*>(data) + pos : "", -1);
    }
    return VarintAt{data + pos, length, pos};
}

// Pushes the offset after the varint, the decoders' second result.
int PushNextPosition(lua_State* L, const VarintAt& varint)
{
    lua_pushinteger(L, static_cast<lua_Integer>(varint.pos) + static_cast<lua_Integer>(varint.length));
    return 2;
}

int pb_read_tag(lua_State* L)
{
    // The tag is returned as its raw varint bytes, not as a decoded number.
    const VarintAt varint = CheckVarint(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(varint.bytes), varint.length);
    return PushNextPosition(L, varint);
}

int pb_varint_decoder(lua_State* L)
{
    const VarintAt varint = CheckVarint(L);
    lua_pushnumber(L, static_cast<lua_Number>(DecodeVarint(varint.bytes, varint.length)));
    return PushNextPosition(L, varint);
}

int pb_signed_varint_decoder(lua_State* L)
{
    const VarintAt varint = CheckVarint(L);
    // Ten bytes encoding all 64 bits set give -1 here but about 1.8e19 in pb_varint_decoder. Both
    // push a double, so magnitudes above 2^53 may be rounded.
    const int64_t value = static_cast<int64_t>(DecodeVarint(varint.bytes, varint.length));
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return PushNextPosition(L, varint);
}

// Byte width of a fixed-width format, or 0 for an unknown one.
int FormatWidth(int format)
{
    switch (format) {
    case 'I':
    case 'f':
    case 'i':
        return 4;
    case 'Q':
    case 'd':
    case 'q':
        return 8;
    default:
        return 0;
    }
}

int CheckFormat(lua_State* L, int index)
{
    // Only the low byte counts, so 329 is accepted as 'I' (73). Rejecting unknown formats here
    // lets the switches in pack and unpack go without a default.
    const int format = static_cast<uint8_t>(CheckInt32(L, index));
    if (FormatWidth(format) == 0)
        luaL_error(L, "Unknown, format");
    return format;
}

int pb_struct_pack(lua_State* L)
{
    const int format = CheckFormat(L, 2);
    const double number = luaL_checknumber(L, 3);
    uint64_t bits = 0;
    switch (format) {
    case 'I':
    // Both signs share the low 32 bits: -1 and 4294967295 each pack as FF FF FF FF.
    case 'i':
        bits = wire::NumberToLow32(number);
        break;
    case 'Q':
    case 'q':
        bits = wire::NumberToUint64(number);
        break;
    case 'd':
        std::memcpy(&bits, &number, sizeof number);
        break;
    case 'f': {
        const float single = cocos2d::lua_number_rules::toFloat(number);
        uint32_t singleBits = 0;
        std::memcpy(&singleBits, &single, sizeof single);
        bits = singleBits;
        break;
    }
    }
    uint8_t bytes[8];
    const int width = FormatWidth(format);
    PutLittleEndian(bytes, bits, width);
    CallWriter(L, bytes, static_cast<size_t>(width));
    return 0;
}

int pb_struct_unpack(lua_State* L)
{
    const int format = CheckFormat(L, 1);
    size_t size = 0;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 2, &size));
    const int32_t pos = CheckInt32(L, 3);
    const int width = FormatWidth(format);
    // The last valid start is size - width: with 8 bytes and width 4, position 4 is read and 5
    // raises the error.
    if (pos < 0 || static_cast<size_t>(pos) + static_cast<size_t>(width) > size)
        return luaL_error(L, "struct_unpack out of range: pos %d, len %d", static_cast<int>(pos), static_cast<int>(size));
    const uint64_t bits = GetLittleEndian(data + pos, width);
    switch (format) {
    case 'I':
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(bits)));
        break;
    case 'i':
        // FF FF FF FF becomes -1 here and 4294967295 for 'I', which is pushed as a double because
        // lua_Integer may be only 32 bits wide.
        lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int32_t>(static_cast<uint32_t>(bits))));
        break;
    case 'Q':
        lua_pushnumber(L, static_cast<lua_Number>(bits));
        break;
    case 'q':
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(bits)));
        break;
    case 'd': {
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        lua_pushnumber(L, value);
        break;
    }
    case 'f': {
        const uint32_t singleBits = static_cast<uint32_t>(bits);
        float value = 0;
        std::memcpy(&value, &singleBits, sizeof value);
        lua_pushnumber(L, value);
        break;
    }
    }
    return 1;
}

int pb_zig_zag_decode32(lua_State* L)
{
    lua_pushinteger(L, ZigZagDecode32(CheckInt32(L, 1)));
    return 1;
}

int pb_zig_zag_encode32(lua_State* L)
{
    // The result is pushed as signed, so encoding -2147483648 yields -1; pb_zig_zag_decode32 turns
    // that back into -2147483648.
    lua_pushinteger(L, ZigZagEncode32(CheckInt32(L, 1)));
    return 1;
}

int pb_zig_zag_decode64(lua_State* L)
{
    const uint64_t n = wire::NumberToUint64(luaL_checknumber(L, 1));
    lua_pushnumber(L, static_cast<lua_Number>(ZigZagDecode64(n)));
    return 1;
}

int pb_zig_zag_encode64(lua_State* L)
{
    const int64_t n = wire::NumberToInt64(luaL_checknumber(L, 1));
    lua_pushnumber(L, static_cast<lua_Number>(ZigZagEncode64(n)));
    return 1;
}

int pb_new_iostring(lua_State* L)
{
    IOString* io = static_cast<IOString*>(lua_newuserdata(L, sizeof(IOString)));
    // New userdata is uninitialised. Setting the length is enough, because reads of the content
    // stop there.
    io->length = 0;
    luaL_getmetatable(L, kIOStringTypeName);
    lua_setmetatable(L, -2);
    return 1;
}

IOString* CheckIOString(lua_State* L)
{
    return static_cast<IOString*>(luaL_checkudata(L, 1, kIOStringTypeName));
}

int iostring_tostring(lua_State* L)
{
    IOString* io = CheckIOString(L);
    lua_pushlstring(L, io->content, io->length);
    return 1;
}

int iostring_len(lua_State* L)
{
    lua_pushinteger(L, CheckIOString(L)->length);
    return 1;
}

int iostring_write(lua_State* L)
{
    IOString* io = CheckIOString(L);
    size_t size = 0;
    const char* bytes = luaL_checklstring(L, 2, &size);
    // Length never exceeds the maximum, so the subtraction cannot wrap. At length 65530 five more
    // bytes fit; six raise the error and leave the buffer unchanged.
    if (size > kIOStringMaxLength - io->length)
        return luaL_error(L, "Out of range");
    std::memcpy(io->content + io->length, bytes, size);
    io->length += static_cast<uint32_t>(size);
    return 0;
}

int iostring_sub(lua_State* L)
{
    IOString* io = CheckIOString(L);
    const int64_t first = wire::NumberToInt64(luaL_checknumber(L, 2));
    const int64_t last = wire::NumberToInt64(luaL_checknumber(L, 3));
    // Bounds are one-based and inclusive, unlike the decoders' positions: 2 to 4 of "hello" gives
    // "ell". An empty range is an error.
    if (!(1 <= first && first <= last && last <= static_cast<int64_t>(io->length)))
        return luaL_error(L, "Out of range");
    lua_pushlstring(L, io->content + first - 1, static_cast<size_t>(last - first + 1));
    return 1;
}

int iostring_clear(lua_State* L)
{
    CheckIOString(L)->length = 0;
    return 0;
}

const luaL_Reg kIOStringMethods[] = {
    {"__tostring", iostring_tostring},
    {"__len", iostring_len},
    {"write", iostring_write},
    {"sub", iostring_sub},
    {"clear", iostring_clear},
    {nullptr, nullptr},
};

const luaL_Reg kPbFunctions[] = {
    {"varint_encoder", pb_varint_encoder},
    {"signed_varint_encoder", pb_signed_varint_encoder},
    {"read_tag", pb_read_tag},
    {"struct_pack", pb_struct_pack},
    {"struct_unpack", pb_struct_unpack},
    {"varint_decoder", pb_varint_decoder},
    {"signed_varint_decoder", pb_signed_varint_decoder},
    {"zig_zag_decode32", pb_zig_zag_decode32},
    {"zig_zag_encode32", pb_zig_zag_encode32},
    {"zig_zag_decode64", pb_zig_zag_decode64},
    {"zig_zag_encode64", pb_zig_zag_encode64},
    {"new_iostring", pb_new_iostring},
    {nullptr, nullptr},
};

} // namespace

void lua_register_pb(lua_State* L)
{
    const int top = lua_gettop(L);
    luaL_newmetatable(L, kIOStringTypeName);
    lua_pushvalue(L, -1);
    // lua_setfield pops the copy pushed above, leaving the metatable on top, where luaL_register
    // with a null name adds the methods.
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kIOStringMethods);
    luaL_register(L, "pb", kPbFunctions);
    lua_settop(L, top);
}
