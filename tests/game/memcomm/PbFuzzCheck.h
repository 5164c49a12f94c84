/*
 * Compares what Lua scripts get from the pb module with small C++ models, and returns an empty
 * string on agreement or a description of the first difference. CheckPbDecoders decodes the whole
 * input at each position, while CheckPbInput lets the first byte choose a check and hands it the
 * rest. Arguments reach Lua on the stack or as globals, a protected call runs, and the results are
 * read back from the stack or as text. Both entry points keep their Lua states for the life of the
 * process, so each check must set the globals it reads before running a script.
 */
#pragma once

// Shared by the pb decoder fuzzer and the replay of its seed corpus: runs the
// Lua-facing decoders of the pb module at every position of one input and
// checks each result (or error) against plainly written reference decoders.

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "PbLuaState.h"

namespace pbcheck {

// Length of the varint at pos, 0 when it is not whole inside the data.
inline size_t ReferenceVarintLength(const uint8_t* data, size_t size, long pos)
{
    // A position equal to size is refused as well, so an empty input has no varint anywhere.
    if (pos < 0 || size_t(pos) >= size)
        return 0;
    // The scan sets no limit on length: twelve continuation bytes closed by 0x01 count as a varint
    // of 13 bytes, and CheckVarints then requires the decoders to accept it.
    for (size_t at = size_t(pos); at < size; ++at)
        if (data[at] < 0x80)
            return at - size_t(pos) + 1;
    return 0;
}

// Adds seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + 2 * 128 = 300. The tenth byte
// is shifted by 63, so only its lowest bit survives, and later bytes are skipped because a shift
// of 64 or more is undefined.
inline uint64_t ReferenceVarintValue(const uint8_t* bytes, size_t length)
{
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i)
        if (i * 7 < 64)
            value += uint64_t(bytes[i] % 128) << (i * 7);
    return value;
}

// Arbitrary bytes read as 'f' or 'd' can be NaN, which is unequal to itself, so two NaNs are
// matched explicitly. Zero and minus zero count as the same number here.
inline bool SameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

class DecoderCheck {
public:
    // "" when every decoder agreed with the reference.
    std::string Run(const uint8_t* data, size_t size)
    {
        // The Lua side reads this copy while the reference side reads data, so the two must hold
        // the same bytes throughout the loop.
        input_.assign(reinterpret_cast<const char*>(data), size);
        // Starts one before the data and ends one past it: three bytes are tried at -1, 0, 1, 2
        // and 3, and both outer positions must be refused. The cast keeps the comparison signed;
        // against a size_t, -1 would become huge and the loop would not run.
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
        // Clearing the stack drops the previous call's results. Once the pb table is removed too,
        // the function sits at index 1, and lua_pcall replaces it and its arguments, so callers
        // find the first result at index 1 and an error message on top.
        lua_settop(lua_.L, 0);
        lua_getglobal(lua_.L, "pb");
        lua_getfield(lua_.L, -1, name);
        lua_remove(lua_.L, 1);
        const int count = pushArgs(lua_.L, input_, pos, extra);
        return lua_pcall(lua_.L, count, results, 0) == 0;
    }

    static int PushStringPos(lua_State* L, const std::string& s, long pos, int)
    {
        // The explicit length keeps zero bytes inside the input from cutting it short.
        lua_pushlstring(L, s.data(), s.size());
        lua_pushnumber(L, double(pos));
        return 2;
    }

    static int PushFormatStringPos(lua_State* L, const std::string& s, long pos, int format)
    {
        // The format goes below the string and position because it is the first argument of
        // struct_unpack. It is passed as a character code, so 'I' arrives as the number 73.
        lua_pushinteger(L, format);
        return 1 + PushStringPos(L, s, pos, 0);
    }

