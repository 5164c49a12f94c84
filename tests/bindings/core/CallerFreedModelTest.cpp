// A random model of a game's node tree whose script handlers take away what
// the call that runs them works on: the node being added to, emptied,
// cleaned or laid out, its parent or its branch, a list view's item or the
// list itself. Nodes are held by the tree alone (and by their actions), so a
// removal frees them in the middle of the engine's call. The parts objects
// keep (a menu item's label and images, a toggle's items, a scroll view's or
// table's container, a timeline node's root, an armature's bones, a list's
// items, a page view's pages) are taken out, used, put back and replaced
// too. The program goes on, every node left is where its parent says, list
// and page views list only what they hold, and a sanitized build reports
// nothing.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../ui/UiFixture.h"

namespace bindingtest {
namespace {

// Drives a random tree of engine nodes through a Lua chunk that the C++ loop below steps and
// checks. For each seed the loop calls start, then twelve rounds of step, a frame and check, then
// freed and finish; start makes the tables the others use and finish drops them. Handlers set on
// the nodes call back into act while an engine call is still running, so one step can set off a
// chain. The chain ends because a handler clears its entry before it acts and budget allows 40
// handler actions from one step to the next. Errors raised in handlers are collected in problems,
// which check returns.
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

local kinds = {'node', 'node', 'protected', 'clip', 'layout', 'list', 'scroll', 'widget',
               'menu', 'exscroll', 'table', 'timeline', 'armature', 'pages',
               'slider', 'stepper', 'button', 'colour'}
local make, act
local kept -- parts taken out and retained, each with its owner and the way back: {part, owner, how}
local kActs = 12
local partsTaken, partsBack = 0, 0 -- over all seeds: the model does reach the parts

local function handlers(n)
  local acts = {}
  for _, e in ipairs({'enter', 'enterTransitionFinish', 'exitTransitionStart', 'exit', 'cleanup'}) do
    if math.random(3) == 1 then acts[e] = {what = math.random(kActs), up = math.random(0, 2), flag = math.random(2) == 1} end
  end
  -- The node's own form: a scroll or table view registers its view's handlers under that name.
  cc.Node.registerScriptHandler(n, function(e)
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

-- A node the model follows: its handlers act too.
local function follow(n)
  nodes[#nodes + 1] = n
  handlers(n)
  return n
end

local function sprite() return follow(cc.Sprite:create()) end

make = function(kind)
  kind = kind or pick(kinds)
  local n
  if kind == 'menu' then
    local toggle = cc.MenuItemToggle:create(follow(cc.MenuItemSprite:create(sprite(), sprite())),
                                            follow(cc.MenuItemSprite:create(sprite(), sprite())))
    n = cc.Menu:create(follow(cc.MenuItemLabel:create(follow(cc.Label:createWithSystemFont('label', '', 12)))),
                       follow(cc.MenuItemSprite:create(sprite(), sprite(), sprite())), follow(toggle))
  elseif kind == 'exscroll' then
    local size = {width = 60, height = 60}
    if math.random(2) == 1 then n = cc.ScrollView:create(size, make()) else n = cc.ScrollView:create(size) end
  elseif kind == 'table' then
    n = cc.TableView:create({width = 60, height = 60})
    n:registerScriptHandler(function() return 6 end, 8)
    n:registerScriptHandler(function() return 60, 20 end, 6)
    n:registerScriptHandler(function(t) return t:dequeueCell() or follow(cc.TableViewCell:create()) end, 7)
    n:reloadData()
  elseif kind == 'timeline' then n = ccs.ActionTimelineNode:create(make(), ccs.ActionTimeline:create())
  elseif kind == 'armature' then
    n = ccs.Armature:create()
    n:addBone(follow(ccs.Bone:create('a')), '')
    n:addBone(follow(ccs.Bone:create('b')), 'a')
  elseif kind == 'pages' then
    n = ccui.PageView:create()
    for _ = 1, 2 do n:addPage(make('layout')) end
  elseif kind == 'slider' then n = cc.ControlSlider:create(sprite(), sprite(), sprite(), sprite())
  elseif kind == 'stepper' then n = cc.ControlStepper:create(sprite(), sprite())
  elseif kind == 'button' then
    n = cc.ControlButton:create(follow(cc.Label:createWithSystemFont('b', '', 12)), follow(ccui.Scale9Sprite:create()))
  elseif kind == 'colour' then n = cc.ControlColourPicker:create()
  elseif kind == 'protected' then n = cc.ProtectedNode:create()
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

-- The parts `n` keeps, each with the call that puts it back.
local function partsOf(n)
  local parts = {}
  local function add(part, how) if live(part) then parts[#parts + 1] = {part, how} end end
  if n.getLabel then add(n:getLabel(), 'setLabel') end
  if n.getNormalImage then
    add(n:getNormalImage(), 'setNormalImage')
    add(n:getSelectedImage(), 'setSelectedImage')
    add(n:getDisabledImage(), 'setDisabledImage')
  end
  if n.getSubItems then add(n:getSelectedItem(), 'none') end
  if n.getContainer then add(n:getContainer(), 'setContainer') end
  if n.getRoot then add(n:getRoot(), 'setRoot') end
  if n.getBone then add(n:getBone('a'), 'none') add(n:getBone('b'), 'none') end
  if n.getItems then for _, item in ipairs(n:getItems()) do add(item, 'pushBackCustomItem') end end
  if n.getPages then for _, page in ipairs(n:getPages()) do add(page, 'addPage') end end
  if n.getThumbSprite then
    add(n:getBackgroundSprite(), 'setBackgroundSprite')
    add(n:getProgressSprite(), 'setProgressSprite')
    add(n:getThumbSprite(), 'setThumbSprite')
    add(n:getSelectedThumbSprite(), 'setSelectedThumbSprite')
  end
  if n.getMinusSprite then
    add(n:getMinusSprite(), 'setMinusSprite')
    add(n:getPlusSprite(), 'setPlusSprite')
    add(n:getMinusLabel(), 'setMinusLabel')
    add(n:getPlusLabel(), 'setPlusLabel')
  end
  if n.getTitleLabelForState then
    add(n:getTitleLabelForState(1), 'setTitleLabel')
    add(n:getBackgroundSpriteForState(1), 'setBackgroundSprite')
  end
  if n.getHuePicker then
    add(n:getBackground(), 'setBackground')
    add(n:getHuePicker(), 'setHuePicker')
    add(n:getcolourPicker(), 'setcolourPicker')
  end
  return parts
end

-- Uses what `target` keeps, as a game would after any of it was taken out.
-- A call's handlers may free the target: the next call is made only on a live one.
local function useParts(target, flag)
  local function andThen(f) if live(target) then f() end end
  if target.setString and target.getLabel then
    target:setString('text ' .. math.random(99))
    andThen(function() target:setEnabled(flag) end)
  elseif target.getNormalImage then
    target:selected()
    andThen(function() target:unselected() end)
    andThen(function() target:setEnabled(flag) end)
  elseif target.getSubItems then
    target:setSelectedIndex(math.random(0, 1))
    andThen(function() target:selected() end)
    andThen(function() target:unselected() end)
  elseif target.reloadData then target:reloadData()
  elseif target.setContentOffset then
    target:setContentOffset({x = 0, y = -math.random(40)})
    andThen(function() target:setZoomScale(1) end)
  elseif target.setRoot then target:setRoot(flag and make() or target:getRoot())
  elseif target.addBone then
    target:addBone(follow(ccs.Bone:create('c' .. math.random(99))), flag and 'a' or '')
    andThen(function() if flag and target:getBone('b') then target:removeBone(target:getBone('b'), true) end end)
  elseif target.pushBackCustomItem then target:insertCustomItem(make('widget'), math.random(0, 3))
  elseif target.addPage then target:insertPage(make('layout'), math.random(0, 2))
  elseif target.getThumbSprite then
    target:setValue(math.random())
    andThen(function() target:setEnabled(flag) end)
  elseif target.getMinusSprite then
    target:setValue(math.random(0, 10))
    andThen(function() target:setEnabled(flag) end)
  elseif target.getTitleLabelForState then
    target:setTitleForState('t' .. math.random(99), 1)
    andThen(function() target:setHighlighted(flag) end)
    andThen(function() target:setEnabled(flag) end)
  elseif target.getHuePicker then
    target:setColor({r = math.random(255), g = 0, b = 0})
    -- A picker the game may have taken out still reports to the colour picker it belongs to.
    andThen(function() local hue = target:getHuePicker() if live(hue) then hue:sendActionsForControlEvents(256) end end)
    andThen(function() target:setEnabled(flag) end)
  else target:removeFromParent(false) end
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
  elseif what == 9 then
    if target.forceDoLayout then target:forceDoLayout() else target:removeFromParent(false) end
  elseif what == 10 then
    -- A part taken out by the game, kept (to put back) or let go.
    local parts = partsOf(target)
    if #parts > 0 then
      local part = pick(parts)
      if flag then part[1]:retain() kept[#kept + 1] = {part[1], target, part[2]} end
      partsTaken = partsTaken + 1
      part[1]:removeFromParent(math.random(2) == 1)
    end
  elseif what == 11 then useParts(target, flag)
  else
    -- A part put back where it was, or a new one in its place.
    if #kept > 0 then
      local entry = table.remove(kept, math.random(#kept))
      local part, owner, how = entry[1], entry[2], entry[3]
      if live(owner) and how ~= 'none' and part:getParent() == nil then
        owner[how](owner, part)
        partsBack = partsBack + 1
      end
      part:release()
    elseif target.setContainer then target:setContainer(make())
    elseif target.setLabel then target:setLabel(follow(cc.Label:createWithSystemFont('new', '', 12)))
    elseif target.setNormalImage then target:setNormalImage(sprite())
    elseif target.setThumbSprite then target:setThumbSprite(sprite())
    elseif target.setMinusSprite then target:setMinusSprite(sprite())
    elseif target.setTitleLabel then target:setTitleLabel(follow(cc.Label:createWithSystemFont('new', '', 12)))
    elseif target.setHuePicker then target:setBackground(sprite())
    elseif target.pushBackCustomItem then
      -- One held elsewhere is refused.
      local other = pick(liveNodes())
      if tolua.type(other):find('^ccui%.') then target:pushBackCustomItem(other) end
    end
  end
end

function model.start(seed)
  math.randomseed(seed)
  nodes, problems, kept = {}, {}, {}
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
  local target, what = pick(all), math.random(kActs)
  -- Half the steps go to what objects keep: a part taken out, used, put back.
  if math.random(2) == 1 then
    local owners = {}
    for _, n in ipairs(all) do if #partsOf(n) > 0 then owners[#owners + 1] = n end end
    if #owners > 0 then target, what = pick(owners), 9 + math.random(3) end
  end
  act(target, what, math.random(2) == 1, pick(all))
end

function model.check()
  local function problem(text) problems[#problems + 1] = text end
  for i, n in ipairs(nodes) do
    if live(n) then
      local holder = holderOf(n)
      for _, c in ipairs(n:getChildren()) do
        if c:getParent() ~= holder then problem(i .. ' lists a child that names another parent') end
      end
      -- A list or page view lists what it holds, each once.
      local listed = n.getItems and n:getItems() or n.getPages and n:getPages() or {}
      local seen = {}
      for _, item in ipairs(listed) do
        if seen[item] then problem(i .. ' lists an item twice') end
        seen[item] = true
        if item:getParent() ~= holder then problem(i .. ' lists an item it does not hold') end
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

function model.partsMoved() return partsTaken .. ' ' .. partsBack end

function model.finish()
  for _, entry in ipairs(kept) do entry[1]:release() end
  kept = {}
  scene:removeAllChildren()
  for _, n in ipairs(nodes) do if live(n) then cc.Node.unregisterScriptHandler(n) n:cleanup() end end
  nodes = nil
end
)lua";

// With the modules of the scroll and table views (cc) and of the armatures and timelines (ccs).
class CallerFreedModelTest : public UiBindingTest
{
protected:
    // The registered flag is a static local, one for the whole process, so the bindings are added
    // to L on the first set-up and skipped on later ones, as when the test is repeated. That holds
    // only while each set-up sees the same Lua state; a fixture that opened a fresh state for each
    // test would need the registration once per state. The chunk depends on these modules: make
    // picks at random from its list of kinds, and without them a pick such as table or armature
    // would index a missing class and raise.
    void SetUp() override
    {
        // L is inherited, so the base set-up comes first: the registrations below work on that Lua
        // state, and the test later uses the fixture's scene and director. The call stands outside
        // the guard because it has to run for each test, while the registration runs once.
        // Anything added here that touches L or the scene belongs after this line.
        UiBindingTest::SetUp();
        static bool registered = false;
        if (!registered) {
            lua_module_register_extension(L);
            lua_module_register_studio(L);
            registered = true;
        }
    }
};

// NODE_FREEING_MODEL_SEEDS sets how many seeds (30 by default).
TEST_F(CallerFreedModelTest, HandlersFreeingWhatTheirCallerWorksOnLeaveTheTreeWhole)
{
    // Apart from model, the chunk keeps its names local, so nodes, kept, budget and the counters
    // live on as upvalues shared by the model functions from one run call to the next. A new entry
    // point for the loop therefore has to be a field of model. A chunk that ends without returning
    // anything gives an empty string, so any other text on the next line, such as an error, stops
    // the test before a seed is tried. The chunk also reads the global scene, which has to exist
    // by the time start is called.
    globals.insert(globals.end(), {"model"});
    ASSERT_EQ(run(kModel), "");
    const char* seedsText = std::getenv("NODE_FREEING_MODEL_SEEDS");
    const int seeds = seedsText ? std::max(1, std::atoi(seedsText)) : 30;
    // NODE_FREEING_MODEL_FIRST_SEED runs from another seed (one a failure named).
    const char* firstText = std::getenv("NODE_FREEING_MODEL_FIRST_SEED");
    // model.start passes the seed to math.randomseed, so the model's random draws for a seed do
    // not depend on the seeds run before it. The loop takes consecutive values: a first seed of
    // 100 with a count of 3 gives 100, 101 and 102. To replay one failing seed, set the first seed
    // to it and the count to 1. Text that is no number makes strtoul give 0, so the run starts at
    // seed 0, while the count never drops below 1. The seed goes to stderr before its start, so it
    // is known even if the process dies midway.
    const unsigned int firstSeed = firstText ? static_cast<unsigned int>(std::strtoul(firstText, nullptr, 10)) : 20261218;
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
        // This has to come before finish, which empties the scene and sets nodes to nil, after
        // which the count would raise. Within a seed nodes gains an entry for each followed node,
        // handler-made ones included, and loses none, so a freed node stays countable as an entry
        // that is no longer live, and the number that opens a tree problem is a position in that
        // list. finish releases the parts still in kept, whose retain would otherwise keep them
        // alive, and calls cleanup on live nodes to stop the repeating actions that alone hold
        // some of them.
        freed += std::stoi(run("return model.freed()"));
        ASSERT_EQ(run("model.finish()"), "");
        director->mainLoop(1.0f / 60);
    }
    // The bar is more than three freed nodes a seed on average, so 30 seeds need at least 91. The
    // loop can stop early: failed counts steps, not seeds, and is looked at only between seeds.
    // Because check does not clear problems, one found at step 9 also fails steps 10 and 11, which
    // makes 3 and ends the loop after that seed. The bar still uses the full number of seeds, so
    // after an early stop this expectation and those below can fail too; read the step failures
    // first.
    EXPECT_GT(freed, seeds * 3);
    // Parts taken out and put back, over all seeds.
    int taken = 0, back = 0;
    // run puts quotes round a returned string, so the text looks like "41 6" and the format opens
    // with a quote to match, giving 41 taken and 6 back. On a mismatch both stay 0 and the
    // expectations fail. Unlike the freed count, these are running totals that start does not
    // reset, so one read after the loop is enough. Taking counts parts kept and let go alike, but
    // putting back needs a live owner, a part without a parent and a way back other than none, so
    // its bar is only one, against 31 taken for 30 seeds.
    std::sscanf(run("return model.partsMoved()").c_str(), "\"%d %d\"", &taken, &back);
    EXPECT_GT(taken, seeds) << "parts taken out";
    EXPECT_GT(back, 0) << "parts put back";
}

} // namespace
} // namespace bindingtest
