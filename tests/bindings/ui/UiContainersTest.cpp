// Module ccui's containers from Lua: layouts and their parameters, scroll,
// list and page views driven by injected touches in virtual time, rich text
// wrapping and the widget-tree helper.

#include "UiFixture.h"

#include "engine/ui/UIListView.h"
#include "engine/ui/UIRichText.h"

namespace bindingtest {
namespace {

// One row for the containers: a Lua chunk and the text that run() must return for it, character
// for character. Nothing is shared between rows except the images under `dir`, so a row builds
// each widget it needs.
struct ContainerCase
{
    // Used as the test's name suffix, so letters and digits only, and no name twice in the table.
    const char* name;
    const char* code;
    // Holds several results in one text, separated by ", ", which lets a row check related getters
    // after a single setup.
    const char* expected;
};

// A class of its own because gtest ties a parameterised suite to one parameter type.
class UiContainerEdgeCaseTest : public UiBindingTest, public ::testing::WithParamInterface<ContainerCase>
{
};

TEST_P(UiContainerEdgeCaseTest, AnswersAsTheGeneratedFormSays)
{
    // A Lua error does not stop the test program: it comes back as text, so rows that expect an
    // error take the same path as rows that expect values.
    EXPECT_EQ(run(GetParam().code), GetParam().expected);
}

// Some results need working out. An opacity of 300 keeps its low eight bits: 300 - 256 = 44. Cap
// insets are cut to the texture: x = 5 in a width of 20 leaves 15 of the 50 asked for, and y = -2
// becomes 0. Item and page positions start at 0, while the tables from getItems() start at 1 as
// usual in Lua. A background colour type outside the range leaves the old one in place, and the
// setter still returns the layout so that chaining works; a scroll direction of 5, by contrast, is
// stored as given.
const ContainerCase kContainerEdgeCases[] = {
    // Layouts.
    {"LayoutTwoColoursSetTheGradient",
     "local l = ccui.Layout:create() l:setBackGroundColor({r=1,g=2,b=3}, {r=4,g=5,b=6}) "
     "return l:getBackGroundStartColor(), l:getBackGroundEndColor(), l:getBackGroundColor()",
     "{b=3,g=2,r=1}, {b=6,g=5,r=4}, {b=255,g=255,r=255}"},
    {"LayoutOneColourSetsTheSolidColour",
     "local l = ccui.Layout:create() l:setBackGroundColor({r=7,g=8,b=9}) return l:getBackGroundColor()",
     "{b=9,g=8,r=7}"},
    {"LayoutColourNotATable", "return ccui.Layout:create():setBackGroundColor(5)",
     "error: ccui.Layout:setBackGroundColor has wrong number of arguments: 1, was expecting 1 \n"},
    {"LayoutOpacityKeepsTheLowEightBits",
     "local l = ccui.Layout:create() l:setBackGroundColorOpacity(300) return l:getBackGroundColorOpacity()", "44"},
    {"LayoutImageWithoutKind",
     "local l = ccui.Layout:create() l:setBackGroundImage(dir..'bar.png') return l:getBackGroundImageTextureSize()",
     "{height=8,width=40}"},
    {"LayoutImageNoArguments", "return ccui.Layout:create():setBackGroundImage()",
     "error: ccui.Layout:setBackGroundImage has wrong number of arguments: 0, was expecting 1 \n"},
    {"LayoutClippingAndTypes",
     "local l = ccui.Layout:create() l:setClippingType(1) l:setLayoutType(2) l:setClippingEnabled(true) "
     "return l:getClippingType(), l:getLayoutType(), l:isClippingEnabled()",
     "1, 2, true"},
    {"LayoutColourTypeOutsideTheDocumentRangeIsRefused",
     "local l = ccui.Layout:create() l:setBackGroundColorType(2) local kept = {} "
     "for _, n in ipairs({3, -1, 0/0, 2^31, 1e300}) do "
     "kept[#kept + 1] = l:setBackGroundColorType(n) == l and l:getBackGroundColorType() end "
     "l:setBackGroundColorType(1) l:setBackGroundColor({r=1,g=2,b=3}) "
     "return table.concat(kept, ' '), l:getBackGroundColorType(), l:getBackGroundColor()",
     "\"2 2 2 2 2\", 1, {b=3,g=2,r=1}"},
    {"HBoxSizedForm", "local b = ccui.HBox:create({width=30,height=20}) return tolua.type(b), b:getContentSize(), b:getLayoutType()",
     "\"ccui.HBox\", {height=20,width=30}, 2"},
    {"HBoxTwoArguments", "return ccui.HBox:create({width=1,height=1}, 2)",
     "error: ccui.HBox:create has wrong number of arguments: 2, was expecting 0"},
    {"RelativeBoxIsRelative", "return ccui.RelativeBox:create():getLayoutType()", "3"},
    {"ParameterCloneKeepsItsClass",
     "local p = ccui.LinearLayoutParameter:create() p:setGravity(6) local c = p:clone() "
     "return tolua.type(c), c:getGravity(), c:getLayoutType()",
     "\"ccui.LinearLayoutParameter\", 6, 1"},
    {"ParameterCopyOfNilChangesNothing",
     "local p = ccui.LinearLayoutParameter:create() p:setGravity(6) p:setMargin({left=1,top=2,right=3,bottom=4}) "
     "local m = p:copyProperties(nil):getMargin() return p:getGravity(), m.left, m.bottom",
     "6, 1, 4"},
    {"RelativeParameterNames",
     "local p = ccui.RelativeLayoutParameter:create() p:setRelativeName('a') p:setRelativeToWidgetName('b') p:setAlign(17) "
     "return p:getRelativeName(), p:getRelativeToWidgetName(), p:getAlign()",
     "\"a\", \"b\", 17"},
    {"LayoutComponentSettersChain",
     "local c = ccui.LayoutComponent:create() return c:setLeftMargin(3):setRightMargin(4) == c, c:getLeftMargin(), c:getRightMargin()",
     "true, 3, 4"},
    {"BindLayoutComponentANumber", "return ccui.LayoutComponent:bindLayoutComponent(3)",
     "error: invalid arguments in function 'lua_cocos2dx_ui_LayoutComponent_bindLayoutComponent'"},
    {"BindLayoutComponentTwiceIsOneComponent",
     "local n = cc.Node:create() local c = ccui.LayoutComponent:bindLayoutComponent(n) "
     "return c == ccui.LayoutComponent:bindLayoutComponent(n), tolua.type(c)",
     "true, \"ccui.LayoutComponent\""},
    // Scroll views and boxes.
    {"ScrollToTopOneArgument", "return ccui.ScrollView:create():scrollToTop(1.5)",
     "error: ccui.ScrollView:scrollToTop has wrong number of arguments: 1, was expecting 2 \n"},
    {"ScrollToTopText", "return ccui.ScrollView:create():scrollToTop('soon', true)",
     "error: invalid arguments in function 'lua_cocos2dx_ui_ScrollView_scrollToTop'"},
    {"ScrollDirectionUnchecked", "local s = ccui.ScrollView:create() s:setDirection(5) return s:getDirection()", "5"},
    {"ScrollCreateWithArgument", "return ccui.ScrollView:create(1)",
     "error: ccui.ScrollView:create has wrong number of arguments: 1, was expecting 0\n "},
    {"ScrollInnerContainerIsALayout", "return tolua.type(ccui.ScrollView:create():getInnerContainer())",
     "\"ccui.Layout\""},
    {"VBoxSizedForm", "return ccui.VBox:create({width=200,height=100}):getContentSize()", "{height=100,width=200}"},
    {"VBoxText", "return ccui.VBox:create('tall')",
     "error: ccui.VBox:create has wrong number of arguments: 1, was expecting 0"},
    {"ListViewScrollsAsAScrollView", "local l = ccui.ListView:create() return l:scrollToBottom(1, true) == l",
     "true"},
    // Lists, pages, rich text and the helper.
    {"ListViewEmptyItems", "return ccui.ListView:create():getItems()", "{}"},
    {"ListViewItemsInOrder",
     "local l = ccui.ListView:create() local a, b = ccui.Widget:create(), ccui.Widget:create() a:setName('a') b:setName('b') "
     "l:pushBackCustomItem(b) l:insertCustomItem(a, 0) local items = l:getItems() "
     "return #items, items[1]:getName(), items[2]:getName(), l:getIndex(b), l:getCurSelectedIndex()",
     "2, \"a\", \"b\", 1, -1"},
    {"ListViewIndexOfANumber", "return ccui.ListView:create():getIndex(3)",
     "error: invalid arguments in function 'lua_cocos2dx_ui_ListView_getIndex'"},
    {"ListViewDefaultItemsCloneTheModel",
     "local l = ccui.ListView:create() local m = ccui.Button:create() m:setTitleText('m') l:setItemModel(m) "
     "l:pushBackDefaultItem() l:insertDefaultItem(0) l:removeLastItem() "
     "return #l:getItems(), tolua.type(l:getItem(0)), l:getItem(0):getTitleText(), l:getItem(1)",
     "1, \"ccui.Button\", \"m\", nil"},
    {"PageViewPagesInOrder",
     "local p = ccui.PageView:create() p:addWidgetToPage(ccui.Widget:create(), 1, true) "
     "return #p:getPages(), tolua.type(p:getPage(0)), p:getPage(1)",
     "1, \"ccui.Layout\", nil"},
    {"RichTextRemovesByPositionAndByElement",
     "local r = ccui.RichText:create() local e = {} for i = 1, 3 do e[i] = ccui.RichElementText:create(i, {r=0,g=0,b=0}, 255, 'x', '', 10) r:pushBackElement(e[i]) end "
     "r:removeElement(2) r:removeElement(e[1]) return r == r:removeElement(7)",
     "true"},
    {"RichTextRemoveElementText", "return ccui.RichText:create():removeElement('x')",
     "error: ccui.RichText:removeElement has wrong number of arguments: 1, was expecting 1 \n"},
    {"RichElementTextFiveValues", "return ccui.RichElementText:create(1, {r=0,g=0,b=0}, 255, 'a', 'b')",
     "error: ccui.RichElementText:create has wrong number of arguments: 5, was expecting 6\n "},
    {"RichElementsOfEachKind",
     "return tolua.type(ccui.RichElementImage:create(1, {r=0,g=0,b=0}, 255, 'x.png')), "
     "tolua.type(ccui.RichElementCustomNode:create(1, {r=0,g=0,b=0}, 255, cc.Node:create())), "
     "ccui.RichElement:new():init(1, {r=1,g=1,b=1}, 2)",
     "\"ccui.RichElementImage\", \"ccui.RichElementCustomNode\", true"},
    {"HelperMissingNameIsNil", "return ccui.Helper:seekWidgetByName(ccui.Layout:create(), 'none')", "nil"},
    {"HelperStaticReturnsTheClassTable",
     "return ccui.Helper:changeLayoutSystemActiveState(true) == ccui.Helper", "true"},
    {"HelperSubStringCountsCharacters", "return ccui.Helper:getSubStringOfUTF8String('a你好b', 1, 2)",
     "\"你好\""},
    {"HelperCapInsetsStayInTheTexture",
     "return ccui.Helper:restrictCapInsetRect({x=5,y=-2,width=50,height=4}, {width=20,height=10})",
     "{height=4,width=15,x=5,y=0}"},
    {"HelperStaticCount", "return ccui.Helper:seekWidgetByTag(ccui.Widget:create())",
     "error: ccui.Helper:seekWidgetByTag has wrong number of arguments: 1, was expecting 2\n "},
};

// This instantiation and the one for the layouts may share the prefix UiContainers because they
// belong to different suites.
INSTANTIATE_TEST_SUITE_P(UiContainers, UiContainerEdgeCaseTest, ::testing::ValuesIn(kContainerEdgeCases),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// Base of the container tests: it reads widgets out of Lua globals and lets virtual time pass.
// Time moves only when a test runs frames, so animations end at the same point on a slow machine
// as on a fast one.
class UiContainerLuaTest : public UiBindingTest
{
protected:
    // Looks up a global and returns the C++ object behind it without taking ownership. T is not
    // checked against the object's class, and a name that holds no object gives a null pointer,
    // which is why some tests assert on the result first.
    template <class T>
    T* native(const char* global)
    {
        lua_getglobal(L, global);
        auto* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        return object;
    }

    // Runs frames of 1/60 second until the given time is covered, so a part of a frame counts as a
    // whole one. The sum is kept in a float and rounding can add a frame, so tests look at ranges
    // in the middle of a movement and leave some slack before they expect its end. Zero or less
    // runs no frame.
    void advance(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += 1.0f / 60)
            director->mainLoop(1.0f / 60);
    }
};

// One layout to build and the child positions expected from it. Building and reading are two
// scripts, so that a failed build is reported as such and not as a wrong position.
struct LayoutCase
{
    const char* name;
    const char* setup; // builds the layout `box` and its widgets
    const char* positions; // Lua returning the positions to check
    // Positions are those of the anchor point, the middle of a button. With the 12 by 12 image
    // they therefore lie 6 points in from the button's edges.
    const char* expected;
};

class UiLayoutTest : public UiContainerLuaTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(UiLayoutTest, PlacesTheChildrenOnDoLayout)
{
    // The script must leave the layout in the global `box`, since the script that reads the
    // positions is a separate chunk and cannot see locals. It also calls forceDoLayout() itself,
    // so no frame has to run in between.
    ASSERT_EQ(run(GetParam().setup), "");
    // A Lua call that is not last in a return list gives just its first value. So
    // "c[1]:getPosition(), c[2]:getPosition()" followed by more yields x values alone, and rows
    // that want y too store both in locals first.
    EXPECT_EQ(run(GetParam().positions), GetParam().expected);
}

// In the first row a button takes 10 + 12 + 5 = 27 points, so the middles lie at 16, 43 and 70,
// with y = 100 - 2 - 6 = 92. With bottom margins of 10 the second button sits 22 below the first:
// 94, then 72. In the sibling row the dependent button is added before the one it refers to, so
// order must not matter: that one lands at 20 + 6 = 26 and the dependent one at 20 + 12 + 15 + 6 =
// 53. Align 5 centres at (150, 100) and takes no notice of the margins.
const LayoutCase kLayoutCases[] = {
    {"HBoxStacksButtonsWithTheirMargins",
     R"(box = ccui.HBox:create({width = 200, height = 100})
        for i = 1, 3 do
            local b = ccui.Button:create(dir..'box.png')
            local p = ccui.LinearLayoutParameter:create()
            p:setMargin({left = 10, top = 2, right = 5, bottom = 0})
            b:setLayoutParameter(p)
            box:addChild(b)
        end
        box:forceDoLayout())",
     "local c = box:getChildren() return c[1]:getPosition(), c[2]:getPosition(), c[3]:getPosition(), c[1]:getPositionY()",
     "16, 43, 70, 92"},
    {"VBoxCentresByGravity",
     R"(box = ccui.VBox:create({width = 100, height = 100})
        for i = 1, 2 do
            local b = ccui.Button:create(dir..'box.png')
            local p = ccui.LinearLayoutParameter:create()
            p:setGravity(6)
            b:setLayoutParameter(p)
            box:addChild(b)
        end
        box:forceDoLayout())",
     "local c = box:getChildren() local x1, y1 = c[1]:getPosition() local x2, y2 = c[2]:getPosition() return x1, y1, x2, y2",
     "50, 94, 50, 82"},
    {"VerticalLayoutRightGravityAndBottomMargins",
     R"(box = ccui.Layout:create() box:setContentSize({width = 100, height = 100}) box:setLayoutType(1)
        for i = 1, 2 do
            local b = ccui.Button:create(dir..'box.png')
            local p = ccui.LinearLayoutParameter:create()
            p:setGravity(3)
            p:setMargin({left = 0, top = 0, right = 4, bottom = 10})
            b:setLayoutParameter(p)
            box:addChild(b)
        end
        box:forceDoLayout())",
     "local c = box:getChildren() local x1, y1 = c[1]:getPosition() local x2, y2 = c[2]:getPosition() return x1, y1, x2, y2",
     "90, 94, 90, 72"},
    {"RelativeBoxPlacesRightOfASiblingWithAMargin",
     R"(box = ccui.RelativeBox:create({width = 300, height = 200})
        local b = ccui.Button:create(dir..'box.png')
        local pb = ccui.RelativeLayoutParameter:create()
        pb:setAlign(17) pb:setRelativeToWidgetName('a') pb:setMargin({left = 15, top = 0, right = 0, bottom = 0})
        b:setLayoutParameter(pb)
        box:addChild(b)
        local a = ccui.Button:create(dir..'box.png')
        local pa = ccui.RelativeLayoutParameter:create()
        pa:setAlign(4) pa:setRelativeName('a') pa:setMargin({left = 20, top = 0, right = 0, bottom = 0})
        a:setLayoutParameter(pa)
        box:addChild(a)
        box:forceDoLayout())",
     "local c = box:getChildren() local bx, by = c[1]:getPosition() local ax, ay = c[2]:getPosition() return ax, ay, bx, by",
     "26, 100, 53, 100"},
    {"RelativeBoxCornersOfTheParent",
     R"(box = ccui.RelativeBox:create({width = 300, height = 200})
        for _, align in ipairs({1, 9, 5}) do
            local b = ccui.Button:create(dir..'box.png')
            local p = ccui.RelativeLayoutParameter:create()
            p:setAlign(align) p:setMargin({left = 1, top = 2, right = 3, bottom = 4})
            b:setLayoutParameter(p)
            box:addChild(b)
        end
        box:forceDoLayout())",
     "local c = box:getChildren() local r = {} for i = 1, 3 do local x, y = c[i]:getPosition() r[#r + 1] = x .. ',' .. y end "
     "return table.concat(r, ' ')",
     "\"7,192 291,10 150,100\""},
};

