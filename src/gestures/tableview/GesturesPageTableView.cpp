/*
 * Shows a long list as pages, where each page holds a table and acts as its data source and
 * delegate, while Lua handlers supply the cells. A page turn, started by a region callback, a
 * swipe or a script, scrolls first, then tells the page handler the data range, then reloads the
 * table. That order matters because a page that is not current reports no cells. Lua may drop the
 * view or a page in the middle of a call, so life tokens, a shared region link and retain scopes
 * guard the pointers.
 */
#include "gestures/tableview/GesturesPageTableView.h"

#include "engine/2d/Director.h"
#include "engine/base/Event.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/base/Touch.h"
#include "game/memcomm/ScriptCallbacks.h"
#include "game/services/GestureMode.h"
#include "gestures/GestureScript.h"
#include "gestures/GesturesBaseLayer.h"
#include "gestures/tableview/GesturesTableView.h"
#include "gestures/tableview/TableScript.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using cocos2d::extension::TableView;
using cocos2d::extension::TableViewCell;

namespace {

const char* const kPageTableSource = "..\\Classes\\InteractiveClass\\FingerGestures\\GesturesPageTableView";
const char* const kModeAssert = "0 && \"m_nCellItemCnt == 0 ?\"";

// Drops the fraction, so 1136.5 becomes 1136. The view and its pages both take their width from
// here, so the widths match.
float truncatedWinWidth()
{
    return static_cast<float>(static_cast<int>(cocos2d::Director::getInstance()->getWinSize().width));
}

// Any page of INT_MAX cells or more holds every total that fits; keeping it
// at INT_MAX keeps the page arithmetic in range.
unsigned int clampPerPage(unsigned int perPage)
{
    return std::min(perPage, static_cast<unsigned int>(INT_MAX));
}

// Rounds up: 45 cells at 20 a page give (45 + 19) / 20 = 3 pages, and a total of 0 gives 1.
// perPage must not be 0. With both numbers at most INT_MAX the unsigned sum cannot wrap.
int pagesFor(unsigned int total, unsigned int perPage)
{
    return static_cast<int>(total <= perPage ? 1 : (total + perPage - 1) / perPage);
}

// Totals are data indices, which are ints.
bool totalFits(unsigned int total)
{
    if (total <= static_cast<unsigned int>(INT_MAX))
        return true;
    cocos2d::log("-----GesturesPageTableView: total %u out of range----", total);
    return false;
}

} // namespace

// ---- PageTableViewCell ------------------------------------------------------------------------

PageTableViewCell::PageTableViewCell(GesturesBaseLayer* layer, int cellCount, int itemsPerCell,
                                     const cocos2d::Size& viewSize, TouchedCallback touched,
                                     CellCallback cellCallback, const cocos2d::Size& cellSize)
    : m_cellSize(cellSize), m_cellCount(cellCount), m_touchedCallback(std::move(touched)),
      m_cellCallback(std::move(cellCallback))
{
    init();
    // Swipes over a touch-enabled page must still reach the view's own
    // listener below it.
    setSwallowTouches(false);
    setContentSize(cocos2d::Size(truncatedWinWidth(), viewSize.height));

    m_table = GesturesTableView::create(this, viewSize, false);
    // This reference, besides the one addChild takes, keeps m_table valid for the destructor even
    // if the child has been removed.
    m_table->retain();
    // Its drags must reach the page view's own listener below it, which
    // turns pages and takes the touch from the layer.
    m_table->setSwallowsTouches(false);
    addChild(m_table);
    m_table->setDirection(cocos2d::extension::ScrollView::Direction::VERTICAL);
    m_table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    m_table->setPosition(cocos2d::Vec2(0.0f, 0.0f));
    m_table->setDelegate(this);
    m_table->AddTouchListener(layer);
    m_table->SetItemCnt(itemsPerCell);
}

