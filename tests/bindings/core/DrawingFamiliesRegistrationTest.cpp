// The registration of the drawing and clipping nodes, labels, menus, tile
// maps and particle systems in module cc, as their class tables are listed
// for the core entry: each class stands on its base, owns exactly the listed
// names, maps its run-time type to its Lua class, and the generated bindings
// that hand-written ones fall back to exist under their C names.

#include <algorithm>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "BindingFixture.h"
#include "bindings/core/drawing_bindings.h"
#include "bindings/core/particles_bindings.h"
#include "engine/particle/ParticleExamples.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXXMLParser.h"
#include "script/registry/ObjectRegistry.h"

namespace bindingtest {
namespace {

// What one class must look like after registration. The order of the names is free, since they are
// sorted before the comparison, but each may stand only once: a table holds a key once, so a name
// listed twice would make the expected text too long.
struct DrawingClassRow
{
    const char* className; // in module cc
    // Written with its module, as in "cc.Node"; the test cuts off the first three characters to
    // look the class up in the table cc, so another prefix would not work.
    const char* base;      // Lua type, "" for none
    // An empty text is allowed and means that the class adds nothing of its own, as with
    // MenuItemAtlasFont.
    const char* names;     // blank-separated
};

// The list is built at the first call and shared by reference afterwards. A row holds only what
// the class registers itself: MenuItemSprite repeats setEnabled, selected and unselected because
// it has its own versions beside those of MenuItem, while names it merely inherits are left out.
// When a binding is added to or removed from one of these classes, its row has to follow.
const std::vector<DrawingClassRow>& drawingClassRows()
{
    // The long name lists are neighbouring literals that the language joins without a separator,
    // so every piece but the last of a row must end in a blank. Without it "getQuadsToDraw" and
    // "setTexture" would melt into one unknown name.
    static const std::vector<DrawingClassRow> rows = {
        {"AtlasNode", "cc.Node",
         "updateAtlasValues getTexture setTextureAtlas setBlendFunc getTextureAtlas getBlendFunc getQuadsToDraw "
         "setTexture setQuadsToDraw create"},
        {"DrawNode", "cc.Node",
         "drawLine drawRect drawSolidCircle onDrawGLPoint drawDot drawSegment getBlendFunc onDraw drawCircle "
         "drawQuadBezier onDrawGLLine drawTriangle setBlendFunc clear drawSolidRect drawPoint drawCubicBezier create"},
        {"MotionStreak", "cc.Node",
         "reset setTexture getTexture tintWithColor setBlendFunc setStartingPositionInitialized getBlendFunc "
         "isStartingPositionInitialized isFastMode setFastMode create"},
        {"ProgressTimer", "cc.Node",
         "isReverseDirection setBarChangeRate getPercentage setSprite getType getSprite setMidpoint getBarChangeRate "
         "setReverseDirection getMidpoint setPercentage setType create"},
        {"RenderTexture", "cc.Node",
         "new setVirtualViewport clearStencil getClearDepth getClearStencil end setClearStencil setSprite getSprite "
         "isAutoDraw setKeepMatrix setClearFlags begin saveToFile setAutoDraw setClearColor endToLua beginWithClear "
         "clearDepth getClearColor clear getClearFlags newImage setClearDepth initWithWidthAndHeight create"},
        {"ClippingNode", "cc.Node",
         "hasContent setInverted setStencil getAlphaThreshold getStencil setAlphaThreshold isInverted create"},
        {"ClippingRectangleNode", "cc.Node",
         "isClippingEnabled setClippingEnabled getClippingRegion setClippingRegion create"},
        {"Label", "cc.SpriteBatchNode",
         "isClipMarginEnabled enableShadow setDimensions getString getHeight disableEffect setTTFConfig getTextColor "
         "setWidth getMaxLineWidth getHorizontalAlignment setClipMarginEnabled setString setSystemFontName "
         "setBMFontFilePath getFontAtlas setLineHeight setSystemFontSize updateContent getStringLength "
         "setLineBreakWithoutSpace getStringNumLines enableOutline getAdditionalKerning setCharMap getDimensions "
         "setMaxLineWidth getSystemFontName setVerticalAlignment getLineHeight getTTFConfig getVerticalAlignment "
         "setTextColor setHeight getWidth enableGlow getLetter setAdditionalKerning getSystemFontSize "
         "getTextAlignment getBMFontFilePath setHorizontalAlignment setAlignment requestSystemFontRefresh "
         "createWithBMFont create createWithCharMap createWithSystemFont"},
        {"LabelAtlas", "cc.AtlasNode", "setString initWithString getString _create"},
        {"Menu", "cc.Layer",
         "setEnabled alignItemsVertically isEnabled alignItemsHorizontally alignItemsHorizontallyWithPadding "
         "alignItemsVerticallyWithPadding"},
        {"MenuItem", "cc.Node",
         "setEnabled activate isEnabled selected isSelected unselected rect registerScriptTapHandler "
         "unregisterScriptTapHandler"},
        {"MenuItemLabel", "cc.MenuItem", "getDisabledColor setString setLabel setDisabledColor getLabel"},
        {"MenuItemAtlasFont", "cc.MenuItemLabel", ""},
        {"MenuItemFont", "cc.MenuItemLabel",
         "getFontSizeObj getFontNameObj setFontSizeObj setFontNameObj setFontName getFontSize getFontName setFontSize"},
        {"MenuItemSprite", "cc.MenuItem",
         "setEnabled selected setNormalImage setDisabledImage setSelectedImage getDisabledImage getSelectedImage "
         "getNormalImage unselected"},
        {"MenuItemImage", "cc.MenuItemSprite", "setDisabledSpriteFrame setSelectedSpriteFrame setNormalSpriteFrame"},
        {"MenuItemToggle", "cc.MenuItem", "setSubItems getSelectedIndex addSubItem getSelectedItem setSelectedIndex"},
        {"TMXTiledMap", "cc.Node",
         "setObjectGroups getProperty setMapSize getObjectGroup getObjectGroups getTileSize getMapSize getProperties "
         "setTileSize setProperties getLayer getMapOrientation setMapOrientation create createWithXML"},
        {"TMXLayer", "cc.SpriteBatchNode",
         "new getPositionAt setLayerOrientation releaseMap getLayerSize setMapTileSize getLayerOrientation "
         "setProperties setLayerName removeTileAt initWithTilesetInfo setupTiles setTileGID getMapTileSize "
         "getProperty setLayerSize getLayerName setTileSet getTileSet getProperties getTileAt create"},
        {"TMXObjectGroup", "cc.Ref",
         "new setPositionOffset getProperty getPositionOffset getObject getObjects setGroupName getProperties "
         "getGroupName setProperties setObjects"},
        {"TMXMapInfo", "",
         "new setObjectGroups setTileSize initWithTMXFile getOrientation isStoringCharacters setLayers parseXMLFile "
         "getParentElement setTMXFileName parseXMLString getLayers getTilesets getParentGID setParentElement "
         "initWithXML setParentGID getLayerAttribs getTileSize getTileProperties getObjectGroups getTMXFileName "
         "setCurrentString setProperties setOrientation setTileProperties setMapSize setStoringCharacters getMapSize "
         "setTilesets getProperties getCurrentString setLayerAttribs create createWithXML"},
        {"TMXLayerInfo", "cc.Ref", "new setProperties getProperties"},
        {"TMXTilesetInfo", "cc.Ref", "new getRectForGID"},
        {"TileMapAtlas", "cc.AtlasNode", "new initWithTileFile releaseMap getTileAt setTile create"},
        {"ParticleSystem", "cc.Node",
         "getStartSizeVar getTexture isFull getBatchNode getStartColor getPositionType setPosVar getEndSpin "
         "setRotatePerSecondVar getStartSpinVar getRadialAccelVar getEndSizeVar setTangentialAccel getRadialAccel "
         "setStartRadius setRotatePerSecond setEndSize getGravity getTangentialAccel setEndRadius getSpeed getAngle "
         "setEndColor setStartSpin setDuration setTexture getPosVar updateWithNoTime isBlendAdditive getSpeedVar "
         "setPositionType stopSystem getSourcePosition setLifeVar setTotalParticles setEndColorVar getAtlasIndex "
         "getStartSize setStartSpinVar resetSystem setAtlasIndex setTangentialAccelVar setEndRadiusVar getEndRadius "
         "isActive setRadialAccelVar setStartSize setSpeed getStartSpin getRotatePerSecond setEmitterMode "
         "getDuration setSourcePosition getEndSpinVar setBlendAdditive setLife setAngleVar setRotationIsDir "
         "setEndSizeVar setAngle setBatchNode getTangentialAccelVar getEmitterMode setEndSpinVar getAngleVar "
         "setStartColor getRotatePerSecondVar getEndSize getLife setSpeedVar setAutoRemoveOnFinish setGravity "
         "postStep setEmissionRate getEndColorVar getRotationIsDir getEmissionRate getEndColor getLifeVar "
         "setStartSizeVar addParticle getStartRadius getParticleCount getStartRadiusVar getBlendFunc "
         "setStartColorVar setEndSpin setRadialAccel isAutoRemoveOnFinish getTotalParticles setStartRadiusVar "
         "setBlendFunc getEndRadiusVar getStartColorVar create createWithTotalParticles"},
        {"ParticleSystemQuad", "cc.ParticleSystem",
         "setDisplayFrame setTextureWithRect listenRendererRecreated create createWithTotalParticles"},
        {"ParticleBatchNode", "cc.Node",
         "setTexture disableParticle getTexture setTextureAtlas setBlendFunc removeAllChildrenWithCleanup "
         "getTextureAtlas getBlendFunc insertChild removeChildAtIndex create createWithTexture"},
        {"ParticleExplosion", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleFire", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleFireworks", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleFlower", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleGalaxy", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleMeteor", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleRain", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleSmoke", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleSnow", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleSpiral", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
        {"ParticleSun", "cc.ParticleSystemQuad", "create createWithTotalParticles"},
    };
    return rows;
}

// Splits at any run of white space, so doubled or trailing blanks give no empty words, and an
// empty text gives an empty list.
std::vector<std::string> drawingWords(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    // The extraction itself is the loop condition: it turns false at the end of the text, before
    // an empty word could be stored.
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The sorted names of the functions a class's own table holds (not its bases').
const char kDrawingOwnNames[] = R"lua(
function ownNames(class)
    local names = {}
    for k, v in pairs(getmetatable(class)) do
        if type(k) == "string" and type(v) == "function" and not k:find("^__") and not k:find("^%.") then
            names[#names + 1] = k
        end
    end
    table.sort(names)
    return table.concat(names, " ")
end
)lua";

// The helper loaded here reads the metatable of a class table, where the bound functions sit.
// pairs does not follow the chain to the bases, so inherited names stay out; keys beginning with
// two underscores or a dot are skipped. As pairs promises no order, the names are sorted before
// they are joined.
class DrawingFamiliesRegistrationTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // luaL_dostring gives 0 on success and otherwise leaves the message on top of the stack,
        // where the text of the failed assertion picks it up. A fatal failure in SetUp also keeps
        // the test body from running.
        ASSERT_EQ(luaL_dostring(L, kDrawingOwnNames), 0) << lua_tostring(L, -1);
        globals.emplace_back("ownNames");
    }
};

// Two Lua states are at work: the fixture's L answers the questions about bases, and a second one
// with the core registration alone answers for the names. In L the hand-written functions would
// show up among the names and spoil an exact comparison.
TEST_F(DrawingFamiliesRegistrationTest, EveryClassStandsOnItsBaseAndOwnsExactlyItsNames)
{
    CoreOnlyState core;
    // Lua states share no globals, so the helper has to be loaded into this one as well.
    ASSERT_EQ(luaL_dostring(core.L, kDrawingOwnNames), 0) << lua_tostring(core.L, -1);
    for (const DrawingClassRow& row : drawingClassRows()) {
        const std::string type = std::string("cc.") + row.className;
        // The class is reached by a quoted key, giving for example cc['DrawNode'], an expression
        // that can be pasted into any of the snippets below.
        const std::string table = std::string("cc['") + row.className + "']";
        const std::string base = row.base;
        if (base.empty()) {
            // For a class without a base the test asks only that it does not stand on cc.Ref.
            EXPECT_EQ(run("return getmetatable(getmetatable(" + table + ")) == getmetatable(cc.Ref)"), "false") << type;
        } else {
            // The metatable of a class's metatable must be that of its base. For DrawNode,
            // "cc.Node" is cut to "Node" and the snippet compares with getmetatable(cc['Node']).
            // Identity is asked for, so a base further up the chain does not pass.
            EXPECT_EQ(run("return getmetatable(getmetatable(" + table + ")) == getmetatable(cc['" + base.substr(3) +
                          "'])"),
                      "true")
                << type << " on " << base;
        }
        // Sorted like the helper's result, with capitals before small letters: setTMXFileName
        // comes before setTileSize. If the two sides ordered differently, equal sets of names
        // would give different texts.
        std::vector<std::string> names = drawingWords(row.names);
        std::sort(names.begin(), names.end());
        // Joined with single blanks as the helper does it. No names give an empty text on both
        // sides. Unlike run, the text function of the core state returns a string without quotes,
        // so none are added here.
        std::string expected;
        for (const std::string& name : names)
            expected += (expected.empty() ? "" : " ") + name;
        // The registration alone: the hand-written functions add names later.
        EXPECT_EQ(core.text("return ownNames(" + table + ")"), expected) << type;
        // The key is the bare class name and the value the full Lua type, as in "Label" and
        // "cc.Label".
        EXPECT_EQ(g_lua_type_by_class_name[row.className], type);
    }
    // The text typeid gives for a class differs between compilers, so the keys are computed here
    // and not written out. Three classes stand as samples: one on a sprite batch, one without a
    // base and one at the end of a long chain.
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::TMXLayer).name()], "cc.TMXLayer");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::TMXMapInfo).name()], "cc.TMXMapInfo");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::ParticleFire).name()], "cc.ParticleFire");
}

