// Node life-cycle handlers, update and scheduler entries, call-func actions
// with their values and clones, and child enumeration, driven through the
// real director.

#include <algorithm>
#include <string>
#include <vector>

#include "ManualFixtureCalls.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/base/Scheduler.h"
#include "script/LuaCallFunc.h"

using namespace cocos2d;

namespace bindingtest {
namespace {

using ScriptHandlersTest = ManualCallsTest;

// Drives Lua callbacks through real nodes, actions and the scheduler, and checks when they run,
// with which arguments and how long they are kept alive. The scripts pass their arguments to
// record, which logs them as text; calls() returns the entries logged since it was last read, so
// every check starts from an empty list. The lifetime tests put a value in a weak table, drop the
// other references, collect garbage and clear the autorelease pool where an action has to go.
// Whatever the table still holds after that is being kept by an action.
TEST_F(ScriptHandlersTest, ASecondNodeHandlerReplacesTheFirst)
{
    Node* node = newNode("node");
    run("node:registerScriptHandler(function(e) record('first', e) end) "
        "node:registerScriptHandler(function(e) record('second', e) end)");
    // The scene is already running, so addChild enters the node at once and both events arrive
    // without a frame being drawn.
    scene->addChild(node);
    EXPECT_EQ(calls(), (Calls{"\"second\", \"enter\"", "\"second\", \"enterTransitionFinish\""}));
    run("node:unregisterScriptHandler()");
    // Leaving the scene would raise the exit events, but with the handler gone nothing is logged.
    node->removeFromParent();
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(run("return node:unregisterScriptHandler(1)"),
              "error: cc.Node:unregisterScriptHandler has wrong number of arguments: 1, was expecting 0\n");
}

// At this depth, a walk that used one stack frame per level could overflow the stack while
// entering, leaving or freeing the nodes.
TEST_F(ScriptHandlersTest, AChainOf100000NodesMadeInLuaIsEnteredLeftAndFreed)
{
    Node* stage = newNode("stage");
    scene->addChild(stage);
    // The chain is built detached, top being node 1 and the loop adding nodes 2 to 100000, so a
    // single addChild has to enter all of them. Only the deepest node has a handler, and its
    // events show that the walk got to the bottom.
    EXPECT_EQ(run("local top = cc.Node:create() local node = top "
                  "for i = 2, 100000 do local child = cc.Node:create() node:addChild(child) node = child end "
                  "node:registerScriptHandler(function(e) record('deepest', e) end) "
                  "deepest = node stage:addChild(top) return node:isRunning(), top:isRunning()"),
              "true, true");
    globals.emplace_back("deepest");
    EXPECT_EQ(calls(), (Calls{"\"deepest\", \"enter\"", "\"deepest\", \"enterTransitionFinish\""}));
    // Drawing stops at its depth bound instead of overflowing the stack.
    frame();
    frame();
    // The deepest node and one half way down are held here to see the chain above them freed.
    Node* deepest = global<Node>("deepest");
    ASSERT_NE(deepest, nullptr);
    Node* middle = deepest;
    // Going 50000 parents up from node 100000 ends at node 50000, the middle of the chain.
    for (int i = 0; i < 50000; ++i)
        middle = middle->getParent();
    // These two references belong to the test and must be released by it. They are the ones the
    // counts of 1 below refer to.
    deepest->retain();
    middle->retain();

    run("stage:removeAllChildren()");
    EXPECT_EQ(calls(), (Calls{"\"deepest\", \"exitTransitionStart\"", "\"deepest\", \"exit\"",
                              "\"deepest\", \"cleanup\""}));
    EXPECT_FALSE(deepest->isRunning());
    // The Lua global and the autorelease pool can both still hold nodes after the removal, so both
    // are emptied before the counts are read.
    run("deepest = nil collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    // A null parent shows that node 49999 above it is gone, and the count of 1 that nothing but
    // the test holds this one.
    EXPECT_EQ(middle->getParent(), nullptr);
    EXPECT_EQ(middle->getReferenceCount(), 1u);
    // Frees the middle node and, in a cascade, the 49999 nodes between it and the deepest, which
    // is left without a parent and held by the test alone.
    middle->release();
    EXPECT_EQ(deepest->getParent(), nullptr);
    EXPECT_EQ(deepest->getReferenceCount(), 1u);
    deepest->release();
}

// A second argument that is not a table is dropped: 'text' never shows up in the log. A table
// comes after the target on the first run and is missing from the second.
TEST_F(ScriptHandlersTest, CallFuncPassesATableValueOnItsFirstRunOnly)
{
    Node* target = newNode("target");
    struct Row
    {
        // Lua source pasted right after record, with its leading comma; the third row becomes
        // cc.CallFunc:create(record, {n = 1}).
        const char* value;
        Calls firstThenSecond;
    };
    const std::vector<Row> rows = {
        {"", {"target", "target"}},
        {", 'text'", {"target", "target"}},
        {", {n = 1}", {"target, {n=1}", "target"}},
    };
    for (const Row& row : rows) {
        run(std::string("cf = cc.CallFunc:create(record") + row.value + ")");
        auto* action = global<LuaCallFunc>("cf");
        ASSERT_NE(action, nullptr) << row.value;
        // Sets the target that execute passes to the function. Calling execute directly, without
        // the action manager, allows two runs of the same action.
        action->startWithTarget(target);
        action->execute();
        action->execute();
        EXPECT_EQ(calls(), row.firstThenSecond) << row.value;
    }
    run("cf = cc.CallFunc:create(record)");
    // Without startWithTarget there is no target, and the function receives nil.
    global<LuaCallFunc>("cf")->execute();
    EXPECT_EQ(calls(), Calls{"nil"});
    EXPECT_EQ(run("return tolua.type(cc.CallFunc:create(record))"), "\"cc.CallFunc\"");
    EXPECT_EQ(run("local n = cc.Node:create() local cf = cc.CallFunc:create(record) cf:setTag(7) n:runAction(cf) "
                  "local back = n:getActionByTag(7) return tolua.type(back), back == cf"),
              "\"cc.CallFunc\", true")
        << "read back from the engine, the action keeps its class";
    EXPECT_EQ(run("return cc.CallFunc:create()"),
              "error: cc.CallFunc:create has wrong number of arguments: 0, was expecting 1\n");
}

// Given in a coroutine that is gone by the run, the value reaches the
// function once and is let go right then, while the action lives on.
TEST_F(ScriptHandlersTest, CallFuncLetsItsValueGoAtItsFirstRun)
{
    Node* target = newNode("target");
    globals.insert(globals.end(), {"weak", "cf"});
    // The table is a local of the coroutine, and the weak table does not keep it alive. Once co is
    // nil and collected, the action is the one holder left.
    run("weak = setmetatable({}, {__mode = 'v'}) "
        "local co = coroutine.create(function() local v = {n = 2} weak.value = v cf = cc.CallFunc:create(record, v) end) "
        "assert(coroutine.resume(co)) co = nil collectgarbage()");
    auto* action = global<LuaCallFunc>("cf");
    ASSERT_NE(action, nullptr);
    action->startWithTarget(target);
    // Still present after a collection and before any run, so the action is what keeps it.
    EXPECT_EQ(run("collectgarbage() return weak.value ~= nil"), "true");
    action->execute();
    // The first run has let the table go although cf is still alive. The log holds its text, not
    // the table itself.
    EXPECT_EQ(run("collectgarbage() collectgarbage() return weak.value"), "nil");
    action->execute();
    EXPECT_EQ(calls(), (Calls{"target, {n=2}", "target"}));
}

// The value and the handler go with the action, run or not; a clone keeps
// working after the original is gone and releases its own handler.
TEST_F(ScriptHandlersTest, CallFuncValuesAndClonesAreReleasedWithTheirActions)
{
    run("weak = setmetatable({}, {__mode = 'v'}) "
        "do local v, f = {}, function(t) record('clone ran') end "
        "weak.value, weak.f = v, f "
        "cc.CallFunc:create(f, v) end collectgarbage()");
    // The action was never run, and the pool may still own it after Lua has let go. Clearing the
    // pool destroys it, and its value and function go with it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(run("collectgarbage() collectgarbage() return weak.value, weak.f"), "nil, nil");

    run("do local f = function(t) record('clone ran') end weak.f = f cf = cc.CallFunc:create(f) end");
    auto* original = global<LuaCallFunc>("cf");
    LuaCallFunc* clone = original->clone();
    ASSERT_NE(clone, nullptr);
    // Needed because the pool is cleared below, which would otherwise take the clone along with
    // the original.
    clone->retain();
    run("cf = nil collectgarbage() collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    clone->execute();
    EXPECT_EQ(calls(), Calls{"\"clone ran\""});
    // The original is gone by now, so the function is alive through the clone's own handler;
    // releasing the clone frees it.
    EXPECT_EQ(run("collectgarbage() return weak.f ~= nil"), "true");
    clone->release();
    EXPECT_EQ(run("collectgarbage() collectgarbage() return weak.f"), "nil");
}

TEST_F(ScriptHandlersTest, EnumerateChildrenCallsForEachMatchUntilTrueAndReturnsTheNode)
{
    Node* node = newNode("node");
    for (int i = 0; i < 3; ++i) {
        Node* child = Node::create();
        child->setName("x");
        child->setTag(i);
        node->addChild(child);
    }
    // A callback that returns nothing does not stop the walk, so all three children are counted,
    // and the result is the node itself.
    EXPECT_EQ(run("local n = 0 local r = node:enumerateChildren('x', function(c) n = n + 1 end) return r, n"),
              "node, 3");
    // The callback returns true once two tags are stored, so the child with tag 2 is not visited.
    EXPECT_EQ(run("local tags = {} node:enumerateChildren('x', function(c) tags[#tags + 1] = c:getTag() "
                  "return #tags == 2 end) return tags"),
              "{0,1}");
    EXPECT_EQ(run("return node:enumerateChildren('nobody', print)"), "node");
}

TEST_F(ScriptHandlersTest, SchedulerEntriesAndUpdatesRunEachFrameUntilStopped)
{
    share("scheduler", director->getScheduler(), "cc.Scheduler");
    Node* node = newNode("node");
    scene->addChild(node);
    // An interval of 0 asks for a call every frame, and the final false means not paused. The
    // returned number is what unscheduleScriptEntry takes later.
    EXPECT_EQ(run("entry = scheduler:scheduleScriptFunc(function(dt) record('entry') end, 0, false) "
                  "return type(entry)"),
              "\"number\"");
    run("node:scheduleUpdateWithPriorityLua(function(dt) record('update') end, 0)");
    // 'soon' is not a number, so this handler is not installed and the update registered before it
    // stays in place.
    run("node:scheduleUpdateWithPriorityLua(function(dt) record('never') end, 'soon')");
    for (int i = 0; i < 3; ++i)
        frame();
    Calls seen = calls();
    // In cocos2d-x a timer's first tick only starts its clock, so three frames may give just two
    // calls. The node's update has no such delay and must run exactly three times.
    EXPECT_GE(std::count(seen.begin(), seen.end(), "\"entry\""), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "\"update\""), 3);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "\"never\""), 0);
    run("scheduler:unscheduleScriptEntry(entry) node:unscheduleUpdate()");
    frame();
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(run("return scheduler:scheduleScriptFunc(print, 0)"),
              "error: cc.Scheduler:scheduleScriptFunc has wrong number of arguments: 2, was expecting 3\n");
    node->removeFromParent();
}

} // namespace
} // namespace bindingtest
