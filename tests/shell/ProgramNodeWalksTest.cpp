// The walks of the node tree as a game script drives them, through the real
// program: a clipping node's stencil enters and leaves with it whatever
// their handlers do; a node can never come to hold itself (through a
// stencil, a toggle's items or a parent set by hand), so a cleanup always
// ends; and a node that moves itself between the scenes of a transition
// hears each event once.

#include "ScriptGuideFixture.h"

namespace {

using ProgramNodeWalksTest = ScriptGuideTest;

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What the script shares: `heard(name, node)` counts the node events of a
// node by name, and `spin(node)` gives it an update that counts its frames.
const char* const kCounting = R"(
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
local counts = {}
local function count(key) counts[key] = (counts[key] or 0) + 1 end
local function heard(name, node, also)
  node:registerScriptHandler(function(e) count(name .. " " .. e) if also then also(e) end end)
end
local function spin(name, node)
  node:scheduleUpdateWithPriorityLua(function() count(name .. " update") end, 0)
end
local function reportAt(frames, f)
  local waited = 0
  director:getScheduler():scheduleScriptFunc(function()
    waited = waited + 1
    if waited == frames then f() end
  end, 0, false)
end
)";

// A clipping node that takes itself out in its own "enter" handler leaves
// its stencil out with it; one taken out by its stencil's "exit" handler,
// while it leaves with its parent or on its own, is told once.
TEST_F(ProgramNodeWalksTest, AStencilEntersAndLeavesWithItsClippingNodeOnce)
{
    const ChildRun result = run(std::string(kCounting) + R"(
-- Added to the running scene, it removes itself as it enters, with cleanup or without.
reportAt(2, function() for _, cleanup in ipairs({true, false}) do
  local name = "gone " .. tostring(cleanup)
  local gone = cc.ClippingNode:create(cc.Node:create())
  gone:retain() -- kept, as a game keeps a node it shows again
  gone:addChild(cc.Node:create())
  local removed = false
  heard(name, gone, function(e)
    if e == "enter" and not removed then removed = true gone:removeFromParent(cleanup) end
  end)
  heard(name .. " stencil", gone:getStencil())
  spin(name .. " stencil", gone:getStencil())
  spin(name .. " child", gone:getChildren()[1])
  scene:addChild(gone)
  report(name .. " running", tostring(gone:isRunning()) .. " " .. tostring(gone:getStencil():isRunning()) .. " " ..
         tostring(gone:getChildren()[1]:isRunning()))
end end)

-- Taken out by its stencil's exit handler: while its holder leaves, or on its
-- own; once the scene runs.
reportAt(2, function() for _, how in ipairs({"holder", "itself"}) do
  local holder = cc.Node:create()
  local clip = cc.ClippingNode:create(cc.Node:create())
  holder:addChild(clip)
  scene:addChild(holder)
  heard(how .. " clip", clip)
  heard(how .. " stencil", clip:getStencil(), function(e) if e == "exit" then clip:removeFromParent(false) end end)
  if how == "holder" then holder:removeFromParent() else clip:removeFromParent() end
  report(how .. " left", tostring(clip:getParent() == nil) .. " " .. tostring(clip:isRunning()) .. " " ..
         tostring(clip:getStencil():isRunning()))
end end)

reportAt(12, function()
  for _, key in ipairs({"gone true enter", "gone true exit", "gone true stencil enter", "gone true stencil exit",
                        "gone false enter", "gone false exit", "gone false stencil enter", "gone false stencil exit",
                        "gone false stencil update", "gone false child update",
                        "holder clip exit", "holder stencil exit", "itself clip exit", "itself stencil exit"}) do
    report(key, counts[key] or 0)
  end
end)
)");
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    const std::map<std::string, std::string> expected = {
        {"gone true running", "false false false"},
        {"gone true enter", "1"},
        {"gone true exit", "1"},
        {"gone true stencil enter", "1"},
        {"gone true stencil exit", "1"},
        {"gone false running", "false false false"},
        {"gone false enter", "1"},
        {"gone false exit", "1"},
        {"gone false stencil enter", "1"},
        {"gone false stencil exit", "1"},
        {"gone false stencil update", "0"},
        {"gone false child update", "0"},
        {"holder left", "true false false"},
        {"itself left", "true false false"},
        {"holder clip exit", "1"},
        {"holder stencil exit", "1"},
        {"itself clip exit", "1"},
        {"itself stencil exit", "1"},
    };
    EXPECT_EQ(results, expected) << result.output << result.errors;
}

