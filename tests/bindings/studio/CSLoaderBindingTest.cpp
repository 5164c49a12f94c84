// cc.CSLoader from Lua: the generated methods with their wrong counts and
// refused arguments, the layout fixture read into its node tree, and
// bindCallback binding a click and a touch to the handler node's Lua
// functions, driven by taps through the view.

#include <string>

#include "../ui/UiFixture.h"
#include "bindings/studio/lua_csloader_manual.h"
#include "engine/cocostudio/CSLoader.h"
#include "engine/ui/UIButton.h"
#include "bindings/ModuleEntries.h"
#include "support/LayoutFixture.h"
#include "support/StoredFunctions.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// Adds the studio module and a layout document on disk to the UI fixture, which supplies the
// scene, the director and the taps. Lua gets the path of the document as PANEL.
class CSLoaderBindingTest : public UiBindingTest
{
protected:
    void SetUp() override
    {
        UiBindingTest::SetUp();
        // Registers the module once per process. This relies on the base fixture giving the tests
        // one and the same Lua state; in a state made anew for a test, cc.CSLoader would be
        // missing after the first.
        static bool registered = false;
        if (!registered) {
            lua_module_register_studio(L);
            registered = true;
        }
        panel = folder.write("panel.json", layout_fixture::panelDocument());
        lua_pushstring(L, panel.c_str());
        lua_setglobal(L, "PANEL");
        globals.emplace_back("PANEL");
    }

    void TearDown() override
    {
        // The loader is a singleton whose path and recording flag the snippets change, so it must
        // not reach the next test as it is.
        CSLoader::destroyInstance();
        UiBindingTest::TearDown();
    }

    // Rows run in order on one Lua state. A failed row is reported with its snippet, and the rows
    // after it still run.
    void runRows(const std::vector<std::pair<std::string, std::string>>& rows)
    {
        for (const auto& [snippet, expected] : rows)
            EXPECT_EQ(run(snippet), expected) << snippet;
    }

    std::string panel;
};

