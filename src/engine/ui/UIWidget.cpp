/*
 * Implements the base of the UI widgets: look states, size and position, focus, touches and
 * cloning. A touch passes from the listener to the onTouch methods, which update the highlight,
 * let the widget parents see the event and then run this widget's own callbacks. Size changes meet
 * in updateContentSizeWithRenderer, which asks the parent layout for a new pass if the size really
 * changed. Focus and arrow-key navigation use state shared by all widgets, so one widget at most
 * is the current focus. Callbacks may remove widgets, hence the guards and retain/release pairs
 * around them.
 */
#include "engine/ui/UIWidget.h"

#include <utility>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListener.h"
#include "engine/base/EventFocus.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Touch.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIScrollView.h"

namespace cocos2d {
namespace ui {

namespace {

Widget* g_focusedWidget = nullptr; // not retained; cleared when it dies
// Kept apart from the listener: navigation can be switched on while there is no director, and then
// no listener exists yet.
bool g_dpadNavigation = false;
// The arrow-key listener and the dispatcher it is in (both retained): a new
// director brings a new dispatcher, and the listener moves to it.
EventListenerKeyboard* g_dpadListener = nullptr;
EventDispatcher* g_dpadDispatcher = nullptr;

// The listener and its dispatcher are set and cleared together, so testing one covers both. The
// dispatcher is released only after the listener has been taken out of it.
void removeDpadListener()
{
    if (!g_dpadListener)
        return;
    g_dpadDispatcher->removeEventListener(g_dpadListener);
    g_dpadListener->release();
    g_dpadDispatcher->release();
    g_dpadListener = nullptr;
    g_dpadDispatcher = nullptr;
}

} // namespace

Widget* Widget::create()
{
    auto* widget = new Widget();
    return autoreleaseIfInitialised(widget, widget->init());
}

// Colour and opacity reach the renderers and child widgets from the start
// (a script's "new" included); a script may turn either off.
Widget::Widget()
{
    _cascadeColorEnabled = true;
    _cascadeOpacityEnabled = true;
}

// The focus pointer is not retained and the touch listener's lambdas hold a bare this, so both
// must be undone here or they would point at a dead widget.
Widget::~Widget()
{
    if (g_focusedWidget == this)
        g_focusedWidget = nullptr;
    if (_layoutParameter)
        _layoutParameter->release();
    if (_touchListener) {
        getEventDispatcher()->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
}

bool Widget::init()
{
    if (!Node::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Gives the widget its first look. It runs here rather than in the constructor, where the
    // virtual hooks would not reach a subclass's overrides.
    applyPressState();
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

// --- states -------------------------------------------------------------------------------------

void Widget::setEnabled(bool enabled)
{
    // The enabled flag gates touches while brightness picks the look. This sets both, but
    // setBright alone changes the look and leaves touches working.
    _enabled = enabled;
    setBright(enabled);
}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (!bright)
        _brightStyle = BrightStyle::NONE;
    applyPressState();
}

void Widget::setHighlighted(bool highlight)
{
    // The hooks are skipped when nothing changes, which matters because onTouchMoved calls this
    // for each move.
    if (highlight == _highlight)
        return;
    _highlight = highlight;
    if (_bright)
        _brightStyle = highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL;
    applyPressState();
}

void Widget::setBrightStyle(BrightStyle style)
{
    if (style == BrightStyle::NONE) {
        _brightStyle = style;
        return;
    }
    // setHighlighted may return early or, on a widget that is not bright, leave the style alone,
    // so the style is stored again afterwards.
    setHighlighted(style == BrightStyle::HIGHLIGHT);
    _brightStyle = style;
}

// Disabled wins over highlighted. The highlight flag is kept meanwhile, so a highlighted widget
// that turns bright again goes back to the pressed look. The hook runs even if the state is the
// same as before.
void Widget::applyPressState()
{
    PressState state = PressState::NORMAL;
    if (!_bright)
        state = PressState::DISABLED;
    else if (_highlight)
        state = PressState::PRESSED;
    _pressState = state;
    switch (state) {
    case PressState::NORMAL:
        onPressStateChangedToNormal();
        break;
    case PressState::PRESSED:
        onPressStateChangedToPressed();
        break;
    case PressState::DISABLED:
        onPressStateChangedToDisabled();
        break;
    }
}

// --- size ---------------------------------------------------------------------------------------

void Widget::setContentSize(const Size& size)
{
    if (!acceptFinite("Widget setContentSize", {size.width, size.height}))
        return;
    // The requested size is remembered even while the renderer's size is in use, and takes effect
    // once ignoreContentAdaptWithSize(false) is called.
    _customSize = size;
    updateContentSizeWithRenderer();
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    _ignoreSize = ignore;
    updateContentSizeWithRenderer();
}

// Applies either the renderer's size or the custom one, then lets the subclass rearrange its
// parts. The parent is asked for a layout only on a real change, so a layout that gives a child
// the size it already has does not trigger another pass.
void Widget::updateContentSizeWithRenderer()
{
    const Size before = _contentSize;
    Node::setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
    onSizeChanged();
    if (!_contentSize.equals(before))
        requestParentLayout();
}

void Widget::requestParentLayout()
{
    auto* layout = dynamic_cast<Layout*>(getParent());
    // A layout's own parts (a scroll view's inner container) are not laid out.
    if (!layout || layout->getProtectedChildren().contains(this))
        return;
    layout->requestDoLayout();
    // A scroll view's items sit in its inner container; the view places them.
    auto* view = dynamic_cast<ScrollView*>(layout->getParent());
    if (view && view->getInnerContainer() == layout)
        view->requestDoLayout();
}

void Widget::centreRenderer(Node* renderer) const
{
    renderer->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

void Widget::setSizePercent(const Vec2& percent)
{
    if (!acceptFinite("Widget setSizePercent", {percent.x, percent.y}))
        return;
    _sizePercent = percent;
    // Without a parent there is nothing to take a share of; the stored value is used when the
    // widget enters the scene.
    if (_sizeType == SizeType::PERCENT && getParent())
        updateSizeAndPosition(getParent()->getContentSize());
}

void Widget::setPositionPercent(const Vec2& percent)
{
    if (!acceptFinite("Widget setPositionPercent", {percent.x, percent.y}))
        return;
    _positionPercent = percent;
    if (_positionType == PositionType::PERCENT && getParent())
        updateSizeAndPosition(getParent()->getContentSize());
}

void Widget::updateSizeAndPosition()
{
    updateSizeAndPosition(getParent() ? getParent()->getContentSize() : Size());
}

// Percentages are fractions of the parent's size: with a parent of 400 x 300, (0.5, 0.25) gives
// 200 x 75. When the renderer decides the size, the result is only stored as the custom size.
void Widget::updateSizeAndPosition(const Size& parentSize)
{
    if (!acceptFinite("Widget updateSizeAndPosition", {parentSize.width, parentSize.height}))
        return;
    if (_sizeType == SizeType::PERCENT) {
        const Size size(parentSize.width * _sizePercent.x, parentSize.height * _sizePercent.y);
        if (!_ignoreSize)
            setContentSize(size);
        else
            _customSize = size;
    }
    if (_positionType == PositionType::PERCENT)
        setPosition(Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y));
}

void Widget::onEnter()
{
    // Done before the base call so that children entering there with percentages of their own find
    // this widget's size already settled.
    if (_sizeType == SizeType::PERCENT || _positionType == PositionType::PERCENT)
        updateSizeAndPosition();
    ProtectedNode::onEnter();
}

// The four boundaries are in the parent's space and leave out scale and rotation. At x 100 with
// anchor 0.5 and width 40, left is 80 and right is 120.
float Widget::getLeftBoundary() const
{
    return getPosition().x - getAnchorPoint().x * _contentSize.width;
}

float Widget::getBottomBoundary() const
{
    return getPosition().y - getAnchorPoint().y * _contentSize.height;
}

float Widget::getRightBoundary() const
{
    return getLeftBoundary() + _contentSize.width;
}

float Widget::getTopBoundary() const
{
    return getBottomBoundary() + _contentSize.height;
}

// This is where the anchor point lies in the world, not the centre. A widget without a parent
// returns its own position unchanged.
Vec2 Widget::getWorldPosition() const
{
    const Node* parent = getParent();
    return parent ? parent->convertToWorldSpace(getPosition()) : getPosition();
}

void Widget::setFlippedX(bool flippedX)
{
    _flippedX = flippedX;
    onFlippedChanged();
}

void Widget::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
    onFlippedChanged();
}

// Holds one reference to the parameter in use. Null simply drops the current one, and setting the
// same object again does nothing, not even a layout request.
void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (parameter == _layoutParameter)
        return;
    if (parameter)
        parameter->retain();
    if (_layoutParameter)
        _layoutParameter->release();
    _layoutParameter = parameter;
    requestParentLayout();
}

// --- focus --------------------------------------------------------------------------------------

void Widget::setFocused(bool focus)
{
    // Changes only this widget's flag and the shared pointer. It neither clears the flag of a
    // previous holder nor sends an event; requestFocus does both.
    _focused = focus;
    if (focus)
        g_focusedWidget = this;
    else if (g_focusedWidget == this)
        g_focusedWidget = nullptr;
}

void Widget::requestFocus()
{
    // Nothing happens if the widget already holds the focus or cannot be focused, so listeners see
    // no empty changes.
    if (g_focusedWidget == this || !_focusEnabled)
        return;
    Widget* loser = g_focusedWidget;
    if (loser)
        loser->setFocused(false);
    setFocused(true);
    // A listener may remove either widget: the later ones still hear both.
    NodeEventGuard keepLoser(loser);
    NodeEventGuard keep(this);
    // The event lives on the stack, so listeners may use it only during the dispatch. Its first
    // widget is null when nothing was focused before.
    EventFocus event(loser, this);
    getEventDispatcher()->dispatchEvent(&event);
}

Widget* Widget::getCurrentFocusedWidget() const
{
    return g_focusedWidget;
}

// The search belongs to the enclosing layout, which starts from the given widget or else from this
// one. Outside a layout the current widget is returned, so onDpadKey sees no change and the focus
// stays put.
Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (auto* layout = dynamic_cast<Layout*>(getParent()))
        return layout->findNextFocusedWidget(direction, current ? current : this);
    // Outside a layout there are no neighbours.
    if (current)
        return current;
    return canTakeFocus() ? this : nullptr;
}

bool Widget::canTakeFocus() const
{
    return _focusEnabled && isVisible();
}

Vec2 Widget::getWorldCentre() const
{
    return convertToWorldSpace(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

// Turning navigation on again with the same dispatcher changes nothing, while a different one gets
// a fresh listener. If no director exists yet, only the flag is set, and another call is needed
// once there is one.
void Widget::enableDpadNavigation(bool enable)
{
    g_dpadNavigation = enable;
    EventDispatcher* dispatcher = enable && Director::hasInstance() ? Director::getInstance()->getEventDispatcher() : nullptr;
    if (g_dpadDispatcher == dispatcher)
        return;
    removeDpadListener();
    if (!dispatcher)
        return;
    g_dpadListener = EventListenerKeyboard::create();
    g_dpadListener->retain();
    g_dpadListener->onKeyPressed = [](EventKeyboard::KeyCode key, Event*) { onDpadKey(static_cast<int>(key)); };
    dispatcher->retain();
    g_dpadDispatcher = dispatcher;
    dispatcher->addEventListenerWithFixedPriority(g_dpadListener, 1);
}

void Widget::onDpadKey(int keyCode)
{
    using Key = EventKeyboard::KeyCode;
    // Taken once into a local because requestFocus changes the shared pointer. With nothing
    // focused, keys are ignored, so some widget must be given the focus first.
    Widget* focused = g_focusedWidget;
    if (!g_dpadNavigation || !focused)
        return;
    FocusDirection direction;
    switch (static_cast<Key>(keyCode)) {
    case Key::KEY_LEFT_ARROW:
    case Key::KEY_DPAD_LEFT: direction = FocusDirection::LEFT; break;
    case Key::KEY_RIGHT_ARROW:
    case Key::KEY_DPAD_RIGHT: direction = FocusDirection::RIGHT; break;
    case Key::KEY_UP_ARROW:
    case Key::KEY_DPAD_UP: direction = FocusDirection::UP; break;
    case Key::KEY_DOWN_ARROW:
    case Key::KEY_DPAD_DOWN: direction = FocusDirection::DOWN; break;
    case Key::KEY_ENTER:
    case Key::KEY_KP_ENTER:
    case Key::KEY_DPAD_CENTER:
        // A press as a touch would give it: down, then released inside.
        if (focused->isEnabled()) {
            // Keeps the widget alive between the two calls, since a handler for the press may
            // release it.
            focused->retain();
            focused->pushDownEvent();
            focused->releaseUpEvent();
            focused->release();
        }
        return;
    default:
        return;
    }
    // The focus change runs listeners that may release this widget while it is still in use here.
    focused->retain();
    Widget* next = focused->findNextFocusedWidget(direction, focused);
    if (next && next != focused)
        next->requestFocus();
    focused->release();
}

bool Widget::isDpadNavigationEnabled()
{
    return g_dpadNavigation;
}

// --- touches ------------------------------------------------------------------------------------

void Widget::setTouchEnabled(bool enabled)
{
    // Enabling twice would otherwise replace the listener pointer and lose the reference to the
    // first one, leaving it registered.
    if (enabled == _touchEnabled)
        return;
    _touchEnabled = enabled;
    if (enabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        // The widget keeps its own reference so that it can change the swallow setting later and
        // remove the listener when touches are turned off or the widget dies.
        _touchListener->retain();
        _touchListener->setSwallowTouches(_swallowTouches);
        _touchListener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        _touchListener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        _touchListener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        _touchListener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        getEventDispatcher()->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else if (_touchListener) {
        getEventDispatcher()->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
}

void Widget::setSwallowTouches(bool swallow)
{
    // Remembered even when there is no listener; setTouchEnabled passes it to the one it creates.
    _swallowTouches = swallow;
    if (_touchListener)
        _touchListener->setSwallowTouches(swallow);
}

bool Widget::hitTest(const Vec2& worldPoint) const
{
    const Vec2 local = convertToNodeSpace(worldPoint);
    return Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height).containsPoint(local);
}

// Checks the clipping widgets up the whole parent chain, so a part that is scrolled or cut out of
// view cannot be touched there. Nodes that are not widgets are passed over.
bool Widget::isClippingParentContainsPoint(const Vec2& worldPoint) const
{
    for (const Node* node = getParent(); node; node = node->getParent()) {
        auto* widget = dynamic_cast<const Widget*>(node);
        if (widget && widget->isClippingWidget() && !widget->hitTest(worldPoint))
            return false;
    }
    return true;
}

bool Widget::isAncestorsEnabled() const
{
    for (const Node* node = getParent(); node; node = node->getParent()) {
        auto* widget = dynamic_cast<const Widget*>(node);
        if (widget && !widget->isEnabled())
            return false;
    }
    return true;
}

bool Widget::isAncestorsVisible() const
{
    for (const Node* node = getParent(); node; node = node->getParent())
        if (!node->isVisible())
            return false;
    return true;
}

// Claims the touch only if the widget and its ancestors are enabled and visible and the point is
// inside both the widget and its clipping parents. The press callback is skipped if a parent's
// handler took the widget out of the tree, but the touch is still claimed.
bool Widget::onTouchBegan(Touch* touch, Event*)
{
    _hitted = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible()) {
        _touchBeganPosition = touch->getLocation();
        _hitted = hitTest(_touchBeganPosition);
    }
    if (!_hitted || !isClippingParentContainsPoint(_touchBeganPosition))
        return _hitted = false;
    setHighlighted(true);
    if (propagateTouchEvent(TouchEventType::BEGAN, touch))
        pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*)
{
    _touchMovePosition = touch->getLocation();
    // The highlight follows the finger, and onTouchEnded reads it to tell a click from a cancel.
    // Sliding off and back on before letting go therefore still counts as a click.
    setHighlighted(hitTest(_touchMovePosition));
    if (propagateTouchEvent(TouchEventType::MOVED, touch))
        moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event*)
{
    _touchEndPosition = touch->getLocation();
    const bool stillInTree = propagateTouchEvent(TouchEventType::ENDED, touch);
    // Read after the parents have seen the event, so a parent that clears the highlight turns the
    // release into a cancel. The end position itself is not tested again.
    const bool wasHighlighted = _highlight;
    setHighlighted(false);
    if (!stillInTree)
        return;
    if (wasHighlighted)
        releaseUpEvent();
    else
        cancelUpEvent();
}

void Widget::onTouchCancelled(Touch* touch, Event*)
{
    setHighlighted(false);
    if (propagateTouchEvent(TouchEventType::CANCELED, touch))
        cancelUpEvent();
}

// Passed on up with the widget that was touched as the sender.
void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // Each widget passes the event to its own parent, so it climbs until propagation is off or a
    // parent is not a widget.
    if (!_propagateTouchEvents)
        return;
    if (auto* parent = dynamic_cast<Widget*>(getParent())) {
        NodeEventGuard keepParent(parent);
        parent->interceptTouchEvent(event, sender, touch);
    }
}

// The parents' handlers may remove this widget or the parent itself.
bool Widget::propagateTouchEvent(TouchEventType event, Touch* touch)
{
    // The guard is made before the parents are told, so it can report whether their handlers took
    // this widget out. True means the caller may go on with its own callbacks, and it is also the
    // answer when propagation is off.
    NodeEventGuard guard(this);
    if (!_propagateTouchEvents)
        return true;
    if (auto* parent = dynamic_cast<Widget*>(getParent())) {
        NodeEventGuard keepParent(parent);
        parent->interceptTouchEvent(event, this, touch);
    }
    return !guard.leftTree();
}

// The callbacks may release the widget; it stays alive until they return.
void Widget::pushDownEvent()
{
    retain();
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::BEGAN);
    release();
}

void Widget::moveEvent()
{
    retain();
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::MOVED);
    release();
}

