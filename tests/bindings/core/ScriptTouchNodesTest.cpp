// Touch handling of any node from scripts: the node touch functions, the
// script touch records and their dispatcher, driven by touches injected
// through the real view and event dispatcher; and cc.LuaLoadChunksFromZIP.

#include <minizip/zip.h>

#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Touch.h"
#include "script/touch/LuaEventNode.h"
#include "script/touch/LuaTouchEventManager.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

// The node dispatcher records (node, event id, name, phase, points or x)
// and answers answers[node] (true when unset).
constexpr char kNodeDispatcher[] = R"lua(
answers = {}
function cc.Node.EventDispatcher(node, id, e)
    local who = names[node] or "?"
    local where = e.points and "" or (" " .. e.x .. "," .. e.y)
    record(who .. " " .. id .. " " .. e.name .. " " .. e.phase .. where)
    if onEvent then onEvent(who, e) end
    local a = answers[who]
    if a == nil then return true end
    return a
end
)lua";

class ScriptTouchNodesTest : public ManualCallsTest
{
protected:
    void SetUp() override
    {
        ManualCallsTest::SetUp();
        ASSERT_EQ(run(kNodeDispatcher), "");
    }
    void TearDown() override
    {
        run("onEvent = nil cc.Node.EventDispatcher = nil");
        for (Node* node : placed)
            node->removeFromParent();
        placed.clear();
        ManualCallsTest::TearDown();
        EXPECT_EQ(LuaTouchEventManager::current(), nullptr) << "a test left touch-enabled nodes";
    }

    // A 100x100 node at (x, y) under `parent` (the scene by default) with
    // the local z order, a Lua global of that name.
    Node* place(const char* name, float x, float y, int z, Node* parent = nullptr)
    {
        Node* node = newNode(name);
        node->setContentSize(Size(100, 100));
        node->setPosition(x, y);
        (parent ? parent : static_cast<Node*>(scene))->addChild(node, z);
        if (parent == nullptr)
            placed.push_back(node);
        return node;
    }
    void tap(float x, float y)
    {
        began({{x, y, 0}});
        ended({{x, y, 0}});
    }

    std::vector<Node*> placed;
};

TEST_F(ScriptTouchNodesTest, NodeTouchFunctionsAskWithoutCreatingAndSetWithDefaults)
{
    newNode("node");
    struct Row
    {
        const char* code;
        const char* result;
    };
    const std::vector<Row> rows = {
        {"return node:isTouchEnabled(), node:isTouchSwallowEnabled(), node:isTouchCaptureEnabled(), "
         "node:getTouchMode()",
         "false, false, false, 1"},
        {"node:setTouchEnabled(false) node:removeTouchEvent() return node:getTouchMode()", "1"},
        {"node:setTouchSwallowEnabled(false) return node:isTouchEnabled(), node:isTouchSwallowEnabled(), "
         "node:isTouchCaptureEnabled()",
         "false, false, true"},
        {"node:setTouchMode(0.9) local a = node:getTouchMode() node:setTouchMode(3) local b = node:getTouchMode() "
         "node:setTouchMode() return a, b, node:getTouchMode()",
         "0, 3, 0"},
        {"node:removeTouchEvent() return node:isTouchSwallowEnabled(), node:getTouchMode()", "false, 1"},
        {"node:setContentSize({width = 10, height = 20}) return node:getCascadeBoundingBox()",
         "{height=20,width=10,x=0,y=0}"},
        {"return node:getCascadeBoundingBox(1)", ""},
        {"cc.Node.setTouchEnabled(nil, true) return cc.Node.isTouchEnabled(nil)", "false"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.code), row.result) << row.code;
    EXPECT_EQ(LuaTouchEventManager::current(), nullptr);
    // The null node's record: removing it lets the registry go.
    run("cc.Node.removeTouchEvent(nil)");
}