PageTableViewCell::~PageTableViewCell()
{
    // The table may outlive its page (a script holds it); it must not call back.
    m_table->setDataSource(nullptr);
    m_table->setDelegate(nullptr);
    m_table->release();
}

// On a sequential page, cell 4 of a page starting at 40 is 40 + 4 = 44. Otherwise the page's user
// data holds the index itself as a number, not a pointer to anything, and the cell index is
// ignored.
int PageTableViewCell::DataIndexOf(int cellIndex)
{
    if (m_sequential)
        return m_firstDataIndex + cellIndex;
    return static_cast<int>(reinterpret_cast<intptr_t>(getUserData()));
}

// Page numbers count from 1 and the view's index from 0, so page 3 reports its cells only while
// the index is 2. A table not yet linked to a view reports its full count.
ssize_t PageTableViewCell::numberOfCellsInTableView(TableView*)
{
    GesturesPageTableView* view = m_table->GetPageView();
    if (view && view->getCurPageIndex() != m_pageNumber - 1)
        return 0;
    return m_cellCount;
}

cocos2d::Size PageTableViewCell::tableCellSizeForIndex(TableView*, ssize_t)
{
    return m_cellSize;
}

TableViewCell* PageTableViewCell::tableCellAtIndex(TableView* table, ssize_t idx)
{
    if (!m_cellCallback)
        return nullptr;
    TableViewCell* reuse = table ? table->dequeueCell() : nullptr;
    return m_cellCallback(reuse, static_cast<int>(idx), DataIndexOf(static_cast<int>(idx)));
}

void PageTableViewCell::tableCellTouched(TableView* table, TableViewCell* cell)
{
    if (m_touchedCallback)
        m_touchedCallback(table, cell);
}

// ---- region callbacks ----------------------------------------------------------------------------

struct GesturesPageTableView::RegionLink
{
    // The view and both region callbacks share this struct, so setting it to null cuts off
    // callbacks that the region, or a copy, still holds.
    GesturesPageTableView* view;
};

namespace {

// Region 1's page-next or page-previous callback while a view is linked.
struct PageTurner
{
    std::shared_ptr<GesturesPageTableView::RegionLink> link;
    bool forward;

    bool operator()(int a) const
    {
        GesturesPageTableView* view = link->view;
        if (!view)
            return false;
        return forward ? view->NextPage(a) : view->PrevPage(a);
    }
};

// target gives null when the slot is empty or holds another kind of callable. The link comparison
// spares a PageTurner that another view has put there since.
void clearPageSlotIfLinked(std::function<bool(int)>& slot, const std::shared_ptr<GesturesPageTableView::RegionLink>& link)
{
    const PageTurner* installed = slot.target<PageTurner>();
    if (installed && installed->link == link)
        slot = nullptr;
}

} // namespace

// ---- GesturesPageTableView: life ------------------------------------------------------------------

GesturesPageTableView* GesturesPageTableView::create(GesturesBaseLayer* layer, const cocos2d::Size& size,
                                                     const cocos2d::Vec2& position)
{
    if (!cocos2d::acceptFinite("GesturesPageTableView create", {size.width, size.height, position.x, position.y}))
        return nullptr;
    if (!layer)
        return nullptr;
    auto* view = new GesturesPageTableView(layer);
    if (!cocos2d::autoreleaseIfInitialised(view, view->init()))
        return nullptr;
    view->setContentSize(cocos2d::Size(truncatedWinWidth(), size.height));
    view->setPosition(position);
    view->cocos2d::ui::Widget::setTouchEnabled(false);
    return view;
}

