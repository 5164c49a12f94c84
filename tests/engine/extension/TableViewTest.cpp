// extension::ScrollView and TableView: layout in both fill orders, cell reuse
// while scrolling, reloads, taps and drags through the view's touch input,
// gliding back inside the limits, cancelled drags, the touches a table takes,
// and a table never given a view size.

#include "EngineFixture.h"

#include "engine/extension/TableView.h"
#include "support/LogCapture.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::extension::ScrollView;
using cocos2d::extension::TableView;
using cocos2d::extension::TableViewCell;

// `count` cells of 40 units; new cells are counted, touched ones recorded.
class Cells : public cocos2d::extension::TableViewDataSource, public cocos2d::extension::TableViewDelegate
{
public:
    // Asked for again on a reload, so a test can change `count` and reload to get a longer or
    // shorter table.
    ssize_t numberOfCellsInTableView(TableView*) override { return count; }
    Size tableCellSizeForIndex(TableView*, ssize_t idx) override
    {
        // Heights can be replaced one index at a time. The width stays at 100, the width of the
        // view the tests use.
        const auto other = heights.find(idx);
        return Size(100.0f, other == heights.end() ? 40.0f : other->second);
    }
    // Takes a recycled cell first and creates one only when there is none, so `created` is the
    // number of different cells ever made. The index and position are not set here: those the
    // tests read back were given by the table.
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        if (nullCells)
            return nullptr;
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            cell = TableViewCell::create();
            ++created;
        }
        return cell;
    }
    // Stores the index at the time of the tap. The cell itself could be reused for another index
    // later.
    void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }
    void scrollViewDidScroll(ScrollView*) override { ++scrolls; }

    int count = 10;
    // Tests compare this with an earlier reading, as setting up a table may count as scrolling
    // too.
    int scrolls = 0;
    int created = 0;
    bool nullCells = false;
    std::map<ssize_t, float> heights; // cells not 40 high
    std::vector<ssize_t> touched;
};

class TableViewTest : public EngineTest
{
protected:
    // A 100x100 table at (50, 50) in the running scene.
    TableView* makeTable(TableView::VerticalFillOrder order)
    {
        // The fill order is set before `reloadData`, so the layout the tests measure already uses
        // it. The table goes into the scene last, which it needs to be reached by touches sent
        // through the view.
        TableView* table = TableView::create(&cells, Size(100.0f, 100.0f));
        table->setDelegate(&cells);
        table->setVerticalFillOrder(order);
        table->reloadData();
        table->setPosition(Vec2(50.0f, 50.0f));
        scene->addChild(table);
        return table;
    }

    // Collects the indices for which the table has a cell at the moment. `cellAtIndex` gives null
    // for one that is laid out but out of sight, so the result is what the window shows, not what
    // the data source holds.
    static std::set<ssize_t> shown(TableView* table)
    {
        std::set<ssize_t> indices;
        for (ssize_t i = 0; i < table->getLaidOutCellCount(); ++i)
            if (table->cellAtIndex(i))
                indices.insert(i);
        return indices;
    }

    // One finger through the view's touch input, frame pixels from top left.
    void touch(Vec2 from, Vec2 by, int steps) { touchThen(from, by, steps, End::Released); }

    // Held sends nothing at the end, so the test has to finish the touch itself, with the same id
    // 1 used below.
    enum class End
    {
        Released,
        Cancelled,
        Held
    };
    // The same, a frame after each step, and the finger let go, cancelled
    // or kept down at the end.
    void touchThen(Vec2 from, Vec2 by, int steps, End end, bool frameEachStep = false)
    {
        // The view takes arrays of ids and coordinates; with a single finger, the addresses of
        // single variables do. The id stays the same from begin to end, as it ties the events to
        // one touch.
        intptr_t id = 1;
        float x = from.x, y = from.y;
        view->handleTouchesBegin(1, &id, &x, &y);
        // Positions are computed from the start, not added up, so the last step lands exactly on
        // the full distance: 40 in 4 steps gives 10, 20, 30, 40. A tap with one step still sends a
        // move, one that goes nowhere.
        for (int i = 1; i <= steps; ++i) {
            // The frame comes before the move, so time passes after the begin and between moves
            // but not after the last one.
            if (frameEachStep)
                frame();
            x = from.x + by.x * i / steps;
            y = from.y + by.y * i / steps;
            view->handleTouchesMove(1, &id, &x, &y);
        }
        if (end == End::Released)
            view->handleTouchesEnd(1, &id, &x, &y);
        else if (end == End::Cancelled)
            view->handleTouchesCancel(1, &id, &x, &y);
    }

