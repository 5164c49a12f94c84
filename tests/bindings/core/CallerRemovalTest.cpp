// Script handlers that remove the node whose update, action, child walk or
// focus change called them: the program goes on, the removed node is freed
// once the call that reached the handler is over, and a node beside it
// still runs.

#include <string>

#include "../ui/UiFixture.h"

namespace bindingtest {
namespace {

// `target` is a node of the scene held by the tree alone once a frame has
// run; `remove(node)` takes it out of the tree and drops every Lua reference
// to it. `other` is a node beside it that counts its updates.
const char* const kStage = R"lua(
    log = {}
    function note(text) log[#log + 1] = text end
    function remove(node)
        node:removeFromParent()
        target = nil
        removed = true
        collectgarbage()
    end
    otherUpdates = 0
    other = cc.Node:create()
    scene:addChild(other)
    other:scheduleUpdateWithPriorityLua(function() otherUpdates = otherUpdates + 1 end, 0)
    other = nil
)lua";

struct RemovalCase
{
    const char* name;
    const char* build;  // makes `target` (and what it needs) in the scene
    const char* arm;    // after a frame: files the handler that calls remove(target)
    const char* heard;  // the log, joined by spaces
};

void PrintTo(const RemovalCase& c, std::ostream* out)
{
    *out << c.name;
}

class CallerRemovalTest : public UiBindingTest, public ::testing::WithParamInterface<RemovalCase>
{
protected:
    void SetUp() override
    {
        UiBindingTest::SetUp();
        globals.insert(globals.end(), {"log", "note", "remove", "removed", "otherUpdates", "other", "target", "gone",
                                       "row", "w1", "w2", "result"});
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            director->mainLoop(1.0f / 60);
    }
};

TEST_P(CallerRemovalTest, HandlerRemovingItsCallerKeepsTheProgramAliveAndFreesTheNodeAfterwards)
{
    const RemovalCase& c = GetParam();
    ASSERT_EQ(run(kStage), "");
    ASSERT_EQ(run(c.build), "");
    frames(1); // the tree alone holds the nodes now
    ASSERT_EQ(run("gone = setmetatable({target}, {__mode = 'v'})"), "");
    ASSERT_EQ(run(c.arm), "");
    frames(3);
    EXPECT_EQ(run("collectgarbage() return removed, gone[1] == nil or tolua.isnull(gone[1])"), "true, true");
    EXPECT_EQ(run("return table.concat(log, ' ')"), c.heard);
    const std::string before = run("return otherUpdates");
    frames(1);
    EXPECT_NE(run("return otherUpdates"), before) << "the node beside goes on updating";
}

const RemovalCase kRemovalCases[] = {
    {"UpdateHandlerRemovesItsNode", "target = cc.Node:create() scene:addChild(target)",
     "target:scheduleUpdateWithPriorityLua(function() note('update') remove(target) end, 0)", "\"update\""},
    {"UpdateHandlerRemovesItsParent",
     "local parent = cc.Node:create() scene:addChild(parent) target = cc.Node:create() parent:addChild(target)",
     "target:scheduleUpdateWithPriorityLua(function() note('update') remove(target:getParent()) end, 0)",
     "\"update\""},
    // The action after the call would start on the node the call removed.
    {"CallFuncInASequenceRemovesItsNode", "target = cc.Node:create() scene:addChild(target)",
     "target:runAction(cc.Sequence:create(cc.CallFunc:create(function(n) note('call') remove(n) end), "
     "cc.MoveBy:create(1, {x = 10, y = 0})))",
     "\"call\""},
    // Taken off the node first, the sequence is not stopped and goes on.
    {"CallFuncTakingItsSequenceOffRemovesItsNode", "target = cc.Node:create() scene:addChild(target)",
     "local s = cc.Sequence:create(cc.CallFunc:create(function(n) note('call') n:stopActionByTag(7) remove(n) end), "
     "cc.MoveBy:create(1, {x = 10, y = 0})) s:setTag(7) target:runAction(s)",
     "\"call\""},
    {"CallFuncInARepeatRemovesItsNode", "target = cc.Node:create() scene:addChild(target)",
     "target:runAction(cc.Repeat:create(cc.Sequence:create(cc.MoveBy:create(0.01, {x = 1, y = 0}), "
     "cc.CallFunc:create(function(n) note('call') remove(n) end)), 3))",
     "\"call\""},
    {"CallFuncRepeatedForeverRemovesItsNode", "target = cc.Node:create() scene:addChild(target)",
     "target:runAction(cc.RepeatForever:create(cc.Sequence:create(cc.MoveBy:create(0.01, {x = 1, y = 0}), "
     "cc.CallFunc:create(function(n) note('call') remove(n) end))))",
     "\"call\""},
    {"ChildWalkRemovesTheParent",
     "target = cc.Node:create() scene:addChild(target) for i = 1, 2 do local c = cc.Node:create() "
     "c:setName('c') target:addChild(c) end",
     "local t = target t:enumerateChildren('c', function(child) note('child') remove(t) return false end) t = nil",
     "\"child child\""},
    // The second focus listener hears the widget the first one removed.
    {"FocusListenerRemovesTheWidgetLosingFocus",
     "row = ccui.Layout:create() row:setLayoutType(2) row:setContentSize({width = 200, height = 50}) "
     "scene:addChild(row) for _, name in ipairs({'w1', 'w2'}) do local w = ccui.Widget:create() w:setName(name) "
     "w:setContentSize({width = 40, height = 40}) row:addChild(w) _G[name] = w end "
     "target = w1 w1:requestFocus() w1 = nil",
     "local d = cc.Director:getInstance():getEventDispatcher() "
     "local first = cc.EventListenerFocus:create() "
     "first:registerScriptHandler(function(loser, gainer) if loser then note('first') remove(loser) end end) "
     "d:addEventListenerWithFixedPriority(first, 1) "
     "local second = cc.EventListenerFocus:create() "
     "second:registerScriptHandler(function(loser, gainer) "
     "if loser then note(loser:getName() .. '>' .. gainer:getName()) end end) "
     "d:addEventListenerWithFixedPriority(second, 2) "
     "w2:requestFocus() w2 = nil",
     "\"first w1>w2\""},
    {"FocusListenerRemovesTheWidgetGainingFocus",
     "row = ccui.Layout:create() row:setLayoutType(2) row:setContentSize({width = 200, height = 50}) "
     "scene:addChild(row) for _, name in ipairs({'w1', 'w2'}) do local w = ccui.Widget:create() w:setName(name) "
     "w:setContentSize({width = 40, height = 40}) row:addChild(w) _G[name] = w end "
     "target = w2 w1:requestFocus() w2 = nil",
     "local d = cc.Director:getInstance():getEventDispatcher() "
     "local first = cc.EventListenerFocus:create() "
     "first:registerScriptHandler(function(loser, gainer) note('first') remove(gainer) end) "
     "d:addEventListenerWithFixedPriority(first, 1) "
     "local second = cc.EventListenerFocus:create() "
     "second:registerScriptHandler(function(loser, gainer) note(loser:getName() .. '>' .. gainer:getName()) end) "
     "d:addEventListenerWithFixedPriority(second, 2) "
     "local w = target target = nil w:requestFocus() w = nil",
     "\"first w1>w2\""},
};

INSTANTIATE_TEST_SUITE_P(Core, CallerRemovalTest, ::testing::ValuesIn(kRemovalCases),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace bindingtest