// Takes over both page callbacks of the region, replacing what was there, and outside gesture mode
// listens for swipes itself. A null layer leaves the region unhooked.
GesturesPageTableView::GesturesPageTableView(GesturesBaseLayer* layer)
    : m_layer(layer), m_layerToken(layer ? layer->GetLifeToken() : std::weak_ptr<const void>())
{
    if (layer) {
        if (ScreenGestures* R = layer->GetRegion(kLowerRegion)) {
            m_regionLink = std::make_shared<RegionLink>(RegionLink{this});
            R->pageNextCallback = PageTurner{m_regionLink, true};
            R->pagePrevCallback = PageTurner{m_regionLink, false};
        }
    }
    addEventListener([this](cocos2d::Ref* sender, EventType type) { OnPageViewEvent(sender, type); });
    removeAllPages();
    if (!GetGesturesMode())
        AddPageTouchListener();
}

// The listener's lambdas and the region's callbacks reach this view through plain pointers, so
// both are cut off before it goes.
GesturesPageTableView::~GesturesPageTableView()
{
    RemovePageTouchListener();
    UnhookRegion();
}

GesturesBaseLayer* GesturesPageTableView::GetLayer() const
{
    // m_layer is a plain pointer that may dangle, so the token decides whether it can still be
    // used.
    return m_layerToken.expired() ? nullptr : m_layer;
}

void GesturesPageTableView::UnhookRegion()
{
    if (!m_regionLink)
        return;
    if (GesturesBaseLayer* layer = GetLayer()) {
        if (ScreenGestures* R = layer->GetRegion(kLowerRegion)) {
            clearPageSlotIfLinked(R->pageNextCallback, m_regionLink);
            clearPageSlotIfLinked(R->pagePrevCallback, m_regionLink);
        }
    }
    // Done even when the layer is gone, because a copy of a callback may still hold the link and
    // must find null in it.
    m_regionLink->view = nullptr;
    m_regionLink.reset();
}

// ---- pages -------------------------------------------------------------------------------------------

PageTableViewCell* GesturesPageTableView::PageCellAt(ssize_t index) const
{
    return dynamic_cast<PageTableViewCell*>(getPage(index));
}

PageTableViewCell* GesturesPageTableView::GetCurrentPageCell()
{
    return PageCellAt(getCurPageIndex());
}

// Builds an autoreleased page without adding it: the caller sets its range, number and table link
// and passes it to addPage. Both lambdas read the handler numbers when they run, so handlers
// registered after the page was made still take effect.
PageTableViewCell* GesturesPageTableView::AppendPage(GesturesBaseLayer* layer, int cellCount, int itemsPerCell,
                                                    const cocos2d::Size& cellSize)
{
    // The page's callbacks may outlive this view (a script keeps the page).
    std::weak_ptr<const void> alive = m_lifeToken;
    auto touched = [this, alive](TableView* table, TableViewCell* cell) {
        if (!alive.expired())
            CallTableCellTouched(m_tableTouchedHandler, table, cell);
    };
    auto makeCell = [this, alive](TableViewCell* reuse, int cellIndex, int dataIndex) -> TableViewCell* {
        if (alive.expired())
            return nullptr;
        cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
        stack->pushObject(reuse, "cc.TableViewCell");
        stack->pushLong(cellIndex);
        stack->pushLong(dataIndex);
        return CallTableCellHandler(m_tableCellHandler, 3);
    };
    auto* page = new PageTableViewCell(layer, cellCount, itemsPerCell, getContentSize(), touched, makeCell, cellSize);
    page->autorelease();
    return page;
}

