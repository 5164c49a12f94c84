#include "engine/extension/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Director.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionTween.h"
#include "engine/base/FiniteValue.h"
#include "engine/extension/NodeVisibility.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/base/EventTouch.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {
namespace extension {

namespace {

const char* const kGlideKey = "ScrollView::deaccelerateScrolling";
const char* const kAnimatedScrollKey = "ScrollView::animatedScroll";
constexpr int kAnimatedScrollTag = 0x5C5C;
// Gliding stops below this step length.
constexpr float kStopSpeed = 1.0f;

// `value` kept between the two limits; when the content is smaller than the
// view (lower above upper) it rests at `lower`.
float clampOffset(float value, float lower, float upper)
{
    return std::max(std::min(value, upper), lower);
}

} // namespace

ScrollView* ScrollView::create(const Size& size, Node* container)
{
    auto* view = new ScrollView();
    return autoreleaseIfInitialised(view, view->initWithViewSize(size, container));
}

ScrollView* ScrollView::create()
{
    auto* view = new ScrollView();
    return autoreleaseIfInitialised(view, view->init());
}

ScrollView::ScrollView()
{
    // Touches arrive one by one; the view takes those that land on it, as
    // the ui widgets do, so that the listeners below (an accessible screen's
    // swipes) do not also hear its drags.
    _touchMode = Touch::DispatchMode::ONE_BY_ONE;
}

ScrollView::~ScrollView()
{
    // A container that lives on elsewhere keeps no move that calls back into this view.
    if (_container)
        _container->stopActionByTag(kAnimatedScrollTag);
    CC_SAFE_RELEASE(_container);
    CC_SAFE_RELEASE(_delegateOwner);
}

void ScrollView::setDelegateOwner(Ref* owner)
{
    CC_SAFE_RETAIN(owner);
    CC_SAFE_RELEASE(_delegateOwner);
    _delegateOwner = owner;
}

bool ScrollView::init()
{
    return initWithViewSize(Size(200.0f, 200.0f), nullptr);
}

bool ScrollView::initWithViewSize(const Size& size, Node* container)
{
    if (!acceptFinite("ScrollView initWithViewSize", {size.width, size.height}))
        return false;
    if (!Layer::init())
        return false;
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    setViewSize(size);
    setTouchEnabled(true);
    _touches.reserve(EventTouch::MAX_TOUCHES);
    if (!setContainerChecked(container ? container : Layer::create()))
        return false;
    _container->setPosition(Vec2(0.0f, 0.0f));
    return true;
}

void ScrollView::setViewSize(const Size& size)
{
    if (!acceptFinite("ScrollView setViewSize", {size.width, size.height}))
        return;
    _viewSize = size;
    Layer::setContentSize(size);
}

void ScrollView::setContainer(Node* container)
{
    // The same node again is put back if the game took it out.
    if (container && (container != _container || container->getParent() != this))
        setContainerChecked(container);
}

bool ScrollView::setContainerChecked(Node* container)
{
    // The new container's "enter" and the old one's "exit" handlers may free this view.
    const NodeEventGuard keep(this);
    // Added as a child of the view itself: this view's own addChild would
    // put it into the old container.
    if (container->getParent() != this) {
        Layer::addChild(container, container->getLocalZOrder(), container->getName());
        // Refused (it has a parent, or holds this view), or taken out again
        // by its own handler: the old container stays.
        if (container->getParent() != this)
            return false;
    }
    Node* old = _container;
    container->retain();
    _container = container;
    _container->ignoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2(0.0f, 0.0f));
    if (old && old != container) {
        old->stopActionByTag(kAnimatedScrollTag);
        if (old->getParent() == this)
            Layer::removeChild(old, true);
    }
    CC_SAFE_RELEASE(old);
    setViewSize(_viewSize);
    return true;
}

// --- offsets -----------------------------------------------------------------------------

Vec2 ScrollView::getContentOffset() const
{
    return _container ? _container->getPosition() : Vec2();
}

Vec2 ScrollView::minContainerOffset() const
{
    if (!_container)
        return Vec2();
    const Size& content = _container->getContentSize();
    return Vec2(_viewSize.width - content.width * _container->getScaleX(),
                _viewSize.height - content.height * _container->getScaleY());
}

Vec2 ScrollView::maxContainerOffset() const
{
    return Vec2(0.0f, 0.0f);
}

void ScrollView::setContentOffset(const Vec2& offset, bool animated)
{
    if (!_container)
        return;
    if (animated) {
        setContentOffsetInDuration(offset, kBounceDuration);
        return;
    }
    Vec2 target = offset;
    if (!_bounceable) {
        const Vec2 lower = minContainerOffset();
        const Vec2 upper = maxContainerOffset();
        target.x = clampOffset(target.x, lower.x, upper.x);
        target.y = clampOffset(target.y, lower.y, upper.y);
    }
    _container->setPosition(target);
    notifyScrolled();
}