    std::string CheckVarints(const uint8_t* data, size_t size, long pos)
    {
        const size_t length = ReferenceVarintLength(data, size, pos);
        // data + pos is formed only when a whole varint was found, which also means that pos is
        // not negative.
        const uint64_t value = length ? ReferenceVarintValue(data + pos, length) : 0;
        struct Decoder {
            const char* name;
            // Both decoders read the same 64 bits and differ only in sign: nine 0xFF bytes
            // followed by 0x01 are expected as 2^64 after rounding to a double from the unsigned
            // one, and as -1 from the signed one.
            double expected;
        } decoders[] = {{"varint_decoder", double(value)}, {"signed_varint_decoder", double(int64_t(value))}};
        for (const Decoder& decoder : decoders) {
            const bool returned = Call(decoder.name, PushStringPos, pos, 0, 2);
            if (!length) {
                // The message is looked at only after a failed call. It must begin with these 11
                // characters, so an error raised for another reason, such as a missing function,
                // also counts as a failure.
                if (returned || std::strncmp(lua_tostring(lua_.L, -1), "error data ", 11) != 0)
                    return std::string(decoder.name) + " accepted a malformed varint";
                continue;
            }
            if (!returned)
                return std::string(decoder.name) + " failed: " + lua_tostring(lua_.L, -1);
            // The second result is the zero-based position just after the varint: one of 3 bytes
            // at position 2 must report 5.
            if (!SameNumber(lua_tonumber(lua_.L, 1), decoder.expected) || lua_tonumber(lua_.L, 2) != double(pos + long(length)))
                return std::string(decoder.name) + " decoded wrongly";
        }
        const bool returned = Call("read_tag", PushStringPos, pos, 0, 2);
        if (returned != (length != 0))
            return "read_tag disagreed on validity";
        if (returned) {
            // read_tag hands back the varint's raw bytes, not its value. Lengths are compared
            // first so that memcmp stays inside both buffers.
            size_t tagSize = 0;
            const char* tag = lua_tolstring(lua_.L, 1, &tagSize);
            if (tagSize != length || std::memcmp(tag, data + pos, length) != 0)
                return "read_tag returned other bytes";
        }
        // This round trip uses the C++ functions directly, without Lua. Only the value is
        // compared, because an input may spell a number in more bytes than it needs: 0x80 0x00 and
        // 0x00 are both 0. At a position without a varint it runs with 0.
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
            // A read that ends exactly at the end of the data is allowed: with 5 bytes, a width of
            // 4 fits at positions 0 and 1 but not at 2.
            const bool inside = pos >= 0 && size_t(pos) + f.width <= size;
            const bool returned = Call("struct_unpack", PushFormatStringPos, pos, f.format, 1);
            if (returned != inside)
                return std::string("struct_unpack ") + char(f.format) + " disagreed on the bounds";
            if (!returned)
                continue;
            // Assembles the bytes with the lowest first whatever the host's byte order, so 01 02
            // 00 00 becomes 0x0201 = 513.
            uint64_t bits = 0;
            for (size_t i = 0; i < f.width; ++i)
                bits |= uint64_t(data[pos + long(i)]) << (8 * i);
            double expected = 0;
            // The signed formats pass through the unsigned type of their own width, so four 0xFF
            // bytes give 4294967295 for 'I' and -1 for 'i'. The 64-bit integers are rounded to a
            // double, since that is all a Lua number can hold.
            switch (f.format) {
            case 'I': expected = double(uint32_t(bits)); break;
            case 'i': expected = double(int32_t(uint32_t(bits))); break;
            case 'Q': expected = double(bits); break;
            case 'q': expected = double(int64_t(bits)); break;
            case 'd': std::memcpy(&expected, &bits, 8); break;
            case 'f': {
                float single;
                // The bits are narrowed to 32 before the copy, so the float is built from the
                // value's low half and not from whichever bytes come first in a 64-bit integer.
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
        // The bytes travel as a global and not inside the script text, which is loaded as a C
        // string and would end at the first zero byte. The script leaves out io:sub for an empty
        // input because the range 1 to 0 is an error, as CheckIOStringOperations also expects.
        lua_setglobal(lua_.L, "input");
        const std::string result = lua_.eval(
            "(function() local io = pb.new_iostring() io:write(input) "
            "return tostring(io) == input and #io == #input and (#input == 0 or io:sub(1, #input) == input) end)()");
        return result == "true" ? "" : "IOString round trip failed: " + result;
    }

    PbLuaState lua_;
    std::string input_;
};

// A Lua number's integer bits as the pb module reads them, written out
// plainly: truncated toward zero, reduced modulo 2^64, 0 when not finite.
inline uint64_t ReferenceNumberBits(double number)
{
    // Tested first because fmod of an infinity gives NaN, and converting NaN to an integer is
    // undefined.
    if (!std::isfinite(number))
        return 0;
    const double two32 = 4294967296.0;
    const double two64 = two32 * two32;
    // The magnitude's bits, negated for a negative number (two's complement).
    const double whole = std::fmod(std::trunc(number), two64);
    // Both halves are below 2^32, so each cast is in range: 2^32 + 5 splits into high 1 and low 5.
    // For -1.5, truncation leaves -1, the magnitude bits are 1, and the negation returns all 64
    // bits set.
    const double magnitude = std::fabs(whole);
    const double high = std::floor(magnitude / two32);
    const double low = magnitude - high * two32;
    const uint64_t bits = (uint64_t(high) << 32) | uint64_t(low);
    return whole < 0 ? 0 - bits : bits;
}

inline std::string ReferenceVarint(uint64_t value)
{
    std::string bytes;
    // The loop body runs before the test so that 0 still produces one byte. The continuation bit
    // depends on what is left after the shift: 300 writes 44 | 0x80 = 0xAC, then 2 as 0x02.
    do {
        const uint8_t group = value & 0x7F;
        value >>= 7;
        bytes += char(value ? group | 0x80 : group);
    } while (value);
    return bytes;
}

// Copies the bytes because the input pointer need not be aligned for a double. The caller must
// have checked that eight bytes are there.
inline double ReadDouble(const uint8_t* bytes)
{
    double number;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

// The structured checks: the first byte of an input chooses what the rest
// is, so the fuzzer reaches each decoder with arguments it could not build
// from positions alone (numbers of every kind, writer sequences, messages).
class StructuredCheck {
public:
    // kKinds is the number of checks and serves as the modulus, so a first byte of 7 selects 7 % 5
    // = 2, kNumberPosition. Adding or reordering entries changes which check a stored input
    // reaches.
    enum Kind { kEveryPosition, kMessage, kNumberPosition, kEncoders, kIOString, kKinds };

    std::string Run(const uint8_t* data, size_t size)
    {
        lua_settop(lua_.L, 0);
        // An empty input has no selector byte to read, so it goes to the position check as it is.
        if (size == 0)
            return every_.Run(data, size);
        const uint8_t* rest = data + 1;
        const size_t restSize = size - 1;
        switch (data[0] % kKinds) {
        case kEveryPosition: return every_.Run(rest, restSize);
        case kMessage: return CheckMessage(rest, restSize);
        case kNumberPosition: return CheckNumberPosition(rest, restSize);
        case kEncoders: return CheckEncoders(rest, restSize);
        default: return CheckIOStringOperations(rest, restSize);
        }
    }

private:
    // Runs `code` with `input` as the global of that name; its result through
    // tostring, or "error: ...".
    std::string EvalWithInput(const std::string& code, const uint8_t* data, size_t size)
    {
        lua_pushlstring(lua_.L, reinterpret_cast<const char*>(data), size);
        lua_setglobal(lua_.L, "input");
        return lua_.eval(code);
    }

    // Walks the fields of a message the way a generated decoder does (tag,
    // then the value by wire type) and compares every field with a walk
    // written here. Stops at the first malformed field, as both do.
    std::string CheckMessage(const uint8_t* data, size_t size)
    {
        // Both walks write a text trail that is compared at the end. The bytes 08 96 01 give tag 8
        // with wire type 0 and then 150, so each side must produce "8.000000:150.000000;". A
        // malformed field adds its own word, so the two must also stop for the same reason.
        std::string expected;
        size_t pos = 0;
        while (pos < size) {
            const size_t tagLength = ReferenceVarintLength(data, size, long(pos));
            if (!tagLength) {
                expected += "bad tag;";
                break;
            }
            const uint64_t tag = ReferenceVarintValue(data + pos, tagLength);
            pos += tagLength;
            // The script sees the tag as a double: beyond 2^53 its low bits are gone.
            const int wireType = int(std::fmod(double(tag), 8.0));
            expected += std::to_string(double(tag)) + ":";
            if (wireType == 0) {
                const size_t length = ReferenceVarintLength(data, size, long(pos));
                if (!length) {
                    expected += "bad varint;";
                    break;
                }
                expected += std::to_string(double(ReferenceVarintValue(data + pos, length))) + ";";
                pos += length;
            } else if (wireType == 1 || wireType == 5) {
                const size_t width = wireType == 1 ? 8 : 4;
                if (pos + width > size) {
                    expected += "short;";
                    break;
                }
                uint64_t bits = 0;
                for (size_t i = 0; i < width; ++i)
                    bits |= uint64_t(data[pos + i]) << (8 * i);
                expected += std::to_string(double(bits)) + ";";
                pos += width;
            } else if (wireType == 2) {
                const size_t length = ReferenceVarintLength(data, size, long(pos));
                if (!length) {
                    expected += "bad length;";
                    break;
                }
                const uint64_t bytes = ReferenceVarintValue(data + pos, length);
                pos += length;
                // Compared with the remaining size and not as pos + bytes, because a length near
                // 2^64 would wrap the sum. The subtraction cannot go below zero, since pos never
                // passes size.
                if (bytes > size - pos) {
                    expected += "short;";
                    break;
                }
                expected += std::to_string(bytes) + ";";
                pos += size_t(bytes);
            } else {
                // Wire types 3, 4, 6 and 7 end the walk on both sides.
                expected += "wire type;";
                break;
            }
        }
        // Decoder positions are zero-based while Lua's string.sub counts from 1, hence the pos +
        // 1. Length-delimited contents also go through an IOString; if it lost bytes, the script
        // would add a text that the reference walk never writes.
        const std::string walked = EvalWithInput(R"((function()
            local out, pos = {}, 0
            local function add(s) out[#out + 1] = s end
            local function num(n) return string.format('%.6f', n) end
            while pos < #input do
                local ok, tag, after = pcall(pb.varint_decoder, input, pos)
                if not ok then add('bad tag;') break end
                pos = after
                local wire = tag % 8
                add(num(tag) .. ':')
                if wire == 0 then
                    local ok2, value, next = pcall(pb.varint_decoder, input, pos)
                    if not ok2 then add('bad varint;') break end
                    add(num(value) .. ';') pos = next
                elseif wire == 1 or wire == 5 then
                    local ok2, value = pcall(pb.struct_unpack, wire == 1 and string.byte('Q') or string.byte('I'), input, pos)
                    if not ok2 then add('short;') break end
                    add(num(value) .. ';') pos = pos + (wire == 1 and 8 or 4)
                elseif wire == 2 then
                    local ok2, length, next = pcall(pb.varint_decoder, input, pos)
                    if not ok2 then add('bad length;') break end
                    pos = next
                    if length > #input - pos then add('short;') break end
                    add(string.format('%d', length) .. ';')
                    local io = pb.new_iostring()
                    if length > 0 then io:write(input:sub(pos + 1, pos + length)) end
                    if #io ~= length then add('sub-message lost bytes;') break end
                    pos = pos + length
                else
                    add('wire type;') break
                end
            end
            return table.concat(out)
        end)())",
                                                 data, size);
        // std::to_string prints doubles as "%f"; the script prints "%.6f": the same text.
        if (walked != expected)
            return "message walk differs: got " + walked + " expected " + expected;
        return "";
    }

    // Positions are Lua numbers of any kind: the decoders read the low 32
    // bits of the truncated number and must agree with the reference there.
    std::string CheckNumberPosition(const uint8_t* data, size_t size)
    {
        // Inputs too short to hold the number pass without a check.
        if (size < 8)
            return "";
        const double number = ReadDouble(data);
        const uint8_t* bytes = data + 8;
        const size_t count = size - 8;
        // The low 32 bits are taken as a signed position: 2^32 + 1 becomes 1, -1.5 becomes -1, and
        // NaN becomes 0. Only the last of these loses the number entirely, yet all must act like
        // the plain position.
        const long pos = long(int32_t(uint32_t(ReferenceNumberBits(number))));
        const size_t length = ReferenceVarintLength(bytes, count, pos);
        lua_pushlstring(lua_.L, reinterpret_cast<const char*>(bytes), count);
        lua_setglobal(lua_.L, "input");
        lua_pushnumber(lua_.L, number);
        lua_setglobal(lua_.L, "pos");
        const std::string decoded = lua_.eval("(function() local ok, v, n = pcall(pb.varint_decoder, input, pos) "
                                              "return ok and string.format('%.17g %d', v, n) or 'error' end)()");
        const std::string expected =
            length ? std::to_string(pos + long(length)) : std::string("error");
        // The script prints the value and the end position with a space between them, and only the
        // end is compared. The word "error" has no space and is therefore compared whole.
        const size_t space = decoded.find(' ');
        const std::string next = space == std::string::npos ? decoded : decoded.substr(space + 1);
        if (next != expected)
            return "varint_decoder at position " + std::to_string(number) + ": " + decoded + ", expected end " + expected;
        for (const char format : std::string("IQdfiq")) {
            const size_t width = (format == 'I' || format == 'f' || format == 'i') ? 4 : 8;
            const bool inside = pos >= 0 && size_t(pos) + width <= count;
            lua_pushinteger(lua_.L, format);
            lua_setglobal(lua_.L, "format");
            // Only success or failure matters here; CheckFixedWidths compares the decoded values.
            const std::string result =
                lua_.eval("(function() return (pcall(pb.struct_unpack, format, input, pos)) end)()");
            if ((result == "true") != inside)
                return std::string("struct_unpack ") + format + " at position " + std::to_string(number) +
                       " disagreed on the bounds";
        }
        return "";
    }

    // Numbers of every kind through the encoders, checked against the
    // reference encoding and by reading them back.
    std::string CheckEncoders(const uint8_t* data, size_t size)
    {
        // Eight bytes make the number and the ninth the format, which may be any value from 0 to
        // 255.
        if (size < 9)
            return "";
        const double number = ReadDouble(data);
        const int format = data[8];
        const uint64_t bits = ReferenceNumberBits(number);
        lua_pushnumber(lua_.L, number);
        lua_setglobal(lua_.L, "number");
        lua_pushinteger(lua_.L, format);
        lua_setglobal(lua_.L, "format");
        // Both encoders must write the same 64-bit two's complement pattern, so -1 takes ten bytes
        // with either of them.
        if (lua_.eval("bytes(pb.varint_encoder, number)") != ReferenceVarint(bits))
            return "varint_encoder wrote other bytes for " + std::to_string(number);
        if (lua_.eval("bytes(pb.signed_varint_encoder, number)") != ReferenceVarint(bits))
            return "signed_varint_encoder wrote other bytes for " + std::to_string(number);
        // The value read back is compared with the unsigned bits and not with the number itself:
        // 1.5 returns as 1, and -1 as 2^64 after rounding. The script also requires the decoder to
        // consume every byte written.
        lua_pushnumber(lua_.L, double(bits));
        lua_setglobal(lua_.L, "expected");
        const std::string roundTrip = lua_.eval(
            "(function() local s = bytes(pb.varint_encoder, number) local v, n = pb.varint_decoder(s, 0) "
            "return n == #s and v == expected end)()");
        if (roundTrip != "true")
            return "varint round trip failed for " + std::to_string(number) + ": " + roundTrip;
        // ZigZag: the 32-bit forms take the low 32 bits, the 64-bit ones all 64.
        const int32_t low = int32_t(uint32_t(bits));
        // The shift to the left is done unsigned to avoid signed overflow, while low >> 31 spreads
        // the sign into all 32 bits: -3 encodes to 5, and 5 decodes to -3. The 32-bit code is
        // compared as a signed number, so the code of -2147483648 is expected as -1.
        const int32_t zig32 = int32_t((uint32_t(low) << 1) ^ uint32_t(low >> 31));
        const int32_t unzig32 = int32_t((uint32_t(low) >> 1) ^ (0u - (uint32_t(low) & 1u)));
        // ZigZag codes are unsigned; decoded values signed.
        const double zig64 = double((bits << 1) ^ (bits >> 63 ? ~uint64_t(0) : 0));
        const double unzig64 = double(int64_t((bits >> 1) ^ (0 - (bits & 1))));
        const std::string zigzag = lua_.eval(
            "string.format('%d %d %.17g %.17g', pb.zig_zag_encode32(number), pb.zig_zag_decode32(number), "
            "pb.zig_zag_encode64(number), pb.zig_zag_decode64(number))");
        char expected[128];
        std::snprintf(expected, sizeof expected, "%d %d %.17g %.17g", zig32, unzig32, zig64, unzig64);
        if (zigzag != expected)
            return "zig-zag of " + std::to_string(number) + ": " + zigzag + ", expected " + expected;
        // struct_pack: unknown formats are refused; known ones write the
        // reference bytes and read back to the value those bytes hold.
        const bool known = std::string("IQdfiq").find(char(format)) != std::string::npos && format != 0;
        const std::string packed = lua_.eval(
            "(function() local ok, s = pcall(bytes, pb.struct_pack, format, number) return ok and s or 'error' end)()");
        if (!known)
            return packed == "error" ? "" : "struct_pack accepted format " + std::to_string(format);
        const size_t width = (format == 'I' || format == 'i' || format == 'f') ? 4 : 8;
        // This also catches a known format that was refused: the word "error" is 5 bytes long,
        // which is neither width.
        if (packed.size() != width)
            return std::string("struct_pack ") + char(format) + " of " + std::to_string(number) + ": " + packed;
        uint64_t packedBits = 0;
        // The cast through uint8_t matters where char is signed: a byte of 0xFF would otherwise
        // extend into all the higher bits.
        for (size_t i = 0; i < width; ++i)
            packedBits |= uint64_t(uint8_t(packed[i])) << (8 * i);
        // 'I' and 'i' must write the low 32 bits and 'Q' and 'q' all 64. The floating-point
        // formats are left out because their bytes do not hold the integer bits.
        if (format != 'f' && format != 'd' && packedBits != (width == 4 ? uint64_t(uint32_t(bits)) : bits))
            return std::string("struct_pack ") + char(format) + " wrote other bytes for " + std::to_string(number);
        // Lua keeps one NaN: a pushed NaN loses its sign and payload, so any
        // NaN written back is the same number.
        if (format == 'd') {
            double packedDouble;
            std::memcpy(&packedDouble, packed.data(), 8);
            // Comparing bytes tells minus zero from zero, which == would not.
            if (std::memcmp(packed.data(), &number, 8) != 0 && !(std::isnan(number) && std::isnan(packedDouble)))
                return "struct_pack d changed the bits of " + std::to_string(number);
        }
        double held = 0;
        switch (format) {
        case 'I': held = double(uint32_t(packedBits)); break;
        case 'i': held = double(int32_t(uint32_t(packedBits))); break;
        case 'Q': held = double(packedBits); break;
        case 'q': held = double(int64_t(packedBits)); break;
        case 'd': std::memcpy(&held, &packedBits, 8); break;
        // Only 'f' gets here, since unknown formats have already returned.
        default: {
            float single;
            const uint32_t low32 = uint32_t(packedBits);
            std::memcpy(&single, &low32, 4);
            held = single;
        }
        }
        lua_pushlstring(lua_.L, packed.data(), packed.size());
        lua_setglobal(lua_.L, "packed");
        lua_pushnumber(lua_.L, held);
        lua_setglobal(lua_.L, "held");
        // In Lua v ~= v is true only for NaN, so a NaN that was packed must come back as one.
        const std::string back = lua_.eval(
            "(function() local v = pb.struct_unpack(format, packed, 0) return v == held or (v ~= v and held ~= held) end)()");
        if (back != "true")
            return std::string("struct_unpack ") + char(format) + " read back another value for " + std::to_string(number);
        return "";
    }

    // A sequence of writes, reads and clears on one IOString against a
    // plain string: each operation is one byte and its arguments.
    std::string CheckIOStringOperations(const uint8_t* data, size_t size)
    {
        // The object stays in a global so that it survives between the separate scripts. A run
        // that returned early leaves its object there, and this line replaces it.
        lua_.run("io_under_test = pb.new_iostring()");
        std::string model;
        size_t at = 0;
        while (at < size) {
            const uint8_t op = data[at++];
            if (op % 3 == 0) {
                // Write the next (op / 3) bytes, repeated up to 2^k times so
                // the capacity is reachable.
                const size_t take = std::min(size_t(op / 3 % 32), size - at);
                const int repeat = 1 << (op / 96);
                std::string chunk;
                for (int r = 0; r < repeat; ++r)
                    chunk.append(reinterpret_cast<const char*>(data + at), take);
                at += take;
                for (int grow = 0; grow < (op >= 192 ? 11 : 0); ++grow)
                    chunk += chunk;
                lua_pushlstring(lua_.L, chunk.data(), chunk.size());
                lua_setglobal(lua_.L, "chunk");
                const std::string wrote = lua_.eval("(pcall(io_under_test.write, io_under_test, chunk))");
                // A write that exactly fills the capacity must succeed. The model grows only by
                // writes that fit, so the subtraction cannot wrap; after a refused write the
                // comparison at the end of the loop requires the contents to be unchanged.
                const bool fits = chunk.size() <= kIOStringMaxLength - model.size();
                if ((wrote == "true") != fits)
                    return "IOString write of " + std::to_string(chunk.size()) + " bytes onto " +
                           std::to_string(model.size()) + ": " + wrote;
                if (fits)
                    model += chunk;
            } else if (op % 3 == 1) {
                if (at + 2 > size)
                    break;
                // Small signed bounds around the length, sometimes fractional.
                const double first = double(int8_t(data[at])) + (op & 0x10 ? 0.5 : 0);
                const double last = double(model.size()) - double(int8_t(data[at + 1]));
                at += 2;
                lua_pushnumber(lua_.L, first);
                lua_setglobal(lua_.L, "first");
                lua_pushnumber(lua_.L, last);
                lua_setglobal(lua_.L, "last");
                // The "ok" prefix keeps a successful read of the bytes "error" apart from a
                // refused call.
                const std::string got = lua_.eval(
                    "(function() local ok, s = pcall(io_under_test.sub, io_under_test, first, last) "
                    "return ok and 'ok' .. s or 'error' end)()");
                const int64_t f = int64_t(std::trunc(first));
                const int64_t l = int64_t(std::trunc(last));
                // Bounds are inclusive and count from 1: on "abcde", 2 to 4 gives "bcd", taken as
                // substr(1, 3). Fractions are truncated first, so 1.5 reads from 1 while 0.5
                // becomes 0 and must be refused.
                const bool inside = 1 <= f && f <= l && l <= int64_t(model.size());
                const std::string expected = inside ? "ok" + model.substr(size_t(f - 1), size_t(l - f + 1)) : "error";
                if (got != expected)
                    return "IOString sub(" + std::to_string(first) + ", " + std::to_string(last) + ") of " +
                           std::to_string(model.size()) + " bytes differs";
            } else {
                lua_.run("io_under_test:clear()");
                model.clear();
            }
            // Checked after each completed operation, so a difference is reported at the step that
            // caused it and not at the end of the sequence.
            if (lua_.eval("#io_under_test") != std::to_string(model.size()) ||
                lua_.eval("tostring(io_under_test)") != model)
                return "IOString holds other bytes than were written";
        }
        lua_.run("io_under_test = nil");
        return "";
    }

    static constexpr size_t kIOStringMaxLength = pbwire::kIOStringMaxLength;

    PbLuaState lua_;
    // Has a Lua state of its own, so the globals set by the other checks do not reach it.
    DecoderCheck every_;
};

// One input's checks; "" when everything agreed. The Lua states are made once
// and reused: an input leaves nothing behind that the next one reads.
inline std::string CheckPbDecoders(const uint8_t* data, size_t size)
{
    // Created on the first call and deliberately not deleted, so no destructor closes the Lua
    // state at exit. Calls share that state and must not overlap on several threads.
    static DecoderCheck& every = *new DecoderCheck();
    return every.Run(data, size);
}

inline std::string CheckPbInput(const uint8_t* data, size_t size)
{
    // Separate from the object in CheckPbDecoders, with the same lifetime. Here the first byte is
    // a selector and is not decoded, so the same input exercises different bytes in the two
    // functions.
    static StructuredCheck& check = *new StructuredCheck();
    return check.Run(data, size);
}

} // namespace pbcheck
