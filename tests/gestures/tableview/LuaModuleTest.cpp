// The Lua module FingerGestures with its hand-written functions: error
// texts, argument defaults, results and the objects they reach.

#include "TablesFixture.h"

#include "gestures/tableview/ButtonItem.h"

namespace {

// Builds one object of each bound class in Lua, so that a test can call it from a script and then
// check the native object behind it.
class FingerGesturesModuleTest : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        layer = addLayer();
        setGlobal("layer", layer);
        // f is a handler that does nothing. made collects the data index passed for each cell the
        // view asks for, so its length tells how many were filled. calls collects the page
        // handler's two numbers as text such as "1-20". Tests empty both tables right before the
        // step they measure.
        ASSERT_EQ(run("f = function() end\n"
                      "made, calls = {}, {}\n"
                      "tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                      "view = FingerGestures.GesturesPageTableView:create(layer, {width = 960, height = 400},"
                      " {x = 0, y = 0})\n"
                      "view:registerPageHandler(function(a, b) calls[#calls + 1] = a .. '-' .. b end, f)\n"
                      "view:registerTableHandler(f, function(reuse, idx, data)\n"
                      "  made[#made + 1] = data; return reuse or newTableViewCell() end)\n"
                      "button = FingerGestures.ButtonItem:create('n.png')"),
                  "");
        view = nativeOf<GesturesPageTableView>("view");
    }

    GesturesBaseLayer* layer = nullptr;
    GesturesPageTableView* view = nullptr;
};

// A Lua chunk and the complete error text it must raise.
struct ErrorCase
{
    const char* chunk;
    const char* error;
};

