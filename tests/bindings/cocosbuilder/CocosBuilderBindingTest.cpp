// The CocosBuilder classes from Lua: CCBProxy, the generated CCBReader and
// CCBAnimationManager with their hand-written additions, and a document that
// binds its owner's variables and runs a named sequence to its end callback.

#include <fstream>
#include <string>

#include "SnippetTable.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/2d/Director.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Scheduler.h"
#include "bindings/ModuleEntries.h"
#include "script/ScriptHandlerMgr.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// A panel with a title label, a start button and a sequence moving the button.
const char kPanel[] = R"({
  "sequences": [{"name": "intro", "duration": 1.0, "callbacks": [{"time": 1.0, "name": "onIntroDone"}]}],
  "root": {"class": "Layer", "name": "panel", "children": [
    {"class": "Label", "name": "title", "text": "Welcome", "outlet": {"name": "titleLabel"}},
    {"class": "Menu", "children": [
      {"class": "MenuItemImage", "name": "start", "outlet": {"name": "startButton"},
       "callback": {"name": "onStart"},
       "animations": {"intro": {"position": [{"time": 0, "value": [0, 0]}, {"time": 1, "value": [80, 40]}]}}}
    ]}
  ]}
})";

// Every test here starts from a Lua state holding two globals made in SetUp: PANEL, the path of a
// file with the kPanel document, and proxy, a CCBProxy. Most tests pass tables of snippets and
// expected result texts to runRows. The last two let a script load the document, then step the
// scheduler from C++ through advance and read back what the script recorded in its events table.
// Both must call onEnter before advancing, because a node's actions stay paused until it has
// entered.
class CocosBuilderBindingTest : public SnippetTableTest
{
protected:
    void SetUp() override
    {
        // The base class goes first: L, temp and the Lua table names are all used below.
        SnippetTableTest::SetUp();
        // The tables also build ccui.Scale9Sprite and cc.ControlButton, which come from the ui and
        // extension modules, so registering cocosbuilder alone would not be enough.
        lua_module_register_ui(L);
        lua_module_register_extension(L);
        lua_module_register_cocosbuilder(L);
        // The stream is a temporary that is destroyed at the end of this statement, so the
        // document is flushed and closed before any snippet opens it.
        std::ofstream(temp.file("panel.json")) << kPanel;
        setString("PANEL", temp.file("panel.json"));
        // luaL_dostring gives 0 on success; a failure here is fatal because nearly every test
        // calls a method on proxy.
        ASSERT_EQ(luaL_dostring(L, "proxy = cc.CCBProxy:create() names[proxy] = 'proxy'"), 0);
        globals.emplace_back("proxy");
    }

    // Moves scheduled work on by frames * dt seconds in equal steps. It calls the scheduler alone,
    // so it neither draws nor clears the autorelease pool; a test that needs the pool emptied has
    // to do that itself.
    void advance(int frames, float dt)
    {
        for (int i = 0; i < frames; ++i)
            Director::getInstance()->getScheduler()->update(dt);
    }
};

// The order of the proxy's type checks matters because the classes derive from one another: a
// LayerGradient is also a LayerColor and a Layer, so testing a base first would give the base's
// name. The proxy itself is a Layer with no name of its own in the list and answers "cc.Layer",
// while a bare Node matches nothing and answers "No Support".
TEST_F(CocosBuilderBindingTest, ProxyNamesNodeTypesFirstMatchFirst)
{
    // A nil node is a counted argument and gives nil, but leaving it out raises the argument count
    // error. The error texts are compared exactly, so their uneven spacing is part of what is
    // expected.
    runRows({
        {"return tolua.type(proxy), proxy:getNodeTypeName(cc.MenuItemImage:create())", "\"cc.CCBProxy\", \"cc.MenuItemImage\""},
        {"return proxy:getNodeTypeName(cc.LayerGradient:create())", "\"cc.LayerGradient\""},
        {"return proxy:getNodeTypeName(cc.LayerColor:create())", "\"cc.LayerColor\""},
        {"return proxy:getNodeTypeName(ccui.Scale9Sprite:create())", "\"ccui.Scale9Sprite\""},
        {"return proxy:getNodeTypeName(cc.Label:create())", "\"cc.Label\""},
        {"return proxy:getNodeTypeName(cc.ControlButton:create())", "\"cc.ControlButton\""},
        {"return proxy:getNodeTypeName(cc.MenuItemFont:create('x'))", "\"cc.MenuItemFont\""},
        {"return proxy:getNodeTypeName(cc.CCBProxy:create())", "\"cc.Layer\""},
        {"return proxy:getNodeTypeName(cc.Node:create())", "\"No Support\""},
        {"return proxy:getNodeTypeName(nil)", "nil"},
        {"return proxy:getNodeTypeName()",
         "error:  cc.CCBProxy:getNodeTypeName has wrong number of arguments: 0, was expecting 1\n"},
        {"return cc.CCBProxy:create(1)",
         "error: cc.CCBProxy:create function of CCBProxy has wrong number of arguments: 1, was expecting 0\n"},
        {"return proxy:createCCBReader(1)",
         "error: cc.CCBProxy:createCCBReader function of CCBProxy  has wrong number of arguments: 1, was expecting 0\n"},
        {"return proxy:readCCBFromFile(PANEL)",
         "error: cc.CCBReader:readCCBFromFile function of CCBProxy  has wrong number of arguments: 1, was expecting 2\n"},
        {"return proxy:setCallback(cc.Node:create())",
         "error:  cc.CCBProxy:setCallback has wrong number of arguments: 1, was expecting 2\n"},
    });
}

