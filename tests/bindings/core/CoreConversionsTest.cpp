// The labels' TTF configuration and the GL programs' uniform and attribute
// descriptions crossing the Lua boundary.
#include <string>

#include "bindings/core/CoreConversions.h"
#include "engine/2d/labels/TTFConfig.h"
#include "engine/renderer/GLProgramTypes.h"
#include "script/conversions/ConversionsFixture.h"
#include "support/RowName.h"

using namespace cocos2d;

namespace {

// customGlyphs is a char pointer, so == asks for the same address rather than equal text, which is
// what an output that was not written to still has.
bool sameTtfConfig(const TTFConfig& a, const TTFConfig& b)
{
    return a.fontFilePath == b.fontFilePath && a.fontSize == b.fontSize && a.customGlyphs == b.customGlyphs &&
           a.outlineSize == b.outlineSize;
}

ReaderProbe ttfConfigProbe()
{
    // The starting values differ from what absent keys read as ("" and 0), so a reader that stored
    // defaults before refusing its input would show up as a changed config.
    return probe<TTFConfig>("ttfconfig", luaval_to_ttfconfig, TTFConfig("start", 42), sameTtfConfig);
}

class TtfConfigReaderTest : public ConversionLuaTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TtfConfigReaderTest, StackUnchangedAndOutputUntouchedOnFailure)
{
    expectReadersKeepStackAndRefusedOutput({ttfConfigProbe()}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Inputs, TtfConfigReaderTest, ::testing::ValuesIn(kReaderInputs),
    [](const auto& info) { return RowName(info.index, info.param); });

using CoreConversionTest = ConversionLuaTest;

TEST_F(CoreConversionTest, TtfConfigReaderRefusesAbsentValuesAndNullStates)
{
    expectReadersRefuseAbsentValuesAndNullStates({ttfConfigProbe()});
    // The null here is the output pointer, not the state: the reader has to answer false instead
    // of writing through it.
    EXPECT_FALSE(luaval_to_ttfconfig(L(), 1, nullptr));
}

TEST_F(CoreConversionTest, EveryWriterPushesExactlyOneValue)
{
    expectWritersPushOneValue({
        {"ttfconfig", [](lua_State* L) { ttfconfig_to_luaval(L, TTFConfig()); }},
        {"uniform", [](lua_State* L) { uniform_to_luaval(L, Uniform()); }},
        {"vertexattrib", [](lua_State* L) { vertexattrib_to_luaval(L, VertexAttrib()); }},
    });
    // A null state leaves no stack to inspect, so these three calls pass simply by returning.
    ttfconfig_to_luaval(nullptr, TTFConfig());
    uniform_to_luaval(nullptr, Uniform());
    vertexattrib_to_luaval(nullptr, VertexAttrib());
}

TEST_F(CoreConversionTest, TtfConfigReadsEachKeyWithItsDefault)
{
    // The fraction of 18.9 is dropped, giving 18, and the string '2' is accepted as the number 2.
    // The value 3 for glyphs selects CUSTOM.
    push("{fontFilePath = 'a.ttf', fontSize = 18.9, glyphs = 3, customGlyphs = 'xyz', "
         "distanceFieldEnabled = true, outlineSize = '2'}");
    TTFConfig config;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &config));
    EXPECT_EQ("a.ttf", config.fontFilePath);
    EXPECT_EQ(18.0f, config.fontSize);
    EXPECT_EQ(GlyphCollection::CUSTOM, config.glyphs);
    EXPECT_STREQ("xyz", config.customGlyphs);
    EXPECT_TRUE(config.distanceFieldEnabled);
    EXPECT_EQ(2, config.outlineSize);

    // The first table is still on the stack, so this one is at index 2. Reusing the filled config
    // shows that absent or mistyped keys overwrite old values with defaults: 'big' turns 18 into
    // 0, and the number 1 does not count as true.
    push("{fontFilePath = {}, fontSize = 'big', distanceFieldEnabled = 1}");
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 2, &config));
    EXPECT_EQ("", config.fontFilePath);
    EXPECT_EQ(0.0f, config.fontSize);
    EXPECT_EQ(GlyphCollection::NEHE, config.glyphs);
    EXPECT_STREQ("", config.customGlyphs);
    EXPECT_FALSE(config.distanceFieldEnabled);
    EXPECT_EQ(0, config.outlineSize);
}

TEST_F(CoreConversionTest, TtfConfigGlyphTextOutlivesTheLuaString)
{
    push("{customGlyphs = string.rep('g', 40) .. 'unique-glyphs'}");
    TTFConfig config;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &config));
    lua_settop(L(), 0);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    // Fifty z's plus one to four digits make strings of 51 to 54 characters, close to the 53 of
    // the collected text, so its freed memory is likely to be reused. A pointer into the Lua
    // string would then show other text.
    run("local junk = {} for i = 1, 1000 do junk[i] = string.rep('z', 50) .. i end");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(std::string(40, 'g') + "unique-glyphs", config.customGlyphs);

    // The same text read twice is kept once.
    push("{customGlyphs = string.rep('g', 40) .. 'unique-glyphs'}");
    TTFConfig again;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &again));
    // Both sides are char pointers, so this compares addresses, not characters.
    EXPECT_EQ(config.customGlyphs, again.customGlyphs);
}

TEST_F(CoreConversionTest, TtfConfigSurvivesWriterThenReader)
{
    TTFConfig config("font.ttf", 24, GlyphCollection::ASCII, nullptr, true, 3);
    ttfconfig_to_luaval(L(), config);
    // One reference to the table serves the check as v, while the one at index 1 stays for the
    // reader.
    lua_pushvalue(L(), 1);
    EXPECT_TRUE(check("return v.customGlyphs == '' and v.fontSize == 24 and v.glyphs == 2"));
    TTFConfig back;
    ASSERT_TRUE(luaval_to_ttfconfig(L(), 1, &back));
    EXPECT_EQ(config.fontFilePath, back.fontFilePath);
    EXPECT_EQ(config.fontSize, back.fontSize);
    EXPECT_EQ(config.glyphs, back.glyphs);
    // The null custom text was written as an empty string, so it comes back as "" and not as null.
    EXPECT_STREQ("", back.customGlyphs);
    EXPECT_EQ(config.distanceFieldEnabled, back.distanceFieldEnabled);
    EXPECT_EQ(config.outlineSize, back.outlineSize);
}

TEST_F(CoreConversionTest, ProgramRecordsPushTheirFields)
{
    Uniform uniform;
    uniform.location = 4;
    uniform.size = 1;
    // The largest 32-bit unsigned value must reach Lua as 4294967295, not as -1.
    uniform.type = 0xFFFFFFFFu;
    uniform.name = "u_color";
    uniform_to_luaval(L(), uniform);
    EXPECT_TRUE(check("return v.location == 4 and v.size == 1 and v.type == 4294967295 and v.name == 'u_color'"));

    VertexAttrib vertex;
    vertex.index = 1;
    vertex.size = 4;
    // In decimal this is 4096 + 1024 + 1 = 5121, the number the Lua check looks for.
    vertex.type = 0x1401;
    vertex.name = "a_position";
    vertexattrib_to_luaval(L(), vertex);
    EXPECT_TRUE(check("return v.index == 1 and v.size == 4 and v.type == 5121 and v.name == 'a_position'"));
}

}  // namespace
