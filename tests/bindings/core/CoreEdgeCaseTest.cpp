// The edge cases of the scene, texture, program, director, scheduler and
// service, file, view and event bindings: Lua snippets against the real
// engine and the results or exact error texts they give.

#include <functional>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/Layer.h"
#include "engine/2d/Director.h"
#include "engine/base/Event.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/UserDefault.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/2d/Animation.h"
#include "engine/2d/Camera.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/SpriteFixture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// A timer that shows the repeat count it was given.
class ProbeTimer : public cocos2d::Timer
{
public:
    // Both overrides are empty, so firing or cancelling the probe has no effect and a test can
    // look at its stored settings alone.
    void trigger(float) override {}
    void cancel() override {}
    // Reads the inherited _repeat, which lets a test see what the Lua call setupTimerWithInterval
    // stored after its number became unsigned.
    unsigned int repeatCount() const { return _repeat; }
};

// A dispatcher of the program's own kind: it records what reaches its dispatch.
class RecordingDispatcher : public EventDispatcher
{
public:
    // The name is stored before the base class takes over, so an event is recorded even when no
    // listener ends up being called for it.
    void dispatchEvent(Event* event) override
    {
        // The type test guards the cast below: getEventName belongs to EventCustom, and other
        // kinds of event are forwarded without being recorded.
        if (event->getType() == Event::Type::CUSTOM)
            names.push_back(static_cast<EventCustom*>(event)->getEventName());
        EventDispatcher::dispatchEvent(event);
    }
    // Names stand in order of dispatch and are not cleared during a test, so back() is the latest
    // custom event.
    std::vector<std::string> names;
};

// The C++ side of the globals that snippets use. A row's check receives this struct, so it can
// look at engine state that a snippet changed but did not return.
struct Objects
{
    Node* node;
    Node* child;
    Texture2D* tex;
    Image* img;
    TextureCache* cache;
    GLProgram* program;
    GLProgramState* state;
    ActionManager* am;
    // This and the dispatcher below keep their derived types for the sake of repeatCount and
    // names. Lua sees the same two objects as plain cc.Timer and cc.EventDispatcher, under the
    // names timer and ed.
    ProbeTimer* timer;
    RecordingDispatcher* dispatcher;
    std::string png;
    std::string dir;
};

// One snippet with the text its results must give. Several results are joined by a comma and a
// space, strings are quoted, table keys appear in sorted order, and a shared object may appear
// under its global name, such as state. A raised error gives its message after "error: " and no
// results, even if earlier expressions of the same return succeeded.
struct EdgeRow
{
    // A label for failure messages; it does not affect how the row runs.
    const char* part;
    std::string snippet;
    std::string expected;
    // Runs after the snippet. Rows without one pass nullptr, which makes an empty function that
    // runRows skips.
    std::function<void(Objects&)> check;
};

class CoreEdgeCaseTest : public BindingTest
{
protected:
    // The order matters here: the picture must be on disk before img loads it, img must be loaded
    // before tex is built from it, and the writable path must point into the temporary directory
    // before UserDefault is created again.
    void SetUp() override
    {
        BindingTest::SetUp();
        o.dir = temp.path();
        // A 2 x 2 RGBA picture.
        const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};
        auto* picture = new Image();
        // Four pixels of four bytes each make up the 16 bytes passed, with 8 bits per channel. The
        // alpha values 255, 128, 255 and 0 differ, so the picture really has transparency.
        ASSERT_TRUE(picture->initWithRawData(pixels, sizeof pixels, 2, 2, 8));
        o.png = temp.file("pic.png");
        // Passing false keeps the alpha channel in the file. The images rows show the default
        // doing otherwise: a picture saved from Lua without this argument loads again with
        // hasAlpha false.
        ASSERT_TRUE(picture->saveToFile(o.png, false));
        // The picture was made with new and not autoreleased, so its single reference has to be
        // given back by hand once the file is written.
        picture->release();

        o.node = share("node", Node::create(), "cc.Node");
        o.child = share("child", Node::create(), "cc.Node");
        auto* img = new Image();
        // Autoreleasing an object made with new puts it in the same ownership state as the result
        // of a create function, so share can treat both kinds alike. The same step follows for the
        // texture, cache, action manager, timer and dispatcher.
        img->autorelease();
        ASSERT_TRUE(img->initWithImageFile(o.png));
        o.img = share("img", img, "cc.Image");
        auto* tex = new Texture2D();
        tex->autorelease();
        ASSERT_TRUE(tex->initWithImage(img));
        o.tex = share("tex", tex, "cc.Texture2D");
        auto* cache = new TextureCache();
        cache->autorelease();
        o.cache = share("cache", cache, "cc.TextureCache");
        o.program = share("program", GLProgram::create(), "cc.GLProgram");
        o.state = share("state", GLProgramState::create(), "cc.GLProgramState");
        auto* am = new ActionManager();
        am->autorelease();
        o.am = share("am", am, "cc.ActionManager");
        auto* timer = new ProbeTimer();
        timer->autorelease();
        // The upcast makes the pointer type agree with the Lua type name next to it. The derived
        // pointer is then stored separately, since the checks need members that the base class
        // lacks.
        share("timer", static_cast<cocos2d::Timer*>(timer), "cc.Timer");
        o.timer = timer;
        auto* dispatcher = new RecordingDispatcher();
        dispatcher->autorelease();
        share("ed", static_cast<EventDispatcher*>(dispatcher), "cc.EventDispatcher");
        o.dispatcher = dispatcher;
        // Snippets build their paths from these two strings, so no row has to contain a
        // machine-dependent path.
        lua_pushstring(L, o.png.c_str());
        lua_setglobal(L, "png");
        lua_pushstring(L, o.dir.c_str());
        lua_setglobal(L, "dir");
        // Names set directly through the Lua API are also entered in the fixture's globals list,
        // as later tests do for names that their snippets assign, such as paused and batch.
        globals.emplace_back("png");
        globals.emplace_back("dir");

