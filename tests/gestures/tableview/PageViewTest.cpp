// GesturesPageTableView: paging of totals, reloads, turning by swipes and
// by the focus navigation, the page and turning handlers, and what is left
// when a view goes.

#include "TablesFixture.h"

#include "engine/base/AutoreleasePool.h"
#include "game/services/GestureMode.h"
#include "support/LogCapture.h"

#include <sstream>

namespace {

using cocos2d::Size;
using cocos2d::Vec2;


// A page view over GL y 100..500 (view y 140..540) whose handlers record into
// the Lua tables `calls` ("first-last") and `turns` ("page/count"); cells
// are made by the table cell handler, which records data indices in `made`;
// the table's touch handler counts in `touchedCells`. All start afresh with
// each view, as the Lua state lives on from test to test.
class PageViewTest : public TablesTest
{
protected:
    // The base set-up has to run first, since the layer and the Lua global `layer` are built on
    // what it prepares. The script chunks name that global when they create or fill a view.
    void SetUp() override
    {
        TablesTest::SetUp();
        layer = addLayer();
        setGlobal("layer", layer);
    }

    // Creates the view through its Lua binding, then hands back the native object. Afterwards both
    // the Lua global `view` and the scene refer to it, so a test that wants it destroyed has to
    // drop both.
    GesturesPageTableView* makeView()
    {
        // The handlers look up `calls`, `turns` and `made` as globals when they run, so a test can
        // assign a new empty table later and see just what follows. The page handler gets
        // positions counted from 1, while `made` holds data indices counted from 0.
        const std::string error =
            run("calls, turns, made, touchedCells = {}, {}, {}, 0\n"
                "view = FingerGestures.GesturesPageTableView:create(layer, {width = 960, height = 400}, {x = 0, y = 100})\n"
                "view:registerPageHandler(function(a, b) calls[#calls + 1] = a .. '-' .. b end,\n"
                "  function(p, c) turns[#turns + 1] = p .. '/' .. c end)\n"
                "view:registerTableHandler(function(t, cell) touchedCells = touchedCells + 1 end,\n"
                "  function(reuse, idx, data) made[#made + 1] = data; return reuse or newTableViewCell() end)");
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(error, "");
        auto* view = nativeOf<GesturesPageTableView>("view");
        scene->addChild(view);
        return view;
    }

    std::string joined(const char* list) { return eval("table.concat(" + std::string(list) + ", ',')"); }

    // Lists each page as its first and last data index, counted from 0 and both inclusive, in the
    // order the view holds the pages. Twenty items give "0-19"; a view without pages gives an
    // empty string.
    static std::string ranges(GesturesPageTableView* view)
    {
        std::ostringstream out;
        for (ssize_t i = 0; i < view->getPages().size(); ++i) {
            auto* page = dynamic_cast<PageTableViewCell*>(view->getPage(i));
            out << (i ? "," : "") << page->GetFirstDataIndex() << "-" << page->GetLastDataIndex();
        }
        return out.str();
    }

    GesturesBaseLayer* layer = nullptr;
};

// ---- paging -----------------------------------------------------------------------------------------

struct PagingCase
{
    const char* name;
    int total;
    int perPage;
    const char* ranges;
};

class PagingTest : public PageViewTest, public ::testing::WithParamInterface<PagingCase>
{
};

// With 45 items by 20, two pages are full and the third holds 40 to 44. The page handler hears the
// same range counted from 1, so last index 19 becomes "1-20".
TEST_P(PagingTest, SplitsTheTotalAndShowsTheFirstPage)
{
    const PagingCase& c = GetParam();
    GesturesPageTableView* view = makeView();
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 40}, 1, " + std::to_string(c.total) + ", " +
                  std::to_string(c.perPage) + ")"),
              "");
    EXPECT_EQ(ranges(view), c.ranges);
    EXPECT_EQ(view->GetCurrentPage(), 1);
    auto* first = dynamic_cast<PageTableViewCell*>(view->getPage(0));
    // Compares the whole joined list, so a second call of the page handler during SetPageInfo
    // would fail here as well as a wrong range.
    EXPECT_EQ(joined("calls"), "1-" + std::to_string(first->GetLastDataIndex() + 1));
    EXPECT_EQ(view->GetTotal(), c.total);
}

