// The description features beyond the generated form, compiled from the
// probe descriptions (gauge, span_*) and called from Lua: a registrar prefix
// that starts with a digit, value records read and written through the
// shared values description, multi-form bindings of a single signature, a
// counted-but-unread parameter, scalar synonyms, a plain object class taken
// by reference, and a module entry whose
// classes come from two descriptions in an order of its own.

#include "BindingFixture.h"
#include "bindings/probe/ProbeClasses.h"
#include "probe/gauge_bindings.h"
#include "probe/probe_bindings.h"
#include "probe/span_entry_bindings.h"

namespace bindingtest {
namespace {

class DescriptionFeaturesTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        lua_pushvalue(L, LUA_GLOBALSINDEX); // the module entries open their module here
        lua_probe_register_all(L);
        lua_3dprobe_register_all(L);
        lua_span_register_all(L);
        lua_settop(L, 0);
        gauge = share("gauge", probe::Gauge::create(0, cocos2d::Vec3()), "probe.Gauge");
    }

    probe::Gauge* gauge = nullptr;
};

TEST_F(DescriptionFeaturesTest, RegistrarPrefixMayStartWithADigit)
{
    EXPECT_EQ(run("return tolua.type(probe.Gauge:create(1, {x = 1, y = 2}))"), "\"probe.Gauge\"");
    lua_settop(L, 0);
    EXPECT_EQ(lua_3dprobe_register_Gauge(L), 1);
}

TEST_F(DescriptionFeaturesTest, ValueRecordsAreReadAndWritten)
{
    EXPECT_EQ(run("return gauge:setSpot({x = 3, y = -4.5}):getSpot()"), "{x=3,y=-4.5}");
    EXPECT_EQ(gauge->spot, cocos2d::Vec2(3, -4.5f));
    // A missing key reads as 0; anything but a table is refused.
    EXPECT_EQ(run("return gauge:setTint({r = 1, b = 0.5}):getTint()"), "{a=0,b=0.5,g=0,r=1}");
    EXPECT_EQ(run("return gauge:setSpot(7)"), "error: invalid arguments in function 'lua_probe_3d_Gauge_setSpot'");
    EXPECT_EQ(gauge->spot, cocos2d::Vec2(3, -4.5f));
}

TEST_F(DescriptionFeaturesTest, SingleSignatureMultiFormRaisesTheWrongCountTextOnAnyFailure)
{
    const struct
    {
        const char* snippet;
        const char* expected;
    } rows[] = {
        // A static: the overloaded-static text, also when only a read failed.
        {"local g = probe.Gauge:create(2, {x = 10, y = 20}) return g ~= nil",
         "true"},
        {"return probe.Gauge:create('x', {x = 1})",
         "error: probe.Gauge:create has wrong number of arguments: 2, was expecting 2"},
        {"return probe.Gauge:create(1)", "error: probe.Gauge:create has wrong number of arguments: 1, was expecting 2"},
        // A member under another display name: the member text, never "invalid arguments".
        {"return gauge:setReverseDirection(true)", "gauge"},
        {"return gauge:setReverseDirection(5)",
         "error: probe.Gauge:setReverseProgress has wrong number of arguments: 1, was expecting 1 \n"},
        {"return gauge:setReverseDirection()",
         "error: probe.Gauge:setReverseProgress has wrong number of arguments: 0, was expecting 1 \n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.snippet);
        EXPECT_EQ(run(row.snippet), row.expected);
    }
    EXPECT_TRUE(gauge->reversed);
}

TEST_F(DescriptionFeaturesTest, MultiFormStaticPassesWhatItRead)
{
    ASSERT_EQ(run("made = probe.Gauge:create(1.5, {x = 10, y = 20}) return 1"), "1");
    lua_getglobal(L, "made");
    auto* made = static_cast<probe::Gauge*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->duration, 1.5f);
    EXPECT_EQ(made->delta, cocos2d::Vec3(10, 20, 0)); // a missing z reads as 0
    run("made = nil");
}

TEST_F(DescriptionFeaturesTest, UnreadParameterIsCountedButNeverRead)
{
    // Any value at all, even one no number reader accepts: the engine gets 0.
    for (const char* value : {"0.75", "{}", "'text'", "nil", "print"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(run(std::string("return gauge:setParameter(") + value + ")"), "gauge");
        EXPECT_EQ(gauge->parameter, 0.0f);
    }
    EXPECT_EQ(gauge->parameterCalls, 5);
    EXPECT_EQ(run("return gauge:setParameter()"),
              "error: probe.Gauge:setParameter has wrong number of arguments: 0, was expecting 1 \n");
    EXPECT_EQ(run("return gauge:setParameter(1, 2)"),
              "error: probe.Gauge:setParameter has wrong number of arguments: 2, was expecting 1 \n");
    EXPECT_EQ(gauge->parameterCalls, 5);
}

TEST_F(DescriptionFeaturesTest, ScalarSynonymsUseTheirReaders)
{
    // int64_t beyond 32 bits, size_t by the unsigned 32-bit rule, GLboolean as a boolean.
    EXPECT_EQ(run("return gauge:setWide(2^40 + 0.9, -1, true)"), "gauge");
    EXPECT_EQ(gauge->wideId, 1099511627776LL);
    EXPECT_EQ(gauge->wideCount, 4294967295u);
    EXPECT_EQ(gauge->wideFlag, 1);
    EXPECT_EQ(run("return gauge:setWide('-3', 2, nil)"), "gauge");
    EXPECT_EQ(gauge->wideId, -3);
    EXPECT_EQ(gauge->wideFlag, 0);
    EXPECT_EQ(run("return gauge:setWide(1, 2, 3)"), "error: invalid arguments in function 'lua_probe_3d_Gauge_setWide'");
}

TEST_F(DescriptionFeaturesTest, PlainObjectTakenByReferenceMustBeThere)
{
    EXPECT_EQ(run("return gauge:measure(probe.PlainBox:new(4))"), "4");
    for (const char* value : {"nil", "{}", "gauge", "3"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(run(std::string("return gauge:measure(") + value + ")"),
                  "error: invalid arguments in function 'lua_probe_3d_Gauge_measure'");
    }
}

TEST_F(DescriptionFeaturesTest, EntryOverTwoDescriptionsRegistersInItsOwnOrder)
{
    // SpanLeaf (first file) derives from SpanMid (second file): it inherits
    // SpanBase's getDepth only because the entry registered SpanMid before it.
    EXPECT_EQ(run("return probe.SpanLeaf:create():getDepth(), probe.SpanMid:create():getDepth()"), "3, 2");
    EXPECT_EQ(run("return tolua.type(probe.SpanLeaf:create()), probe.SpanLeaf.getDepth == probe.SpanBase.getDepth"),
              "\"probe.SpanLeaf\", true");
    EXPECT_EQ(run("local ok = pcall(probe.SpanBase.getDepth, probe.SpanLeaf:create()) return ok"), "true");
}

} // namespace
} // namespace bindingtest
