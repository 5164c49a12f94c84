/*
 * Runs a table view whose cells can come from Lua handlers and which is driven by touch or by the
 * gesture focus. AddTouchListener installs notifiers in the layer's lower region, and they lead
 * back through a shared RegionLink to NextItem, PrevItem and ClickItem, which move m_currentCell,
 * scroll, turn pages or report the chosen cell. The layer and the page view are raw pointers, each
 * paired with a weak life token that is checked before use. Calls into Lua push their arguments in
 * order, read any results in a callback and then clean the stack.
 */
#include "gestures/tableview/GesturesTableView.h"

#include "engine/base/Log.h"
#include "engine/base/Touch.h"
#include "game/services/GestureMode.h"
#include "gestures/GestureScript.h"
#include "gestures/GesturesBaseLayer.h"
#include "gestures/tableview/GesturesPageTableView.h"
#include "gestures/tableview/TableScript.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "toluapp/tolua++.h"

using cocos2d::extension::TableView;
using cocos2d::extension::TableViewCell;

namespace {

cocos2d::LuaStack* tableScriptStack()
{
    return cocos2d::LuaEngine::getInstance()->getLuaStack();
}

} // namespace

// ---- TableViewDataSourceDelegate ----------------------------------------------------------

ssize_t TableViewDataSourceDelegate::numberOfCellsInTableView(TableView* table)
{
    cocos2d::LuaStack* stack = tableScriptStack();
    stack->pushObject(table, "cc.TableView");
    // Stays 0 when the callback does not run, so a table without a handler counts as empty.
    int count = 0;
    stack->executeFunction(numberOfCellsHandler, 1, 1, [&count](lua_State* L, int results) {
        count = LuaNumberToInt(tolua_tonumber(L, -1, 0));
        lua_pop(L, results);
    });
    stack->clean();
    return count;
}

cocos2d::Size TableViewDataSourceDelegate::tableCellSizeForIndex(TableView* table, ssize_t idx)
{
    cocos2d::LuaStack* stack = tableScriptStack();
    stack->pushObject(table, "cc.TableView");
    stack->pushLong(static_cast<long>(idx));
    cocos2d::Size size;
    // The handler answers (height, width).
    stack->executeFunction(cellSizeHandler, 2, 2, [&size](lua_State* L, int results) {
        // The last Lua result lies on top: for "return 80, 320" index -1 is the width 320 and -2
        // is the height 80.
        size.width = static_cast<float>(tolua_tonumber(L, -1, 0));
        size.height = static_cast<float>(tolua_tonumber(L, -2, 0));
        lua_pop(L, results);
    });
    stack->clean();
    return size;
}

TableViewCell* TableViewDataSourceDelegate::tableCellAtIndex(TableView* table, ssize_t idx)
{
    cocos2d::LuaStack* stack = tableScriptStack();
    stack->pushObject(table, "cc.TableView");
    stack->pushLong(static_cast<long>(idx));
    // The helper works on this same stack, so the two values pushed above become its arguments,
    // and it also does the final clean.
    return CallTableCellHandler(cellAtIndexHandler, 2);
}

void TableViewDataSourceDelegate::tableCellTouched(TableView* table, TableViewCell* cell)
{
    CallTableCellTouched(cellTouchedHandler, table, cell);
}

// ---- region notifiers ------------------------------------------------------------------------

struct GesturesTableView::RegionLink
{
    // UnhookRegion sets this to null, and every copy of a notifier sees it at once because the
    // copies share one link.
    GesturesTableView* table;
};

namespace {

// Region 1's table-next or table-previous notifier while a table is linked.
struct TableStepNotifier
{
    std::shared_ptr<GesturesTableView::RegionLink> link;
    bool forward;