// The totals 20 and 40 are exact multiples of the page size and must not leave an empty page at
// the end. The total 1 gives a page whose first and last index are both 0.
INSTANTIATE_TEST_SUITE_P(Totals, PagingTest,
                         ::testing::Values(PagingCase{"FortyFiveByTwenty", 45, 20, "0-19,20-39,40-44"},
                                           PagingCase{"TwentyByTwenty", 20, 20, "0-19"},
                                           PagingCase{"OneByTwenty", 1, 20, "0-0"},
                                           PagingCase{"FortyByTwenty", 40, 20, "0-19,20-39"}),
                         [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

// Leaves out the last Lua argument, so the page size falls back to 20. The 2 is the number of
// items per cell, which must reach the shown table and does not change how the total is split into
// pages.
TEST_F(PageViewTest, SetPageInfoWithoutPerPageUsesTwenty)
{
    GesturesPageTableView* view = makeView();
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 40}, 2, 45)"), "");
    EXPECT_EQ(ranges(view), "0-19,20-39,40-44");
    EXPECT_EQ(view->GetCellItemCnt(), 2);
    EXPECT_EQ(view->GetCurrentTableview()->GetItemCnt(), 2);
}

// A second call keeps the earlier pages and starts its own data indices at 0 again, giving six
// pages here. To change the total of a filled view, use pageReloadData, which reuses pages
// instead.
TEST_F(PageViewTest, SetPageInfoTwiceAppendsPages)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    EXPECT_EQ(ranges(view), "0-19,20-39,40-44,0-19,20-39,40-44");
}

struct ReloadCase
{
    const char* name;
    int from;
    int to;
    const char* ranges;
    const char* cells;
    // Kept as text because it is pasted into the Lua call, which lets a case pass a number that an
    // int field could not hold.
    const char* perPage = nullptr; // Lua argument; absent means the default
};

class PageReloadTest : public PageViewTest, public ::testing::WithParamInterface<ReloadCase>
{
};

// Turning to page 2 first makes the return to page 1 a real change. With one item per cell the
// cell counts equal the page sizes: 45 cut to 30 leaves 20 and 10.
TEST_P(PageReloadTest, KeepsPagesThatFitAndShowsTheFirst)
{
    const ReloadCase& c = GetParam();
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, static_cast<unsigned>(c.from), 20);
    view->turnSpecifyPage(2);
    const std::string perPage = c.perPage ? std::string(", ") + c.perPage : "";
    // Clearing `calls` in the same chunk discards the entries from SetPageInfo and the turn to
    // page 2, so what remains comes from the reload.
    ASSERT_EQ(run("calls = {}\nview:pageReloadData(layer, " + std::to_string(c.to) + perPage + ")"), "");

    EXPECT_EQ(ranges(view), c.ranges);
    std::ostringstream cells;
    for (ssize_t i = 0; i < view->getPages().size(); ++i)
        cells << (i ? "," : "") << dynamic_cast<PageTableViewCell*>(view->getPage(i))->GetCellCount();
    EXPECT_EQ(cells.str(), c.cells);
    // A total of 0 removes every page, so there is no first page to ask and no range to expect.
    if (!view->getPages().empty()) {
        EXPECT_EQ(view->GetCurrentPage(), 1);
        auto* first = dynamic_cast<PageTableViewCell*>(view->getPage(0));
        EXPECT_EQ(joined("calls"), "1-" + std::to_string(first->GetLastDataIndex() + 1));
    }
}

// The last case passes 4294967295, which is 2^32 - 1 and too large for a signed 32-bit int. It
// must act as one very large page holding all 30 items, not wrap to a negative or tiny size.
INSTANTIATE_TEST_SUITE_P(Totals, PageReloadTest,
                         ::testing::Values(ReloadCase{"Shrink45To30", 45, 30, "0-19,20-29", "20,10"},
                                           ReloadCase{"Grow30To45", 30, 45, "0-19,20-39,40-44", "20,20,5"},
                                           ReloadCase{"Shrink45To5", 45, 5, "0-4", "5"},
                                           ReloadCase{"ShrinkToNothing", 45, 0, "", ""},
                                           ReloadCase{"PerPageBeyondInt", 45, 30, "0-29", "30", "4294967295"}),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

// Going from 45 to 30 items needs two pages instead of three, and it is the first page object that
// goes. The old second and third move up and are renumbered, so a page object does not keep its
// number across a reload.
TEST_F(PageViewTest, ShrinkingRemovesPagesFromTheFront)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    cocos2d::ui::Layout* second = view->getPage(1);
    cocos2d::ui::Layout* third = view->getPage(2);
    view->pageReloadData(layer, 30, 20);
    ASSERT_EQ(view->getPages().size(), 2);
    EXPECT_EQ(view->getPage(0), second);
    EXPECT_EQ(view->getPage(1), third);
    EXPECT_EQ(dynamic_cast<PageTableViewCell*>(third)->GetPageNumber(), 2);
}

