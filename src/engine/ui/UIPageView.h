#pragma once

#include "engine/base/FiniteValue.h"
#include "engine/base/Vector.h"
#include "engine/ui/UILayout.h"

namespace cocos2d {
namespace ui {

// Shows one of several page layouts, side by side along x. Scrolling to a
// page moves the pages over kAutoScrollTime seconds (frame by frame while the
// view runs) and then sends the TURNING event. With touch enabled, a drag
// moves the pages and its release turns to the neighbouring page when the
// drag went past the threshold (half the width unless a custom one is set).
// The pages are the layouts listed among the children: one taken out in any
// way (its removeFromParent too) leaves the list, and a layout with another
// parent is refused, as addChild refuses it.
class PageView : public Layout
{
public:
    enum class EventType
    {
        TURNING = 0
    };
    typedef std::function<void(Ref*, EventType)> ccPageViewCallback;

    static constexpr float kAutoScrollTime = 0.2f;

    static PageView* create();
    static Ref* createInstance();

    PageView();
    ~PageView() override;

    bool init() override;
    std::string getDescription() const override;

    // Adds the widget to the page; with forceCreate a missing page (an index
    // at or past the end) is created first.
    void addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate);
    // A page already listed, with another parent or taken out again by its
    // "enter" handler is not listed.
    void addPage(Layout* page);
    void insertPage(Layout* page, int idx);
    void removePage(Layout* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();
    // Makes the page current and moves the pages to it; out of range does
    // nothing.
    void scrollToPage(ssize_t idx);
    ssize_t getCurPageIndex() const { return _curPageIdx; }
    Vector<Layout*>& getPages() { return _pages; }
    // Null outside the pages.
    Layout* getPage(ssize_t index) const;
    void addEventListener(const ccPageViewCallback& callback) { _eventCallback = callback; }
    void setCustomScrollThreshold(float threshold)
    {
        setFinite("PageView setCustomScrollThreshold", _customScrollThreshold, threshold);
    }
    float getCustomScrollThreshold() const { return _customScrollThreshold; }
    void setUsingCustomScrollThreshold(bool flag) { _usingCustomScrollThreshold = flag; }
    bool isUsingCustomScrollThreshold() const { return _usingCustomScrollThreshold; }
    bool isAutoScrolling() const { return _isAutoScrolling; }

    // Sizes every page to the view and places them.
    void doLayout() override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onEnter() override;
    void update(float dt) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override;

    void updatePagesPosition();
    // The list follows the children: pages no longer children leave it.
    void dropPagesThatLeft();
    void finishDrag();
    void pageTurningEvent();

    Vector<Layout*> _pages;
    ssize_t _curPageIdx = 0;
    // How far the pages lie from the place where the current page rests.
    float _scrollOffset = 0.0f;
    bool _isAutoScrolling = false;
    float _autoScrollSpeed = 0.0f;
    bool _dragging = false;
    // A turn the drag's touch stopped on its way: it reports its end when
    // the drag ends.
    bool _turnStopped = false;
    float _customScrollThreshold = 0.0f;
    bool _usingCustomScrollThreshold = false;
    ccPageViewCallback _eventCallback;
};

} // namespace ui
} // namespace cocos2d