    bool operator()(int index, int flag) const
    {
        GesturesTableView* table = link->table;
        if (!table)
            return !forward; // what "nothing turned" answers in each direction
        return forward ? table->NextItem(index, flag) : table->PrevItem(index, flag);
    }
};

struct TableTouchNotifier
{
    std::shared_ptr<GesturesTableView::RegionLink> link;

    void operator()(cocos2d::Touch* touch, int n) const
    {
        if (link->table)
            link->table->ClickItem(touch, n);
    }
};

template <class Notifier, class Slot>
void clearIfLinked(Slot& slot, const std::shared_ptr<GesturesTableView::RegionLink>& link)
{
    // target() gives null for an empty slot or another callable type, and comparing links tells
    // this table's notifier from another table's. If a second table has since hooked the same
    // region, its notifiers stay in place.
    const Notifier* installed = slot.template target<Notifier>();
    if (installed && installed->link == link)
        slot = nullptr;
}

} // namespace

// ---- GesturesTableView ------------------------------------------------------------------------

GesturesTableView* GesturesTableView::create(const cocos2d::Size& viewSize, bool refresh)
{
    auto* table = new GesturesTableView();
    if (!cocos2d::autoreleaseIfInitialised(table, table->initWithViewSize(viewSize, nullptr)))
        return nullptr;
    table->setDirection(Direction::VERTICAL);
    table->setVerticalFillOrder(VerticalFillOrder::TOP_DOWN);
    table->m_ownedDelegate = std::make_unique<TableViewDataSourceDelegate>();
    table->setDataSource(table->m_ownedDelegate.get());
    table->setDelegate(table->m_ownedDelegate.get());
    // Must follow setDataSource, because the layout asks the source for the number and sizes of
    // cells. The owned delegate's handler ids are still 0 at this point, so it answers with no
    // cells.
    if (refresh) {
        table->_updateCellPositions();
        table->_updateContentSize();
    }
    // The mode is read once here for the touch setting, whereas reloadData asks for it on each
    // call.
    table->setTouchEnabled(!GetGesturesMode());
    return table;
}

GesturesTableView* GesturesTableView::create(cocos2d::extension::TableViewDataSource* source,
                                             const cocos2d::Size& viewSize, bool refresh)
{
    auto* table = new GesturesTableView();
    if (!cocos2d::autoreleaseIfInitialised(table, table->initWithViewSize(viewSize, nullptr)))
        return nullptr;
    table->setDataSource(source);
    if (refresh) {
        table->_updateCellPositions();
        table->_updateContentSize();
    }
    table->setTouchEnabled(!GetGesturesMode());
    return table;
}

GesturesTableView::GesturesTableView() = default;

GesturesTableView::~GesturesTableView()
{
    // The notifiers reach this table by raw address, so they are cut off first. Source and
    // delegate are then cleared while m_ownedDelegate still exists: members die before the base
    // destructor runs, which would otherwise hold pointers to a destroyed object.
    UnhookRegion();
    setDataSource(nullptr);
    setDelegate(nullptr);
}

// The touched handler comes before the cell-at-index handler. All four are plain ints, so swapped
// arguments would compile without complaint.
void GesturesTableView::registerScriptHandler(int numberOfCells, int cellSize, int cellTouched, int cellAtIndex)
{
    if (!m_ownedDelegate)
        return;
    m_ownedDelegate->numberOfCellsHandler = numberOfCells;
    m_ownedDelegate->cellSizeHandler = cellSize;
    m_ownedDelegate->cellTouchedHandler = cellTouched;
    m_ownedDelegate->cellAtIndexHandler = cellAtIndex;
}

int GesturesTableView::GetTableCellCount()
{
    cocos2d::extension::TableViewDataSource* source = getDataSource();
    return source ? static_cast<int>(source->numberOfCellsInTableView(this)) : 0;
}

// The marks are made from m_itemsPerCell as it stands now, so SetItemCnt has to be called before
// the reload that should use it.
void GesturesTableView::reloadData()
{
    TableView::reloadData();
    GesturesBaseLayer* layer = GetLayer();
    if (layer && GetGesturesMode())
        layer->MarkTablePages(m_itemsPerCell);
}

