// Properties shared by every reader and writer: readers leave the stack as
// they found it and leave their output alone when they refuse a value;
// writers push exactly one value.
#include <functional>

#include "ConversionsCodecs.h"
#include "ConversionsFixture.h"
#include "support/RowName.h"

using namespace cocos2d;

namespace {

// Equality for the fontdefinition probe, by name, size, fill colour and the two enabled flags; a
// change to another field, such as the stroke size, does not count as a difference here.
bool sameFont(const FontDefinition& a, const FontDefinition& b)
{
    return a._fontName == b._fontName && a._fontSize == b._fontSize && a._fontFillColor == b._fontFillColor &&
           a._shadow._shadowEnabled == b._shadow._shadowEnabled && a._stroke._strokeEnabled == b._stroke._strokeEnabled;
}

std::vector<ReaderProbe> allReaderProbes()
{
    // The start value is far from what the reader fills in by default (Arial, white), so a refused
    // read that still wrote its defaults would show as a change.
    FontDefinition font;
    font._fontName = "start";
    font._fontFillColor = Color3B::RED;
    // The start values are non-zero and non-empty for the same reason: a stray zero, false or
    // cleared container written before a refusal must compare unequal to them.
    std::vector<ReaderProbe> probes = {
        probe<double>("number", luaval_to_number, 42.0),
        probe<int>("int32", luaval_to_int32, 42),
        probe<unsigned int>("uint32", luaval_to_uint32, 42u),
        probe<long>("long", luaval_to_long, 42L),
        probe<ssize_t>("ssize", luaval_to_ssize, 42),
        probe<unsigned short>("ushort", luaval_to_ushort, 42),
        probe<uint16_t>("uint16", luaval_to_uint16, 42),
        probe<bool>("boolean", luaval_to_boolean, true),
        probe<std::string>("std_string", luaval_to_std_string, std::string("start")),
        probe<std::vector<std::string>>("vector_string", luaval_to_std_vector_string, {"start"}),
        probe<std::vector<float>>("vector_float", luaval_to_std_vector_float, {42.0f}),
        probe<std::vector<int>>("vector_int", luaval_to_std_vector_int, {42}),
        probe<FontDefinition>("fontdefinition", luaval_to_fontdefinition, font, sameFont),
        probe<Value>("ccvalue", luaval_to_ccvalue, Value(42)),
        probe<ValueMap>("ccvaluemap", luaval_to_ccvaluemap, ValueMap{{"k", Value(42)}}),
        probe<ValueMapIntKey>("ccvaluemapintkey", luaval_to_ccvaluemapintkey, ValueMapIntKey{{9, Value(42)}}),
        probe<ValueVector>("ccvaluevector", luaval_to_ccvaluevector, ValueVector{Value(42)}),
        probe<std::pair<Vec2*, int>>(
            "array_of_vec2",
            [](lua_State* L, int i, std::pair<Vec2*, int>* out) {
                // On success the reader hands over an array that the caller has to free; the count
                // goes to the second half of the pair.
                const bool ok = luaval_to_array_of_vec2(L, i, &out->first, &out->second, "probe");
                // The pair frees nothing by itself, so the array is released here. The start
                // pointer is null, and deleting null does nothing, so a refused read passes
                // through as well.
                delete[] out->first;
                // A fixed non-null address replaces the freed one, so that a pointer set by the
                // reader still differs from the null start. It is a mark for comparing and must
                // not be dereferenced or freed.
                if (out->first)
                    out->first = reinterpret_cast<Vec2*>(1);  // written
                return ok;
            },
            std::pair<Vec2*, int>(nullptr, 42)),
    };
    // Struct codecs are added from their shared list, so a codec added to that list is probed here
    // without a change to this function.
    for (const StructCodec& codec : structCodecs())
        probes.push_back(codecProbe(codec));
    return probes;
}

class ReaderPropertyTest : public ConversionLuaTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReaderPropertyTest, StackUnchangedAndOutputUntouchedOnFailure)
{
    // One parameter is one input, tried on the whole list of probes; the list is built anew for
    // each input, so no start value carries over.
    expectReadersKeepStackAndRefusedOutput(allReaderProbes(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReaderPropertyTest, ::testing::ValuesIn(kReaderInputs),
    [](const auto& info) { return RowName(info.index, info.param); });

TEST_F(ConversionLuaTest, ReadersRefuseAbsentValuesNullStatesAndNullOutputs)
{
    expectReadersRefuseAbsentValuesAndNullStates(allReaderProbes(), "ccvalue");
    // With a null output a reader has nowhere to write, so it has to answer false before it stores
    // anything. The array reader takes two outputs, and both are null here.
    EXPECT_FALSE(luaval_to_vec2(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_std_string(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_ccvaluevector(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_fontdefinition(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_array_of_vec2(L(), 1, nullptr, nullptr));
}

TEST_F(ConversionLuaTest, EveryWriterPushesExactlyOneValue)
{
    // One Value for each kind a writer has to branch on. The empty Value is included because it
    // too must push something: pushing nothing would shift the indices of whatever the caller
    // pushes next.
    ValueVector values = {Value(), Value((unsigned char)1), Value(1), Value(2u), Value(1.5f), Value(2.5),
                          Value(true), Value("s"), Value(ValueVector{Value(1)}), Value(ValueMap{{"a", Value()}}),
                          Value(ValueMapIntKey{{1, Value("x")}})};
    // Captured by reference in the array_of_vec2 row below, so it has to outlive the call that
    // runs the writers.
    const Vec2 points[3];
    expectWritersPushOneValue({
        {"vec2", [](lua_State* L) { vec2_to_luaval(L, Vec2()); }},
        {"vec3", [](lua_State* L) { vec3_to_luaval(L, Vec3()); }},
        {"vec4", [](lua_State* L) { vec4_to_luaval(L, Vec4()); }},
        {"quaternion", [](lua_State* L) { quaternion_to_luaval(L, Quaternion()); }},
        {"size", [](lua_State* L) { size_to_luaval(L, Size()); }},
        {"rect", [](lua_State* L) { rect_to_luaval(L, Rect()); }},
        {"color3b", [](lua_State* L) { color3b_to_luaval(L, Color3B()); }},
        {"color4b", [](lua_State* L) { color4b_to_luaval(L, Color4B()); }},
        {"color4f", [](lua_State* L) { color4f_to_luaval(L, Color4F()); }},
        {"blendfunc", [](lua_State* L) { blendfunc_to_luaval(L, BlendFunc()); }},
        {"affinetransform", [](lua_State* L) { affinetransform_to_luaval(L, AffineTransform::IDENTITY); }},
        {"mat4", [](lua_State* L) { mat4_to_luaval(L, Mat4()); }},
        {"array_of_vec2", [&](lua_State* L) { array_of_vec2_to_luaval(L, points, 3); }},
        {"fontdefinition", [](lua_State* L) { fontdefinition_to_luaval(L, FontDefinition()); }},
        {"std_vector_string", [](lua_State* L) { std_vector_string_to_luaval(L, {"a"}); }},
        {"ccvaluemap", [](lua_State* L) { ccvaluemap_to_luaval(L, ValueMap{{"n", Value()}}); }},
        {"ccvaluemapintkey", [](lua_State* L) { ccvaluemapintkey_to_luaval(L, ValueMapIntKey()); }},
        {"ccvaluevector", [&](lua_State* L) { ccvaluevector_to_luaval(L, values); }},
    });
    // The expected height of 1 holds only if the stack is empty before each push. Clearing it
    // after the check keeps a kind that pushed too much or too little from failing the kinds after
    // it.
    for (const Value& value : values) {
        ccvalue_to_luaval(L(), value);
        EXPECT_EQ(1, lua_gettop(L())) << value.getDescription();
        lua_settop(L(), 0);
    }
}

}  // namespace