void GesturesPageTableView::SetPageInfo(GesturesBaseLayer* layer, const cocos2d::Size& cellSize, int cellItemCount,
                                        unsigned int total, unsigned int perPage)
{
    if (!cocos2d::acceptFinite("GesturesPageTableView SetPageInfo", {cellSize.width, cellSize.height}) || !layer)
        return;
    if (m_nCellItemCnt == -1)
        ReportGestureAssert(kModeAssert, kPageTableSource, 475);
    // Stored before the total is checked: after a call with a total of 0, which adds no page,
    // pageReloadData can still build pages from these values.
    m_nCellItemCnt = cellItemCount;
    m_cellSize = cellSize;
    perPage = clampPerPage(perPage);
    if (perPage == 0 || total == 0 || !totalFits(total))
        return;
    m_total = static_cast<int>(total);
    const int pages = pagesFor(total, perPage);
    const int per = static_cast<int>(perPage);
    int running = 0;
    // With 45 cells at 20 a page, the pages cover 0 to 19, 20 to 39 and 40 to 44; the last takes
    // the remainder, 45 - 2 * 20 = 5.
    for (int k = 0; k < pages; ++k) {
        const int cells = k == pages - 1 ? m_total - (pages - 1) * per : per;
        PageTableViewCell* page = AppendPage(layer, cells, cellItemCount, cellSize);
        page->SetDataRange(running, running + cells - 1);
        page->SetPageNumber(k + 1);
        running += cells;
        page->GetTable()->SetPageView(this);
        page->setLocalZOrder(10);
        addPage(page);
    }
    turnPage(0, true);
}

void GesturesPageTableView::SetRandomPageInfo(GesturesBaseLayer* layer, const cocos2d::Size& cellSize, int count,
                                              bool turn)
{
    if (!cocos2d::acceptFinite("GesturesPageTableView SetRandomPageInfo", {cellSize.width, cellSize.height}) ||
        !layer)
        return;
    if (m_nCellItemCnt > 0)
        ReportGestureAssert(kModeAssert, kPageTableSource, 515);
    // The -1 marks a view with random pages; SetPageInfo looks for it to report a mix of both
    // kinds of paging.
    m_nCellItemCnt = -1;
    if (count <= 0)
        return;
    PageTableViewCell* page = AppendPage(layer, count, count, cellSize);
    page->SetDataRange(0, count - 1);
    // The size is read before addPage, so the number is the page's coming index plus one, as
    // numberOfCellsInTableView expects.
    page->SetPageNumber(static_cast<int>(getPages().size()) + 1);
    page->SetSequential(false);
    page->GetTable()->SetPageView(this);
    page->setLocalZOrder(10);
    addPage(page);
    if (turn)
        turnPage(0, true);
}

void GesturesPageTableView::pageReloadData(GesturesBaseLayer* layer, unsigned int total, unsigned int perPage)
{
    if (!layer || perPage == 0 || !totalFits(total))
        return;
    perPage = clampPerPage(perPage);
    const int newTotal = static_cast<int>(total);
    const int per = static_cast<int>(perPage);
    // Unlike pagesFor this gives 0 for a total of 0, so shrinking to nothing removes the pages and
    // turnPage then returns null.
    const int pages = static_cast<int>((total + perPage - 1) / perPage);
    // Growing from 45 to 70 cells at 20 a page needs (70 + 19) / 20 = 4 pages. The three present
    // stay, and the fourth covers 60 to 69 with 70 - 3 * 20 = 10 cells.
    if (newTotal > m_total) {
        for (ssize_t k = 0; k < getPages().size(); ++k)
            if (PageTableViewCell* page = PageCellAt(k))
                page->SetDataRange(static_cast<int>(k) * per, static_cast<int>(k) * per + per - 1);
        for (int k = static_cast<int>(getPages().size()); k < pages; ++k) {
            const int cells = k == pages - 1 ? newTotal - (pages - 1) * per : per;
            PageTableViewCell* page = AppendPage(layer, cells, m_nCellItemCnt, m_cellSize);
            page->SetDataRange(k * per, k * per + cells - 1);
            page->SetPageNumber(k + 1);
            page->GetTable()->SetPageView(this);
            page->setLocalZOrder(10);
            addPage(page);
        }
    } else if (newTotal < m_total) {
        // Which page goes does not matter, since the pass below gives the rest new ranges, counts
        // and numbers. From 45 down to 25 cells, one of three pages goes and the two left cover 0
        // to 19 and 20 to 24.
        while (getPages().size() > pages)
            removePageAtIndex(0);
    }
    // A former last page may have been short: when 45 cells grow to 70, the third page goes from 5
    // cells to 20 here.
    if (newTotal != m_total) {
        const int count = static_cast<int>(getPages().size());
        for (int k = 0; k < count; ++k) {
            PageTableViewCell* page = PageCellAt(k);
            if (!page)
                continue;
            const int first = k * per;
            const bool last = k == count - 1;
            page->SetDataRange(first, last ? newTotal - 1 : first + per - 1);
            page->SetCellCount(last ? newTotal - first : per);
            page->SetPageNumber(k + 1);
        }
    }
    m_total = newTotal;
    // The layout runs now rather than later, so the pages have their places before turnPage
    // scrolls to the first.
    requestDoLayout();
    doLayout();
    turnPage(0, true);
}