// A widget that a handler took out hears no more of this touch.
void Widget::releaseUpEvent()
{
    const NodeEventGuard guard(this);
    // The order is the subclass's own reaction, then the touch callback, then the click. The tree
    // is checked after each step, so a handler that removes the widget stops the ones after it.
    onReleasedInside();
    if (guard.leftTree())
        return;
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::ENDED);
    if (_clickEventListener && !guard.leftTree())
        _clickEventListener(this);
}

void Widget::cancelUpEvent()
{
    retain();
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::CANCELED);
    release();
}

// --- cloning ------------------------------------------------------------------------------------

Widget* Widget::clone()
{
    Widget* copy = cloneAlone();
    if (!copy)
        return nullptr;
    // From the top down, without recursion: each copy is placed under its
    // parent's copy while it has no children yet, so neither the stack nor
    // what an addition passes down its subtree grows with the depth.
    std::vector<std::pair<Widget*, Widget*>> pending{{this, copy}};
    while (!pending.empty()) {
        auto [model, into] = pending.back();
        pending.pop_back();
        // Children that are not widgets are left out, along with whatever lies under them. One
        // parent's copies are added in a single pass, which keeps the siblings in order.
        for (Node* child : model->getChildren()) {
            auto* widget = dynamic_cast<Widget*>(child);
            if (!widget)
                continue;
            if (Widget* childCopy = widget->cloneAlone()) {
                into->addChild(childCopy);
                pending.emplace_back(widget, childCopy);
            }
        }
    }
    return copy;
}