TEST_F(CSLoaderBindingTest, GeneratedMethodsCountsAndArguments)
{
    // A call with a dot, createNode(PANEL), passes the path as self and so counts 0 arguments.
    // createNode({}) reads "1, was expecting 1" because a wrong type ends in the count message
    // too. createTimeline({}) returns no value at all, which select('#') shows, while a missing
    // file returns nil. After destroyInstance the variable l still answers, with an empty path and
    // recording back on, and equals the next getInstance. The function given to createNode is
    // accepted but not called during this load.
    runRows({
        {"return tolua.type(cc.CSLoader:new()), tolua.type(cc.CSLoader:getInstance())",
         "\"cc.CSLoader\", \"cc.CSLoader\""},
        {"return cc.CSLoader:getInstance() == cc.CSLoader:getInstance()", "true"},
        {"return cc.CSLoader:new(1)", "error: cc.CSLoader:CSLoader has wrong number of arguments: 1, was expecting 0 \n"},
        {"return cc.CSLoader:getInstance(1)",
         "error: cc.CSLoader:getInstance has wrong number of arguments: 1, was expecting 0\n "},
        {"return cc.CSLoader:destroyInstance() == cc.CSLoader", "true"},
        {"local l = cc.CSLoader:getInstance() l:setJsonPath('ui/') l:setRecordJsonPath(false) "
         "cc.CSLoader:destroyInstance() return l:getJsonPath(), l:isRecordJsonPath(), cc.CSLoader:getInstance() == l",
         "\"\", true, true"},
        {"return cc.CSLoader:destroyInstance(2)",
         "error: cc.CSLoader:destroyInstance has wrong number of arguments: 1, was expecting 0\n "},
        {"return cc.CSLoader:createNode()",
         "error: cc.CSLoader:createNode has wrong number of arguments: 0, was expecting 1"},
        {"return cc.CSLoader:createNode({})",
         "error: cc.CSLoader:createNode has wrong number of arguments: 1, was expecting 1"},
        {"return cc.CSLoader:createNode(PANEL, 1, 2)",
         "error: cc.CSLoader:createNode has wrong number of arguments: 3, was expecting 1"},
        {"return cc.CSLoader.createNode(PANEL)",
         "error: cc.CSLoader:createNode has wrong number of arguments: 0, was expecting 1"},
        {"local called = false local n = cc.CSLoader:createNode(PANEL, function() called = true end) "
         "return tolua.type(n), called",
         "\"ccui.Layout\", false"},
        {"return cc.CSLoader:createNode(PANEL .. '.missing'), cc.CSLoader:createNode('')", "nil, nil"},
        {"return cc.CSLoader:createTimeline()",
         "error: cc.CSLoader:createTimeline has wrong number of arguments: 0, was expecting 1\n "},
        {"return cc.CSLoader:createTimeline(PANEL, 1)",
         "error: cc.CSLoader:createTimeline has wrong number of arguments: 2, was expecting 1\n "},
        {"return select('#', cc.CSLoader:createTimeline({}))", "0"},
        {"local t = cc.CSLoader:createTimeline(PANEL) "
         "return tolua.type(t), t:getDuration(), t ~= cc.CSLoader:createTimeline(PANEL)",
         "\"ccs.ActionTimeline\", 20, true"},
        {"return cc.CSLoader:createTimeline(PANEL .. '.missing')", "nil"},
        {"return cc.CSLoader:new():createNodeFromJson()",
         "error: cc.CSLoader:createNodeFromJson has wrong number of arguments: 0, was expecting 1 \n"},
        {"return cc.CSLoader:new():loadNodeWithFile({})",
         "error: invalid arguments in function 'lua_cocos2dx_csloader_CSLoader_loadNodeWithFile'"},
        {"return cc.CSLoader:new():loadNodeWithContent({})",
         "error: invalid arguments in function 'lua_cocos2dx_csloader_CSLoader_loadNodeWithContent'"},
        {"return cc.CSLoader:new():createNodeWithFlatBuffersFile(true)",
         "error: invalid arguments in function 'lua_cocos2dx_csloader_CSLoader_createNodeWithFlatBuffersFile'"},
        {"return cc.CSLoader:new():bindCallback('a', 'Click', 1, nil)",
         "error: invalid arguments in function 'lua_cocos2dx_csloader_CSLoader_bindCallback'"},
        {"return cc.CSLoader:new():bindCallback('a', 'Click', nil, nil)", "false"},
        {"return cc.CSLoader:new():setRecordJsonPath({})",
         "error: invalid arguments in function 'lua_cocos2dx_csloader_CSLoader_setRecordJsonPath'"},
        {"local l = cc.CSLoader:new() return l:setJsonPath('ui/') == l, l:getJsonPath(), l:isRecordJsonPath()",
         "true, \"ui/\", true"},
        {"local l = cc.CSLoader:new() return l:setRecordJsonPath(false) == l, l:isRecordJsonPath()", "true, false"},
        {"local l = cc.CSLoader:new() l:setJsonPath('ui/') return l:purge() == l, l:getJsonPath(), l:init() == l",
         "true, \"\", true"},
        {"local l = cc.CSLoader:new() l:createNodeFromJson(PANEL) return l:getJsonPath() == dir", "true"},
        {"return tolua.type(cc.CSLoader:new():loadNodeWithContent("
         "'{\"node\": {\"class\": \"Button\", \"name\": \"b\"}}'))",
         "\"ccui.Button\""},
        {"return cc.CSLoader:new():loadNodeWithContent('not json')", "nil"},
    });
}