// The row's name is copied into a std::string, as gtest wants one from the naming function.
INSTANTIATE_TEST_SUITE_P(UiContainers, UiLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(UiContainerLuaTest, RequestDoLayoutAfterASizeChangeReplacesBeforeTheNextDraw)
{
    ASSERT_EQ(run(R"(
        box = ccui.VBox:create({width = 100, height = 100})
        scene:addChild(box)
        b = ccui.Button:create(dir..'box.png')
        box:addChild(b)
    )"), "");
    // The first frame does the layout without a request: the button hangs from the top edge at 100
    // - 6 = 94.
    director->mainLoop(1.0f / 60);
    EXPECT_EQ(run("return b:getPositionY()"), "94");
    // The request merely marks the layout as due. Several changes in one frame can thus share one
    // pass, but a position read before the next frame is still the old one.
    run("box:setContentSize({width = 100, height = 200}) box:requestDoLayout()");
    EXPECT_EQ(run("return b:getPositionY()"), "94") << "nothing moves before the layout runs";
    director->mainLoop(1.0f / 60);
    // The same distance of 6 from the new top edge: 200 - 6 = 194.
    EXPECT_EQ(run("return b:getPositionY()"), "194");
}

// Gives its tests a view of 100 by 100 over content 500 high. The container's y runs from 100 -
// 500 = -400, where the top shows, up to 0, where the bottom shows.
class UiScrollTest : public UiContainerLuaTest
{
protected:
    // The base has to go first, as the script needs the Lua state and the scene it prepares. If
    // the assertion fails, gtest skips the test body. The listener drops an event equal to the one
    // before it, so a drag of several moves logs a single 4 however many steps it has.
    void SetUp() override
    {
        UiContainerLuaTest::SetUp();
        ASSERT_EQ(run(R"(
            events = {}
            sv = ccui.ScrollView:create()
            sv:setContentSize({width = 100, height = 100})
            sv:setInnerContainerSize({width = 100, height = 500})
            sv:setPosition({x = 100, y = 100})
            scene:addChild(sv)
            sv:addEventListener(function(sender, t)
                if events[#events] ~= t then events[#events + 1] = t end
            end)
        )"), "");
    }
};

TEST_F(UiScrollTest, ADragOfAHundredPointsMovesTheContainerByAHundred)
{
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY()"), "-400") << "the top shows first";
    // Without inertia the container stops where the finger lets go, which makes the positions
    // below exact.
    run("sv:setInertiaScrollEnabled(false)");
    // The container follows the finger upwards by 100: from -400 to -300. No edge is reached, so
    // the log holds 4 alone.
    drag({150, 150}, {150, 250}, 4);
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY(), table.concat(events, ' ')"), "-300, \"4\"");
    // The way back down ends at -400 and adds event 0 after the scrolling. Its own 4 is not seen,
    // because the listener drops repeats.
    drag({150, 150}, {150, 50}, 4);
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY(), table.concat(events, ' ')"), "-400, \"4 0\"")
        << "back at the top edge: SCROLL_TO_TOP";
    // Pulls another 100 past the top edge. Bounce has not been switched on, so the container must
    // stay at -400.
    drag({150, 150}, {150, 50}, 4);
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY()"), "-400") << "without bounce the edge holds";
}

TEST_F(UiScrollTest, AFlingGlidesOnAndStopsInsideTheEdges)
{
    // Moves 70 points in just two steps, a fast stroke, with inertia left as it is. At the release
    // the container stands at -400 + 70 = -330.
    drag({150, 120}, {150, 190}, 2);
    const std::string released = run("return sv:getInnerContainer():getPositionY()");
    EXPECT_EQ(released, "-330");
    advance(1.0f);
    // How far the glide goes is left open. The check asks that the container moved on after the
    // release and that it did not pass 0, the lower end of the content.
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY() > -330, sv:getInnerContainer():getPositionY() <= 0"),
              "true, true");
}

TEST_F(UiScrollTest, BounceReturnsTheContainerInVirtualTime)
{
    // Inertia is off so that the movement after the release comes from the bounce alone.
    run("sv:setBounceEnabled(true) sv:setInertiaScrollEnabled(false)");
    // Starts at the top edge and pulls 40 further down, which bounce allows: -400 - 40 = -440.
    drag({150, 150}, {150, 110}, 4);
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY(), events[#events]"), "-440, 5")
        << "pulled past the top, then BOUNCE_TOP on release";
    // Halfway through, the container must be strictly between both ends, which proves that it
    // travels and does not jump.
    advance(cocos2d::ui::ScrollView::kBounceTime / 2);
    EXPECT_EQ(run("local y = sv:getInnerContainer():getPositionY() return y > -440 and y < -400"), "true");
    // Together with the half above this makes one and a half times the bounce time, so rounding of
    // the frame sum cannot leave the movement unfinished.
    advance(cocos2d::ui::ScrollView::kBounceTime);
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY()"), "-400");
}

TEST_F(UiScrollTest, ScrollToBottomArrivesInTheGivenTimeWithItsEventsInOrder)
{
    run("sv:scrollToBottom(0.5, true)");
    // About half of the 0.5 seconds. With the easing switched on the exact place is not simple to
    // state, so a range is checked.
    advance(0.25f);
    EXPECT_EQ(run("local y = sv:getInnerContainer():getPositionY() return y > -400 and y < 0"), "true");
    // Brings the total to 0.55 seconds, a little past the end. Event 1, for the bottom, comes
    // after the scrolling event.
    advance(0.3f);
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY(), table.concat(events, ' ')"), "0, \"4 1\"");
    // A jump takes effect at once, without a frame. Fifty percent of the 400 points of travel
    // gives -400 + 200 = -200; no edge is touched there, so 4 stands alone, while the jump to the
    // top adds 0.
    run("events = {} sv:jumpToPercentVertical(50)");
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY(), table.concat(events, ' ')"), "-200, \"4\"");
    run("events = {} sv:jumpToTop()");
    EXPECT_EQ(run("return sv:getInnerContainer():getPositionY(), table.concat(events, ' ')"), "-400, \"4 0\"");
}