// Page 4 of 40000 items by 10000 starts at 30000 and ends at 39999, past the signed 16-bit limit
// of 32767. The row index 9999 is added to the page start: 30000 + 9999 = 39999.
TEST_F(PageViewTest, DataIndicesHoldBeyondSixteenBits)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 40000, 10000);
    ASSERT_EQ(run("calls, made = {}, {}\nview:turnSpecifyPage(4)"), "");
    EXPECT_EQ(joined("calls"), "30001-40000");
    EXPECT_EQ(view->getDataIndex(9999), 39999);
    // The range pairs a start counted from 0 with an end one past the last index, unlike the page
    // handler, which reports the same page as 30001 to 40000.
    EXPECT_EQ(eval("select(1, view:GetCurrentPageRange()) .. ' ' .. select(2, view:GetCurrentPageRange())"),
              "30000 40000");
    EXPECT_EQ(eval("made[1]"), "30000");
}

// A random page has no running data index: each of its cells is made with the number stored in the
// page's user data. That is why all three cells report 77 instead of consecutive values.
TEST_F(PageViewTest, RandomPageTakesItsDataIndexFromUserData)
{
    LogCapture log;
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 20, 20);
    view->SetRandomPageInfo(layer, Size(960.0f, 40.0f), 3, false);
    // Adding a random page to a view that already has ordinary ones logs an assertion but carries
    // on: the page is appended and the items per cell become -1, which marks the random kind.
    EXPECT_TRUE(log.contains("Assert failed: 0 && \"m_nCellItemCnt == 0 ?\""));
    EXPECT_TRUE(log.contains("GesturesPageTableView, line 515"));
    EXPECT_EQ(view->GetCellItemCnt(), -1);
    ASSERT_EQ(view->getPages().size(), 2);
    auto* page = dynamic_cast<PageTableViewCell*>(view->getPage(1));
    EXPECT_EQ(page->GetPageNumber(), 2);
    page->setUserData(reinterpret_cast<void*>(77));
    // turnPage takes an index counted from 0, so 1 means the second page; turnSpecifyPage takes
    // page numbers counted from 1.
    ASSERT_EQ(run("made = {}\nview:turnPage(1)"), "");
    EXPECT_EQ(joined("made"), "77,77,77");

    // The log is emptied so that the next check can be met only by the opposite mix, an ordinary
    // page added after a random one.
    log.clear();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 20, 20);
    EXPECT_TRUE(log.contains("GesturesPageTableView, line 475"));
}

// ---- reloads and turning ----------------------------------------------------------------------------

TEST_F(PageViewTest, ReloadCallsCheckListReloadStateForAValidPageOnly)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    const int before = reloadStateCalls();
    ASSERT_EQ(run("calls = {}\nview:reloadData()"), "");
    EXPECT_EQ(reloadStateCalls(), before + 1);
    EXPECT_EQ(joined("calls"), "");
    ASSERT_EQ(run("view:reloadData(2, true)"), "");
    EXPECT_EQ(reloadStateCalls(), before + 2);
    EXPECT_EQ(joined("calls"), "41-45");
    ASSERT_EQ(run("view:reloadData(7, true)"), "");
    EXPECT_EQ(reloadStateCalls(), before + 2);
}

// Valid numbers run from 1 to the page count, here 3. The refused 0 and 4 must not reach the page
// handler, so its list holds the one range of the accepted turn.
TEST_F(PageViewTest, TurnSpecifyPageChecksTheNumber)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    ASSERT_EQ(run("calls = {}"), "");
    EXPECT_EQ(eval("view:turnSpecifyPage(0)"), "false");
    EXPECT_EQ(eval("view:turnSpecifyPage(4)"), "false");
    EXPECT_EQ(eval("view:turnSpecifyPage(3)"), "true");
    EXPECT_EQ(view->GetCurrentPage(), 3);
    EXPECT_EQ(joined("calls"), "41-45");
}