        files = FileUtils::getInstance();
        // FileUtils is one object for the whole process, so its search paths and writable path are
        // saved here and put back in TearDown. Without that, later tests would look for files in
        // this test's directory.
        searchPaths = files->getSearchPaths();
        writablePath = files->getWritablePath();
        // The writable path is used as a prefix, so it needs the closing slash. The user defaults
        // rows expect the file at dir .. '/UserDefault.xml'.
        files->setWritablePath(o.dir + "/");
        // Any instance made earlier is dropped after the path change, so the getInstance call
        // below creates one that starts from the temporary directory and holds no values from a
        // previous test.
        UserDefault::destroyInstance();
        tolua_pushusertype(L, files, "cc.FileUtils");
        lua_setglobal(L, "fu");
        tolua_pushusertype(L, UserDefault::getInstance(), "cc.UserDefault");
        lua_setglobal(L, "ud");
        globals.emplace_back("fu");
        globals.emplace_back("ud");
    }

    // Runs the setup backwards where it matters: actions go while their manager is still held,
    // then the shared objects, then UserDefault while the writable path is still the temporary
    // one, and last the saved paths return.
    void TearDown() override
    {
        // This has to come before releaseShared, after which o.am may no longer point to a living
        // object. It also lets go of nodes that still have running actions, such as those in the
        // pause and resume test.
        o.am->removeAllActions();
        releaseShared();
        // The next user of UserDefault gets a new instance instead of one filled with this test's
        // values.
        UserDefault::destroyInstance();
        files->setSearchPaths(searchPaths);
        files->setWritablePath(writablePath);
    }

    // The object a snippet left in the global `name`.
    template <class T>
    T* global(const char* name, const char* type)
    {
        // The conversion reads the value at the top of the stack. If it fails, object stays null
        // and the caller sees that.
        lua_getglobal(L, name);
        T* object = nullptr;
        luaval_to_object(L, lua_gettop(L), type, &object);
        // Empties the whole stack, not just the value pushed above, so this must not be called
        // while a caller still needs something on it. The returned pointer carries no extra
        // reference; the object must be kept alive elsewhere, for example by the Lua global
        // itself.
        lua_settop(L, 0);
        return object;
    }

    // Rows run in order in one Lua state and on the same shared objects, so a global or an object
    // changed by one row is seen by the next. Several lists depend on this; moving or removing a
    // row can change the result of those after it.
    void runRows(const std::vector<EdgeRow>& rows)
    {
        for (const EdgeRow& row : rows) {
            // A mismatch is reported with the part and snippet but does not stop the loop. The
            // row's check still runs, which matters where it also undoes something, such as
            // detaching a child.
            EXPECT_EQ(run(row.snippet), row.expected) << row.part << ": " << row.snippet;
            if (row.check)
                row.check(o);
        }
    }

    // As a member it outlives TearDown, so the directory is still there while UserDefault is
    // destroyed and the paths are restored.
    TempDir temp;
    // The braces set the pointers to null until SetUp fills them.
    Objects o{};
    FileUtils* files = nullptr;
    std::vector<std::string> searchPaths;
    std::string writablePath;
};

// The error texts are compared to the last character, trailing whitespace included. In these rows
// Scene:create ends with a newline and a space, the methods end with a space and a newline, and
// the overloaded LayerColor and LayerGradient create functions end with neither. The count after
// "was expecting" is part of the fixed text and need not list each accepted count:
// LayerColor:create works with none, one or three arguments, yet its message for two says 1.
TEST_F(CoreEdgeCaseTest, ScenesAndLayers)
{
    // An opacity is one byte, so 300 wraps to 300 - 256 = 44. Setters return the object itself,
    // which is why setBlendFunc can be compared with l and setOwner(nil) can be followed by
    // getOwner. The shared child is added to two parents in turn, and the checks detach it after
    // each so that it enters the next row without a parent. A protected child is found by its tag
    // but is not counted by getChildrenCount, hence 0 where the parallax row gives 1.
    runRows({
        {"layers", "return tolua.type(cc.LayerColor:create())", "\"cc.LayerColor\"", nullptr},
        {"layers", "local l = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 128}) return l:getColor(), l:getOpacity()",
         "{b=0,g=0,r=255}, 128", nullptr},
        {"layers", "return cc.LayerColor:create({r = 1, g = 2, b = 3, a = 4}, 100)",
         "error: cc.LayerColor:create has wrong number of arguments: 2, was expecting 1", nullptr},
        {"layers", "local l = cc.LayerColor:create({r = 1, g = 2, b = 3, a = 4}, 100, 50) return l:getContentSize()",
         "{height=50,width=100}", nullptr},
        {"layers",
         "local a, b = {r = 1, g = 2, b = 3, a = 4}, {r = 5, g = 6, b = 7, a = 8} "
         "local g = cc.LayerGradient:create(a, b, {x = 0, y = 1}) return g:getVector(), g:getStartColor(), g:getEndOpacity()",
         "{x=0,y=1}, {b=3,g=2,r=1}, 8", nullptr},
        {"layers", "return cc.LayerGradient:create({r = 1, g = 2, b = 3, a = 4})",
         "error: cc.LayerGradient:create has wrong number of arguments: 1, was expecting 3", nullptr},
        {"layers", "local g = cc.LayerGradient:create() g:setStartOpacity(300) return g:getStartOpacity()", "44",
         nullptr},
        {"layers", "local l = cc.LayerColor:create() return l:setBlendFunc({src = 1, dst = 771}) == l, l:getBlendFunc()",
         "true, {dst=771,src=1}", nullptr},
        {"layers", "return cc.LayerColor:create():setBlendFunc(1)",
         "error: invalid arguments in function 'lua_cocos2dx_LayerColor_setBlendFunc'", nullptr},
        {"ref", "return node:retain() == node, node:release() == node", "true, true", nullptr},
        {"scenes", "return cc.Scene:createWithSize({width = 10, height = 20}):getContentSize()", "{height=20,width=10}",
         nullptr},
        {"scenes", "return cc.Scene:create(1)", "error: cc.Scene:create has wrong number of arguments: 1, was expecting 0\n ",
         nullptr},
        {"parallax", "return cc.ParallaxNode:create():addChild(node, 1)",
         "error: cc.ParallaxNode:addChild has wrong number of arguments: 2, was expecting 4 \n", nullptr},
        {"parallax", "local p = cc.ParallaxNode:create() "
                     "return p:addChild(child, 1, {x = 0.5, y = 1}, {x = 0, y = 0}) == p, p:getChildrenCount()",
         "true, 1", [](Objects& w) { w.child->removeFromParent(); }},
        {"protected", "local p = cc.ProtectedNode:create() p:addProtectedChild(child, 0, 7) "
                      "return p:getProtectedChildByTag(7) == child, p:getChildrenCount()",
         "true, 0", [](Objects& w) { w.child->removeFromParent(); }},
        {"protected", "return cc.ProtectedNode:create():addProtectedChild()",
         "error: cc.ProtectedNode:addProtectedChild has wrong number of arguments: 0, was expecting 3 \n", nullptr},
        {"components", "local c = cc.Component:create() c:setOwner(node) return c:getOwner() == node, c:setOwner(nil):getOwner()",
         "true, nil", nullptr},
    });
}