// Subclasses supply an empty object of their own type through createCloneInstance, then
// copyProperties fills it. Children are left to clone.
Widget* Widget::cloneAlone()
{
    Widget* copy = createCloneInstance();
    if (copy)
        copy->copyProperties(this);
    return copy;
}

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

void Widget::copyProperties(Widget* model)
{
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    // Must follow setEnabled, which overwrites the brightness with the enabled flag.
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setSwallowTouches(model->isSwallowTouches());
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    // Set before setContentSize, which uses this flag to choose between the renderer's size and
    // the custom one.
    _ignoreSize = model->_ignoreSize;
    setContentSize(model->_customSize);
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    setCascadeColorEnabled(model->isCascadeColorEnabled());
    setCascadeOpacityEnabled(model->isCascadeOpacityEnabled());
    setFlippedX(model->_flippedX);
    setFlippedY(model->_flippedY);
    setPropagateTouchEvents(model->_propagateTouchEvents);
    // Assigned directly, with no recalculation: the copy has no parent yet, and onEnter works out
    // the percentages once it has.
    _sizeType = model->_sizeType;
    _sizePercent = model->_sizePercent;
    _positionType = model->_positionType;
    _positionPercent = model->_positionPercent;
    _unifySize = model->_unifySize;
    _focusEnabled = model->_focusEnabled;
    _actionTag = model->_actionTag;
    _callbackName = model->_callbackName;
    _callbackType = model->_callbackType;
    // The copy gets a parameter of its own, so changing one widget's layout settings leaves the
    // other's alone.
    if (model->_layoutParameter)
        setLayoutParameter(model->_layoutParameter->clone());
    // Comes last so that a subclass can build on, or override, the common properties already in
    // place.
    copySpecialProperties(model);
}

} // namespace ui
} // namespace cocos2d