// Objects reach the names of their whole base chain; a class's own name
// stands before its base's.
TEST_F(DrawingFamiliesRegistrationTest, ObjectsAnswerTheNamesOfTheirBaseChain)
{
    // Each pair holds an expression that makes an object and the names to look for on it. The
    // names come from several levels: for ParticleFire, getTotalParticles belongs to
    // ParticleSystem and setDisplayFrame to ParticleSystemQuad, while retain lies further down the
    // chain.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"cc.ParticleFire:create()", "getTotalParticles setBlendFunc setDisplayFrame addChild retain"},
        {"cc.TMXLayer:new()", "getTileAt getTexture appendChild addChild retain"},
        {"cc.LabelAtlas:_create()", "setString getQuadsToDraw setPosition retain"},
        {"cc.Label:create()", "setString getTextureAtlas addChild release"},
        {"cc.TMXMapInfo:new()", "getLayers getTileProperties create"},
    };
    // The expression is pasted in front of each name, giving for example
    // type(cc.TMXLayer:new().getTileAt), so every lookup works on a fresh object. A name found
    // nowhere in the chain gives "nil" and fails.
    for (const auto& [make, names] : rows)
        for (const std::string& name : drawingWords(names.c_str()))
            EXPECT_EQ(run("return type(" + make + "." + name + ")"), "\"function\"") << make << "." << name;
    // The counterpart to the rows above: without a base there is no retain on the object and no
    // getReferenceCount on the class.
    EXPECT_EQ(run("return cc.TMXMapInfo:new().retain, cc.TMXMapInfo.getReferenceCount"), "nil, nil");
    // If create were merely inherited, calling it on ParticleFire would run the base's function
    // and make a plain quad system. Hence both the function and the type of its result are
    // checked.
    EXPECT_EQ(run("return cc.ParticleFire.create ~= cc.ParticleSystemQuad.create, tolua.type(cc.ParticleFire:create())"),
              "true, \"cc.ParticleFire\"");
    // end is a reserved word in Lua, so it can be reached only through a quoted key. The two names
    // must also lead to two different functions.
    EXPECT_EQ(run("return cc.RenderTexture['end'] ~= cc.RenderTexture.endToLua"), "true");
}

