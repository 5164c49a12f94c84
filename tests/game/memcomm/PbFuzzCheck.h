#pragma once

// Shared by the pb decoder fuzzer and the replay of its seed corpus: runs the
// Lua-facing decoders of the pb module at every position of one input and
// checks each result (or error) against plainly written reference decoders.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "PbLuaState.h"

namespace pbcheck {

// Length of the varint at pos, 0 when it is not whole inside the data.
inline size_t ReferenceVarintLength(const uint8_t* data, size_t size, long pos)
{
    if (pos < 0 || size_t(pos) >= size)
        return 0;
    for (size_t at = size_t(pos); at < size; ++at)
        if (data[at] < 0x80)
            return at - size_t(pos) + 1;
    return 0;
}

inline uint64_t ReferenceVarintValue(const uint8_t* bytes, size_t length)
{
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i)
        if (i * 7 < 64)
            value += uint64_t(bytes[i] % 128) << (i * 7);
    return value;
}

inline bool SameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

class DecoderCheck {
public:
    // "" when every decoder agreed with the reference.
    std::string Run(const uint8_t* data, size_t size)
    {
        input_.assign(reinterpret_cast<const char*>(data), size);
        for (long pos = -1; pos <= long(size); ++pos) {
            std::string failure = CheckVarints(data, size, pos);
            if (failure.empty())
                failure = CheckFixedWidths(data, size, pos);
            if (!failure.empty())
                return failure + " at pos " + std::to_string(pos);
        }
        return CheckIOString();
    }

private:
    // Calls pb.<name>(args...) protected; true when it returned.
    bool Call(const char* name, int (*pushArgs)(lua_State*, const std::string&, long, int), long pos, int extra,
              int results)
    {
        lua_settop(lua_.L, 0);
        lua_getglobal(lua_.L, "pb");
        lua_getfield(lua_.L, -1, name);
        lua_remove(lua_.L, 1);
        const int count = pushArgs(lua_.L, input_, pos, extra);
        return lua_pcall(lua_.L, count, results, 0) == 0;
    }

    static int PushStringPos(lua_State* L, const std::string& s, long pos, int)
    {
        lua_pushlstring(L, s.data(), s.size());
        lua_pushnumber(L, double(pos));
        return 2;
    }

    static int PushFormatStringPos(lua_State* L, const std::string& s, long pos, int format)
    {
        lua_pushinteger(L, format);
        return 1 + PushStringPos(L, s, pos, 0);
    }

    std::string CheckVarints(const uint8_t* data, size_t size, long pos)
    {
        const size_t length = ReferenceVarintLength(data, size, pos);
        const uint64_t value = length ? ReferenceVarintValue(data + pos, length) : 0;
        struct Decoder {
            const char* name;
            double expected;
        } decoders[] = {{"varint_decoder", double(value)}, {"signed_varint_decoder", double(int64_t(value))}};
        for (const Decoder& decoder : decoders) {
            const bool returned = Call(decoder.name, PushStringPos, pos, 0, 2);
            if (!length) {
                if (returned || std::strncmp(lua_tostring(lua_.L, -1), "error data ", 11) != 0)
                    return std::string(decoder.name) + " accepted a malformed varint";
                continue;
            }
            if (!returned)
                return std::string(decoder.name) + " failed: " + lua_tostring(lua_.L, -1);
            if (!SameNumber(lua_tonumber(lua_.L, 1), decoder.expected) || lua_tonumber(lua_.L, 2) != double(pos + long(length)))
                return std::string(decoder.name) + " decoded wrongly";
        }
        const bool returned = Call("read_tag", PushStringPos, pos, 0, 2);
        if (returned != (length != 0))
            return "read_tag disagreed on validity";
        if (returned) {
            size_t tagSize = 0;
            const char* tag = lua_tolstring(lua_.L, 1, &tagSize);
            if (tagSize != length || std::memcmp(tag, data + pos, length) != 0)
                return "read_tag returned other bytes";
        }
        uint8_t encoded[pbwire::kMaxVarintBytes];
        const size_t encodedLength = pbwire::EncodeVarint(value, encoded);
        if (pbwire::DecodeVarint(encoded, encodedLength) != value)
            return "varint round trip lost the value";
        return "";
    }

    std::string CheckFixedWidths(const uint8_t* data, size_t size, long pos)
    {
        const struct {
            int format;
            size_t width;
        } formats[] = {{'I', 4}, {'Q', 8}, {'d', 8}, {'f', 4}, {'i', 4}, {'q', 8}};
        for (const auto& f : formats) {
            const bool inside = pos >= 0 && size_t(pos) + f.width <= size;
            const bool returned = Call("struct_unpack", PushFormatStringPos, pos, f.format, 1);
            if (returned != inside)
                return std::string("struct_unpack ") + char(f.format) + " disagreed on the bounds";
            if (!returned)
                continue;
            uint64_t bits = 0;
            for (size_t i = 0; i < f.width; ++i)
                bits |= uint64_t(data[pos + long(i)]) << (8 * i);
            double expected = 0;
            switch (f.format) {
            case 'I': expected = double(uint32_t(bits)); break;
            case 'i': expected = double(int32_t(uint32_t(bits))); break;
            case 'Q': expected = double(bits); break;
            case 'q': expected = double(int64_t(bits)); break;
            case 'd': std::memcpy(&expected, &bits, 8); break;
            case 'f': {
                float single;
                const uint32_t low = uint32_t(bits);
                std::memcpy(&single, &low, 4);
                expected = single;
                break;
            }
            }
            if (!SameNumber(lua_tonumber(lua_.L, 1), expected))
                return std::string("struct_unpack ") + char(f.format) + " decoded wrongly";
        }
        return "";
    }

    std::string CheckIOString()
    {
        lua_settop(lua_.L, 0);
        lua_pushlstring(lua_.L, input_.data(), input_.size());
        lua_setglobal(lua_.L, "input");
        const std::string result = lua_.eval(
            "(function() local io = pb.new_iostring() io:write(input) "
            "return tostring(io) == input and #io == #input and (#input == 0 or io:sub(1, #input) == input) end)()");
        return result == "true" ? "" : "IOString round trip failed: " + result;
    }

    PbLuaState lua_;
    std::string input_;
};

inline std::string CheckPbDecoders(const uint8_t* data, size_t size)
{
    DecoderCheck check;
    return check.Run(data, size);
}

} // namespace pbcheck