// The hand-written touch switch of cc.Layer: its settings live in the
// layer's property dictionary (answers nothing before the first setter).
TEST_F(CoreEdgeCaseTest, LayerTouchSwitch)
{
    // The pointer is kept for the check that captures it: once the first setters have run, the
    // layer has a user object.
    auto* layer = share("layer", Layer::create(), "cc.Layer");
    // select('#', ...) counts results, so the first row tells a getter that returns nothing from
    // one that returns nil. It must stay first, as the second row makes the settings exist. The
    // third row then reads true and 1 from the second and false from its own setter.
    // setTouchEnabled returns no value, unlike the setters elsewhere that return their object, and
    // these messages end in a bare newline.
    runRows({
        {"layer touch",
         "return select('#', layer:isTouchEnabled()), select('#', layer:getTouchMode()), "
         "select('#', layer:isSwallowsTouches())",
         "0, 0, 0", nullptr},
        {"layer touch", "layer:setTouchMode(1) return layer:setTouchEnabled(true)", "",
         [layer](Objects&) { EXPECT_NE(layer->getUserObject(), nullptr); }},
        {"layer touch", "layer:setSwallowsTouches(false) return layer:isTouchEnabled(), layer:getTouchMode(), "
                        "layer:isSwallowsTouches()",
         "true, 1, false", nullptr},
        {"layer touch", "return layer:setTouchEnabled()",
         "error: cc.Layer:setTouchEnabled has wrong number of arguments: 0, was expecting 1\n", nullptr},
        {"layer touch", "return layer:getTouchMode(1)",
         "error: cc.Layer:getTouchMode has wrong number of arguments: 1, was expecting 0\n", nullptr},
        {"layer touch", "layer:setTouchEnabled(false) return layer:isTouchEnabled()", "false", nullptr},
    });
}

// The shared texture is initialised again by several rows. The text row leaves it at 100 by 30,
// and the later initWithImage row turns it back into the 2 by 2 picture before its width is read.
// Its 32 bits per pixel are four channels of 8 bits.
TEST_F(CoreEdgeCaseTest, TexturesAndImages)
{
    // TextureCache:addImage takes either a path alone or an image with a key. An image alone fits
    // neither form, so the message reads 1, was expecting 1: the count is right but the type is
    // not. A path to a file that does not exist gives nil instead of an error. Static setters
    // return their class table, as the comparison with cc.Image shows, and a failing constructor
    // is reported as cc.Image:Image although the script calls new.
    runRows({
        {"textures", "return tex:initWithString('Hi', 'DejaVu Sans', 24, {width = 100, height = 30}), tex:getContentSize()",
         "true, {height=30,width=100}", nullptr},
        {"textures", "return tex:initWithString('Hi')",
         "error: cc.Texture2D:initWithString has wrong number of arguments: 1, was expecting 3 \n", nullptr},
        {"textures", "return tex:initWithString('Hi', 'Arial')",
         "error: cc.Texture2D:initWithString has wrong number of arguments: 2, was expecting 3 \n", nullptr},
        {"textures", "return tex:initWithImage(img), tex:getPixelsWide(), tex:getBitsPerPixelForFormat()", "true, 2, 32",
         nullptr},
        {"textures", "return tex:getBitsPerPixelForFormat('x')",
         "error: cc.Texture2D:getBitsPerPixelForFormat has wrong number of arguments: 1, was expecting 0 \n", nullptr},
        {"textures", "return tex:initWithImage(img, 'x')",
         "error: cc.Texture2D:initWithImage has wrong number of arguments: 2, was expecting 1 \n", nullptr},
        {"textures", "return cc.Texture2D:setDefaultAlphaPixelFormat('x')",
         "error: invalid arguments in function 'lua_cocos2dx_Texture2D_setDefaultAlphaPixelFormat'", nullptr},
        {"textures", "return cc.Texture2D:getDefaultAlphaPixelFormat(1)",
         "error: cc.Texture2D:getDefaultAlphaPixelFormat has wrong number of arguments: 1, was expecting 0\n ", nullptr},
        {"textures", "local t = cache:addImage(img, 'key') return t == cache:getTextureForKey('key'), t:getPixelsHigh()",
         "true, 2", nullptr},
        {"textures", "return tolua.type(cache:addImage(png)), cache:getTextureForKey(png) ~= nil",
         "\"cc.Texture2D\", true", nullptr},
        {"textures", "return cache:addImage(img)",
         "error: cc.TextureCache:addImage has wrong number of arguments: 1, was expecting 1 \n", nullptr},
        {"textures", "return cache:addImage(dir .. '/missing.png')", "nil", nullptr},
        {"images", "local out = dir .. '/out.png' local i = cc.Image:new() "
                   "return img:saveToFile(out), i:initWithImageFile(out), i:hasAlpha(), i:getWidth()",
         "true, true, false, 2", nullptr},
        {"images", "return img:hasAlpha(), img:getHeight(), img:saveToFile()",
         "error: cc.Image:saveToFile has wrong number of arguments: 0, was expecting 1 \n", nullptr},
        {"images", "return cc.Image:new(1)", "error: cc.Image:Image has wrong number of arguments: 1, was expecting 0 \n",
         nullptr},
        {"images", "return cc.Image:setPVRImagesHavePremultipliedAlpha(true) == cc.Image", "true", nullptr},
        {"images", "return cc.Image:new():initWithImageFile({})",
         "error: invalid arguments in function 'lua_cocos2dx_Image_initWithImageFile'", nullptr},
    });
}

