#pragma once

#include "engine/extension/TableView.h"
#include "engine/ui/UIPageView.h"

#include <functional>
#include <memory>

class GesturesBaseLayer;
class GesturesTableView;

// One page of a GesturesPageTableView: a layout holding a table of
// `cellCount` cells, each with `itemsPerCell` focus items. It is its table's
// data source and delegate; only the page its view shows reports cells.
// Data indices count cells over all pages from 0.
class PageTableViewCell : public cocos2d::ui::Layout,
                          public cocos2d::extension::TableViewDataSource,
                          public cocos2d::extension::TableViewDelegate
{
public:
    using TouchedCallback = std::function<void(cocos2d::extension::TableView*, cocos2d::extension::TableViewCell*)>;
    // (cell to reuse or null, cell index, data index) -> cell
    using CellCallback = std::function<cocos2d::extension::TableViewCell*(cocos2d::extension::TableViewCell*, int, int)>;

    PageTableViewCell(GesturesBaseLayer* layer, int cellCount, int itemsPerCell, const cocos2d::Size& viewSize,
                      TouchedCallback touched, CellCallback cellCallback, const cocos2d::Size& cellSize);
    ~PageTableViewCell() override;

    int GetPageNumber() const { return m_pageNumber; }
    void SetPageNumber(int number) { m_pageNumber = number; }
    int GetFirstDataIndex() const { return m_firstDataIndex; }
    int GetLastDataIndex() const { return m_lastDataIndex; }
    void SetDataRange(int first, int last)
    {
        m_firstDataIndex = first;
        m_lastDataIndex = last;
    }
    int GetCellCount() const { return m_cellCount; }
    void SetCellCount(int count) { m_cellCount = count; }
    bool IsSequential() const { return m_sequential; }
    void SetSequential(bool sequential) { m_sequential = sequential; }
    const cocos2d::Size& GetCellSize() const { return m_cellSize; }
    GesturesTableView* GetTable() const { return m_table; }
    // The data index of a cell of this page.
    int DataIndexOf(int cellIndex);

    ssize_t numberOfCellsInTableView(cocos2d::extension::TableView* table) override;
    cocos2d::Size tableCellSizeForIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    cocos2d::extension::TableViewCell* tableCellAtIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    void tableCellTouched(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override;

private:
    int m_pageNumber = -1;
    cocos2d::Size m_cellSize;
    int m_cellCount = 0;
    int m_firstDataIndex = 0;
    int m_lastDataIndex = 0;
    bool m_sequential = true;
    GesturesTableView* m_table = nullptr; // retained, also a child
    TouchedCallback m_touchedCallback;
    CellCallback m_cellCallback;
};

// A long list shown as pages of tables, driven by region 1 of a gesture
// layer: in gesture mode the focus navigation turns the pages, outside it
// horizontal swipes on the view do. Lua handlers make and touch the cells,
// hear which data range a shown page covers (page handler, with 1-based
// first and last) and when the view has turned (turning handler).
class GesturesPageTableView : public cocos2d::ui::PageView
{
public:
    // Null for a null layer. Here and below, a size or point with a number
    // that is not finite is refused with one line and changes nothing.
    static GesturesPageTableView* create(GesturesBaseLayer* layer, const cocos2d::Size& size,
                                         const cocos2d::Vec2& position);

    explicit GesturesPageTableView(GesturesBaseLayer* layer);
    ~GesturesPageTableView() override;

    // Fixed paging: `total` cells, `perPage` on each page (appended to the
    // pages there are), then the first page is shown.
    void SetPageInfo(GesturesBaseLayer* layer, const cocos2d::Size& cellSize, int cellItemCount, unsigned int total,
                     unsigned int perPage = 20);
    // Appends one page of `count` cells whose data index is the page's user
    // data.
    void SetRandomPageInfo(GesturesBaseLayer* layer, const cocos2d::Size& cellSize, int count, bool turn = false);
    void RemoveAllRandomPage() { m_total = 0; }
    // Fixed paging again for a new total, keeping the pages that still fit.
    void pageReloadData(GesturesBaseLayer* layer, unsigned int total, unsigned int perPage = 20);
    // Reloads a page's table (-1: the current page), then calls the Lua
    // global CheckListReloadState.
    void reloadData(int pageIndex = -1, bool notify = false);
    PageTableViewCell* turnPage(int index, bool notify = true);
    // 1-based; false when there is no such page.
    bool turnSpecifyPage(int pageNumber, bool reload = true);
    void registerPageHandler(int pageHandler, int turningHandler);
    void registerTableHandler(int touchedHandler, int cellHandler);

    int GetCurrentPage();
    PageTableViewCell* GetCurrentPageCell();
    GesturesTableView* GetCurrentTableview();
    int GetCellItemCnt() const { return m_nCellItemCnt; }
    int getDataIndex(unsigned int cellIndex);
    cocos2d::Vec2 getPageContentOffset();
    void setPageContentOffSet(const cocos2d::Vec2& offset);
    void setPageTouchEnable(bool enable);
    int GetTotal() const { return m_total; }
    bool HasPageTouchListener() const { return m_touchListener != nullptr; }
    // The layer, or null once it is gone.
    GesturesBaseLayer* GetLayer() const;
    // Expires when the view is destroyed.
    std::weak_ptr<const void> GetLifeToken() const { return m_lifeToken; }

    // Region 1's page callbacks, also asked by the tables at a list end.
    virtual bool NextPage(int a);
    virtual bool PrevPage(int a);
    virtual void OnPageViewEvent(cocos2d::Ref* sender, EventType type);
    virtual bool OnPageTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event);
    virtual void OnPageTouchMoved(cocos2d::Touch* touch, cocos2d::Event* event);
    virtual void OnPageTouchEnded(cocos2d::Touch* touch, cocos2d::Event* event);

    // Swipes whose slope lies within this turn pages...
    static constexpr float kSwipeSlope = 0.5773f;
    // ... when they run at least this far across.
    static constexpr float kSwipeDistance = 30.0f;

    struct RegionLink;

private:
    PageTableViewCell* PageCellAt(ssize_t index) const;
    PageTableViewCell* AppendPage(GesturesBaseLayer* layer, int cellCount, int itemsPerCell,
                                  const cocos2d::Size& cellSize);
    void CallPageHandler(PageTableViewCell* page);
    void ResetTableFocus();
    void AddPageTouchListener();
    void RemovePageTouchListener();
    void UnhookRegion();

    int m_nCellItemCnt = 0;
    cocos2d::Size m_cellSize;
    GesturesBaseLayer* m_layer = nullptr;
    std::weak_ptr<const void> m_layerToken;
    int m_total = 0;
    std::function<void(int, int)> m_pageHandler;
    std::function<void(int, int)> m_turningHandler;
    cocos2d::EventListenerTouchOneByOne* m_touchListener = nullptr; // retained
    cocos2d::Vec2 m_touchStart;
    cocos2d::Vec2 m_touchOffset;
    int m_tableTouchedHandler = 0;
    int m_tableCellHandler = 0;
    std::shared_ptr<const void> m_lifeToken = std::make_shared<char>(0);
    std::shared_ptr<RegionLink> m_regionLink;
};
