// What an object keeps and uses later, as a game script drives it through the
// real program: a menu item's label and images, a scroll view's or table's
// container and a timeline node's root stay usable after the game took them
// out (and freed them, as far as the game goes); a container call whose
// handlers remove the container goes on with what it holds alive; list and
// page views list exactly the children they hold; setContainer replaces.

#include "ScriptGuideFixture.h"

namespace {

using ProgramKeptPartsTest = ScriptGuideTest;

// `step(f)` runs f on a frame of its own, in order, so that what a step made
// is held by the tree alone (its autorelease let go) when the next one runs.
// A step that fails reports its error.
const char* const kSteps = R"(
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
local steps, at = {}, 0
local function step(f) steps[#steps + 1] = f end
director:getScheduler():scheduleScriptFunc(function()
  at = at + 1
  local f = steps[at]
  if f then
    local ok, err = pcall(f)
    if not ok then report("error in step " .. at, err) end
    if at == #steps then report("steps", at) end
  end
end, 0, false)
local function yes(value) return tostring(value) end
)";

// The two streams are joined before the search, so a message counts whichever stream the program
// printed it on. The match is a plain substring: the text may be the middle of a longer line, and
// one hit is as good as several.
bool hasLine(const ChildRun& run, const std::string& line)
{
    return (run.output + run.errors).find(line) != std::string::npos;
}

// A part taken out by the game and freed is still the object's, or replaced
// as asked: each use runs on it, and the program ends as it should.
TEST_F(ProgramKeptPartsTest, PartsTheGameTookOutStayUsable)
{
    // The work is split over three frames on purpose. Step one builds everything under the scene,
    // step two takes each part out, and step three uses the parts once the tree's hold and the
    // pending autoreleases are gone. Were removal and use in one step, a part could still be alive
    // for another reason and the test would prove nothing. The locals at the top carry the objects
    // from step to step. Resetting `cells` before the second reloadData makes `cells > 0` prove
    // that the table asked for cells again, not that it did so in step one.
    const ChildRun result = run(std::string(kSteps) + R"(
local labelItem, spriteItem, view, table, timeline, holder, inner
local cells = 0
step(function()
  labelItem = cc.MenuItemLabel:create(cc.Label:createWithSystemFont("a", "", 20))
  spriteItem = cc.MenuItemSprite:create(cc.Sprite:create(), cc.Sprite:create(), cc.Sprite:create())
  scene:addChild(cc.Menu:create(labelItem, spriteItem))
  view = cc.ScrollView:create({width = 100, height = 100})
  view:setContentSize({width = 100, height = 400})
  scene:addChild(view)
  table = cc.TableView:create({width = 100, height = 100})
  table:registerScriptHandler(function() return 10 end, 8)
  table:registerScriptHandler(function() return 100, 40 end, 6)
  table:registerScriptHandler(function(t)
    cells = cells + 1
    return t:dequeueCell() or cc.TableViewCell:create()
  end, 7)
  scene:addChild(table)
  table:reloadData()
  timeline = ccs.ActionTimelineNode:create(cc.Node:create(), ccs.ActionTimeline:create())
  scene:addChild(timeline)
  holder = cc.Node:create()
  inner = ccs.ActionTimelineNode:create(cc.Node:create(), ccs.ActionTimeline:create())
  holder:addChild(inner)
  scene:addChild(holder)
end)
step(function()
  labelItem:getLabel():removeFromParent()
  spriteItem:getNormalImage():removeFromParent()
  spriteItem:getSelectedImage():removeFromParent()
  spriteItem:getDisabledImage():removeFromParent()
  view:getContainer():removeFromParent()
  table:getContainer():removeFromParent()
  timeline:getRoot():removeFromParent()
  collectgarbage()
end)
step(function()
  labelItem:setString("longer text")
  labelItem:setEnabled(false)
  local label = labelItem:getLabel()
  report("label", label:getString() .. " " .. yes(label:getParent() == nil) .. " " ..
         yes(labelItem:getContentSize().width == label:getContentSize().width))
  labelItem:setLabel(cc.Label:createWithSystemFont("b", "", 20))
  report("new label", labelItem:getLabel():getString() .. " " .. yes(labelItem:getLabel():getParent() == labelItem))

  spriteItem:selected()
  spriteItem:unselected()
  spriteItem:setEnabled(false)
  report("images", yes(spriteItem:getNormalImage():getParent() == nil) .. " " ..
         yes(spriteItem:getDisabledImage():isVisible()))
  spriteItem:setNormalImage(cc.Sprite:create())
  report("new image", yes(spriteItem:getNormalImage():getParent() == spriteItem))

  view:setContentOffset({x = 0, y = -50})
  report("container", view:getContentOffset().y .. " " .. yes(view:getContainer():getParent() == nil))

  cells = 0
  table:reloadData()
  report("table", yes(cells > 0) .. " " .. yes(table:getContainer():getParent() == nil))

  local root = timeline:getRoot()
  report("root", yes(root ~= nil and root:getParent() == nil))
  timeline:setRoot(cc.Node:create())
  report("new root", yes(timeline:getRoot():getParent() == timeline))

  -- An ancestor as the root: refused before anything changes.
  inner:setRoot(holder)
  report("ancestor root", yes(holder:getParent() == scene) .. " " .. yes(holder:isRunning()) .. " " ..
         yes(inner:getParent() == holder) .. " " .. yes(inner:getRoot() ~= holder))
  inner:setRoot(inner)
  report("itself as root", yes(inner:getRoot() ~= inner))
end)
)");
    // This stops the test before the comparison, because a child that died early leaves only some
    // of its reports. It also covers the teardown after the last report, where a part released
    // once too often would show up although every reported value was right.
    ASSERT_EQ(result.exitCode(), 0) << result.output << result.errors;
    // Each value packs several checks, in the order the script joins them. "label" is the text,
    // then that the label still has no parent, then that the item took the label's width.
    // "ancestor root" is four checks that the refused call changed nothing: `holder` is still in
    // the scene and still running, `inner` is still in `holder`, and its root is not `holder`.
    const std::map<std::string, std::string> expected = {
        {"steps", "3"},
        {"label", "longer text true true"},
        {"new label", "b true"},
        {"images", "true true"},
        {"new image", "true"},
        {"container", "-50 true"},
        {"table", "true true"},
        {"root", "true"},
        {"new root", "true"},
        {"ancestor root", "true true true true"},
        {"itself as root", "true"},
    };
    // Comparing whole maps also catches errors inside steps. A failing step goes through pcall and
    // is reported as "error in step N", a key that is not expected here, while the later steps
    // still run and "steps" still arrives.
    EXPECT_EQ(results, expected) << result.output << result.errors;
    // The results show that the root was left alone; this shows that the refusal was also
    // reported. The search finds the message but does not count it, so it does not tell which of
    // the two refused setRoot calls printed it.
    EXPECT_TRUE(hasLine(result, "ActionTimelineNode::setRoot: a node cannot be added below itself"))
        << result.output << result.errors;
}

// A control's part replaced while the old part's "exit" handler removes the
// control (the game's last hold on it); a ccui scroll view whose inner container
// the game took out of its protected children; a colour picker's hue picker
// that outlives the colour picker. Each case runs its use on a frame of its own.
TEST_F(ProgramKeptPartsTest, ControlsAndScrollViewsKeepTheirPartsWhateverTheGameTookOut)
{
    // The potentiometer is made from image file names, where the other controls take nodes or need
    // no image, so a real picture is required. The path is pasted into the script between single
    // quotes and must therefore hold no quote or backslash.
    const std::string png = std::string(ORVANE_SOURCE_DIR) + "/tests/engine/fuzz/image_corpus/rgb8.png";
    // The loop queues two steps per case while the script loads; the closures run later, when
    // `made` has been filled by the first step. In a case's first step the old part's "exit"
    // handler removes the control from inside the setter, so the control must be freed by the time
    // the setter returns. `new` is retained before the call because the control that would hold it
    // goes away. `made[i]` then changes from the control to the new part, so that the next frame
    // can use that part and give back the retain.
    const ChildRun result = run(std::string(kSteps) + "local png = '" + png + "'\n" + R"(
local function S() return cc.Sprite:create() end
local function L(text) return cc.Label:createWithSystemFont(text, "", 12) end
local VALUE_CHANGED, NORMAL = 256, 1
-- name, make the control, its part, replace the part with `new`, make a new part
local cases = {
  {"slider background", function() return cc.ControlSlider:create(S(), S(), S(), S()) end,
   function(c) return c:getBackgroundSprite() end, function(c, new) c:setBackgroundSprite(new) end, S},
  {"slider thumb", function() return cc.ControlSlider:create(S(), S(), S(), S()) end,
   function(c) return c:getThumbSprite() end, function(c, new) c:setThumbSprite(new) end, S},
  {"stepper minus", function() return cc.ControlStepper:create(S(), S()) end,
   function(c) return c:getMinusSprite() end, function(c, new) c:setMinusSprite(new) end, S},
  {"stepper plus label", function() return cc.ControlStepper:create(S(), S()) end,
   function(c) return c:getPlusLabel() end, function(c, new) c:setPlusLabel(new) end, function() return L("+") end},
  {"potentiometer thumb", function() return cc.ControlPotentiometer:create(png, png, png) end,
   function(c) return c:getThumbSprite() end, function(c, new) c:setThumbSprite(new) end, S},
  {"hue picker background", function() return cc.ControlHuePicker:create(nil, {x = 0, y = 0}) end,
   function(c) return c:getBackground() end, function(c, new) c:setBackground(new) end, S},
  {"colour picker background", function() return cc.ControlColourPicker:create() end,
   function(c) return c:getBackground() end, function(c, new) c:setBackground(new) end, S},
  {"button title", function() return cc.ControlButton:create(L("b"), ccui.Scale9Sprite:create()) end,
   function(c) return c:getTitleLabelForState(NORMAL) end,
   function(c, new) c:setTitleLabelForState(new, NORMAL) end, function() return L("x") end},
  {"button background", function() return cc.ControlButton:create(L("b"), ccui.Scale9Sprite:create()) end,
   function(c) return c:getBackgroundSpriteForState(NORMAL) end,
   function(c, new) c:setBackgroundSpriteForState(new, NORMAL) end, function() return ccui.Scale9Sprite:create() end},
}
local made = {}
step(function()
  for i, case in ipairs(cases) do
    local control = case[2]()
    scene:addChild(control)
    made[i] = control
  end
end)
for i, case in ipairs(cases) do
  step(function()
    local control = made[i]
    local old = case[3](control)
    old:registerScriptHandler(function(e) if e == "exit" then control:removeFromParent() end end)
    local new = case[5]()
    new:retain()
    case[4](control, new)
    -- The control went as the setter ended: it let its parts go, the new one too.
    report(case[1], yes(tolua.isnull(control)) .. " " .. yes(new:getParent() == nil))
    made[i] = new
    collectgarbage()
  end)
  step(function()
    -- The control is gone: its parts are let go, the new one lives on by the game's hold.
    collectgarbage()
    made[i]:setPosition(1, 1)
    made[i]:release()
  end)
end

local view, colour, hue
step(function()
  view = ccui.ScrollView:create()
  view:setContentSize({width = 100, height = 100})
  view:setInnerContainerSize({width = 100, height = 400})
  scene:addChild(view)
  colour = cc.ControlColourPicker:create()
  scene:addChild(colour)
end)
step(function()
  view:removeAllProtectedChildren()
  hue = colour:getHuePicker()
  hue:removeFromParent()
  scene:addChild(hue)
  colour:removeFromParent()
  collectgarbage()
end)
step(function()
  view:jumpToBottom()
  view:setInnerContainerSize({width = 100, height = 500})
  report("inner container", view:getInnerContainerSize().height .. " " ..
         yes(view:getInnerContainer():getParent() == nil))
  -- The colour picker is gone: its hue picker, kept by the game, calls back into nothing.
  hue:sendActionsForControlEvents(VALUE_CHANGED)
  report("hue picker", yes(hue:getParent() == scene))
end)
)");
    // For the hue picker this is a large part of the check: its event is sent a frame after the
    // colour picker was removed, and a call into the freed object would most likely end the child
    // here and not alter a reported value.
    ASSERT_EQ(result.exitCode(), 0) << result.output << result.errors;
    // The step count follows from the script: 1 step makes the controls, 9 cases take 2 steps
    // each, and 3 more serve the scroll view and hue picker, so 1 + 18 + 3 = 22. A new case raises
    // it by 2.
    std::map<std::string, std::string> expected = {
        {"steps", "22"}, {"inner container", "500 true"}, {"hue picker", "true"}};
    // These names must equal the first field of each entry in the script's `cases` table, since
    // that field is the report key. A case added there without its name here fails the comparison.
    // "true true" means that the control was freed and that the new part has no parent.
    for (const char* name : {"slider background", "slider thumb", "stepper minus", "stepper plus label",
                             "potentiometer thumb", "hue picker background", "colour picker background",
                             "button title", "button background"})
        expected[name] = "true true";
    EXPECT_EQ(results, expected) << result.output << result.errors;
}

// A container call whose handlers remove the container (or take the child
// out) goes on with what it holds alive, and the container is freed after.
TEST_F(ProgramKeptPartsTest, ContainerCallsWhoseHandlersRemoveTheContainerEndWhole)
{
    // The batch node is made from this image, and the particle system added later is given the
    // batch's own texture so that the two match.
    const std::string png = std::string(ORVANE_SOURCE_DIR) + "/tests/engine/fuzz/image_corpus/rgb8.png";
    // Menu, toggle and armature are made a frame before they are removed, so the tree alone holds
    // them and `tolua.isnull` can be true as soon as the call returns. The bone is made in the
    // same frame as its use and so outlives the armature. `armed` keeps an "exit" heard before
    // step two from removing the menu; setSelectedIndex(1) then takes `first` out and sets off the
    // handler in the middle of the switch. The particle system is retained because it removes
    // itself while being added and is still asked for its parent and batch afterwards.
    const ChildRun result = run(std::string(kSteps) + "local png = '" + png + "'\n" + R"(
local menu, toggle, first, armature, batch, system
local armed = false
step(function()
  first = cc.MenuItemSprite:create(cc.Sprite:create(), cc.Sprite:create())
  toggle = cc.MenuItemToggle:create(first)
  toggle:addSubItem(cc.MenuItemSprite:create(cc.Sprite:create(), cc.Sprite:create()))
  menu = cc.Menu:create(toggle)
  scene:addChild(menu)
  first:registerScriptHandler(function(e) if e == "exit" and armed then menu:removeFromParent() end end)
  armature = ccs.Armature:create()
  scene:addChild(armature)
  batch = cc.ParticleBatchNode:create(png)
  scene:addChild(batch)
end)
step(function()
  armed = true
  toggle:setSelectedIndex(1)
  report("toggle", yes(tolua.isnull(toggle)) .. " " .. yes(tolua.isnull(menu)))

  local bone = ccs.Bone:create("b")
  bone:registerScriptHandler(function(e) if e == "enter" then armature:removeFromParent() end end)
  armature:addBone(bone, "")
  -- The bone, made in this frame, lives on until the frame ends: it names no armature.
  report("armature", yes(tolua.isnull(armature)) .. " " .. yes(bone:getParent() == nil) .. " " ..
         yes(bone:getArmature() == nil))

  system = cc.ParticleSystemQuad:createWithTotalParticles(5)
  system:setTexture(batch:getTexture())
  system:retain()
  system:registerScriptHandler(function(e) if e == "enter" then system:removeFromParent() end end)
  batch:addChild(system)
  report("particles", yes(system:getParent() == nil) .. " " .. yes(system:getBatchNode() == nil) .. " " ..
         #batch:getChildren())
  system:release()
end)
)");
    ASSERT_EQ(result.exitCode(), 0) << result.output << result.errors;
    // For "particles" the values are no parent, no batch node, and 0 children in the batch, which
    // itself stays in the scene. So the add must not list the system after its own handler took it
    // out.
    const std::map<std::string, std::string> expected = {
        {"steps", "2"},
        {"toggle", "true true"},
        {"armature", "true true true"},
        {"particles", "true true 0"},
    };
    EXPECT_EQ(results, expected) << result.output << result.errors;
}

// List and page views list exactly what they hold: an item or page taken out
// by removeFromParent leaves the list and is let go; put back, it is listed
// once; one with another parent is refused and not listed.
TEST_F(ProgramKeptPartsTest, ListAndPageViewsListTheirChildrenOnly)
{
    // Indexes start at 0. The list begins as item, second; taking `item` out leaves 1 entry, and
    // pushing it back gives second, item, so its index is 1. Adding it again, or inserting it at 0
    // while it is still listed, must neither duplicate nor move it, so the answer stays "2 1". A
    // plain addChild lists it just as pushBackCustomItem does. The pages go the same way: after
    // the removal and re-adding, `page` is page 1, and insertPage at 0 leaves it there.
    const ChildRun result = run(std::string(kSteps) + R"(
local list, pages, item, page
step(function()
  list = ccui.ListView:create()
  scene:addChild(list)
  item = ccui.Widget:create()
  list:pushBackCustomItem(item)
  list:pushBackCustomItem(ccui.Widget:create())
  pages = ccui.PageView:create()
  scene:addChild(pages)
  page = ccui.Layout:create()
  pages:addPage(page)
  pages:addPage(ccui.Layout:create())
end)
step(function()
  item:retain()
  item:removeFromParent()
  report("item out", #list:getItems() .. " " .. item:getReferenceCount() .. " " .. list:getIndex(item))
  list:pushBackCustomItem(item)
  report("item back", #list:getItems() .. " " .. list:getIndex(item))
  list:addChild(item)
  list:insertCustomItem(item, 0)
  report("item again", #list:getItems() .. " " .. list:getIndex(item))
  item:removeFromParent()
  list:addChild(item)
  report("item added", #list:getItems() .. " " .. list:getIndex(item))
  item:release()

  local elsewhere = cc.Node:create()
  local other = ccui.Widget:create()
  elsewhere:addChild(other)
  list:pushBackCustomItem(other)
  list:insertCustomItem(other, 0)
  report("other parent", #list:getItems() .. " " .. yes(other:getParent() == elsewhere))
  list:removeAllChildren()
  report("emptied", #list:getItems())

  page:retain()
  page:removeFromParent()
  report("page out", #pages:getPages() .. " " .. page:getReferenceCount())
  pages:addPage(page)
  pages:insertPage(page, 0)
  pages:addPage(page)
  report("page back", #pages:getPages() .. " " .. yes(pages:getPage(1) == page))
  page:release()
  local otherPage = ccui.Layout:create()
  elsewhere:addChild(otherPage)
  pages:addPage(otherPage)
  pages:insertPage(otherPage, 0)
  report("other page", #pages:getPages() .. " " .. yes(otherPage:getParent() == elsewhere))
  pages:removeAllChildren()
  report("no pages", #pages:getPages())
end)
)");
    ASSERT_EQ(result.exitCode(), 0) << result.output << result.errors;
    // "item out" reads as 1 item left, a reference count of 1, and index -1 for an item that is
    // not listed. The count of 1 is the script's own retain, so it proves that the list let go of
    // its hold. "page out" has the same first two numbers.
    const std::map<std::string, std::string> expected = {
        {"steps", "2"},
        {"item out", "1 1 -1"},
        {"item back", "2 1"},
        {"item again", "2 1"},
        {"item added", "2 1"},
        {"other parent", "2 true"},
        {"emptied", "0"},
        {"page out", "1 1"},
        {"page back", "2 true"},
        {"other page", "2 true"},
        {"no pages", "0"},
    };
    EXPECT_EQ(results, expected) << result.output << result.errors;
    // Adding a child twice is reported in the output and does not raise a Lua error; an error
    // would have ended the step at that point and left the later reports out.
    EXPECT_TRUE(hasLine(result, "child already added")) << result.output << result.errors;
}

// setContainer makes the node the container in place of the old one, which
// leaves (and is freed); a node with another parent is refused.
TEST_F(ProgramKeptPartsTest, SetContainerReplacesTheContainer)
{
    // `old` and `child` come from the earlier frame, so the view's tree is all that holds them and
    // both must be freed during setContainer, `child` along with the container it sits in. `taken`
    // is given a parent that the script does not keep; that parent, made in the same frame, is
    // still there when setContainer is called, so the refusal is really put to the test.
    const ChildRun result = run(std::string(kSteps) + R"(
local view, old, child
step(function()
  view = cc.ScrollView:create({width = 100, height = 100})
  scene:addChild(view)
  old = view:getContainer()
  child = cc.Node:create()
  view:addChild(child)
end)
step(function()
  local container = cc.Node:create()
  container:setContentSize({width = 100, height = 300})
  view:setContainer(container)
  report("replaced", yes(view:getContainer() == container) .. " " .. yes(container:getParent() == view) .. " " ..
         yes(tolua.isnull(old)) .. " " .. yes(tolua.isnull(child)) .. " " .. #view:getChildren())
  local added = cc.Node:create()
  view:addChild(added)
  report("adds go in", yes(added:getParent() == container))
  view:setContentOffset({x = 0, y = -100})
  report("offset", container:getPositionY())
  local taken = cc.Node:create()
  cc.Node:create():addChild(taken)
  view:setContainer(taken)
  report("refused", yes(view:getContainer() == container))
end)
)");
    ASSERT_EQ(result.exitCode(), 0) << result.output << result.errors;
    // The last number of "replaced" is the view's child count: 1 means that the new container is
    // its one direct child and the old one is gone. "offset" reads the new container's own y
    // position, which shows that scrolling moves the replacement. The -100 lies within the 300 -
    // 100 = 200 by which the container is taller than the view.
    const std::map<std::string, std::string> expected = {
        {"steps", "2"},
        {"replaced", "true true true true 1"},
        {"adds go in", "true"},
        {"offset", "-100"},
        {"refused", "true"},
    };
    EXPECT_EQ(results, expected) << result.output << result.errors;
}

} // namespace