GesturesBaseLayer* GesturesTableView::GetLayer() const
{
    return m_layerToken.expired() ? nullptr : m_layer;
}

void GesturesTableView::SetPageView(GesturesPageTableView* view)
{
    m_pageView = view;
    m_pageViewToken = view ? view->GetLifeToken() : std::weak_ptr<const void>();
}

GesturesPageTableView* GesturesTableView::GetPageView() const
{
    return m_pageViewToken.expired() ? nullptr : m_pageView;
}

void GesturesTableView::AddTouchListener(GesturesBaseLayer* layer)
{
    if (!layer)
        return;
    // Has to run before m_layer changes, since it finds the old region through GetLayer. Calling
    // this again with the same layer simply replaces the link.
    UnhookRegion();
    m_layer = layer;
    m_layerToken = layer->GetLifeToken();
    ScreenGestures* R = layer->GetRegion(kLowerRegion);
    if (!R)
        return;
    m_regionLink = std::make_shared<RegionLink>(RegionLink{this});
    R->tableNextNotifier = TableStepNotifier{m_regionLink, true};
    R->tablePrevNotifier = TableStepNotifier{m_regionLink, false};
    R->tableTouchNotifier = TableTouchNotifier{m_regionLink};
}

void GesturesTableView::UnhookRegion()
{
    if (!m_regionLink)
        return;
    if (GesturesBaseLayer* layer = GetLayer()) {
        if (ScreenGestures* R = layer->GetRegion(kLowerRegion)) {
            clearIfLinked<TableStepNotifier>(R->tableNextNotifier, m_regionLink);
            clearIfLinked<TableStepNotifier>(R->tablePrevNotifier, m_regionLink);
            clearIfLinked<TableTouchNotifier>(R->tableTouchNotifier, m_regionLink);
        }
    }
    // Done even when the layer or region is gone, so that a notifier copied elsewhere finds no
    // table instead of a dangling pointer.
    m_regionLink->table = nullptr;
    m_regionLink.reset();
}

// ---- focus-driven scrolling ---------------------------------------------------------------------

cocos2d::Size GesturesTableView::ItemCellSize(int index)
{
    cocos2d::extension::TableViewDataSource* source = getDataSource();
    if (!source || m_itemsPerCell <= 0)
        return cocos2d::Size();
    // Integer division maps an item to its cell: with 3 items per cell, item 7 lies in cell 2. The
    // check above also keeps a count of 0 from dividing by zero.
    return source->tableCellSizeForIndex(this, index / m_itemsPerCell);
}

void GesturesTableView::ClickItem(cocos2d::Touch*, int)
{
    // The touched handler may run script that releases this table, so it is kept alive until the
    // method returns.
    RetainScope keep(this);
    cocos2d::log("----GesturesTableView::ClickItem---");
    if (m_currentCell < 0 || m_currentCell >= getLaidOutCellCount())
        return;
    // A cell index within range can still have no cell object, because the table view keeps cells
    // only for the visible part; then nothing is reported.
    TableViewCell* cell = cellAtIndex(m_currentCell);
    if (getDelegate() && cell)
        getDelegate()->tableCellTouched(this, cell);
}