    Cells cells;
};

// One scroll position and what should be in sight there. `cell0Y` is compared only when cell 0 is
// in sight; in the other rows it is a filler.
struct LayoutCase
{
    const char* name;
    TableView::VerticalFillOrder order;
    float offset;
    std::set<ssize_t> shown;
    float cell0Y;
};

class TableLayoutTest : public TableViewTest, public ::testing::WithParamInterface<LayoutCase>
{
};

// Ten cells of 40 (400 in all) in a view 100 high.
TEST_P(TableLayoutTest, ShowsTheCellsInSight)
{
    const LayoutCase& c = GetParam();
    TableView* table = makeTable(c.order);
    // The positions are one more than the cells, because the end of the last cell is recorded as
    // well. The starting offset is the view height minus the content height, 100 - 400 = -300.
    EXPECT_EQ(table->getContentSize(), Size(100.0f, 400.0f));
    EXPECT_EQ(table->getCellPositions().size(), 11u);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, -300.0f) << "starts with the container's top in sight";

    table->setContentOffset(Vec2(0.0f, c.offset));
    EXPECT_EQ(shown(table), c.shown);
    // Cell 0 is missing by design at several offsets, and the set above has already checked that.
    if (TableViewCell* first = table->cellAtIndex(0)) {
        EXPECT_FLOAT_EQ(first->getPosition().y, c.cell0Y);
    }
}

// An offset of -150 shows the container from 150 to 250. Filled from the top, cell 3 covers 240 to
// 280 and cell 6 covers 120 to 160, so both are partly in sight and the answer is 3 to 6. At -300
// the window is 300 to 400: cell 0 at 360 from the top, but cells 7 to 9 when filled from the
// bottom.
INSTANTIATE_TEST_SUITE_P(
    Orders, TableLayoutTest,
    ::testing::Values(LayoutCase{"TopDownAtTop", TableView::VerticalFillOrder::TOP_DOWN, -300.0f, {0, 1, 2}, 360.0f},
                      LayoutCase{"TopDownAtBottom", TableView::VerticalFillOrder::TOP_DOWN, 0.0f, {7, 8, 9}, 0.0f},
                      LayoutCase{"TopDownMiddle", TableView::VerticalFillOrder::TOP_DOWN, -150.0f, {3, 4, 5, 6},
                                 0.0f},
                      LayoutCase{"BottomUpAtTop", TableView::VerticalFillOrder::BOTTOM_UP, -300.0f, {7, 8, 9}, 0.0f},
                      LayoutCase{"BottomUpAtBottom", TableView::VerticalFillOrder::BOTTOM_UP, 0.0f, {0, 1, 2}, 0.0f}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(TableViewTest, ScrollingReusesCells)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    // Steps of 10 are shorter than a cell, so cells leave and enter one by one. A window of 100
    // touches at most four cells of 40, hence the limit on used cells; the fifth created one is
    // allowed as a spare. Equal child and used counts show that recycled cells are taken out of
    // the container.
    for (float y = -300.0f; y <= 0.0f; y += 10.0f)
        table->setContentOffset(Vec2(0.0f, y));
    EXPECT_LE(cells.created, 5);
    EXPECT_LE(table->getUsedCellCount(), 4);
    EXPECT_EQ(table->getContainer()->getChildrenCount(), table->getUsedCellCount());
}

TEST_F(TableViewTest, ReloadFollowsTheDataSource)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    // Two cells make 80 units in a view of 100, so the offset becomes 100 - 80 = 20, positive, to
    // put them at the top and not at the bottom.
    cells.count = 2;
    table->reloadData();
    EXPECT_EQ(table->getLaidOutCellCount(), 2);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, 20.0f) << "a short list sits at the top";
    EXPECT_EQ(shown(table), (std::set<ssize_t>{0, 1}));

    cells.count = 0;
    table->reloadData();
    EXPECT_EQ(table->getUsedCellCount(), 0);
    EXPECT_EQ(table->cellAtIndex(0), nullptr);
    EXPECT_NE(table->dequeueCell(), nullptr) << "the recycled cells wait for reuse";
}