TEST_F(FingerGesturesModuleTest, ErrorTextsNameTheBinding)
{
    // There are two kinds of error. A wrong number of arguments names class and method, with the
    // count leaving out the object itself: tv:NextItem(1) reports 1. The right number with a wrong
    // type, as in tv:NextItem(1, 'x'), names the binding function. The number said to be expected
    // is fixed text and not the full range: ButtonItem:create also takes four arguments. Blanks
    // and line ends at the tail differ between bindings and are part of the comparison.
    const ErrorCase cases[] = {
        {"FingerGestures.ButtonItem:create('a', 'b', 'c', 0, 5)",
         "ButtonItem:create has wrong number of arguments: 5, was expecting 1\n "},
        {"FingerGestures.ButtonItem:create()", "ButtonItem:create has wrong number of arguments: 0, was expecting 1\n "},
        {"FingerGestures.ButtonItem:create(1, {})", "invalid arguments in function 'lua_FingerGestures_ButtonItem_create'"},
        {"FingerGestures.GesturesPageTableView:create(layer)",
         "GesturesPageTableView:create has wrong number of arguments: 1, was expecting 3\n "},
        {"FingerGestures.GesturesTableView:create()",
         "GesturesTableView:create has wrong number of arguments: 0, was expecting 1"},
        {"FingerGestures.GesturesTableView:create(1, 2, 3, 4)",
         "GesturesTableView:create has wrong number of arguments: 4, was expecting 1"},
        {"FingerGestures.GesturesTableView:create({width = 1, height = 1}, 'x')",
         "invalid arguments in function 'lua_FingerGestures_GesturesTableView_create'"},
        {"FingerGestures.GesturesTableView:new(1)",
         "GesturesTableView:GesturesTableView has wrong number of arguments: 1, was expecting 0 \n"},
        {"tv:NextItem(1)", "GesturesTableView:NextItem has wrong number of arguments: 1, was expecting 2 \n"},
        {"tv:NextItem(1, 'x')", "invalid arguments in function 'lua_FingerGestures_GesturesTableView_NextItem'"},
        {"tv:AddTouchListener(tv)", "invalid arguments in function 'lua_FingerGestures_GesturesTableView_AddTouchListener'"},
        {"tv:registerScriptHandler(f, f, f)",
         "GesturesTableView:registerScriptHandler has wrong number of arguments: 3, was expecting 4 \n"},
        {"tv:registerScriptHandler(f, f, 3, f)",
         "invalid arguments in function 'lua_FingerGestures_GesturesTableView_registerScriptHandler'"},
        {"view:SetPageInfo(layer, {width = 1, height = 1}, 1)",
         "GesturesPageTableView:SetPageInfo has wrong number of arguments: 3, was expecting 4 \n"},
        {"view:SetPageInfo(layer, {width = 1, height = 1}, 1, 'many')",
         "invalid arguments in function 'lua_FingerGestures_GesturesPageTableView_SetPageInfo'"},
        {"view:turnPage()", "GesturesPageTableView:turnPage has wrong number of arguments: 0, was expecting 1 \n"},
        {"view:turnPage(1, true, 3)", "GesturesPageTableView:turnPage has wrong number of arguments: 3, was expecting 1 \n"},
        {"view:turnPage('x')", "invalid arguments in function 'lua_FingerGestures_GesturesPageTableView_turnPage'"},
        {"view:registerTableHandler(f, 5)",
         "invalid arguments in function 'lua_FingerGestures_GesturesPageTableView_registerTableHandler'"},
        {"view:GetCurrentPageRange(1)",
         "GesturesPageTableView:GetCurrentPageRange has wrong number of arguments: 1, was expecting 0 \n"},
        {"button:SetVisibleRect(5)", "invalid arguments in function 'lua_FingerGestures_ButtonItem_SetVisibleRect'"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(run(c.chunk), c.error) << c.chunk;
}

TEST_F(FingerGesturesModuleTest, MethodsRefuseObjectsOfOtherClasses)
{
    // Called with a dot, so the object is passed by hand and can be of the wrong class, or nil.
    for (const char* chunk : {"FingerGestures.GesturesTableView.NextItem(layer, 1, 1)",
                              "FingerGestures.GesturesPageTableView.turnPage(tv, 1)",
                              "FingerGestures.ButtonItem.SetVisibleRect(nil, {x = 0, y = 0, width = 1, height = 1})",
                              "FingerGestures.GesturesPageTableView.GetCurrentPageRange(layer)"}) {
        const std::string error = run(chunk);
        // Requires that an error is raised but leaves its wording open.
        EXPECT_FALSE(error.empty()) << chunk;
    }
}

TEST_F(FingerGesturesModuleTest, ClassesCarryTheirOwnTypeNames)
{
    EXPECT_EQ(eval("tolua.type(view)"), "GesturesPageTableView");
    EXPECT_EQ(eval("tolua.type(tv)"), "GesturesTableView");
    EXPECT_EQ(eval("tolua.type(button)"), "ButtonItem");
    // An object made with new must carry the same type name as one from create.
    EXPECT_EQ(eval("tolua.type(FingerGestures.GesturesTableView:new())"), "GesturesTableView");
}

TEST_F(FingerGesturesModuleTest, ButtonItemCreateDefaults)
{
    // With one argument the other two textures stay empty and the type is 0.
    auto* button = nativeOf<ButtonItem>("button");
    EXPECT_EQ(button->getNormalFile().file, "n.png");
    EXPECT_EQ(button->getPressedFile().file, "");
    EXPECT_EQ(button->getDisabledFile().file, "");
    EXPECT_EQ(button->getNormalFile().type, 0);

    ASSERT_EQ(run("framed = FingerGestures.ButtonItem:create('n.png', 's.png', 'd.png', 1)"), "");
    auto* framed = nativeOf<ButtonItem>("framed");
    EXPECT_EQ(framed->getPressedFile().file, "s.png");
    // The type given as fourth argument is checked on the disabled texture, the last of the three,
    // to show that it reaches that far.
    EXPECT_EQ(framed->getDisabledFile().type, 1);
}

TEST_F(FingerGesturesModuleTest, ButtonItemMethodsReturnTheButton)
{
    // rawequal compares identity without metamethods: the script gets back the very same object,
    // so calls can be chained.
    EXPECT_EQ(eval("rawequal(button:SetVisibleRect({x = 1, y = 2, width = 3, height = 4}), button)"), "true");
    EXPECT_EQ(nativeOf<ButtonItem>("button")->GetVisibleRect(), cocos2d::Rect(1, 2, 3, 4));
    // Nil stands for a null button here and is no argument error.
    EXPECT_EQ(eval("rawequal(button:SetAllProproty(nil), button)"), "true");
    EXPECT_EQ(eval("rawequal(button:copySpecialProperties(nil), button)"), "true");
    // With a real button the look moves across as it does in C++: o.png goes over and the other
    // one is left with the placeholder.
    ASSERT_EQ(run("other = FingerGestures.ButtonItem:create('o.png')\nbutton:copySpecialProperties(other)"), "");
    EXPECT_EQ(nativeOf<ButtonItem>("other")->getNormalFile().file, "Res/image/placeholder.png");
    EXPECT_EQ(nativeOf<ButtonItem>("button")->getNormalFile().file, "o.png");
}

// create takes either a size and an optional refresh flag, or nil, a size and the flag. A leading
// nil means that the table gets no delegate of its own, and a flag that is left out counts as
// true.
TEST_F(FingerGesturesModuleTest, TableCreateShapes)
{
    struct Shape
    {
        const char* args;
        bool owned;     // the form without a data source
        bool laidOut;   // refresh
    };
    const Shape shapes[] = {
        {"{width = 300, height = 100}", true, true},
        {"{width = 300, height = 100}, false", true, false},
        {"{width = 300, height = 100}, true", true, true},
        {"nil, {width = 300, height = 100}", false, true},
        {"nil, {width = 300, height = 100}, false", false, false},
    };
    for (const Shape& s : shapes) {
        // Each row overwrites the same global, so nativeOf finds the table just made.
        ASSERT_EQ(run(std::string("made_tv = FingerGestures.GesturesTableView:create(") + s.args + ")"), "")
            << s.args;
        auto* table = nativeOf<GesturesTableView>("made_tv");
        ASSERT_NE(table, nullptr) << s.args;
        EXPECT_EQ(table->GetOwnedDelegate() != nullptr, s.owned) << s.args;
        // The position list is filled by the layout, so it shows whether create refreshed the
        // table.
        EXPECT_EQ(!table->getCellPositions().empty(), s.laidOut) << s.args;
    }
}

TEST_F(FingerGesturesModuleTest, TableOfAViewSizeThatIsNoFiniteNumberIsNotMade)
{
    // In Lua 0/0 is NaN and 1/0 is infinity. Both forms of create must answer nil, whether or not
    // a refresh was asked for.
    for (const char* args : {"{width = 0/0, height = 100}", "nil, {width = 300, height = 1/0}, false"})
        EXPECT_EQ(eval(std::string("FingerGestures.GesturesTableView:create(") + args + ")"), "nil") << args;
    // An infinite width raises no error: the call returns the button as usual, and its visible
    // rectangle reads as empty.
    EXPECT_EQ(eval("rawequal(button:SetVisibleRect({x = 1, y = 2, width = -1/0, height = 4}), button)"), "true");
    EXPECT_EQ(nativeOf<ButtonItem>("button")->GetVisibleRect(), cocos2d::Rect());
}

TEST_F(FingerGesturesModuleTest, TableMethodsAnswerAndReturnTheTable)
{
    EXPECT_EQ(eval("rawequal(tv:SetItemCnt(3), tv)"), "true");
    EXPECT_EQ(nativeOf<GesturesTableView>("tv")->GetItemCnt(), 3);
    // At index -1 the two directions differ: NextItem answers false and PrevItem true.
    EXPECT_EQ(eval("tv:NextItem(-1, 0)"), "false");
    EXPECT_EQ(eval("tv:PrevItem(-1, 0)"), "true");
    // This is not the item count, which was set to 3 above.
    EXPECT_EQ(eval("tv:GetTableCellCount()"), "0");
    EXPECT_EQ(eval("rawequal(tv:ClickItem(nil, 0), tv)"), "true");
    EXPECT_EQ(eval("rawequal(tv:AddTouchListener(nil), tv)"), "true");
    EXPECT_EQ(eval("rawequal(tv:AddTouchListener(layer), tv)"), "true");
    // Adding the layer hooks the table into region 1, where the walk looks for its notifiers.
    EXPECT_TRUE(layer->GetRegion(1)->tableNextNotifier);
    EXPECT_EQ(eval("rawequal(tv:reloadData(), tv)"), "true");
    // GetCurrentPageRange returns two numbers; select(2, ...) picks the second.
    EXPECT_EQ(eval("select(2, tv:GetCurrentPageRange())"), "0");
}

TEST_F(FingerGesturesModuleTest, BareTableToleratesEveryCall)
{
    // new() skips create, so this table was given neither a size nor a delegate. The calls must
    // still go through without a Lua error, even with item indices.
    ASSERT_EQ(run("bare = FingerGestures.GesturesTableView:new()\n"
                  "bare:reloadData()\nbare:SetItemCnt(2)\nbare:ClickItem(nil, 1)\n"
                  "bare:NextItem(1, 1)\nbare:PrevItem(0, 1)\nbare:AddTouchListener(layer)\n"
                  "bare:registerScriptHandler(f, f, f, f)"),
              "");
    // Stays 0 although SetItemCnt(2) was called.
    EXPECT_EQ(eval("bare:GetTableCellCount()"), "0");
    EXPECT_EQ(eval("bare:NextItem(-1, -1)"), "false");
}

TEST_F(FingerGesturesModuleTest, PageViewDefaults)
{
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 40}, 1, 45)"), "");
    // 45 items at 20 a page make pages of 20, 20 and 5.
    EXPECT_EQ(view->getPages().size(), 3) << "20 per page when the fifth argument is absent";
    EXPECT_EQ(eval("view:GetCellItemCnt()"), "1");
    EXPECT_EQ(eval("tolua.type(view:GetCurrentTableview())"), "GesturesTableView");

    // reloadData(): the current page, no page handler, one list check.
    const int before = reloadStateCalls();
    // Emptied first, so that the page handler's calls during SetPageInfo do not count.
    ASSERT_EQ(run("calls = {}\nview:reloadData()"), "");
    EXPECT_EQ(eval("#calls"), "0");
    EXPECT_EQ(reloadStateCalls(), before + 1);

    // turnSpecifyPage(n) reloads the table: the shown page makes its cells.
    ASSERT_EQ(run("made = {}\nturned = view:turnSpecifyPage(2)"), "");
    EXPECT_EQ(eval("turned"), "true");
    // Page 2 starts at data index 20, as (2 - 1) * 20; data indices count from 0.
    EXPECT_EQ(eval("made[1]"), "20");
    ASSERT_EQ(run("made = {}\nview:turnSpecifyPage(3, false)"), "");
    // With false the page is turned but no cell is filled.
    EXPECT_EQ(eval("#made"), "0");

    // turnPage(n) turns with notification and returns nothing.
    ASSERT_EQ(run("calls = {}\ncount = select('#', view:turnPage(0))"), "");
    // select('#', ...) counts the returned values, so 0 means nothing at all and not a nil.
    EXPECT_EQ(eval("count"), "0");
    // turnPage counts pages from 0 and the handler is given item numbers from 1, both ends
    // included, so page 0 reads 1-20.
    EXPECT_EQ(eval("calls[1]"), "1-20");
    ASSERT_EQ(run("calls = {}\nview:turnPage(1, false)"), "");
    EXPECT_EQ(eval("#calls"), "0");
    // turnPage(1, false) kept the handler quiet but did turn: index 1 is page 2 in
    // GetCurrentPage's count from 1.
    EXPECT_EQ(view->GetCurrentPage(), 2);

    // Page 2 starts at 20, so cell 4 is item 24. In the next check 2147483647 + 20 is 2147483667,
    // and taking off 2^32 gives -2147483629.
    EXPECT_EQ(eval("view:getDataIndex(4)"), "24");
    // Cell indices from scripts are unchecked: the sum wraps like any 32-bit index.
    EXPECT_EQ(eval("view:getDataIndex(2147483647)"), "-2147483629");
    EXPECT_EQ(eval("rawequal(view:setPageContentOffSet({x = 0, y = -7}), view)"), "true");
    EXPECT_EQ(eval("view:getPageContentOffset().y"), "-7");
    EXPECT_EQ(eval("rawequal(view:RemoveAllRandomPage(), view)"), "true");
    // Removing the pages also resets the total, so the view does not go on reporting 45 items.
    EXPECT_EQ(view->GetTotal(), 0);
}