// The third argument decides whether the proxy is the document's owner, and leaving it out works
// like true. With false the reader collects no outlets or callbacks, so both lists have length 0
// although the document declares them.
TEST_F(CocosBuilderBindingTest, ProxyReadsWithOrWithoutItselfAsOwner)
{
    // Outlet names come in document order, titleLabel before startButton. The callback names,
    // control events and nodes are parallel lists: entry 1 of each belongs to onStart on the start
    // button. An empty path, a nil path or a nil reader gives nil and raises nothing.
    runRows({
        {"local r = proxy:createCCBReader() local n = proxy:readCCBFromFile(PANEL, r) "
         "return tolua.type(r), tolua.type(n), n:getName(), r:getOwnerOutletNames()",
         "\"cc.CCBReader\", \"cc.Layer\", \"panel\", {\"titleLabel\",\"startButton\"}"},
        {"local r = proxy:createCCBReader() proxy:readCCBFromFile(PANEL, r, false) "
         "return #r:getOwnerOutletNames(), #r:getOwnerCallbackNames()",
         "0, 0"},
        {"local r = proxy:createCCBReader() proxy:readCCBFromFile(PANEL, r, true) "
         "return r:getOwnerCallbackNames(), r:getOwnerCallbackControlEvents(), tolua.type(r:getOwnerCallbackNodes()[1])",
         "{\"onStart\"}, {1}, \"cc.MenuItemImage\""},
        {"return proxy:readCCBFromFile('', proxy:createCCBReader()), proxy:readCCBFromFile(PANEL, nil)", "nil, nil"},
        {"return proxy:readCCBFromFile(nil, proxy:createCCBReader())", "nil"},
    });
}

// The optional arguments are the owner and the root container size. A nil owner behaves like a
// missing one, and the size can be read back from the reader's action manager.
TEST_F(CocosBuilderBindingTest, ReaderLoadTakesOneToThreeArguments)
{
    // select('#', ...) counts results, which tells no value from a nil: a table as the path or a
    // string as the size returns nothing at all, whereas a missing file returns one nil. Zero or
    // four arguments raise an error instead.
    runRows({
        {"local r = cc.CCBReader:new() local n = r:load(PANEL) return n:getName(), #r:getOwnerOutletNames()",
         "\"panel\", 0"},
        {"local r = cc.CCBReader:new() r:load(PANEL, nil) return #r:getOwnerOutletNames()", "0"},
        {"local r = cc.CCBReader:new() r:load(PANEL, proxy) return r:getOwnerOutletNames()",
         "{\"titleLabel\",\"startButton\"}"},
        {"local r = cc.CCBReader:new() local n = r:load(PANEL, proxy, {width = 50, height = 60}) "
         "return r:getActionManager():getRootContainerSize()",
         "{height=60,width=50}"},
        {"return select('#', cc.CCBReader:new():load({}))", "0"},
        {"return select('#', cc.CCBReader:new():load(PANEL, nil, 'no size'))", "0"},
        {"return cc.CCBReader:new():load(PANEL .. '.missing')", "nil"},
        {"return cc.CCBReader:new():load()", "error: cc.CCBReader:load has wrong number of arguments: 0, was expecting 1\n"},
        {"return cc.CCBReader:new():load(1, 2, 3, 4)",
         "error: cc.CCBReader:load has wrong number of arguments: 4, was expecting 1\n"},
    });
}

