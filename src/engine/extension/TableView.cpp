/*
 * Lays cells from a data source end to end inside a scroll view's container and keeps just those
 * that meet the visible part as children of it. A layout pass stores the running start of each
 * cell in _vCellsPositions, and index lookups and cell placement both read that table. Each scroll
 * notice arrives in scrollViewDidScroll, which moves cells that left the view to _cellsFreed and
 * asks the data source for the ones that came in. _cellsUsed and _indices describe the same shown
 * cells and must change together. Calls to the data source and delegate may run scripts that
 * remove the table, so a NodeEventGuard is checked after them before work goes on.
 */
#include "engine/extension/TableView.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {
namespace extension {

// --- TableViewCell -------------------------------------------------------------------------

TableViewCell* TableViewCell::create()
{
    auto* cell = new TableViewCell();
    return autoreleaseIfInitialised(cell, cell->init());
}

std::string TableViewCell::getDescription() const
{
    // The longest text, with a 32-bit tag and a 64-bit index both at their lowest values, is 63
    // characters, so it just fits with its terminator.
    char text[64];
    std::snprintf(text, sizeof text, "<TableViewCell | Tag = %d, Idx = %ld>", _tag, static_cast<long>(_idx));
    return text;
}

// --- TableView: creation -------------------------------------------------------------------

TableView* TableView::create(TableViewDataSource* dataSource, const Size& size)
{
    return create(dataSource, size, nullptr);
}

TableView* TableView::create(TableViewDataSource* dataSource, const Size& size, Node* container)
{
    auto* table = new TableView();
    if (!autoreleaseIfInitialised(table, table->initWithViewSize(size, container)))
        return nullptr;
    table->setDataSource(dataSource);
    // Positions come first: the content size is read from the last of them.
    table->_updateCellPositions();
    table->_updateContentSize();
    return table;
}

TableView::TableView()
{
    // The table is its own scroll delegate, so every notifyScrolled() of the base ends in
    // scrollViewDidScroll() below. The game's delegate is the separate _tableViewDelegate.
    _direction = Direction::VERTICAL;
    ScrollView::setDelegate(this);
}

TableView::~TableView()
{
    setTouchedCell(nullptr);
    CC_SAFE_RELEASE(_dataSourceOwner);
}

void TableView::setDataSourceOwner(Ref* owner)
{
    // Retained before the old one is released, so passing the current owner again cannot drop its
    // last reference.
    CC_SAFE_RETAIN(owner);
    CC_SAFE_RELEASE(_dataSourceOwner);
    _dataSourceOwner = owner;
}

bool TableView::initWithViewSize(const Size& size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container))
        return false;
    // The base has just set the direction to BOTH and the delegate to null, so what the
    // constructor chose is set once more.
    _vordering = VerticalFillOrder::BOTTOM_UP;
    setDirection(Direction::VERTICAL);
    ScrollView::setDelegate(this);
    return true;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    if (_vordering == order)
        return;
    // The stored positions do not depend on the order; offsetFromIndex() and indexFromOffset()
    // mirror them when asked. Only cells already placed need a reload.
    _vordering = order;
    if (!_cellsUsed.empty())
        reloadData();
}

// --- layout -----------------------------------------------------------------------------------

ssize_t TableView::numberOfCells()
{
    if (!_dataSource)
        return 0;
    // A negative count from the data source is taken as an empty table.
    return std::max<ssize_t>(_dataSource->numberOfCellsInTableView(this), 0);
}

ssize_t TableView::getLaidOutCellCount() const
{
    // The table of positions has one entry more than there are cells: the end of the last one.
    return _vCellsPositions.empty() ? 0 : static_cast<ssize_t>(_vCellsPositions.size()) - 1;
}

void TableView::_updateCellPositions()
{
    // The data source's script may remove the table: it keeps its old layout then.
    NodeEventGuard guard(this);
    const ssize_t count = numberOfCells();
    if (guard.leftTree())
        return;
    // Cells 40, 60 and 50 long give the positions 0, 40, 100, 150. Cell i spans entry i to entry i
    // + 1, and the last entry is the whole length.
    std::vector<float> positions(static_cast<size_t>(count) + 1, 0.0f);
    float position = 0.0f;
    for (ssize_t i = 0; i < count; ++i) {
        positions[static_cast<size_t>(i)] = position;
        const Size size = _dataSource->tableCellSizeForIndex(this, i);
        if (guard.leftTree())
            return;
        // A size that is no finite number would carry on to every later cell.
        position += finiteOr(_direction == Direction::HORIZONTAL ? size.width : size.height, 0.0f);
    }
    positions[static_cast<size_t>(count)] = position;
    _vCellsPositions = std::move(positions);
}