// The page handler runs during the turn, but the turning handler waits until scrolling has ended.
// The first 20 frames let the initial page report itself, so that its "1/3" is not mistaken for
// the result of NextPage.
TEST_F(PageViewTest, TurningHandlerHearsThePageOnceTheViewHasScrolled)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    frames(20);
    ASSERT_EQ(joined("turns"), "1/3");
    view->NextPage(-1);
    EXPECT_EQ(joined("turns"), "1/3");
    frames(20);
    EXPECT_EQ(joined("turns"), "1/3,2/3");
    // An x of 0 means that the page now shown has come to rest in the view, so the report came
    // after the scroll and not during it.
    EXPECT_FLOAT_EQ(view->GetCurrentPageCell()->getPosition().x, 0.0f);
}

// Before SetPageInfo there is no current page, and queries answer 0 or nil. getDataIndex(3) gives
// 0, not 3, since there is no page start to add to. Updates, turns and reloads pass without a
// script error and do not ask for a list check.
TEST_F(PageViewTest, EmptyViewAnswersWithoutPages)
{
    GesturesPageTableView* view = makeView();
    const int before = reloadStateCalls();
    EXPECT_EQ(view->GetCurrentPage(), 0);
    EXPECT_EQ(eval("view:GetCurrentTableview()"), "nil");
    EXPECT_EQ(eval("view:getDataIndex(3)"), "0");
    EXPECT_EQ(eval("view:getPageContentOffset().y"), "0");
    EXPECT_EQ(eval("select(2, view:GetCurrentPageRange())"), "0");
    EXPECT_EQ(run("view:updateCellAtIndex(1)\nview:reloadData()\nview:setPageContentOffSet({x = 0, y = 5})\n"
                  "view:turnPage(0)"),
              "");
    EXPECT_FALSE(view->NextPage(-1));
    EXPECT_FALSE(view->PrevPage(-1));
    EXPECT_EQ(reloadStateCalls(), before);
}

// ---- swipes on the view ------------------------------------------------------------------------------

struct SwipeCase
{
    const char* name;
    int startPage;
    Vec2 move; // view units
    int endPage;
    // Whether the swipe is claimed, which is separate from turning: a flat swipe beyond the first
    // or last page is stopped although the page stays.
    bool stopped;
};

class PageSwipeTest : public PageViewTest, public ::testing::WithParamInterface<SwipeCase>
{
};

