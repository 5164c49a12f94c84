// The registration of the core classes of scenes, textures, programs, the
// director, scheduler and services, files, GL view and events, as the class
// tables of the bindings' reference give them: each class exists in module
// cc with its base chain, answers every listed name, and the renamed
// bindings report their engine names.

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "BindingFixture.h"
#include "bindings/core/scenes_bindings.h"
#include "bindings/core/sprites_bindings.h"
#include "engine/2d/Layer.h"
#include "engine/2d/Director.h"
#include "engine/base/EventFocus.h"
#include "engine/platform/UserDefault.h"
#include "engine/platform/FileUtils.h"
#include "script/registry/ObjectRegistry.h"

namespace bindingtest {
namespace {

// One class as the tests expect it. The members point at string literals, so rows can be copied
// freely and nothing has to be released.
struct CoreClassRow
{
    // Written without the cc. prefix, since it serves as key into the module table and into the
    // map of class names; the test puts the prefix in front where it needs the Lua type.
    const char* className; // in module cc
    // Written with the cc. prefix, unlike className; the test cuts off the first three characters
    // to find the base's class table.
    const char* base;      // Lua type, "" for none
    // Functions the class must hold itself, not inherit. A list that runs over several literals
    // needs a blank at the end of each but the last, or the two names at the seam would join into
    // one. An empty list asks for no names, and the class is then checked for its base and type
    // alone.
    const char* names;     // blank-separated, in registration order
};

// Transcribed from the reference's class tables (instance methods, then statics).
const std::vector<CoreClassRow>& coreClassRows()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid for callers that loop over it. A name that a base also offers is listed again where
    // the class registers its own, as removeAllChildrenWithCleanup is for both Sprite and
    // ParallaxNode.
    static const std::vector<CoreClassRow> rows = {
        {"Ref", "", "release retain getReferenceCount"},
        {"Component", "cc.Ref", "setEnabled setName isEnabled update getOwner init setOwner getName create"},
        {"Layer", "cc.Node", "create"},
        {"LayerColor", "cc.Layer", "changeWidthAndHeight getBlendFunc changeHeight setBlendFunc changeWidth create"},
        {"LayerGradient", "cc.LayerColor",
         "getStartColor isCompressedInterpolation getStartOpacity setVector setStartOpacity "
         "setCompressedInterpolation setEndOpacity getVector setEndColor getEndColor getEndOpacity setStartColor "
         "create"},
        {"LayerMultiplex", "cc.Layer", "switchToAndReleaseMe addLayer switchTo"},
        {"Scene", "cc.Node", "render getDefaultCamera createWithSize create"},
        {"Camera", "cc.Node",
         "getProjectionMatrix getViewProjectionMatrix getViewMatrix getCameraFlag getType project getDepthInView "
         "lookAt isVisibleInFrustum setCameraFlag getDepth setDepth create createPerspective createOrthographic "
         "getDefaultCamera getVisitingCamera"},
        {"BaseLight", "cc.Node", "setEnabled getIntensity isEnabled getLightType setLightFlag setIntensity getLightFlag"},
        {"AmbientLight", "cc.BaseLight", "create"},
        {"DirectionLight", "cc.BaseLight", "getDirection getDirectionInWorld setDirection create"},
        {"PointLight", "cc.BaseLight", "getRange setRange create"},
        {"SpotLight", "cc.BaseLight",
         "getRange setDirection getCosInnerAngle getOuterAngle getInnerAngle getDirection getCosOuterAngle "
         "setOuterAngle setInnerAngle getDirectionInWorld setRange create"},
        {"ProtectedNode", "cc.Node",
         "addProtectedChild disableCascadeColor removeProtectedChildByTag reorderProtectedChild "
         "removeAllProtectedChildrenWithCleanup disableCascadeOpacity sortAllProtectedChildren "
         "getProtectedChildByTag removeProtectedChild removeAllProtectedChildren create"},
        {"ParallaxNode", "cc.Node", "addChild removeAllChildrenWithCleanup create"},
        {"Sprite", "cc.Node",
         "setSpriteFrame setTexture getTexture setFlippedY setFlippedX getBatchNode getOffsetPosition "
         "removeAllChildrenWithCleanup setTextureRect isFrameDisplayed getAtlasIndex setBatchNode getBlendFunc "
         "setDisplayFrameWithAnimationName setTextureAtlas getSpriteFrame isDirty setAtlasIndex setDirty "
         "isTextureRectRotated getTextureRect setBlendFunc getTextureAtlas isFlippedX isFlippedY setVertexRect create "
         "createWithTexture createWithSpriteFrameName createWithSpriteFrame"},
        {"SpriteBatchNode", "cc.Node",
         "appendChild addSpriteWithoutQuad reorderBatch removeAllChildrenWithCleanup getBlendFunc "
         "lowestAtlasIndexInChild atlasIndexForChild setTextureAtlas getTexture increaseAtlasCapacity "
         "getTextureAtlas insertQuadFromSprite setTexture rebuildIndexInOrder highestAtlasIndexInChild "
         "removeChildAtIndex removeSpriteFromAtlas setBlendFunc create createWithTexture"},
        {"SpriteFrame", "cc.Ref",
         "clone setRotated setTexture getOffset setRectInPixels getTexture getRect setOffsetInPixels getRectInPixels "
         "setOriginalSize getOriginalSizeInPixels setOriginalSizeInPixels setOffset isRotated setRect "
         "getOffsetInPixels getOriginalSize create createWithTexture"},
        {"SpriteFrameCache", "cc.Ref",
         "addSpriteFramesWithFileContent addSpriteFrames addSpriteFrame removeUnusedSpriteFrames getSpriteFrame "
         "removeSpriteFramesFromFile init removeSpriteFrames removeSpriteFramesFromTexture "
         "removeSpriteFramesFromFileContent removeSpriteFrameByName destroyInstance getInstance"},
        {"Animation", "cc.Ref",
         "getLoops addSpriteFrame setRestoreOriginalFrame clone getDuration setFrames getFrames setLoops "
         "setDelayPerUnit addSpriteFrameWithFile getTotalDelayUnits getDelayPerUnit getRestoreOriginalFrame "
         "addSpriteFrameWithTexture create createWithSpriteFrames"},
        {"AnimationFrame", "cc.Ref",
         "setSpriteFrame getUserInfo setDelayUnits clone getSpriteFrame getDelayUnits setUserInfo create"},
        {"AnimationCache", "cc.Ref",
         "new getAnimation addAnimation init addAnimationsWithDictionary removeAnimation addAnimations "
         "destroyInstance getInstance"},
        {"Texture2D", "cc.Ref",
         "new getMaxT getStringForFormat initWithImage getMaxS releaseGLTexture hasPremultipliedAlpha getPixelsHigh "
         "getBitsPerPixelForFormat getName initWithString setMaxT drawInRect getContentSize setAliasTexParameters "
         "setAntiAliasTexParameters generateMipmap getDescription getPixelFormat setGLProgram "
         "getContentSizeInPixels getPixelsWide drawAtPoint getGLProgram hasMipmaps setMaxS "
         "setDefaultAlphaPixelFormat getDefaultAlphaPixelFormat"},
        {"TextureCache", "cc.Ref",
         "new reloadTexture unbindAllImageAsync removeTextureForKey removeAllTextures getDescription "
         "getCachedTextureInfo addImage unbindImageAsync getTextureForKey removeUnusedTextures removeTexture "
         "waitForQuit"},
        {"Image", "cc.Ref",
         "new hasPremultipliedAlpha saveToFile hasAlpha isCompressed getHeight initWithImageFile getWidth "
         "getBitPerPixel getFileType getNumberOfMipmaps getRenderFormat setPVRImagesHavePremultipliedAlpha"},
        {"GLProgram", "cc.Ref",
         "new getFragmentShaderLog initWithByteArrays initWithFilenames use getVertexShaderLog "
         "setUniformsForBuiltins updateUniforms setUniformLocationI32 reset bindAttribLocation getAttribLocation "
         "link createWithByteArrays createWithFilenames"},
        {"GLProgramCache", "cc.Ref",
         "new addGLProgram getGLProgram reloadDefaultGLPrograms loadDefaultGLPrograms destroyInstance getInstance"},
        {"GLProgramState", "cc.Ref",
         "setUniformTexture setUniformMat4 applyUniforms applyGLProgram getUniformCount applyAttributes "
         "setUniformFloat setUniformVec3 setUniformInt getVertexAttribCount setUniformVec4 setGLProgram "
         "setUniformVec2 getVertexAttribsFlags apply getGLProgram create getOrCreateWithGLProgramName "
         "getOrCreateWithGLProgram"},
        {"Director", "",
         "pause setEventDispatcher setContentScaleFactor getContentScaleFactor getWinSizeInPixels getDeltaTime "
         "setGLDefaultValues setActionManager setAlphaBlending popToRootScene loadMatrix getNotificationNode "
         "getWinSize getTextureCache isSendCleanupToScene getVisibleOrigin mainLoop setDepthTest getFrameRate "
         "getSecondsPerFrame resetMatrixStack convertToUI pushMatrix setDefaultValues init setScheduler getMatrix "
         "startAnimation getOpenGLView getRunningScene setViewport stopAnimation popToSceneStackLevel resume "
         "isNextDeltaTimeZero setClearColor endToLua setOpenGLView convertToGL purgeCachedData getTotalFrames "
         "runWithScene setNotificationNode drawScene restart popScene loadIdentityMatrix isDisplayStats "
         "setProjection getConsole multiplyMatrix getZEye setNextDeltaTimeZero popMatrix getVisibleSize "
         "getScheduler pushScene getAnimationInterval isPaused setDisplayStats getEventDispatcher replaceScene "
         "setAnimationInterval getActionManager getInstance"},
        {"Scheduler", "cc.Ref", "new setTimeScale getTimeScale"},
        {"Timer", "cc.Ref", "getInterval setupTimerWithInterval setInterval update trigger cancel"},
        {"ActionManager", "cc.Ref",
         "new getActionByTag removeActionByTag removeAllActions addAction resumeTarget update pauseTarget "
         "getNumberOfRunningActionsInTarget removeAllActionsFromTarget resumeTargets removeAction "
         "removeAllActionsByTag pauseAllRunningActions"},
        {"Application", "",
         "openURL getTargetPlatform getCurrentLanguage getCurrentLanguageCode setAnimationInterval getInstance"},
        {"Device", "", "setAccelerometerEnabled setKeepScreenOn setAccelerometerInterval getDPI"},
        {"Console", "cc.Ref", "listenOnTCP log setBindAddress stop listenOnFileDescriptor"},
        {"AsyncTaskPool", "", "stopTasks destoryInstance getInstance"},
        {"FileUtils", "",
         "fullPathForFilename getStringFromFile setFilenameLookupDictionary removeFile isAbsolutePath renameFile "
         "loadFilenameLookup isPopupNotify getValueVectorFromFile getSearchPaths writeToFile getValueMapFromFile "
         "getValueMapFromData removeDirectory setSearchPaths getFileSize setSearchResolutionsOrder "
         "addSearchResolutionsOrder addSearchPath isFileExist purgeCachedEntries fullPathFromRelativeFile "
         "setWritablePath setPopupNotify isDirectoryExist setDefaultResourceRootPath getSearchResolutionsOrder "
         "createDirectory getWritablePath destroyInstance getInstance"},
        {"UserDefault", "",
         "setIntegerForKey getFloatForKey getBoolForKey setDoubleForKey setFloatForKey getStringForKey "
         "setStringForKey flush getIntegerForKey getDoubleForKey setBoolForKey destroyInstance getXMLFilePath "
         "isXMLFileExist"},
        {"GLView", "cc.Ref",
         "setFrameSize getViewPortRect setContentScaleFactor getContentScaleFactor setIMEKeyboardState "
         "setScissorInPoints getViewName isOpenGLReady setCursorVisible end getScaleY getScaleX getVisibleOrigin "
         "getFrameSize setFrameZoomFactor getFrameZoomFactor getDesignResolutionSize windowShouldClose swapBuffers "
         "setDesignResolutionSize getResolutionPolicy isRetinaDisplay setViewPortInPoints getScissorRect "
         "getRetinaFactor setViewName getVisibleRect getVisibleSize isScissorEnabled pollEvents setGLContextAttrs "
         "getGLContextAttrs"},
        {"GLViewImpl", "cc.GLView", "createWithRect create createWithFullScreen"},
        {"Event", "cc.Ref", "isStopped getType getCurrentTarget stopPropagation"},
        {"EventAcceleration", "cc.Event", ""},
        {"EventCustom", "cc.Event", "new getEventName"},
        {"EventFocus", "cc.Event", "new"},
        {"EventKeyboard", "cc.Event", "new"},
        {"EventMouse", "cc.Event",
         "new getPreviousLocationInView getLocation getMouseButton getPreviousLocation getDelta setScrollData "
         "getStartLocationInView getStartLocation setMouseButton getLocationInView getScrollY getScrollX "
         "getCursorX getCursorY setCursorPosition"},
        {"EventTouch", "cc.Event", "new getEventCode setEventCode"},
        {"Touch", "cc.Ref",
         "new getPreviousLocationInView getLocation getDelta getStartLocationInView getStartLocation getId "
         "setTouchInfo getLocationInView getPreviousLocation"},
        {"EventListener", "cc.Ref", "setEnabled clone isEnabled checkAvailable"},
        {"EventListenerAcceleration", "cc.EventListener", ""},
        {"EventListenerCustom", "cc.EventListener", ""},
        {"EventListenerFocus", "cc.EventListener", ""},
        {"EventListenerKeyboard", "cc.EventListener", ""},
        {"EventListenerMouse", "cc.EventListener", ""},
        {"EventListenerTouchAllAtOnce", "cc.EventListener", ""},
        {"EventListenerTouchOneByOne", "cc.EventListener", "isSwallowTouches setSwallowTouches"},
        {"EventDispatcher", "cc.Ref",
         "new pauseEventListenersForTarget addEventListenerWithSceneGraphPriority setEnabled "
         "addEventListenerWithFixedPriority removeEventListener resumeEventListenersForTarget "
         "removeEventListenersForTarget setPriority addCustomEventListener dispatchEvent removeAllEventListeners "
         "removeCustomEventListeners isEnabled removeEventListenersForType"},
    };
    return rows;
}

// Splits a list of names at white space, for the class rows as well as for the object rows further
// down. Runs of blanks count as one separator, and an empty text gives an empty vector, so a loop
// over the result simply does nothing. The text must not be null.
std::vector<std::string> words(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    // The extraction is itself the loop condition: it turns false once no further word can be
    // read, so no empty word is added at the end.
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. The Lua state L,
// the run helper and the globals list used below are inherited.
class CoreRegistrationTest : public BindingTest
{
};

// Follows the metatable links by identity instead of comparing names. For each row the class table
// must lead to the metatable registered for its Lua type, that one must lead to the base's, and
// the listed functions must sit directly in it. Most checks only record a failure, so one run can
// report several classes.
TEST_F(CoreRegistrationTest, EveryClassHasItsBaseAndOwnsEveryListedName)
{
    for (const CoreClassRow& row : coreClassRows()) {
        const std::string type = std::string("cc.") + row.className;
        // Row "Layer" gives the registry key cc.Layer above and the Lua expression cc['Layer']
        // here, which the chunks below are built from.
        const std::string table = std::string("cc['") + row.className + "']";
        // A class table's metatable is its Lua type's; that one's metatable is the base's.
        lua_settop(L, 0);
        // The stack was just emptied, so the registered metatable lands at index 1 and the chunk's
        // single result at index 2. The comparison below relies on these fixed places.
        tolua_getmetatable(L, type.c_str());
        // Ends the whole test on failure, because index 2 would then hold an error message instead
        // of a metatable.
        ASSERT_EQ(luaL_dostring(L, ("return getmetatable(" + table + ")").c_str()), 0) << type;
        // The table check is needed because two nils are also raw equal: a type that was never
        // registered, on a class table without a metatable, would otherwise pass. lua_rawequal
        // compares identity and runs no __eq metamethod.
        EXPECT_TRUE(lua_istable(L, 1) && lua_rawequal(L, 1, 2)) << type;
        // Drops the two compared values so that they do not lie under whatever the following calls
        // push.
        lua_settop(L, 0);
        const std::string base = row.base;
        if (base.empty()) {
            // A class without a base may still have a metatable behind its own, so the test does
            // not ask for nil but only that the link does not lead to cc.Ref. For the row of Ref
            // itself this says that it is not its own base.
            EXPECT_EQ(run("return getmetatable(getmetatable(" + table + ")) == getmetatable(cc.Ref)"), "false") << type;
        } else {
            // "cc.Node" loses its first three characters and becomes cc['Node'].
            const std::string baseTable = "cc['" + base.substr(3) + "']";
            // For LayerColor the inner getmetatable gives the metatable of type cc.LayerColor, and
            // the outer one must give the very table that cc['Layer'] has as its metatable. Since
            // each row checks one link, the rows together cover longer chains such as
            // LayerGradient, LayerColor, Layer.
            EXPECT_EQ(run("return getmetatable(getmetatable(" + table + ")) == getmetatable(" + baseTable + ")"),
                      "true")
                << type << " on " << base;
        }
        // rawget passes over __index, so a function that is merely inherited reads as nil and
        // fails. ParallaxNode, for example, must hold addChild in its own metatable. The expected
        // text has quotes inside because run shows a Lua string in quotes, while booleans and nil
        // come bare.
        for (const std::string& name : words(row.names))
            EXPECT_EQ(run("return type(rawget(getmetatable(" + table + "), '" + name + "'))"), "\"function\"")
                << type << ":" << name;
        // The map from bare class name to Lua type must have been filled along with the class, for
        // example "Layer" to "cc.Layer".
        EXPECT_EQ(g_lua_type_by_class_name[row.className], type);
    }
}

// Keys of this map are the texts of typeid, which differ between compilers, so the test takes them
// from typeid too instead of writing them out. Naming the type needs no object, only its full
// definition, which the engine headers included above supply.
TEST_F(CoreRegistrationTest, RunTimeTypeNamesMapToTheLuaClasses)
{
    // The sample mixes classes without a base, such as Director and FileUtils, with derived ones,
    // such as LayerGradient and EventListenerFocus.
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::Director).name()], "cc.Director");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::LayerGradient).name()], "cc.LayerGradient");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::EventListenerFocus).name()], "cc.EventListenerFocus");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::UserDefault).name()], "cc.UserDefault");
    EXPECT_EQ(g_lua_type_by_rtti_name[typeid(cocos2d::FileUtils).name()], "cc.FileUtils");
}

