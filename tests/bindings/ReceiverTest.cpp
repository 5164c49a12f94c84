// A member binding refuses every receiver that is not a live object of its
// class (or a derived one) with an error naming the binding, and hands back
// its receiver from C values when the engine call ran Lua that emptied the
// stack. Run under AddressSanitizer these calls must stay clean.

#include "script/ScriptHandlerMgr.h"
#include "support/LogCapture.h"
#include "World.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

class ReceiverTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        world = makeWorld();
    }
    void TearDown() override { dropWorld(world); }

    // A node whose engine object is gone, left behind as the global `dead`.
    void makeDeadNode()
    {
        Node* doomed = Node::create();
        doomed->retain();
        object_to_luaval(L, "cc.Node", doomed);
        lua_setglobal(L, "dead");
        globals.emplace_back("dead");
        PoolManager::getInstance()->getCurrentPool()->clear();
        doomed->release(); // destroyed: its userdata now boxes null
    }

    World world{};
};

TEST_F(ReceiverTest, ReceiversThatAreNoLiveObjectOfTheClassRaiseTheBindingsError)
{
    makeDeadNode();
    const std::vector<std::string> notObjects = {"nil", "5", "'node'", "{}", "io.stdout", "dead", "cc.Node"};
    std::vector<std::string> notNodes = notObjects;
    notNodes.insert(notNodes.end(), {"touch", "comp"});
    const struct
    {
        std::string call; // Lua function; the receiver goes first
        std::string rest; // the other arguments
        std::string cName;
        const std::vector<std::string>& receivers;
    } calls[] = {
        {"cc.Node.setPositionX", ", 5", "lua_cocos2dx_Node_setPositionX", notNodes},
        {"cc.Node.getPositionX", "", "lua_cocos2dx_Node_getPositionX", notNodes},
        {"cc.Node.addChild", ", child", "lua_cocos2dx_Node_addChild", notNodes},
        {"cc.Node.setPosition", ", 1, 2", "lua_cocos2dx_Node_setPosition", notNodes},
        {"cc.Node.getChildren", "", "lua_cocos2dx_Node_getChildren", notNodes},
        {"cc.Ref.getReferenceCount", "", "lua_cocos2dx_Ref_getReferenceCount", notObjects},
    };
    for (const auto& call : calls) {
        for (const std::string& receiver : call.receivers) {
            const std::string code = "return " + call.call + "(" + receiver + call.rest + ")";
            EXPECT_EQ(run(code), "error: invalid 'cobj' in function '" + call.cName + "'") << code;
        }
    }
    EXPECT_EQ(run("return node.setPositionX()"), "error: invalid 'cobj' in function 'lua_cocos2dx_Node_setPositionX'");
    EXPECT_EQ(world.child->getParent(), nullptr);
}

TEST_F(ReceiverTest, DerivedAndTableInstanceReceiversAreAccepted)
{
    EXPECT_EQ(run("return cc.Node.setPositionX(scene, 5), cc.Ref.getReferenceCount(scene) > 0"), "scene, true");
    EXPECT_EQ(world.scene->getPositionX(), 5);
    EXPECT_EQ(run("local t = {['.c_instance'] = node} return cc.Node.getTag(t)"), "-1");
}

// One call site that sees nodes of several classes, then a foreign or a
// destroyed receiver: each receiver is judged by its own class, not by the
// classes the call saw before.
TEST_F(ReceiverTest, OneCallSiteJudgesEveryReceiverByItsOwnClass)
{
    makeDeadNode();
    run("function setAll(receivers) local n = 0 for i = 1, 300 do "
        "cc.Node.setPositionX(receivers[i % #receivers + 1], i) n = n + 1 end return n end");
    EXPECT_EQ(run("return setAll({node, scene, child})"), "300");
    EXPECT_EQ(world.node->getPositionX(), 300); // receivers[i % 3 + 1]: node takes i = 300
    EXPECT_EQ(world.scene->getPositionX(), 298);
    for (const char* stranger : {"touch", "comp", "dead"}) {
        const std::string code = std::string("return setAll({node, scene, ") + stranger + "})";
        EXPECT_EQ(run(code), "error: invalid 'cobj' in function 'lua_cocos2dx_Node_setPositionX'") << code;
    }
}

// Registers the Lua function as the node's script handler for its life-cycle events.
void onNodeEvents(lua_State* L, Node* node, const char* function)
{
    luaL_dostring(L, (std::string("return ") + function).c_str());
    const int handler = refid_ref_function(L, -1);
    lua_settop(L, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(node, handler, handler_type::NODE);
}

TEST_F(ReceiverTest, ReceiverComesBackAfterTheEngineCallRanLua)
{
    run("events = {}");
    onNodeEvents(L, world.child, "function(event) events[#events + 1] = event end");
    world.node->onEnter();
    // child's "enter" runs Lua, which empties the stack of the call.
    EXPECT_EQ(run("return node:addChild(child), #events"), "node, 1");
    EXPECT_EQ(run("return node:removeChild(child), #events > 1"), "node, true"); // exit, cleanup
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(world.child);
}

TEST_F(ReceiverTest, ReceiverDestroyedByTheEngineCallComesBackAsNil)
{
    Node* parent = Node::create();
    Node* doomed = Node::create();
    parent->addChild(doomed);
    parent->onEnter();
    object_to_luaval(L, "cc.Node", doomed);
    lua_setglobal(L, "doomed");
    globals.emplace_back("doomed");
    parent->retain();
    PoolManager::getInstance()->getCurrentPool()->clear(); // the parent alone owns it now
    onNodeEvents(L, doomed, "function(event) end");

    EXPECT_EQ(run("return doomed:removeFromParent()"), "nil");
    EXPECT_EQ(run("return doomed:getTag()"), "error: invalid 'cobj' in function 'lua_cocos2dx_Node_getTag'");
    parent->onExit();
    parent->release();
}

} // namespace
} // namespace bindingtest
