// The registration of the action, ease, transition and grid classes, as
// the registration tables give them: after the core entry alone, each class
// exists in module cc on its base and owns exactly the listed names (the
// hand-written additions come later), and its engine class maps to it by
// its run-time type name.

#include <algorithm>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionTiledGrid.h"
#include "engine/2d/transitions/Transition.h"
#include "engine/2d/transitions/TransitionCaptured.h"
#include "script/registry/ObjectRegistry.h"

namespace bindingtest {
namespace {

// Compares what registration leaves in Lua with a hand-kept table of classes. actionClassRows
// supplies the rows; the first test loads the Lua helper ownNames into a CoreOnlyState and, row by
// row, checks the class's metatable link to its base, its own function names and its entry in
// g_lua_type_by_class_name. Names are sorted on both sides, by sortedWords in C++ and by
// table.sort in Lua, so their order within a row does not matter. The second test uses neither
// rows nor helper and samples g_lua_type_by_rtti_name for a few engine classes.
struct ActionClassRow
{
    // Written without the module prefix, because the test needs the bare name: as the index in
    // cc['MoveBy'], joined to "cc." for the expected type name, and as the key of
    // g_lua_type_by_class_name.
    const char* className; // in module cc
    // A non-empty base must start with "cc.", since the test drops the first three characters to
    // reach the table: "cc.ActionInterval" is looked up as cc['ActionInterval'].
    const char* base;      // Lua type, "" for none
    // Holds only what the class registers itself, so MoveTo lists create although its base MoveBy
    // lists it too. An empty string claims that the class has no function of its own, as for
    // Sequence. A name written twice would fail the comparison, because a metatable can hold a key
    // only once.
    const char* names;     // blank-separated
};

// The vector is built on the first call and shared by later ones, so the reference and the string
// literals its rows point to stay valid while the tests run.
const std::vector<ActionClassRow>& actionClassRows()
{
    // A new class needs a row here and a higher count in the first test. Row order carries no
    // meaning: registration is complete before the rows are read, so a base may be listed after a
    // class that stands on it, as ActionCamera is after OrbitCamera.
    static const std::vector<ActionClassRow> rows = {
        // The action, grid and transition registration tables (alphabetical).
        {"MoveBy", "cc.ActionInterval", "create"},
        {"MoveTo", "cc.MoveBy", "create"},
        {"OrbitCamera", "cc.ActionCamera", "create"},
        {"PageTurn3D", "cc.Grid3DAction", "create"},
        {"Place", "cc.ActionInstant", "create"},
        {"ProgressFromTo", "cc.ActionInterval", "create"},
        {"ProgressTo", "cc.ActionInterval", "create"},
        {"RemoveSelf", "cc.ActionInstant", "create"},
        {"Repeat", "cc.ActionInterval", "setInnerAction getInnerAction create"},
        {"RepeatForever", "cc.ActionInterval", "setInnerAction getInnerAction create"},
        {"ReuseGrid", "cc.ActionInstant", "create"},
        {"Ripple3D", "cc.Grid3DAction", "setAmplitudeRate getAmplitudeRate setAmplitude getAmplitude setPosition getPosition create"},
        {"RotateBy", "cc.ActionInterval", "create"},
        {"RotateTo", "cc.ActionInterval", "create"},
        {"ScaleBy", "cc.ScaleTo", "create"},
        {"ScaleTo", "cc.ActionInterval", "create"},
        {"Sequence", "cc.ActionInterval", ""},
        {"Shaky3D", "cc.Grid3DAction", "create"},
        {"ShakyTiles3D", "cc.TiledGrid3DAction", "create"},
        {"ShatteredTiles3D", "cc.TiledGrid3DAction", "create"},
        {"Show", "cc.ActionInstant", "create"},
        {"ShuffleTiles", "cc.TiledGrid3DAction", "getDelta create"},
        {"SkewBy", "cc.SkewTo", "create"},
        {"SkewTo", "cc.ActionInterval", "create"},
        {"Spawn", "cc.ActionInterval", ""},
        {"Speed", "cc.Action", "setInnerAction setSpeed getInnerAction getSpeed create"},
        {"SplitCols", "cc.TiledGrid3DAction", "create"},
        {"SplitRows", "cc.TiledGrid3DAction", "create"},
        {"StopGrid", "cc.ActionInstant", "create"},
        {"TargetedAction", "cc.ActionInterval", "getForcedTarget setForcedTarget create"},
        {"TiledGrid3D", "cc.GridBase", "new create"},
        {"TiledGrid3DAction", "cc.GridAction", ""},
        {"TintBy", "cc.ActionInterval", "create"},
        {"TintTo", "cc.ActionInterval", "create"},
        {"ToggleVisibility", "cc.ActionInstant", "create"},
        {"TurnOffTiles", "cc.TiledGrid3DAction", "turnOnTile turnOffTile create"},
        {"Twirl", "cc.Grid3DAction", "setAmplitudeRate getAmplitudeRate setAmplitude getAmplitude setPosition getPosition create"},
        {"Waves", "cc.Grid3DAction", "getAmplitudeRate setAmplitude setAmplitudeRate getAmplitude create"},
        {"Waves3D", "cc.Grid3DAction", "getAmplitudeRate setAmplitude setAmplitudeRate getAmplitude create"},
        {"WavesTiles3D", "cc.TiledGrid3DAction", "getAmplitudeRate setAmplitude setAmplitudeRate getAmplitude create"},
        {"TransitionCrossFade", "cc.TransitionScene", "create"},
        {"TransitionEaseScene", "", "easeActionWithAction"},
        {"TransitionFade", "cc.TransitionScene", "create"},
        {"TransitionFadeBL", "cc.TransitionFadeTR", "create"},
        {"TransitionFadeDown", "cc.TransitionFadeTR", "create"},
        {"TransitionFadeTR", "cc.TransitionScene", "easeActionWithAction actionWithSize create"},
        {"TransitionFadeUp", "cc.TransitionFadeTR", "create"},
        {"TransitionFlipAngular", "cc.TransitionSceneOriented", "create"},
        {"TransitionFlipX", "cc.TransitionSceneOriented", "create"},
        {"TransitionFlipY", "cc.TransitionSceneOriented", "create"},
        {"TransitionJumpZoom", "cc.TransitionScene", "create"},
        {"TransitionMoveInB", "cc.TransitionMoveInL", "create"},
        {"TransitionMoveInL", "cc.TransitionScene", "action easeActionWithAction create"},
        {"TransitionMoveInR", "cc.TransitionMoveInL", "create"},
        {"TransitionMoveInT", "cc.TransitionMoveInL", "create"},
        {"TransitionPageTurn", "cc.TransitionScene", "actionWithSize initWithDuration create"},
        {"TransitionProgress", "cc.TransitionScene", "create"},
        {"TransitionProgressHorizontal", "cc.TransitionProgress", "create"},
        {"TransitionProgressInOut", "cc.TransitionProgress", "create"},
        {"TransitionProgressOutIn", "cc.TransitionProgress", "create"},
        {"TransitionProgressRadialCCW", "cc.TransitionProgress", "create"},
        {"TransitionProgressRadialCW", "cc.TransitionProgress", "create"},
        {"TransitionProgressVertical", "cc.TransitionProgress", "create"},
        {"TransitionRotoZoom", "cc.TransitionScene", "create"},
        {"TransitionScene", "cc.Scene", "finish hideOutShowIn create"},
        {"TransitionSceneOriented", "cc.TransitionScene", "create"},
        {"TransitionShrinkGrow", "cc.TransitionScene", "easeActionWithAction create"},
        {"TransitionSlideInB", "cc.TransitionSlideInL", "create"},
        {"TransitionSlideInL", "cc.TransitionScene", "action easeActionWithAction create"},
        {"TransitionSlideInR", "cc.TransitionSlideInL", "create"},
        {"TransitionSlideInT", "cc.TransitionSlideInL", "create"},
        {"TransitionSplitCols", "cc.TransitionScene", "action easeActionWithAction create"},
        {"TransitionSplitRows", "cc.TransitionSplitCols", "create"},
        {"TransitionTurnOffTiles", "cc.TransitionScene", "easeActionWithAction create"},
        {"TransitionZoomFlipAngular", "cc.TransitionSceneOriented", "create"},
        {"TransitionZoomFlipX", "cc.TransitionSceneOriented", "create"},
        {"TransitionZoomFlipY", "cc.TransitionSceneOriented", "create"},
        // The classes registered with the core's first half, as the family
        // tables list them.
        {"Action", "cc.Ref",
         "startWithTarget setOriginalTarget clone getOriginalTarget stop update getTarget step setTag getTag "
         "setTarget isDone reverse"},
        {"FiniteTimeAction", "cc.Action", "setDuration getDuration"},
        {"ActionInstant", "cc.FiniteTimeAction", ""},
        {"ActionInterval", "cc.FiniteTimeAction", "getAmplitudeRate setAmplitudeRate getElapsed"},
        {"CallFunc", "cc.ActionInstant", "execute getTargetCallback setTargetCallback"},
        {"FlipX", "cc.ActionInstant", "create"},
        {"FlipY", "cc.ActionInstant", "create"},
        {"Hide", "cc.ActionInstant", "create"},
        {"Follow", "cc.Action", "setBoundarySet isBoundarySet create"},
        {"ActionCamera", "cc.ActionInterval", "new setEye getEye setUp getCenter setCenter getUp"},
        {"ActionTween", "cc.ActionInterval", "create"},
        {"Animate", "cc.ActionInterval", "getAnimation setAnimation create"},
        {"BezierBy", "cc.ActionInterval", ""},
        {"BezierTo", "cc.BezierBy", ""},
        {"Blink", "cc.ActionInterval", "create"},
        {"CardinalSplineTo", "cc.ActionInterval", "new getPoints updatePosition initWithDuration"},
        {"CardinalSplineBy", "cc.CardinalSplineTo", "new"},
        {"CatmullRomTo", "cc.CardinalSplineTo", "initWithDuration"},
        {"CatmullRomBy", "cc.CardinalSplineBy", "initWithDuration"},
        {"DelayTime", "cc.ActionInterval", "create"},
        {"FadeTo", "cc.ActionInterval", "create"},
        {"FadeIn", "cc.FadeTo", "setReverseAction create"},
        {"FadeOut", "cc.FadeTo", "setReverseAction create"},
        {"JumpBy", "cc.ActionInterval", "create"},
        {"JumpTo", "cc.JumpBy", "create"},
        {"ActionEase", "cc.ActionInterval", "getInnerAction"},
        {"EaseRateAction", "cc.ActionEase", "setRate getRate"},
        {"EaseElastic", "cc.ActionEase", "setPeriod getPeriod"},
        {"EaseBounce", "cc.ActionEase", ""},
        {"EaseBezierAction", "cc.ActionEase", "setBezierParamer create"},
        {"EaseIn", "cc.EaseRateAction", "create"},
        {"EaseOut", "cc.EaseRateAction", "create"},
        {"EaseInOut", "cc.EaseRateAction", "create"},
        {"EaseElasticIn", "cc.EaseElastic", "create"},
        {"EaseElasticOut", "cc.EaseElastic", "create"},
        {"EaseElasticInOut", "cc.EaseElastic", "create"},
        {"EaseBounceIn", "cc.EaseBounce", "create"},
        {"EaseBounceOut", "cc.EaseBounce", "create"},
        {"EaseBounceInOut", "cc.EaseBounce", "create"},
        {"GridBase", "cc.Ref",
         "setGridSize afterBlit afterDraw beforeDraw calculateVertexPoints isTextureFlipped getGridSize getStep "
         "set2DProjection setStep setTextureFlipped blit setActive getReuseGrid initWithSize beforeBlit "
         "setReuseGrid isActive reuse create"},
        {"Grid3D", "cc.GridBase", "new getNeedDepthTestForBlit setNeedDepthTestForBlit create"},
        {"GridAction", "cc.ActionInterval", "getGrid"},
        {"Grid3DAction", "cc.GridAction", ""},
        {"FadeOutTRTiles", "cc.TiledGrid3DAction", "turnOnTile turnOffTile transformTile testFunc create"},
        {"FadeOutBLTiles", "cc.FadeOutTRTiles", "create"},
        {"FadeOutUpTiles", "cc.FadeOutTRTiles", "create"},
        {"FadeOutDownTiles", "cc.FadeOutUpTiles", "create"},
        {"FlipX3D", "cc.Grid3DAction", "create"},
        {"FlipY3D", "cc.FlipX3D", "create"},
        {"JumpTiles3D", "cc.TiledGrid3DAction", "getAmplitudeRate setAmplitude setAmplitudeRate getAmplitude create"},
        {"Lens3D", "cc.Grid3DAction", "setPosition setConcave setLensEffect getPosition getLensEffect create"},
        {"Liquid", "cc.Grid3DAction", "getAmplitudeRate setAmplitude setAmplitudeRate getAmplitude create"},
        {"NodeGrid", "cc.Node", "setTarget getGrid setGrid create"},
        {"EaseBackIn", "cc.ActionEase", "create"},
        {"EaseBackOut", "cc.ActionEase", "create"},
        {"EaseBackInOut", "cc.ActionEase", "create"},
        {"EaseSineIn", "cc.ActionEase", "create"},
        {"EaseSineOut", "cc.ActionEase", "create"},
        {"EaseSineInOut", "cc.ActionEase", "create"},
        {"EaseExponentialIn", "cc.ActionEase", "create"},
        {"EaseExponentialOut", "cc.ActionEase", "create"},
        {"EaseExponentialInOut", "cc.ActionEase", "create"},
        {"EaseQuadraticActionIn", "cc.ActionEase", "create"},
        {"EaseQuadraticActionOut", "cc.ActionEase", "create"},
        {"EaseQuadraticActionInOut", "cc.ActionEase", "create"},
        {"EaseQuarticActionIn", "cc.ActionEase", "create"},
        {"EaseQuarticActionOut", "cc.ActionEase", "create"},
        {"EaseQuarticActionInOut", "cc.ActionEase", "create"},
        {"EaseQuinticActionIn", "cc.ActionEase", "create"},
        {"EaseQuinticActionOut", "cc.ActionEase", "create"},
        {"EaseQuinticActionInOut", "cc.ActionEase", "create"},
        {"EaseCircleActionIn", "cc.ActionEase", "create"},
        {"EaseCircleActionOut", "cc.ActionEase", "create"},
        {"EaseCircleActionInOut", "cc.ActionEase", "create"},
        {"EaseCubicActionIn", "cc.ActionEase", "create"},
        {"EaseCubicActionOut", "cc.ActionEase", "create"},
        {"EaseCubicActionInOut", "cc.ActionEase", "create"},
    };
    return rows;
}

// Brings a row's names into the order in which ownNames reports them: "setInnerAction
// getInnerAction create" becomes create, getInnerAction, setInnerAction. The text may be empty but
// not null, since a string is built from it.
std::vector<std::string> sortedWords(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    // Extraction skips runs of blanks and fails at the end of the text, which ends the loop. No
    // empty word can therefore enter the result, and an empty list gives an empty vector.
    for (std::string word; in >> word;)
        out.push_back(word);
    // Compares character codes, so in ASCII digits come before capitals and capitals before small
    // letters: set2DProjection precedes setActive. Lua's table.sort gives the same order in the C
    // locale. Sorting by a different rule on one side only could make a correctly registered class
    // fail.
    std::sort(out.begin(), out.end());
    return out;
}

// The function-valued names the class's metatable holds itself.
const char kActionOwnNames[] = R"lua(
function ownNames(class)
    local names = {}
    for name, value in pairs(getmetatable(class)) do
        if type(name) == "string" and type(value) == "function" and not name:find("^[_.]") then
            names[#names + 1] = name
        end
    end
    table.sort(names)
    return table.concat(names, " ")
end
)lua";

// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
class ActionRegistrationTest : public BindingTest
{
};

// The checks inside the loop are non-fatal, so one wrong class does not hide the results of those
// after it.
TEST_F(ActionRegistrationTest, EveryClassStandsOnItsBaseAndOwnsExactlyItsNames)
{
    // All Lua queries of this test must go through this one object, because ownNames is defined as
    // a global in its state.
    CoreOnlyState core;
    // Defines ownNames for the queries below; the appended return gives the chunk a result to
    // compare. The check is fatal because no row could pass without the helper. ownNames walks the
    // metatable with pairs, which does not follow __index, so inherited functions stay out. It
    // also skips keys that begin with an underscore or a dot, such as __index, whose values may be
    // functions too; inside a Lua character set the dot stands for itself.
    ASSERT_EQ(core.text(std::string(kActionOwnNames) + " return 'ok'"), "ok");
    // Notices a row that was dropped or added by accident, which the loop cannot do because it
    // visits only the rows that exist.
    EXPECT_EQ(154u, actionClassRows().size());
    for (const ActionClassRow& row : actionClassRows()) {
        const std::string type = std::string("cc.") + row.className;
        // An expression to paste into Lua chunks, not a value: for MoveTo it is the text
        // cc['MoveTo'].
        const std::string table = std::string("cc['") + row.className + "']";
        const std::string base = row.base;
        // For MoveTo the base "cc.MoveBy" turns into cc['MoveBy']. A row without a base gets
        // cc.Ref instead, here as the table the class must not stand on.
        const std::string baseTable = base.empty() ? "cc.Ref" : "cc['" + base.substr(3) + "']";
        // The metatable of a class table has the base's metatable as its own metatable, so two
        // steps up from MoveTo must reach the same table as one step up from MoveBy. Only the
        // direct base passes; a class registered on its grandparent would fail. For
        // TransitionEaseScene the answer must be false, which shows that it does not sit directly
        // on cc.Ref, not that it has no parent whatever.
        EXPECT_EQ(core.text("return tostring(getmetatable(getmetatable(" + table + ")) == getmetatable(" + baseTable +
                            "))"),
                  base.empty() ? "false" : "true")
            << type << " on " << (base.empty() ? "no base" : base);
        // Joined with single blanks, the form table.concat produces in ownNames, so one string
        // comparison catches missing and surplus names alike. A row without names leaves this
        // empty, which matches a metatable holding no plain functions.
        std::string expected;
        for (const std::string& name : sortedWords(row.names))
            expected += (expected.empty() ? "" : " ") + name;
        EXPECT_EQ(core.text("return ownNames(" + table + ")"), expected) << type;
        // The key is the bare class name and the value the full Lua type: "Place" must lead to
        // "cc.Place".
        EXPECT_EQ(g_lua_type_by_class_name[row.className], type);
    }
}

// Takes samples from the ease, transition, grid and plain action classes instead of looping over
// the rows, because typeid needs the C++ type spelled out and cannot work from a name in a string.
// The body starts no state itself, so the map must be filled before it runs.
TEST_F(ActionRegistrationTest, RunTimeTypeNamesMapToTheLuaClasses)
{
    // The text from type_info::name differs between compilers, so the key is asked for here and
    // not written as a literal. The value uses the Lua module name cc where the C++ type has the
    // namespace cocos2d.
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::EaseQuinticActionInOut).name()], "cc.EaseQuinticActionInOut");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::TransitionEaseScene).name()], "cc.TransitionEaseScene");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::TransitionMoveInR).name()], "cc.TransitionMoveInR");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::TransitionProgressOutIn).name()], "cc.TransitionProgressOutIn");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::FadeOutDownTiles).name()], "cc.FadeOutDownTiles");
    // Sequence owns no names in the table above, yet its objects still need a Lua type, so the
    // mapping must not depend on a class having functions.
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::Sequence).name()], "cc.Sequence");
}

} // namespace
} // namespace bindingtest