// Objects reach the methods of their whole base chain.
TEST_F(CoreRegistrationTest, ObjectsAnswerTheNamesOfTheirBaseChain)
{
    // Each row pairs a Lua expression that yields an object with names from different levels of
    // its chain. For the gradient layer, setStartColor is listed for cc.LayerGradient itself,
    // changeWidth for cc.LayerColor and retain for cc.Ref, so a broken link anywhere on the way
    // leaves at least one name without a function.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"cc.LayerGradient:create()", "setStartColor changeWidth create addChild retain"},
        {"cc.LayerColor:create()", "changeWidth setBlendFunc getChildren getReferenceCount"},
        {"cc.Scene:create()", "render addChild release"},
        {"cc.EventCustom:new('e')", "getEventName getType retain"},
        {"cc.EventDispatcher:new()", "dispatchEvent retain"},
        {"cc.Touch:new()", "getId getLocation retain"},
        {"cc.Director:getInstance()", "endToLua getRunningScene"},
        {"cc.Sprite:create()", "setSpriteFrame setTexture addChild setPosition retain"},
        {"cc.Camera:create()", "lookAt getChildren retain"},
    };
    // The expression is put into the chunk anew for each name, so the five names of the first row
    // create five layers. The dot only reads the member and does not call it, so no arguments are
    // needed and functions such as release have no effect. Unlike the rawget check above, this
    // lookup goes through the object's metatables.
    for (const auto& [make, names] : rows)
        for (const std::string& name : words(names.c_str()))
            EXPECT_EQ(run("return type(" + make + "." + name + ")"), "\"function\"") << make << "." << name;
    // The director is registered without a base: cc.Ref's methods are out of its reach.
    EXPECT_EQ(run("return cc.Director:getInstance().retain"), "nil");
    // FileUtils likewise has an empty base in the class rows. The lookup has to end in nil, not in
    // an error.
    EXPECT_EQ(run("return cc.FileUtils:getInstance().retain"), "nil");
}

