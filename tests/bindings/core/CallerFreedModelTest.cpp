// A random model of a game's node tree whose script handlers take away what
// the call that runs them works on: the node being added to, emptied,
// cleaned or laid out, its parent or its branch, a list view's item or the
// list itself. Nodes are held by the tree alone (and by their actions), so a
// removal frees them in the middle of the engine's call. The program goes
// on, every node left is where its parent says, and a sanitized build
// reports nothing.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../ui/UiFixture.h"

namespace bindingtest {
namespace {

const char* const kModel = R"lua(
model = {}
local nodes, problems, budget
local function live(n) return n ~= nil and not tolua.isnull(n) end
local function pick(t) return t[math.random(#t)] end
local function liveNodes()
  local out = {}
  for _, n in ipairs(nodes) do if live(n) then out[#out + 1] = n end end
  return out
end
local function under(n, top)
  while n do if n == top then return true end n = n:getParent() end
  return false
end
-- The container a node's children go to, for the checks.
local function holderOf(n) return n.getInnerContainer and n:getInnerContainer() or n end

local kinds = {'node', 'node', 'protected', 'clip', 'layout', 'list', 'scroll', 'widget'}
local make, act

local function handlers(n)
  local acts = {}
  for _, e in ipairs({'enter', 'enterTransitionFinish', 'exitTransitionStart', 'exit', 'cleanup'}) do
    if math.random(3) == 1 then acts[e] = {what = math.random(9), up = math.random(0, 2), flag = math.random(2) == 1} end
  end
  n:registerScriptHandler(function(e)
    local a = acts[e]
    if not a or budget <= 0 then return end
    budget = budget - 1
    acts[e] = nil
    -- What the caller works on: the node, its parent or the branch above.
    local target = n
    for _ = 1, a.up do if target:getParent() then target = target:getParent() end end
    local ok, err = pcall(act, target, a.what, a.flag, n)
    if not ok then problems[#problems + 1] = 'a handler failed: ' .. tostring(err) end
  end)
end

make = function(kind)
  kind = kind or pick(kinds)
  local n
  if kind == 'protected' then n = cc.ProtectedNode:create()
  elseif kind == 'clip' then n = cc.ClippingNode:create()
  elseif kind == 'layout' then n = ccui.Layout:create() n:setLayoutType(math.random(0, 2))
  elseif kind == 'list' then n = ccui.ListView:create()
  elseif kind == 'scroll' then n = ccui.ScrollView:create()
  elseif kind == 'widget' then n = ccui.Widget:create()
  else n = cc.Node:create() end
  n:setCascadeColorEnabled(math.random(2) == 1)
  nodes[#nodes + 1] = n
  handlers(n)
  return n
end

-- One change to `target`, asked by a handler of `from` (or by the model).
act = function(target, what, flag, from)
  if not live(target) then return end
  if what == 1 then target:removeFromParent(flag)
  elseif what == 2 then
    if flag then target:removeAllChildren() else target:removeAllChildren(false) end
  elseif what == 3 then target:cleanup()
  elseif what == 4 then
    local child = make()
    if target.pushBackCustomItem and flag then target:pushBackCustomItem(make('widget'))
    elseif target.insertCustomItem then target:insertCustomItem(make('widget'), 0)
    elseif target.addProtectedChild and flag then target:addProtectedChild(child)
    elseif target.setStencil and flag then target:setStencil(child)
    else target:addChild(child) end
  elseif what == 5 then
    -- Moved elsewhere: out without cleanup, then in below a node not under it.
    local dest = pick(liveNodes())
    if from and live(from) and not under(dest, from) then
      from:removeFromParent(false)
      if live(from) and live(dest) and from:getParent() == nil then dest:addChild(from) end
    end
  elseif what == 6 then
    if target.removeItem then target:removeItem(0)
    elseif target.removeAllItems then target:removeAllItems()
    else target:removeFromParent(true) end
  elseif what == 7 then
    -- Kept by its action alone once it leaves the tree.
    target:runAction(cc.RepeatForever:create(cc.RotateBy:create(1, 90)))
    target:removeFromParent(false)
  elseif what == 8 then
    if target.setStencil then target:setStencil(flag and make() or nil)
    elseif target.getParent and target:getParent() then target:getParent():removeAllChildren() end
  else
    if target.forceDoLayout then target:forceDoLayout() else target:removeFromParent(false) end
  end
end

function model.start(seed)
  math.randomseed(seed)
  nodes, problems = {}, {}
  budget = 40
  local made = {}
  for i = 1, 14 do
    local n = make()
    local parent = i > 1 and math.random(4) > 1 and made[math.random(#made)] or scene
    parent:addChild(n)
    made[#made + 1] = n
  end
end

-- One call of the model's own on a node the tree alone holds now.
function model.step()
  budget = 40
  local all = liveNodes()
  if #all == 0 then return end
  act(pick(all), math.random(9), math.random(2) == 1, pick(all))
end

function model.check()
  local function problem(text) problems[#problems + 1] = text end
  for i, n in ipairs(nodes) do
    if live(n) then
      local holder = holderOf(n)
      for _, c in ipairs(n:getChildren()) do
        if c:getParent() ~= holder then problem(i .. ' lists a child that names another parent') end
      end
      local top = n
      while top:getParent() do top = top:getParent() end
      if n:isRunning() ~= (top == scene) then problem(i .. ' runs: ' .. tostring(n:isRunning())) end
    end
  end
  return table.concat(problems, '; ')
end

-- How many of the nodes made are freed by now.
function model.freed()
  local count = 0
  for _, n in ipairs(nodes) do if not live(n) then count = count + 1 end end
  return count
end

function model.finish()
  scene:removeAllChildren()
  for _, n in ipairs(nodes) do if live(n) then n:unregisterScriptHandler() n:cleanup() end end
  nodes = nil
end
)lua";

using CallerFreedModelTest = UiBindingTest;

// NODE_FREEING_MODEL_SEEDS sets how many seeds (30 by default).
TEST_F(CallerFreedModelTest, HandlersFreeingWhatTheirCallerWorksOnLeaveTheTreeWhole)
{
    globals.insert(globals.end(), {"model"});
    ASSERT_EQ(run(kModel), "");
    const char* seedsText = std::getenv("NODE_FREEING_MODEL_SEEDS");
    const int seeds = seedsText ? std::max(1, std::atoi(seedsText)) : 30;
    const unsigned int firstSeed = 20261218;
    int failed = 0;
    int freed = 0; // nodes freed while the model ran: it frees what calls work on
    for (unsigned int seed = firstSeed; seed < firstSeed + seeds && failed < 3; ++seed) {
        std::fprintf(stderr, "SEED %u\n", seed);
        ASSERT_EQ(run("model.start(" + std::to_string(seed) + ")"), "") << "seed " << seed;
        director->mainLoop(1.0f / 60); // the tree alone holds the nodes now
        for (int step = 0; step < 12; ++step) {
            const std::string stepped = run("model.step()");
            EXPECT_EQ(stepped, "") << "seed " << seed << ", step " << step;
            director->mainLoop(1.0f / 60);
            const std::string problems = run("return model.check()");
            EXPECT_EQ(problems, "\"\"") << "seed " << seed << ", step " << step;
            failed += stepped == "" && problems == "\"\"" ? 0 : 1;
        }
        freed += std::stoi(run("return model.freed()"));
        ASSERT_EQ(run("model.finish()"), "");
        director->mainLoop(1.0f / 60);
    }
    EXPECT_GT(freed, seeds * 3);
}

} // namespace
} // namespace bindingtest