void TableView::_updateContentSize()
{
    Size size;
    const ssize_t count = getLaidOutCellCount();
    if (count > 0) {
        const float length = _vCellsPositions[static_cast<size_t>(count)];
        size = _direction == Direction::HORIZONTAL ? Size(length, _viewSize.height) : Size(_viewSize.width, length);
    }
    setContentSize(size);
    // reloadData() sets _oldDirection to NONE to force this return to the start. A vertical table
    // starts with its upper edge at the view's upper edge: at scale 1, a view 100 high on content
    // 300 high gets the offset -200. Setting the offset also notifies the table, which places the
    // first cells.
    if (_oldDirection != _direction) {
        if (_direction == Direction::HORIZONTAL)
            setContentOffset(Vec2(0.0f, 0.0f));
        else
            setContentOffset(Vec2(0.0f, minContainerOffset().y));
        _oldDirection = _direction;
    }
}

Vec2 TableView::offsetFromIndex(ssize_t index) const
{
    const ssize_t count = getLaidOutCellCount();
    if (index < 0 || index >= count)
        return Vec2();
    const float start = _vCellsPositions[static_cast<size_t>(index)];
    const float length = _vCellsPositions[static_cast<size_t>(index) + 1] - start;
    // This is the cell's lower left corner. Positions count from the first cell, while y grows
    // upwards, so a top-down column is mirrored: in content 150 high, a first cell 40 long lies at
    // y = 150 - 0 - 40 = 110.
    Vec2 offset = _direction == Direction::HORIZONTAL ? Vec2(start, 0.0f) : Vec2(0.0f, start);
    if (_vordering == VerticalFillOrder::TOP_DOWN && _container)
        offset.y = _container->getContentSize().height - offset.y - length;
    return offset;
}

ssize_t TableView::searchPositions(const Vec2& offset) const
{
    const float search = _direction == Direction::HORIZONTAL ? offset.x : offset.y;
    ssize_t low = 0;
    ssize_t high = getLaidOutCellCount() - 1;
    // A binary search over cell spans with both ends included, so a shared edge goes to whichever
    // neighbour is tried first. With positions 0, 40, 100, 150, an offset of 120 tries cell 1 (40
    // to 100), then finds cell 2; 160 runs past the end and gives CC_INVALID_INDEX.
    while (high >= low) {
        const ssize_t index = low + (high - low) / 2;
        const float start = _vCellsPositions[static_cast<size_t>(index)];
        const float end = _vCellsPositions[static_cast<size_t>(index) + 1];
        if (search >= start && search <= end)
            return index;
        if (search < start)
            high = index - 1;
        else
            low = index + 1;
    }
    // Before the first cell counts as the first cell.
    return low <= 0 ? 0 : CC_INVALID_INDEX;
}

ssize_t TableView::indexFromOffset(Vec2 offset) const
{
    // An empty layout must stop here, because searchPositions() would answer 0 for it.
    const ssize_t last = getLaidOutCellCount() - 1;
    if (last < 0)
        return CC_INVALID_INDEX;
    if (_vordering == VerticalFillOrder::TOP_DOWN && _container)
        offset.y = _container->getContentSize().height - offset.y;
    ssize_t index = searchPositions(offset);
    if (index != CC_INVALID_INDEX && index > last)
        index = CC_INVALID_INDEX;
    return index;
}

// --- cells ------------------------------------------------------------------------------------

TableViewCell* TableView::cellAtIndex(ssize_t idx)
{
    // The index set answers first, so the used cells are searched only for an index that is shown.
    if (_indices.find(idx) == _indices.end())
        return nullptr;
    for (TableViewCell* cell : _cellsUsed)
        if (cell->getIdx() == idx)
            return cell;
    return nullptr;
}

TableViewCell* TableView::dequeueCell()
{
    if (_cellsFreed.empty())
        return nullptr;
    TableViewCell* cell = _cellsFreed.front();
    // The free list may hold the last reference. The cell is retained across the erase and then
    // handed out autoreleased, so a caller that wants to keep it must retain it or add it to a
    // parent.
    cell->retain();
    _cellsFreed.erase(0);
    cell->autorelease();
    return cell;
}

void TableView::moveCellOutOfSight(TableViewCell* cell)
{
    // The delegate hears of it while the cell is still in place and has its index. Its script may
    // remove the table, so callers check their guard after this method.
    if (_tableViewDelegate)
        _tableViewDelegate->tableCellWillRecycle(this, cell);
    // Kept by the free list before the used list lets go of it.
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    _isUsedCellsDirty = true;
    // Taken out before reset(), while the cell still carries the index it was shown under.
    _indices.erase(cell->getIdx());
    cell->reset();
    if (_container && cell->getParent() == _container)
        _container->removeChild(cell, true);
}