// Gesture mode is switched off before the view is made, because the view decides at creation
// whether to listen for swipes.
TEST_P(PageSwipeTest, TurnsOnlyForFlatSwipesOfThirtyOrMore)
{
    const SwipeCase& c = GetParam();
    SetGesturesMode(false);
    GesturesPageTableView* view = makeView();
    ASSERT_TRUE(view->HasPageTouchListener());
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    view->turnSpecifyPage(c.startPage);
    // Counted after the turn to the start page, so that a list check caused by that turn is not
    // charged to the swipe.
    const int before = reloadStateCalls();

    Finger finger;
    finger.swipe(Vec2(480.0f, 300.0f), c.move);

    EXPECT_EQ(view->GetCurrentPage(), c.endPage);
    EXPECT_EQ(finger.stopped(), c.stopped);
    // Only a forward turn asks the scripts to check the list.
    EXPECT_EQ(reloadStateCalls(), before + (c.endPage > c.startPage ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Swipes, PageSwipeTest,
    ::testing::Values(SwipeCase{"LeftSlope06", 1, Vec2(-40, -24), 1, false},
                      SwipeCase{"LeftSlope05", 1, Vec2(-40, -20), 2, true},
                      SwipeCase{"LeftSlopeMinus05", 1, Vec2(-40, 20), 2, true},
                      SwipeCase{"Left29", 1, Vec2(-29, 0), 1, false},
                      SwipeCase{"Left30", 1, Vec2(-30, 0), 2, true},
                      SwipeCase{"LeftOnLastPage", 3, Vec2(-60, 0), 3, true},
                      SwipeCase{"RightToPrevious", 2, Vec2(40, 0), 1, true},
                      SwipeCase{"RightOnFirstPage", 1, Vec2(40, 0), 1, true},
                      SwipeCase{"Vertical", 1, Vec2(0, -40), 1, false}),
    [](const ::testing::TestParamInfo<SwipeCase>& info) { return std::string(info.param.name); });

// Disabling removes the swipe listener and also stops touches on the shown table. Enabling has to
// restore both, as well as touch on the page cell, or swipes and row touches would stay dead. The
// same swipe is used twice, so the switch alone explains the difference.
TEST_F(PageViewTest, SwipesWorkAgainAfterPageTouchIsEnabledAgain)
{
    SetGesturesMode(false);
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    Finger finger;

    view->setPageTouchEnable(false);
    EXPECT_FALSE(view->HasPageTouchListener());
    EXPECT_FALSE(view->GetCurrentTableview()->isTouchEnabled());
    finger.swipe(Vec2(480.0f, 300.0f), Vec2(-60, 0));
    EXPECT_EQ(view->GetCurrentPage(), 1);

    view->setPageTouchEnable(true);
    EXPECT_TRUE(view->GetCurrentPageCell()->isTouchEnabled());
    EXPECT_TRUE(view->GetCurrentTableview()->isTouchEnabled());
    finger.swipe(Vec2(480.0f, 300.0f), Vec2(-60, 0));
    EXPECT_EQ(view->GetCurrentPage(), 2);
}

// A swipe cancelled (its scene left, the window lost the touch) turns no
// page, then or at the next touch, a tap that does not move.
TEST_F(PageViewTest, CancelledSwipeTurnsNoPage)
{
    SetGesturesMode(false);
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    Finger finger;
    finger.down(Vec2(480.0f, 300.0f));
    // The move from 480 to 420 is -60 and flat, enough for a turn had the finger been lifted. The
    // cancel must discard it, or the later tap could still act on that distance.
    finger.move(Vec2(420.0f, 300.0f));
    finger.cancel();
    EXPECT_EQ(view->GetCurrentPage(), 1);
    finger.down(Vec2(480.0f, 300.0f));
    finger.up();
    EXPECT_EQ(view->GetCurrentPage(), 1);
}

// Made in gesture mode, the view gets no swipe listener, so a -60 swipe that would otherwise turn
// the page does nothing here.
TEST_F(PageViewTest, ViewMadeInGestureModeHasNoSwipeListener)
{
    SetGesturesMode(true);
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    EXPECT_FALSE(view->HasPageTouchListener());
    Finger finger;
    finger.swipe(Vec2(480.0f, 300.0f), Vec2(-60, 0));
    EXPECT_EQ(view->GetCurrentPage(), 1);
}

TEST_F(PageViewTest, TouchedCellReachesTheTableHandler)
{
    SetGesturesMode(false);
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    frames(1);
    Finger finger;
    // The view starts at y 140 and rows are 40 high, so y 160 is the middle of the first row. A
    // zero move is a tap, which the swipe listener must leave to the table.
    finger.swipe(Vec2(480.0f, 160.0f), Vec2(0, 0), 1); // the top row of page 1
    EXPECT_EQ(eval("touchedCells"), "1");
}

// ---- focus navigation across pages --------------------------------------------------------------------

TEST_F(PageViewTest, PreviousPageContinuesFromItsLastItem)
{
    GesturesPageTableView* view = makeView();
    const int list = layer->PushElement(0, "list", 1, 0, kElementKindTableView, 0, 1);
    for (int i = 0; i < 20; ++i)
        layer->PushElement(list, "row", 1, 0, kElementKindTableRow, 0, 1);
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    view->turnSpecifyPage(2);
    GesturesTableView* table = view->GetCurrentTableview();
    ASSERT_EQ(run("calls = {}"), "");

    // The table's end of list: the page before is shown, from its end.
    EXPECT_FALSE(table->PrevItem(-1, -1));
    EXPECT_EQ(view->GetCurrentPage(), 1);
    EXPECT_EQ(joined("calls"), "1-20");
    // Page 1 has 20 rows, so 20 puts the focus position at its end and not at its start; -1 would
    // mean that nothing is focused.
    EXPECT_EQ(layer->GetRegion(1)->TableViewElement()->currentIndex, 20);
    // Twenty rows of 40 make 800 units of content in a 400 high view. Offset 0 shows the lower
    // end, where the last rows are, while -400 would show the top.
    EXPECT_EQ(view->GetCurrentTableview()->getContentOffset(), Vec2(0.0f, 0.0f));

    // Asked by TurnPagePre (a = -1): nothing is focused on the new page.
    view->turnSpecifyPage(2);
    EXPECT_TRUE(view->PrevPage(-1));
    EXPECT_EQ(layer->GetRegion(1)->TableViewElement()->currentIndex, -1);
}

// PrevPage(1) asks for focus at the end of the page, unlike -1. With 2^30 items per cell, 20 cells
// would stand for about 21 thousand million items, more than an int can count. The page must still
// turn, with the focus left at none.
TEST_F(PageViewTest, PreviousPageWithHugeItemsPerCellFocusesNothingNew)
{
    GesturesPageTableView* view = makeView();
    const int list = layer->PushElement(0, "list", 1, 0, kElementKindTableView, 0, 1);
    layer->PushElement(list, "row", 1, 0, kElementKindTableRow, 0, 1);
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1 << 30, 45, 20);
    view->turnSpecifyPage(2);
    EXPECT_TRUE(view->PrevPage(1));
    EXPECT_EQ(view->GetCurrentPage(), 1);
    EXPECT_EQ(layer->GetRegion(1)->TableViewElement()->currentIndex, -1);
}

// Region 1 is fetched once and kept while pages turn. Its callbacks must follow the table now
// shown: the same notifier refuses at the end of page 3, then moves from page 1 to 2 once page 1
// is shown.
TEST_F(PageViewTest, TurnPageRelinksRegionOneToTheShownTable)
{
    LogCapture log;
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    ScreenGestures* R = layer->GetRegion(1);
    view->turnSpecifyPage(3);
    // At the end of the last page there is no next page.
    EXPECT_FALSE(R->tableNextNotifier(-1, -1));
    EXPECT_EQ(view->GetCurrentPage(), 3);
    view->turnSpecifyPage(1);
    EXPECT_TRUE(R->tableNextNotifier(-1, -1));
    EXPECT_EQ(view->GetCurrentPage(), 2);
    EXPECT_TRUE(R->pagePrevCallback(-1));
    EXPECT_EQ(view->GetCurrentPage(), 1);
}

// ---- lifetimes ------------------------------------------------------------------------------------------

TEST_F(PageViewTest, DestroyedViewLeavesRegionOneInert)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    ScreenGestures* R = layer->GetRegion(1);
    // A copy taken while the view lives is not emptied when the region's own callbacks are
    // cleared. It must answer false by itself after the view has gone.
    auto nextPage = R->pageNextCallback;
    GesturesTableView* table = view->GetCurrentTableview();
    // Table and page are retained to outlive the view, which shows that they let go of it instead
    // of keeping a dangling pointer.
    table->retain();
    auto* page = view->GetCurrentPageCell();
    page->retain();
    // The Lua reference, the scene's and those pending in the autorelease pool each have to go
    // before the view is destroyed; the checks below depend on that.
    ASSERT_EQ(run("view = nil; collectgarbage()"), "");
    scene->removeChild(view);
    drainPool();

    EXPECT_FALSE(R->pageNextCallback);
    EXPECT_FALSE(R->pagePrevCallback);
    EXPECT_FALSE(nextPage(-1));
    // The region's callbacks are empty by now, and calling an empty std::function would throw or
    // abort, so the layer must check them before turning a page.
    layer->TurnPageNext();
    layer->TurnPagePre();
    EXPECT_EQ(table->GetPageView(), nullptr);
    EXPECT_FALSE(table->NextItem(-1, -1));
    table->reloadData(); // its page still answers, without the view's handlers
    EXPECT_EQ(table->getUsedCellCount(), 0);
    page->release();
    // This gives up the last hold on the table. Its notifier in region 1 belongs to the table, not
    // the view, so it is checked after this release.
    table->release();
    EXPECT_FALSE(R->tableNextNotifier) << "the last table took its notifiers along";
}