// Each way a node could come to hold itself is refused with a line, and a
// cleanup of every node involved then returns.
TEST_F(ProgramNodeWalksTest, ANodeThatWouldHoldItselfIsRefusedAndCleanupsEnd)
{
    struct Case
    {
        const char* name;
        const char* build;   // makes the nodes and asks for the hold that closes the cycle
        const char* cleaned; // the nodes cleaned afterwards
        const char* line;    // the line of the refusal
    };
    const Case cases[] = {
        {"an item holding its toggle's menu",
         "toggle:addSubItem(b) b:addChild(menu) menu:addChild(toggle)", "toggle, b, menu",
         "Node::addChild: a node cannot be added below itself"},
        {"an ancestor as an item",
         "b:addChild(menu) menu:addChild(toggle) toggle:addSubItem(b)", "toggle, b, menu",
         "MenuItemToggle: an item cannot hold its toggle"},
        {"an ancestor among the items set",
         "b:addChild(menu) menu:addChild(toggle) toggle:setSubItems({cc.MenuItemImage:create(), b})", "toggle, b, menu",
         "MenuItemToggle: an item cannot hold its toggle"},
        {"the toggle as its own item", "toggle:addSubItem(toggle)", "toggle",
         "MenuItemToggle: an item cannot hold its toggle"},
        {"an item holding the toggle through another toggle",
         "toggle:addSubItem(other) other:addSubItem(b) b:addChild(menu) menu:addChild(toggle)", "toggle, other, b",
         "Node::addChild: a node cannot be added below itself"},
        {"the clipping node's parent as its stencil", "p:addChild(clip) clip:setStencil(p)", "p, clip",
         "ClippingNode::setStencil: a node cannot be added below itself"},
        {"the clipping node as its own stencil", "clip:setStencil(clip)", "clip",
         "ClippingNode::setStencil: a node cannot be its own child"},
        {"a stencil's child holding the clipping node", "clip:setStencil(p) p:addChild(q) q:addChild(clip)",
         "clip, p, q", "Node::addChild: a node cannot be added below itself"},
        {"a toggle's item holding a stencil's clipping node",
         "clip:setStencil(toggle) toggle:addSubItem(b) b:addChild(clip)", "clip, toggle, b",
         "Node::addChild: a node cannot be added below itself"},
        {"a parent set by hand below the node", "p:addChild(q) p:setParent(q)", "p, q",
         "Node::setParent: a node cannot be set below itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun result = run(std::string(R"(
local menu, b, p, q = cc.Menu:create(), cc.MenuItemImage:create(), cc.Node:create(), cc.Node:create()
local toggle = cc.MenuItemToggle:create(cc.MenuItemImage:create())
local other = cc.MenuItemToggle:create(cc.MenuItemImage:create())
local clip = cc.ClippingNode:create()
)") + c.build + R"(
for _, n in ipairs({)" + c.cleaned + R"(}) do n:cleanup() end
local top = q
while top:getParent() do top = top:getParent() end
report("cleaned", "yes")
)",
                                    2);
        ASSERT_EQ(result.exitCode(), 0) << result.errors;
        EXPECT_EQ(results, (std::map<std::string, std::string>{{"cleaned", "yes"}})) << result.output;
        EXPECT_EQ(countOf(result.output, c.line), 1u) << result.output;
    }
}

// A node whose "exitTransitionStart" handler moves it into the scene a
// transition brings in hears each event once: its exit start and exit
// where it was, its enter and enter finish where it goes. So does its
// parent, moved by the child's handler, and that child.
TEST_F(ProgramNodeWalksTest, ANodeMovedIntoTheIncomingSceneHearsEachTransitionEventOnce)
{
    const char* const kinds[] = {"TransitionFade", "TransitionCrossFade", "TransitionFlipX", "TransitionSlideInL",
                                 "TransitionTurnOffTiles", "TransitionProgressRadialCW"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const ChildRun result = run(std::string(kCounting) + R"(
local incoming = cc.Scene:create()
incoming:retain()
local node, parent, child = cc.Node:create(), cc.Node:create(), cc.Node:create()
scene:addChild(node)
scene:addChild(parent)
parent:addChild(child)
local function moveIn(n) return function(e)
  if e == "exitTransitionStart" and n:getScene() ~= incoming then n:removeFromParent(false) incoming:addChild(n) end
end end
heard("node", node, moveIn(node))
heard("parent", parent)
heard("child", child, moveIn(parent))
reportAt(3, function() director:replaceScene(cc.)" + kind + R"(:create(0.2, incoming)) end)
reportAt(40, function()
  for _, who in ipairs({"node", "parent", "child"}) do
    local heardAll = {}
    for _, e in ipairs({"enter", "enterTransitionFinish", "exitTransitionStart", "exit", "cleanup"}) do
      heardAll[#heardAll + 1] = counts[who .. " " .. e] or 0
    end
    report(who, table.concat(heardAll, " "))
  end
  report("in", tostring(node:getScene() == incoming and parent:getScene() == incoming and node:isRunning()))
end)
)",
                                    60);
        ASSERT_EQ(result.exitCode(), 0) << result.errors;
        // enter, enterTransitionFinish, exitTransitionStart, exit, cleanup: the first life in the
        // scene that leaves, the second in the one that comes.
        const std::map<std::string, std::string> expected = {
            {"node", "2 2 1 1 0"}, {"parent", "2 2 1 1 0"}, {"child", "2 2 1 1 0"}, {"in", "true"}};
        EXPECT_EQ(results, expected) << result.output;
    }
}

} // namespace