// ---- showing pages ---------------------------------------------------------------------------------

void GesturesPageTableView::CallPageHandler(PageTableViewCell* page)
{
    if (m_pageHandler)
        m_pageHandler(page->GetFirstDataIndex() + 1, page->GetLastDataIndex() + 1);
}

void GesturesPageTableView::ResetTableFocus()
{
    if (GesturesBaseLayer* layer = GetLayer())
        layer->SetCurrentSound(-1, -1, kLowerRegion);
}

// The handlers run Lua, which may remove the view or the page, so both are retained until the end.
// The page handler comes first, so a script can have the data ready when cells are asked for. A
// page other than the current one reports no cells to the reload.
void GesturesPageTableView::reloadData(int pageIndex, bool notify)
{
    RetainScope keep(this);
    PageTableViewCell* page = PageCellAt(pageIndex == -1 ? getCurPageIndex() : pageIndex);
    if (!page)
        return;
    RetainScope keepPage(page);
    if (notify)
        CallPageHandler(page);
    page->GetTable()->reloadData();
    CallCheckListReloadState();
}

// Does not check the index; turnSpecifyPage, NextPage and PrevPage do so before calling. With
// notify false, the page handler and the reload are left to the caller. Null means there is no
// page to work on.
PageTableViewCell* GesturesPageTableView::turnPage(int index, bool notify)
{
    if (getPages().empty())
        return nullptr;
    RetainScope keep(this);
    // The rest relies on the current index having moved: GetCurrentPageCell looks the page up by
    // it, and the page reports cells only when it matches.
    scrollToPage(index);
    PageTableViewCell* page = GetCurrentPageCell();
    if (!page)
        return nullptr;
    RetainScope keepPage(page);
    page->GetTable()->AddTouchListener(GetLayer());
    if (notify) {
        CallPageHandler(page);
        page->GetTable()->reloadData();
    }
    return page;
}

bool GesturesPageTableView::turnSpecifyPage(int pageNumber, bool reload)
{
    const int index = pageNumber - 1;
    if (getPages().empty() || index < 0 || index >= getPages().size())
        return false;
    RetainScope keep(this);
    ResetTableFocus();
    // Turned without notify, so that the page handler runs just once, below, and the reload stays
    // the caller's choice.
    PageTableViewCell* page = turnPage(index, false);
    if (!page)
        return true;
    RetainScope keepPage(page);
    CallPageHandler(page);
    if (reload)
        page->GetTable()->reloadData();
    return true;
}

// False, on the last page or without pages, tells the caller that nothing was turned, and the
// focus is left alone. The argument has no effect in this direction.
bool GesturesPageTableView::NextPage(int)
{
    if (getPages().empty() || getCurPageIndex() >= getPages().size() - 1)
        return false;
    RetainScope keep(this);
    ResetTableFocus();
    PageTableViewCell* page = turnPage(static_cast<int>(getCurPageIndex()) + 1, false);
    if (!page)
        return true;
    RetainScope keepPage(page);
    CallPageHandler(page);
    page->GetTable()->reloadData();
    CallCheckListReloadState();
    return true;
}