void TableView::setIndexForCell(ssize_t index, TableViewCell* cell)
{
    // offsetFromIndex() gives a lower left corner, so the anchor has to be there too.
    cell->setAnchorPoint(Vec2(0.0f, 0.0f));
    cell->setPosition(offsetFromIndex(index));
    cell->setIdx(index);
}

void TableView::addCellIfNecessary(TableViewCell* cell)
{
    // setIndexForCell() must have run before this, since the index recorded below is read from the
    // cell.
    if (cell->getParent() != _container)
        _container->addChild(cell);
    // A cell the data source made again from the free list is in use now.
    _cellsFreed.eraseObject(cell, true);
    if (!_cellsUsed.contains(cell))
        _cellsUsed.pushBack(cell);
    _indices.insert(cell->getIdx());
    _isUsedCellsDirty = true;
}

void TableView::sortUsedCells()
{
    if (!_isUsedCellsDirty)
        return;
    // scrollViewDidScroll() trims from both ends and needs ascending indices, but new cells are
    // appended: scrolling back from 3, 4, 5 leaves 3, 4, 5, 2. The old list keeps its references
    // until the sorted one replaces it.
    std::vector<TableViewCell*> cells(_cellsUsed.begin(), _cellsUsed.end());
    std::stable_sort(cells.begin(), cells.end(),
                     [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
    Vector<TableViewCell*> sorted;
    for (TableViewCell* cell : cells)
        sorted.pushBack(cell);
    _cellsUsed = sorted;
    _isUsedCellsDirty = false;
}

void TableView::updateCellAtIndex(ssize_t idx)
{
    if (idx == CC_INVALID_INDEX || !_dataSource || !_container)
        return;
    // The data source's or the delegate's script may remove the table.
    NodeEventGuard guard(this);
    // The index must be valid both for the data source now and for the last layout, as the cell's
    // place is read from the stored positions.
    const ssize_t count = numberOfCells();
    if (guard.leftTree() || count == 0 || idx > count - 1 || idx >= getLaidOutCellCount())
        return;
    // The shown cell goes to the free list before the data source is asked, so dequeueCell() can
    // hand it out again for the same index.
    if (TableViewCell* shown = cellAtIndex(idx))
        moveCellOutOfSight(shown);
    if (guard.leftTree())
        return;
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    // A data source without a cell for the index leaves the place empty.
    if (!cell || !_container || guard.leftTree())
        return;
    setIndexForCell(idx, cell);
    addCellIfNecessary(cell);
}

void TableView::relayoutKeepingOffset()
{
    NodeEventGuard guard(this);
    // reloadData() scrolls back to the start, so the offset is saved first. Putting it back
    // scrolls once more and brings in the cells for that place; without bouncing it is also
    // clamped to the new limits.
    const Vec2 offset = getContentOffset();
    reloadData();
    if (!guard.leftTree())
        setContentOffset(offset);
}

void TableView::insertCellAtIndex(ssize_t idx)
{
    // The index only has to be valid; the whole table is laid out again. The data source must
    // already report the new count and sizes.
    if (idx != CC_INVALID_INDEX)
        relayoutKeepingOffset();
}

void TableView::removeCellAtIndex(ssize_t idx)
{
    if (idx != CC_INVALID_INDEX)
        relayoutKeepingOffset();
}

void TableView::reloadData()
{
    // A script called from here may remove the table: the cells are still
    // put away, but nothing more is asked of the scripts.
    NodeEventGuard guard(this);
    _oldDirection = Direction::NONE;
    // The loop runs over a copy, because the delegate's script may change _cellsUsed. The copy
    // also holds the cells while the lists are altered.
    const Vector<TableViewCell*> used = _cellsUsed;
    for (TableViewCell* cell : used) {
        if (_tableViewDelegate && !guard.leftTree())
            _tableViewDelegate->tableCellWillRecycle(this, cell);
        _cellsFreed.pushBack(cell);
        cell->reset();
        if (_container && cell->getParent() == _container)
            _container->removeChild(cell, true);
    }
    _indices.clear();
    _cellsUsed.clear();
    _isUsedCellsDirty = false;
    if (guard.leftTree())
        return;
    _updateCellPositions();
    if (guard.leftTree())
        return;
    // Cells already placed by the offset change in here are found in _indices by the call below
    // and are not made twice.
    _updateContentSize();
    if (!guard.leftTree() && getLaidOutCellCount() > 0)
        scrollViewDidScroll(this);
}

void TableView::scrollViewDidScroll(ScrollView*)
{
    if (!_container || getLaidOutCellCount() == 0)
        return;
    sortUsedCells();
    // The delegate's script may remove the table: no cells for it then.
    NodeEventGuard guard(this);
    if (_tableViewDelegate)
        _tableViewDelegate->scrollViewDidScroll(this);
    if (guard.leftTree())
        return;

    const ssize_t last = getLaidOutCellCount() - 1;
    // A zero scale counts as 1, as the view size is divided by it.
    const float scaleX = _container->getScaleX() != 0.0f ? _container->getScaleX() : 1.0f;
    const float scaleY = _container->getScaleY() != 0.0f ? _container->getScaleY() : 1.0f;
    const bool topDown = _vordering == VerticalFillOrder::TOP_DOWN;

    // The view's first and last corner in container coordinates.
    Vec2 offset = getContentOffset() * -1.0f;
    if (topDown)
        offset.y += _viewSize.height / scaleY;
    ssize_t startIdx = indexFromOffset(offset);
    // Beyond the last cell counts as the last cell, so content pulled past its end still has a
    // cell to show.
    if (startIdx == CC_INVALID_INDEX)
        startIdx = last;
    if (topDown)
        offset.y -= _viewSize.height / scaleY;
    else
        offset.y += _viewSize.height / scaleY;
    offset.x += _viewSize.width / scaleX;
    ssize_t endIdx = indexFromOffset(offset);
    if (endIdx == CC_INVALID_INDEX)
        endIdx = last;

    // Cells are put away before new ones are made, so those that leave at one end can be reused at
    // the other in the same pass. Stopping at the first cell in range relies on the sorted order.
    while (!guard.leftTree() && !_cellsUsed.empty() && _cellsUsed.front()->getIdx() < startIdx)
        moveCellOutOfSight(_cellsUsed.front());
    while (!guard.leftTree() && !_cellsUsed.empty() && _cellsUsed.back()->getIdx() > endIdx)
        moveCellOutOfSight(_cellsUsed.back());
    for (ssize_t i = startIdx; i <= endIdx && !guard.leftTree(); ++i) {
        if (_indices.find(i) == _indices.end())
            updateCellAtIndex(i);
    }
}

// --- touches ------------------------------------------------------------------------------------

void TableView::setTouchedCell(TableViewCell* cell)
{
    if (cell == _touchedCell)
        return;
    // Held by the table itself, so a reload or recycling during the touch cannot free the cell.
    CC_SAFE_RETAIN(cell);
    CC_SAFE_RELEASE(_touchedCell);
    _touchedCell = cell;
}

void TableView::unhighlightTouchedCell()
{
    if (_touchedCell && _tableViewDelegate)
        _tableViewDelegate->tableCellUnhighlight(this, _touchedCell);
    setTouchedCell(nullptr);
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    for (Node* node = this; node; node = node->getParent())
        if (!node->isVisible())
            return false;
    // The base goes first because it adds the touch to _touches, whose size then tells a first
    // finger from a second. A second finger ends the tap.
    const bool claimed = ScrollView::onTouchBegan(touch, event);
    if (_touches.size() == 1) {
        ssize_t index = CC_INVALID_INDEX;
        if (_container)
            index = indexFromOffset(_container->convertTouchToNodeSpace(touch));
        // A place in the layout may have no cell, when the data source gave none; then there is
        // nothing to highlight.
        setTouchedCell(index == CC_INVALID_INDEX ? nullptr : cellAtIndex(index));
        if (_touchedCell && _tableViewDelegate)
            _tableViewDelegate->tableCellHighlight(this, _touchedCell);
    } else if (_touchedCell) {
        unhighlightTouchedCell();
    }
    return claimed;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    // Once the base counts the touch as a drag, it can no longer become a tap. The move also sends
    // scroll notices, whose scripts may remove the table, hence the guard check after it.
    ScrollView::onTouchMoved(touch, event);
    if (_touchedCell && isTouchMoved() && !guard.leftTree())
        unhighlightTouchedCell();
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    // The delegate's script may remove this table: the tap ends there.
    NodeEventGuard guard(this);
    if (!isVisible()) {
        // Hidden while touched: no tap, but the touch is let go.
        unhighlightTouchedCell();
        ScrollView::onTouchEnded(touch, event);
        return;
    }
    if (TableViewCell* cell = _touchedCell) {
        // The table gives up its reference before the delegate is called, so this one keeps the
        // cell alive if a script reloads or removes the table.
        cell->retain();
        setTouchedCell(nullptr);
        if (_tableViewDelegate && containsWorldPoint(touch->getLocation())) {
            _tableViewDelegate->tableCellUnhighlight(this, cell);
            if (!guard.leftTree())
                _tableViewDelegate->tableCellTouched(this, cell);
        }
        cell->release();
    }
    // Called even after a script removed the table: the base takes the touch out of _touches, and
    // starts the glide if it was a drag.
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    // The delegate's scripts may remove this table.
    NodeEventGuard guard(this);
    // The highlight goes without tableCellTouched(), so a cancelled touch selects nothing. The
    // base then forgets the touch and sets overpulled content back at its edge.
    unhighlightTouchedCell();
    ScrollView::onTouchCancelled(touch, event);
}

} // namespace extension
} // namespace cocos2d