TEST_F(TableViewTest, UpdateCellAtIndexAsksAgainForCellsInSight)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    TableViewCell* before = table->cellAtIndex(1);
    ASSERT_NE(before, nullptr);
    // Keeps the old cell alive through the update, whatever the table does with it. The data
    // source may hand the same object back from the recycled cells, so the checks below look at
    // index and place, not at identity: 400 - 2 * 40 = 320.
    before->retain();
    table->updateCellAtIndex(1);
    TableViewCell* after = table->cellAtIndex(1);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getIdx(), 1);
    EXPECT_EQ(after->getPosition(), Vec2(0.0f, 320.0f));
    before->release();
    // One past the last index and one before the first: both must be ignored, leaving the cells in
    // sight as they were.
    table->updateCellAtIndex(10);
    table->updateCellAtIndex(-1);
    EXPECT_EQ(shown(table), (std::set<ssize_t>{0, 1, 2}));
}

TEST_F(TableViewTest, DataSourceWithoutCellsLeavesPlacesEmpty)
{
    cells.nullCells = true;
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_EQ(table->getUsedCellCount(), 0);
    // Scrolling asks the data source for cells again, so null answers have to be tolerated here as
    // well as during the reload.
    table->setContentOffset(Vec2(0.0f, -100.0f));
    EXPECT_EQ(shown(table), std::set<ssize_t>());
}

struct TouchCase
{
    const char* name;
    Vec2 move;
    bool selects;
    bool scrolls;
};

class TableTouchTest : public TableViewTest, public ::testing::WithParamInterface<TouchCase>
{
};

// The table covers GL 50..150 on both axes, frame (50..150, 170..270).
TEST_P(TableTouchTest, TapsSelectAndDragsScroll)
{
    // Frame y grows downwards and GL y upwards. Frame y 190 is 130 in GL, 80 above the table's
    // lower edge; with the offset of -300 that is 380 in the container, inside cell 0 (360 to
    // 400).
    const TouchCase& c = GetParam();
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    const float before = table->getContentOffset().y;
    touch(Vec2(100.0f, 190.0f), c.move, 4); // GL (100, 130): cell 0
    EXPECT_EQ(cells.touched, c.selects ? std::vector<ssize_t>{0} : std::vector<ssize_t>{});
    // The offsets can be compared exactly, since a touch that does not scroll leaves the number
    // untouched.
    EXPECT_EQ(table->getContentOffset().y != before, c.scrolls);
}