// A Lua name that differs from the engine method reports the engine's name.
TEST_F(CoreRegistrationTest, RenamedBindingsReportTheirEngineNames)
{
    // Provokes two kinds of message. A wrong number of arguments names class and engine method, as
    // in cc.Director:end for endToLua(1); arguments that fit in number but not in type name the C
    // function, as when 'a' stands for a number. The object before the colon is not counted.
    // Constructors report the class name twice, as in cc.Texture2D:Texture2D. Since end is a Lua
    // keyword, the view's method is reached through brackets and gets the view passed by hand, and
    // a view is created only if the director has none.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"return cc.Director:getInstance():endToLua(1)",
         "error: cc.Director:end has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.Touch:new():getId(1)", "error: cc.Touch:getID has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.GLProgram:new():setUniformLocationI32(2)",
         "error: cc.GLProgram:setUniformLocationWith1i has wrong number of arguments: 1, was expecting 2 \n"},
        {"return cc.GLProgram:new():setUniformLocationI32('a', 1)",
         "error: invalid arguments in function 'lua_cocos2dx_GLProgram_setUniformLocationWith1i'"},
        {"return cc.FileUtils:getInstance():loadFilenameLookup()",
         "error: cc.FileUtils:loadFilenameLookupDictionaryFromFile has wrong number of arguments: 0, was expecting 1 \n"},
        {"return cc.FileUtils:getInstance():loadFilenameLookup({})",
         "error: invalid arguments in function 'lua_cocos2dx_FileUtils_loadFilenameLookupDictionaryFromFile'"},
        {"local v = cc.Director:getInstance():getOpenGLView() or cc.GLViewImpl:create('v') return v['end'](v, 1)",
         "error: cc.GLView:end has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.Texture2D:new(1)", "error: cc.Texture2D:Texture2D has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.SpriteFrameCache:getInstance():addSpriteFrames()",
         "error: cc.SpriteFrameCache:addSpriteFramesWithFile has wrong number of arguments: 0, was expecting 2 \n"},
        {"return cc.SpriteFrameCache:getInstance():getSpriteFrame(1, 2)",
         "error: cc.SpriteFrameCache:getSpriteFrameByName has wrong number of arguments: 2, was expecting 1 \n"},
        {"return cc.AnimationCache:getInstance():addAnimations({})",
         "error: invalid arguments in function 'lua_cocos2dx_AnimationCache_addAnimationsWithFile'"},
        {"return cc.AnimationCache:new(1)",
         "error: cc.AnimationCache:AnimationCache has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.EventCustom:new()",
         "error: cc.EventCustom:EventCustom has wrong number of arguments: 0, was expecting 1 \n"},
    };
    // The whole text is compared, so the blank and line break that close the count messages belong
    // to the expected value.
    for (const auto& [code, expected] : rows)
        EXPECT_EQ(run(code), expected) << code;
    // The new name belongs to the director's binding; the view keeps its method under end, as its
    // class row lists it.
    EXPECT_EQ(run("return cc.GLView.endToLua"), "nil");
}