TEST_F(CSLoaderBindingTest, ExtendAddsCreateTimelineOnlyToAnExistingClassTable)
{
    // A new state has no libraries and no modules, so there is no class table to extend. The 7 is
    // a marker: a top of 1 after the call shows that the function left the stack balanced.
    lua_State* bare = luaL_newstate();
    lua_pushinteger(bare, 7);
    EXPECT_EQ(lua_csloader_extend(bare), 0);
    EXPECT_EQ(lua_gettop(bare), 1);
    // The registry entry must still be nil: the function may add to a class table but must not
    // create one.
    lua_pushstring(bare, "cc.CSLoader");
    lua_rawget(bare, LUA_REGISTRYINDEX);
    EXPECT_TRUE(lua_isnil(bare, -1));
    lua_close(bare);
    EXPECT_EQ(run("return type(cc.CSLoader.createTimeline), type(cc.CSLoader.createNode)"), "\"function\", \"function\"");
}

TEST_F(CSLoaderBindingTest, TheLayoutFixtureLoadsIntoItsTreeWithNamesAndTags)
{
    // The list keeps the order of getChildren, so it checks class, name, tag and order together.
    // getPosition stands last in its row because it returns x and y, and Lua would cut it to x
    // elsewhere.
    runRows({
        {"local root = cc.CSLoader:createNode(PANEL) local out = {root:getName() .. '#' .. root:getTag()} "
         "for _, child in ipairs(root:getChildren()) do "
         "  out[#out + 1] = tolua.type(child) .. ' ' .. child:getName() .. '#' .. child:getTag() end "
         "return out",
         "{\"panel#1\",\"ccui.Button start#2\",\"ccui.Text title#3\",\"cc.Sprite badge#4\"}"},
        {"local root = cc.CSLoader:createNode(PANEL) local b = root:getChildByName('start') "
         "return b:getCallbackName(), b:getCallbackType(), b:getActionTag(), b:getTitleText(), b:getPosition()",
         "\"onStart\", \"Click\", 101, \"Start\", 40, 30"},
        {"return cc.CSLoader:createNode(PANEL):getChildByName('title'):getString()", "\"Welcome\""},
    });
}

TEST_F(CSLoaderBindingTest, TheTimelinePlayedInVirtualTimePutsTheButtonAtItsKeyFrames)
{
    // The timeline runs as an action of root, so root has to be in the scene for the director to
    // step it. The false given to gotoFrameAndPlay turns looping off.
    ASSERT_EQ(run(R"lua(
        root = cc.CSLoader:createNode(PANEL)
        scene:addChild(root)
        button = root:getChildByName("start")
        timeline = cc.CSLoader:createTimeline(PANEL)
        root:runAction(timeline)
        timeline:gotoFrameAndPlay(0, false)
        function at() local x, y = button:getPosition() return timeline:getCurrentFrame() .. ":" .. x .. "," .. y end
        return at()
    )lua"),
              "\"0:40,30\"");
    globals.insert(globals.end(), {"root", "button", "timeline", "at"});
    std::vector<std::string> seen;
    // A director frame of 1/60 s moves the timeline on by one of its own frames. The two passes
    // after frame 20, where the timeline ends, are run but not sampled.
    for (int frame = 1; frame <= 22; ++frame) {
        director->mainLoop(1.0f / 60);
        if (frame % 5 == 0)
            seen.push_back(run("return at()"));
    }
    // The button goes from 40,30 to 140,30 by frame 10 and on to 140,90 by frame 20, in straight
    // lines. Frame 5 is halfway along x, (40 + 140) / 2 = 90, and frame 15 halfway along y, (30 +
    // 90) / 2 = 60.
    EXPECT_EQ(seen, (std::vector<std::string>{"\"5:90,30\"", "\"10:140,30\"", "\"15:140,60\"", "\"20:140,90\""}));
}

