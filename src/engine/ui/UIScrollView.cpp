#include "engine/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Touch.h"

namespace cocos2d {
namespace ui {

namespace {

constexpr float kAssumedStepTime = 1.0f / 60.0f;
constexpr size_t kSpeedSamples = 5;
// A release slower than this (points per second) does not fling.
constexpr float kMinimumFlingSpeed = 30.0f;

float easeOutCubic(float t)
{
    const float u = 1.0f - t;
    return 1.0f - u * u * u;
}

} // namespace

ScrollView* ScrollView::create()
{
    auto* view = new ScrollView();
    return autoreleaseIfInitialised(view, view->init());
}

Ref* ScrollView::createInstance()
{
    return create();
}

// The inner container exists from construction, so an object made without
// init (a script's "new") is safe to draw, lay out and touch.
ScrollView::ScrollView()
{
    _innerContainer = Layout::create();
    _innerContainer->retain();
    addProtectedChild(_innerContainer, 1);
}

ScrollView::~ScrollView()
{
    _innerContainer->release();
}

bool ScrollView::init()
{
    if (!Layout::init())
        return false;
    setClippingEnabled(true);
    setTouchEnabled(true);
    return true;
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    if (!_innerContainer)
        return;
    // Keep the container at least as big as the view, top edges together.
    const Size inner = _innerContainer->getContentSize();
    setInnerContainerSize(inner);
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    if (!acceptFinite("ScrollView setInnerContainerSize", {size.width, size.height}))
        return;
    const Size view = _contentSize;
    const Size old = _innerContainer->getContentSize();
    const Size fitted(std::max(size.width, view.width), std::max(size.height, view.height));
    const float top = _innerContainer->getPosition().y + old.height;
    _innerContainer->setContentSize(fitted);
    // The content keeps its top edge where it was, inside the new edges.
    const float bottom = old.height > 0.0f ? top - fitted.height : view.height - fitted.height;
    const Vec2 position(_innerContainer->getPosition().x, bottom);
    // An automatic scroll goes on to the same place in the content; a bounce
    // brings the container inside the new edges by itself.
    if (_autoScrolling)
        _autoScrollTarget.y += bottom - _innerContainer->getPosition().y;
    setInnerPosition(_autoScrolling && _autoScrollIsBounce ? position : clampToEdges(position));
}

Vec2 ScrollView::minPosition() const
{
    const Size inner = _innerContainer->getContentSize();
    return Vec2(std::min(0.0f, _contentSize.width - inner.width), std::min(0.0f, _contentSize.height - inner.height));
}

Vec2 ScrollView::clampToEdges(const Vec2& position) const
{
    const Vec2 low = minPosition();
    return Vec2(std::max(low.x, std::min(0.0f, position.x)), std::max(low.y, std::min(0.0f, position.y)));
}

void ScrollView::setInnerPosition(const Vec2& position)
{
    _innerContainer->setPosition(position);
}

// The listener may remove the view: callers that go on after it hold a
// NodeEventGuard of their own.
bool ScrollView::processScrollEvent(EventType event)
{
    if (!_eventCallback)
        return true;
    NodeEventGuard guard(this);
    _eventCallback(this, event);
    return !guard.leftTree();
}

bool ScrollView::moveInnerContainer(const Vec2& delta)
{
    Vec2 step = delta;
    if (_direction == Direction::VERTICAL)
        step.x = 0.0f;
    else if (_direction == Direction::HORIZONTAL)
        step.y = 0.0f;
    else if (_direction == Direction::NONE)
        return true;
    const Vec2 before = _innerContainer->getPosition();
    Vec2 after = before + step;
    if (!_bounceEnabled || _autoScrolling)
        after = clampToEdges(after);
    if (after == before)
        return true;
    NodeEventGuard guard(this);
    setInnerPosition(after);
    if (!processScrollEvent(EventType::SCROLLING))
        return false;
    const Vec2 low = minPosition();
    if (after.y <= low.y && before.y > low.y && !processScrollEvent(EventType::SCROLL_TO_TOP))
        return false;
    if (after.y >= 0.0f && before.y < 0.0f && !processScrollEvent(EventType::SCROLL_TO_BOTTOM))
        return false;
    if (after.x >= 0.0f && before.x < 0.0f && !processScrollEvent(EventType::SCROLL_TO_LEFT))
        return false;
    if (after.x <= low.x && before.x > low.x && !processScrollEvent(EventType::SCROLL_TO_RIGHT))
        return false;
    return true;
}

void ScrollView::startAutoScroll(const Vec2& target, float time, bool attenuated)
{
    // Every scroll comes here: a percent or time that is no finite number
    // makes a target or time that is none either.
    if (!acceptFinite("ScrollView scroll", {target.x, target.y, time}))
        return;
    _autoScrollTarget = target;
    _autoScrollAttenuated = attenuated;
    _autoScrollElapsed = 0.0f;
    _autoScrollDuration = time;
    _autoScrollIsBounce = false;
    _autoScrolling = true;
    if (time <= 0.0f)
        update(0.0f);
}

void ScrollView::startBounceBackIfNeeded()
{
    const Vec2 position = _innerContainer->getPosition();
    const Vec2 inside = clampToEdges(position);
    if (inside == position)
        return;
    NodeEventGuard guard(this);
    const Vec2 low = minPosition();
    if (position.y < low.y && !processScrollEvent(EventType::BOUNCE_TOP))
        return;
    if (position.y > 0.0f && !processScrollEvent(EventType::BOUNCE_BOTTOM))
        return;
    if (position.x > 0.0f && !processScrollEvent(EventType::BOUNCE_LEFT))
        return;
    if (position.x < low.x && !processScrollEvent(EventType::BOUNCE_RIGHT))
        return;
    startAutoScroll(inside, kBounceTime, true);
    _autoScrollIsBounce = true;
}

void ScrollView::update(float dt)
{
    _sinceLastMove += dt;
    if (!_autoScrolling)
        return;
    auto progress = [this](float elapsed) {
        const float t = _autoScrollDuration > 0.0f ? std::min(1.0f, elapsed / _autoScrollDuration) : 1.0f;
        return std::make_pair(t, _autoScrollAttenuated ? easeOutCubic(t) : t);
    };
    const float before = progress(_autoScrollElapsed).second;
    _autoScrollElapsed += dt;
    const auto [t, eased] = progress(_autoScrollElapsed);
    // Covers this step's share of what remains from where the container is
    // now to the target inside the edges of now: content that changes on the
    // way moves both, and the scroll goes on from there without a jump.
    const Vec2 current = _innerContainer->getPosition();
    const Vec2 target = clampToEdges(_autoScrollTarget);
    const float share = t >= 1.0f || before >= 1.0f ? 1.0f : (eased - before) / (1.0f - before);
    const Vec2 next = current + (target - current) * share;
    NodeEventGuard guard(this);
    if (_autoScrollIsBounce) {
        // Springing back from past an edge: no clamping on the way.
        if (next != current) {
            setInnerPosition(next);
            if (!processScrollEvent(EventType::SCROLLING))
                return;
        }
    } else if (!moveInnerContainer(next - current)) {
        return;
    }
    if (t >= 1.0f) {
        _autoScrolling = false;
        _autoScrollIsBounce = false;
    }
}

void ScrollView::onEnter()
{
    Layout::onEnter();
    scheduleUpdate();
}

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    startAutoScroll(Vec2(_innerContainer->getPosition().x, 0.0f), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    startAutoScroll(Vec2(_innerContainer->getPosition().x, minPosition().y), time, attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    startAutoScroll(Vec2(0.0f, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    startAutoScroll(Vec2(minPosition().x, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    startAutoScroll(Vec2(0.0f, minPosition().y), time, attenuated);
}

void ScrollView::scrollToTopRight(float time, bool attenuated)
{
    startAutoScroll(minPosition(), time, attenuated);
}

void ScrollView::scrollToBottomLeft(float time, bool attenuated)
{
    startAutoScroll(Vec2::ZERO, time, attenuated);
}

void ScrollView::scrollToBottomRight(float time, bool attenuated)
{
    startAutoScroll(Vec2(minPosition().x, 0.0f), time, attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    startAutoScroll(Vec2(_innerContainer->getPosition().x, minPosition().y * (1.0f - percent / 100.0f)), time,
                    attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    startAutoScroll(Vec2(minPosition().x * percent / 100.0f, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    const Vec2 low = minPosition();
    startAutoScroll(Vec2(low.x * percent.x / 100.0f, low.y * (1.0f - percent.y / 100.0f)), time, attenuated);
}

void ScrollView::jumpToBottom()
{
    scrollToBottom(0.0f, false);
}

void ScrollView::jumpToTop()
{
    scrollToTop(0.0f, false);
}

void ScrollView::jumpToLeft()
{
    scrollToLeft(0.0f, false);
}

void ScrollView::jumpToRight()
{
    scrollToRight(0.0f, false);
}

void ScrollView::jumpToTopLeft()
{
    scrollToTopLeft(0.0f, false);
}

void ScrollView::jumpToTopRight()
{
    scrollToTopRight(0.0f, false);
}

void ScrollView::jumpToBottomLeft()
{
    scrollToBottomLeft(0.0f, false);
}

void ScrollView::jumpToBottomRight()
{
    scrollToBottomRight(0.0f, false);
}

void ScrollView::jumpToPercentVertical(float percent)
{
    scrollToPercentVertical(percent, 0.0f, false);
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    scrollToPercentHorizontal(percent, 0.0f, false);
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    scrollToPercentBothDirection(percent, 0.0f, false);
}

void ScrollView::handlePress(Touch* touch)
{
    _dragging = true;
    _autoScrolling = false;
    _touchStart = _lastTouch = touch->getLocation();
    _recentMoves.clear();
    _sinceLastMove = 0.0f;
}

void ScrollView::handleMove(Touch* touch)
{
    if (!_dragging)
        return;
    const Vec2 location = touch->getLocation();
    // Along the view's axes: undo the ancestors' scale.
    const Vec2 delta = convertToNodeSpace(location) - convertToNodeSpace(_lastTouch);
    _lastTouch = location;
    _recentMoves.emplace_back(delta, std::max(_sinceLastMove, kAssumedStepTime));
    if (_recentMoves.size() > kSpeedSamples)
        _recentMoves.pop_front();
    _sinceLastMove = 0.0f;
    moveInnerContainer(delta);
}

void ScrollView::handleRelease()
{
    if (!_dragging)
        return;
    _dragging = false;
    const Vec2 position = _innerContainer->getPosition();
    if (_bounceEnabled && clampToEdges(position) != position) {
        startBounceBackIfNeeded();
        return;
    }
    if (!_inertiaScrollEnabled || _recentMoves.empty())
        return;
    Vec2 distance;
    float time = 0.0f;
    for (const auto& move : _recentMoves) {
        distance += move.first;
        time += move.second;
    }
    const Vec2 speed = distance * (1.0f / time);
    if (speed.length() < kMinimumFlingSpeed)
        return;
    // A fling glides on, slowing, over half a second; it stops at the edges
    // there are when it gets there.
    startAutoScroll(position + speed * (kInertiaTime * 0.5f), kInertiaTime, true);
}

// A cancelled drag (its scene left, the window lost the touch) was no
// gesture of the player's: it stops where it is, without a glide or a
// bounce. Content pulled past an edge is set at the edge at once, heard as
// one scroll; nothing follows.
void ScrollView::handleCancel()
{
    if (!_dragging)
        return;
    _dragging = false;
    _recentMoves.clear();
    const Vec2 position = _innerContainer->getPosition();
    const Vec2 inside = clampToEdges(position);
    if (inside == position)
        return;
    setInnerPosition(inside);
    processScrollEvent(EventType::SCROLLING);
}

// The widget's listeners may remove the view; what follows is skipped then.
bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    const bool pass = Layout::onTouchBegan(touch, event);
    if (_hitted && !guard.leftTree())
        handlePress(touch);
    return pass;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    Layout::onTouchMoved(touch, event);
    if (!guard.leftTree())
        handleMove(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    Layout::onTouchEnded(touch, event);
    if (!guard.leftTree())
        handleRelease();
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    NodeEventGuard guard(this);
    Layout::onTouchCancelled(touch, event);
    if (!guard.leftTree())
        handleCancel();
}

// A touched child keeps its touch; the view scrolls along, and a drag past
// the offset takes the child's pressed look away.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    NodeEventGuard guard(this);
    switch (event) {
    case TouchEventType::BEGAN:
        handlePress(touch);
        break;
    case TouchEventType::MOVED:
        if (sender != this && touch->getLocation().distance(_touchStart) > kChildFocusCancelOffset)
            sender->setHighlighted(false);
        handleMove(touch);
        break;
    case TouchEventType::ENDED:
        handleRelease();
        break;
    case TouchEventType::CANCELED:
        handleCancel();
        break;
    }
    if (!guard.leftTree())
        Layout::interceptTouchEvent(event, sender, touch);
}

void ScrollView::addChild(Node* child)
{
    _innerContainer->addChild(child);
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    _innerContainer->addChild(child, localZOrder);
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    _innerContainer->addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    _innerContainer->addChild(child, localZOrder, name);
}

void ScrollView::removeAllChildren()
{
    _innerContainer->removeAllChildren();
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

Vector<Node*>& ScrollView::getChildren()
{
    return _innerContainer->getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    return _innerContainer->getChildren();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer->getChildByName(name);
}

void ScrollView::setLayoutType(Type type)
{
    _innerContainer->setLayoutType(type);
}

Layout::Type ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

void ScrollView::doLayout()
{
    _doLayoutDirty = false;
    _innerContainer->doLayout();
}

void ScrollView::requestDoLayout()
{
    _doLayoutDirty = true;
    if (_innerContainer)
        _innerContainer->requestDoLayout();
}

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ScrollView*>(model);
    if (!view)
        return;
    Layout::copySpecialProperties(model);
    setInnerContainerSize(view->getInnerContainerSize());
    _direction = view->_direction;
    _bounceEnabled = view->_bounceEnabled;
    _inertiaScrollEnabled = view->_inertiaScrollEnabled;
    _eventCallback = view->_eventCallback;
}

} // namespace ui
} // namespace cocos2d