// Loading must replace what the reader collected, not add to it: if it added, the two outlets
// would have grown to 200 entries after 100 loads.
TEST_F(CocosBuilderBindingTest, AReaderKeptForManyLoadsHoldsOnlyTheLastGraph)
{
    // The identity checks show that the entries kept belong to the last root and not to the first.
    // In the second row a failed load also empties the lists and the root node, so after a nil
    // result nothing of the previous document can be read from the reader.
    runRows({
        {"local r = cc.CCBReader:new() local root "
         "for i = 1, 100 do root = r:load(PANEL, proxy) end "
         "return #r:getNodesWithAnimationManagers(), #r:getAnimationManagersForNodes(), #r:getOwnerOutletNodes(), "
         "#r:getOwnerOutletNames(), #r:getOwnerCallbackNodes(), #r:getOwnerCallbackNames(), "
         "r:getNodesWithAnimationManagers()[1] == root, r:getActionManager():getRootNode() == root",
         "1, 1, 2, 2, 1, 1, true, true"},
        {"local r = cc.CCBReader:new() r:load(PANEL, proxy) local gone = r:load(PANEL .. '.missing', proxy) "
         "return gone, #r:getNodesWithAnimationManagers(), #r:getOwnerOutletNodes(), r:getActionManager():getRootNode()",
         "nil, 0, 0, nil"},
    });
}

// These methods are exposed under names that can differ from the ones in their errors: the script
// calls getActionManager and setActionManager, while the messages say getAnimationManager and
// setAnimationManager.
TEST_F(CocosBuilderBindingTest, GeneratedReaderAndManagerMethods)
{
    // Document callback names keep the order they were added in, b before a. The intro sequence is
    // found by name with id 0 and the document's duration of 1, although the length of
    // getSequences() is 0. getContainerSize(nil) falls back to the root container size, here 3 by
    // 4. A nil sound channel gives nil, but a plain table raises an error.
    runRows({
        {"return tolua.type(cc.CCBReader:new()), tolua.type(cc.CCBReader:new(cc.CCBReader:new())), "
         "tolua.type(cc.CCBReader:new(nil))",
         "\"cc.CCBReader\", \"cc.CCBReader\", \"cc.CCBReader\""},
        {"return cc.CCBReader:new(1, 2)",
         "error: cc.CCBReader:CCBReader has wrong number of arguments: 2, was expecting 0 \n"},
        {"local r = cc.CCBReader:new() local m = cc.CCBAnimationManager:new() r:setActionManager(m) "
         "return r:getActionManager() == m, tolua.type(m)",
         "true, \"cc.CCBAnimationManager\""},
        {"local r = cc.CCBReader:new() r:setCCBRootPath('ui/') return r:getCCBRootPath(), r:readUTF8()", "\"ui/\", \"\""},
        {"return cc.CCBReader:new():readCallbackKeyframesForSeq(nil), cc.CCBReader:new():readSoundKeyframesForSeq(nil)",
         "false, false"},
        {"local m = cc.CCBAnimationManager:new() m:addDocumentCallbackName('b') m:addDocumentCallbackName('a') "
         "return m:getDocumentCallbackNames()",
         "{\"b\",\"a\"}"},
        {"local m = cc.CCBReader:new() m:load(PANEL) m = m:getActionManager() "
         "return #m:getSequences(), m:getSequenceId('intro'), m:getSequenceDuration('intro'), m:getKeyframeCallbacks()",
         "0, 0, 1, {\"onIntroDone\"}"},
        {"local m = cc.CCBAnimationManager:new() return m:actionForSoundChannel(nil), m:getRunningSequenceName(), m:init()",
         "nil, nil, true"},
        {"return cc.CCBAnimationManager:new():actionForSoundChannel({})",
         "error: invalid arguments in function 'lua_cocos2dx_cocosbuilder_CCBAnimationManager_actionForSoundChannel'"},
        {"return cc.CCBReader:new():setActionManager(1)",
         "error: invalid arguments in function 'lua_cocos2dx_cocosbuilder_CCBReader_setAnimationManager'"},
        {"return cc.CCBReader:new():getActionManager(1)",
         "error: cc.CCBReader:getAnimationManager has wrong number of arguments: 1, was expecting 0 \n"},
        {"local m = cc.CCBAnimationManager:new() m:setRootContainerSize({width = 3, height = 4}) "
         "return m:getRootContainerSize(), m:getContainerSize(nil)",
         "{height=4,width=3}, {height=4,width=3}"},
    });
}