bool GesturesTableView::NextItem(int index, int flag)
{
    RetainScope keep(this);
    cocos2d::log("--GesturesTableView::NextItem--");
    const int cells = static_cast<int>(getLaidOutCellCount());
    // Widened before multiplying, so that a large item count per cell cannot overflow int.
    const long long items = static_cast<long long>(m_itemsPerCell) * cells;
    if (index > 0 && index < items && flag == 1) {
        const cocos2d::Size size = ItemCellSize(index);
        const cocos2d::Vec2 offset = getContentOffset();
        // A top-down table starts at a negative offset and reaches its end at 0, so going forward
        // adds the cell height: -300 with a cell of 100 becomes -200. The offset was read before
        // the reload, so the step starts from where the table stood. The qualified call bypasses
        // this class's reloadData and so leaves the page marks alone.
        if (offset.y < 0.0f) {
            TableView::reloadData();
            setContentOffset(cocos2d::Vec2(0.0f, offset.y + size.height), false);
        }
        m_currentCell = std::max(m_currentCell, 0) + 1;
        if (m_currentCell > cells)
            m_currentCell = cells - 1;
    }
    if (index == -1) {
        if (GesturesPageTableView* view = GetPageView())
            return view->NextPage(-1);
    }
    return false;
}

// Mirrors NextItem with the opposite answer: true means no page turned, hence the negated PrevPage
// result. Index 0 is accepted here because moving back can land on the first item.
bool GesturesTableView::PrevItem(int index, int flag)
{
    RetainScope keep(this);
    cocos2d::log("--GesturesTableView::PrevItem---");
    const int cells = static_cast<int>(getLaidOutCellCount());
    const long long items = static_cast<long long>(m_itemsPerCell) * cells;
    if (index >= 0 && index < items && flag == 1) {
        const cocos2d::Size size = ItemCellSize(index);
        // The lowest offset allowed, where the top of the table shows. With a view of 300 and
        // content of 800 it is -500, so an offset of -200 may still step back by a cell of 100 to
        // -300.
        const cocos2d::Vec2 limit = minContainerOffset();
        const cocos2d::Vec2 offset = getContentOffset();
        if (offset.y > limit.y) {
            TableView::reloadData();
            setContentOffset(cocos2d::Vec2(0.0f, offset.y - size.height), false);
        }
        if (m_currentCell > cells)
            m_currentCell = cells - 1;
        m_currentCell = std::max(m_currentCell - 1, 0);
    }
    if (index == -1) {
        if (GesturesPageTableView* view = GetPageView())
            return !view->PrevPage(static_cast<int>(items));
    }
    return true;
}

// ---- touches ------------------------------------------------------------------------------------

bool GesturesTableView::onTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event)
{
    const cocos2d::Vec2 point = convertToNodeSpace(touch->getLocation());
    const cocos2d::Size& view = getViewSize();
    // A touch outside the visible area is refused, even if it falls on content that is clipped
    // away.
    if (!cocos2d::Rect(0.0f, 0.0f, view.width, view.height).containsPoint(point))
        return false;
    m_touchStart = touch->getLocationInView();
    // A cancelled drag left its offset behind.
    m_touchOffset = cocos2d::Vec2();
    return TableView::onTouchBegan(touch, event);
}

void GesturesTableView::onTouchMoved(cocos2d::Touch* touch, cocos2d::Event* event)
{
    // Measured from the start, not from the previous move, so a finger that wanders off and comes
    // back still counts as a tap.
    m_touchOffset = touch->getLocationInView() - m_touchStart;
    TableView::onTouchMoved(touch, event);
}

void GesturesTableView::onTouchEnded(cocos2d::Touch* touch, cocos2d::Event* event)
{
    // The limit itself counts as a tap along y but not along x: an offset of (0, 20) selects,
    // while (30, 0) is a drag.
    const bool tap = m_touchOffset.y >= -kTapLimitY && m_touchOffset.y <= kTapLimitY &&
                     m_touchOffset.x > -kTapLimitX && m_touchOffset.x < kTapLimitX;
    m_touchStart = cocos2d::Vec2();
    m_touchOffset = cocos2d::Vec2();
    if (tap) {
        TableView::onTouchEnded(touch, event);
        return;
    }
    // A drag: no cell is selected.
    unhighlightTouchedCell();
    // Skips TableView's own handler, which would report the touched cell, but still lets the
    // scroll view finish the drag.
    ScrollView::onTouchEnded(touch, event);
}
