// The physics module's records crossing the Lua boundary: the material read
// and written as every record is, contact data and ray-cast results written
// for the handlers.
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "bindings/physics/PhysicsConversions.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsRayCastInfo.h"
#include "engine/physics/PhysicsShape.h"
#include "script/conversions/ConversionsCodecs.h"
#include "script/conversions/ConversionsFixture.h"
#include "support/RowName.h"

using namespace cocos2d;

namespace {

// Shared by the material tests, and built once, on the first call. It views a material as a flat
// vector in the order density, restitution, friction, so expected values below must be listed in
// that order and not in the order of a script's keys.
const StructCodec& materialCodec()
{
    using F = std::vector<double>;
    // The flattening lambda and the rebuilding one must agree on the order. The second indexes
    // f[0] to f[2] unchecked, so a flat vector passed in needs three elements.
    static const StructCodec codec = makeCodec<PhysicsMaterial>(
        "physics_material", luaval_to_physics_material, physics_material_to_luaval,
        [](const PhysicsMaterial& m) { return F{m.density, m.restitution, m.friction}; },
        [](const F& f) { return PhysicsMaterial(f[0], f[1], f[2]); }, 3);
    return codec;
}

class PhysicsMaterialReaderTest : public ConversionLuaTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each entry of kReaderInputs, with the Lua source of one input as its parameter.
TEST_P(PhysicsMaterialReaderTest, StackUnchangedAndOutputUntouchedOnFailure)
{
    expectReadersKeepStackAndRefusedOutput({codecProbe(materialCodec())}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Inputs, PhysicsMaterialReaderTest, ::testing::ValuesIn(kReaderInputs),
    [](const auto& info) { return RowName(info.index, info.param); });

using PhysicsConversionTest = ConversionLuaTest;

TEST_F(PhysicsConversionTest, MaterialReaderRefusesAbsentValuesAndNullStates)
{
    expectReadersRefuseAbsentValuesAndNullStates({codecProbe(materialCodec())});
    // With no record to write to, the reader must report failure instead of dereferencing the
    // pointer.
    EXPECT_FALSE(luaval_to_physics_material(L(), 1, nullptr));
}

TEST_F(PhysicsConversionTest, MaterialReadsItsKeysWithMissingOnesAsZero)
{
    // The numeric string counts as 0.5, while the table given for restitution is no number and
    // reads as zero without failing the whole read.
    push("{density = 2, friction = '0.5', restitution = {}}");
    // Filled with 7 so that the zero expected for restitution can only come from the reader.
    std::vector<double> flat(3, 7.0);
    EXPECT_TRUE(materialCodec().read(L(), 1, &flat));
    EXPECT_EQ(std::vector<double>({2, 0, 0.5}), flat);
}

TEST_F(PhysicsConversionTest, MaterialSurvivesWriterThenReader)
{
    // Three different values, so swapped fields would show, and each exact in binary, so the
    // comparison needs no tolerance.
    const std::vector<double> sample = {-1.5, -1.25, -1.0};
    materialCodec().write(L(), sample);
    ASSERT_EQ(1, lua_gettop(L()));
    std::vector<double> back(3, 99.0);
    EXPECT_TRUE(materialCodec().read(L(), 1, &back));
    EXPECT_EQ(sample, back);
}

TEST_F(PhysicsConversionTest, EveryWriterPushesExactlyOneValue)
{
    PhysicsContactData contact;
    contact.count = 2;
    expectWritersPushOneValue({
        {"physics_material", [](lua_State* L) { physics_material_to_luaval(L, PhysicsMaterial()); }},
        {"physics_contactdata", [&](lua_State* L) { physics_contactdata_to_luaval(L, &contact); }},
        {"physics_contactdata null", [](lua_State* L) { physics_contactdata_to_luaval(L, nullptr); }},
        {"physics_raycastinfo", [](lua_State* L) { physics_raycastinfo_to_luaval(L, PhysicsRayCastInfo()); }},
    });
    // A null state has no stack to check; these calls pass by returning at all.
    physics_material_to_luaval(nullptr, PhysicsMaterial());
    physics_contactdata_to_luaval(nullptr, &contact);
    physics_raycastinfo_to_luaval(nullptr, PhysicsRayCastInfo());
}

TEST_F(PhysicsConversionTest, ContactDataPushesItsPointsUpToTheMaximum)
{
    PhysicsContactData data;
    // Each point differs from the others. Lua counts from 1, so v.points[2] below is points[1],
    // which is (1, -1).
    for (int i = 0; i < PhysicsContactData::POINT_MAX; ++i)
        data.points[i] = Vec2(i, -i);
    data.normal = Vec2(0, -1);
    data.count = 2;
    physics_contactdata_to_luaval(L(), &data);
    EXPECT_TRUE(check("return #v.points == 2 and v.points[2].x == 1 and v.normal.y == -1 and v.POINT_MAX == 4"));
    // A count past the array is cut to POINT_MAX: 9 gives 4 points, with no read beyond the last.
    data.count = 9;
    physics_contactdata_to_luaval(L(), &data);
    EXPECT_TRUE(check("return #v.points == 4"));
    // A negative count gives an empty points table, not an error or nil.
    data.count = -1;
    physics_contactdata_to_luaval(L(), &data);
    EXPECT_TRUE(check("return #v.points == 0"));
    physics_contactdata_to_luaval(L(), nullptr);
    EXPECT_TRUE(check("return v == nil"));
}

// On the engine's Lua state, where the physics classes are registered.
using PhysicsRecordBindingTest = bindingtest::BindingTest;

TEST_F(PhysicsRecordBindingTest, RayCastInfoCarriesTheShapeUnderItsOwnClass)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(5);
    // create returns an autoreleased shape, and the extra reference keeps it alive while info and
    // Lua point to it.
    circle->retain();
    kept.push_back(circle);
    PhysicsRayCastInfo info;
    info.shape = circle;
    info.start = Vec2(1, 2);
    info.end = Vec2(3, 4);
    info.contact = Vec2(5, 6);
    info.normal = Vec2(0, 1);
    info.fraction = 0.5f;
    // Captures info by reference, so the second call writes the record with its shape cleared. The
    // script reads the field as "ended" because "end" is a reserved word in Lua.
    const auto written = [&] {
        physics_raycastinfo_to_luaval(L, info);
        lua_setglobal(L, "info");
        globals.emplace_back("info");
        return run("return tolua.type(info.shape), info.start, info.ended, info.contact, info.normal, "
                   "info.fraction");
    };
    EXPECT_EQ(written(), "\"cc.PhysicsShapeCircle\", {x=1,y=2}, {x=3,y=4}, {x=5,y=6}, {x=0,y=1}, 0.5");
    // The shape must be usable as a circle too: getRadius belongs to the derived class.
    EXPECT_EQ(run("return info.shape:getRadius()"), "5");

    // A record without a shape still carries its other fields; tolua.type names the missing one
    // "nil".
    info.shape = nullptr;
    EXPECT_EQ(written(), "\"nil\", {x=1,y=2}, {x=3,y=4}, {x=5,y=6}, {x=0,y=1}, 0.5");
}

}  // namespace