TEST_F(UiContainerLuaTest, ListOfFiftyItemsReportsTheItemUnderATouch)
{
    // The items have touch enabled themselves, because the list learns of a selection from the
    // item that was touched. The listener is added after the items and before the jump, and the
    // log later shows that the jump reaches it with nothing.
    ASSERT_EQ(run(R"(
        seen = {}
        lv = ccui.ListView:create()
        lv:setContentSize({width = 100, height = 200})
        lv:setPosition({x = 100, y = 50})
        for i = 1, 50 do
            local item = ccui.Layout:create()
            item:setContentSize({width = 100, height = 30})
            item:setTouchEnabled(true)
            lv:pushBackCustomItem(item)
        end
        scene:addChild(lv)
        lv:refreshView()
        lv:addEventListener(function(sender, t) seen[#seen + 1] = tolua.type(sender) .. ':' .. t end)
        lv:jumpToPercentVertical(50)
    )"), "");
    director->mainLoop(1.0f / 60);
    // Fifty items of 30 make 1500. The travel is 1500 - 200 = 1300, and half of it puts the
    // container at -650.
    EXPECT_EQ(run("return lv:getInnerContainerSize(), lv:getInnerContainer():getPositionY()"),
              "{height=1500,width=100}, -650");
    // The view starts at y = 50, so the tap is 50 up in the view and 50 + 650 = 700 up in the
    // content, which is 800 below its top. 800 / 30 is 26.7, so item 26 is hit, counting from 0.
    // Events 0 and 1 are the press and the release.
    tap({150, 100});
    EXPECT_EQ(run("return lv:getCurSelectedIndex(), table.concat(seen, ' ')"),
              "26, \"ccui.ListView:0 ccui.ListView:1\"");
    // Here the content height is 195 + 650 = 845, or 655 below the top, and 655 / 30 gives item
    // 21. The point is just under the view's upper edge at 250.
    tap({150, 245});
    EXPECT_EQ(run("return lv:getCurSelectedIndex()"), "21");
    // Ten points above the view an item still lies there in the content, but it is clipped, so the
    // selection must stay at 21.
    tap({150, 260});
    EXPECT_EQ(run("return lv:getCurSelectedIndex()"), "21") << "outside the view the items hear nothing";
}

TEST_F(UiContainerLuaTest, ListMarginsAndGravityPlaceTheItems)
{
    // Anchors are set to the lower left corner, so the positions read below are corners and not
    // middles.
    ASSERT_EQ(run(R"(
        lv = ccui.ListView:create()
        lv:setContentSize({width = 100, height = 50})
        lv:setItemsMargin(5)
        lv:setGravity(1)
        for i = 1, 3 do
            local w = ccui.Widget:create()
            w:setContentSize({width = 20, height = 10})
            w:setAnchorPoint({x = 0, y = 0})
            lv:pushBackCustomItem(w)
        end
        lv:refreshView()
    )"), "");
    // Gravity 1 puts the items against the right edge: 100 - 20 = 80. The first lies at 50 - 10 =
    // 40, and each next one is 10 + 5 = 15 lower. The three need 40 of the 50 points, so the list
    // does not have to grow.
    EXPECT_EQ(run("local r = {} for _, w in ipairs(lv:getItems()) do local x, y = w:getPosition() r[#r + 1] = x .. ',' .. y end "
                  "return table.concat(r, ' ')"),
              "\"80,40 80,25 80,10\"");
}

// A game adds and removes items while its frames run: each container places
// them before its next draw, without a call to lay it out.
TEST_F(UiContainerLuaTest, ItemsAddedAndRemovedWhileFramesRunArePlaced)
{
    // The changes come from an update callback, in the middle of running frames, and no script
    // calls for a layout. In frame 3 the list grows from a to c, a, b, model, and the row to a, b,
    // c. In frame 4 index 1, which is a, leaves the list and b leaves the row, so the gaps have to
    // close as well.
    ASSERT_EQ(run(R"(
        local function cell(name)
            local w = ccui.Widget:create()
            w:setContentSize({width = 20, height = 10})
            w:setName(name)
            return w
        end
        lv = ccui.ListView:create()
        lv:setContentSize({width = 100, height = 50})
        lv:setItemModel(cell('model'))
        lv:pushBackCustomItem(cell('a'))
        scene:addChild(lv)
        row = ccui.HBox:create({width = 100, height = 20})
        row:addChild(cell('a'))
        scene:addChild(row)
        frame = 0
        scene:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            if frame == 3 then
                lv:pushBackCustomItem(cell('b'))
                lv:insertCustomItem(cell('c'), 0)
                lv:pushBackDefaultItem()
                row:addChild(cell('b'))
                row:addChild(cell('c'))
            elseif frame == 4 then
                lv:removeItem(1)
                row:removeChild(row:getChildByName('b'))
            end
        end, 0)
    )"), "");
    // Ten frames pass the last change in frame 4 with room to spare, so the result does not hang
    // on the exact frame in which a layout runs.
    for (int i = 0; i < 10; ++i)
        director->mainLoop(1.0f / 60);
    // Both containers go into one text, the list first. The list's cells are 10 high and their
    // middles go down from 45 in steps of 10. In the row, c has moved up into b's place at 20 + 10
    // = 30.
    EXPECT_EQ(run("local r = {} for _, w in ipairs(lv:getItems()) do local x, y = w:getPosition() "
                  "r[#r + 1] = w:getName() .. ' ' .. x .. ',' .. y end "
                  "for _, w in ipairs(row:getChildren()) do local x, y = w:getPosition() "
                  "r[#r + 1] = w:getName() .. ' ' .. x .. ',' .. y end return table.concat(r, '; ')"),
              "\"c 50,45; b 50,35; model 50,25; a 10,15; c 30,15\"");
}

TEST_F(UiContainerLuaTest, ListScrollListenerHearsTheScrollEvents)
{
    // Scroll events have a listener of their own, apart from the one for item selection. Ten items
    // of 20 need 200 in a view of 50, so there is a way to scroll. The list is never put in a
    // scene and no frame runs: the events of the jump arrive during the call.
    ASSERT_EQ(run(R"(
        seen = {}
        lv = ccui.ListView:create()
        lv:setContentSize({width = 100, height = 50})
        for i = 1, 10 do
            local w = ccui.Widget:create() w:setContentSize({width = 100, height = 20}) lv:pushBackCustomItem(w)
        end
        lv:refreshView()
        lv:addScrollViewEventListener(function(sender, t) if seen[#seen] ~= t then seen[#seen + 1] = t end end)
        lv:jumpToBottom()
    )"), "");
    EXPECT_EQ(run("return table.concat(seen, ' ')"), "\"4 1\"");
}

TEST_F(UiContainerLuaTest, PageViewTurnsOnASwipePastTheThresholdOnce)
{
    ASSERT_EQ(run(R"(
        seen = {}
        pv = ccui.PageView:create()
        pv:setContentSize({width = 200, height = 100})
        pv:setPosition({x = 100, y = 100})
        for i = 1, 3 do pv:addPage(ccui.Layout:create()) end
        scene:addChild(pv)
        pv:addEventListener(function(sender, t) seen[#seen + 1] = t end)
    )"), "");
    // Gives the pages their places before the first touch.
    director->mainLoop(1.0f / 60);
    // Forty of the 200 points of width is not enough to turn, so the page index stays at 0 after
    // the half second in which the page returns.
    drag({250, 150}, {210, 150}, 4);
    advance(0.5f);
    EXPECT_EQ(run("return pv:getCurPageIndex()"), "0") << "a short swipe springs back";
    // Drops whatever the short swipe may have logged, since this test makes no claim about it.
    run("seen = {}");
    // A swipe of 160 points turns by exactly one page. The touch makes several moves on its way,
    // yet the log must hold a single event.
    drag({280, 150}, {120, 150}, 4);
    advance(0.5f);
    EXPECT_EQ(run("return pv:getCurPageIndex(), table.concat(seen, ' ')"), "1, \"0\"");
}

TEST_F(UiContainerLuaTest, RichTextWrapsTextAndImagesToItsWidth)
{
    // The width is measured from a label in the same font size, so the test holds whatever the
    // system font is. The extra point keeps a rounding difference from pushing the fifth character
    // to the next line.
    ASSERT_EQ(run(R"(
        charWidth = cc.Label:createWithSystemFont('你', '', 20):getContentSize().width
        rt = ccui.RichText:create()
        rt:ignoreContentAdaptWithSize(false)
        rt:setContentSize({width = charWidth * 5 + 1, height = 0})
        rt:pushBackElement(ccui.RichElementText:create(1, {r = 255, g = 255, b = 255}, 255, '你好你好你好你', '', 20))
        rt:pushBackElement(ccui.RichElementImage:create(2, {r = 255, g = 255, b = 255}, 255, dir..'box.png'))
        rt:formatText()
    )"), "");
    auto* text = native<cocos2d::ui::RichText>("rt");
    ASSERT_NE(text, nullptr);
    // The text has seven characters for lines of five, which leaves two for the second line, and
    // the 12-point image still fits beside them.
    EXPECT_EQ(text->getLineCount(), 2) << "five characters, then two and the image";

    // The bar image is 40 wide. If a character were 20 wide, the limit would be 101: the second
    // line holds 40 + 12 and takes one bar, making 92, while another would make 132 and has to
    // start a third line.
    run("rt:pushBackElement(ccui.RichElementImage:create(3, {r = 0, g = 0, b = 0}, 255, dir..'bar.png')) "
        "rt:pushBackElement(ccui.RichElementImage:create(4, {r = 0, g = 0, b = 0}, 255, dir..'bar.png')) rt:formatText()");
    EXPECT_EQ(text->getLineCount(), 3) << "the second bar does not fit after the first";

    // When the text may set its own size, there is no width to wrap at and the same elements form
    // one line.
    run("rt:ignoreContentAdaptWithSize(true) rt:formatText()");
    EXPECT_EQ(text->getLineCount(), 1) << "without a width nothing wraps";
}

TEST_F(UiContainerLuaTest, RichTextBreaksLatinAtSpacesAndLongWordsBetweenLetters)
{
    // One and a half words of width hold one "abcd" but not two with a space between them, so
    // three words must take three lines.
    ASSERT_EQ(run(R"(
        local probe = cc.Label:createWithSystemFont('abcd', '', 20)
        wordWidth = probe:getContentSize().width
        rt = ccui.RichText:create()
        rt:ignoreContentAdaptWithSize(false)
        rt:setContentSize({width = wordWidth * 1.5, height = 0})
        rt:setVerticalSpace(3)
        rt:pushBackElement(ccui.RichElementText:create(1, {r = 255, g = 255, b = 255}, 255, 'abcd abcd abcd', '', 20))
        rt:formatText()
    )"), "");
    auto* text = native<cocos2d::ui::RichText>("rt");
    EXPECT_EQ(text->getLineCount(), 3);
    // The 0 is a position, so this takes out the first element before the long word is added. The
    // count is not read until formatText() has laid the text out anew.
    run("rt:removeElement(0) rt:pushBackElement(ccui.RichElementText:create(1, {r = 255, g = 255, b = 255}, 255, "
        "'abcdabcdabcdabcd', '', 20)) rt:formatText()");
    // The word is about four times "abcd" in lines of one and a half, which is 2.7 lines and so at
    // least 3. Letters of uneven width may need one more, hence a lower bound and not an exact
    // count.
    EXPECT_GE(text->getLineCount(), 3) << "a word wider than the line breaks between letters";
}

// Text of a font size no label takes (not a finite number, 0, negative,
// beyond the largest) made no label to measure with, and laying it out
// crashed: a size that is no finite number makes no element, and an element
// of another such size shows nothing beside the rest.
TEST_F(UiContainerLuaTest, RichTextOfAFontSizeNoLabelTakesShowsNothingOfIt)
{
    // Records the answer of init() first and then one entry for each of the seven sizes. NaN and
    // the infinities give no element. The sizes 0, -3 and 1e6 do give one, which is added to the
    // text, so the layout has to cope with them.
    ASSERT_EQ(run(R"(
        local white = {r = 255, g = 255, b = 255}
        rt = ccui.RichText:create()
        local refused = ccui.RichElementText:new()
        local made = {refused:init(1, white, 255, 'x', '', math.huge)}
        for i, size in ipairs({0 / 0, math.huge, -math.huge, 0, -3, 1e6, 20}) do
            local element = ccui.RichElementText:create(i, white, 255, 'abc', '', size)
            made[#made + 1] = element and tolua.type(element) or 'none'
            if element then rt:pushBackElement(element) end
        end
        rt:formatText()
        return made
    )"), "{false,\"none\",\"none\",\"none\",\"ccui.RichElementText\",\"ccui.RichElementText\","
         "\"ccui.RichElementText\",\"ccui.RichElementText\"}");
    auto* text = native<cocos2d::ui::RichText>("rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getLineCount(), 1);
    const cocos2d::Label* shown = nullptr;
    int labels = 0;
    // The rich text keeps its content in a protected child, so the ordinary list of children would
    // not show the labels. The cast picks labels out from other kinds of node.
    for (cocos2d::Node* node : text->getProtectedChildren().at(0)->getChildren())
        if (auto* label = dynamic_cast<cocos2d::Label*>(node)) {
            shown = label;
            ++labels;
        }
    // Has to be an assertion that stops the test: with no label found, `shown` would be null on
    // the next line.
    ASSERT_EQ(labels, 1) << "only the element of size 20 is shown";
    EXPECT_EQ(shown->getString(), "abc");
}

TEST_F(UiContainerLuaTest, HelperDoLayoutRefreshesLayoutComponentsAgainstTheParent)
{
    // Edge 2 ties the child to the right and to the top, and the width is half of the parent's.
    // The setters return the component, so the calls can be chained.
    ASSERT_EQ(run(R"(
        root = cc.Node:create()
        root:setContentSize({width = 400, height = 300})
        child = cc.Node:create()
        child:setContentSize({width = 40, height = 20})
        child:setAnchorPoint({x = 0, y = 0})
        root:addChild(child)
        local c = ccui.LayoutComponent:bindLayoutComponent(child)
        c:setHorizontalEdge(2):setRightMargin(10):setVerticalEdge(2):setTopMargin(5)
        c:setPercentWidthEnabled(true):setPercentWidth(0.5)
        ccui.Helper:doLayout(root)
    )"), "");
    // Width 0.5 * 400 = 200, x = 400 - 10 - 200 = 190 and y = 300 - 5 - 20 = 275. The height has
    // no percentage switched on and stays at 20.
    EXPECT_EQ(run("return child:getContentSize(), child:getPosition()"), "{height=20,width=200}, 190, 275");
    // The switch belongs to the helper and not to this tree, so it is turned on again in the same
    // chunk. Left off, it would make the layout call further down do nothing.
    run("root:setContentSize({width = 200, height = 100}) ccui.Helper:changeLayoutSystemActiveState(false) "
        "ccui.Helper:doLayout(root) ccui.Helper:changeLayoutSystemActiveState(true)");
    EXPECT_EQ(run("return child:getPosition()"), "190, 275") << "the switched-off layout system leaves it";
    run("ccui.Helper:doLayout(root)");
    // With the switch on, the smaller parent counts: width 100, x = 200 - 10 - 100 = 90 and y =
    // 100 - 5 - 20 = 75.
    EXPECT_EQ(run("return child:getContentSize(), child:getPosition()"), "{height=20,width=100}, 90, 75");
}

TEST_F(UiContainerLuaTest, HelperFindsWidgetsByTagNameAndActionTagDepthFirst)
{
    // Tag 7 is given twice, to a button one level down in the first child and to a text directly
    // under the root, so that the answer shows the order of the search.
    ASSERT_EQ(run(R"(
        root = ccui.Layout:create()
        local a = ccui.Layout:create() a:setName('a') a:setTag(1) root:addChild(a)
        local deep = ccui.Button:create() deep:setName('deep') deep:setTag(7) deep:setActionTag(70) a:addChild(deep)
        local b = ccui.Text:create() b:setName('b') b:setTag(7) root:addChild(b)
    )"), "");
    // The deeper button wins because the search finishes a child's whole subtree before it goes on
    // to the next sibling; a search level by level would have found the text. The action tag 70 is
    // looked up apart from the ordinary tag, and a tag that no widget has gives nil.
    EXPECT_EQ(run("return ccui.Helper:seekWidgetByTag(root, 7):getName(), tolua.type(ccui.Helper:seekWidgetByName(root, 'b')), "
                  "ccui.Helper:seekActionWidgetByActionTag(root, 70):getName(), ccui.Helper:seekWidgetByTag(root, 99)"),
              "\"deep\", \"ccui.Text\", \"deep\", nil");
}

TEST_F(UiContainerLuaTest, HelperSeeksCloneCopiesAndACameraMaskReachesAWidgetChain100000Deep)
{
    // The chain is 100000 widgets including `top`, which is why the loop starts at 2. Work that
    // called itself once for each level could run out of stack at this depth. The name that does
    // not exist forces a search through the whole chain.
    ASSERT_EQ(run(R"(
        top = ccui.Layout:create()
        local node = top
        for i = 2, 100000 do local child = ccui.Layout:create() node:addChild(child) node = child end
        node:setName('deepest') node:setTag(77)
        deepest = node
        return ccui.Helper:seekWidgetByName(top, 'deepest') == deepest, ccui.Helper:seekWidgetByTag(top, 77) == deepest,
               ccui.Helper:seekWidgetByName(top, 'nobody')
    )"), "true, true, nil");
    // The second argument asks for the mask to be passed on to the children, so reading it from
    // the deepest widget proves that it went all the way.
    EXPECT_EQ(run("top:setCameraMask(4, true) return deepest:getCameraMask()"), "4");
    // Follows the copy down while there is exactly one child and counts the levels, so a clone
    // that stopped early would show as a smaller number. The last comparison makes sure that the
    // widget reached is a copy and not the original.
    EXPECT_EQ(run(R"(
        local copy = top:clone()
        local depth, node = 1, copy
        while node:getChildrenCount() == 1 do node = node:getChildren()[1] depth = depth + 1 end
        return depth, node:getName(), node:getTag(), node ~= deepest
    )"), "100000, \"deepest\", 77, true");
    // Lets go of the original chain and collects at once, so that Lua's hold on these many widgets
    // ends within this test.
    run("top, deepest = nil, nil collectgarbage()");
}

} // namespace
} // namespace bindingtest
