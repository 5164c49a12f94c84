#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/base/Vector.h"
#include "engine/extension/ScrollView.h"

namespace cocos2d {

// The index that names no cell.
constexpr ssize_t CC_INVALID_INDEX = -1;

namespace extension {

class TableView;

// One row (or column) of a table view; reused for other indices when it
// scrolls out of sight.
class TableViewCell : public Node
{
public:
    static TableViewCell* create();
    TableViewCell() = default;

    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    // Forgets the index (the cell is free for reuse).
    void reset() { _idx = CC_INVALID_INDEX; }
    std::string getDescription() const override;

private:
    ssize_t _idx = CC_INVALID_INDEX;
};

// Supplies a table's cells.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx) { return cellSizeForTable(table); }
    virtual Size cellSizeForTable(TableView* table) { return Size::ZERO; }
    // A cell for the index, typically refilled from table->dequeueCell().
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

// Told about touched, highlighted and recycled cells and about scrolling.
class TableViewDelegate : public ScrollViewDelegate
{
public:
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
    virtual void tableCellHighlight(TableView* table, TableViewCell* cell) {}
    virtual void tableCellUnhighlight(TableView* table, TableViewCell* cell) {}
    virtual void tableCellWillRecycle(TableView* table, TableViewCell* cell) {}
};

// A scroll view that shows the cells of a data source in one direction and
// keeps only the cells in sight as children of its container. A tap on a
// cell (a touch that did not turn into a drag and ended inside the view)
// is reported to the delegate.
//
// Cell positions: the position list holds, for each cell, where it starts
// along the direction, plus the total length at the end; so n laid-out cells
// have n + 1 entries. With the top-down fill order cell 0 sits at the top.
class TableView : public ScrollView, public ScrollViewDelegate
{
public:
    enum class VerticalFillOrder
    {
        TOP_DOWN = 0,
        BOTTOM_UP
    };

    static TableView* create(TableViewDataSource* dataSource, const Size& size);
    static TableView* create(TableViewDataSource* dataSource, const Size& size, Node* container);

    TableView();
    ~TableView() override;

    bool initWithViewSize(const Size& size, Node* container = nullptr) override;

    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _vordering; }
    TableViewDataSource* getDataSource() const { return _dataSource; }
    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    // As setDelegateOwner, for the object behind the data source.
    void setDataSourceOwner(Ref* owner);
    TableViewDelegate* getDelegate() const { return _tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { _tableViewDelegate = delegate; }

    // Asks the data source again for the cell at the index, if it is laid out.
    void updateCellAtIndex(ssize_t idx);
    // Lay the cells out again after the data source gained or lost a cell,
    // keeping the content offset.
    void insertCellAtIndex(ssize_t idx);
    void removeCellAtIndex(ssize_t idx);
    // Recycles every cell, lays the cells out again and fills the view.
    virtual void reloadData();
    // A recycled cell, autoreleased; null when there is none.
    TableViewCell* dequeueCell();
    // The cell shown for the index; null when it is not in sight.
    TableViewCell* cellAtIndex(ssize_t idx);
    // Cells counted by the last layout.
    ssize_t getLaidOutCellCount() const;
    const std::vector<float>& getCellPositions() const { return _vCellsPositions; }
    ssize_t getUsedCellCount() const { return _cellsUsed.size(); }
    // Sizes the container to the laid-out cells.
    void _updateContentSize();

    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* view) override {}

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    ssize_t numberOfCells();
    // Where the cell starts in the container (its lower left corner).
    Vec2 offsetFromIndex(ssize_t index) const;
    // The cell under a container point; CC_INVALID_INDEX when none.
    ssize_t indexFromOffset(Vec2 offset) const;
    ssize_t searchPositions(const Vec2& offset) const;
    void moveCellOutOfSight(TableViewCell* cell);
    void setIndexForCell(ssize_t index, TableViewCell* cell);
    void addCellIfNecessary(TableViewCell* cell);
    void sortUsedCells();
    // Retains the cell under the current touch (null forgets it).
    void setTouchedCell(TableViewCell* cell);
    void unhighlightTouchedCell();
    void relayoutKeepingOffset();

    void _updateCellPositions();

    TableViewCell* _touchedCell = nullptr; // retained
    VerticalFillOrder _vordering = VerticalFillOrder::BOTTOM_UP;
    std::set<ssize_t> _indices;
    std::vector<float> _vCellsPositions;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewDataSource* _dataSource = nullptr;
    Ref* _dataSourceOwner = nullptr; // retained
    TableViewDelegate* _tableViewDelegate = nullptr;
    Direction _oldDirection = Direction::NONE;
    bool _isUsedCellsDirty = false;
};

} // namespace extension
} // namespace cocos2d