namespace {

// What the freeing cases share: `watch(name, node, act)` logs a node's
// events in order (and runs `act(e)` on each), `on(e, f)` is a handler that
// runs f at the first event e only, `later(frames, f)` runs f that many
// frames on, `freed(n)` says whether the engine freed n. Nodes made by the
// entry script are held by the tree alone once the first frame is over.
const char* const kFreeing = R"(
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
local heard = {}
local function watch(name, node, act)
  node:registerScriptHandler(function(e)
    heard[name] = (heard[name] and heard[name] .. ' ' or '') .. e
    if act then act(e) end
  end)
end
local function on(event, f)
  local done = false
  return function(e) if e == event and not done then done = true f() end end
end
local function later(frames, f)
  local waited = 0
  director:getScheduler():scheduleScriptFunc(function()
    waited = waited + 1
    if waited == frames then f() end
  end, 0, false)
end
local function freed(n) return tostring(tolua.isnull(n)) end
later(5, function() for name, events in pairs(heard) do report(name, events) end end)
)";

// A handler that frees the node whose call runs it (or the branch that
// holds it): the call finishes on what it still holds, skips what left, and
// the tree ends as the README says; the node is freed once the call is over.
TEST_F(ProgramNodeWalksTest, AHandlerFreeingWhatItsCallerWorksOnLeavesTheTreeWhole)
{
    struct Case
    {
        const char* name;
        const char* script; // after kFreeing
        std::map<std::string, std::string> expected;
    };
    const std::string entered = "enter enterTransitionFinish";
    const std::string left = "exitTransitionStart exit";
    const Case cases[] = {
        {"cleanup of a node its own action alone keeps",
         R"(local n = cc.Node:create()
            watch('n', n)
            n:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90)))
            later(2, function() n:cleanup() report('n freed', freed(n)) end))",
         {{"n freed", "true"}, {"n", "cleanup"}}},
        {"cleanup whose handler removes the node",
         R"(local p, n, c = cc.Node:create(), cc.Node:create(), cc.Node:create()
            scene:addChild(p) p:addChild(n) n:addChild(c)
            watch('n', n, on('cleanup', function() n:removeFromParent() end))
            watch('c', c)
            later(2, function() n:cleanup() report('n freed', freed(n)) report('p children', p:getChildrenCount()) end))",
         {{"n freed", "true"}, {"p children", "0"}, {"n", entered + " cleanup " + left},
          {"c", entered + " " + left + " cleanup"}}},
        // The child's "enter" handler takes out the node it is added to, or
        // the branch above it: both are freed, the child leaves with them.
        {"addChild whose child's enter removes the parent",
         R"(local b, u = cc.Node:create(), cc.Node:create()
            scene:addChild(b) b:addChild(u) u:setCascadeColorEnabled(true) u:setCascadeOpacityEnabled(true)
            later(2, function()
              local t = cc.Node:create()
              watch('t', t, on('enter', function() u:removeFromParent() end))
              u:addChild(t)
              report('u freed', freed(u)) report('b children', b:getChildrenCount())
              report('t out', tostring(t:getParent() == nil and not t:isRunning()))
            end))",
         {{"u freed", "true"}, {"b children", "0"}, {"t out", "true"}, {"t", "enter " + left + " cleanup"}}},
        {"addChild whose child's enter removes the parent's branch",
         R"(local b, u = cc.Node:create(), cc.Node:create()
            scene:addChild(b) b:addChild(u) u:setCascadeColorEnabled(true)
            later(2, function()
              local t = cc.Node:create()
              watch('t', t, on('enter', function() b:removeFromParent() end))
              u:addChild(t)
              report('u freed', freed(u)) report('b freed', freed(b))
              report('t out', tostring(t:getParent() == nil and not t:isRunning()))
            end))",
         {{"u freed", "true"}, {"b freed", "true"}, {"t out", "true"}, {"t", "enter " + left + " cleanup"}}},
        {"addProtectedChild whose child's enter removes the parent",
         R"(local u = cc.ProtectedNode:create()
            scene:addChild(u) u:setCascadeColorEnabled(true)
            later(2, function()
              local t = cc.Node:create()
              watch('t', t, on('enter', function() u:removeFromParent() end))
              u:addProtectedChild(t)
              report('u freed', freed(u)) report('t out', tostring(t:getParent() == nil and not t:isRunning()))
            end))",
         {{"u freed", "true"}, {"t out", "true"}, {"t", "enter " + left + " cleanup"}}},
        {"setStencil whose stencil's enter removes the clipping node",
         R"(local clip = cc.ClippingNode:create()
            scene:addChild(clip)
            later(2, function()
              local s = cc.Node:create()
              watch('s', s, on('enter', function() clip:removeFromParent() end))
              clip:setStencil(s)
              report('clip freed', freed(clip)) report('s out', tostring(s:getParent() == nil and not s:isRunning()))
            end))",
         {{"clip freed", "true"}, {"s out", "true"}, {"s", "enter " + left + " cleanup"}}},
        {"ScrollView addChild whose child's enter removes the view",
         R"(local view = ccui.ScrollView:create()
            scene:addChild(view)
            later(2, function()
              local w = ccui.Widget:create()
              watch('w', w, on('enter', function() view:removeFromParent() end))
              view:addChild(w)
              report('view freed', freed(view)) report('w out', tostring(w:getParent() == nil and not w:isRunning()))
            end))",
         {{"view freed", "true"}, {"w out", "true"}, {"w", "enter " + left + " cleanup"}}},
        {"ListView pushBackCustomItem whose item's enter removes the list",
         R"(local list = ccui.ListView:create()
            scene:addChild(list)
            later(2, function()
              local w = ccui.Widget:create()
              watch('w', w, on('enter', function() list:removeFromParent() end))
              list:pushBackCustomItem(w)
              report('list freed', freed(list)) report('w out', tostring(w:getParent() == nil and not w:isRunning()))
            end))",
         {{"list freed", "true"}, {"w out", "true"}, {"w", "enter " + left + " cleanup"}}},
        {"ListView insertCustomItem whose item's enter removes the list's branch",
         R"(local b, list = cc.Node:create(), ccui.ListView:create()
            scene:addChild(b) b:addChild(list) list:pushBackDefaultItem()
            later(2, function()
              local w = ccui.Widget:create()
              watch('w', w, on('enter', function() b:removeFromParent() end))
              list:insertCustomItem(w, 0)
              report('list freed', freed(list)) report('w out', tostring(w:getParent() == nil and not w:isRunning()))
            end))",
         {{"list freed", "true"}, {"w out", "true"}, {"w", "enter " + left + " cleanup"}}},
        // A child's "exit" handler takes out the branch whose node removes
        // all its children: every child hears its exit and cleanup once.
        {"removeAllChildren whose child's exit removes the branch",
         R"(local b, p = cc.Node:create(), cc.Node:create()
            scene:addChild(b) b:addChild(p)
            local kids = {}
            for i = 1, 3 do kids[i] = cc.Node:create() p:addChild(kids[i]) end
            watch('c1', kids[1], on('exit', function() b:removeFromParent() end))
            watch('c2', kids[2]) watch('c3', kids[3])
            later(2, function()
              p:removeAllChildren()
              report('p freed', freed(p)) report('b freed', freed(b))
              report('kids freed', freed(kids[1]) .. ' ' .. freed(kids[2]) .. ' ' .. freed(kids[3]))
            end))",
         {{"p freed", "true"}, {"b freed", "true"}, {"kids freed", "true true true"},
          {"c1", entered + " " + left + " cleanup"}, {"c2", entered + " " + left + " cleanup"},
          {"c3", entered + " " + left + " cleanup"}}},
        {"removeAllChildren(false) whose child's exit removes the node",
         R"(local p = cc.Node:create()
            scene:addChild(p)
            local kids = {}
            for i = 1, 3 do kids[i] = cc.Node:create() p:addChild(kids[i]) kids[i]:retain() end
            watch('c1', kids[1], on('exit', function() p:removeFromParent() end))
            watch('c2', kids[2]) watch('c3', kids[3])
            later(2, function()
              p:removeAllChildren(false)
              report('p freed', freed(p))
              local out = {}
              for i = 1, 3 do out[i] = tostring(kids[i]:getParent() == nil and not kids[i]:isRunning()) kids[i]:release() end
              report('kids out', table.concat(out, ' '))
            end))",
         {{"p freed", "true"}, {"kids out", "true true true"}, {"c1", entered + " " + left + " cleanup"},
          {"c2", entered + " " + left + " cleanup"}, {"c3", entered + " " + left + " cleanup"}}},
        {"Layout removeAllChildren whose child's exit removes the layout",
         R"(local layout = ccui.Layout:create()
            scene:addChild(layout)
            local kids = {}
            for i = 1, 3 do kids[i] = ccui.Widget:create() layout:addChild(kids[i]) end
            watch('w1', kids[1], on('exit', function() layout:removeFromParent() end))
            watch('w2', kids[2])
            later(2, function()
              layout:removeAllChildren()
              report('layout freed', freed(layout))
              report('kids freed', freed(kids[1]) .. ' ' .. freed(kids[2]) .. ' ' .. freed(kids[3]))
            end))",
         {{"layout freed", "true"}, {"kids freed", "true true true"}, {"w1", entered + " " + left + " cleanup"},
          {"w2", entered + " " + left + " cleanup"}}},
        {"ListView removeItem whose item's exit removes the list",
         R"(local list = ccui.ListView:create()
            scene:addChild(list)
            local kids = {}
            for i = 1, 2 do kids[i] = ccui.Widget:create() list:pushBackCustomItem(kids[i]) end
            watch('w1', kids[1], on('exit', function() list:removeFromParent() end))
            watch('w2', kids[2])
            later(2, function()
              list:removeItem(0)
              report('list freed', freed(list))
              report('kids freed', freed(kids[1]) .. ' ' .. freed(kids[2]))
            end))",
         {{"list freed", "true"}, {"kids freed", "true true"}, {"w1", entered + " " + left + " cleanup"},
          {"w2", entered + " " + left + " cleanup"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun result = run(std::string(kFreeing) + c.script, 8);
        EXPECT_EQ(result.exitCode(), 0) << result.errors;
        EXPECT_EQ(results, c.expected) << result.output << result.errors;
    }
}

