// Properties shared by every reader and writer: readers leave the stack as
// they found it and leave their output alone when they refuse a value;
// writers push exactly one value.
#include <functional>

#include "ConversionsCodecs.h"
#include "ConversionsFixture.h"
#include "engine/2d/labels/TTFConfig.h"
#include "engine/3d/MeshVertexAttrib.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsRayCastInfo.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/renderer/GLProgramTypes.h"
#include "support/RowName.h"

using namespace cocos2d;

namespace {

struct ReaderProbe {
    std::string name;
    // Runs the reader on `index`; sets *untouched to whether the output still
    // holds its starting value. Returns the reader's result.
    std::function<bool(lua_State*, int, bool*)> run;
};

template <typename T, typename Reader>
ReaderProbe probe(const std::string& name, Reader reader, T start,
                  std::function<bool(const T&, const T&)> same = std::equal_to<T>())
{
    return {name, [=](lua_State* L, int index, bool* untouched) {
                T value = start;
                const bool ok = reader(L, index, &value);
                *untouched = same(value, start);
                return ok;
            }};
}

template <typename T>
using Reader4 = bool (*)(lua_State*, int, T*, const char*);

template <typename T>
ReaderProbe probe(const std::string& name, Reader4<T> reader, T start,
                  std::function<bool(const T&, const T&)> same = std::equal_to<T>())
{
    return probe<T>(name, [reader](lua_State* L, int i, T* out) { return reader(L, i, out, "probe"); }, start, same);
}

bool sameFont(const FontDefinition& a, const FontDefinition& b)
{
    return a._fontName == b._fontName && a._fontSize == b._fontSize && a._fontFillColor == b._fontFillColor &&
           a._shadow._shadowEnabled == b._shadow._shadowEnabled && a._stroke._strokeEnabled == b._stroke._strokeEnabled;
}

bool sameTtf(const TTFConfig& a, const TTFConfig& b)
{
    return a.fontFilePath == b.fontFilePath && a.fontSize == b.fontSize && a.customGlyphs == b.customGlyphs &&
           a.outlineSize == b.outlineSize;
}

std::vector<ReaderProbe> allReaderProbes()
{
    FontDefinition font;
    font._fontName = "start";
    font._fontFillColor = Color3B::RED;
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
        probe<TTFConfig>("ttfconfig", luaval_to_ttfconfig, TTFConfig("start", 42), sameTtf),
        probe<Value>("ccvalue", luaval_to_ccvalue, Value(42)),
        probe<ValueMap>("ccvaluemap", luaval_to_ccvaluemap, ValueMap{{"k", Value(42)}}),
        probe<ValueMapIntKey>("ccvaluemapintkey", luaval_to_ccvaluemapintkey, ValueMapIntKey{{9, Value(42)}}),
        probe<ValueVector>("ccvaluevector", luaval_to_ccvaluevector, ValueVector{Value(42)}),
        probe<std::pair<Vec2*, int>>(
            "array_of_vec2",
            [](lua_State* L, int i, std::pair<Vec2*, int>* out) {
                const bool ok = luaval_to_array_of_vec2(L, i, &out->first, &out->second, "probe");
                delete[] out->first;
                if (out->first)
                    out->first = reinterpret_cast<Vec2*>(1);  // written
                return ok;
            },
            std::pair<Vec2*, int>(nullptr, 42)),
    };
    for (const StructCodec& codec : structCodecs()) {
        probes.push_back({codec.name, [codec](lua_State* L, int index, bool* untouched) {
                              const std::vector<double> start(codec.fields, 42.0);
                              std::vector<double> flat = start;
                              const bool ok = codec.read(L, index, &flat);
                              *untouched = flat == start;
                              return ok;
                          }});
    }
    return probes;
}

const char* const kInputs[] = {
    "nil", "true", "false", "0", "-1.5", "2^31", "0/0", "'12'", "'abc'", "''", "{}", "{1, 2, 3}",
    "{x = 1, y = '2', r = 300, width = {}, fontName = print}",
    "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}",
    "setmetatable({}, {__index = function(t, k) return 1 end})", "print", "io.stdout",
    "coroutine.create(function() end)", "{{x = 1}, {y = 2}}", "{{}, 'a', {b = {c = {}}}}",
};

