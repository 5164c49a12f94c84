#pragma once

#include "engine/extension/TableView.h"

#include <memory>

class GesturesBaseLayer;
class GesturesPageTableView;

// Data source and delegate whose answers come from four Lua handlers; the
// table is pushed as "cc.TableView". The cell-size handler answers
// (height, width).
class TableViewDataSourceDelegate : public cocos2d::extension::TableViewDataSource,
                                    public cocos2d::extension::TableViewDelegate
{
public:
    ssize_t numberOfCellsInTableView(cocos2d::extension::TableView* table) override;
    cocos2d::Size tableCellSizeForIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    cocos2d::extension::TableViewCell* tableCellAtIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    void tableCellTouched(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override;

    int numberOfCellsHandler = 0;
    int cellSizeHandler = 0;
    int cellTouchedHandler = 0;
    int cellAtIndexHandler = 0;
};

// The engine's table view for the gesture interface. In gesture mode (as it
// was when the table was made) it ignores touches and follows the focus of
// its layer's region 1: crossing into a later or earlier cell scrolls by one
// cell, running past either end asks the page view for another page. Outside
// gesture mode it is a touch table whose taps must stay within 30 units
// across and 20 along.
class GesturesTableView : public cocos2d::extension::TableView
{
public:
    // Vertical, top-down, with its own Lua-backed data source and delegate.
    static GesturesTableView* create(const cocos2d::Size& viewSize, bool refresh);
    // With the given data source; direction and fill order stay the engine's.
    static GesturesTableView* create(cocos2d::extension::TableViewDataSource* source, const cocos2d::Size& viewSize,
                                     bool refresh);

    GesturesTableView();
    ~GesturesTableView() override;

    // The four handler ids of the owned delegate; nothing without one.
    void registerScriptHandler(int numberOfCells, int cellSize, int cellTouched, int cellAtIndex);
    void SetItemCnt(int count) { m_itemsPerCell = count; }
    int GetItemCnt() const { return m_itemsPerCell; }
    // The data source's number of cells for this table.
    int GetTableCellCount();
    // The engine's reload, then the page marks of region 1 in gesture mode.
    void reloadData() override;
    // Remembers the layer and links its region 1's table notifiers to this
    // table. A null layer does nothing.
    void AddTouchListener(GesturesBaseLayer* layer);
    // The layer, or null once it is gone.
    GesturesBaseLayer* GetLayer() const;
    void SetPageView(GesturesPageTableView* view);
    // The page view, or null once it is gone.
    GesturesPageTableView* GetPageView() const;
    int GetCurrentCell() const { return m_currentCell; }
    TableViewDataSourceDelegate* GetOwnedDelegate() const { return m_ownedDelegate.get(); }

    virtual void ClickItem(cocos2d::Touch* touch, int n);
    // Forward focus moved to item `index` (flag 1: first item of a cell);
    // -1 asks for the next page. True when a page turned.
    virtual bool NextItem(int index, int flag);
    // Backward; -1 asks for the previous page. False when a page turned.
    virtual bool PrevItem(int index, int flag);

    bool onTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event) override;
    void onTouchMoved(cocos2d::Touch* touch, cocos2d::Event* event) override;
    void onTouchEnded(cocos2d::Touch* touch, cocos2d::Event* event) override;

    // The tap limits of the touch table.
    static constexpr float kTapLimitX = 30.0f;
    static constexpr float kTapLimitY = 20.0f;

    struct RegionLink;

private:
    // Height of the cell holding item `index`; zero without a data source.
    cocos2d::Size ItemCellSize(int index);
    // Removes this table's notifiers from the layer's region when they are
    // still there.
    void UnhookRegion();

    int m_itemsPerCell = 1;
    int m_currentCell = 0;
    GesturesPageTableView* m_pageView = nullptr;
    std::weak_ptr<const void> m_pageViewToken;
    cocos2d::Vec2 m_touchStart;
    cocos2d::Vec2 m_touchOffset;
    GesturesBaseLayer* m_layer = nullptr;
    std::weak_ptr<const void> m_layerToken;
    std::unique_ptr<TableViewDataSourceDelegate> m_ownedDelegate;
    // Shared with the notifiers in the layer's region; cleared when this
    // table goes, so notifiers left behind do nothing.
    std::shared_ptr<RegionLink> m_regionLink;
};