void ScrollView::setContentOffsetInDuration(const Vec2& offset, float duration)
{
    if (!acceptFinite("ScrollView setContentOffsetInDuration", {offset.x, offset.y, duration}) || !_container)
        return;
    _container->stopActionByTag(kAnimatedScrollTag);
    auto* move = MoveTo::create(duration, offset);
    auto* done = CallFunc::create([this]() {
        _animating = false;
        unschedule(kAnimatedScrollKey);
        notifyScrolled();
    });
    auto* sequence = Sequence::createWithTwoActions(move, done);
    if (sequence == nullptr)
        return;
    sequence->setTag(kAnimatedScrollTag);
    _container->runAction(sequence);
    // The delegate hears every step of the move.
    _animating = true;
    schedule([this](float) { notifyScrolled(); }, kAnimatedScrollKey);
}

void ScrollView::relocateContainer(bool animated)
{
    if (!_container)
        return;
    const Vec2 current = getContentOffset();
    const Vec2 lower = minContainerOffset();
    const Vec2 upper = maxContainerOffset();
    Vec2 target = current;
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL)
        target.x = clampOffset(current.x, lower.x, upper.x);
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL)
        target.y = clampOffset(current.y, lower.y, upper.y);
    if (target != current)
        setContentOffset(target, animated);
}

void ScrollView::deaccelerateScrolling(float)
{
    if (_dragging || !_container) {
        stopGliding();
        return;
    }
    const Vec2 next = getContentOffset() + _scrollDistance;
    _container->setPosition(next);
    // The delegate may remove the view; its removal stopped the glide.
    NodeEventGuard guard(this);
    notifyScrolled();
    if (guard.leftTree())
        return;
    _scrollDistance *= kDeceleration;

    const Vec2 lower = minContainerOffset();
    const Vec2 upper = maxContainerOffset();
    const bool outside = next.x > upper.x || next.x < lower.x || next.y > upper.y || next.y < lower.y;
    if (_scrollDistance.length() <= kStopSpeed || outside) {
        stopGliding();
        relocateContainer(true);
    }
}

void ScrollView::stopGliding()
{
    unschedule(kGlideKey);
}