// A uniform can be addressed by name or by location, and the binding picks the form from the Lua
// value. The messages carry the C++ method name, so a bad call to setUniformLocationI32 is
// reported as setUniformLocationWith1i. When a count is accepted but no overload fits the types,
// as with setUniformVec2('u_pos', 5), the text names the same count twice.
TEST_F(CoreEdgeCaseTest, ShaderPrograms)
{
    // setUniformTexture accepts a raw texture id, a texture object or nil. With tex, the stored id
    // is the texture's own getName value, replacing the 7 set by the row before.
    // GLProgramCache:new makes an object apart from the one getInstance returns, and an unknown
    // program name gives nil instead of an error.
    runRows({
        {"programs", "return state:setUniformFloat('u_alpha', 0.5) == state", "true",
         [](Objects& w) {
             const UniformValue* v = w.state->getUniformValue("u_alpha");
             // The assertion leaves just this lambda when it fails, which is enough to avoid the
             // null dereference on the next line; the remaining rows still run.
             ASSERT_NE(v, nullptr);
             EXPECT_FLOAT_EQ(v->getFloat(), 0.5f);
         }},
        {"programs", "state:setUniformFloat(3, 0.25) state:setUniformFloat('4', 0.75) return state", "state",
         [](Objects& w) {
             // A Lua number selects the uniform by location.
             ASSERT_NE(w.state->getUniformValue(3), nullptr);
             EXPECT_FLOAT_EQ(w.state->getUniformValue(3)->getFloat(), 0.25f);
             ASSERT_NE(w.state->getUniformValue(4), nullptr);
             // The string '4' reads as a number, so it was taken as location 4. Looking it up as a
             // name finds nothing, which shows that the value was not stored under both.
             EXPECT_EQ(w.state->getUniformValue("4"), nullptr);
         }},
        {"programs", "return state:setUniformVec2('u_pos', 5)",
         "error: cc.GLProgramState:setUniformVec2 has wrong number of arguments: 2, was expecting 2 \n", nullptr},
        {"programs", "return state:setUniformInt('u_n')",
         "error: cc.GLProgramState:setUniformInt has wrong number of arguments: 1, was expecting 2 \n", nullptr},
        {"programs", "state:setUniformTexture('u_tex', 7) return state", "state",
         [](Objects& w) { EXPECT_EQ(w.state->getUniformValue("u_tex")->getTextureId(), 7u); }},
        {"programs", "state:setUniformTexture('u_tex', tex) return state", "state",
         [](Objects& w) { EXPECT_EQ(w.state->getUniformValue("u_tex")->getTextureId(), w.tex->getName()); }},
        {"programs", "state:setUniformTexture('u_tex2', nil) return state", "state", nullptr},
        {"programs", "return state:applyAttributes() == state, state:applyAttributes(1)",
         "error: invalid arguments in function 'lua_cocos2dx_GLProgramState_applyAttributes'", nullptr},
        {"programs", "return program:setUniformsForBuiltins() == program", "true", nullptr},
        {"programs", "return program:setUniformsForBuiltins(5)",
         "error: cc.GLProgram:setUniformsForBuiltins has wrong number of arguments: 1, was expecting 0 \n", nullptr},
        {"programs", "return program:setUniformLocationI32(2)",
         "error: cc.GLProgram:setUniformLocationWith1i has wrong number of arguments: 1, was expecting 2 \n", nullptr},
        {"programs", "return tolua.type(cc.GLProgram:new()), cc.GLProgramCache:new() ~= cc.GLProgramCache:getInstance()",
         "\"cc.GLProgram\", true", nullptr},
        {"programs", "return cc.GLProgramCache:getInstance() == cc.GLProgramCache:getInstance()", "true", nullptr},
        {"programs", "return cc.GLProgram:createWithByteArrays('x')",
         "error: cc.GLProgram:createWithByteArrays has wrong number of arguments: 1, was expecting 2\n ", nullptr},
        {"programs", "return cc.GLProgramState:create({})",
         "error: invalid arguments in function 'lua_cocos2dx_GLProgramState_create'", nullptr},
        {"programs", "return cc.GLProgramState:getOrCreateWithGLProgramName('no such program')", "nil", nullptr},
    });
}

// The director is shared by the whole process, so rows that change a setting put it back: the
// stats display through a check, the animation interval inside the snippet.
TEST_F(CoreEdgeCaseTest, Director)
{
    Director* director = Director::getInstance();
    // Whether a scene is running depends on what happened before this test, so the expected text
    // is worked out here. A scene that is not one of the shared objects is shown as its type name
    // in angle brackets.
    const std::string running = director->getRunningScene() ? "<cc.Scene>" : "nil";
    // A matrix crosses as an array of 16 numbers, so loadMatrix refuses one with 15. replaceScene
    // refuses node because a plain Node is not a Scene, while runWithScene accepts nil and returns
    // the director. Calling isDisplayStats on the result of setDisplayStats again relies on
    // setters returning their object.
    runRows({
        {"director", "return cc.Director:getInstance() == cc.Director:getInstance()", "true", nullptr},
        {"director", "return cc.Director:getInstance(1)",
         "error: cc.Director:getInstance has wrong number of arguments: 1, was expecting 0\n ", nullptr},
        {"director", "return cc.Director:getInstance():getRunningScene()", running, nullptr},
        {"director", "local d = cc.Director:getInstance() return d:runWithScene(nil) == d", "true", nullptr},
        {"director", "return cc.Director:getInstance():replaceScene(node)",
         "error: invalid arguments in function 'lua_cocos2dx_Director_replaceScene'", nullptr},
        {"director", "return #cc.Director:getInstance():getMatrix(0)", "16", nullptr},
        {"director", "return cc.Director:getInstance():loadMatrix(0, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15})",
         "error: invalid arguments in function 'lua_cocos2dx_Director_loadMatrix'", nullptr},
        {"director", "return cc.Director:getInstance():setProjection('x')",
         "error: invalid arguments in function 'lua_cocos2dx_Director_setProjection'", nullptr},
        {"director", "local d = cc.Director:getInstance() return d:setDisplayStats(true):isDisplayStats()", "true",
         [](Objects&) { Director::getInstance()->setDisplayStats(false); }},
        {"director",
         "local d = cc.Director:getInstance() local old = d:getAnimationInterval() d:setAnimationInterval(1 / 60) "
         "local same = d:getAnimationInterval() == 1 / 60 d:setAnimationInterval(old) return same",
         "true", nullptr},
        {"director", "return cc.Director:getInstance():pause(1)",
         "error: cc.Director:pause has wrong number of arguments: 1, was expecting 0 \n", nullptr},
        {"director", "return cc.Director:getInstance():convertToGL(5)",
         "error: invalid arguments in function 'lua_cocos2dx_Director_convertToGL'", nullptr},
        {"director", "return tolua.type(cc.Director:getInstance():getTextureCache()), "
                     "tolua.type(cc.Director:getInstance():getScheduler())",
         "\"cc.TextureCache\", \"cc.Scheduler\"", nullptr},
    });
}

// Covers failures and conversions of the smaller services. A flag has to be a real boolean when a
// value is given: the 5 passed as the third argument of addAction is refused, whereas looking up
// an action tag that nobody used is not an error and gives nil.
TEST_F(CoreEdgeCaseTest, SchedulerActionsAndServices)
{
    // The repeat count is unsigned, so -1 from Lua wraps to 4294967295, which the check reads
    // through the probe. AsyncTaskPool is bound under the spelling destoryInstance, and
    // destroyInstance is nil, so scripts depend on the first spelling. setKeepScreenOn is static
    // and returns the class table.
    runRows({
        {"scheduler", "return cc.Scheduler:new(1)",
         "error: cc.Scheduler:Scheduler has wrong number of arguments: 1, was expecting 0 \n", nullptr},
        {"scheduler", "local s = cc.Scheduler:new() s:setTimeScale(2) return s:getTimeScale()", "2", nullptr},
        {"actions", "return am:addAction(cc.Node:create():runAction(nil), node, 5)",
         "error: invalid arguments in function 'lua_cocos2dx_ActionManager_addAction'", nullptr},
        {"actions", "return am:getActionByTag(99, node)", "nil", nullptr},
        {"timers", "return timer:setupTimerWithInterval(1, -1, 0) == timer", "true",
         [](Objects& w) { EXPECT_EQ(w.timer->repeatCount(), 4294967295u); }},
        {"device", "return math.floor(cc.Device:getDPI()) == cc.Device:getDPI(), cc.Device:setKeepScreenOn(true) == cc.Device",
         "true, true", nullptr},
        {"tasks", "return cc.AsyncTaskPool.destroyInstance, type(cc.AsyncTaskPool.destoryInstance)",
         "nil, \"function\"", nullptr},
        {"tasks", "return tolua.type(cc.AsyncTaskPool:getInstance())", "\"cc.AsyncTaskPool\"", nullptr},
        {"application", "return cc.Application:getInstance(1)",
         "error: cc.Application:getInstance has wrong number of arguments: 1, was expecting 0\n ", nullptr},
    });
}