TEST_F(CSLoaderBindingTest, BindCallbackCallsTheHandlersLuaFunctionsOnATap)
{
    // The handlers live in the peer table of root, where bindCallback finds them by name. Two of
    // the seven calls succeed. The others meet a value that is no function, a name that is not
    // there, the type Event, a nil handler node and a node without such a function; they answer
    // false and raise no error.
    ASSERT_EQ(run(R"lua(
        root = cc.CSLoader:createNode(PANEL)
        scene:addChild(root)
        heard = {}
        tolua.setpeer(root, {
            onStart = function(self, sender, extra)
                heard[#heard + 1] = "click " .. sender:getName() .. (self == root and " " or " ? ") .. tostring(extra)
            end,
            onTouch = function(self, sender, kind) heard[#heard + 1] = "touch " .. kind end,
            notAFunction = 5,
        })
        local loader = cc.CSLoader:getInstance()
        local button = root:getChildByName("start")
        return loader:bindCallback(button:getCallbackName(), button:getCallbackType(), button, root),
            loader:bindCallback("onTouch", "Touch", button, root),
            loader:bindCallback("notAFunction", "Click", button, root),
            loader:bindCallback("nothing", "Click", button, root),
            loader:bindCallback("onStart", "Event", button, root),
            loader:bindCallback("onStart", "Click", button, nil),
            loader:bindCallback("onStart", "Click", button, root:getChildByName("title"))
    )lua"),
              "true, true, false, false, false, false, false");
    // A handler whose lookup raises an error finds nothing; nothing unwinds.
    EXPECT_EQ(run("local title = root:getChildByName('title') "
                  "tolua.setpeer(title, setmetatable({}, {__index = function() error('boom') end})) "
                  "return cc.CSLoader:getInstance():bindCallback('onStart', 'Click', root:getChildByName('start'), title)"),
              "false");
    globals.emplace_back("root");
    globals.emplace_back("heard");
    tap(Vec2(40, 30));   // on the button
    tap(Vec2(150, 100)); // on the panel only
    // The tap on the button gives two touch calls, 0 and 2, before the click. The plain space in
    // "click start nil", instead of " ? ", shows that self is root, and the nil that nothing
    // follows sender. The tap beside the button adds nothing.
    EXPECT_EQ(run("return heard"), "{\"touch 0\",\"touch 2\",\"click start nil\"}");
}

// Bound from a coroutine that is gone by the tap, the methods run on the
// main state; their ids go with the button.
TEST_F(CSLoaderBindingTest, CallbacksBoundInAGoneCoroutineRunAndGoWithTheirWidget)
{
    globals.insert(globals.end(), {"root", "heard", "functions", "before"});
    run(stored_functions::kDefineCount);
    // root and heard are globals and outlive the coroutine, which the collector can take once co
    // is nil. The difference of 2 is one stored function for each binding.
    ASSERT_EQ(run(R"lua(
        before = functions()
        heard = {}
        local co = coroutine.create(function()
            root = cc.CSLoader:createNode(PANEL)
            scene:addChild(root)
            tolua.setpeer(root, {
                onStart = function(self, sender) heard[#heard + 1] = "click " .. sender:getName() end,
                onTouch = function(self, sender, kind) heard[#heard + 1] = "touch " .. kind end,
            })
            local loader = cc.CSLoader:getInstance()
            local button = root:getChildByName("start")
            assert(loader:bindCallback("onStart", "Click", button, root))
            assert(loader:bindCallback("onTouch", "Touch", button, root))
        end)
        assert(coroutine.resume(co))
        co = nil
        collectgarbage("collect")
        return functions() - before
    )lua"),
              "2");
    tap(Vec2(40, 30));
    EXPECT_EQ(run("return heard"), "{\"touch 0\",\"touch 2\",\"click start\"}");
    ASSERT_EQ(run("root:removeFromParent() root = nil collectgarbage('collect')"), "");
    // The pool may still hold autoreleased objects of this test. Clearing it and then collecting
    // once more lets go of what keeps the button, and with it the two functions, before they are
    // counted.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(run("collectgarbage('collect') return functions() - before"), "0");
}

// Buttons answer taps as soon as they are made, however they are made; only
// a document's explicit "touchEnabled": false keeps one deaf.
TEST_F(CSLoaderBindingTest, ButtonsAnswerTapsAsMadeUnlessADocumentSaysOtherwise)
{
    auto* initialised = new ui::Button();
    ASSERT_TRUE(initialised->init(folder.file("box.png"), "", ""));
    share("initialised", initialised, "ccui.Button");
    // Given up only after share: until then the reference from new is what keeps the button alive.
    initialised->release();
    // gui.json and gui-deaf.json differ in touchEnabled alone. Their root key is widget, for
    // ccs.GUIReader; the tree files below have node, for cc.CSLoader.
    folder.write("gui.json", R"({"widget": {"class": "Layout", "name": "panel", "size": [60, 40], "children": [
        {"class": "Button", "name": "ok", "normal": "box.png", "position": [30, 20]}]}})");
    folder.write("gui-deaf.json", R"({"widget": {"class": "Layout", "name": "panel", "size": [60, 40], "children": [
        {"class": "Button", "name": "ok", "normal": "box.png", "position": [30, 20], "touchEnabled": false}]}})");
    folder.write("tree.json", R"({"node": {"class": "Node", "name": "root", "children": [
        {"class": "Button", "name": "start", "normal": "box.png", "callback": {"name": "onStart"}}]}})");
    // This document names no callback, but the script binds onStart for both tree files itself, so
    // the missing click comes from touchEnabled.
    folder.write("tree-deaf.json", R"({"node": {"class": "Node", "name": "root", "children": [
        {"class": "Button", "name": "start", "normal": "box.png", "touchEnabled": false}]}})");
    // Puts six buttons in a row at y 200. The panels sit at x = 40 * i + 50, y 180, with the
    // button at 30, 20 inside, which makes 120 and 160 for i = 1 and 2. The trees sit at 40 * i +
    // 240, so 280 and 320, with the button at their origin. The anchors are set to 0, 0 so that
    // these sums hold.
    ASSERT_EQ(run(R"lua(
        clicks = {}
        local function place(button, name, x, y)
            button:setPosition({x = x, y = y or 200})
            button:addClickEventListener(function() clicks[#clicks + 1] = name end)
        end
        local created = ccui.Button:create(dir .. 'box.png')
        place(created, 'create', 40)
        scene:addChild(created)
        place(initialised, 'new+init', 80)
        scene:addChild(initialised)
        for i, file in ipairs({'gui.json', 'gui-deaf.json'}) do
            local panel = ccs.GUIReader:getInstance():widgetFromJsonFile(dir .. file)
            panel:setAnchorPoint({x = 0, y = 0})
            panel:setPosition({x = 40 * i + 50, y = 180})
            scene:addChild(panel)
            place(panel:getChildByName('ok'), file, 30, 20)
        end
        for i, file in ipairs({'tree.json', 'tree-deaf.json'}) do
            local root = cc.CSLoader:createNode(dir .. file)
            root:setPosition({x = 40 * i + 240, y = 200})
            root:setAnchorPoint({x = 0, y = 0})
            scene:addChild(root)
            tolua.setpeer(root, {onStart = function(self, sender) clicks[#clicks + 1] = 'bound ' .. file end})
            local button = root:getChildByName('start')
            cc.CSLoader:getInstance():bindCallback('onStart', 'Click', button, root)
        end
    )lua"),
              "");
    for (float x : {40, 80, 120, 160, 280, 320})
        tap(Vec2(x, 200));
    // The taps at 160 and 320 leave no entry, although the buttons there had a click function
    // attached like the others.
    EXPECT_EQ(run("return clicks"), "{\"create\",\"new+init\",\"gui.json\",\"bound tree.json\"}");
}

} // namespace
} // namespace bindingtest
