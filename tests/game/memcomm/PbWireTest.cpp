/*
 * Checks the Lua module pb from the script side: varints, tags, zigzag numbers, fixed-width values
 * and the IOString buffer. Tables pair a Lua expression with the text it must evaluate to, and
 * ExpectEvaluations runs them in order on the fixture's PbLuaState. In the expressions, hex prints
 * bytes and bytes collects what an encoder passes to its write function. Error cases go through
 * pcall, whose second result is the message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PbLuaState.h"

namespace {

// Both texts are C strings, so a zero byte would end them early; write it as a Lua escape or show
// it through hex.
struct EvalCase {
    const char* expression;
    const char* expected;
};

void ExpectEvaluations(PbLuaState& lua, const std::vector<EvalCase>& cases)
{
    for (const EvalCase& c : cases)
        EXPECT_EQ(lua.eval(c.expression), c.expected) << c.expression;
}

class PbWireTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a global set by a script, such as io,
    // lasts until that test ends.
    PbLuaState lua;
};

} // namespace

TEST_F(PbWireTest, VarintEncodersWriteTheWireBytesThroughTheWriteFunction)
{
    // Each byte carries seven bits, lowest group first, with the top bit set while more follow:
    // 300 is 2 * 128 + 44, so 0x2C | 0x80 gives AC, then 02. Fractions are cut off. 2^64 - 2048 is
    // the largest double below 2^64.
    ExpectEvaluations(lua, {
        {"hex(bytes(pb.varint_encoder, 1))", "01 "},
        {"hex(bytes(pb.varint_encoder, 0))", "00 "},
        {"hex(bytes(pb.varint_encoder, 127))", "7F "},
        {"hex(bytes(pb.varint_encoder, 128))", "80 01 "},
        {"hex(bytes(pb.varint_encoder, 300))", "AC 02 "},
        {"hex(bytes(pb.varint_encoder, 300.9))", "AC 02 "},
        {"hex(bytes(pb.varint_encoder, 2^63))", "80 80 80 80 80 80 80 80 80 01 "},
        {"hex(bytes(pb.varint_encoder, 2^64 - 2048))", "80 F0 FF FF FF FF FF FF FF 01 "},
        // Negative values take their two's complement; non-finite values are 0.
        {"hex(bytes(pb.varint_encoder, -1))", "FF FF FF FF FF FF FF FF FF 01 "},
        {"hex(bytes(pb.varint_encoder, 0/0))", "00 "},
        {"hex(bytes(pb.varint_encoder, math.huge))", "00 "},
        {"hex(bytes(pb.signed_varint_encoder, -1))", "FF FF FF FF FF FF FF FF FF 01 "},
        {"hex(bytes(pb.signed_varint_encoder, 150))", "96 01 "},
        {"hex(bytes(pb.signed_varint_encoder, -2^63))", "80 80 80 80 80 80 80 80 80 01 "},
    });
}

TEST_F(PbWireTest, EncodersCallTheWriterOnceAndReturnNothing)
{
    // select('#', ...) counts the encoder's results, so even a returned nil would make n 1. 2^60
    // needs nine bytes, which must arrive in a single write.
    EXPECT_EQ(lua.run("local calls, n = 0, nil "
                      "n = select('#', pb.varint_encoder(function(s) calls = calls + 1 end, 2^60)) "
                      "assert(calls == 1 and n == 0, calls .. ' ' .. n)"),
              "");
    EXPECT_NE(lua.run("pb.varint_encoder(nil, 1)").find("attempt to call"), std::string::npos);
    EXPECT_NE(lua.run("pb.varint_encoder(print)").find("bad argument #2"), std::string::npos);
}

TEST_F(PbWireTest, TagsAndVarintsAreReadAtZeroBasedPositions)
{
    // read_tag returns the raw tag bytes and the position after them, the decoders a number and
    // that position; extra parentheses keep just the first result. Bytes 150 and 1 give 22 + 128 =
    // 150. The 2^63 row uses %.0f because plain number formatting would round to 14 digits.
    ExpectEvaluations(lua, {
        {"hex((pb.read_tag('\\8\\150\\1', 0)))", "08 "},
        {"select(2, pb.read_tag('\\8\\150\\1', 0))", "1"},
        {"hex((pb.read_tag('\\8\\150\\1', 1)))", "96 01 "},
        {"(pb.varint_decoder('\\8\\150\\1', 1))", "150"},
        {"select(2, pb.varint_decoder('\\8\\150\\1', 1))", "3"},
        {"string.format('%.0f', (pb.varint_decoder(bytes(pb.varint_encoder, 2^63), 0)))", "9223372036854775808"},
        {"(pb.signed_varint_decoder(bytes(pb.signed_varint_encoder, -1), 0))", "-1"},
        {"(pb.signed_varint_decoder(bytes(pb.signed_varint_encoder, -2^40), 0))", "-1099511627776"},
        // Groups beyond bit 63 are dropped; the length still counts them.
        {"(pb.varint_decoder('\\129\\128\\128\\128\\128\\128\\128\\128\\128\\128\\1', 0))", "1"},
        {"select(2, pb.varint_decoder('\\129\\128\\128\\128\\128\\128\\128\\128\\128\\128\\1', 0))", "11"},
        // Positions keep their low 32 bits.
        {"select(2, pb.varint_decoder('\\8\\150\\1', 2^32 + 1))", "3"},
    });
}

TEST_F(PbWireTest, MalformedVarintsRaiseErrorDataWithoutReadingOutsideTheString)
{
    // The message quotes the bytes from the start position to the end of the string, and nothing
    // when that position is at the end or outside.
    ExpectEvaluations(lua, {
        {"select(2, pcall(pb.varint_decoder, '\\8\\150', 1))", "error data \x96, len:-1"},
        {"select(2, pcall(pb.read_tag, 'A\\255\\255', 1))", "error data \xFF\xFF, len:-1"},
        {"select(2, pcall(pb.signed_varint_decoder, '\\8', 1))", "error data , len:-1"},
        {"select(2, pcall(pb.varint_decoder, '\\8', -1))", "error data , len:-1"},
        {"select(2, pcall(pb.varint_decoder, '', 0))", "error data , len:-1"},
        {"select(2, pcall(pb.read_tag, '\\8', 2^31))", "error data , len:-1"},
    });
    EXPECT_NE(lua.eval("select(2, pcall(pb.read_tag, {}, 0))").find("bad argument #1"), std::string::npos);
}

TEST_F(PbWireTest, ZigZagMapsSignedValuesToSmallUnsignedOnes)
{
    // A value n >= 0 becomes 2n, a negative one -2n - 1. The 32-bit results come back signed, so
    // 2147483647 gives 4294967294, shown as -2. The 64-bit encoder's results are unsigned; 2^64 -
    // 1 is no exact double, and both sides of that row round to 2^64.
    ExpectEvaluations(lua, {
        {"pb.zig_zag_encode32(-1)", "1"},
        {"pb.zig_zag_encode32(1)", "2"},
        {"pb.zig_zag_encode32(0)", "0"},
        {"pb.zig_zag_encode32(2147483647)", "-2"},
        {"pb.zig_zag_encode32(-2147483648)", "-1"},
        {"pb.zig_zag_decode32(3)", "-2"},
        {"pb.zig_zag_decode32(4)", "2"},
        {"pb.zig_zag_decode32(-1)", "-2147483648"},
        // 32-bit arguments keep their low 32 bits; non-finite ones are 0.
        {"pb.zig_zag_encode32(2^32 + 1)", "2"},
        {"pb.zig_zag_encode32(0/0)", "0"},
        {"pb.zig_zag_encode64(-2^40) == 2^41 - 1", "true"},
        {"pb.zig_zag_decode64(2^41 - 1) == -2^40", "true"},
        {"pb.zig_zag_encode64(-1)", "1"},
        {"pb.zig_zag_decode64(2^64 - 2048) == 2^63 - 1024", "true"},
        {"pb.zig_zag_encode64(-2^63) == 2^64 - 1", "true"},
    });
}

TEST_F(PbWireTest, FixedWidthValuesPackAndUnpackLittleEndian)
{
    // The format is a number of which the low eight bits count, so 105 + 256 acts as 105. Formats
    // 105 and 73 both write FF FF FF FF for -1 and differ in the sign on reading. 1e39 exceeds a
    // float's range and becomes infinity.
    ExpectEvaluations(lua, {
        {"hex(bytes(pb.struct_pack, 105, -1))", "FF FF FF FF "},
        {"pb.struct_unpack(73, '\\255\\255\\255\\255', 0)", "4294967295"},
        {"pb.struct_unpack(105, '\\255\\255\\255\\255', 0)", "-1"},
        {"hex(bytes(pb.struct_pack, 73, 2^32 + 5))", "05 00 00 00 "},
        {"hex(bytes(pb.struct_pack, 73, -1))", "FF FF FF FF "},
        {"hex(bytes(pb.struct_pack, 105, 0/0))", "00 00 00 00 "},
        {"hex(bytes(pb.struct_pack, 113, -2))", "FE FF FF FF FF FF FF FF "},
        {"hex(bytes(pb.struct_pack, 81, 2^63))", "00 00 00 00 00 00 00 80 "},
        {"hex(bytes(pb.struct_pack, 100, 1.5))", "00 00 00 00 00 00 F8 3F "},
        {"hex(bytes(pb.struct_pack, 102, 1.5))", "00 00 C0 3F "},
        {"hex(bytes(pb.struct_pack, 102, 1e39))", "00 00 80 7F "},
        {"hex(bytes(pb.struct_pack, 105 + 256, 7))", "07 00 00 00 "},
        {"pb.struct_unpack(100, 'xx' .. bytes(pb.struct_pack, 100, -0.25), 2)", "-0.25"},
        {"pb.struct_unpack(102, bytes(pb.struct_pack, 102, 0.5), 0)", "0.5"},
        {"pb.struct_unpack(113, bytes(pb.struct_pack, 113, -2^40), 0)", "-1099511627776"},
        {"pb.struct_unpack(81, bytes(pb.struct_pack, 81, 2^52 + 1), 0) == 2^52 + 1", "true"},
        {"select(2, pcall(pb.struct_pack, print, 120, 1))", "Unknown, format"},
        {"select(2, pcall(pb.struct_unpack, 0, '12345678', 0))", "Unknown, format"},
    });
    // Four bytes are wanted where three exist, eight where seven remain after position 1, and the
    // last start lies before the string.
    for (const char* outside : {"pb.struct_unpack(105, '123', 0)", "pb.struct_unpack(113, '12345678', 1)",
                                "pb.struct_unpack(105, '12345678', -1)"}) {
        EXPECT_NE(lua.eval(outside).find("error: "), std::string::npos) << outside;
    }
}

TEST_F(PbWireTest, IOStringHoldsAtMost65535Bytes)
{
    // io must be a global, as the later run and eval calls are separate chunks. 65534 + 1 bytes
    // fill it exactly.
    EXPECT_EQ(lua.run("io = pb.new_iostring() "
                      "io:write(string.rep('a', 65534)) io:write('b') "
                      "assert(#io == 65535 and tostring(io):sub(-2) == 'ab')"),
              "");
    EXPECT_EQ(lua.eval("select(2, pcall(io.write, io, 'c'))"), "Out of range");
    // The refused write stored nothing, not even a part.
    EXPECT_EQ(lua.eval("#io"), "65535");
    EXPECT_EQ(lua.run("io:clear() assert(#io == 0 and tostring(io) == '') "
                      "io:write('\\0hello') assert(io:sub(2, 6) == 'hello' and io:sub(1, 1) == '\\0')"),
              "");
    EXPECT_EQ(lua.eval("io:sub(1, 6) == '\\0hello'"), "true");
}

TEST_F(PbWireTest, IOStringSubOutsideTheContentRaisesOutOfRange)
{
    lua.run("io = pb.new_iostring() io:write('abc')");
    // Bounds are 1-based and inclusive over three bytes, so (1, 0) and (3, 2) raise an error
    // instead of giving an empty string. Cut to 32 bits, 2^32 + 1 would be the valid end 1; the
    // error shows that the full value is checked.
    for (const char* call : {"io:sub(1, 0)", "io:sub(0, 1)", "io:sub(2, 4)", "io:sub(3, 2)", "io:sub(1, 2^32 + 1)"}) {
        EXPECT_EQ(lua.eval(std::string("select(2, pcall(function() return ") + call + " end))"), "Out of range") << call;
    }
    EXPECT_EQ(lua.eval("io:sub(3, 3)"), "c");
}

TEST_F(PbWireTest, IOStringMethodsCheckTheirReceiverAndMetatableIsItsOwnIndex)
{
    EXPECT_NE(lua.eval("select(2, pcall(pb.new_iostring().write, {}, 'x'))").find("protobuf.IOString expected"),
              std::string::npos);
    EXPECT_EQ(lua.eval("debug.getregistry()['protobuf.IOString'].__index == debug.getregistry()['protobuf.IOString']"),
              "true");
    EXPECT_EQ(lua.eval("getmetatable(pb.new_iostring()) == debug.getregistry()['protobuf.IOString']"), "true");
    EXPECT_EQ(lua.run("local a, b = pb.new_iostring(), pb.new_iostring() a:write('x') assert(#b == 0)"), "");
}

TEST_F(PbWireTest, RegistrationLeavesTheStackBalanced)
{
    // The fixture's state already has pb, so this registers it a second time.
    const int top = lua_gettop(lua.L);
    lua_register_pb(lua.L);
    EXPECT_EQ(lua_gettop(lua.L), top);
}