// The walks a script asks for over very deep chains, or with a very long
// name, answer like any other: no depth or length overflows the stack.
TEST_F(ProgramNodeWalksTest, DeepChainsAndLongNamesAreWalkedWithABoundedStack)
{
    const ChildRun result = run(R"(
local function chain(depth)
  local top = cc.Node:create()
  local node = top
  for _ = 2, depth do local child = cc.Node:create() node:addChild(child) node = child end
  return top, node
end
local function count(node, name)
  local found = 0
  local ok, err = pcall(node.enumerateChildren, node, name, function() found = found + 1 return false end)
  return ok and tostring(found) or err
end
local long = string.rep('a', 100000)
local holder = cc.Node:create()
for _, name in ipairs({long, 'b', string.rep('a', 50)}) do
  local child = cc.Node:create() child:setName(name) holder:addChild(child)
end
report('long name', count(holder, long))
report('long name searched deep', count(holder, '//' .. long))
report('expression over a long name', count(holder, 'a*'))
report('expression over short names', count(holder, '[ab]+'))

local top, deepest = chain(50000)
deepest:setName('target')
report('deep target', count(top, '//target'))
report('deep expression', count(top, '//t.*'))
report('first level only', count(top, 'target'))

top, deepest = chain(100000)
top:setPosition(5, 7)
deepest:setContentSize({width = 10, height = 20})
local box = top:getCascadeBoundingBox()
report('deep box', box.x .. ' ' .. box.y .. ' ' .. box.width .. ' ' .. box.height)
)",
                                2);
    ASSERT_EQ(result.exitCode(), 0) << result.errors;
    const std::map<std::string, std::string> expected = {
        {"long name", "1"},          {"long name searched deep", "1"}, {"expression over a long name", "1"},
        {"expression over short names", "2"}, {"deep target", "1"},   {"deep expression", "1"},
        {"first level only", "0"},   {"deep box", "5 7 10 20"},
    };
    EXPECT_EQ(results, expected) << result.output << result.errors;
}

} // namespace
