#include "engine/ui/UIPageView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/Touch.h"

namespace cocos2d {
namespace ui {

PageView* PageView::create()
{
    auto* view = new PageView();
    return autoreleaseIfInitialised(view, view->init());
}

Ref* PageView::createInstance()
{
    return create();
}

PageView::PageView() = default;

PageView::~PageView() = default;

bool PageView::init()
{
    if (!Layout::init())
        return false;
    setClippingEnabled(true);
    setTouchEnabled(true);
    return true;
}

std::string PageView::getDescription() const
{
    return "PageView";
}

// --- pages ------------------------------------------------------------------------------------

void PageView::addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate)
{
    if (!widget || pageIdx < 0)
        return;
    if (pageIdx >= _pages.size()) {
        if (!forceCreate)
            return;
        Layout* page = Layout::create();
        page->setContentSize(getContentSize());
        page->addChild(widget);
        addPage(page);
        return;
    }
    _pages.at(pageIdx)->addChild(widget);
}

void PageView::addPage(Layout* page)
{
    insertPage(page, static_cast<int>(std::min<ssize_t>(_pages.size(), INT_MAX)));
}

void PageView::insertPage(Layout* page, int idx)
{
    if (!page || idx < 0 || _pages.contains(page))
        return;
    // The page's handlers may free the view, or the page.
    const NodeEventGuard keep(this), keepPage(page);
    if (page->getParent() != this) {
        addChild(page);
        // Refused (it has another parent), or taken out again by its own handler.
        if (page->getParent() != this)
            return;
    }
    // Its handler may have listed it already.
    if (_pages.contains(page))
        return;
    if (idx >= _pages.size()) {
        _pages.pushBack(page);
    } else {
        _pages.insert(idx, page);
        if (idx <= _curPageIdx)
            ++_curPageIdx;
    }
    requestDoLayout();
    updatePagesPosition();
}

void PageView::removePage(Layout* page)
{
    if (!page || !_pages.contains(page))
        return;
    // The page's handlers may free the view; the list lets go of the page
    // once it left (dropPagesThatLeft).
    const NodeEventGuard keep(this), keepPage(page);
    removeChild(page);
}

void PageView::removePageAtIndex(ssize_t index)
{
    if (Layout* page = getPage(index))
        removePage(page);
}

void PageView::removeAllPages()
{
    const NodeEventGuard keep(this);
    const Vector<Layout*> pages = _pages;
    for (Layout* page : pages)
        if (page->getParent() == this)
            removeChild(page);
    _curPageIdx = 0;
    _scrollOffset = 0.0f;
    _isAutoScrolling = false;
    updatePagesPosition();
}

void PageView::removeChild(Node* child, bool cleanup)
{
    // The child's handlers may free this view.
    const NodeEventGuard keep(this);
    Layout::removeChild(child, cleanup);
    dropPagesThatLeft();
}

void PageView::removeAllChildrenWithCleanup(bool cleanup)
{
    const NodeEventGuard keep(this);
    Layout::removeAllChildrenWithCleanup(cleanup);
    dropPagesThatLeft();
}

void PageView::dropPagesThatLeft()
{
    bool dropped = false;
    for (ssize_t i = 0; i < _pages.size();) {
        if (_pages.at(i)->getParent() == this) {
            ++i;
            continue;
        }
        // The page on screen stays there when one before it goes.
        if (i < _curPageIdx)
            --_curPageIdx;
        _pages.erase(i);
        dropped = true;
    }
    if (!dropped)
        return;
    if (_curPageIdx >= _pages.size())
        _curPageIdx = std::max<ssize_t>(_pages.size() - 1, 0);
    updatePagesPosition();
}

Layout* PageView::getPage(ssize_t index) const
{
    if (index < 0 || index >= _pages.size())
        return nullptr;
    return _pages.at(index);
}

void PageView::scrollToPage(ssize_t idx)
{
    if (idx < 0 || idx >= _pages.size())
        return;
    // The pages stay where they are; from there they move to the new page.
    _scrollOffset += static_cast<float>(idx - _curPageIdx) * getContentSize().width;
    _curPageIdx = idx;
    _isAutoScrolling = true;
    _autoScrollSpeed = std::fabs(_scrollOffset) / kAutoScrollTime;
    updatePagesPosition();
}

void PageView::updatePagesPosition()
{
    const float width = getContentSize().width;
    for (ssize_t i = 0; i < _pages.size(); ++i)
        _pages.at(i)->setPosition(Vec2(static_cast<float>(i - _curPageIdx) * width + _scrollOffset, 0.0f));
}

void PageView::doLayout()
{
    for (Layout* page : _pages)
        page->setContentSize(getContentSize());
    updatePagesPosition();
    Layout::doLayout();
}

void PageView::onSizeChanged()
{
    Layout::onSizeChanged();
    updatePagesPosition();
}

// --- scrolling --------------------------------------------------------------------------------

void PageView::onEnter()
{
    Layout::onEnter();
    scheduleUpdate();
}

void PageView::update(float dt)
{
    if (!_isAutoScrolling)
        return;
    const float step = _autoScrollSpeed * dt;
    if (std::fabs(_scrollOffset) <= step) {
        _scrollOffset = 0.0f;
        _isAutoScrolling = false;
        updatePagesPosition();
        pageTurningEvent();
        return;
    }
    _scrollOffset -= _scrollOffset > 0.0f ? step : -step;
    updatePagesPosition();
}

void PageView::pageTurningEvent()
{
    retain();
    if (_eventCallback)
        _eventCallback(this, EventType::TURNING);
    release();
}

bool PageView::onTouchBegan(Touch* touch, Event* event)
{
    const bool claimed = Layout::onTouchBegan(touch, event);
    if (claimed) {
        _dragging = true;
        _turnStopped = _turnStopped || _isAutoScrolling;
        _isAutoScrolling = false;
    }
    return claimed;
}

void PageView::onTouchMoved(Touch* touch, Event* event)
{
    Layout::onTouchMoved(touch, event);
    if (!_dragging)
        return;
    _scrollOffset += touch->getDelta().x;
    updatePagesPosition();
}

// The touch's handlers may free the view: it lives until the drag is finished.
void PageView::onTouchEnded(Touch* touch, Event* event)
{
    const NodeEventGuard keep(this);
    Layout::onTouchEnded(touch, event);
    finishDrag();
}

// A cancelled drag turns no page: the pages are set back on the page shown
// at once, without a glide; only a turn the touch stopped on its way
// reports its end.
void PageView::onTouchCancelled(Touch* touch, Event* event)
{
    const NodeEventGuard guard(this);
    Layout::onTouchCancelled(touch, event);
    if (guard.leftTree() || !_dragging)
        return;
    _dragging = false;
    _scrollOffset = 0.0f;
    _isAutoScrolling = false;
    updatePagesPosition();
    if (_turnStopped) {
        _turnStopped = false;
        pageTurningEvent();
    }
}

void PageView::finishDrag()
{
    if (!_dragging)
        return;
    _dragging = false;
    _turnStopped = false; // the turn that follows reports its end
    const float threshold = _usingCustomScrollThreshold ? _customScrollThreshold : getContentSize().width * 0.5f;
    ssize_t target = _curPageIdx;
    if (_scrollOffset <= -threshold && _curPageIdx + 1 < _pages.size())
        target = _curPageIdx + 1;
    else if (_scrollOffset >= threshold && _curPageIdx > 0)
        target = _curPageIdx - 1;
    scrollToPage(target);
}

// --- cloning ------------------------------------------------------------------------------------

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copySpecialProperties(Widget* model)
{
    Layout::copySpecialProperties(model);
    auto* view = dynamic_cast<PageView*>(model);
    if (!view)
        return;
    _eventCallback = view->_eventCallback;
    _customScrollThreshold = view->_customScrollThreshold;
    _usingCustomScrollThreshold = view->_usingCustomScrollThreshold;
}

} // namespace ui
} // namespace cocos2d