// The generated bindings that hand-written setBlendFunc replacements call.
TEST_F(DrawingFamiliesRegistrationTest, BlendFunctionBindingsExistUnderTheirCNames)
{
    // Taking the addresses already demands that the functions can be linked under these names.
    // Making them Lua globals lets the snippets call them directly, past any replacement that
    // stands in the class table.
    const std::vector<std::pair<const char*, lua_CFunction>> functions = {
        {"atlasNode", lua_cocos2dx_AtlasNode_setBlendFunc},
        {"drawNode", lua_cocos2dx_DrawNode_setBlendFunc},
        {"motionStreak", lua_cocos2dx_MotionStreak_setBlendFunc},
        {"particleSystem", lua_cocos2dx_ParticleSystem_setBlendFunc},
        {"particleBatchNode", lua_cocos2dx_ParticleBatchNode_setBlendFunc},
    };
    for (const auto& [name, function] : functions) {
        // lua_setglobal takes the pushed function off the stack again, so each round leaves the
        // stack as it found it.
        lua_pushcfunction(L, function);
        lua_setglobal(L, name);
        globals.emplace_back(name);
    }
    // Called as a plain function, the binding gets the object as its first argument. It returns
    // that same object, and the blend function reads back as it was set.
    EXPECT_EQ(run("local n = cc.DrawNode:create() return drawNode(n, {src = 1, dst = 0}) == n, n:getBlendFunc()"),
              "true, {dst=0,src=1}");
    EXPECT_EQ(run("local p = cc.ParticleSystemQuad:create() return particleSystem(p, {src = 770, dst = 1}):getBlendFunc()"),
              "{dst=1,src=770}");
    // The self is right here but a number stands in place of the blend table, so the complaint is
    // about the arguments.
    EXPECT_EQ(run("return motionStreak(cc.MotionStreak:create(1, 1, 1, {r = 0, g = 0, b = 0}, nil), 1)"),
              "error: invalid arguments in function 'lua_cocos2dx_MotionStreak_setBlendFunc'");
    // A DrawNode shares the base cc.Node with AtlasNode but is no AtlasNode, so the self is
    // refused although the blend table is right.
    EXPECT_EQ(run("return atlasNode(cc.DrawNode:create(), {src = 1, dst = 0})"),
              "error: invalid 'cobj' in function 'lua_cocos2dx_AtlasNode_setBlendFunc'");
    // The blend table is missing as well, yet the text speaks of 'cobj': the self is checked
    // before the arguments are counted.
    EXPECT_EQ(run("return particleBatchNode(nil)"),
              "error: invalid 'cobj' in function 'lua_cocos2dx_ParticleBatchNode_setBlendFunc'");
}

} // namespace
} // namespace bindingtest
