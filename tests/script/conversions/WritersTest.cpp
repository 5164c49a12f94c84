/*
 * Checks the functions that turn cocos2d values into Lua values, by pushing a value and then
 * examining it from Lua or reading it back into C++. The table-driven cases each run a writer on a
 * stack that already holds one entry, then evaluate a Lua condition on the result. The round-trip
 * tests pair a writer with its reader and compare the outcome with what went in, which needs the
 * value at stack index 1 and so an empty stack beforehand. The remaining tests cover a null state,
 * nesting deeper than the Lua stack allows, and the log output of a failed precondition.
 */
#include <cmath>

#include "ConversionsCodecs.h"
#include "ConversionsFixture.h"
#include "support/LogCapture.h"
#include "support/RowName.h"

using namespace cocos2d;

namespace {

struct WriterCase {
    const char* name;
    std::function<void(lua_State*)> write;
    const char* check;  // Lua returning true for the pushed value `v`
};

// GoogleTest finds this overload by argument type and uses it when reporting a parameter; without
// it a failure would show the struct as raw bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriterTest : public ConversionLuaTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WriterTest, PushesOneValueOfTheStatedForm)
{
    // The entry underneath exposes a writer that pops too much as well as one that pushes too
    // much: the height must go from 1 to exactly 2. The assertion stops the test before the
    // condition is evaluated on the wrong slot.
    push("'below'");
    GetParam().write(L());
    ASSERT_EQ(2, lua_gettop(L())) << "exactly one value pushed";
    EXPECT_TRUE(check(GetParam().check)) << GetParam().check;
}

ValueVector nestedValue()
{
    // Gives a vector holding a map holding a vector, so both container kinds recurse into each
    // other. In Lua, 'two' is then reached as v[1].list[2].
    ValueMap inner = {{"list", Value(ValueVector{Value(1), Value("two")})}};
    return ValueVector{Value(inner)};
}

// Case names may contain spaces, which GoogleTest does not accept in test names, so the generator
// builds them through RowName from index and name. The strings row gives an explicit length of 3,
// since "b\0c" would otherwise end at the zero byte. The font definition row counts keys, so
// adding or dropping one in the pushed table also means changing the 13.
INSTANTIATE_TEST_SUITE_P(
    Structs, WriterTest,
    ::testing::Values(
        WriterCase{"vec2", [](lua_State* L) { vec2_to_luaval(L, Vec2(1.5f, -2)); },
                   "return v.x == 1.5 and v.y == -2"},
        WriterCase{"rect", [](lua_State* L) { rect_to_luaval(L, Rect(1, 2, 3, 4)); },
                   "return v.x == 1 and v.y == 2 and v.width == 3 and v.height == 4"},
        WriterCase{"color4b", [](lua_State* L) { color4b_to_luaval(L, Color4B(255, 0, 128, 7)); },
                   "return v.r == 255 and v.g == 0 and v.b == 128 and v.a == 7"},
        WriterCase{"blendfunc",
                   [](lua_State* L) {
                       BlendFunc f;
                       f.src = BlendFactor::ONE;
                       f.dst = BlendFactor::ONE_MINUS_SRC_ALPHA;
                       blendfunc_to_luaval(L, f);
                   },
                   "return v.src == 1 and v.dst == 771"},
        WriterCase{"blendfunc unsigned",
                   [](lua_State* L) {
                       BlendFunc f;
                       // The largest 32-bit unsigned value must arrive as 4294967295; a writer
                       // going through a signed 32-bit integer would push -1.
                       f.src = 0xFFFFFFFFu;
                       blendfunc_to_luaval(L, f);
                   },
                   "return v.src == 4294967295"},
        WriterCase{"mat4 identity", [](lua_State* L) { mat4_to_luaval(L, Mat4::IDENTITY); },
                   "if #v ~= 16 then return false end "
                   "for i = 1, 16 do local want = (i == 1 or i == 6 or i == 11 or i == 16) and 1 or 0 "
                   "if v[i] ~= want then return false end end return true"},
        WriterCase{"affine", [](lua_State* L) { affinetransform_to_luaval(L, AffineTransform::IDENTITY); },
                   "return v.a == 1 and v.b == 0 and v.c == 0 and v.d == 1 and v.tx == 0 and v.ty == 0"},
        WriterCase{"points empty", [](lua_State* L) { array_of_vec2_to_luaval(L, nullptr, 0); },
                   "return type(v) == 'table' and next(v) == nil"},
        WriterCase{"points negative count",
                   [](lua_State* L) {
                       // The pointer is valid here, so the negative count alone must lead to the
                       // empty table.
                       Vec2 p(1, 1);
                       array_of_vec2_to_luaval(L, &p, -3);
                   },
                   "return type(v) == 'table' and next(v) == nil"},
        WriterCase{"points",
                   [](lua_State* L) {
                       const Vec2 points[] = {Vec2(1, 2), Vec2(3, 4)};
                       array_of_vec2_to_luaval(L, points, 2);
                   },
                   "return #v == 2 and v[1].x == 1 and v[2].y == 4"},
        WriterCase{"strings", [](lua_State* L) { std_vector_string_to_luaval(L, {"a", std::string("b\0c", 3)}); },
                   "return #v == 2 and v[1] == 'a' and v[2] == 'b\\0c'"},
        WriterCase{"font definition", [](lua_State* L) { fontdefinition_to_luaval(L, FontDefinition()); },
                   "local n = 0 for _ in pairs(v) do n = n + 1 end "
                   "return n == 13 and v.fontFillColor.r == 255 and v.shadowOffset.width == 0 "
                   "and v.strokeEnabled == false"}),
    [](const auto& info) { return RowName(info.index, info.param.name); });

// Values without a Lua form are dropped from containers, and later vector elements move up: {1,
// none, "s"} becomes a table of length 2 with "s" at index 2. Written alone, such a value still
// pushes nil, which keeps the stack height at 2. Integer map keys become strings, so 5 is found
// under '5' and not at index 5.
INSTANTIATE_TEST_SUITE_P(
    Values, WriterTest,
    ::testing::Values(
        WriterCase{"vector skips none",
                   [](lua_State* L) { ccvaluevector_to_luaval(L, {Value(1), Value(), Value("s")}); },
                   "return #v == 2 and v[1] == 1 and v[2] == 's'"},
        WriterCase{"vector skips byte",
                   [](lua_State* L) { ccvaluevector_to_luaval(L, {Value((unsigned char)3), Value(true)}); },
                   "return #v == 1 and v[1] == true"},
        WriterCase{"int-key map", [](lua_State* L) { ccvaluemapintkey_to_luaval(L, {{5, Value(2.5)}}); },
                   "local k = next(v) return k == '5' and v['5'] == 2.5 and next(v, k) == nil"},
        WriterCase{"map leaves out none",
                   [](lua_State* L) { ccvaluemap_to_luaval(L, {{"a", Value(1u)}, {"b", Value()}}); },
                   "return v.a == 1 and v.b == nil"},
        WriterCase{"nesting", [](lua_State* L) { ccvalue_to_luaval(L, Value(nestedValue())); },
                   "return v[1].list[1] == 1 and v[1].list[2] == 'two'"},
        WriterCase{"single none", [](lua_State* L) { ccvalue_to_luaval(L, Value()); }, "return v == nil"},
        WriterCase{"single byte", [](lua_State* L) { ccvalue_to_luaval(L, Value((unsigned char)7)); },
                   "return v == nil"},
        WriterCase{"float", [](lua_State* L) { ccvalue_to_luaval(L, Value(0.5f)); }, "return v == 0.5"},
        WriterCase{"string", [](lua_State* L) { ccvalue_to_luaval(L, Value(std::string("x\0y", 3))); },
                   "return v == 'x\\0y'"}),
    [](const auto& info) { return RowName(info.index, info.param.name); });

TEST_F(ConversionLuaTest, WritersDoNothingWithoutAState)
{
    vec2_to_luaval(nullptr, Vec2());
    ccvalue_to_luaval(nullptr, Value(1));
    fontdefinition_to_luaval(nullptr, FontDefinition());
    // State and array are both null while the count is 3, so the call must return before reading a
    // point.
    array_of_vec2_to_luaval(nullptr, nullptr, 3);
    EXPECT_EQ(0, lua_gettop(L()));
}

TEST_F(ConversionLuaTest, EveryStructSurvivesWriterThenReader)
{
    for (const StructCodec& codec : structCodecs()) {
        std::vector<double> sample;
        // Colours other than color4f get whole numbers (3, 13, 23, 33), which fit byte channels.
        // The rest get quarter steps from -1.5 (-1.5, -1.25, -1.0), which a float holds exactly,
        // so the comparison below can be exact.
        for (size_t i = 0; i < codec.fields; ++i)
            sample.push_back(codec.name.rfind("color", 0) == 0 && codec.name != "color4f" ? 10.0 * i + 3
                                                                                          : 0.25 * i - 1.5);
        if (codec.name == "blendfunc")
            sample = {1, 771};
        codec.write(L(), sample);
        ASSERT_EQ(1, lua_gettop(L())) << codec.name;
        // No sample contains 99, so a field the reader leaves unset shows up as a difference.
        std::vector<double> back(codec.fields, 99.0);
        EXPECT_TRUE(codec.read(L(), 1, &back)) << codec.name;
        EXPECT_EQ(sample, back) << codec.name;
        // Empties the stack so that the next codec's value lands at index 1 again.
        lua_settop(L(), 0);
    }
}

TEST_F(ConversionLuaTest, FontDefinitionSurvivesWriterThenReader)
{
    FontDefinition font;
    font._fontName = "Serif";
    font._fontSize = 17;
    font._alignment = TextHAlignment::RIGHT;
    font._vertAlignment = TextVAlignment::BOTTOM;
    font._dimensions = Size(30, 40);
    font._fontFillColor = Color3B(1, 2, 3);
    font._shadow._shadowEnabled = true;
    font._shadow._shadowOffset = Size(2, -2);
    // The fractions used here are exact in binary, so the float fields can be compared for
    // equality.
    font._shadow._shadowBlur = 0.5f;
    font._shadow._shadowOpacity = 0.25f;
    font._stroke._strokeEnabled = true;
    font._stroke._strokeColor = Color3B(9, 8, 7);
    font._stroke._strokeSize = 2.5f;
    fontdefinition_to_luaval(L(), font);
    FontDefinition back;
    ASSERT_TRUE(luaval_to_fontdefinition(L(), 1, &back));
    EXPECT_EQ(font._fontName, back._fontName);
    EXPECT_EQ(font._fontSize, back._fontSize);
    EXPECT_EQ(font._alignment, back._alignment);
    EXPECT_EQ(font._vertAlignment, back._vertAlignment);
    EXPECT_EQ(font._dimensions, back._dimensions);
    EXPECT_EQ(font._fontFillColor, back._fontFillColor);
    EXPECT_TRUE(back._shadow._shadowEnabled);
    EXPECT_EQ(font._shadow._shadowOffset, back._shadow._shadowOffset);
    EXPECT_EQ(font._shadow._shadowBlur, back._shadow._shadowBlur);
    EXPECT_EQ(font._shadow._shadowOpacity, back._shadow._shadowOpacity);
    EXPECT_TRUE(back._stroke._strokeEnabled);
    EXPECT_EQ(font._stroke._strokeColor, back._stroke._strokeColor);
    EXPECT_EQ(font._stroke._strokeSize, back._stroke._strokeSize);

    // With the stroke off, its colour and size are not read back.
    lua_settop(L(), 0);
    font._stroke._strokeEnabled = false;
    fontdefinition_to_luaval(L(), font);
    // A new object is needed because the earlier one already holds the stroke size 2.5 and its
    // colour. The source font still holds them too, so finding the defaults here shows that
    // neither was taken over.
    FontDefinition fresh;
    ASSERT_TRUE(luaval_to_fontdefinition(L(), 1, &fresh));
    EXPECT_FALSE(fresh._stroke._strokeEnabled);
    EXPECT_EQ(FontDefinition()._stroke._strokeSize, fresh._stroke._strokeSize);
    EXPECT_EQ(FontDefinition()._stroke._strokeColor, fresh._stroke._strokeColor);
}

TEST_F(ConversionLuaTest, ValuesSurviveWriterThenReader)
{
    // A Lua number does not record whether it came from an int or a double, so the map holds only
    // doubles, which the value read back can equal.
    ValueMap map = {{"n", Value(2.5)}, {"s", Value("text")}, {"b", Value(false)},
                    {"list", Value(ValueVector{Value(1.0), Value(ValueMap{{"deep", Value(true)}})})}};
    ccvaluemap_to_luaval(L(), map);
    Value back;
    ASSERT_TRUE(luaval_to_ccvalue(L(), 1, &back));
    EXPECT_EQ(Value(map), back);
}

TEST_F(ConversionLuaTest, DeepValueNestingStillPushesOneValue)
{
    // Each map level holds a table and a key on the Lua stack: 5000 levels
    // pass the C stack limit, and the levels beyond it are left out.
    Value value(1.0);
    // Builds from the inside out: the first pass gives {k = 1.0}, and each later pass wraps the
    // previous result. Moving matters, because copying the whole nest on each pass would copy
    // about 12.5 million levels in total.
    for (int i = 0; i < 5000; ++i) {
        ValueMap level;
        level.emplace("k", std::move(value));
        value = Value(std::move(level));
    }
    ccvalue_to_luaval(L(), value);
    EXPECT_EQ(1, lua_gettop(L()));
    // Looks only at the two outermost levels, since the innermost ones are cut off.
    EXPECT_TRUE(check("return type(v) == 'table' and type(v.k) == 'table'"));
}

TEST(PreconditionReportTest, LogsTheLocationThenTheMessage)
{
    LogCapture log;
    // The argument is itself a format specifier: it must appear literally in the log, which fails
    // if the finished message is used as a format string again.
    LUA_PRECONDITION(1 + 1 == 3, "Invalid Native Object %s", "%d");
    // A condition that holds logs nothing, so the two lines expected below both come from the call
    // above.
    LUA_PRECONDITION(true, "never");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].rfind("lua: ERROR: File ", 0));
    // Searches for the file name anywhere in the line, because the compiler may put a directory
    // path in front of it.
    EXPECT_NE(std::string::npos, lines[0].find("WritersTest.cpp: Line: "));
    // TestBody is the method that the TEST macro generates around this code, so it is the function
    // name reported.
    EXPECT_NE(std::string::npos, lines[0].find(", Function: TestBody"));
    EXPECT_EQ("Invalid Native Object %d", lines[1]);
}

}  // namespace