Rect ScrollView::getViewRect() const
{
    // All four corners: a turned view's box is not spanned by two of them.
    const Vec2 corners[] = {convertToWorldSpace(Vec2(0.0f, 0.0f)), convertToWorldSpace(Vec2(_viewSize.width, 0.0f)),
                            convertToWorldSpace(Vec2(0.0f, _viewSize.height)),
                            convertToWorldSpace(Vec2(_viewSize.width, _viewSize.height))};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& corner : corners) {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

bool ScrollView::containsWorldPoint(const Vec2& worldPoint) const
{
    // In the view's own space, so a turned view takes touches on the whole
    // of itself and nowhere beside it.
    const Vec2 local = convertToNodeSpace(worldPoint);
    return Rect(0.0f, 0.0f, _viewSize.width, _viewSize.height).containsPoint(local);
}

bool ScrollView::isNodeVisible(Node* node) const
{
    if (!node)
        return false;
    const Vec2 offset = getContentOffset();
    const Size& size = _viewSize;
    const float scale = _container ? _container->getScaleX() : 1.0f;
    const Rect viewRect(-offset.x / scale, -offset.y / scale, size.width / scale, size.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

void ScrollView::notifyScrolled()
{
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

// --- zoom, pause, visibility ----------------------------------------------------------------

float ScrollView::getZoomScale() const
{
    return _container ? _container->getScale() : 1.0f;
}

void ScrollView::setZoomScale(float scale)
{
    if (!acceptFinite("ScrollView setZoomScale", {scale}) || !_container)
        return;
    scale = std::max(_minScale, std::min(scale, _maxScale));
    if (scale == _container->getScale())
        return;
    // The content under the view's middle stays there.
    const Vec2 middle(_viewSize.width / 2, _viewSize.height / 2);
    const Vec2 before = _container->convertToNodeSpace(convertToWorldSpace(middle));
    _container->setScale(scale);
    const Vec2 after = convertToNodeSpace(_container->convertToWorldSpace(before));
    _container->setPosition(_container->getPosition() + middle - after);
    // The delegate may remove the view.
    NodeEventGuard guard(this);
    if (_delegate)
        _delegate->scrollViewDidZoom(this);
    if (!guard.leftTree())
        notifyScrolled();
}

void ScrollView::setZoomScale(float scale, bool animated)
{
    if (animated)
        setZoomScaleInDuration(scale, kBounceDuration);
    else
        setZoomScale(scale);
}

void ScrollView::setZoomScaleInDuration(float scale, float duration)
{
    if (!acceptFinite("ScrollView setZoomScaleInDuration", {scale, duration}) || !_container)
        return;
    if (duration <= 0) {
        setZoomScale(scale);
        return;
    }
    if (scale != getZoomScale())
        runAction(ActionTween::create(duration, "zoomScale", getZoomScale(), scale));
}

void ScrollView::setMinScale(float scale)
{
    setFinite("ScrollView setMinScale", _minScale, scale);
}

void ScrollView::setMaxScale(float scale)
{
    setFinite("ScrollView setMaxScale", _maxScale, scale);
}

void ScrollView::updateTweenAction(float value, const std::string& key)
{
    if (key == "zoomScale")
        setZoomScale(value);
}

void ScrollView::updateInset()
{
    if (_container)
        relocateContainer(false);
}

void ScrollView::pause(Ref*)
{
    if (_container)
        _container->pause();
}

void ScrollView::resume(Ref*)
{
    if (_container)
        _container->resume();
}

bool ScrollView::hasVisibleParents() const
{
    return allParentsVisible(this);
}

// --- content size and children ---------------------------------------------------------------

void ScrollView::setContentSize(const Size& size)
{
    if (_container)
        _container->setContentSize(size);
    else
        Layer::setContentSize(size);
}

const Size& ScrollView::getContentSize() const
{
    return _container ? _container->getContentSize() : Layer::getContentSize();
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    if (_container && child != _container)
        _container->addChild(child, localZOrder);
    else
        Layer::addChild(child, localZOrder);
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    if (_container && child != _container)
        _container->addChild(child, localZOrder, tag);
    else
        Layer::addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (_container && child != _container)
        _container->addChild(child, localZOrder, name);
    else
        Layer::addChild(child, localZOrder, name);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    if (_container && child && child != _container && child->getParent() == _container)
        _container->removeChild(child, cleanup);
    else
        Layer::removeChild(child, cleanup);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_container)
        _container->removeAllChildrenWithCleanup(cleanup);
    else
        Layer::removeAllChildrenWithCleanup(cleanup);
}

// --- drawing ----------------------------------------------------------------------------------

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !_clippingToBounds || !_container) {
        Layer::visit(renderer, parentTransform, parentFlags);
        return;
    }
    const ScissorClipCommands::Open clip = _clipCommands.begin(renderer, _globalZOrder);
    Layer::visit(renderer, parentTransform, parentFlags);
    _clipCommands.end(renderer, clip, _globalZOrder, _modelViewTransform,
                      Rect(0, 0, _viewSize.width, _viewSize.height));
}

// --- touches ----------------------------------------------------------------------------------

void ScrollView::setTouchEnabled(bool enabled)
{
    Layer::setTouchEnabled(enabled);
    if (!enabled) {
        _dragging = false;
        _touchMoved = false;
        _touches.clear();
    }
}

bool ScrollView::onTouchBegan(Touch* touch, Event*)
{
    if (!_container || !isVisible())
        return false;
    for (Node* ancestor = getParent(); ancestor; ancestor = ancestor->getParent())
        if (!ancestor->isVisible())
            return false;
    if (_touches.size() > 2 || _touchMoved || !containsWorldPoint(touch->getLocation()))
        return false;
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end())
        _touches.push_back(touch);
    if (_touches.size() == 1) {
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        _dragging = true;
        _scrollDistance = Vec2();
    } else {
        // A second finger would zoom; this view only scrolls.
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*)
{
    if (!isVisible() || std::find(_touches.begin(), _touches.end(), touch) == _touches.end())
        return;
    if (_touches.size() != 1 || !_dragging)
        return;
    const Vec2 point = convertTouchToNodeSpace(touch);
    Vec2 step = point - _touchPoint;
    float along = step.length();
    if (_direction == Direction::VERTICAL)
        along = step.y;
    else if (_direction == Direction::HORIZONTAL)
        along = step.x;
    if (!_touchMoved && std::fabs(along) <= kDragThreshold)
        return;
    // The drag starts here; the slop before it does not move the content.
    if (!_touchMoved)
        step = Vec2();
    _touchPoint = point;
    _touchMoved = true;
    if (!containsWorldPoint(touch->getLocation()))
        return;
    if (_direction == Direction::VERTICAL)
        step.x = 0.0f;
    else if (_direction == Direction::HORIZONTAL)
        step.y = 0.0f;
    _scrollDistance = step;
    setContentOffset(getContentOffset() + step);
}

// A view hidden while touched glides no more, but still lets the touch go:
// a touch it kept would refuse every later one.
void ScrollView::onTouchEnded(Touch* touch, Event*)
{
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end())
        return;
    if (isVisible() && _touches.size() == 1 && _touchMoved)
        schedule([this](float dt) { deaccelerateScrolling(dt); }, kGlideKey);
    forgetTouch(touch);
}

// A cancelled drag (its scene left, the window lost the touch) was no
// gesture of the player's: it stops where it is, without a glide or a
// bounce. Content pulled past an edge is set at the edge at once, heard as
// one scroll; nothing follows.
void ScrollView::onTouchCancelled(Touch* touch, Event*)
{
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end())
        return;
    const bool dragged = _touches.size() == 1 && _touchMoved;
    forgetTouch(touch);
    stopGliding();
    if (dragged)
        relocateContainer(false);
}

void ScrollView::forgetTouch(Touch* touch)
{
    _touches.erase(std::remove(_touches.begin(), _touches.end(), touch), _touches.end());
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

} // namespace extension
} // namespace cocos2d