// A vertical movement of 20 still counts as a tap and one of 40 as a drag. Going 40 sideways is no
// drag either, because this table scrolls vertically, so it ends as a selection.
INSTANTIATE_TEST_SUITE_P(Moves, TableTouchTest,
                         ::testing::Values(TouchCase{"Tap", Vec2(0, 0), true, false},
                                           TouchCase{"SmallWobble", Vec2(10, 20), true, false},
                                           TouchCase{"SidewaysIsNoDrag", Vec2(40, 0), true, false},
                                           TouchCase{"DragDown", Vec2(0, 40), false, true}),
                         [](const ::testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

TEST_F(TableViewTest, TouchOutsideTheViewIsNotTaken)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    // The table ends at x = 150, so x = 200 misses it at a height where it has cells.
    touch(Vec2(200.0f, 190.0f), Vec2(0, 0), 1);
    EXPECT_TRUE(cells.touched.empty());
    EXPECT_FALSE(table->isDragging());
}

// A turned table takes taps on the whole of its turned rectangle (in its
// own space), and none beside it, also where the box around it reaches.
TEST_F(TableViewTest, ATurnedTableTakesTapsOnItsWholeTurnedRectangle)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    // The table is placed and turned about its middle: its centre sits at (240, 160), and the
    // corners swing round it. Without the second call the position would mean the lower left
    // corner.
    table->setAnchorPoint(Vec2(0.5f, 0.5f));
    table->ignoreAnchorPointForPosition(false);
    table->setPosition(Vec2(240.0f, 160.0f));
    table->setRotation(30.0f);
    // The box around a square of 100 turned by 30 degrees reaches about 68 from the centre on each
    // axis. The point (50, 104) lies about 27 and 47 from the centre in the scene, inside that box
    // but beside the table, so it must not be taken; the same goes for (-4, 50).
    struct Tap
    {
        Vec2 local; // in the table's own space (0..100 on both axes)
        bool taken;
    } taps[] = {
        {Vec2(50, 50), true},  {Vec2(5, 5), true},     {Vec2(95, 95), true},   {Vec2(5, 95), true},
        {Vec2(95, 5), true},   {Vec2(50, 3), true},    {Vec2(3, 50), true},    {Vec2(-4, 50), false},
        {Vec2(50, 104), false}, {Vec2(104, 104), false}, {Vec2(-10, -10), false}, {Vec2(110, -5), false},
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE("(" + std::to_string(tap.local.x) + ", " + std::to_string(tap.local.y) + ")");
        cells.touched.clear();
        const Vec2 world = table->convertToWorldSpace(tap.local);
        // The scene is 320 high, so this turns the GL height into a frame height.
        touch(Vec2(world.x, 320.0f - world.y), Vec2(0, 0), 1);
        EXPECT_EQ(!cells.touched.empty(), tap.taken);
    }
}

TEST_F(TableViewTest, DraggedPastTheEndGlidesBackInside)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    // The table starts at its top limit of -300, and pulling down takes the offset below that. The
    // 60 frames that follow give the glide time to bring it back.
    touch(Vec2(100.0f, 180.0f), Vec2(0, 80), 8); // pulls the top further down
    frames(60);
    const float y = table->getContentOffset().y;
    EXPECT_GE(y, table->minContainerOffset().y);
    EXPECT_LE(y, table->maxContainerOffset().y);
}

// Dragged up (the content follows, inside its limits) or down (the top
// pulled past its limit), then cancelled: no glide and no glide back;
// content past the limit is set at it at once, heard as one scroll.
TEST_F(TableViewTest, CancelledDragStopsWhereItIs)
{
    for (const float fingerDy : {-40.0f, 40.0f}) {
        SCOPED_TRACE(fingerDy);
        // Each direction gets a new table, starting again at the top. It is removed at the end of
        // the pass so that it does not lie under the next one and take its touches.
        TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
        const float top = table->getContentOffset().y;
        const Vec2 from(100.0f, 220.0f); // GL (100, 100)
        // Frames run during the drag so that it has the timing a glide could be started from. The
        // touch is left open, to read the offset and the scroll count just before the cancel.
        touchThen(from, Vec2(0, fingerDy), 8, End::Held, true);
        ASSERT_TRUE(table->isTouchMoved());
        const float draggedTo = table->getContentOffset().y;
        const int heard = cells.scrolls;
        intptr_t id = 1;
        float x = from.x, y = from.y + fingerDy;
        view->handleTouchesCancel(1, &id, &x, &y);
        const float cancelledAt = table->getContentOffset().y;
        EXPECT_FALSE(table->isDragging());
        // Finger up moves the offset from -300 towards 0, which is within the limits, so the
        // cancel changes nothing and reports nothing. Finger down takes it below -300, and the
        // cancel puts it back at the limit in a single scroll.
        if (fingerDy < 0) {
            EXPECT_GT(draggedTo, top);
            EXPECT_FLOAT_EQ(cancelledAt, draggedTo);
            EXPECT_EQ(cells.scrolls, heard);
        } else {
            EXPECT_LT(draggedTo, top);
            EXPECT_FLOAT_EQ(cancelledAt, top);
            EXPECT_EQ(cells.scrolls, heard + 1);
        }
        frames(60);
        EXPECT_FLOAT_EQ(table->getContentOffset().y, cancelledAt);
        EXPECT_EQ(cells.scrolls, heard + (fingerDy < 0 ? 0 : 1)) << "nothing after the cancel";
        EXPECT_TRUE(cells.touched.empty());
        table->removeFromParent();
    }
}