// The generated bindings that hand-written ones call by their C names.
TEST_F(CoreRegistrationTest, BindingsCalledByNameExistUnderTheirCNames)
{
    // Taking the functions by their C names makes the build itself part of the check: a binding
    // that is renamed or made local to its source file no longer compiles or links here. The Lua
    // names on the left are made up for this test.
    const std::vector<std::pair<const char*, lua_CFunction>> functions = {
        {"layerColorSetBlendFunc", lua_cocos2dx_LayerColor_setBlendFunc},
        {"spriteSetBlendFunc", lua_cocos2dx_Sprite_setBlendFunc},
        {"batchSetBlendFunc", lua_cocos2dx_SpriteBatchNode_setBlendFunc},
        {"createWithSpriteFrames", lua_cocos2dx_Animation_createWithSpriteFrames},
        {"getSpriteFrameByName", lua_cocos2dx_SpriteFrameCache_getSpriteFrameByName},
    };
    // Makes each function a plain Lua global, so the chunks below call it directly and not through
    // its class. The object then has to be passed as the first argument, where the colon would
    // otherwise supply it.
    for (const auto& [name, function] : functions) {
        lua_pushcfunction(L, function);
        lua_setglobal(L, name);
        // Each global set here is also entered in the fixture's list, so the two steps belong
        // together.
        globals.emplace_back(name);
    }
    // The first result shows that the setter returns the layer it was given, the second that the
    // values arrived, as the getter reads them back. The expected text has dst before src although
    // the table was written the other way round.
    EXPECT_EQ(run("local l = cc.LayerColor:create() return layerColorSetBlendFunc(l, {src = 1, dst = 0}) == l, "
                  "l:getBlendFunc()"),
              "true, {dst=0,src=1}");
    // Three values are passed but the message speaks of two, because the sprite in first place
    // counts as the object.
    EXPECT_EQ(run("return spriteSetBlendFunc(cc.Sprite:create(), 1, 2)"),
              "error: cc.Sprite:setBlendFunc has wrong number of arguments: 2, was expecting 1 \n");
    // One argument is the right number, so the call gets past the count and fails on the type: 5
    // is not a blend table. A texture without an image is enough, as the batch node only has to
    // exist.
    EXPECT_EQ(run("return batchSetBlendFunc(cc.SpriteBatchNode:createWithTexture(cc.Texture2D:new()), 5)"),
              "error: invalid arguments in function 'lua_cocos2dx_SpriteBatchNode_setBlendFunc'");
    // A static function expects the class table where a method expects its object, hence
    // cc.Animation in first place. The length operator binds more loosely than the calls after it,
    // so it measures the list from getFrames: no frames in, none out.
    EXPECT_EQ(run("return #createWithSpriteFrames(cc.Animation, {}):getFrames()"), "0");
    // An unknown frame name is no error in Lua; the call succeeds and gives nil.
    EXPECT_EQ(run("return getSpriteFrameByName(cc.SpriteFrameCache:getInstance(), 'no such frame')"), "nil");
}

} // namespace
} // namespace bindingtest