TEST_F(ScriptTouchNodesTest, TheUpperSwallowingNodeAloneBecomesTheTarget)
{
    place("lower", 0, 0, 1);
    place("upper", 50, 50, 2);
    run("lower:setTouchEnabled(true) upper:setTouchEnabled(true)");
    tap(60, 60);
    EXPECT_EQ(calls(), (Calls{"\"upper 3 began capturing 60,60\"", "\"upper 2 began targeting 60,60\"",
                              "\"upper 3 ended capturing 60,60\"", "\"upper 2 ended targeting 60,60\""}));
    run("upper:setTouchSwallowEnabled(false)");
    began({{60, 60, 0}});
    EXPECT_EQ(calls(), (Calls{"\"upper 3 began capturing 60,60\"", "\"upper 2 began targeting 60,60\"",
                              "\"lower 3 began capturing 60,60\"", "\"lower 2 began targeting 60,60\""}));
    ASSERT_NE(LuaTouchEventManager::current(), nullptr);
    EXPECT_EQ(LuaTouchEventManager::current()->getTouchingTargets().size(), 2);
    cancelled({{60, 60, 0}});
    EXPECT_EQ(calls().size(), 4u);
    run("lower:removeTouchEvent() upper:removeTouchEvent()");
}

TEST_F(ScriptTouchNodesTest, AncestorsCaptureFirstAndCanVetoOrHideTheTarget)
{
    Node* parent = place("parent", 0, 0, 1);
    place("child", 10, 10, 0, parent);
    run("parent:setTouchEnabled(true) child:setTouchEnabled(true) answers.parent = false");
    began({{20, 20, 0}});
    // The parent's veto stops the child; the parent itself is tried next
    // and vetoes its own capture too.
    EXPECT_EQ(calls(), (Calls{"\"parent 3 began capturing 20,20\"", "\"parent 3 began capturing 20,20\""}));
    ended({{20, 20, 0}});
    run("answers.parent = nil parent:setTouchCaptureEnabled(false)");
    tap(20, 20);
    EXPECT_EQ(calls(), Calls{});
    run("parent:setTouchCaptureEnabled(true) parent:setVisible(false)");
    tap(20, 20);
    EXPECT_EQ(calls(), Calls{});
    run("parent:setVisible(true) answers.parent = 2");
    began({{20, 20, 0}});
    EXPECT_EQ(calls(), (Calls{"\"parent 3 began capturing 20,20\"", "\"parent 3 began capturing 20,20\""}));
    ended({{20, 20, 0}});
    run("answers.parent = '1'");
    began({{20, 20, 0}});
    EXPECT_EQ(calls(), (Calls{"\"parent 3 began capturing 20,20\"", "\"child 3 began capturing 20,20\"",
                              "\"child 2 began targeting 20,20\""}));
    ended({{20, 20, 0}});
    calls();
    run("child:removeTouchEvent() parent:removeTouchEvent()");
}

TEST_F(ScriptTouchNodesTest, ASecondFingerIsAddedForAllAtOnceAndUnseenByOneByOne)
{
    place("single", 0, 0, 1);
    place("multi", 200, 0, 1);
    run("multi:setTouchMode(0) single:setTouchEnabled(true) multi:setTouchEnabled(true) "
        "single:setTouchSwallowEnabled(false) multi:setTouchSwallowEnabled(false)");
    began({{10, 10, 0}, {210, 10, 1}});
    // multi joined the scene later: drawn on top, tried first.
    EXPECT_EQ(calls(), (Calls{"\"multi 3 began capturing\"", "\"multi 2 began targeting\"",
                              "\"single 3 began capturing 10,10\"", "\"single 2 began targeting 10,10\""}));
    began({{20, 20, 2}});
    EXPECT_EQ(calls(), (Calls{"\"multi 3 added capturing\"", "\"multi 2 added targeting\""}));
    ended({{20, 20, 2}});
    EXPECT_EQ(calls(), (Calls{"\"multi 3 removed capturing\"", "\"multi 2 removed targeting\""}));
    ended({{10, 10, 0}});
    EXPECT_EQ(calls(), (Calls{"\"multi 3 removed capturing\"", "\"multi 2 removed targeting\"",
                              "\"single 3 ended capturing 10,10\"", "\"single 2 ended targeting 10,10\""}));
    ended({{210, 10, 1}});
    EXPECT_EQ(calls(), (Calls{"\"multi 3 ended capturing\"", "\"multi 2 ended targeting\""}));
    run("single:removeTouchEvent() multi:removeTouchEvent()");
}