// Hidden while dragged and let go: the table lets the touch go, so the
// next tap, once it is shown again, selects.
TEST_F(TableViewTest, TableHiddenWhileDraggedTakesTheNextTouch)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    // The touch stays open at frame y 190 - 40 = 150, the same point the end is sent from below.
    touchThen(Vec2(100.0f, 190.0f), Vec2(0, -40.0f), 4, End::Held);
    table->setVisible(false);
    intptr_t id = 1;
    float x = 100.0f, y = 150.0f;
    view->handleTouchesEnd(1, &id, &x, &y);
    table->setVisible(true);
    touch(Vec2(100.0f, 260.0f), Vec2(0, 0), 1); // GL (100, 60): the lowest cell in sight
    // Which cell lies there depends on how far the drag scrolled, so only the number of selections
    // is checked.
    EXPECT_EQ(cells.touched.size(), 1u);
    EXPECT_FALSE(table->isDragging());
}

// A touch that lands on a table is the table's, as one on a ui widget is
// the widget's: a listener below it (the scene's) hears only the touches
// elsewhere, unless the table lets them through.
TEST_F(TableViewTest, TableTakesTheTouchesThatLandOnIt)
{
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    std::vector<std::string> below;
    auto* listener = cocos2d::EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&below](cocos2d::Touch*, cocos2d::Event*) {
        below.push_back("began");
        // Returning true claims the touch; otherwise the dispatcher would not send this listener
        // its moves and its end.
        return true;
    };
    listener->onTouchMoved = [&below](cocos2d::Touch*, cocos2d::Event*) { below.push_back("moved"); };
    listener->onTouchEnded = [&below](cocos2d::Touch*, cocos2d::Event*) { below.push_back("ended"); };
    // Bound to the scene, the table's parent, so the table is in front of it and is asked first.
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);

    touch(Vec2(100.0f, 220.0f), Vec2(0, -40.0f), 4);
    EXPECT_TRUE(below.empty()) << testing::PrintToString(below);
    EXPECT_GT(table->getContentOffset().y, table->minContainerOffset().y) << "the table scrolled";

    touch(Vec2(300.0f, 190.0f), Vec2(0, 0), 1);
    EXPECT_EQ(below, (std::vector<std::string>{"began", "moved", "ended"})) << "elsewhere";

    below.clear();
    // The table still handles the touch itself; it merely no longer stops it from going on to the
    // listener behind.
    table->setSwallowsTouches(false);
    touch(Vec2(100.0f, 190.0f), Vec2(0, 0), 1);
    EXPECT_EQ(below, (std::vector<std::string>{"began", "moved", "ended"})) << "let through";
}

