// GesturesTableView: focus-driven scrolling, the touch table's tap limits,
// the Lua-backed data source and the links into the layer's region 1.

#include "TablesFixture.h"

#include "engine/base/AutoreleasePool.h"
#include "game/services/GestureMode.h"
#include "support/LogCapture.h"

namespace {

using cocos2d::Size;
using cocos2d::Vec2;


// ---- NextItem / PrevItem scrolling -----------------------------------------------------------------

struct ScrollCase
{
    const char* name;
    bool forward;
    // Counts items, not cells: with three items per cell, index 5 lies in cell 5 / 3 = 1 and index
    // 12 would need a cell 4, one past the last.
    int index;
    // A 1 lets the call scroll; with a 0 the offset stays where it was, in both directions.
    int flag;
    float startOffset;
    float expectedOffset;
};

// Each case builds its own table, makes one call and compares the return value and the y offset,
// so no scroll state carries over from one row of values to the next.
class TableScrollTest : public TablesTest, public ::testing::WithParamInterface<ScrollCase>
{
};

// Four cells of 40, 55, 70 and 85 (250 in all) in a view 100 high, three items
// per cell: the offset runs from -150 (top shown) to 0 (bottom shown).
TEST_P(TableScrollTest, MovesByTheHeightOfTheItemsCell)
{
    const ScrollCase& c = GetParam();
    TestCells cells;
    cells.count = 4;
    cells.heights = {40.0f, 55.0f, 70.0f, 85.0f};
    GesturesTableView* table = GesturesTableView::create(&cells, Size(300.0f, 100.0f), true);
    // Puts cell 0 at the top, so the smallest offset shows the start of the list and moving
    // forward raises the offset towards 0.
    table->setVerticalFillOrder(cocos2d::extension::TableView::VerticalFillOrder::TOP_DOWN);
    // Sets the divisor that turns an item index into a cell index; the expected offsets below rest
    // on this 3.
    table->SetItemCnt(3);
    // The lower bound is the view height less the content height, 100 - 250 = -150. Were the
    // layout different, the expected offsets would mean nothing, so the test stops here.
    ASSERT_FLOAT_EQ(table->minContainerOffset().y, -150.0f);
    // Set without animation, so the offset is in place before the call under test reads it.
    table->setContentOffset(Vec2(0.0f, c.startOffset));

    const bool result = c.forward ? table->NextItem(c.index, c.flag) : table->PrevItem(c.index, c.flag);

    EXPECT_EQ(result, !c.forward) << "NextItem answers false, PrevItem true when no page turns";
    EXPECT_FLOAT_EQ(table->getContentOffset().y, c.expectedOffset);
}

// A forward step adds the height of the item's cell and a backward step takes it away. NextItem(5)
// from -150 finds cell 1, 55 high, and ends at -95; PrevItem(3) from 0 finds the same cell and
// ends at -55; PrevItem(0) finds cell 0 and ends at -40. The cases that stay cover both ends of
// the range, a flag of 0, item 0 and an index past the cells.
INSTANTIATE_TEST_SUITE_P(
    Steps, TableScrollTest,
    ::testing::Values(ScrollCase{"NextIntoCell1WhileNegative", true, 5, 1, -150.0f, -95.0f},
                      ScrollCase{"NextAtOffsetZeroStays", true, 5, 1, 0.0f, 0.0f},
                      ScrollCase{"NextWithoutPageStartFlagStays", true, 5, 0, -150.0f, -150.0f},
                      ScrollCase{"NextItemZeroStays", true, 0, 1, -150.0f, -150.0f},
                      ScrollCase{"NextPastTheItemsStays", true, 12, 1, -150.0f, -150.0f},
                      ScrollCase{"PrevIntoCell1AboveTheLimit", false, 3, 1, 0.0f, -55.0f},
                      ScrollCase{"PrevIntoCell0", false, 0, 1, 0.0f, -40.0f},
                      ScrollCase{"PrevAtTheLimitStays", false, 3, 1, -150.0f, -150.0f},
                      ScrollCase{"PrevWithoutFlagStays", false, 3, 0, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

// An index of -1 stands for a step past the list's end. With no page view to turn, the two calls
// still give opposite answers, false and true, and the log lines show that both were reached.
TEST_F(TablesTest, ListEndsWithoutAPageViewTurnNothing)
{
    LogCapture log;
    GesturesTableView* table = GesturesTableView::create(Size(300.0f, 100.0f), true);
    EXPECT_FALSE(table->NextItem(-1, 0));
    EXPECT_TRUE(table->PrevItem(-1, 0));
    EXPECT_TRUE(log.contains("--GesturesTableView::NextItem--"));
    EXPECT_TRUE(log.contains("--GesturesTableView::PrevItem---"));
}

// The current cell is a counter moved by one per call, not a value worked out from the index: a
// second NextItem(2, 1) takes it from 2 to 3.
TEST_F(TablesTest, CurrentCellFollowsTheFocusWithinTheCells)
{
    TestCells cells;
    cells.count = 3;
    GesturesTableView* table = GesturesTableView::create(&cells, Size(300.0f, 100.0f), true);
    table->setDelegate(&cells);
    // With one item per cell, item and cell indices are the same, which keeps the numbers below
    // easy to follow.
    table->SetItemCnt(1);
    table->NextItem(1, 1);
    table->NextItem(2, 1);
    EXPECT_EQ(table->GetCurrentCell(), 2);
    table->NextItem(2, 1); // 3 is not above the count of 3
    EXPECT_EQ(table->GetCurrentCell(), 3);
    table->PrevItem(1, 1);
    EXPECT_EQ(table->GetCurrentCell(), 2);
    // Three steps back from 2 give 1, 0 and 0 again: the counter stops at 0 and does not go
    // negative.
    table->PrevItem(0, 1);
    table->PrevItem(0, 1);
    table->PrevItem(0, 1);
    EXPECT_EQ(table->GetCurrentCell(), 0);
}

// ClickItem passes the current cell to the delegate as if it had been touched. A table with no
// cells has nothing to pass, so it logs a line and the delegate hears nothing.
TEST_F(TablesTest, ClickItemTouchesTheCurrentCellOnlyWhenItIsLaidOut)
{
    LogCapture log;
    TestCells cells;
    GesturesTableView* table = GesturesTableView::create(&cells, Size(300.0f, 100.0f), true);
    table->setVerticalFillOrder(cocos2d::extension::TableView::VerticalFillOrder::TOP_DOWN);
    table->setDelegate(&cells);
    // No NextItem has run, so the current cell is still the initial 0, and that is the index
    // recorded.
    table->ClickItem(nullptr, 0);
    EXPECT_EQ(cells.touched, (std::vector<ssize_t>{0}));

    TestCells empty;
    empty.count = 0;
    GesturesTableView* bare = GesturesTableView::create(&empty, Size(300.0f, 100.0f), true);
    bare->setDelegate(&empty);
    // Empties the log so that the line found below can come only from the click on the table
    // without cells.
    log.clear();
    bare->ClickItem(nullptr, 0);
    EXPECT_TRUE(log.contains("----GesturesTableView::ClickItem---"));
    EXPECT_TRUE(empty.touched.empty());
}

// ---- touches -------------------------------------------------------------------------------------

struct TapCase
{
    const char* name;
    // The y axis points down here, so a positive y is a move down the screen.
    Vec2 move; // view units
    bool selects;
};

class TableTapTest : public TablesTest, public ::testing::WithParamInterface<TapCase>
{
};

TEST_P(TableTapTest, SelectsACellOnlyWithinTheTapLimits)
{
    const TapCase& c = GetParam();
    // Must come before create(): a table takes its touch setting from the mode at that moment, and
    // one made in gesture mode would not react to the finger.
    SetGesturesMode(false);
    TestCells cells;
    GesturesTableView* table = GesturesTableView::create(&cells, Size(300.0f, 200.0f), true);
    table->setDelegate(&cells);
    table->setPosition(Vec2(100.0f, 100.0f)); // GL 100..400 x 100..300
    scene->addChild(table);
    // Without this check the cases that expect no selection would also pass on a table that
    // receives no touches at all.
    ASSERT_TRUE(table->isTouchEnabled());

    Finger finger;
    // View y runs down and GL y runs up, so 440 becomes 200 in a view 640 high, a point inside the
    // table. The move is made in two steps, so the limits are tested on moved touches and not just
    // on where the finger lifts.
    finger.swipe(Vec2(200.0f, 440.0f), c.move, 2); // GL (200, 200)

    EXPECT_EQ(cells.touched.size(), c.selects ? 1u : 0u);
}

// The cases close in on both limits: 29 across still selects and 30 does not; 20 up or down still
// selects and 25 down does not. The sign of the move makes no difference, and a move may come near
// both limits at once, as 29 with 20 does.
INSTANTIATE_TEST_SUITE_P(Moves, TableTapTest,
                         ::testing::Values(TapCase{"Still", Vec2(0, 0), true},
                                           TapCase{"Across29Down20", Vec2(29, 20), true},
                                           TapCase{"Back29Up20", Vec2(-29, -20), true},
                                           TapCase{"Up20", Vec2(0, -20), true},
                                           TapCase{"Down25", Vec2(0, 25), false},
                                           TapCase{"Across30", Vec2(30, 0), false},
                                           TapCase{"Across35Back", Vec2(-35, 0), false}),
                         [](const ::testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

// A drag cancelled (its scene left, the window lost the touch) selects
// nothing, and the next tap, which does not move, selects its cell.
TEST_F(TablesTest, TapAfterACancelledDragSelects)
{
    SetGesturesMode(false);
    TestCells cells;
    GesturesTableView* table = GesturesTableView::create(&cells, Size(300.0f, 200.0f), true);
    table->setDelegate(&cells);
    table->setPosition(Vec2(100.0f, 100.0f)); // GL 100..400 x 100..300
    scene->addChild(table);

    Finger finger;
    finger.down(Vec2(200.0f, 440.0f)); // GL (200, 200)
    // 60 units down is far beyond the vertical tap limit, so the table is in the middle of a drag
    // when the cancel arrives.
    finger.move(Vec2(200.0f, 500.0f));
    finger.cancel();
    EXPECT_TRUE(cells.touched.empty());
    // The same spot as before. If the cancel left the drag's state behind, this tap would be taken
    // for part of it and no cell would be recorded.
    finger.down(Vec2(200.0f, 440.0f));
    finger.up();
    EXPECT_EQ(cells.touched.size(), 1u);
}

// The mode is read once, when the table is made. Leaving gesture mode later does not turn touches
// on for a table that already exists.
TEST_F(TablesTest, TableMadeInGestureModeStaysDeafToTouches)
{
    SetGesturesMode(true);
    TestCells cells;
    GesturesTableView* table = GesturesTableView::create(&cells, Size(300.0f, 200.0f), true);
    table->setDelegate(&cells);
    table->setPosition(Vec2(100.0f, 100.0f));
    scene->addChild(table);
    EXPECT_FALSE(table->isTouchEnabled());

    // With the mode off, a tap that selects on a table made in normal mode must still do nothing
    // here.
    SetGesturesMode(false);
    Finger finger;
    finger.swipe(Vec2(200.0f, 440.0f), Vec2(0, 0), 1);
    EXPECT_TRUE(cells.touched.empty());
    EXPECT_FALSE(table->isTouchEnabled());
}

// ---- the Lua data source ---------------------------------------------------------------------------

struct CellCase
{
    const char* name;
    // Pasted into the Lua source as it stands, so it may be any expression that is valid after
    // `return`, including a global set by the test.
    const char* answer; // Lua expression the cell handler returns
    bool used;
};

class LuaCellTest : public TablesTest, public ::testing::WithParamInterface<CellCase>
{
};

// Whatever a script returns for a row, the table takes it only if its Lua type is cc.TableViewCell
// or derives from it. Other values leave the row empty, without a script error reaching the
// caller.
TEST_P(LuaCellTest, OnlyATableViewCellBecomesACell)
{
    const CellCase& c = GetParam();
    GesturesBaseLayer* layer = addLayer();
    // Gives the Layer case a live native object of an unrelated class, which tests the type check
    // and not merely the check for an object.
    setGlobal("layer", layer);
    // The four handlers are, in order, the row count, the row size as height then width, the touch
    // and the cell. run() answers an empty string when the script raised no error.
    ASSERT_EQ(run(std::string("tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                              "tv:registerScriptHandler(function() return 3 end,\n"
                              "  function() return 30, 300 end, function() end,\n"
                              "  function(t, idx) return ") +
                  c.answer + " end)\ntv:reloadData()"),
              "");
    auto* table = nativeOf<GesturesTableView>("tv");
    // Three rows of 30 make 90, less than the view's 100, so all three are laid out at once and
    // the count is either 3 or 0.
    EXPECT_EQ(table->getUsedCellCount(), c.used ? 3 : 0);
    EXPECT_EQ(table->cellAtIndex(0) != nullptr, c.used);
}

INSTANTIATE_TEST_SUITE_P(Answers, LuaCellTest,
                         ::testing::Values(CellCase{"Cell", "newTableViewCell()", true},
                                           CellCase{"DerivedCell", "newDerivedCell()", true},
                                           CellCase{"Layer", "layer", false},
                                           CellCase{"Number", "5", false},
                                           CellCase{"Nil", "nil", false},
                                           CellCase{"Table", "{}", false}),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// A cell handler answering a freed cell leaves that row without a cell, and
// the log names the handler, as a freed argument's error names its binding.
TEST_F(TablesTest, ACellHandlerAnsweringAFreedCellIsNamedInTheLog)
{
    // The new cell is held by the autorelease pool alone. Draining the pool destroys it, while the
    // Lua global keeps a userdata that no longer has an object behind it.
    ASSERT_EQ(run("freed = newTableViewCell()"), "");
    drainPool();
    LogCapture log;
    ASSERT_EQ(run("tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                  "tv:registerScriptHandler(function() return 3 end,\n"
                  "  function() return 30, 300 end, function() end,\n"
                  "  function(t, idx) if idx == 1 then return freed end return newTableViewCell() end)\n"
                  "tv:reloadData()"),
              "");
    auto* table = nativeOf<GesturesTableView>("tv");
    // Rows 0 and 2 get fresh cells; the bad answer for row 1 does not stop the rows around it from
    // being filled.
    EXPECT_EQ(table->getUsedCellCount(), 2);
    EXPECT_EQ(table->cellAtIndex(1), nullptr);
    // Each time the row is asked for (the reload and the scroll update that follows).
    size_t said = 0;
    for (const std::string& line : log.lines()) {
        // Other log lines may be mixed in, so just the ones about the freed object are checked.
        if (line.find("invalid 'cobj'") == std::string::npos)
            continue;
        ++said;
        // rfind with position 0 matches only at the start of the line, so this checks a prefix.
        EXPECT_EQ(line.rfind("[LUA ERROR] invalid 'cobj' in the answer of the handler at ", 0), 0u) << line;
        // The 4 is the line of the chunk above on which the cell handler is defined, which lets a
        // script author find it.
        EXPECT_NE(line.find(":4 (a table view's cell)"), std::string::npos) << line;
    }
    EXPECT_GE(said, 1u) << ::testing::PrintToString(log.lines());
    run("freed = nil");
}

TEST_F(TablesTest, LuaDataSourceAnswersCountSizeAndTouches)
{
    // The count handler answers the string '7' on purpose: a numeric string is converted as Lua
    // itself would. It also records the type of its argument, to show that the handlers receive
    // the table as its own class.
    ASSERT_EQ(run("tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                  "tv:registerScriptHandler(function(t) counted = tolua.type(t); return '7' end,\n"
                  "  function(t, idx) return 30 + idx, 300 end,\n"
                  "  function(t, cell) touched = tolua.type(t) .. ' ' .. tolua.type(cell) end,\n"
                  "  function(t, idx) return newTableViewCell() end)"),
              "");
    auto* table = nativeOf<GesturesTableView>("tv");
    TableViewDataSourceDelegate* lua = table->GetOwnedDelegate();
    // The table owns the object that forwards to the Lua handlers; it exists once
    // registerScriptHandler has run.
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(table->GetTableCellCount(), 7);
    EXPECT_EQ(eval("counted"), "GesturesTableView");
    // The handler answers (height, width).
    EXPECT_EQ(lua->tableCellSizeForIndex(table, 2), Size(300.0f, 32.0f));

    // The order matters: the reload lays out the cells, the delegate call routes touches to the
    // Lua object, and only then can ClickItem find cell 0 and reach the touch handler.
    table->reloadData();
    table->setDelegate(lua);
    table->ClickItem(nullptr, 0);
    EXPECT_EQ(eval("touched"), "GesturesTableView cc.TableViewCell");

    // Registering again replaces the handlers. A count that is not a number, here a table, is
    // taken as 0 rows.
    ASSERT_EQ(run("tv:registerScriptHandler(function() return {} end, function() end, function() end, "
                  "function() end)"),
              "");
    EXPECT_EQ(table->GetTableCellCount(), 0);
}

// The data source's handlers run during reloadData on the main state; called
// from inside a coroutine that nothing but its resume holds, a handler's full
// collection leaves that coroutine alive and running.
TEST_F(TablesTest, ReloadInACoroutineHeldByNothingElseOutlivesHandlersThatCollect)
{
    // The weak-keyed table `running` tells whether the coroutine is alive without keeping it so:
    // if a collection took the coroutine, its key would vanish and next() would give nil. The
    // padding table fills the coroutine's stack with values that are checked after the reload, and
    // `finished` moves on only when a round reaches its end.
    ASSERT_EQ(run("good, bad, finished = 0, {}, 0\n"
                  "local function hit() collectgarbage('collect')\n"
                  "  if next(running) ~= nil then good = good + 1 else bad[#bad + 1] = 'collected' end end\n"
                  "tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                  "tv:registerScriptHandler(function() hit() return 3 end, function() hit() return 30, 300 end,\n"
                  "  function() end, function() hit() return newTableViewCell() end)\n"
                  "for round = 1, 20 do\n"
                  "  assert(coroutine.resume(coroutine.create(function()\n"
                  "    running = setmetatable({[coroutine.running()] = true}, {__mode = 'k'})\n"
                  "    local padding = {} for k = 1, 50 do padding[k] = {k} end\n"
                  "    assert(rawequal(tv:reloadData(), tv))\n"
                  "    assert(#padding == 50 and padding[50][1] == 50)\n"
                  "    finished = round\n"
                  "  end)))\n"
                  "end"),
              "");
    EXPECT_EQ(eval("finished"), "20");
    EXPECT_EQ(eval("#bad"), "0");
    // At least two handler calls in each of the 20 rounds make 40. A lower number would mean that
    // the handlers, and with them the collections, had hardly run.
    EXPECT_GE(std::stoi(eval("good")), 40);
    run("running = nil");
}

// ---- links into region 1 -----------------------------------------------------------------------------

// A table list in region 1: a table-view element with `rows` rows.
void buildTableList(GesturesBaseLayer* layer, int rows)
{
    // The list goes in first because the id returned for it is the parent of the rows.
    const int table = layer->PushElement(0, "list", 1, 0, kElementKindTableView, 0, 1);
    for (int i = 0; i < rows; ++i)
        layer->PushElement(table, "row" + std::to_string(i + 1), 1, 0, kElementKindTableRow, 0, 1);
    // The jump comes after the rows are in, so region 1 is entered with the list complete.
    layer->JumpToLayer(-1, -1, 1);
}

TEST_F(TablesTest, DestroyedTableLeavesRegionOneInert)
{
    GesturesBaseLayer* layer = addLayer();
    buildTableList(layer, 3);
    ScreenGestures* R = layer->GetRegion(1);
    GesturesTableView* table = GesturesTableView::create(Size(300.0f, 100.0f), true);
    // The retain and the drain leave the test with the one remaining reference, so the release
    // below destroys the table at that very line.
    table->retain();
    drainPool();
    table->AddTouchListener(layer);
    ASSERT_TRUE(R->tableNextNotifier);
    auto nextCopy = R->tableNextNotifier; // as a walk in progress holds it
    auto prevCopy = R->tablePrevNotifier;

    table->release();

    EXPECT_FALSE(R->tableNextNotifier);
    EXPECT_FALSE(R->tablePrevNotifier);
    EXPECT_FALSE(R->tableTouchNotifier);
    // The copies outlive the table, so they have to notice that it is gone. They then give the
    // answers of a list without a page view: false for next and true for previous.
    EXPECT_FALSE(nextCopy(-1, -1));
    EXPECT_TRUE(prevCopy(-1, -1));
    // Five steps over three rows run past the end, and five back run past the start, so both
    // boundary paths are taken with no table linked.
    for (int i = 0; i < 5; ++i)
        layer->SoundNextText(1);
    for (int i = 0; i < 5; ++i)
        layer->SoundPreText(1);
    EXPECT_EQ(spokenTexts().back(), "row1");
}

// Both tables link to the same region and the later link wins. A table being destroyed may clear
// the region's notifiers only if they are still its own.
TEST_F(TablesTest, DestroyingAnUnlinkedTableKeepsTheNewLink)
{
    LogCapture log;
    GesturesBaseLayer* layer = addLayer();
    GesturesTableView* first = GesturesTableView::create(Size(300.0f, 100.0f), true);
    GesturesTableView* second = GesturesTableView::create(Size(300.0f, 100.0f), true);
    first->retain();
    second->retain();
    drainPool();
    first->AddTouchListener(layer);
    second->AddTouchListener(layer);
    first->release();

    ScreenGestures* R = layer->GetRegion(1);
    ASSERT_TRUE(R->tableNextNotifier);
    // The line looked for must come from the call below, which proves that the remaining notifier
    // leads to a live table.
    log.clear();
    R->tableNextNotifier(0, 0);
    EXPECT_TRUE(log.contains("--GesturesTableView::NextItem--"));
    // The second table does own the link, so its end clears it.
    second->release();
    EXPECT_FALSE(R->tableNextNotifier);
}

TEST_F(TablesTest, TableOutlivingItsLayerForgetsIt)
{
    GesturesBaseLayer* layer = addLayer();
    GesturesTableView* table = GesturesTableView::create(Size(300.0f, 100.0f), true);
    table->retain();
    table->AddTouchListener(layer);
    ASSERT_EQ(table->GetLayer(), layer);
    // The scene drops its reference, but the one from create() stays in the pool until the drain.
    scene->removeChild(layer);
    drainPool(); // the layer goes

    EXPECT_EQ(table->GetLayer(), nullptr);
    table->reloadData(); // gesture mode is on: no page marks on a dead layer
    // Unlinking is allowed when there is no layer left to unlink from.
    table->AddTouchListener(nullptr);
    table->release();
}

TEST_F(TablesTest, ReloadMarksPagesOfRegionOneInGestureModeOnly)
{
    GesturesBaseLayer* layer = addLayer();
    buildTableList(layer, 7);
    GesturesTableView* table = GesturesTableView::create(Size(300.0f, 100.0f), true);
    // With three items per page and rows counted from 0, pages start at rows 0, 3 and 6, and the
    // first page ends at row 2.
    table->SetItemCnt(3);
    table->AddTouchListener(layer);
    ScreenElement* list = layer->GetRegion(1)->TableViewElement();

    // First a reload with the mode off, to show that it leaves the rows as they were pushed.
    SetGesturesMode(false);
    table->reloadData();
    EXPECT_EQ(list->ChildAt(3)->PageStartFlag(), 1) << "untouched rows keep their flags";

    SetGesturesMode(true);
    table->reloadData();
    EXPECT_EQ(list->ChildAt(3)->PageStartFlag(), 1);
    // Row 1 is in the middle of the first page, so the marking has to give it a start flag of 0.
    EXPECT_EQ(list->ChildAt(1)->PageStartFlag(), 0);
    EXPECT_EQ(list->ChildAt(2)->PageEndFlag(), 1);
}

} // namespace
