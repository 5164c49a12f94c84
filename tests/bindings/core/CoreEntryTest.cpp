// The core module entry alone, against the registration sequence the
// bindings' reference gives (transcribed here, not read from the
// descriptions): all 250 classes, each after its base, and the reference's
// counts of classes with and without methods, without a base, with a "new"
// constructor, and of method names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BindingFixture.h"

using bindingtest::CoreOnlyState;

namespace {

// A class must come after its base here, because the test looks each base up among the entries it
// has already walked: cc.Node at index 2 goes before its subclass cc.Scene at 3. Each name carries
// the cc. prefix, which the test cuts off to reach the table in module cc, and may stand only
// once. Adding or dropping a class also means changing the size check and the totals at the end of
// the test.
const std::vector<std::string> kSequence = {
    "cc.Ref", "cc.Console", "cc.Node", "cc.Scene", "cc.TransitionScene", "cc.TransitionEaseScene",
    "cc.TransitionMoveInL", "cc.TransitionMoveInB", "cc.AtlasNode", "cc.TileMapAtlas", "cc.TransitionMoveInT",
    "cc.TMXTilesetInfo", "cc.TransitionMoveInR", "cc.Action", "cc.FiniteTimeAction", "cc.ActionInstant", "cc.Hide",
    "cc.ParticleSystem", "cc.ParticleSystemQuad", "cc.ParticleSpiral", "cc.GridBase", "cc.AnimationCache",
    "cc.ActionInterval", "cc.ActionCamera", "cc.ProgressFromTo", "cc.MoveBy", "cc.MoveTo", "cc.JumpBy",
    "cc.EventListener", "cc.EventListenerKeyboard", "cc.EventListenerMouse", "cc.TransitionRotoZoom",
    "cc.Director", "cc.Scheduler", "cc.ActionEase", "cc.EaseElastic", "cc.EaseElasticOut",
    "cc.EaseQuadraticActionInOut", "cc.EaseBackOut", "cc.Texture2D", "cc.TransitionSceneOriented",
    "cc.TransitionFlipX", "cc.GridAction", "cc.TiledGrid3DAction", "cc.FadeOutTRTiles", "cc.FadeOutUpTiles",
    "cc.FadeOutDownTiles", "cc.StopGrid", "cc.ParticleBatchNode", "cc.SkewTo", "cc.SkewBy",
    "cc.EaseQuadraticActionOut", "cc.TransitionProgress", "cc.TransitionProgressVertical", "cc.Layer",
    "cc.TMXTiledMap", "cc.Grid3DAction", "cc.BaseLight", "cc.SpotLight", "cc.FadeTo", "cc.FadeIn",
    "cc.DirectionLight", "cc.GLProgramState", "cc.EventListenerCustom", "cc.FlipX3D", "cc.FlipY3D",
    "cc.EaseSineInOut", "cc.TransitionFlipAngular", "cc.EaseElasticInOut", "cc.EaseBounce", "cc.Show",
    "cc.FadeOut", "cc.CallFunc", "cc.Event", "cc.EventMouse", "cc.GLView", "cc.EaseBezierAction",
    "cc.ParticleFireworks", "cc.MenuItem", "cc.MenuItemSprite", "cc.MenuItemImage", "cc.ParticleFire",
    "cc.TransitionZoomFlipAngular", "cc.EaseRateAction", "cc.EaseIn", "cc.EaseExponentialInOut",
    "cc.EaseBackInOut", "cc.Waves3D", "cc.EaseExponentialOut", "cc.SpriteBatchNode", "cc.Label", "cc.Application",
    "cc.DelayTime", "cc.LabelAtlas", "cc.AsyncTaskPool", "cc.ParticleSnow", "cc.EaseElasticIn",
    "cc.EaseCircleActionInOut", "cc.EaseQuarticActionOut", "cc.EventAcceleration", "cc.EaseCubicActionIn",
    "cc.TextureCache", "cc.ActionTween", "cc.TransitionFadeTR", "cc.TransitionFadeDown", "cc.ParticleSun",
    "cc.TransitionProgressHorizontal", "cc.TMXObjectGroup", "cc.TMXLayer", "cc.FlipX", "cc.FlipY",
    "cc.EventKeyboard", "cc.TransitionSplitCols", "cc.Timer", "cc.RepeatForever", "cc.Place",
    "cc.EventListenerAcceleration", "cc.TiledGrid3D", "cc.EaseBounceOut", "cc.RenderTexture", "cc.TintBy",
    "cc.TransitionShrinkGrow", "cc.ClippingNode", "cc.ParticleFlower", "cc.EaseCircleActionIn", "cc.ParticleSmoke",
    "cc.Image", "cc.LayerMultiplex", "cc.Blink", "cc.JumpTo", "cc.ParticleExplosion", "cc.TransitionJumpZoom",
    "cc.Touch", "cc.AnimationFrame", "cc.NodeGrid", "cc.TMXLayerInfo", "cc.EaseSineIn", "cc.EaseBounceIn",
    "cc.Camera", "cc.GLProgram", "cc.ParticleGalaxy", "cc.Twirl", "cc.MenuItemLabel", "cc.EaseQuinticActionIn",
    "cc.LayerColor", "cc.FadeOutBLTiles", "cc.LayerGradient", "cc.EventListenerTouchAllAtOnce", "cc.GLViewImpl",
    "cc.ToggleVisibility", "cc.Repeat", "cc.CardinalSplineTo", "cc.CardinalSplineBy", "cc.TransitionFlipY",
    "cc.TurnOffTiles", "cc.TintTo", "cc.CatmullRomTo", "cc.TransitionFadeBL", "cc.TargetedAction", "cc.DrawNode",
    "cc.TransitionTurnOffTiles", "cc.RotateTo", "cc.TransitionSplitRows", "cc.Device",
    "cc.TransitionProgressRadialCCW", "cc.EventListenerFocus", "cc.TransitionPageTurn", "cc.BezierBy",
    "cc.BezierTo", "cc.Menu", "cc.SpriteFrame", "cc.ActionManager", "cc.UserDefault", "cc.TransitionZoomFlipX",
    "cc.EventFocus", "cc.EaseQuinticActionInOut", "cc.SpriteFrameCache", "cc.PointLight", "cc.TransitionCrossFade",
    "cc.Ripple3D", "cc.Lens3D", "cc.ScaleTo", "cc.Spawn", "cc.EaseQuarticActionInOut", "cc.ShakyTiles3D",
    "cc.PageTurn3D", "cc.Grid3D", "cc.EaseCircleActionOut", "cc.TransitionProgressInOut",
    "cc.EaseCubicActionInOut", "cc.EaseBackIn", "cc.SplitRows", "cc.Follow", "cc.Animate", "cc.ShuffleTiles",
    "cc.ProgressTimer", "cc.ParticleMeteor", "cc.EaseQuarticActionIn", "cc.EaseInOut", "cc.TransitionZoomFlipY",
    "cc.ScaleBy", "cc.EventTouch", "cc.Animation", "cc.TMXMapInfo", "cc.EaseExponentialIn", "cc.ReuseGrid",
    "cc.EaseQuinticActionOut", "cc.EventDispatcher", "cc.MenuItemAtlasFont", "cc.Liquid", "cc.OrbitCamera",
    "cc.ParallaxNode", "cc.ClippingRectangleNode", "cc.EventCustom", "cc.TransitionFade", "cc.Component",
    "cc.EaseCubicActionOut", "cc.EventListenerTouchOneByOne", "cc.ParticleRain", "cc.Waves", "cc.EaseOut",
    "cc.TransitionSlideInL", "cc.MenuItemFont", "cc.TransitionFadeUp", "cc.EaseSineOut", "cc.JumpTiles3D",
    "cc.MenuItemToggle", "cc.RemoveSelf", "cc.SplitCols", "cc.ProtectedNode", "cc.MotionStreak", "cc.RotateBy",
    "cc.FileUtils", "cc.Sprite", "cc.TransitionSlideInT", "cc.ProgressTo", "cc.TransitionProgressOutIn",
    "cc.CatmullRomBy", "cc.Sequence", "cc.Shaky3D", "cc.TransitionProgressRadialCW", "cc.EaseBounceInOut",
    "cc.TransitionSlideInR", "cc.AmbientLight", "cc.GLProgramCache", "cc.EaseQuadraticActionIn", "cc.WavesTiles3D",
    "cc.TransitionSlideInB", "cc.Speed", "cc.ShatteredTiles3D",
};

// Classes whose metatable holds no function of its own under an ordinary name; inherited ones do
// not count. The test uses the set in both directions: a class without names must be in it and a
// class with names must not. Its 13 entries match the expected withoutMethods total.
const std::set<std::string> kWithoutMethods = {
    "cc.ActionInstant", "cc.BezierBy", "cc.BezierTo", "cc.EaseBounce", "cc.EventAcceleration",
    "cc.EventListenerAcceleration", "cc.EventListenerCustom", "cc.EventListenerFocus", "cc.Grid3DAction",
    "cc.MenuItemAtlasFont", "cc.Sequence", "cc.Spawn", "cc.TiledGrid3DAction",
};

// Per class: its base's Lua type ("" for none) and its own function names.
const char kDescribe[] = R"lua(
local registry = debug.getregistry()
function describe(typeName)
    local mt = registry[typeName]
    if not mt then return "missing" end
    local base = getmetatable(mt)
    local baseName = base and registry[base] or ""
    if baseName == "tolua_commonclass" then baseName = "" end
    local names = {}
    for k, v in pairs(mt) do
        if type(k) == "string" and type(v) == "function" and not k:find("^__") and not k:find("^%.") then
            names[#names + 1] = k
        end
    end
    table.sort(names)
    return baseName .. "|" .. table.concat(names, " ")
end
)lua";

} // namespace