// Takes the list of targets that pauseAllRunningActions returns through Lua and back into
// resumeTargets. Each run call is its own chunk, so the list is held in the global paused instead
// of a local.
TEST_F(CoreEdgeCaseTest, ActionManagerPausesAndResumesTheSameNodes)
{
    // Ten seconds is longer than the one second update below, so neither action can finish and
    // disappear during the test.
    auto* a1 = DelayTime::create(10);
    auto* a2 = DelayTime::create(10);
    // DelayTime is shared as its base Action so that the pointer type agrees with the cc.Action
    // type name.
    share("a1", static_cast<Action*>(a1), "cc.Action");
    share("a2", static_cast<Action*>(a2), "cc.Action");
    // Nil and false both work for the paused flag, so the two actions start out running. The count
    // is per target, which is why node reports 1 although the manager holds two actions.
    EXPECT_EQ(run("am:addAction(a1, node, nil) am:addAction(a2, child, false) "
                  "return am:getNumberOfRunningActionsInTarget(node)"),
              "1");
    EXPECT_EQ(run("paused = am:pauseAllRunningActions() return #paused"), "2");
    // The test does not rely on the order of the returned targets. It gathers them as a set and
    // asks that both nodes occur.
    EXPECT_EQ(run("local found = {} for _, n in ipairs(paused) do found[n == node and 'node' or 'child'] = true end "
                  "return found.node, found.child"),
              "true, true");
    // The 5 between the two nodes is not a node. The call still succeeds, so one bad element does
    // not make the whole list fail; a value that is not a table does, as the last expectation
    // shows.
    EXPECT_EQ(run("return am:resumeTargets({paused[1], 5, paused[2]}) == am"), "true");
    globals.emplace_back("paused");
    o.am->update(1.0f); // resumed actions run
    EXPECT_EQ(run("return am:resumeTargets(5)"),
              "error: invalid arguments in function 'lua_cocos2dx_ActionManager_resumeTargets'");
}

// Paths given without a closing slash come back with one, so the comparisons append it. Neither a
// nor b is created on disk, as the search path list accepts them regardless.
TEST_F(CoreEdgeCaseTest, FilesAndUserDefaults)
{
    const std::string a = o.dir + "/a";
    const std::string b = o.dir + "/b";
    // After the list is emptied n entries remain, so the first row counts relative to n: a goes to
    // the end, and b goes to the front because of its true argument. In the second row the empty
    // table inside the list is left out, which puts b directly after a. For user defaults, 2.9 is
    // stored as the integer 2, a missing boolean reads as false unless a default is passed, and
    // text with XML markup characters comes back unchanged.
    runRows({
        // The engine keeps its resource root among the search paths.
        {"files", "fu:setSearchPaths({}) local n = #fu:getSearchPaths() fu:addSearchPath(dir .. '/a') "
                  "fu:addSearchPath(dir .. '/b', true) local p = fu:getSearchPaths() "
                  "return #p - n, p[1] == dir .. '/b/', p[#p] == dir .. '/a/'",
         "2, true, true", nullptr},
        {"files", "fu:setSearchPaths({dir .. '/a', {}, dir .. '/b'}) local p = fu:getSearchPaths() "
                  "return p[1] == dir .. '/a/', p[2] == dir .. '/b/'",
         "true, true",
         [a, b](Objects&) {
             // The same list is read from C++ to show that the engine holds it, not just the table
             // handed to Lua.
             const std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
             // Checked with an assertion because the two lines below index the vector.
             ASSERT_GE(paths.size(), 2u);
             EXPECT_EQ(paths[0], a + "/");
             EXPECT_EQ(paths[1], b + "/");
         }},
        {"files", "return fu:addSearchPath({})",
         "error: invalid arguments in function 'lua_cocos2dx_FileUtils_addSearchPath'", nullptr},
        {"files", "return fu:addSearchPath()",
         "error: cc.FileUtils:addSearchPath has wrong number of arguments: 0, was expecting 1 \n", nullptr},
        {"files", "local f = dir .. '/m.plist' "
                  "return fu:writeToFile({name = 'x', inner = {k = 'v'}, list = {'p', 'q'}}, f), fu:getValueMapFromFile(f)",
         "true, {inner={k=\"v\"},list={\"p\",\"q\"},name=\"x\"}", nullptr},
        {"files", "return fu:writeToFile(5, dir .. '/n.plist')",
         "error: invalid arguments in function 'lua_cocos2dx_FileUtils_writeToFile'", nullptr},
        {"files", "return fu:isFileExist(png), fu:getFileSize(png) > 0, fu:isDirectoryExist(dir)", "true, true, true",
         nullptr},
        {"files", "return cc.FileUtils:getInstance() ~= nil, cc.FileUtils:getInstance(1)",
         "error: cc.FileUtils:getInstance has wrong number of arguments: 1, was expecting 0\n ", nullptr},
        {"user defaults", "return ud:getBoolForKey({})",
         "error: cc.UserDefault:getBoolForKey has wrong number of arguments: 1, was expecting 1 \n", nullptr},
        {"user defaults", "return ud:getBoolForKey('missing'), ud:getBoolForKey('missing', true)", "false, true", nullptr},
        {"user defaults", "ud:setIntegerForKey('n', 2.9) return ud:getIntegerForKey('n')", "2", nullptr},
        {"user defaults", "ud:setStringForKey('s', 'é<&>') ud:setDoubleForKey('d', 0.1) "
                          "return ud:getStringForKey('s'), ud:getDoubleForKey('d') == 0.1",
         "\"é<&>\", true", nullptr},
        {"user defaults", "return cc.UserDefault:isXMLFileExist(), cc.UserDefault:getXMLFilePath() == dir .. '/UserDefault.xml'",
         "true, true", nullptr},
    });
}

