// Calls that go over a whole subtree, made from Lua on chains 100,000 deep:
// each walks without recursion, in time that grows with the tree, and a walk
// that runs the game's callbacks hands them only nodes still in the tree.
// (The widget walks of ccui are in UiContainersTest.)

#include <string>

#include "ManualFixtureCalls.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

using DeepTreeWalksTest = ManualCallsTest;

// Makes `top` and `deepest`: a chain of `depth` nodes, each made by `make`
// and placed by `add` (a method name), the deepest named "deepest".
std::string chain(const char* make, const char* add, int depth)
{
    return std::string("top = ") + make + " local node = top for i = 2, " + std::to_string(depth) +
           " do local child = " + make + " node:" + add + "(child) node = child end "
           "node:setName('deepest') node:setTag(77) deepest = node ";
}

TEST_F(DeepTreeWalksTest, ListenersOfAWholeChainArePausedResumedAndRemoved)
{
    Node* stage = newNode("stage");
    scene->addChild(stage);
    ASSERT_EQ(run(chain("cc.Node:create()", "addChild", 100000) +
                  "stage:addChild(top) "
                  "dispatcher = cc.Director:getInstance():getEventDispatcher() "
                  "heard = 0 "
                  "dispatcher:addEventListenerWithSceneGraphPriority("
                  "  cc.EventListenerCustom:create('ping', function() heard = heard + 1 end), deepest) "
                  "function ping() dispatcher:dispatchEvent(cc.EventCustom:new('ping')) return heard end "
                  "return ping()"),
              "1");
    EXPECT_EQ(run("dispatcher:pauseEventListenersForTarget(top, true) return ping()"), "1");
    EXPECT_EQ(run("dispatcher:resumeEventListenersForTarget(top, true) return ping()"), "2");
    EXPECT_EQ(run("dispatcher:removeEventListenersForTarget(top, true) return ping()"), "2");
    run("stage:removeAllChildren() top, deepest = nil, nil");
}

TEST_F(DeepTreeWalksTest, ACameraMaskReachesTheBottomOfEveryKindOfChain)
{
    struct Row
    {
        const char* make;
        const char* add;
    };
    const Row rows[] = {
        {"cc.Node:create()", "addChild"},
        {"cc.ProtectedNode:create()", "addProtectedChild"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.make);
        EXPECT_EQ(run(chain(row.make, row.add, 100000) +
                      "top:setCameraMask(4, true) local deep = deepest:getCameraMask() "
                      "top:setCameraMask(8, false) "
                      "return deep, top:getCameraMask(), deepest:getCameraMask()"),
                  "4, 8, 4");
        run("top, deepest = nil, nil collectgarbage()");
    }
}

TEST_F(DeepTreeWalksTest, EnumerateChildrenHandsOnlyNodesStillBelowTheNode)
{
    newNode("node");
    struct Row
    {
        const char* name;
        const char* pattern;
        const char* script; // the callback's body; `c` is the node handed
        const char* handed;
    };
    // node: a, b, c, each with children a1 a2, b1 b2, c1 c2 (all named "x"
    // and tagged by their place).
    const Row rows[] = {
        {"siblings removed by the first", "x", "node:removeAllChildren()", "{1}"},
        {"a later sibling removed", "x", "if c:getTag() == 1 then node:getChildByTag(3):removeFromParent() end", "{1,2}"},
        {"the level's own node removed in the subtree walk", "//x",
         "if c:getTag() == 11 then node:getChildByTag(1):removeFromParent() end", "{1,11,2,21,22,3,31,32}"},
        {"a child moved elsewhere", "//x",
         "if c:getTag() == 1 then local moved = node:getChildByTag(2):getChildByTag(21) moved:removeFromParent() "
         "other:addChild(moved) node:getChildByTag(2):removeFromParent() end",
         "{1,11,12,3,31,32}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        run("node:removeAllChildren() other = cc.Node:create() "
            "for i = 1, 3 do local c = cc.Node:create() c:setName('x') c:setTag(i) node:addChild(c) "
            "  for j = 1, 2 do local g = cc.Node:create() g:setName('x') g:setTag(i * 10 + j) c:addChild(g) end "
            "end");
        EXPECT_EQ(run(std::string("local handed = {} node:enumerateChildren('") + row.pattern +
                      "', function(c) handed[#handed + 1] = c:getTag() " + row.script +
                      " end) return handed"),
                  row.handed);
    }
    run("other = nil");
}

} // namespace
} // namespace bindingtest
