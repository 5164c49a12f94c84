/*
 * Checks string.pack and string.unpack, the functions that the pack module adds to Lua's string
 * table. Each test gets its own Lua state, in which the module is loaded through require and the
 * helper show is defined. Most tests are table rows holding a Lua expression: eval runs it, show
 * turns all its results into one text, and that text is compared. Pack takes the format first and
 * then the values, while unpack takes the data first, then the format and an optional start
 * position, and returns the next position ahead of the values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LuaShow.h"
#include "extensions/pack/lua_pack.h"
#include "lua.hpp"
#include "support/RowName.h"

namespace {

using extensiontest::kShowSource;

class PackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state must exist before anything else here, and the standard libraries must be open
        // before the package table can be read.
        L_.reset(luaL_newstate());
        luaL_openlibs(L_.get());
        lua_getglobal(L_.get(), "package");
        lua_getfield(L_.get(), -1, "preload");
        // A loader placed in package.preload is found by require without a search for a file.
        // Setting the field pops the function, so the two tables, package and preload, are what
        // the final pop removes.
        lua_pushcfunction(L_.get(), luaopen_pack);
        lua_setfield(L_.get(), -2, "pack");
        lua_pop(L_.get(), 2);
        // eval wraps its expressions in show, so this chunk has to run before the first eval.
        ASSERT_EQ("", run(kShowSource));
        ASSERT_EQ("", run("require 'pack'"));
    }

    // Runs a chunk; returns its error text, or "" on success.
    std::string run(const std::string& chunk)
    {
        lua_State* L = L_.get();
        const int top = lua_gettop(L);
        std::string error;
        // A syntax error and a runtime error both leave their message on top of the stack, so one
        // branch reads either. The message is copied before the stack is reset, since Lua may free
        // the string after that.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    // The shown results of an expression list, or "error: <text>".
    std::string eval(const std::string& expressions)
    {
        lua_State* L = L_.get();
        const int top = lua_gettop(L);
        std::string result;
        const std::string chunk = "return show(" + expressions + ")";
        // Only one result is requested, because show has already joined the whole list into one
        // string.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, top);
        return result;
    }

    // Empty until SetUp; the deleter closes the state when the fixture is destroyed and is not
    // called for a null pointer.
    std::unique_ptr<lua_State, decltype(&lua_close)> L_{nullptr, &lua_close};
};

TEST_F(PackTest, RequireYieldsTrueAndAddsBothFunctions)
{
    // true is the value require stores for a loader that returns nothing.
    EXPECT_EQ("true,\"function\",\"function\"",
              eval("package.loaded.pack, type(string.pack), type(string.unpack)"));
}

// The value is Lua source text pasted into the chunk, so strings carry their own quotes. The width
// is the packed size in bytes, with any length prefix or terminator included.
struct RoundTrip {
    const char* letter;
    const char* value;
    int width;
};

class PackRoundTripTest : public PackTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PackRoundTripTest, EachOrderGivesBackTheValueAndConsumesTheWidth)
{
    const RoundTrip& c = GetParam();
    // The empty entry packs with no order letter at all.
    for (const char* order : {"<", ">", "=", ""}) {
        const std::string fmt = std::string("'") + order + c.letter + "'";
        // The inner function returns the packed size, then the next position and the value. For h
        // with -1234 that is 2, 3, -1234.
        const std::string expr = "(function() local s = string.pack(" + fmt + ", " + c.value +
                                 ") return #s, string.unpack(s, " + fmt + ") end)()";
        // The expected side goes through eval too, so both numbers are formatted alike and 1/3
        // needs no decimal text.
        EXPECT_EQ(eval(std::to_string(c.width) + ", " + std::to_string(c.width + 1) + ", " + c.value),
                  eval(expr))
            << fmt;
    }
}

// The string rows show the overhead: 'xyz' takes 4 bytes with p, 5 with P and 7 with a, for
// prefixes of 1, 2 and 4 bytes, and z adds one closing zero. A has no overhead, but without a
// count it reads back a single byte, hence the one-letter value. The number 1.5 is exact in a
// float, so it survives f unchanged.
INSTANTIATE_TEST_SUITE_P(
    Letters, PackRoundTripTest,
    ::testing::Values(RoundTrip{"c", "-5", 1}, RoundTrip{"b", "200", 1}, RoundTrip{"h", "-1234", 2},
                      RoundTrip{"H", "65000", 2}, RoundTrip{"i", "-123456789", 4},
                      RoundTrip{"I", "4000000000", 4}, RoundTrip{"l", "-2", 4},
                      RoundTrip{"L", "4294967295", 4}, RoundTrip{"f", "1.5", 4},
                      RoundTrip{"d", "1/3", 8}, RoundTrip{"n", "2^53", 8},
                      RoundTrip{"z", "'a\\1b'", 4}, RoundTrip{"p", "'xyz'", 4},
                      RoundTrip{"P", "'xyz'", 5}, RoundTrip{"a", "'xyz'", 7},
                      RoundTrip{"A", "'x'", 1}),
    [](const auto& info) { return RowName(info.index, std::string(info.param.letter) + " " + info.param.value); });

// The expected text is the whole shown result for PackCaseTest, but only a part of the message for
// PackErrorTest.
struct Case {
    const char* expression;
    const char* expected;
};

// GoogleTest finds these by argument-dependent lookup, so they must stay in the namespace of their
// types; without them a failing row is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.expression; }
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.letter << " " << c.value; }

class PackCaseTest : public PackTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PackCaseTest, GivesTheExpectedResults)
{
    EXPECT_EQ(GetParam().expected, eval(GetParam().expression)) << GetParam().expression;
}

// The byte 63 is shown as the character '?', so 1 as a big-endian float, 0x3F800000, reads ?, 128,
// 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Layout, PackCaseTest,
    ::testing::Values(
        Case{"string.pack('>H', 0x0102)", "\"\\1\\2\""},
        Case{"string.pack('<H', 0x0102)", "\"\\2\\1\""},
        Case{"string.pack('>i', -2)", "\"\\255\\255\\255\\254\""},
        Case{"string.pack('<L', 1)", "\"\\1\\0\\0\\0\""},
        Case{"string.pack('>a', 'xy')", "\"\\0\\0\\0\\2xy\""},
        Case{"string.pack('p', 'xy')", "\"\\2xy\""},
        Case{"string.pack('>P', 'xy')", "\"\\0\\2xy\""},
        Case{"string.pack('z', 'xy')", "\"xy\\0\""},
        Case{"string.pack('A', 'xy')", "\"xy\""},
        Case{"string.pack('>f', 1)", "\"?\\128\\0\\0\""},
        Case{"string.pack('>d', -2)", "\"\\192\\0\\0\\0\\0\\0\\0\\0\""},
        // Order letters switch mid-format.
        Case{"string.pack('>h<h=', 1, 1)", "\"\\0\\1\\1\\0\""}),
    [](const auto& info) { return RowName(info.index, info.param.expression); });

// Integers lose their fraction and keep their low bits: 256 becomes 0 in one byte, 2^32 + 5
// becomes 5 in four, and 2^80 has only zeros there. NaN packs as 0, and 1e300 is beyond a float's
// range and comes back as inf.
INSTANTIATE_TEST_SUITE_P(
    NumberWrapping, PackCaseTest,
    ::testing::Values(Case{"string.pack('b', 256)", "\"\\0\""},
                      Case{"string.pack('b', -1)", "\"\\255\""},
                      Case{"string.pack('c', 3.9)", "\"\\3\""},
                      Case{"string.pack('>I', -1)", "\"\\255\\255\\255\\255\""},
                      Case{"string.pack('>i', 2^32 + 5)", "\"\\0\\0\\0\\5\""},
                      Case{"string.pack('>i', 0/0)", "\"\\0\\0\\0\\0\""},
                      Case{"string.pack('>i', 2^80)", "\"\\0\\0\\0\\0\""},
                      Case{"string.pack('>i', '7')", "\"\\0\\0\\0\\7\""},
                      Case{"string.unpack(string.pack('f', 1e300), 'f')", "5,inf"}),
    [](const auto& info) { return RowName(info.index, info.param.expression); });

// For A the count means different things: pack takes that many whole strings, while unpack reads
// one string of that many bytes. A0 therefore yields an empty string without moving, and the b
// after it still reads the first byte, 97.
INSTANTIATE_TEST_SUITE_P(
    RepeatCountsAndSeparators, PackCaseTest,
    ::testing::Values(Case{"string.pack('b3', 1, 2, 3)", "\"\\1\\2\\3\""},
                      Case{"string.pack('> b, h', 1, 2)", "\"\\1\\0\\2\""},
                      Case{"string.pack('A2', 'ab', 'cd')", "\"abcd\""},
                      Case{"string.pack('b0')", "\"\""},
                      Case{"string.pack('b12', 1,2,3,4,5,6,7,8,9,10,11,12)",
                           "\"\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\11\\12\""},
                      Case{"string.unpack('\\1\\2\\3', 'b3')", "4,1,2,3"},
                      Case{"string.unpack('abcdef', 'A3')", "4,\"abc\""},
                      Case{"string.unpack('abcdef', 'A3 A')", "5,\"abc\",\"d\""},
                      Case{"string.unpack('abc', 'A0b')", "2,\"\",97"},
                      Case{"string.unpack('a\\0b\\0', 'z2')", "5,\"a\",\"b\""},
                      Case{"string.unpack('\\1\\0\\2', '>b,h')", "4,1,2"}),
    [](const auto& info) { return RowName(info.index, info.param.expression); });

// Unpack stops at the first item that does not fit and returns that item's position with the
// values read so far. For 'bh' on two bytes, b gives 1 and h lacks a byte, so the result is 2,1. A
// string whose prefix promises too much leaves the position on the prefix, not after it.
INSTANTIATE_TEST_SUITE_P(
    TruncatedData, PackCaseTest,
    ::testing::Values(Case{"string.unpack('\\1\\2\\3', '>i')", "1"},
                      Case{"string.unpack('\\1\\2', 'bh')", "2,1"},
                      Case{"string.unpack('\\1\\2', 'b3')", "3,1,2"},
                      Case{"string.unpack('ab', 'A3')", "1"},
                      Case{"string.unpack('\\5xy', 'p')", "1"},
                      Case{"string.unpack('\\0\\5xy', '>P')", "1"},
                      Case{"string.unpack('\\255\\255\\255\\255x', 'a')", "1"},
                      Case{"string.unpack('\\2xy\\9', 'pp')", "4,\"xy\""},
                      // An unterminated last string ends with the data.
                      Case{"string.unpack('ab', 'z')", "3,\"ab\""},
                      Case{"string.unpack('', 'z')", "1"},
                      Case{"string.unpack('', 'bhiz')", "1"}),
    [](const auto& info) { return RowName(info.index, info.param.expression); });

// Positions count from 1, and one past the end is still valid: position 4 in 'abc' returns 4 and
// no values.
INSTANTIATE_TEST_SUITE_P(
    InitialPosition, PackCaseTest,
    ::testing::Values(Case{"string.unpack('abc', 'A1', 3)", "4,\"c\""},
                      Case{"string.unpack('abc', 'b', 4)", "4"},
                      Case{"string.unpack('abc', 'b', 1)", "2,97"},
                      Case{"string.unpack('', 'b', 1)", "1"}),
    [](const auto& info) { return RowName(info.index, info.param.expression); });

class PackErrorTest : public PackTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PackErrorTest, RaisesALuaError)
{
    const std::string result = eval(GetParam().expression);
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix that eval puts before an error.
    EXPECT_EQ(0u, result.rfind("error: ", 0)) << result;
    EXPECT_NE(std::string::npos, result.find(GetParam().expected)) << result;
}

// A digit is a count only after a letter, so '5b' fails on the 5. The count 4294967297 is 2^32 +
// 1, which would pass as 1 if it wrapped in 32 bits. The long string of digits matters because a
// buffered piece taken for an argument would convert to a number.
INSTANTIATE_TEST_SUITE_P(
    Errors, PackErrorTest,
    ::testing::Values(Case{"string.pack('x', 1)", "bad character code: 'x'"},
                      Case{"string.unpack('abc', 'b?')", "bad character code: '?'"},
                      Case{"string.pack('5b', 1)", "bad character code: '5'"},
                      Case{"string.unpack('abc', 'b', 0)", "initial position out of string"},
                      Case{"string.unpack('abc', 'b', 5)", "initial position out of string"},
                      Case{"string.unpack('abc', 'b', -1)", "initial position out of string"},
                      Case{"string.unpack('abc', 'b', 0/0)", "initial position out of string"},
                      Case{"string.unpack('abc', 'b99999999')", "repeat count too large"},
                      Case{"string.pack('b4294967297', 1)", "repeat count too large"},
                      Case{"string.pack('p', string.rep('x', 256))", "string too long"},
                      Case{"string.pack('P', string.rep('x', 65536))", "string too long"},
                      Case{"string.pack('b2', 1)", "bad argument #3 to 'pack' (number expected, got no value)"},
                      // Past the last argument lie the result's buffered pieces, never values.
                      Case{"string.pack('AA', string.rep('x', 10000))", "bad argument #3 to 'pack' (string expected, got no value)"},
                      Case{"string.pack('Ai', string.rep('1', 10000))", "bad argument #3 to 'pack' (number expected, got no value)"},
                      Case{"string.pack('z', {})", "bad argument #2"},
                      Case{"string.unpack(nil, 'b')", "bad argument #1"}),
    [](const auto& info) { return RowName(info.index, info.param.expression); });

TEST_F(PackTest, LongestPrefixedStringsStillFit)
{
    // One prefix byte and 255 data bytes make 256, so the next position is 257; with P, 2 + 65535
    // bytes lead to 65538.
    EXPECT_EQ("257,255", eval("(function() local s = string.pack('p', string.rep('x', 255)) "
                              "local pos, v = string.unpack(s, 'p') return pos, #v end)()"));
    EXPECT_EQ("65538,65535", eval("(function() local s = string.pack('P', string.rep('x', 65535)) "
                                  "local pos, v = string.unpack(s, 'P') return pos, #v end)()"));
}

TEST_F(PackTest, ManyValuesFromLongDataNeedStackRoomOrFailCleanly)
{
    // 5000 results fit the stack; a count beyond the C stack limit is an error, not a crash.
    EXPECT_EQ("5001", eval("(string.unpack(string.rep('\\1', 5000), 'b5000'))"));
    const std::string tooMany = eval("string.unpack(string.rep('\\1', 100000), 'b100000')");
    // The text is cut because an unexpected success would print up to 100000 values.
    EXPECT_EQ(0u, tooMany.rfind("error: ", 0)) << tooMany.substr(0, 80);
}

}  // namespace