// The argument decides where the focus lands: below 0, as a swipe passes, resets it; 0 puts it at
// the end of the page; above 0 also scrolls the table there.
bool GesturesPageTableView::PrevPage(int a)
{
    if (getPages().empty() || getCurPageIndex() <= 0)
        return false;
    RetainScope keep(this);
    PageTableViewCell* page = turnPage(static_cast<int>(getCurPageIndex()) - 1, false);
    if (!page)
        return true;
    RetainScope keepPage(page);
    CallPageHandler(page);
    page->GetTable()->reloadData();
    // Backward navigation goes on from the end of the page.
    // Items per cell come from scripts: a product past INT_MAX names no item.
    const long long end = static_cast<long long>(m_nCellItemCnt) * page->GetCellCount();
    // With 3 items a cell and 20 cells the end is 60. The product is formed in long long and
    // capped before it becomes an int.
    const int index = a < 0 ? -1 : static_cast<int>(std::min<long long>(end, INT_MAX));
    if (GesturesBaseLayer* layer = GetLayer())
        layer->SetCurrentSound(-1, index, kLowerRegion);
    // In a table filled from the top, offset (0, 0) shows the bottom of the content. It comes
    // after the reload, so it applies to the new cells.
    if (a > 0)
        page->GetTable()->setContentOffset(cocos2d::Vec2(0.0f, 0.0f), false);
    return true;
}

void GesturesPageTableView::registerPageHandler(int pageHandler, int turningHandler)
{
    m_pageHandler = [pageHandler](int first, int last) { CallIntPairHandler(pageHandler, first, last); };
    m_turningHandler = [turningHandler](int page, int count) { CallIntPairHandler(turningHandler, page, count); };
}

void GesturesPageTableView::registerTableHandler(int touchedHandler, int cellHandler)
{
    m_tableTouchedHandler = touchedHandler;
    m_tableCellHandler = cellHandler;
}

void GesturesPageTableView::OnPageViewEvent(cocos2d::Ref*, EventType type)
{
    if (type != EventType::TURNING || !m_turningHandler)
        return;
    // The script gets the page counted from 1 and the number of pages, such as 2 and 3.
    m_turningHandler(GetCurrentPage(), static_cast<int>(getPages().size()));
}

// ---- queries ---------------------------------------------------------------------------------------

int GesturesPageTableView::GetCurrentPage()
{
    return getPages().empty() ? 0 : static_cast<int>(getCurPageIndex()) + 1;
}

GesturesTableView* GesturesPageTableView::GetCurrentTableview()
{
    PageTableViewCell* page = GetCurrentPageCell();
    return page ? page->GetTable() : nullptr;
}

int GesturesPageTableView::getDataIndex(unsigned int cellIndex)
{
    PageTableViewCell* page = GetCurrentPageCell();
    if (!page)
        return 0;
    // The cell index comes from scripts unchecked: the sum wraps instead of
    // overflowing.
    return static_cast<int>(static_cast<unsigned int>(page->GetFirstDataIndex()) + cellIndex);
}

cocos2d::Vec2 GesturesPageTableView::getPageContentOffset()
{
    GesturesTableView* table = GetCurrentTableview();
    return table ? table->getContentOffset() : cocos2d::Vec2();
}

void GesturesPageTableView::setPageContentOffSet(const cocos2d::Vec2& offset)
{
    if (!cocos2d::acceptFinite("GesturesPageTableView setPageContentOffSet", {offset.x, offset.y}))
        return;
    PageTableViewCell* page = GetCurrentPageCell();
    if (!page)
        return;
    // Cells coming into sight run the cell handler, which may remove the page.
    RetainScope keepPage(page);
    page->GetTable()->setContentOffset(offset, false);
}

// ---- the view's own swipes ---------------------------------------------------------------------------