TEST_F(TableViewTest, ChildrenGoIntoTheContainer)
{
    ScrollView* scroll = ScrollView::create(Size(100.0f, 100.0f));
    auto* child = cocos2d::Node::create();
    // The child is handed on to the container, so it moves with the content. The content size set
    // below goes to the container in the same way, while the view size stays at 100x100.
    scroll->addChild(child, 3);
    EXPECT_EQ(child->getParent(), scroll->getContainer());
    scroll->setContentSize(Size(100.0f, 300.0f));
    EXPECT_EQ(scroll->getContainer()->getContentSize(), Size(100.0f, 300.0f));
    EXPECT_EQ(scroll->getViewSize(), Size(100.0f, 100.0f));
    // Content of 300 in a view of 100 allows offsets from 100 - 300 = -200 to 0. With bouncing
    // off, 50 is cut to 0 and -500 to -200.
    scroll->setBounceable(false);
    scroll->setContentOffset(Vec2(0.0f, 50.0f));
    EXPECT_FLOAT_EQ(scroll->getContentOffset().y, 0.0f) << "without bouncing the offset stays within limits";
    scroll->setContentOffset(Vec2(0.0f, -500.0f));
    EXPECT_FLOAT_EQ(scroll->getContentOffset().y, -200.0f);
}

TEST_F(TableViewTest, TableWithoutViewSizeToleratesEverything)
{
    // Made with the plain constructor and never initialised with a size, so each call below has to
    // manage without a laid-out view. The offset stays at zero even after being set.
    auto* table = new TableView();
    table->setDataSource(&cells);
    table->setDelegate(&cells);
    table->reloadData();
    table->updateCellAtIndex(0);
    table->setContentOffset(Vec2(0.0f, 10.0f));
    EXPECT_EQ(table->getContentOffset(), Vec2());
    EXPECT_EQ(table->cellAtIndex(0), nullptr);
    EXPECT_EQ(table->dequeueCell(), nullptr);
    auto* finger = new cocos2d::Touch();
    finger->setTouchInfo(0, 10.0f, 10.0f);
    // The touch is refused, and an end without an accepted begin must do no harm either.
    EXPECT_FALSE(table->onTouchBegan(finger, nullptr));
    table->onTouchEnded(finger, nullptr);
    finger->release();
    table->release();
}

TEST_F(TableViewTest, ViewSizesThatAreNoFiniteNumbersMakeNoViewAndChangeNone)
{
    for (const Size& size : {Size(NAN, 100.0f), Size(100.0f, INFINITY), Size(-INFINITY, 100.0f)}) {
        // A new capture for each size, so the count at the end covers one pass.
        LogCapture log;
        EXPECT_EQ(ScrollView::create(size, nullptr), nullptr);
        EXPECT_EQ(TableView::create(&cells, size), nullptr);
        TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
        table->setViewSize(size);
        // The sum of the two sides is itself not finite in each of the three cases, so it serves
        // as a bad zoom scale too.
        table->setZoomScale(size.width + size.height);
        EXPECT_EQ(table->getViewSize(), Size(100.0f, 100.0f));
        EXPECT_EQ(table->getContentSize().width, 100.0f);
        EXPECT_EQ(table->getZoomScale(), 1.0f);
        // Four calls are refused in a pass, the two factories and the two setters, and each leaves
        // one line in the log.
        EXPECT_EQ(log.lines().size(), 4u) << testing::PrintToString(log.lines());
    }
}

TEST_F(TableViewTest, CellSizesThatAreNoFiniteNumbersCountAsNone)
{
    // Cells 1 to 3 count as having no height, leaving seven cells of 40, 280 in all. One such
    // height added as it is would spoil the sum and every position after it.
    cells.heights = {{1, NAN}, {2, INFINITY}, {3, -INFINITY}};
    TableView* table = makeTable(TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_EQ(table->getContainer()->getContentSize().height, 7 * 40.0f);
    table->setContentOffset(Vec2(0.0f, -180.0f)); // the top 100 of 280
    // The window is 180 to 280. Cell 0 covers 240 to 280, cells 1 to 3 sit at 240 with no height,
    // cell 4 covers 200 to 240 and cell 5 160 to 200, so the flat cells count as in sight too.
    EXPECT_EQ(shown(table), (std::set<ssize_t>{0, 1, 2, 3, 4, 5}));
}

} // namespace