// Runs the entry in a Lua state of its own, then asks the Lua function describe about each listed
// class. Base and names are read from the live metatables in the registry, and the totals are
// added up on the way, so a function that is gained or lost shows in the sums even if each class
// passes on its own.
TEST(CoreEntryTest, RegistersTheReferenceSequenceEachClassAfterItsBase)
{
    // A slip in the transcribed list stops the test here, before the totals could differ for a
    // reason that lies in the list.
    ASSERT_EQ(kSequence.size(), 250u);
    CoreOnlyState core;
    // An unexpected result is reported without ending the test, so the class checks below still
    // run.
    EXPECT_EQ(core.entryResult, 1);
    // Defines the global describe that the loop calls for each class, so it has to run first. On
    // an error luaL_dostring returns nonzero and leaves the message on top of the stack, where the
    // failure text picks it up.
    ASSERT_EQ(luaL_dostring(core.L, kDescribe), 0) << lua_tostring(core.L, -1);

    // Grows as the loop goes, which is what turns the lookup of a base into a check of order.
    std::map<std::string, size_t> position;
    int withMethods = 0, withoutMethods = 0, withoutBase = 0, withNew = 0, names = 0;
    for (size_t i = 0; i < kSequence.size(); ++i) {
        const std::string& type = kSequence[i];
        // emplace keeps the earlier entry and returns false when the type is already there.
        EXPECT_TRUE(position.emplace(type, i).second) << type << " stands twice";
        const std::string shortName = type.substr(3);
        EXPECT_EQ(core.text("return type(cc['" + shortName + "'])"), "table") << type;
        // The answer is the base type, a bar and the sorted names parted by blanks, such as
        // cc.Node|create for a class with one function. Without a base it begins with the bar, and
        // without functions it ends with it.
        const std::string described = core.text("return describe('" + type + "')");
        // Has to stop the test: the word holds no bar, so find would give npos and both cuts below
        // would take the whole word, once as base and once as names.
        ASSERT_NE(described, "missing") << type;
        // rfind from position 0 can match only at the very beginning, so a method name that
        // contains the word does not trip it.
        ASSERT_EQ(described.rfind("error", 0), std::string::npos) << described;
        const std::string base = described.substr(0, described.find('|'));
        const std::string own = described.substr(described.find('|') + 1);
        if (base.empty()) {
            ++withoutBase;
        } else {
            const auto basePosition = position.find(base);
            // The map holds the classes up to and including this one, so a base listed later is as
            // absent as one not listed at all.
            EXPECT_TRUE(basePosition != position.end()) << type << " stands before its base " << base;
        }
        if (own.empty()) {
            ++withoutMethods;
            EXPECT_EQ(kWithoutMethods.count(type), 1u) << type << " has no methods";
        } else {
            ++withMethods;
            EXPECT_EQ(kWithoutMethods.count(type), 0u) << type << " should have none: " << own;
            // Names are joined by single blanks, so there is one more name than blanks: "create
            // getRange setRange" has two and counts three. An empty text would wrongly count one,
            // which is why this stands in the branch with names.
            names += 1 + static_cast<int>(std::count(own.begin(), own.end(), ' '));
            // The blanks added at both ends let "new" match as a whole word even in first or last
            // place, while a longer name such as "renew" does not match. The comparison adds 0 or
            // 1.
            withNew += (" " + own + " ").find(" new ") != std::string::npos;
        }
    }
    // With and without methods must add up to the whole list: 237 + 13 = 250.
    EXPECT_EQ(withMethods, 237);
    EXPECT_EQ(withoutMethods, 13);
    EXPECT_EQ(withoutBase, 9);
    EXPECT_EQ(withNew, 27);
    // Counts own functions per class, so a name such as create is counted again for each class
    // that registers it.
    EXPECT_EQ(names, 1386);
    // Every class table of cc is one of the 250.
    EXPECT_EQ(core.text("local n = 0 for k, v in pairs(cc) do if type(v) == 'table' and rawget(v, '.isclass') ~= nil "
                        "or (type(v) == 'table' and getmetatable(v)) then n = n + 1 end end return tostring(n)"),
              "250");
}
