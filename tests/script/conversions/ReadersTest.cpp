/*
 * Checks how Lua values become C++ numbers, strings, structs, arrays, font definitions and cocos2d
 * Values, both when a reader accepts its input and when it refuses. Many tests are tables of rows:
 * a row's Lua expression is pushed, the reader runs on its index, and the answer, the output and
 * the stack height are compared. Scalars and structs pass through adapters that turn their output
 * into doubles, so that rows of different types share one test body. The Value tests also capture
 * the log, and some measure memory, because a conversion that meets a cycle or a bound must stop
 * early and say so once.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "ConversionsCodecs.h"
#include "ConversionsFixture.h"
#include "support/LogCapture.h"
#include "support/ProcessMemory.h"
#include "support/RowName.h"

using namespace cocos2d;

namespace {

// ---- scalar readers --------------------------------------------------------

using ScalarReader = std::function<bool(lua_State*, int, double*)>;

// Wraps a typed reader so that it answers in a double. A double holds the 32-bit results expected
// here exactly, 4294967295 included, so rows can compare with plain equality.
template <typename T>
ScalarReader scalar(bool (*reader)(lua_State*, int, T*, const char*))
{
    return [reader](lua_State* L, int index, double* out) {
        // Starts at zero so that the cast below has a defined value to read even when the reader
        // refuses and writes nothing.
        T value{};
        const bool ok = reader(L, index, &value, "test");
        *out = static_cast<double>(value);
        return ok;
    };
}

// Built once, on the first call. The keys are the names that rows put in their reader field; the
// test looks them up with at(), so a misspelt name throws instead of skipping the row.
const std::map<std::string, ScalarReader>& scalarReaders()
{
    static const std::map<std::string, ScalarReader> readers = {
        {"number", scalar<double>(luaval_to_number)},    {"int32", scalar<int>(luaval_to_int32)},
        {"uint32", scalar<unsigned int>(luaval_to_uint32)}, {"long", scalar<long>(luaval_to_long)},
        {"ssize", scalar<ssize_t>(luaval_to_ssize)},     {"ushort", scalar<unsigned short>(luaval_to_ushort)},
        {"uint16", scalar<uint16_t>(luaval_to_uint16)},  {"boolean", scalar<bool>(luaval_to_boolean)},
    };
    return readers;
}

struct ScalarCase {
    const char* reader;
    const char* lua;
    bool ok;
    // Compared only when ok is true; rows that expect a refusal put 0 here as a filler.
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScalarCase. A failure then shows the reader and the expression, as in int32(2^31), instead of
// raw bytes.
void PrintTo(const ScalarCase& c, std::ostream* os) { *os << c.reader << "(" << c.lua << ")"; }

class ScalarReaderTest : public ConversionLuaTest, public ::testing::WithParamInterface<ScalarCase> {};

TEST_P(ScalarReaderTest, ConvertsByTheFieldRule)
{
    const ScalarCase& c = GetParam();
    push(c.lua);
    const int top = lua_gettop(L());
    // lua_tolstring turns a number on the stack into a string in place. Taking the type before and
    // after the call reveals a reader that did this to its caller's argument.
    const int typeBefore = lua_type(L(), top);
    double value = 0;
    EXPECT_EQ(c.ok, scalarReaders().at(c.reader)(L(), top, &value));
    if (c.ok) {
        EXPECT_EQ(c.expected, value);
    }
    EXPECT_EQ(top, lua_gettop(L()));
    EXPECT_EQ(typeBefore, lua_type(L(), top)) << "a number argument must stay a number";
}

// The result expected for a number that does not fit in 32 signed bits, as well as for NaN and
// infinity. INT_MIN is a power of two, so it is exact as a double.
constexpr double kIntMin = INT_MIN;

// Fractions are cut toward zero: 3.9 gives 3, -3.9 gives -3, and -2147483648.5 becomes
// -2147483648, which still fits. Text counts when Lua can read it as a number, so ' 0x10 ' with
// its spaces gives 16. The long and ssize readers keep to the 32-bit range as well: 2^40 gives
// INT_MIN even where the C++ type could hold it.
INSTANTIATE_TEST_SUITE_P(
    Signed32, ScalarReaderTest,
    ::testing::Values(ScalarCase{"int32", "2^31", true, kIntMin}, ScalarCase{"int32", "-2147483649", true, kIntMin},
                      ScalarCase{"int32", "2147483647", true, 2147483647},
                      ScalarCase{"int32", "-2147483648.5", true, kIntMin},
                      ScalarCase{"int32", "3.9", true, 3}, ScalarCase{"int32", "-3.9", true, -3},
                      ScalarCase{"int32", "0/0", true, kIntMin}, ScalarCase{"int32", "1/0", true, kIntMin},
                      ScalarCase{"int32", "'12'", true, 12}, ScalarCase{"int32", "' 0x10 '", true, 16},
                      ScalarCase{"int32", "'abc'", false, 0}, ScalarCase{"int32", "nil", false, 0},
                      ScalarCase{"int32", "true", false, 0}, ScalarCase{"int32", "{}", false, 0},
                      ScalarCase{"long", "2^31", true, kIntMin}, ScalarCase{"long", "-7.5", true, -7},
                      ScalarCase{"ssize", "2^40", true, kIntMin}, ScalarCase{"ssize", "'9'", true, 9}),
    [](const auto& info) { return RowName(info.index, std::string(info.param.reader) + " " + info.param.lua); });

// Unsigned readers wrap instead of saturating. For uint32, 2^32 + 5 leaves 5 and -1 gives
// 4294967295, while 2^64 and NaN give 0. ushort keeps sixteen bits, so 65537 leaves 1. The uint16
// rows expect eight bits: 300 - 256 = 44, and -1 gives 255.
INSTANTIATE_TEST_SUITE_P(
    Unsigned, ScalarReaderTest,
    ::testing::Values(ScalarCase{"uint32", "-1", true, 4294967295.0}, ScalarCase{"uint32", "2^32 + 5", true, 5},
                      ScalarCase{"uint32", "4294967295", true, 4294967295.0},
                      ScalarCase{"uint32", "2^64", true, 0}, ScalarCase{"uint32", "0/0", true, 0},
                      ScalarCase{"uint32", "'x'", false, 0},
                      ScalarCase{"ushort", "65537", true, 1}, ScalarCase{"ushort", "65536", true, 0},
                      ScalarCase{"ushort", "-1", true, 65535}, ScalarCase{"ushort", "2^40", true, 0},
                      ScalarCase{"uint16", "300", true, 44}, ScalarCase{"uint16", "256", true, 0},
                      ScalarCase{"uint16", "-1", true, 255}, ScalarCase{"uint16", "255.9", true, 255},
                      ScalarCase{"uint16", "nil", false, 0}),
    [](const auto& info) { return RowName(info.index, std::string(info.param.reader) + " " + info.param.lua); });

// A numeric string must be a number to its end, so '1e2' gives 100 and '1e2x' is refused. The
// boolean reader takes nil as false but does not follow Lua's truth rule: 0, which is true in Lua,
// is refused.
INSTANTIATE_TEST_SUITE_P(
    NumberAndBoolean, ScalarReaderTest,
    ::testing::Values(ScalarCase{"number", "2.5", true, 2.5}, ScalarCase{"number", "'1e2'", true, 100},
                      ScalarCase{"number", "nil", false, 0}, ScalarCase{"number", "'1e2x'", false, 0},
                      ScalarCase{"boolean", "nil", true, 0}, ScalarCase{"boolean", "false", true, 0},
                      ScalarCase{"boolean", "true", true, 1}, ScalarCase{"boolean", "0", false, 0},
                      ScalarCase{"boolean", "'true'", false, 0}),
    [](const auto& info) { return RowName(info.index, std::string(info.param.reader) + " " + info.param.lua); });

TEST_F(ConversionLuaTest, AbsentArgumentsAreRefusedByScalarReaders)
{
    for (const auto& reader : scalarReaders()) {
        double value = 0;
        // The index one past the top is valid to ask about but holds nothing. On an empty stack,
        // -1 does not even name a slot, so a reader has to check the index before it asks for the
        // type.
        EXPECT_FALSE(reader.second(L(), lua_gettop(L()) + 1, &value)) << reader.first;
        EXPECT_FALSE(reader.second(L(), -1, &value)) << reader.first << " on an empty stack";
    }
    std::string text = "kept";
    EXPECT_FALSE(luaval_to_std_string(L(), 1, &text));
    EXPECT_EQ("kept", text);
}

struct StringCase {
    const char* lua;
    bool ok;
    // A std::string and not a char pointer, because one row expects a zero byte in the middle of
    // the text.
    std::string expected;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.lua; }

class StringReaderTest : public ConversionLuaTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringReaderTest, ReadsTextNumbersAndNil)
{
    const StringCase& c = GetParam();
    push(c.lua);
    // Matters for the number rows: reading 12 as text must not leave the string "12" in the
    // caller's slot.
    const int typeBefore = lua_type(L(), -1);
    std::string text = "previous";
    EXPECT_EQ(c.ok, luaval_to_std_string(L(), -1, &text));
    // Nil and refusal differ here: nil is accepted and replaces "previous" with an empty string,
    // while a refused value leaves "previous" in place.
    EXPECT_EQ(c.ok ? c.expected : "previous", text);
    EXPECT_EQ(1, lua_gettop(L()));
    EXPECT_EQ(typeBefore, lua_type(L(), -1));
}

// Numbers take Lua's own text form with fourteen significant digits, so 1/3 ends after fourteen
// threes and 1e100 gains a plus sign. The zero-byte row passes the length 3, since a std::string
// built from the bare literal would stop after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, StringReaderTest,
    ::testing::Values(StringCase{"'abc'", true, "abc"}, StringCase{"'a\\0b'", true, std::string("a\0b", 3)},
                      StringCase{"12", true, "12"}, StringCase{"2.5", true, "2.5"},
                      StringCase{"1e100", true, "1e+100"}, StringCase{"1/3", true, "0.33333333333333"},
                      StringCase{"nil", true, ""}, StringCase{"true", false, ""}, StringCase{"{}", false, ""},
                      StringCase{"print", false, ""}),
    [](const auto& info) { return RowName(info.index, info.param.lua); });

// ---- keyed tables and Mat4 -------------------------------------------------

struct StructCase {
    // The name that codecNamed looks up; the codec found there supplies both the reader and the
    // number of fields.
    const char* codec;
    const char* lua;
    bool ok;
    std::vector<double> expected;  // the whole struct after the call
};

void PrintTo(const StructCase& c, std::ostream* os) { *os << c.codec << "(" << c.lua << ")"; }

class StructReaderTest : public ConversionLuaTest, public ::testing::WithParamInterface<StructCase> {};

TEST_P(StructReaderTest, ReadsKeysWithMissingOnesAsZero)
{
    const StructCase& c = GetParam();
    const StructCodec& codec = codecNamed(c.codec);
    push(c.lua);
    // The doubles go in as the struct's start value and come back as its state after the call,
    // which is how a row can tell a field set to zero from one never written.
    std::vector<double> flat(codec.fields, 7.0);  // 7 marks untouched fields
    EXPECT_EQ(c.ok, codec.read(L(), 1, &flat));
    EXPECT_EQ(c.expected, flat);
    EXPECT_EQ(1, lua_gettop(L()));
}

using D = std::vector<double>;

// A missing key or one that is not a number reads as 0, so {x = '3', y = 'a'} gives 3 and 0. Keys
// are looked up with metatables in force, as the __index row shows. Colour channels keep eight
// bits: 256 gives 0, 300 gives 44, -1 gives 255. The affine transform is stricter: a missing key
// refuses the table, yet fields read before it stay written, so {a = 1, b = 2} leaves 1, 2 and
// then four untouched sevens.
INSTANTIATE_TEST_SUITE_P(
    Keyed, StructReaderTest,
    ::testing::Values(
        StructCase{"vec2", "{x = 1.5, y = -2}", true, D{1.5, -2}}, StructCase{"vec2", "{}", true, D{0, 0}},
        StructCase{"vec2", "5", false, D{7, 7}}, StructCase{"vec2", "nil", false, D{7, 7}},
        StructCase{"vec2", "{x = '3', y = 'a'}", true, D{3, 0}},
        StructCase{"vec2", "setmetatable({}, {__index = {x = 4}})", true, D{4, 0}},
        StructCase{"vec3", "{x = 1, z = 3}", true, D{1, 0, 3}},
        StructCase{"vec4", "{x = 1, y = 2, z = 3, w = 4}", true, D{1, 2, 3, 4}},
        StructCase{"quaternion", "{w = 1}", true, D{0, 0, 0, 1}},
        StructCase{"size", "{width = 10, height = 20, x = 5}", true, D{10, 20}},
        StructCase{"rect", "{x = 1, y = 2, width = 3, height = 4}", true, D{1, 2, 3, 4}},
        StructCase{"color3b", "{r = 256, g = -1}", true, D{0, 255, 0}},
        StructCase{"color3b", "{r = 300, g = 255.7, b = 2^31}", true, D{44, 255, 0}},
        StructCase{"color4b", "{r = 255, g = 0, b = 128, a = 7}", true, D{255, 0, 128, 7}},
        StructCase{"color4f", "{r = 0.5, a = 1}", true, D{0.5, 0, 0, 1}},
        StructCase{"blendfunc", "{src = 1, dst = 771}", true, D{1, 771}},
        StructCase{"blendfunc", "{src = -1}", true, D{4294967295.0, 0}},
        StructCase{"affinetransform", "{a = 1, b = 2, c = 3, d = 4, tx = 5, ty = 6}", true, D{1, 2, 3, 4, 5, 6}},
        StructCase{"affinetransform", "{a = 1, b = 2}", false, D{1, 2, 7, 7, 7, 7}},
        StructCase{"affinetransform", "'x'", false, D{7, 7, 7, 7, 7, 7}}),
    [](const auto& info) { return RowName(info.index, std::string(info.param.codec) + " " + info.param.lua); });

// A matrix needs exactly sixteen entries; 0, 15 or 17 are refused before a field is written.
// Within sixteen, '2' converts and 'x' or a table reads as 0. D(16, 7.0) needs its round brackets:
// with braces it would be the two numbers 16 and 7.
INSTANTIATE_TEST_SUITE_P(
    Mat4, StructReaderTest,
    ::testing::Values(
        StructCase{"mat4", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}", true,
                   D{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        StructCase{"mat4", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}", false, D(16, 7.0)},
        StructCase{"mat4", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}", false, D(16, 7.0)},
        StructCase{"mat4", "{1,'2','x',4,5,6,7,8,9,10,11,12,13,14,15,{}}", true,
                   D{1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        StructCase{"mat4", "{}", false, D(16, 7.0)}),
    [](const auto& info) { return RowName(info.index, std::string(info.param.codec) + " " + info.param.lua); });

TEST_F(ConversionLuaTest, TableReadersAcceptRelativeIndices)
{
    push("{x = 3, y = 4}");
    push("'unrelated'");
    Vec2 v;
    // A reader that pushes a field moves the top, after which -2 would name 'unrelated' instead of
    // the table. It has to settle the index before its first push.
    ASSERT_TRUE(luaval_to_vec2(L(), -2, &v));
    EXPECT_EQ(Vec2(3, 4), v);
    EXPECT_EQ(2, lua_gettop(L()));
}

// ---- arrays ------------------------------------------------------------------

TEST_F(ConversionLuaTest, VectorReadersAppendMatchingEntriesAndSkipOthers)
{
    // Numbers are accepted as text, so 1 and 2.5 become "1" and "2.5"; the boolean and the table
    // are skipped without failing the call. The earlier entry "kept" shows that results are
    // appended.
    push("{'a', 1, true, 'b', {}, 2.5}");
    std::vector<std::string> strings = {"kept"};
    ASSERT_TRUE(luaval_to_std_vector_string(L(), 1, &strings));
    EXPECT_EQ((std::vector<std::string>{"kept", "a", "1", "b", "2.5"}), strings);

    // The tables are left on the stack from here on, so the index passed to the reader goes up by
    // one with each block.
    push("{1, '2', 'x', 3.5, false}");
    std::vector<float> floats;
    ASSERT_TRUE(luaval_to_std_vector_float(L(), 2, &floats));
    EXPECT_EQ((std::vector<float>{1, 2, 3.5f}), floats);

    // Entries follow the int32 rules: 2^31 gives INT_MIN, -3.9 gives -3 and '7' converts. The 5
    // that was there before stays in front.
    push("{2^31, -3.9, '7', {}}");
    std::vector<int> ints = {5};
    ASSERT_TRUE(luaval_to_std_vector_int(L(), 3, &ints));
    EXPECT_EQ((std::vector<int>{5, INT_MIN, -3, 7}), ints);

    // An empty table is a success that adds nothing, so the four ints from the block above are
    // still there.
    push("{}");
    EXPECT_TRUE(luaval_to_std_vector_int(L(), 4, &ints));
    EXPECT_EQ(4u, ints.size());
    EXPECT_EQ(4, lua_gettop(L()));
}

TEST_F(ConversionLuaTest, VectorReadersRefuseNonTablesAndAbsentIndices)
{
    push("'abc'");
    std::vector<std::string> strings;
    std::vector<float> floats;
    std::vector<int> ints;
    EXPECT_FALSE(luaval_to_std_vector_string(L(), 1, &strings));
    EXPECT_FALSE(luaval_to_std_vector_float(L(), 1, &floats));
    // The stack holds one value, so index 2 is absent; the two calls above cover a value of the
    // wrong type.
    EXPECT_FALSE(luaval_to_std_vector_int(L(), 2, &ints));
    EXPECT_TRUE(strings.empty() && floats.empty() && ints.empty());
}

TEST_F(ConversionLuaTest, ArrayOfPointsReadsTablesAndFailsWithoutOutputOnAnyOtherEntry)
{
    Vec2* points = nullptr;
    int count = 0;
    // An empty table succeeds without an array: the pointer is null and the count 0, so there is
    // nothing to free.
    push("{}");
    EXPECT_TRUE(luaval_to_array_of_vec2(L(), 1, &points, &count));
    EXPECT_EQ(nullptr, points);
    EXPECT_EQ(0, count);

    // Unlike the vector readers, this one does not skip a bad entry. The 5 refuses the whole
    // table, and the point already read before it must not reach the caller.
    push("{{x = 1}, 5}");
    EXPECT_FALSE(luaval_to_array_of_vec2(L(), 2, &points, &count));
    EXPECT_EQ(nullptr, points);

    push("{{x = 1, y = 2}, {y = 3}, {}}");
    // The caller owns the array from here and frees it with delete[] below. These two checks are
    // fatal because the lines after them index the array.
    ASSERT_TRUE(luaval_to_array_of_vec2(L(), 3, &points, &count));
    ASSERT_EQ(3, count);
    EXPECT_EQ(Vec2(1, 2), points[0]);
    EXPECT_EQ(Vec2(0, 3), points[1]);
    EXPECT_EQ(Vec2(0, 0), points[2]);
    delete[] points;

    // A sparse table whose length border lies far out is refused entry by
    // entry, without allocating for the claimed length.
    push("(function() local t = {} for k = 0, 28 do t[2^k] = {x = 1} end return t end)()");
    // The 29 keys are the powers of two up to 2^28. Lua looks for a length by doubling, so it can
    // report one near 2^28, which at eight bytes a point would be about 2 GiB. Entry 3 is nil, so
    // reading in order ends there.
    points = nullptr;
    // The pointer was reset above because it still held the freed array; without that, the null
    // check that follows would say nothing about this call.
    EXPECT_FALSE(luaval_to_array_of_vec2(L(), 4, &points, &count));
    EXPECT_EQ(nullptr, points);
    EXPECT_EQ(4, lua_gettop(L()));
}

// ---- font definition -------------------------------------------------------

class FontDefinitionReaderTest : public ConversionLuaTest {
protected:
    // Reads a table that must be accepted and returns the result. The start definition comes in by
    // value, so a test can set old contents and see which of them survive. Taking the top index
    // and popping afterwards lets calls follow one another.
    FontDefinition read(const std::string& lua, FontDefinition font = FontDefinition())
    {
        push(lua);
        EXPECT_TRUE(luaval_to_fontdefinition(L(), lua_gettop(L()), &font));
        lua_pop(L(), 1);
        return font;
    }
};

TEST_F(FontDefinitionReaderTest, EmptyTableGivesTheDefaults)
{
    // The three fields are set away from their defaults first, so the checks below show that the
    // reader resets them and does not merely leave a fresh definition alone.
    FontDefinition before;
    before._fontFillColor = Color3B::RED;
    before._shadow._shadowEnabled = true;
    before._stroke._strokeEnabled = true;
    const FontDefinition font = read("{}", before);
    EXPECT_EQ("Arial", font._fontName);
    EXPECT_EQ(32, font._fontSize);
    EXPECT_EQ(Color3B::WHITE, font._fontFillColor);
    EXPECT_FALSE(font._shadow._shadowEnabled);
    EXPECT_FALSE(font._stroke._strokeEnabled);
    EXPECT_EQ(0, static_cast<int>(font._alignment));
}

TEST_F(FontDefinitionReaderTest, ShadowAndStrokePresetsFollowTheirFlags)
{
    // With the stroke off, its details are neither read nor reset: the old size 9 stays and the 4
    // in the table is ignored.
    FontDefinition before;
    before._stroke._strokeSize = 9;
    EXPECT_EQ(9, read("{strokeEnabled = false, strokeSize = 4}", before)._stroke._strokeSize);

    // The shadow behaves differently: its blur is read even though the flag is false.
    const FontDefinition shadowOff = read("{shadowEnabled = false, shadowBlur = 2}");
    EXPECT_FALSE(shadowOff._shadow._shadowEnabled);
    EXPECT_EQ(2, shadowOff._shadow._shadowBlur);

    // Turning the shadow on fills in an offset of 5 by 5 and a blur of 1; keys that are present,
    // like the opacity, then take the place of the preset.
    const FontDefinition shadowOn = read("{shadowEnabled = true, shadowOpacity = 0.5}");
    EXPECT_TRUE(shadowOn._shadow._shadowEnabled);
    EXPECT_EQ(Size(5, 5), shadowOn._shadow._shadowOffset);
    EXPECT_EQ(1.0f, shadowOn._shadow._shadowBlur);
    EXPECT_EQ(0.5f, shadowOn._shadow._shadowOpacity);

    const FontDefinition strokeOn = read("{strokeEnabled = true}");
    EXPECT_EQ(Color3B::BLUE, strokeOn._stroke._strokeColor);
    EXPECT_EQ(1.0f, strokeOn._stroke._strokeSize);

    // A colour table replaces the preset as a whole. The missing r and b read as 0, giving (0, 9,
    // 0), and do not keep the 255 of the preset blue.
    const FontDefinition strokeSet = read("{strokeEnabled = true, strokeColor = {g = 9}, strokeSize = 3}");
    EXPECT_EQ(Color3B(0, 9, 0), strokeSet._stroke._strokeColor);
    EXPECT_EQ(3.0f, strokeSet._stroke._strokeSize);

    // The flag has to be a real boolean. The number 1 would be true in Lua, but here it leaves the
    // shadow off.
    EXPECT_FALSE(read("{shadowEnabled = 1}")._shadow._shadowEnabled);
}

TEST_F(FontDefinitionReaderTest, NamesSizesAndColours)
{
    // A key that is present but of the wrong type does not always fall back to the default. A
    // table as fontName gives an empty name, not Arial, and a word as fontSize gives 0, not 32; a
    // string as fontFillColor does give the default white.
    EXPECT_EQ("5", read("{fontName = 5}")._fontName);
    EXPECT_EQ("", read("{fontName = {}}")._fontName);
    EXPECT_EQ(0, read("{fontSize = 'big'}")._fontSize);
    EXPECT_EQ(INT_MIN, read("{fontSize = 2^31}")._fontSize);
    EXPECT_EQ(Color3B::WHITE, read("{fontFillColor = 'red'}")._fontFillColor);
    EXPECT_EQ(Color3B(1, 2, 3), read("{fontFillColor = {r = 1, g = 2, b = 3}}")._fontFillColor);
    EXPECT_EQ(Size(4, 5), read("{fontDimensions = {width = 4, height = 5}}")._dimensions);
    // Alignments are passed as the numeric values of the cocos2d enums, so 2 is RIGHT across and 1
    // is CENTER down.
    const FontDefinition aligned = read("{fontAlignmentH = 2, fontAlignmentV = 1}");
    EXPECT_EQ(TextHAlignment::RIGHT, aligned._alignment);
    EXPECT_EQ(TextVAlignment::CENTER, aligned._vertAlignment);
}

TEST_F(FontDefinitionReaderTest, NonTableLeavesTheDefinitionAlone)
{
    FontDefinition font;
    font._fontName = "Mine";
    push("'x'");
    EXPECT_FALSE(luaval_to_fontdefinition(L(), 1, &font));
    EXPECT_EQ("Mine", font._fontName);
}

// ---- Values ------------------------------------------------------------------

class ValueReaderTest : public ConversionLuaTest {
protected:
    // Converts one expression and returns the output. The initial Value shows what happens to
    // kinds that have no Value form: the reader answers true and leaves it as it was. The stack
    // has to be empty on entry, since the helper expects it empty again after the pop.
    Value readValue(const std::string& lua, Value initial = Value())
    {
        push(lua);
        EXPECT_TRUE(luaval_to_ccvalue(L(), lua_gettop(L()), &initial));
        lua_pop(L(), 1);
        EXPECT_EQ(0, lua_gettop(L()));
        return initial;
    }
};

TEST_F(ValueReaderTest, KindsFollowTheLuaType)
{
    // A table becomes a vector when entry 1 is present, and its numbers become doubles even when
    // they are whole.
    const Value vector = readValue("{1, 2}");
    ASSERT_EQ(Value::Type::VECTOR, vector.getType());
    ASSERT_EQ(2u, vector.asValueVector().size());
    EXPECT_EQ(Value::Type::DOUBLE, vector.asValueVector()[0].getType());
    EXPECT_EQ(2.0, vector.asValueVector()[1].asDouble());

    const Value map = readValue("{x = 1}");
    ASSERT_EQ(Value::Type::MAP, map.getType());
    EXPECT_EQ(1.0, map.asValueMap().at("x").asDouble());

    // Without an entry 1 an empty table cannot be told from an empty map, and it is read as a map.
    const Value empty = readValue("{}");
    EXPECT_EQ(Value::Type::MAP, empty.getType());
    EXPECT_TRUE(empty.asValueMap().empty());

    EXPECT_EQ(Value(std::string("a\0b", 3)), readValue("'a\\0b'"));
    EXPECT_EQ(Value(true), readValue("true"));
    EXPECT_EQ(Value::Type::DOUBLE, readValue("3").getType());
    EXPECT_EQ(Value(std::string("12")), readValue("'12'")) << "a numeric string stays a string";

    // Userdata, nil and functions have no Value kind; the old 5 has to survive while the call
    // still succeeds.
    EXPECT_EQ(Value(5), readValue("io.stdout", Value(5))) << "userdata leaves the output unchanged";
    EXPECT_EQ(Value(5), readValue("nil", Value(5)));
    EXPECT_EQ(Value(5), readValue("print", Value(5)));
}

TEST_F(ValueReaderTest, TableWithEntryOneIsReadAsVectorIgnoringOtherKeys)
{
    // Entry 1 decides for the vector form, which has no place for k, so two elements come out of
    // three entries.
    const Value value = readValue("{1, 'a', k = 'ignored'}");
    ASSERT_EQ(Value::Type::VECTOR, value.getType());
    EXPECT_EQ(2u, value.asValueVector().size());
}

TEST_F(ValueReaderTest, VectorSkipsNilAndKindlessEntries)
{
    // {1, nil, 3, 4} whose length is 4 (LuaJIT may pick an earlier border for
    // other layouts).
    push("(function() local t = {1, 2, 3, 4} t[2] = nil return t end)()");
    // The copy is for check, which sees it as v and takes it off again, leaving the table at index
    // 1. The check is fatal because the expected vector depends on a length of 4.
    lua_pushvalue(L(), 1);
    ASSERT_TRUE(check("return #v == 4"));
    ValueVector vector;
    ASSERT_TRUE(luaval_to_ccvaluevector(L(), 1, &vector));
    // The hole is closed up and not filled with an empty Value, so positions after it no longer
    // match the Lua indices: entry 3 is at position 1.
    EXPECT_EQ((ValueVector{Value(1.0), Value(3.0), Value(4.0)}), vector);

    push("{print, 'x', io.stdout, {2}}");
    // One element is there beforehand. The function and the userdata are skipped, and 'x' and {2}
    // are appended, which makes three.
    ValueVector more = {Value(0)};
    ASSERT_TRUE(luaval_to_ccvaluevector(L(), 2, &more));
    ASSERT_EQ(3u, more.size());
    EXPECT_EQ(Value("x"), more[1]);
    EXPECT_EQ(Value::Type::VECTOR, more[2].getType());
}

TEST_F(ValueReaderTest, MapTakesStringAndNumberKeysAndWalksThemAll)
{
    // Number keys become text, so 1 is stored under "1" and 2.5 under "2.5". A boolean key is
    // skipped, and so is k's neighbour f, whose value is a function. Converting a key in place
    // would confuse lua_next, so the walk has to convert a copy.
    push("{[1] = 'one', k = 'kay', [2.5] = true, [true] = 'skipped', f = print}");
    // Reading merges into the map: k is overwritten and other is kept. With "1" and "2.5" added,
    // the size is 4.
    ValueMap map = {{"k", Value("old")}, {"other", Value(1)}};
    ASSERT_TRUE(luaval_to_ccvaluemap(L(), 1, &map));
    EXPECT_EQ(Value("one"), map.at("1"));
    EXPECT_EQ(Value("kay"), map.at("k"));
    EXPECT_EQ(Value(true), map.at("2.5"));
    EXPECT_EQ(Value(1), map.at("other"));
    EXPECT_EQ(0u, map.count("f"));
    EXPECT_EQ(4u, map.size());
    // The number key is still a number on the stack's table.
    EXPECT_TRUE(check("return v[1] == 'one' and v['1'] == nil"));
}

TEST_F(ValueReaderTest, IntKeyMapParsesLeadingDigits)
{
    // Text keys are read up to the first character that is not part of an integer: '1.5x' gives 1,
    // abc gives 0 and '-12' keeps its sign. A number too large is held at INT_MAX. Seven entries
    // therefore end up under six keys, and which of 'a' and 'd' stays under 1 depends on the order
    // in which Lua walks the table.
    push("{[1] = 'a', [2] = 'b', ['7'] = 'c', ['1.5x'] = 'd', abc = 'e', ['99999999999999'] = 'f', "
         "['-12'] = 'g'}");
    ValueMapIntKey map;
    ASSERT_TRUE(luaval_to_ccvaluemapintkey(L(), 1, &map));
    EXPECT_EQ(Value("b"), map.at(2));
    EXPECT_EQ(Value("c"), map.at(7));
    EXPECT_EQ(Value("e"), map.at(0));
    EXPECT_EQ(Value("f"), map.at(INT_MAX));
    EXPECT_EQ(Value("g"), map.at(-12));
    // "1.5x" and the number key 1 share the int key 1.
    EXPECT_TRUE(map.at(1) == Value("a") || map.at(1) == Value("d"));
    EXPECT_EQ(6u, map.size());
}

// Tables met again on the path being read are left out where they come
// back, with one log line for the conversion.
struct CycleCase
{
    // Used as the test's name suffix, so it has to consist of letters, digits and underscores and
    // be unique within the suite.
    const char* name;
    const char* table;    // a Lua expression
    const char* expected; // the Value as text
};

// The Value as text: maps with sorted keys, vectors in order.
std::string textOf(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::MAP: {
        // ValueMap promises no order, so the entries are sorted to give a text that can be
        // compared. The pointers refer to elements of the Value passed in and are used only while
        // it is alive.
        std::map<std::string, const Value*> sorted;
        for (const auto& entry : value.asValueMap())
            sorted[entry.first] = &entry.second;
        std::string text = "{";
        // A length above 1 means something already follows the opening bracket, so a comma is due:
        // the first entry gives "{n=1", the next adds ",".
        for (const auto& entry : sorted)
            text += (text.size() > 1 ? "," : "") + entry.first + "=" + textOf(*entry.second);
        return text + "}";
    }
    case Value::Type::VECTOR: {
        std::string text = "[";
        for (const Value& element : value.asValueVector())
            text += (text.size() > 1 ? "," : "") + textOf(element);
        return text + "]";
    }
    default:
        return value.asString();
    }
}

// Values in the Value, itself included.
size_t countValues(const Value& value)
{
    // {a = {1, 2}} counts as 4: the map, the vector and two numbers. A map with int keys counts as
    // one without its contents, so callers that hold one add up its entries themselves.
    size_t count = 1;
    if (value.getType() == Value::Type::MAP)
        for (const auto& entry : value.asValueMap())
            count += countValues(entry.second);
    else if (value.getType() == Value::Type::VECTOR)
        for (const Value& element : value.asValueVector())
            count += countValues(element);
    return count;
}

class CycleTest : public ValueReaderTest, public ::testing::WithParamInterface<CycleCase>
{
};

TEST_P(CycleTest, ATableMetAgainOnItsPathIsLeftOutThere)
{
    // Has to exist before the conversion starts, or the line written during it would be missed.
    LogCapture log;
    const Value value = readValue(GetParam().table);
    EXPECT_EQ(textOf(value), GetParam().expected);
    // Fatal, because the next line reads the first entry. HoldsItselfTwice comes back to its table
    // through two keys and still has to log once.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("left out"), std::string::npos) << log.lines()[0];
}

// A table is left out only below itself. In TwoTablesHoldEachOther, b is read inside a, where its
// link back to a is dropped; under second, b is read again in full and the link to b is dropped
// instead. HoldsItselfOnce has an entry 1 and so is a vector, but that entry is the table itself,
// which leaves an empty list.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CycleTest,
    ::testing::Values(
        CycleCase{"HoldsItselfOnce", "(function() local t = {} t[1] = t return t end)()", "[]"},
        CycleCase{"HoldsItselfTwice", "(function() local t = {n = 1} t.a = t t.b = t return t end)()", "{n=1}"},
        CycleCase{"ChildrenHoldTheirParent",
                  "(function() local root = {name = 'root', children = {}} "
                  "for i = 1, 3 do root.children[i] = {name = 'c' .. i, parent = root, "
                  "kids = {{name = 'g' .. i, parent = root}}} end return root end)()",
                  "{children=[{kids=[{name=g1}],name=c1},{kids=[{name=g2}],name=c2},{kids=[{name=g3}],name=c3}],"
                  "name=root}"},
        CycleCase{"TwoTablesHoldEachOther",
                  "(function() local a, b = {name = 'a'}, {name = 'b'} a.other = b b.other = a "
                  "return {first = a, second = b} end)()",
                  "{first={name=a,other={name=b}},second={name=b,other={name=a}}}"}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

TEST_F(ValueReaderTest, NestingEndsAtTheLimitWithOneLogLine)
{
    LogCapture log;
    const Value value =
        readValue("(function() local top = {} local t = top for i = 1, 150 do t[1] = {} t = t[1] end return top end)()");
    // Follows the first element down and counts the vectors that hold something. The Lua chain is
    // 150 tables deeper than its top, and the walk must find nothing to enter after 100 steps.
    int depth = 0;
    const Value* level = &value;
    while (level->getType() == Value::Type::VECTOR && !level->asValueVector().empty()) {
        level = &level->asValueVector()[0];
        ++depth;
    }
    EXPECT_EQ(depth, 100);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ValueReaderTest, ASharedTableIsReadWhereverItIsHeld)
{
    LogCapture log;
    // The table s is held in three places but never inside itself, so it is copied in full three
    // times and nothing is logged. Marking tables as seen for the whole conversion, instead of for
    // the current path, would break this.
    const Value value = readValue("(function() local s = {1, {k = 'v'}} return {a = s, b = {s, s}} end)()");
    EXPECT_EQ(textOf(value), "{a=[1,{k=v}],b=[[1,{k=v}],[1,{k=v}]]}");
    EXPECT_TRUE(log.lines().empty());
}

// Tables shared at every level: 2^41 values when expanded. Each entry point
// stops at the bound on values read, with one log line.
struct EntryPoint
{
    const char* name;
    // Has to leave the stack as it was, since the test expects the table alone on it afterwards.
    std::function<size_t(lua_State*)> read; // the table at index 1; answers the values it gave
};

class BoundTest : public ValueReaderTest, public ::testing::WithParamInterface<EntryPoint>
{
};

TEST_P(BoundTest, SharedTablesStopAtTheBoundOnValuesRead)
{
    // Lua holds only 41 tables here, as both keys of a level refer to the same table below. The
    // reader copies what it meets, so without a bound the work would double at each of the 40
    // levels.
    push("(function() local t = {leaf = true} for i = 1, 40 do t = {a = t, b = t, n = i} end return t end)()");
    LogCapture log;
    const size_t read = GetParam().read(L());
    EXPECT_LE(read, kMaxLuaValuesRead);
    // The upper limit shows that the reader stops; this lower one shows that it uses its allowance
    // and does not give up on the whole table when it meets the bound.
    EXPECT_GE(read, kMaxLuaValuesRead / 2);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("left out"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(lua_gettop(L()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, BoundTest,
    ::testing::Values(EntryPoint{"Value",
                                 [](lua_State* L) {
                                     Value value;
                                     luaval_to_ccvalue(L, 1, &value);
                                     return countValues(value);
                                 }},
                      EntryPoint{"ValueMap",
                                 [](lua_State* L) {
                                     ValueMap map;
                                     luaval_to_ccvaluemap(L, 1, &map);
                                     // Wrapping the map in a Value lets countValues walk it; the 1
                                     // taken off is that wrapper, which was not read from Lua.
                                     return countValues(Value(std::move(map))) - 1;
                                 }},
                      EntryPoint{"ValueMapIntKey",
                                 [](lua_State* L) {
                                     ValueMapIntKey map;
                                     luaval_to_ccvaluemapintkey(L, 1, &map);
                                     size_t count = 0;
                                     // Summed entry by entry because countValues does not go into
                                     // a map with int keys.
                                     for (const auto& entry : map)
                                         count += countValues(entry.second);
                                     return count;
                                 }},
                      EntryPoint{"CallArguments",
                                 [](lua_State* L) {
                                     // The call reader skips index 1, where a method's self would
                                     // be, so two copies are pushed as the arguments. Together
                                     // they must stay within one bound, not one each.
                                     lua_pushvalue(L, 1);
                                     lua_pushvalue(L, 1);
                                     ValueVector vector;
                                     luavals_to_ccvaluevector(L, 2, &vector);
                                     // Removes the two copies, so that the original table is again
                                     // alone on the stack.
                                     lua_pop(L, 2);
                                     return countValues(Value(std::move(vector))) - 1;
                                 }}),
    [](const ::testing::TestParamInfo<EntryPoint>& info) { return std::string(info.param.name); });

TEST_F(ValueReaderTest, SharedVectorsStopAtTheBoundOnValuesRead)
{
    push("(function() local t = {true} for i = 1, 40 do t = {t, t} end return t end)()");
    LogCapture log;
    ValueVector vector;
    // Reaching the bound is not a failure: the reader answers true and gives the part it read.
    ASSERT_TRUE(luaval_to_ccvaluevector(L(), 1, &vector));
    // Counted through a wrapping Value, which is then taken off again.
    const size_t read = countValues(Value(std::move(vector))) - 1;
    EXPECT_LE(read, kMaxLuaValuesRead);
    EXPECT_GE(read, kMaxLuaValuesRead / 2);
    EXPECT_EQ(log.lines().size(), 1u);
}

// Bytes of the strings a Value holds, map keys included.
size_t stringBytes(const Value& value)
{
    // Map keys count because each map holds its own copy of the text, as in the case with one long
    // key in 400 tables. Int keys hold no text, and kinds other than strings and containers add
    // nothing.
    size_t bytes = 0;
    switch (value.getType()) {
    case Value::Type::STRING:
        return value.asString().size();
    case Value::Type::MAP:
        for (const auto& entry : value.asValueMap())
            bytes += entry.first.size() + stringBytes(entry.second);
        return bytes;
    case Value::Type::INT_KEY_MAP:
        for (const auto& entry : value.asIntKeyMap())
            bytes += stringBytes(entry.second);
        return bytes;
    case Value::Type::VECTOR:
        for (const Value& element : value.asValueVector())
            bytes += stringBytes(element);
        return bytes;
    default:
        return 0;
    }
}

// The global s, a 1 MiB string, held many times over by the table at index
// 1. Lua holds it once; its copies stop at the bound on bytes.
struct SharedStringCase
{
    const char* name;
    const char* table; // a Lua expression using s
    std::function<Value(lua_State*)> read;
};

class SharedStringTest : public ValueReaderTest, public ::testing::WithParamInterface<SharedStringCase>
{
};

TEST_P(SharedStringTest, CopiesStopAtTheBoundOnBytesWithOneLogLine)
{
    run("s = string.rep('x', 2^20)");
    push(GetParam().table);
    // Taken after the string and the table exist, so Lua's own memory is not charged to the
    // conversion.
    const size_t heapBefore = HeapBytesInUse();
#if !ORVANE_SANITIZER_HEAP
    // A process's peak never goes down, so the difference later shows how far this conversion rose
    // above earlier peaks. It catches a reader that copies everything first and drops the excess
    // afterwards, which the heap figure at the end would miss.
    const long peakBefore = PeakResidentKilobytes();
#endif
    LogCapture log;
    const Value value = GetParam().read(L());
    const size_t heapAfter = HeapBytesInUse();
    // The sizes are unsigned: if the heap shrank in between, a plain subtraction would wrap to a
    // huge number, so 0 is used.
    const size_t held = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
    const size_t bytes = stringBytes(value);
    EXPECT_LE(bytes, kMaxLuaValueBytes);
    // A string that no longer fits is left out whole, so with strings of 1 MiB the total can end a
    // little short of the bound; 2 MiB of slack covers that.
    EXPECT_GE(bytes, kMaxLuaValueBytes - (2u << 20)) << "the copies go on up to the bound";
    // The 16 MiB on top leave room for containers and the allocator, which the bound on string
    // bytes does not count.
    EXPECT_LE(held, kMaxLuaValueBytes + (16u << 20));
#if !ORVANE_SANITIZER_HEAP // the sanitizers' shadow and quarantine count as resident
    EXPECT_LE(PeakResidentKilobytes() - peakBefore, static_cast<long>((kMaxLuaValueBytes + (64u << 20)) / 1024));
#endif
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("256 MiB left out"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(lua_gettop(L()), 1);
}

// Copied in full, these would take 400 and 1000 MiB, both past the bound of 256 MiB.
const char kHeld400Times[] = "(function() local t = {} for i = 1, 400 do t[i] = s end return t end)()";
const char kHeld1000Times[] = "(function() local t = {} for i = 1, 1000 do t[i] = s end return t end)()";

// The rows put the string in the places where it gets copied: vector elements, values of both map
// kinds, map keys and call arguments. In KeyOf400Tables the values are mere booleans, so the bound
// is met only if key bytes are counted.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SharedStringTest,
    ::testing::Values(
        SharedStringCase{"Held400Times", kHeld400Times,
                         [](lua_State* L) {
                             Value value;
                             luaval_to_ccvalue(L, 1, &value);
                             return value;
                         }},
        SharedStringCase{"Held1000Times", kHeld1000Times,
                         [](lua_State* L) {
                             ValueVector vector;
                             luaval_to_ccvaluevector(L, 1, &vector);
                             return Value(std::move(vector));
                         }},
        SharedStringCase{"MapValues", "(function() local t = {} for i = 1, 400 do t['k' .. i] = s end return t end)()",
                         [](lua_State* L) {
                             ValueMap map;
                             luaval_to_ccvaluemap(L, 1, &map);
                             return Value(std::move(map));
                         }},
        SharedStringCase{"IntKeyMapValues", kHeld400Times,
                         [](lua_State* L) {
                             ValueMapIntKey map;
                             luaval_to_ccvaluemapintkey(L, 1, &map);
                             return Value(std::move(map));
                         }},
        SharedStringCase{"KeyOf400Tables",
                         "(function() local t = {} for i = 1, 400 do t[i] = {[s] = true} end return t end)()",
                         [](lua_State* L) {
                             Value value;
                             luaval_to_ccvalue(L, 1, &value);
                             return value;
                         }},
        SharedStringCase{"CallArgument", kHeld1000Times,
                         [](lua_State* L) {
                             // The copy is the first argument; index 1 is passed over as self.
                             lua_pushvalue(L, 1);
                             ValueVector vector;
                             luavals_to_ccvaluevector(L, 1, &vector);
                             lua_pop(L, 1);
                             return Value(std::move(vector));
                         }}),
    [](const ::testing::TestParamInfo<SharedStringCase>& info) { return std::string(info.param.name); });

// A list of strings is read whole up to the bound on bytes and refused past
// it, keeping what the output held.
TEST_F(ValueReaderTest, AListOfStringsPastTheBoundOnBytesIsRefused)
{
    run("s = string.rep('x', 2^20)");
    // With strings of 1 MiB, 256 of them fill the bound exactly and are accepted; one more is
    // refused. The bound is therefore inclusive.
    const struct
    {
        int times;
        bool read;
    } rows[] = {{256, true}, {257, false}, {1000, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.times);
        push("(function() local t = {} for i = 1, " + std::to_string(row.times) + " do t[i] = s end return t end)()");
        // The list of the row before went out of scope with its loop pass, so it does not count in
        // this starting figure.
        const size_t heapBefore = HeapBytesInUse();
#if !ORVANE_SANITIZER_HEAP
        const long peakBefore = PeakResidentKilobytes();
#endif
        LogCapture log;
        std::vector<std::string> strings = {"kept"};
        EXPECT_EQ(luaval_to_std_vector_string(L(), 1, &strings), row.read);
        // An accepted list holds "kept" and the 256 strings, 257 in all; a refused one goes back
        // to "kept" alone, with no partial list.
        EXPECT_EQ(strings.size(), row.read ? 257u : 1u);
        const size_t heapAfter = HeapBytesInUse();
        const size_t held = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
        EXPECT_LE(held, row.read ? kMaxLuaValueBytes + (16u << 20) : (1u << 20)) << "a refused list holds nothing";
#if !ORVANE_SANITIZER_HEAP
        EXPECT_LE(PeakResidentKilobytes() - peakBefore, static_cast<long>((kMaxLuaValueBytes + (64u << 20)) / 1024));
#endif
        EXPECT_EQ(log.lines().size(), row.read ? 0u : 1u);
        // The reader is called on index 1, so the table of this row has to go before the next one
        // is pushed.
        lua_settop(L(), 0);
    }
}

// Whether a bound cut the value short, as the forms with `cut` tell it. A
// table left out where it comes back inside itself does not cut it.
struct CutCase
{
    const char* name;
    const char* table; // a Lua expression; s is a 1 MiB string
    // Integers that fill the stack beforehand, used to leave the reader too little room to go into
    // nested tables.
    int below;         // values pushed below the table
    bool cut;
    size_t logLines;
};

class CutTest : public ValueReaderTest, public ::testing::WithParamInterface<CutCase>
{
};

TEST_P(CutTest, TheReaderTellsWhetherABoundCutTheValue)
{
    const CutCase& c = GetParam();
    run("s = string.rep('x', 2^20)");
    // Lua guarantees a C function only a small number of free slots, so room for the integers and
    // the table has to be asked for before pushing thousands of them.
    ASSERT_TRUE(lua_checkstack(L(), c.below + 1));
    for (int i = 0; i < c.below; ++i)
        lua_pushinteger(L(), i);
    push(c.table);
    LogCapture log;
    Value value;
    // Starts as the opposite of the expected answer, so a reader that never writes the flag fails
    // in both directions.
    bool cut = !c.cut;
    ASSERT_TRUE(luaval_to_ccvalue(L(), lua_gettop(L()), &value, &cut));
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(log.lines().size(), c.logLines);
    EXPECT_EQ(lua_gettop(L()), c.below + 1);
}

// A log line and a cut are separate matters: HoldsItself logs once but is not cut, since what it
// drops is already held higher up. SharedTable does neither. In NoRoomOnTheStack, 7996 integers
// and the table leave too few slots to read the inner tables, which counts as a cut.
INSTANTIATE_TEST_SUITE_P(
    Tables, CutTest,
    ::testing::Values(
        CutCase{"Whole", "{a = 1, b = {2, 3}, c = 'x'}", 0, false, 0},
        CutCase{"SharedTable", "(function() local t = {1} return {t, t} end)()", 0, false, 0},
        CutCase{"HoldsItself", "(function() local t = {n = 1} t.me = t return t end)()", 0, false, 1},
        CutCase{"NestedDeeperThan100",
                "(function() local top = {} local t = top "
                "for i = 1, 150 do t.next = {} t = t.next end return top end)()",
                0, true, 1},
        CutCase{"SharedPastTheValuesBound",
                "(function() local t = {leaf = true} for i = 1, 40 do t = {a = t, b = t} end return t end)()", 0,
                true, 1},
        CutCase{"StringsPastTheBytesBound", kHeld400Times, 0, true, 1},
        CutCase{"NoRoomOnTheStack", "{{1}, {2}}", 7996, true, 1}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Every entry point with `cut` writes it: true for a value cut short, false
// for a whole one.
TEST_F(ValueReaderTest, EveryEntryPointTellsTheCut)
{
    using Read = std::function<bool(lua_State*, bool*)>; // reads index 1
    // The lambdas share one signature, so the loop below can run five readers with different
    // output types; the outputs themselves are thrown away, as only the flag is of interest.
    const std::pair<const char*, Read> readers[] = {
        {"Value", [](lua_State* L, bool* cut) { Value v; return luaval_to_ccvalue(L, 1, &v, cut); }},
        {"ValueMap", [](lua_State* L, bool* cut) { ValueMap m; return luaval_to_ccvaluemap(L, 1, &m, cut); }},
        {"ValueMapIntKey",
         [](lua_State* L, bool* cut) { ValueMapIntKey m; return luaval_to_ccvaluemapintkey(L, 1, &m, cut); }},
        {"ValueVector", [](lua_State* L, bool* cut) { ValueVector v; return luaval_to_ccvaluevector(L, 1, &v, cut); }},
        {"CallArguments",
         [](lua_State* L, bool* cut) {
             // Pushed as the argument after index 1, which this reader skips, and popped again
             // before returning.
             lua_pushvalue(L, 1);
             ValueVector v;
             const bool ok = luavals_to_ccvaluevector(L, 1, &v, cut);
             lua_pop(L, 1);
             return ok;
         }},
    };
    // The chain goes 150 levels below the first entry, past the nesting limit of 100, and has no
    // strings and few values, so depth is the one bound it can meet.
    const char* const deep =
        "(function() local top = {{}} local t = top[1] for i = 1, 150 do t[1] = {} t = t[1] end return top end)()";
    for (const auto& reader : readers) {
        for (const bool cutShort : {true, false}) {
            SCOPED_TRACE(std::string(reader.first) + (cutShort ? " cut" : " whole"));
            push(cutShort ? deep : "{{1}, {2}}");
            // Set to the wrong answer first: for a whole value the reader has to write false, not
            // just leave the flag alone.
            bool cut = !cutShort;
            EXPECT_TRUE(reader.second(L(), &cut));
            EXPECT_EQ(cut, cutShort);
            lua_settop(L(), 0);
        }
    }
}

TEST_F(ValueReaderTest, CallArgumentsBecomeAVector)
{
    // Stands where a method call has its self; the reader skips index 1, so this string must not
    // appear in the result.
    push("'self'");
    push("1");
    push("print");
    push("{a = 1}");
    ValueVector vector;
    // Three arguments are read from index 2 on. The function has no Value kind and is skipped,
    // which leaves the number and the map.
    ASSERT_TRUE(luavals_to_ccvaluevector(L(), 3, &vector));
    ASSERT_EQ(2u, vector.size());
    EXPECT_EQ(Value(1.0), vector[0]);
    EXPECT_EQ(Value::Type::MAP, vector[1].getType());
    // A count of 0 is refused and leaves the vector as it was.
    EXPECT_FALSE(luavals_to_ccvaluevector(L(), 0, &vector));
    // The count is limited to what the stack holds, so the same two values are appended again and
    // the size goes from 2 to 4.
    EXPECT_TRUE(luavals_to_ccvaluevector(L(), 100, &vector)) << "a count past the top reads what is there";
    EXPECT_EQ(4u, vector.size());
    EXPECT_EQ(4, lua_gettop(L()));
}

TEST_F(ValueReaderTest, ContainerReadersRefuseNonTables)
{
    push("'x'");
    ValueMap map;
    ValueMapIntKey intMap;
    ValueVector vector;
    EXPECT_FALSE(luaval_to_ccvaluemap(L(), 1, &map));
    EXPECT_FALSE(luaval_to_ccvaluemapintkey(L(), 1, &intMap));
    EXPECT_FALSE(luaval_to_ccvaluevector(L(), 1, &vector));
    // The state is null here as well as the output, so the reader must test its arguments before
    // it makes a Lua call; the next line has a valid state and a null output.
    EXPECT_FALSE(luaval_to_ccvalue(nullptr, 1, nullptr));
    EXPECT_FALSE(luaval_to_ccvalue(L(), 1, nullptr));
}

}  // namespace