// The node's class decides how the handler is stored. A menu item takes it under type 1 whatever
// the event mask says, a control takes it once for each mask bit, and any other node ignores it. A
// nil node returns no value.
TEST_F(CocosBuilderBindingTest, SetCallbackBindsMenuItemsAndControls)
{
    // Looks up the handler id stored for an object and type; 0 means there is none. Taking an int
    // lets the checks name types by number.
    auto handler = [](Ref* object, int type) {
        return ScriptHandlerMgr::getInstance()->getObjectHandler(object, static_cast<handler_type>(type));
    };
    // The snippets leave their nodes in globals so that the C++ checks can reach them afterwards.
    // The mask 33 is 1 + 32, bits 0 and 5, and bit n of a control's mask goes to handler type 7 +
    // n: types 7 and 12.
    runRows({
        {"item = cc.MenuItemImage:create() proxy:setCallback(item, function() end, 33) return 1", "1",
         [&] {
             auto* item = global<MenuItem>("item", "cc.MenuItemImage");
             ASSERT_NE(item, nullptr);
             EXPECT_NE(handler(item, 1), 0);
             EXPECT_EQ(handler(item, 7), 0);
             EXPECT_EQ(handler(item, 12), 0);
         }},
        {"plain = cc.Node:create() proxy:setCallback(plain, function() end, 33) return 1", "1",
         [&] {
             auto* plain = global<Node>("plain", "cc.Node");
             ASSERT_NE(plain, nullptr);
             // All three types used by the other two rows must stay empty here.
             for (int type : {1, 7, 12})
                 EXPECT_EQ(handler(plain, type), 0) << type;
         }},
        {"button = cc.ControlButton:create() proxy:setCallback(button, function() end, 33 + 1024) return 1", "1",
         [&] {
             auto* button = global<Node>("button", "cc.ControlButton");
             ASSERT_NE(button, nullptr);
             EXPECT_EQ(handler(button, 1), 0);
             EXPECT_NE(handler(button, 7), 0) << "bit 0";
             EXPECT_NE(handler(button, 12), 0) << "bit 5";
             EXPECT_EQ(handler(button, 7), handler(button, 12)) << "one id for every bit";
             // Type 8 would be bit 1, which 33 + 1024 leaves clear.
             EXPECT_EQ(handler(button, 8), 0);
         }},
        {"return proxy:setCallback(nil, function() end)", ""},
    });
    // A failed ASSERT in a check returns from that lambda only, so these lines still run.
    globals.emplace_back("item");
    globals.emplace_back("plain");
    globals.emplace_back("button");
}

