#include "engine/ui/UIWidget.h"

#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/Touch.h"

namespace cocos2d {
namespace ui {

Widget* Widget::create()
{
    auto* widget = new Widget();
    return autoreleaseIfInitialised(widget, widget->init());
}

Widget::Widget() = default;

Widget::~Widget()
{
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
    setHighlighted(style == BrightStyle::HIGHLIGHT);
    _brightStyle = style;
}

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
    _customSize = size;
    updateContentSizeWithRenderer();
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    _ignoreSize = ignore;
    updateContentSizeWithRenderer();
}

void Widget::updateContentSizeWithRenderer()
{
    Node::setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
    onSizeChanged();
}

// --- touches ------------------------------------------------------------------------------------

void Widget::setTouchEnabled(bool enabled)
{
    if (enabled == _touchEnabled)
        return;
    _touchEnabled = enabled;
    if (enabled) {
        _touchListener = EventListenerTouchOneByOne::create();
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
    _swallowTouches = swallow;
    if (_touchListener)
        _touchListener->setSwallowTouches(swallow);
}

bool Widget::hitTest(const Vec2& worldPoint) const
{
    const Vec2 local = convertToNodeSpace(worldPoint);
    return Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height).containsPoint(local);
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

bool Widget::onTouchBegan(Touch* touch, Event*)
{
    _hitted = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible()) {
        _touchBeganPosition = touch->getLocation();
        _hitted = hitTest(_touchBeganPosition);
    }
    if (!_hitted)
        return false;
    setHighlighted(true);
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*)
{
    _touchMovePosition = touch->getLocation();
    setHighlighted(hitTest(_touchMovePosition));
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event*)
{
    _touchEndPosition = touch->getLocation();
    const bool wasHighlighted = _highlight;
    setHighlighted(false);
    if (wasHighlighted)
        releaseUpEvent();
    else
        cancelUpEvent();
}

void Widget::onTouchCancelled(Touch*, Event*)
{
    setHighlighted(false);
    cancelUpEvent();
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

void Widget::releaseUpEvent()
{
    retain();
    if (_touchEventCallback)
        _touchEventCallback(this, TouchEventType::ENDED);
    if (_clickEventListener)
        _clickEventListener(this);
    release();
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
    Widget* copy = createCloneInstance();
    if (!copy)
        return nullptr;
    copy->copyProperties(this);
    copy->copyClonedWidgetChildren(this);
    return copy;
}

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    for (Node* child : model->getChildren())
        if (auto* widget = dynamic_cast<Widget*>(child))
            if (Widget* copy = widget->clone())
                addChild(copy);
}

void Widget::copyProperties(Widget* model)
{
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setSwallowTouches(model->isSwallowTouches());
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    _ignoreSize = model->_ignoreSize;
    setContentSize(model->_customSize);
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    copySpecialProperties(model);
}

} // namespace ui
} // namespace cocos2d