// Here the view is retained and the layer goes first. The view must forget the layer and still
// turn pages; PrevPage(5) also takes the path that would set a focus, with no layer to set it on.
TEST_F(PageViewTest, ViewOutlivingItsLayerStopsUsingIt)
{
    GesturesPageTableView* view = makeView();
    view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
    view->retain();
    scene->removeChild(view);
    scene->removeChild(layer);
    ASSERT_EQ(run("layer = nil; collectgarbage()"), "");
    drainPool();

    EXPECT_EQ(view->GetLayer(), nullptr);
    EXPECT_TRUE(view->turnSpecifyPage(2));
    EXPECT_TRUE(view->NextPage(-1));
    EXPECT_TRUE(view->PrevPage(5));
    view->release();
}

// Calls that make the shown table ask for cells, with a cell handler that
// empties the view meanwhile.
TEST_F(PageViewTest, CellHandlerMayEmptyTheViewMeanwhile)
{
    // Both calls need a cell. The content starts at offset -400, so going to -300 scrolls by 100
    // units, or 2.5 rows of 40, and brings in rows not yet made.
    for (const char* call : {"view:updateCellAtIndex(1)", "view:setPageContentOffSet({x = 0, y = -300})"}) {
        GesturesPageTableView* view = makeView();
        view->SetPageInfo(layer, Size(960.0f, 40.0f), 1, 45, 20);
        // Empties the autorelease pool first, so that references waiting there do not keep the
        // pages alive through the call and hide a use after removal.
        drainPool();
        ASSERT_EQ(run(std::string("view:registerTableHandler(function() end, function(reuse, idx, data)\n"
                                  "  emptied = true; view:pageReloadData(layer, 0); return newTableViewCell() end)\n"
                                  "emptied = false\nsame = rawequal(") +
                      call + ", view)"),
                  "")
            << call;
        // Shows that the handler really ran during the call; without this the remaining checks
        // would prove little.
        EXPECT_EQ(eval("emptied"), "true") << call;
        EXPECT_EQ(eval("same"), "true") << call;
        EXPECT_TRUE(view->getPages().empty()) << call;
    }
}