class ReaderPropertyTest : public ConversionLuaTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReaderPropertyTest, StackUnchangedAndOutputUntouchedOnFailure)
{
    push("'below'");
    push(GetParam());
    push("'above'");
    for (const ReaderProbe& p : allReaderProbes()) {
        // The value as an absolute and as a relative index.
        for (int index : {2, -2}) {
            bool untouched = false;
            const bool ok = p.run(L(), index, &untouched);
            EXPECT_EQ(3, lua_gettop(L())) << p.name << " on " << GetParam();
            if (!ok) {
                EXPECT_TRUE(untouched) << p.name << " wrote its output while refusing " << GetParam();
            }
            EXPECT_TRUE(check("return v == 'above'")) << p.name;
            push("'above'");
        }
    }
    lua_pushvalue(L(), 1);
    EXPECT_TRUE(check("return v == 'below'"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReaderPropertyTest, ::testing::ValuesIn(kInputs),
    [](const auto& info) { return RowName(info.index, info.param); });

TEST_F(ConversionLuaTest, ReadersRefuseAbsentValuesNullStatesAndNullOutputs)
{
    push("{x = 1}");
    for (const ReaderProbe& p : allReaderProbes()) {
        bool untouched = false;
        const bool ok = p.run(L(), 5, &untouched);
        if (p.name != "ccvalue") {  // an absent value has no kind: true, output unchanged
            EXPECT_FALSE(ok) << p.name;
        }
        EXPECT_TRUE(untouched) << p.name;
        EXPECT_EQ(1, lua_gettop(L())) << p.name;
        EXPECT_FALSE(p.run(nullptr, 1, &untouched)) << p.name;
    }
    EXPECT_FALSE(luaval_to_vec2(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_std_string(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_ccvaluevector(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_fontdefinition(L(), 1, nullptr));
    EXPECT_FALSE(luaval_to_array_of_vec2(L(), 1, nullptr, nullptr));
}

TEST_F(ConversionLuaTest, EveryWriterPushesExactlyOneValue)
{
    ValueVector values = {Value(), Value((unsigned char)1), Value(1), Value(2u), Value(1.5f), Value(2.5),
                          Value(true), Value("s"), Value(ValueVector{Value(1)}), Value(ValueMap{{"a", Value()}}),
                          Value(ValueMapIntKey{{1, Value("x")}})};
    PhysicsContactData contact;
    contact.count = 2;
    const std::vector<std::pair<std::string, std::function<void()>>> writers = {
        {"vec2", [&] { vec2_to_luaval(L(), Vec2()); }},
        {"vec3", [&] { vec3_to_luaval(L(), Vec3()); }},
        {"vec4", [&] { vec4_to_luaval(L(), Vec4()); }},
        {"quaternion", [&] { quaternion_to_luaval(L(), Quaternion()); }},
        {"size", [&] { size_to_luaval(L(), Size()); }},
        {"rect", [&] { rect_to_luaval(L(), Rect()); }},
        {"color3b", [&] { color3b_to_luaval(L(), Color3B()); }},
        {"color4b", [&] { color4b_to_luaval(L(), Color4B()); }},
        {"color4f", [&] { color4f_to_luaval(L(), Color4F()); }},
        {"blendfunc", [&] { blendfunc_to_luaval(L(), BlendFunc()); }},
        {"affinetransform", [&] { affinetransform_to_luaval(L(), AffineTransform::IDENTITY); }},
        {"mat4", [&] { mat4_to_luaval(L(), Mat4()); }},
        {"physics_material", [&] { physics_material_to_luaval(L(), PhysicsMaterial()); }},
        {"array_of_vec2", [&] { array_of_vec2_to_luaval(L(), contact.points, 3); }},
        {"physics_contactdata", [&] { physics_contactdata_to_luaval(L(), &contact); }},
        {"physics_contactdata null", [&] { physics_contactdata_to_luaval(L(), nullptr); }},
        {"physics_raycastinfo", [&] { physics_raycastinfo_to_luaval(L(), PhysicsRayCastInfo()); }},
        {"fontdefinition", [&] { fontdefinition_to_luaval(L(), FontDefinition()); }},
        {"ttfconfig", [&] { ttfconfig_to_luaval(L(), TTFConfig()); }},
        {"mesh_vertex_attrib", [&] { mesh_vertex_attrib_to_luaval(L(), MeshVertexAttrib()); }},
        {"uniform", [&] { uniform_to_luaval(L(), Uniform()); }},
        {"vertexattrib", [&] { vertexattrib_to_luaval(L(), VertexAttrib()); }},
        {"std_vector_string", [&] { std_vector_string_to_luaval(L(), {"a"}); }},
        {"ccvaluemap", [&] { ccvaluemap_to_luaval(L(), ValueMap{{"n", Value()}}); }},
        {"ccvaluemapintkey", [&] { ccvaluemapintkey_to_luaval(L(), ValueMapIntKey()); }},
        {"ccvaluevector", [&] { ccvaluevector_to_luaval(L(), values); }},
    };
    for (const auto& writer : writers) {
        writer.second();
        EXPECT_EQ(1, lua_gettop(L())) << writer.first;
        lua_settop(L(), 0);
    }
    for (const Value& value : values) {
        ccvalue_to_luaval(L(), value);
        EXPECT_EQ(1, lua_gettop(L())) << value.getDescription();
        lua_settop(L(), 0);
    }
}

}  // namespace
