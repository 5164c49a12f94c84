// Script handlers that remove the widget they are called for, its container,
// or both, in the middle of a real touch or of a timed scroll: the program
// goes on, a removed widget that was touched hears its touch cancelled (3)
// once, the removed widgets are freed and say nothing more, and the next tap
// reaches a button beside them.

#include "UiFixture.h"

namespace bindingtest {
namespace {

// Every case builds its widgets in `box`, a 300 x 300 layout at the scene's
// origin, and logs what its handlers hear in `log`. The `neighbour` button
// sits outside the box.
const char* const kStage = R"lua(
    log = {}
    function note(text) log[#log + 1] = text end
    box = ccui.Layout:create()
    box:setContentSize({width = 300, height = 300})
    scene:addChild(box)
    neighbourTaps = 0
    local neighbour = ccui.Button:create(dir .. 'box.png')
    neighbour:setPosition({x = 440, y = 280})
    neighbour:addClickEventListener(function() neighbourTaps = neighbourTaps + 1 end)
    scene:addChild(neighbour)
    -- A 100 x 100 list at (50, 50) of ten 30-point items, the first on top.
    function makeList()
        lv = ccui.ListView:create()
        lv:setContentSize({width = 100, height = 100})
        lv:setPosition({x = 50, y = 50})
        lv:setInertiaScrollEnabled(false)
        for i = 1, 10 do
            local item = ccui.Layout:create()
            item:setContentSize({width = 100, height = 30})
            item:setTouchEnabled(true)
            item:addTouchEventListener(function(sender, t) note('item' .. t) end)
            lv:pushBackCustomItem(item)
        end
        box:addChild(lv)
        lv:refreshView()
        firstItem = lv:getItem(0)
        return lv
    end
    -- A 100 x 100 scroll view at (50, 50) over a 500-point container.
    function makeScroll()
        sv = ccui.ScrollView:create()
        sv:setContentSize({width = 100, height = 100})
        sv:setInnerContainerSize({width = 100, height = 500})
        sv:setPosition({x = 50, y = 50})
        sv:setInertiaScrollEnabled(false)
        box:addChild(sv)
        return sv
    end
    -- A vertical 100 x 100 table of ten 40-point cells at (50, 50).
    function makeTable()
        tv = cc.TableView:create({width = 100, height = 100})
        tv:setDirection(1)
        tv:setVerticalFillOrder(0)
        tv:setPosition({x = 50, y = 50})
        tv:setDelegate()
        tv:registerScriptHandler(function() return 100, 40 end, 6)
        tv:registerScriptHandler(function(t) return t:dequeueCell() or cc.TableViewCell:new() end, 7)
        tv:registerScriptHandler(function() return 10 end, 8)
        box:addChild(tv)
        tv:reloadData()
        return tv
    end
    -- Removes the widget, the box holding it, or the widget and then the box.
    function remove(widget, what)
        if what ~= 'box' then widget:removeFromParent() end
        if what ~= 'widget' then box:removeFromParent() end
        removed = true
    end
)lua";

struct RemovalCase
{
    const char* name;
    const char* setup; // builds `target` in the box with a handler that calls remove(target, ...)
    cocos2d::Vec2 from; // the touch, if any (x < 0: none)
    cocos2d::Vec2 to;
    int steps;
    const char* afterTouch; // Lua run between the touch and the frames
    const char* heard; // the log, joined by spaces
    bool boxGone; // whether the handler removed the box too
};

void PrintTo(const RemovalCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemovalStageTest : public UiBindingTest
{
protected:
    void SetUp() override
    {
        UiBindingTest::SetUp();
        static bool registered = false;
        if (!registered) {
            lua_module_register_extension(L);
            registered = true;
        }
        globals.insert(globals.end(), {"log", "note", "box", "neighbourTaps", "makeList", "makeScroll", "makeTable",
                                       "remove", "removed", "lv", "sv", "tv", "firstItem", "target", "armed"});
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            director->mainLoop(1.0f / 60);
    }

    // The checks after every case: the handler ran, what it removed is
    // freed, and the next tap reaches the button beside.
    void expectGoneAndNeighbourTapped(bool boxGone)
    {
        EXPECT_EQ(run("return removed, tolua.isnull(target), tolua.isnull(box)"),
                  std::string("true, true, ") + (boxGone ? "true" : "false"));
        tap({440, 280});
        frames(1);
        EXPECT_EQ(run("return neighbourTaps"), "1") << "the next tap reaches the button beside";
    }
};

class WidgetRemovalTest : public RemovalStageTest, public ::testing::WithParamInterface<RemovalCase>
{
};

TEST_P(WidgetRemovalTest, HandlerRemovingItsWidgetKeepsTheProgramAliveAndTheNextTapDelivered)
{
    const RemovalCase& c = GetParam();
    ASSERT_EQ(run(kStage), "");
    ASSERT_EQ(run(c.setup), "");
    // Only the tree holds the widgets now.
    frames(1);
    if (c.from.x >= 0.0f)
        drag(c.from, c.to, c.steps);
    if (c.afterTouch) {
        ASSERT_EQ(run(c.afterTouch), "");
    }
    frames(40);
    EXPECT_EQ(run("return table.concat(log, ' ')"), c.heard);
    expectGoneAndNeighbourTapped(c.boxGone);
}

// Touch points: the list's, scroll view's and table's top part is at
// (100, 135); a drag from (100, 60) to (100, 140) scrolls them.
const RemovalCase kRemovalCases[] = {
    // A list's item events: tap to delete, on the end and on the start.
    {"ListItemEndRemovesTheItem",
     "makeList() target = firstItem lv:addEventListener(function(s, t) note('list' .. t) "
     "if t == 1 then s:removeItem(s:getCurSelectedIndex()) removed = true end end)",
     {100, 135}, {100, 135}, 0, nullptr, "\"list0 item0 list1\"", false},
    {"ListItemStartRemovesTheItem",
     "makeList() target = firstItem lv:addEventListener(function(s, t) note('list' .. t) "
     "if t == 0 then s:removeItem(s:getCurSelectedIndex()) removed = true end end)",
     {100, 135}, {100, 135}, 0, nullptr, "\"list0 item3\"", false},
    {"ListItemEndRemovesTheList",
     "target = makeList() lv:addEventListener(function(s, t) note('list' .. t) if t == 1 then remove(s, 'widget') end end)",
     {100, 135}, {100, 135}, 0, nullptr, "\"list0 item0 list1\"", false},
    {"ListItemStartRemovesTheListAndBox",
     "target = makeList() lv:addEventListener(function(s, t) note('list' .. t) if t == 0 then remove(s, 'both') end end)",
     {100, 135}, {100, 135}, 0, nullptr, "\"list0 item3\"", true},
    {"ListItemEndRemovesTheBox",
     "target = makeList() lv:addEventListener(function(s, t) note('list' .. t) if t == 1 then remove(s, 'box') end end)",
     {100, 135}, {100, 135}, 0, nullptr, "\"list0 item0 list1\"", true},
    // Scrolling events, during a drag and during a timed scroll with no touch.
    {"ListScrollingInADragRemovesTheList",
     "target = makeList() lv:addScrollViewEventListener(function(s, t) note('scroll' .. t) "
     "if t == 4 then remove(s, 'widget') end end)",
     {100, 60}, {100, 140}, 4, nullptr, "\"item0 scroll4 item3\"", false},
    {"ListScrollingInScrollToBottomRemovesTheListAndBox",
     "target = makeList() lv:addScrollViewEventListener(function(s, t) note('scroll' .. t) "
     "if t == 4 then remove(s, 'both') end end)",
     {-1, -1}, {-1, -1}, 0, "lv:scrollToBottom(0.3, true)", "\"scroll4\"", true},
    {"ScrollViewScrollingInADragRemovesTheView",
     "target = makeScroll() sv:addEventListener(function(s, t) note('scroll' .. t) if t == 4 then remove(s, 'widget') end end)",
     {100, 60}, {100, 140}, 4, nullptr, "\"scroll4\"", false},
    {"ScrollViewScrollingInADragRemovesTheBox",
     "target = makeScroll() sv:addEventListener(function(s, t) note('scroll' .. t) if t == 4 then remove(s, 'box') end end)",
     {100, 60}, {100, 140}, 4, nullptr, "\"scroll4\"", true},
    {"ScrollViewScrollingInScrollToBottomRemovesTheView",
     "target = makeScroll() sv:addEventListener(function(s, t) note('scroll' .. t) if t == 4 then remove(s, 'widget') end end)",
     {-1, -1}, {-1, -1}, 0, "sv:scrollToBottom(0.3, true)", "\"scroll4\"", false},
    {"ScrollViewReachingTheBottomRemovesTheViewAndBox",
     "target = makeScroll() sv:addEventListener(function(s, t) note('scroll' .. t) if t == 1 then remove(s, 'both') end end)",
     {-1, -1}, {-1, -1}, 0, "sv:jumpToBottom()", "\"scroll4 scroll1\"", true},
    // A slider's ball down.
    {"SliderBallDownRemovesTheSlider",
     "target = ccui.Slider:create() target:loadBarTexture(dir .. 'bar.png') target:loadSlidBallTextureNormal(dir .. 'box.png') "
     "target:setPosition({x = 100, y = 100}) box:addChild(target) "
     "target:addEventListener(function(s, t) note('slider' .. t) if t == 1 then remove(s, 'widget') end end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"slider1 slider3\"", false},
    {"SliderBallDownRemovesTheSliderAndBox",
     "target = ccui.Slider:create() target:loadBarTexture(dir .. 'bar.png') target:loadSlidBallTextureNormal(dir .. 'box.png') "
     "target:setPosition({x = 100, y = 100}) box:addChild(target) "
     "target:addEventListener(function(s, t) note('slider' .. t) if t == 1 then remove(s, 'both') end end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"slider1 slider3\"", true},
    // Widgets that kept themselves alive already.
    {"ButtonReleaseRemovesTheButtonAndBox",
     "target = ccui.Button:create(dir .. 'box.png') target:setPosition({x = 100, y = 100}) box:addChild(target) "
     "target:addTouchEventListener(function(s, t) note('button' .. t) if t == 2 then remove(s, 'both') end end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"button0 button2\"", true},
    {"ButtonPressRemovesTheButton",
     "target = ccui.Button:create(dir .. 'box.png') target:setPosition({x = 100, y = 100}) box:addChild(target) "
     "target:addTouchEventListener(function(s, t) note('button' .. t) if t == 0 then remove(s, 'widget') end end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"button0 button3\"", false},
    {"MenuItemRemovesTheMenuAndBox",
     "local item = cc.MenuItemSprite:create(cc.Sprite:create(dir .. 'box.png'), cc.Sprite:create(dir .. 'box.png')) "
     "target = cc.Menu:create(item) target:setPosition(100, 100) box:addChild(target) "
     "item:registerScriptTapHandler(function() note('menu') remove(target, 'both') end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"menu\"", true},
    {"TableCellTouchedRemovesTheTable",
     "target = makeTable() tv:registerScriptHandler(function(t, cell) note('cell' .. cell:getIdx()) remove(t, 'widget') end, 2)",
     {100, 135}, {100, 135}, 0, nullptr, "\"cell0\"", false},
    {"CheckBoxSelectedRemovesTheCheckBoxAndBox",
     "target = ccui.CheckBox:create() target:loadTextureBackGround(dir .. 'box.png') target:setPosition({x = 100, y = 100}) "
     "box:addChild(target) target:addEventListener(function(s, t) note('check' .. t) remove(s, 'both') end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"check0\"", true},
    // Taken out by its "selected" handler, it sends neither its touch end nor its click.
    {"CheckBoxSelectedRemovesTheCheckBoxBeforeItsTouchEndAndClick",
     "target = ccui.CheckBox:create() target:loadTextureBackGround(dir .. 'box.png') target:setPosition({x = 100, y = 100}) "
     "box:addChild(target) target:addTouchEventListener(function(s, t) note('touch' .. t) end) "
     "target:addClickEventListener(function() note('click') end) "
     "target:addEventListener(function(s, t) note('check' .. t) remove(s, 'widget') end)",
     {100, 100}, {100, 100}, 0, nullptr, "\"touch0 check0\"", false},
    {"PageTurnedRemovesThePageView",
     "target = ccui.PageView:create() target:setContentSize({width = 200, height = 100}) "
     "target:setPosition({x = 50, y = 50}) for i = 1, 3 do target:addPage(ccui.Layout:create()) end box:addChild(target) "
     "target:addEventListener(function(s, t) note('page' .. t) remove(s, 'widget') end)",
     {230, 100}, {70, 100}, 4, nullptr, "\"page0\"", false},
    // Table views of the extension: the scroll handler during a drag and
    // while the table glides on after it.
    {"TableScrollInADragRemovesTheTableAndBox",
     "target = makeTable() tv:registerScriptHandler(function(t) note('scroll') remove(t, 'both') end, 0)",
     {100, 60}, {100, 140}, 4, nullptr, "\"scroll\"", true},
    {"TableScrollWhileGlidingRemovesTheTable",
     "target = makeTable() armed = false "
     "tv:registerScriptHandler(function(t) if armed then note('scroll') remove(t, 'widget') end end, 0)",
     {100, 60}, {100, 140}, 4, "armed = true", "\"scroll\"", false},
};

INSTANTIATE_TEST_SUITE_P(Ui, WidgetRemovalTest, ::testing::ValuesIn(kRemovalCases),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// Text typed into a field whose handler removes it, the return key ending
// the line.
struct TypingCase
{
    const char* name;
    const char* setup; // builds `target` at (100, 100) with a handler that calls remove(target, ...)
    const char* typed;
    const char* heard;
    bool boxGone;
};

void PrintTo(const TypingCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypingRemovalTest : public RemovalStageTest, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(TypingRemovalTest, HandlerRemovingTheFieldKeepsTheProgramAliveAndLetsGoOfTheKeyboard)
{
    const TypingCase& c = GetParam();
    ASSERT_EQ(run(kStage), "");
    ASSERT_EQ(run(c.setup), "");
    frames(1);
    tap({100, 100});
    ASSERT_TRUE(view->isIMEKeyboardOpen());
    view->handleTextInput(c.typed);
    frames(2);
    EXPECT_EQ(run("return table.concat(log, ' ')"), c.heard);
    EXPECT_FALSE(view->isIMEKeyboardOpen());
    expectGoneAndNeighbourTapped(c.boxGone);
}

const TypingCase kTypingCases[] = {
    {"TextFieldInsertRemovesTheField",
     "target = ccui.TextField:create('name', 'Arial', 20) target:setPosition({x = 100, y = 100}) box:addChild(target) "
     "target:addEventListener(function(s, t) note('field' .. t) if t == 2 then remove(s, 'widget') end end)",
     "ok\n", "\"field0 field2 field1\"", false},
    {"TextFieldInsertRemovesTheFieldAndBox",
     "target = ccui.TextField:create('name', 'Arial', 20) target:setPosition({x = 100, y = 100}) box:addChild(target) "
     "target:addEventListener(function(s, t) note('field' .. t) if t == 2 then remove(s, 'both') end end)",
     "ok\n", "\"field0 field2 field1\"", true},
    {"EditBoxChangeRemovesTheBoxAndItsContainer",
     "target = ccui.EditBox:create({width = 100, height = 30}, dir .. 'box.png') target:setPosition({x = 100, y = 100}) "
     "box:addChild(target) target:registerScriptEditBoxHandler(function(name, s) note(name) "
     "if name == 'changed' then remove(s, 'both') end end)",
     "ok\n", "\"began changed ended\"", true},
};

INSTANTIATE_TEST_SUITE_P(Ui, TypingRemovalTest, ::testing::ValuesIn(kTypingCases),
                         [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace bindingtest