// Without a layer, create returns nil and the paging calls leave the view as it was, without a
// script error. The items per cell stay 0 although 1 and 3 were passed, so nothing is stored
// before the layer is checked.
TEST_F(PageViewTest, NilLayerDoesNothing)
{
    EXPECT_EQ(eval("FingerGestures.GesturesPageTableView:create(nil, {width = 10, height = 10}, {x = 0, y = 0})"),
              "nil");
    GesturesPageTableView* view = makeView();
    ASSERT_EQ(run("view:SetPageInfo(nil, {width = 960, height = 40}, 1, 45)\n"
                  "view:pageReloadData(nil, 45)\n"
                  "view:SetRandomPageInfo(nil, {width = 960, height = 40}, 3, true)"),
              "");
    EXPECT_TRUE(view->getPages().empty());
    EXPECT_EQ(view->GetCellItemCnt(), 0);
}

// In Lua 0/0 is not a number and 1/0 is infinity. One such value refuses the whole call: the items
// per cell stay 2 although 3 was passed, and no pages are appended.
TEST_F(PageViewTest, SizesAndPointsThatAreNoFiniteNumbersChangeNothing)
{
    LogCapture log;
    EXPECT_EQ(eval("FingerGestures.GesturesPageTableView:create(layer, {width = 0/0, height = 10}, {x = 0, y = 0})"),
              "nil");
    GesturesPageTableView* view = makeView();
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 40}, 2, 45)"), "");
    const std::string pages = ranges(view);
    const Size cellSize = view->GetCurrentPageCell()->GetCellSize();
    const std::string offset = eval("view:getPageContentOffset().y");
    // Cleared so that the final count covers the three refused calls alone, with one log line for
    // each.
    log.clear();
    ASSERT_EQ(run("view:SetPageInfo(layer, {width = 960, height = 1/0}, 3, 45)\n"
                  "view:SetRandomPageInfo(layer, {width = -1/0, height = 40}, 3, true)\n"
                  "view:setPageContentOffSet({x = 0, y = 0/0})"),
              "");
    EXPECT_EQ(ranges(view), pages);
    EXPECT_EQ(view->GetCellItemCnt(), 2);
    EXPECT_EQ(view->GetCurrentPageCell()->GetCellSize(), cellSize);
    EXPECT_EQ(eval("view:getPageContentOffset().y"), offset);
    EXPECT_EQ(log.lines().size(), 3u) << testing::PrintToString(log.lines());
}

} // namespace
