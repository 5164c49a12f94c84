// The cocostudio module registration on a fresh state: the 54 classes of the
// ccs entry in the reference's sequence (transcribed here, not read from the
// descriptions), each after its base when that base is a ccs class, then the
// scene loader in cc and the Lua-defined widget readers last.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "bindings/ModuleEntries.h"
#include "toluapp/ToluaState.h"

namespace bindingtest {
namespace {

const std::vector<std::string> kSequence = {
    "ActionTimelineNode", "ActionFrame", "ActionRotationFrame", "Frame", "ScaleFrame", "Tween", "ContourData",
    "ComAudio", "ActionTimeline", "InnerActionFrame", "ActionTimelineData", "DisplayData", "ArmatureDisplayData",
    "MovementData", "ArmatureDataManager", "ColorFrame", "BatchNode", "BaseData", "FrameData", "Timeline",
    "ComController", "BoneData", "ComRender", "SkewFrame", "RotationSkewFrame", "ParticleDisplayData",
    "ActionFadeFrame", "VisibleFrame", "PositionFrame", "RotationFrame", "ArmatureData", "ActionObject", "Skin",
    "MovementBoneData", "EventFrame", "DisplayManager", "GUIReader", "ArmatureAnimation", "Armature",
    "SpriteDisplayData", "ActionManagerEx", "Bone", "ZOrderFrame", "ActionTintFrame", "TextureData",
    "ActionMoveFrame", "SceneReader", "ActionTimelineCache", "AlphaFrame", "AnimationData", "AnchorPointFrame",
    "ActionScaleFrame", "TextureFrame", "ComAttribute"};

// The Lua classes declared after `first`, in declaration order (a type only
// named as a base, such as ccs.ProcessBase, is not a class).
std::vector<std::string> typesSince(lua_State* L, std::size_t first)
{
    toluapp::State* state = toluapp::stateOf(L);
    std::vector<std::string> names;
    for (std::size_t id = first; id < state->typeCount(); ++id)
        if (state->byId(static_cast<int>(id)).metatable)
            names.push_back(state->byId(static_cast<int>(id)).name);
    return names;
}

TEST(StudioEntryTest, RegistersTheReferenceSequenceThenTheLoaderAndTheWidgetReaders)
{
    ASSERT_EQ(kSequence.size(), 54u);
    CoreOnlyState core;
    const std::size_t first = toluapp::stateOf(core.L)->typeCount();
    EXPECT_EQ(lua_module_register_studio(core.L), 1);

    std::vector<std::string> expected;
    for (const std::string& name : kSequence)
        expected.push_back("ccs." + name);
    expected.push_back("cc.CSLoader");
    expected.push_back("ccs.CustomGUIReader");
    std::vector<std::string> declared;
    for (const std::string& name : typesSince(core.L, first))
        if (name.rfind("ccs.", 0) == 0 || name == "cc.CSLoader")
            declared.push_back(name);
    EXPECT_EQ(declared, expected);
    EXPECT_EQ(core.text("return type(ccs.ArmatureAnimation) .. ' ' .. type(cc.CSLoader.createTimeline) .. ' '"
                        " .. type(ccs.ActionTimelineCache.getInstance)"),
              "table function function");

    // Each class stands after its base when that base is a ccs class.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < declared.size(); ++i)
        position[declared[i]] = i;
    for (const std::string& type : declared) {
        const std::string base = core.text("local r = debug.getregistry(); local b = getmetatable(r['" + type
                                           + "']); return b and r[b] or ''");
        if (base.rfind("ccs.", 0) == 0) {
            EXPECT_LT(position.at(base), position.at(type)) << type << " before its base " << base;
        }
    }
}

} // namespace
} // namespace bindingtest