TEST_F(FingerGesturesModuleTest, CurrentPageRangeOfViewAndOfItsTables)
{
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 40}, 1, 30, 10)\nview:turnSpecifyPage(2)"), "");
    // Page 2 at 10 items a page covers data indices 10 to 19. The range counts from 0 and its end
    // is exclusive, unlike the numbers given to the page handler.
    EXPECT_EQ(eval("table.concat({view:GetCurrentPageRange()}, ' ')"), "10 20");
    EXPECT_EQ(eval("table.concat({view:GetCurrentTableview():GetCurrentPageRange()}, ' ')"), "10 20");
    // tv belongs to no page view, so it has no range to report and answers two zeros.
    EXPECT_EQ(eval("table.concat({tv:GetCurrentPageRange()}, ' ')"), "0 0");
}

TEST_F(FingerGesturesModuleTest, UpdateCellAtIndexCountsFromOne)
{
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 40}, 1, 30, 10)\nview:turnSpecifyPage(2)"), "");
    // Just below the first valid index: no cell is filled, no error is raised, and the view is
    // still returned.
    for (const char* index : {"0", "-1"}) {
        ASSERT_EQ(run("made = {}\nsame = rawequal(view:updateCellAtIndex(" + std::string(index) + "), view)"), "");
        EXPECT_EQ(eval("same"), "true");
        EXPECT_EQ(eval("#made"), "0") << index;
    }
    ASSERT_EQ(run("made = {}\nview:updateCellAtIndex(3)"), "");
    // Index 3 is the third cell on the page, offset 2, so on page 2 it shows item 10 + 2 = 12. A
    // single entry in made proves that the other cells were left alone.
    EXPECT_EQ(eval("table.concat(made, ',')"), "12");
}

} // namespace