// Views are created without a visible result being examined; the rows look at argument handling
// and at what the getters return. The attributes table must have its fields, so an empty one is
// refused as invalid, while a missing argument is reported as a wrong count.
TEST_F(CoreEdgeCaseTest, GLView)
{
    // The zoom factor is optional in createWithRect and reads as 1 when left out. The method named
    // end has to be reached as v['end'], because end is a Lua keyword and v.end would not parse;
    // endToLua does not exist. The last row calls getContentScaleFactor only where math.type is
    // absent. With a Lua that has math.type the expression would give 0, since 0 counts as true,
    // and the row would fail.
    runRows({
        {"view", "return cc.GLViewImpl:create('v'):setDesignResolutionSize(100, 100, 'x')",
         "error: invalid arguments in function 'lua_cocos2dx_GLView_setDesignResolutionSize'", nullptr},
        {"view", "return cc.GLView:setGLContextAttrs({})",
         "error: invalid arguments in function 'lua_cocos2dx_GLView_setGLContextAttrs'", nullptr},
        {"view", "return cc.GLView:setGLContextAttrs()",
         "error: cc.GLView:setGLContextAttrs has wrong number of arguments: 0, was expecting 1\n ", nullptr},
        {"view", "return cc.GLView:getGLContextAttrs()", "nil", nullptr},
        {"view", "local v = cc.GLViewImpl:createWithRect('v', {x = 0, y = 0, width = 100, height = 50}) "
                 "return tolua.type(v), v:getFrameZoomFactor(), v:getFrameSize()",
         "\"cc.GLViewImpl\", 1, {height=50,width=100}", nullptr},
        {"view", "return cc.GLViewImpl:createWithRect('v', {x = 0, y = 0, width = 100, height = 50}, 0.5):getFrameZoomFactor()",
         "0.5", nullptr},
        {"view", "return cc.GLViewImpl:createWithRect('v', 5)",
         "error: invalid arguments in function 'lua_cocos2dx_GLViewImpl_createWithRect'", nullptr},
        {"view", "local v = cc.GLViewImpl:create('v') return v.endToLua, type(v['end'])", "nil, \"function\"", nullptr},
        {"view", "local v = cc.GLViewImpl:create('v') return v:getRetinaFactor(), math.type and 0 or v:getContentScaleFactor()",
         "1, 1", nullptr},
    });
}

// First drives the separate dispatcher ed, then installs that same object in the director to show
// that a script which fetches the dispatcher through the director reaches the overridden
// dispatchEvent.
TEST_F(CoreEdgeCaseTest, EventsListenersAndDispatcher)
{
    // Dispatching 'e' through ed reaches the C++ override, as the check on names shows, yet the
    // Lua listener is not called and called stays false. The check compares the whole list, so an
    // extra dispatch in an earlier row would make it fail. EventFocus needs both arguments, but
    // each may be nil. In the last row rawget finds no getType in the class's own metatable while
    // ordinary access does, which means that the method is inherited.
    runRows({
        {"events", "return ed:addCustomEventListener('e')",
         "error: cc.EventDispatcher:addCustomEventListener has wrong number of arguments: 1, was expecting 2 \n",
         nullptr},
        {"events", "called = false local l = ed:addCustomEventListener('e', function() called = true end) "
                   "ed:dispatchEvent(cc.EventCustom:new('e')) return tolua.type(l), called",
         "\"cc.EventListenerCustom\", false", [](Objects& w) { EXPECT_EQ(w.dispatcher->names, std::vector<std::string>{"e"}); }},
        {"events", "return ed:pauseEventListenersForTarget(node) == ed", "true", nullptr},
        {"events", "return ed:pauseEventListenersForTarget(node, 1)",
         "error: invalid arguments in function 'lua_cocos2dx_EventDispatcher_pauseEventListenersForTarget'", nullptr},
        {"events", "return ed:setPriority(nil, 'x')",
         "error: invalid arguments in function 'lua_cocos2dx_EventDispatcher_setPriority'", nullptr},
        {"events", "return cc.EventCustom:new('n'):getEventName()", "\"n\"", nullptr},
        {"events", "return cc.EventFocus:new(nil)",
         "error: cc.EventFocus:EventFocus has wrong number of arguments: 1, was expecting 2 \n", nullptr},
        {"events", "return cc.EventFocus:new(nil, nil):getType()", "4", nullptr},
        {"events", "local t = cc.Touch:new() t:setTouchInfo(7, 1.5, 2) return t:getId(), t:getLocationInView()",
         "7, {x=1.5,y=2}", nullptr},
        {"events", "local k = cc.EventKeyboard:new(5, true) return tolua.type(k), k:isStopped(), k:stopPropagation():isStopped()",
         "\"cc.EventKeyboard\", false, true", nullptr},
        {"events", "local m = cc.EventMouse:new(1) m:setScrollData(2, 3) m:setMouseButton(1) "
                   "return m:getScrollX(), m:getScrollY(), m:getMouseButton()",
         "2, 3, 1", nullptr},
        {"events", "local t = cc.EventTouch:new() t:setEventCode(2) return t:getEventCode()", "2", nullptr},
        {"events", "return cc.EventAcceleration.getType ~= nil, rawget(getmetatable(cc.EventAcceleration), 'getType')",
         "true, nil", nullptr},
    });
    cocos2d::Director::getInstance()->getEventDispatcher(); // the director's stays untouched
    // The event a script dispatches through the director's dispatcher reaches the installed class.
    Director* director = Director::getInstance();
    EventDispatcher* previous = director->getEventDispatcher();
    // Replacing the director's dispatcher gives up the director's reference, so an extra one keeps
    // the old object alive until it is put back.
    previous->retain();
    director->setEventDispatcher(o.dispatcher);
    // The snippet returns nothing, hence the empty text. As this is not an assertion, a mismatch
    // still lets the restoring lines below run.
    EXPECT_EQ(run("cc.Director:getInstance():getEventDispatcher():dispatchEvent(cc.EventCustom:new('via director'))"), "");
    // The old dispatcher goes back before the extra reference is released, so it is never left
    // without an owner, and later tests do not find o.dispatcher in the director after its fixture
    // is gone.
    director->setEventDispatcher(previous);
    previous->release();
    // The rows above have already recorded 'e', so the last entry is the one to compare.
    EXPECT_EQ(o.dispatcher->names.back(), "via director");
}