void GesturesPageTableView::setPageTouchEnable(bool enable)
{
    // Copying the vector retains the pages, so they outlive the loop whatever happens to the
    // view's own list.
    const cocos2d::Vector<cocos2d::ui::Layout*> pages = getPages();
    for (cocos2d::ui::Layout* layout : pages) {
        auto* page = dynamic_cast<PageTableViewCell*>(layout);
        if (!page || !page->GetTable())
            continue;
        page->setTouchEnabled(enable);
        page->GetTable()->setTouchEnabled(enable);
    }
    // The checks keep at most one listener: adding a second would overwrite the only pointer to
    // the first, which is retained. A view without pages switches its listener too.
    if (enable && !m_touchListener)
        AddPageTouchListener();
    else if (!enable && m_touchListener)
        RemovePageTouchListener();
}

void GesturesPageTableView::AddPageTouchListener()
{
    auto* listener = cocos2d::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](cocos2d::Touch* t, cocos2d::Event* e) { return OnPageTouchBegan(t, e); };
    listener->onTouchMoved = [this](cocos2d::Touch* t, cocos2d::Event* e) { OnPageTouchMoved(t, e); };
    listener->onTouchEnded = [this](cocos2d::Touch* t, cocos2d::Event* e) { OnPageTouchEnded(t, e); };
    // A cancelled swipe turns no page.
    listener->onTouchCancelled = [this](cocos2d::Touch*, cocos2d::Event*) {
        m_touchStart = cocos2d::Vec2();
        m_touchOffset = cocos2d::Vec2();
    };
    // Balanced by the release in RemovePageTouchListener, and keeps the pointer valid even if the
    // dispatcher drops the listener first.
    listener->retain();
    m_touchListener = listener;
    cocos2d::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

void GesturesPageTableView::RemovePageTouchListener()
{
    if (!m_touchListener)
        return;
    cocos2d::EventListenerTouchOneByOne* listener = m_touchListener;
    m_touchListener = nullptr;
    // At shutdown the director may already be gone. Then there is no dispatcher to leave, but the
    // reference is still released below.
    if (cocos2d::Director::hasInstance())
        cocos2d::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    listener->release();
}

bool GesturesPageTableView::OnPageTouchBegan(cocos2d::Touch* touch, cocos2d::Event*)
{
    if (!hitTest(touch->getLocation()))
        return false;
    // The hit test uses GL coordinates and the swipe view coordinates, whose y axis runs the other
    // way. That does not matter, as the slope limit is the same in both directions.
    m_touchStart = touch->getLocationInView();
    m_touchOffset = cocos2d::Vec2();
    return true;
}

void GesturesPageTableView::OnPageTouchMoved(cocos2d::Touch* touch, cocos2d::Event*)
{
    // Measured from the start each time, not added up, so a finger that goes out and comes back
    // turns no page.
    m_touchOffset = touch->getLocationInView() - m_touchStart;
}

void GesturesPageTableView::OnPageTouchEnded(cocos2d::Touch*, cocos2d::Event* event)
{
    RetainScope keep(this);
    // Taken and cleared before a page turn can run Lua, so no old swipe is left behind.
    const cocos2d::Vec2 offset = m_touchOffset;
    m_touchStart = cocos2d::Vec2();
    m_touchOffset = cocos2d::Vec2();
    // A tap gives 0 / 0, which is NaN, and a vertical drag an infinity. NaN fails both
    // comparisons, so the negated test returns for it, where testing for a slope outside the
    // limits would let it through. An offset of (60, 20) has slope 0.33 and passes; (60, 40) has
    // 0.67 and does not.
    const float slope = offset.y / offset.x;
    if (!(slope >= -kSwipeSlope && slope <= kSwipeSlope))
        return;
    // Dragging right by at least the distance goes back a page, dragging left goes forward. The
    // event is stopped even when there was no page to turn to.
    if (offset.x >= kSwipeDistance) {
        PrevPage(-1);
        if (event)
            event->stopPropagation();
    } else if (offset.x <= -kSwipeDistance) {
        NextPage(-1);
        if (event)
            event->stopPropagation();
    }
}