TEST_F(ScriptTouchNodesTest, EventTablesHoldExactlyTheirKeys)
{
    place("single", 0, 0, 1);
    run("keys = {} onEvent = function(who, e) local k = {} for key in pairs(e) do k[#k + 1] = key end "
        "table.sort(k) keys[#keys + 1] = table.concat(k, ',') "
        "if e.points then for id, p in pairs(e.points) do keys[#keys + 1] = id .. '=' .. p.id end end end "
        "single:setTouchEnabled(true)");
    tap(5, 5);
    EXPECT_EQ(run("return keys[1]"), "\"mode,name,phase,prevX,prevY,x,y\"");
    run("keys = {} single:setTouchMode(0)");
    tap(5, 5);
    EXPECT_EQ(run("return keys[1], keys[2]"), "\"mode,name,phase,points\", \"0=0\"");
    calls();
    run("single:removeTouchEvent()");
}

// Handlers that disable touch (on the last node, on themselves) or remove
// their node mid-sequence: no call reaches a gone node (a removed one hears
// its cancel, held until then) and the dispatcher waits for its own callback
// to return before it goes.
TEST_F(ScriptTouchNodesTest, HandlersMayDisableTheLastNodeOrDestroyTheirNode)
{
    place("only", 0, 0, 1);
    run("only:setTouchEnabled(true) "
        "onEvent = function(who, e) if e.phase == 'targeting' then only:setTouchEnabled(false) end end");
    began({{5, 5, 0}});
    EXPECT_EQ(LuaTouchEventManager::current(), nullptr);
    ended({{5, 5, 0}});
    EXPECT_EQ(calls().size(), 2u);

    run("onEvent = function(who, e) if e.name == 'moved' then only:setTouchEnabled(false) end end "
        "only:setTouchEnabled(true)");
    began({{5, 5, 0}});
    moved({{6, 6, 0}});
    EXPECT_EQ(LuaTouchEventManager::current(), nullptr);
    moved({{7, 7, 0}});
    ended({{7, 7, 0}});
    EXPECT_EQ(calls().size(), 4u); // began and the first moved, both phases

    // A node only the scene and Lua hold.
    run("doomed = cc.Node:create() names[doomed] = 'doomed' doomed:setContentSize({width = 100, height = 100}) "
        "onEvent = nil doomed:setTouchEnabled(true)");
    Node* doomed = global<Node>("doomed");
    scene->addChild(doomed, 2);
    PoolManager::getInstance()->getCurrentPool()->clear();
    began({{5, 5, 0}});
    doomed->removeFromParent();
    run("doomed = nil collectgarbage() collectgarbage()");
    moved({{6, 6, 0}});
    ended({{6, 6, 0}});
    // Held while touched, it hears its touch cancelled at the next step,
    // then nothing; let go, it goes with its record and the dispatcher.
    EXPECT_EQ(calls(), (Calls{"\"doomed 3 began capturing 5,5\"", "\"doomed 2 began targeting 5,5\"",
                              "\"doomed 3 cancelled capturing 6,6\"", "\"doomed 2 cancelled targeting 6,6\""}));
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(LuaTouchEventManager::current(), nullptr);
    EXPECT_EQ(run("return only:isTouchEnabled()"), "false");
    run("only:removeTouchEvent()");
}

TEST_F(ScriptTouchNodesTest, WithoutARunningSceneNodesAreTriedInTheirListOrder)
{
    // A director that runs no scene, and two running nodes outside any.
    Director::destroyInstance();
    director = Director::getInstance();
    view = GLViewImpl::createWithRect("test", Rect(0, 0, 480, 320));
    director->setOpenGLView(view);
    ASSERT_EQ(director->getRunningScene(), nullptr);
    Node* first = newNode("first");
    Node* second = newNode("second");
    for (Node* node : {first, second}) {
        node->setContentSize(Size(100, 100));
        node->onEnter();
    }
    second->setLocalZOrder(5);
    run("first:setTouchEnabled(true) second:setTouchEnabled(true)");
    tap(10, 10);
    EXPECT_EQ(calls(), (Calls{"\"first 3 began capturing 10,10\"", "\"first 2 began targeting 10,10\"",
                              "\"first 3 ended capturing 10,10\"", "\"first 2 ended targeting 10,10\""}));
    run("first:removeTouchEvent() second:removeTouchEvent()");
    for (Node* node : {first, second})
        node->onExit();
}