TEST_F(CocosBuilderBindingTest, ADocumentBindsItsOwnerAndRunsASequenceToItsEndCallback)
{
    // The root is retained because the test goes on using it after this script has returned.
    // setCallback works on the names and nodes by index, so onStart must be in owner before the
    // loop looks it up. The call func registered under a nil name must not run: it would add "nil"
    // to events. The other one rounds the button's x when it fires, which shows whether the last
    // keyframe was already applied.
    ASSERT_EQ(run(R"lua(
        owner = {}
        events = {}
        reader = proxy:createCCBReader()
        root = proxy:readCCBFromFile(PANEL, reader)
        root:retain()
        -- What a script's loader does: each outlet and callback to the owner by name.
        local names, nodes = reader:getOwnerOutletNames(), reader:getOwnerOutletNodes()
        for i = 1, #names do owner[names[i]] = nodes[i] end
        function owner.onStart() events[#events + 1] = "start" end
        local callbacks, callers = reader:getOwnerCallbackNames(), reader:getOwnerCallbackNodes()
        for i = 1, #callbacks do proxy:setCallback(callers[i], owner[callbacks[i]]) end
        manager = reader:getActionManager()
        manager:setCallFuncForLuaCallbackNamed(cc.CallFunc:create(function()
            events[#events + 1] = "done at " .. math.floor(owner.startButton:getPositionX() + 0.5)
        end), "onIntroDone")
        manager:setCallFuncForLuaCallbackNamed(cc.CallFunc:create(function() events[#events + 1] = "nil" end), nil)
        manager:runAnimationsForSequenceNamed("intro")
        return owner.titleLabel:getString(), tolua.type(owner.startButton), manager:getRunningSequenceName()
    )lua"),
              "\"Welcome\", \"cc.MenuItemImage\", \"intro\"");
    for (const char* name : {"owner", "events", "reader", "root", "manager"})
        globals.emplace_back(name);
    Node* root = global<Node>("root", "cc.Node");
    ASSERT_NE(root, nullptr);
    // The root is in no running scene, so it is entered by hand; without this the sequence would
    // stay paused.
    root->onEnter();
    // 25 frames of 0.02 are half of the one second sequence, so the button should be near (40,
    // 20). One frame moves it by (1.6, 0.8), so the tolerances of 2.5 and 1.5 allow a slip of one
    // frame but not of two.
    advance(25, 0.02f);
    EXPECT_EQ(run("local x, y = owner.startButton:getPosition() "
                  "return math.abs(x - 40) < 2.5, math.abs(y - 20) < 1.5, #events"),
              "true, true, 0");
    // 51 frames in all make 1.02 seconds, one frame beyond the end.
    advance(26, 0.02f);
    EXPECT_EQ(run("return events"), "{\"done at 80\"}");
    EXPECT_EQ(run("return manager:getLastCompletedSequenceName(), manager:getRunningSequenceName()"), "\"intro\", nil");
    // The end callback already holds events[1], so the click must add entry 2.
    EXPECT_EQ(run("owner.startButton:activate() return events[2]"), "\"start\"");
    // Exit comes before the release that balances the script's retain; the C++ pointer is not used
    // after it.
    root->onExit();
    EXPECT_EQ(run("root:release() return 1"), "1");
}

// The sequence's callback at its very end comes in the same step as its
// completion. A callback that takes the document's root out of the stage that
// alone holds it ends the sequence there: the root and its manager go, and
// frames go on.
TEST_F(CocosBuilderBindingTest, ACallbackRemovingTheRootAtTheSequencesEndEndsIt)
{
    // The reader, root and manager are locals, so no global keeps them once the chunk ends. The
    // gone table has weak values and can watch the root and manager without holding them. The
    // callback reaches the root only through stage, and it forces a collection while the manager
    // is still in the middle of its step.
    ASSERT_EQ(run(R"lua(
        events = {}
        stage = cc.Node:create()
        stage:retain()
        local reader = proxy:createCCBReader()
        local root = proxy:readCCBFromFile(PANEL, reader)
        stage:addChild(root)
        gone = setmetatable({root, reader:getActionManager()}, {__mode = 'v'})
        local manager = reader:getActionManager()
        manager:setCallFuncForLuaCallbackNamed(cc.CallFunc:create(function()
            events[#events + 1] = "done"
            stage:removeAllChildren()
            collectgarbage()
        end), "onIntroDone")
        manager:runAnimationsForSequenceNamed("intro")
        return 1)lua"),
              "1");
    for (const char* name : {"events", "stage", "gone"})
        globals.emplace_back(name);
    Node* stage = global<Node>("stage", "cc.Node");
    ASSERT_NE(stage, nullptr);
    stage->onEnter();
    PoolManager::getInstance()->getCurrentPool()->clear(); // the stage alone holds the root
    // 1.2 seconds: the callback comes at 1.0, so about ten more frames run after the root has
    // gone.
    advance(60, 0.02f);
    // Either outcome counts as gone: the weak entry was collected, or its userdata remains but its
    // engine object is dead. A single "done" shows that the callback did not run again.
    EXPECT_EQ(run("collectgarbage() return events, gone[1] == nil or tolua.isnull(gone[1]), "
                  "gone[2] == nil or tolua.isnull(gone[2])"),
              "{\"done\"}, true, true");
    stage->onExit();
    // The global is cleared along with the release, so no later Lua code can reach the stage
    // through it.
    EXPECT_EQ(run("stage:release() stage = nil return 1"), "1");
}

} // namespace
} // namespace bindingtest