// Frame names such as plain.png and turned.png resolve through the global SpriteFrameCache, which
// is why the atlas is loaded before the rows run and removed after them.
TEST_F(CoreEdgeCaseTest, SpritesAndBatches)
{
    using namespace sprite_fixtures;
    // The picture is written next to the plist that refers to it by its bare file name, and both
    // must exist before the cache loads them.
    ASSERT_TRUE(writePng(temp.file("atlas.png"), atlasPixels(), 16, 16));
    temp.write("atlas.plist", atlasPlist("atlas.png"));
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(temp.file("atlas.plist"));
    // Sprite:create(nil) gives nil, whereas an empty table fits no overload and raises an error.
    // setSpriteFrame takes a frame name, a frame or nil. Clearing a texture with nil still leaves
    // the sprite with one, so getTexture is not nil afterwards. In the last row the sprite and the
    // batch use the same texture, and adding the sprite as a child makes the batch its batch node.
    runRows({
        {"sprites", "return tolua.type(cc.Sprite:create())", "\"cc.Sprite\"", nullptr},
        {"sprites", "return cc.Sprite:create(png, {x = 0, y = 0, width = 1, height = 2}):getTextureRect()",
         "{height=2,width=1,x=0,y=0}", nullptr},
        {"sprites", "return cc.Sprite:create({})", "error: cc.Sprite:create has wrong number of arguments: 1, was expecting 2",
         nullptr},
        {"sprites", "return cc.Sprite:create(nil)", "nil", nullptr},
        {"sprites", "local s = cc.Sprite:createWithTexture(tex, {x = 0, y = 0, width = 1, height = 1}) "
                    "return s:isTextureRectRotated(), s:getTexture() == tex",
         "false, true", nullptr},
        {"sprites", "return cc.Sprite:createWithTexture(tex, {x = 0, y = 0, width = 1, height = 1}, true, 1)",
         "error: cc.Sprite:createWithTexture has wrong number of arguments: 4, was expecting 1", nullptr},
        {"sprites", "local s = cc.Sprite:create() s:setTexture(png) return s:getTexture():getPixelsWide()", "2", nullptr},
        {"sprites", "local s = cc.Sprite:create(png) return s:setTexture(nil) == s, s:getTexture() ~= nil", "true, true",
         nullptr},
        {"sprites", "local s = cc.Sprite:create() s:setSpriteFrame('plain.png') "
                    "return s:isFrameDisplayed(cc.SpriteFrameCache:getInstance():getSpriteFrame('plain.png'))",
         "true", nullptr},
        {"sprites", "local s = cc.Sprite:create() return s:setSpriteFrame(nil) == s", "true", nullptr},
        {"sprites", "return cc.Sprite:create():setSpriteFrame({})",
         "error: cc.Sprite:setSpriteFrame has wrong number of arguments: 1, was expecting 1 \n", nullptr},
        {"sprites", "return cc.Sprite:create():setTextureRect({x = 0, y = 0, width = 1, height = 1}, true)",
         "error: cc.Sprite:setTextureRect has wrong number of arguments: 2, was expecting 1 \n", nullptr},
        {"sprites", "return cc.Sprite:createWithSpriteFrameName('turned.png'):isTextureRectRotated()", "true", nullptr},
        {"sprites", "return cc.Sprite:createWithSpriteFrame(5)",
         "error: invalid arguments in function 'lua_cocos2dx_Sprite_createWithSpriteFrame'", nullptr},
        {"sprites", "local s = cc.Sprite:create() s:setFlippedX(true) return s:isFlippedX(), s:getTextureAtlas()",
         "true, nil", nullptr},
        {"batches", "batch = cc.SpriteBatchNode:create(png) return tolua.type(batch)", "\"cc.SpriteBatchNode\"",
         [this](Objects&) {
             // The snippet stores the batch in a global instead of a local so that this check can
             // fetch it after the chunk has ended. The next row sets the global to nil again.
             auto* batch = global<SpriteBatchNode>("batch", "cc.SpriteBatchNode");
             ASSERT_NE(batch, nullptr);
             // No capacity was passed to create, so this is the default one.
             EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
         }},
        {"batches", "batch = nil return cc.SpriteBatchNode:create(png, 'x')",
         "error: invalid arguments in function 'lua_cocos2dx_SpriteBatchNode_create'", nullptr},
        {"batches", "return cc.SpriteBatchNode:create()",
         "error: cc.SpriteBatchNode:create has wrong number of arguments: 0, was expecting 1\n ", nullptr},
        {"batches", "local b = cc.SpriteBatchNode:createWithTexture(tex) local s = cc.Sprite:createWithTexture(tex) "
                    "b:addChild(s) return b:getChildrenCount(), s:getBatchNode() == b, b:getTexture() == tex",
         "1, true, true", nullptr},
    });
    globals.emplace_back("batch");
    // The frame cache outlives the test. SpriteFramesAndAnimations loads an atlas with the same
    // frame names from another directory, and must not meet the ones loaded here.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

// Here the scripts load the atlas themselves, so SetUp's files are extended by the plist path and
// the cache is not filled beforehand.
TEST_F(CoreEdgeCaseTest, SpriteFramesAndAnimations)
{
    using namespace sprite_fixtures;
    ASSERT_TRUE(writePng(temp.file("atlas.png"), atlasPixels(), 16, 16));
    temp.write("atlas.plist", atlasPlist("atlas.png"));
    // Lua copies the characters, so passing a pointer into the temporary string is fine.
    lua_pushstring(L, temp.file("atlas.plist").c_str());
    lua_setglobal(L, "plist");
    globals.emplace_back("plist");
    // The first row stores a frame and its clone in the global frames, which the animation rows
    // use. Loading the plist with tex makes the frames use tex instead of atlas.png; the cache is
    // emptied before the load without it. Two animation frames of 2 delay units each total 4, as
    // clone keeps the units. An empty list makes an empty animation in createWithSpriteFrames but
    // is refused by Animation:create. A user info table read before setUserInfo keeps its old
    // contents after the change.
    runRows({
        {"frames", "local f = cc.SpriteFrame:create(png, {x = 0, y = 0, width = 2, height = 1}) "
                   "frames = {f, f:clone()} return tolua.type(f), f:getRect(), f:isRotated()",
         "\"cc.SpriteFrame\", {height=1,width=2,x=0,y=0}, false", nullptr},
        {"frames", "return cc.SpriteFrame:create(png, {x = 0, y = 0, width = 2, height = 1}, false)",
         "error: cc.SpriteFrame:create has wrong number of arguments: 3, was expecting 2", nullptr},
        {"frames", "return cc.SpriteFrame:createWithTexture(tex, {x = 0, y = 0, width = 2, height = 1}, true, "
                   "{x = 1, y = 0}, {width = 4, height = 4}):getOffset()",
         "{x=1,y=0}", nullptr},
        {"frame cache", "local c = cc.SpriteFrameCache:getInstance() c:addSpriteFrames(plist, tex) "
                        "return c:getSpriteFrame('plain.png'):getTexture() == tex",
         "true", nullptr},
        {"frame cache", "local c = cc.SpriteFrameCache:getInstance() c:removeSpriteFrames() c:addSpriteFrames(plist) "
                        "return c:getSpriteFrame('trimmed.png'):getOriginalSize()",
         "{height=4,width=8}", nullptr},
        {"frame cache", "return cc.SpriteFrameCache:getInstance():getSpriteFrame()",
         "error: cc.SpriteFrameCache:getSpriteFrameByName has wrong number of arguments: 0, was expecting 1 \n", nullptr},
        {"frame cache", "return cc.SpriteFrameCache:getInstance():getSpriteFrame({})",
         "error: invalid arguments in function 'lua_cocos2dx_SpriteFrameCache_getSpriteFrameByName'", nullptr},
        {"frame cache", "return cc.SpriteFrameCache:getInstance():addSpriteFrames({})",
         "error: cc.SpriteFrameCache:addSpriteFramesWithFile has wrong number of arguments: 1, was expecting 2 \n",
         nullptr},
        {"animations", "return tolua.type(cc.Animation:create()), #cc.Animation:create():getFrames()",
         "\"cc.Animation\", 0", nullptr},
        {"animations", "local a = cc.AnimationFrame:create(frames[1], 2, {}) "
                       "local anim = cc.Animation:create({a, a:clone()}, 0.1) "
                       "return anim:getLoops(), anim:getTotalDelayUnits(), #anim:getFrames()",
         "1, 4, 2", nullptr},
        {"animations", "return cc.Animation:create({})",
         "error: cc.Animation:create has wrong number of arguments: 1, was expecting 0", nullptr},
        {"animations", "local a = cc.Animation:createWithSpriteFrames(frames) return a:getDelayPerUnit(), a:getLoops()",
         "0, 1", nullptr},
        {"animations", "local a = cc.Animation:createWithSpriteFrames(frames, 0.5) return a:getDelayPerUnit(), a:getLoops()",
         "0.5, 1", nullptr},
        {"animations", "return #cc.Animation:createWithSpriteFrames({}):getFrames()", "0", nullptr},
        {"animations", "return cc.Animation:createWithSpriteFrames(5)",
         "error: invalid arguments in function 'lua_cocos2dx_Animation_createWithSpriteFrames'", nullptr},
        {"animations", "return cc.Animation:create():setFrames(5)",
         "error: invalid arguments in function 'lua_cocos2dx_Animation_setFrames'", nullptr},
        {"animation frames", "local a = cc.AnimationFrame:create(frames[1], 1, {k = 'v'}) "
                             "local before = a:getUserInfo() a:setUserInfo({}) return before, a:getUserInfo()",
         "{k=\"v\"}, {}", nullptr},
        {"animation frames", "return cc.AnimationFrame:create(frames[1], 1, 5)",
         "error: invalid arguments in function 'lua_cocos2dx_AnimationFrame_create'", nullptr},
        {"animation cache", "return cc.AnimationCache:new() ~= cc.AnimationCache:getInstance(), "
                            "cc.AnimationCache:getInstance() == cc.AnimationCache:getInstance()",
         "true, true", nullptr},
        {"animation cache", "return cc.AnimationCache:getInstance():addAnimations()",
         "error: cc.AnimationCache:addAnimationsWithFile has wrong number of arguments: 0, was expecting 1 \n", nullptr},
        {"animation cache", "local c = cc.AnimationCache:new() c:addAnimation(cc.Animation:createWithSpriteFrames(frames), 'run') "
                            "return #c:getAnimation('run'):getFrames(), c:getAnimation('walk')",
         "2, nil", nullptr},
    });
    globals.emplace_back("frames");
    // Clears the shared cache of frames that use this test's picture or tex, which would otherwise
    // remain after the fixture has ended.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

// The first row stores the camera in a global, and later rows go on using that one object, so it
// has to stay at the top.
TEST_F(CoreEdgeCaseTest, Cameras)
{
    // The camera flag is 16 bits wide: 65538 is 65536 + 2, so 2 remains. Both matrices arrive as
    // arrays of 16 numbers. lookAt works with a target alone or with an up vector as well.
    // SpotLight:create takes the direction and position first, then the colour, the inner and
    // outer angle and the range, so 10, 20, 30 reads back as inner angle 10 and range 30. Lights
    // inherit the node methods, which is why addChild is found on an ambient light.
    runRows({
        {"cameras", "camera = cc.Camera:createPerspective(60, 1.5, 1, 100) return camera:lookAt({x = 0, y = 0, z = 0}) == camera",
         "true", nullptr},
        {"cameras", "return camera:lookAt({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 1}) == camera", "true", nullptr},
        {"cameras", "return camera:lookAt()", "error: cc.Camera:lookAt has wrong number of arguments: 0, was expecting 1 \n",
         nullptr},
        {"cameras", "return cc.Camera:createPerspective(60, 1.5, 1)",
         "error: cc.Camera:createPerspective has wrong number of arguments: 3, was expecting 4\n ", nullptr},
        {"cameras", "return camera:setCameraFlag(65538):getCameraFlag()", "2", nullptr},
        {"cameras", "return #camera:getProjectionMatrix(), #camera:getViewProjectionMatrix(), camera:getType()", "16, 16, 1",
         nullptr},
        {"cameras", "return cc.Camera:getVisitingCamera(), tolua.type(cc.Camera:createOrthographic(10, 10, 1, 10))",
         "nil, \"cc.Camera\"", nullptr},
        {"cameras", "return camera:setDepth(3):getDepth()", "3", nullptr},
        {"lights", "local l = cc.AmbientLight:create({r = 255, g = 255, b = 255}) "
                   "return tolua.type(l), l:setIntensity(0.5):getIntensity(), l:getLightType(), type(l.addChild)",
         "\"cc.AmbientLight\", 0.5, 3, \"function\"", nullptr},
        {"lights", "return cc.SpotLight:create({x = 0, y = 0, z = -1}, {x = 0, y = 0, z = 0}, {r = 1, g = 2, b = 3}, 10, 20)",
         "error: cc.SpotLight:create has wrong number of arguments: 5, was expecting 6\n ", nullptr},
        {"lights", "local l = cc.SpotLight:create({x = 0, y = 0, z = -1}, {x = 0, y = 0, z = 0}, {r = 1, g = 2, b = 3}, 10, 20, 30) "
                   "return l:getRange(), l:getInnerAngle(), l:getDirection()",
         "30, 10, {x=0,y=0,z=-1}", nullptr},
        {"lights", "return cc.PointLight:create({x = 1, y = 2, z = 3}, {r = 1, g = 2, b = 3}, 9):getRange()", "9", nullptr},
        {"lights", "return cc.DirectionLight:create({x = 1, y = 0, z = 0}):getDirection()",
         "error: cc.DirectionLight:create has wrong number of arguments: 1, was expecting 2\n ", nullptr},
        {"lights", "return cc.DirectionLight:create({x = 1, y = 0, z = 0}, {r = 1, g = 1, b = 1}):setLightFlag(2):getLightFlag()",
         "2", nullptr},
    });
    // The name is added to the list after the rows, once the snippets no longer need the global
    // camera.
    globals.emplace_back("camera");
}

} // namespace
} // namespace bindingtest