// The drawing order decides: global z order first, then the tree walk with
// children of negative local z before their parent.
TEST_F(ScriptTouchNodesTest, NodesAreTriedTopmostFirst)
{
    Node* a = place("a", 0, 0, 1);
    place("b", 0, 0, 2);
    place("under", 0, 0, -1, a);
    Node* front = place("front", 0, 0, 0);
    front->setGlobalZOrder(10);
    run("a:setTouchEnabled(true) b:setTouchEnabled(true) under:setTouchEnabled(true) front:setTouchEnabled(true)");
    LuaTouchEventManager* manager = LuaTouchEventManager::current();
    ASSERT_NE(manager, nullptr);
    Vector<LuaEventNode*> nodes = manager->getTouchNodes();
    manager->sortTouchNodes(nodes);
    std::string order;
    lua_settop(L, 0);
    for (LuaEventNode* node : nodes) {
        object_to_luaval(L, "cc.Node", node->getAttachedNode());
        lua_setglobal(L, "probe");
        order += run("return names[probe]") + " ";
    }
    EXPECT_EQ(order, "\"front\" \"b\" \"a\" \"under\" ");
    run("probe = nil a:removeTouchEvent() b:removeTouchEvent() under:removeTouchEvent() front:removeTouchEvent()");
}

// A node scripts never received has no userdata to hand over: no call, and
// the answers of a call that did not happen.
TEST_F(ScriptTouchNodesTest, ARecordOfANodeScriptsNeverSawAnswersWithoutCalling)
{
    Node* node = Node::create();
    LuaEventNode* record = LuaEventNode::create(node);
    Touch touch;
    touch.setTouchInfo(0, 1, 1);
    EXPECT_FALSE(record->captureTouchBegan(&touch, nullptr));
    EXPECT_FALSE(record->captureTouchMoved(&touch, nullptr));
    EXPECT_EQ(record->captureTouchEnded(&touch, nullptr), 0);
    EXPECT_TRUE(record->targetTouchBegan(&touch, nullptr));
    EXPECT_EQ(record->targetTouchesAdded({&touch}, nullptr), 0);
    EXPECT_EQ(record->dispatchScriptTouch(4, &touch, 1), 0);
    EXPECT_EQ(calls(), Calls{});
}

// A mode other than 0 and 1 is one by one: its own touch, single-touch tables.
TEST_F(ScriptTouchNodesTest, AnUnknownTouchModeActsOneByOne)
{
    place("odd", 0, 0, 1);
    run("odd:setTouchMode(7) odd:setTouchEnabled(true)");
    began({{5, 5, 0}});
    began({{6, 6, 1}});
    ended({{6, 6, 1}});
    moved({{8, 8, 0}});
    ended({{8, 8, 0}});
    EXPECT_EQ(calls(), (Calls{"\"odd 3 began capturing 5,5\"", "\"odd 2 began targeting 5,5\"",
                              "\"odd 3 moved capturing 8,8\"", "\"odd 2 moved targeting 8,8\"",
                              "\"odd 3 ended capturing 8,8\"", "\"odd 2 ended targeting 8,8\""}));
    run("odd:removeTouchEvent()");
}

TEST_F(ScriptTouchNodesTest, ChunksFromAZipArchiveGoToPackagePreload)
{
    TempDir dir;
    const std::string path = dir.file("chunks.zip");
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::string chunk = "return 42";
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip(zip, "game/rules.lua", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    EXPECT_EQ(run("return cc.LuaLoadChunksFromZIP('" + path + "'), package.preload['game.rules']()"), "true, 42");
    EXPECT_EQ(run("return cc.LuaLoadChunksFromZIP('" + dir.file("missing.zip") + "')"), "false");
    EXPECT_EQ(run("return cc.LuaLoadChunksFromZIP()"), "");
    run("package.preload['game.rules'] = nil");
}

} // namespace
} // namespace bindingtest
