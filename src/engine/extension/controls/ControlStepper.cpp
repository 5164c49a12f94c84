/*
 * Steps a value up or down through two sprites laid side by side, with a repeating step while one
 * is held. A touch picks a part by its x position and starts the repeat timer; update then steps
 * that part, and lifting the touch inside adds one more step. Every value change passes through
 * setValueWithSendingEvent, which clamps or wraps the value and refreshes the layout. The picked
 * part is shared between the touch handlers and the timer, and is cleared when the touch ends, is
 * cancelled or leaves the control.
 */
#include "engine/extension/controls/ControlStepper.h"

#include <algorithm>

#include "engine/base/FiniteValue.h"

namespace cocos2d {
namespace extension {

namespace {

const Color3B kPressedColor(167, 167, 167);
const Color3B kLabelColorEnabled(55, 55, 55);
const Color3B kLabelColorDisabled(147, 147, 147);

} // namespace

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite)
{
    auto* stepper = new (std::nothrow) ControlStepper();
    return autoreleaseIfInitialised(
        stepper,
        stepper && stepper->initWithMinusSpriteAndPlusSprite(minusSprite, plusSprite));
}

ControlStepper::~ControlStepper()
{
    releaseSlot(_minusSprite);
    releaseSlot(_plusSprite);
    releaseSlot(_minusLabel);
    releaseSlot(_plusLabel);
}

bool ControlStepper::initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite)
{
    if (minusSprite == nullptr || plusSprite == nullptr || !Control::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Each of these setters calls needsLayout, which does nothing until both sprites are there.
    setMinusSprite(minusSprite);
    setPlusSprite(plusSprite);
    setMinusLabel(Label::createWithSystemFont("-", "", 40));
    setPlusLabel(Label::createWithSystemFont("+", "", 40));
    // Assigned directly so that initialising sends no VALUE_CHANGED; the layout call afterwards
    // colours the labels for a value at its minimum.
    _value = _minimumValue = 0.0;
    _maximumValue = 100.0;
    _stepValue = 1.0;
    needsLayout();
    return true;
}

void ControlStepper::setMinusSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_minusSprite, sprite, 0);
    needsLayout();
}

void ControlStepper::setPlusSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_plusSprite, sprite, 0);
    needsLayout();
}

void ControlStepper::setMinusLabel(Label* label)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_minusLabel, label, 1);
    needsLayout();
}

void ControlStepper::setPlusLabel(Label* label)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_plusLabel, label, 1);
    needsLayout();
}

void ControlStepper::needsLayout()
{
    if (_minusSprite == nullptr || _plusSprite == nullptr)
        return;
    const Size minus = _minusSprite->getContentSize();
    const Size plus = _plusSprite->getContentSize();
    const float height = std::max(minus.height, plus.height);
    // The control's size follows its parts. A 40 by 30 minus and a 60 by 50 plus give 100 by 50,
    // with centres at (20, 25) and (70, 25).
    setContentSize(Size(minus.width + plus.width, height));
    const Vec2 minusCenter(minus.width / 2, height / 2);
    const Vec2 plusCenter(minus.width + plus.width / 2, height / 2);
    _minusSprite->setPosition(minusCenter);
    _plusSprite->setPosition(plusCenter);
    if (_minusLabel != nullptr) {
        _minusLabel->setPosition(minusCenter);
        // The label is dimmed when a step that way would have no effect. A wrapping stepper has no
        // such end, so both its labels stay dark.
        _minusLabel->setColor(!_wraps && _value <= _minimumValue ? kLabelColorDisabled : kLabelColorEnabled);
    }
    if (_plusLabel != nullptr) {
        _plusLabel->setPosition(plusCenter);
        _plusLabel->setColor(!_wraps && _value >= _maximumValue ? kLabelColorDisabled : kLabelColorEnabled);
    }
}

void ControlStepper::setMinimumValue(double minimum)
{
    if (!acceptFinite("ControlStepper setMinimumValue", {minimum}))
        return;
    _minimumValue = minimum;
    // Keeps the range from being empty: a minimum of 100 against a maximum of 100 moves the
    // maximum to 101.
    if (_minimumValue >= _maximumValue)
        _maximumValue = _minimumValue + 1.0;
    setValue(_value);
}

void ControlStepper::setMaximumValue(double maximum)
{
    if (!acceptFinite("ControlStepper setMaximumValue", {maximum}))
        return;
    _maximumValue = maximum;
    if (_maximumValue <= _minimumValue)
        _minimumValue = _maximumValue - 1.0;
    setValue(_value);
}

void ControlStepper::setStepValue(double step)
{
    // The step has to stay positive, since the part pressed decides the direction; a rejected step
    // leaves the old one in place.
    if (acceptAboveZero("ControlStepper setStepValue", step, _stepValue))
        _stepValue = step;
}

void ControlStepper::setValueWithSendingEvent(double value, bool send)
{
    if (!acceptFinite("ControlStepper setValue", {value}))
        return;
    if (value < _minimumValue)
        value = _wraps ? _maximumValue : _minimumValue;
    else if (value > _maximumValue)
        value = _wraps ? _minimumValue : _maximumValue;
    _value = value;
    needsLayout();
    if (send)
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlStepper::updateLayoutUsingTouchLocation(Vec2 location)
{
    if (!acceptFinite("ControlStepper updateLayoutUsingTouchLocation", {location.x, location.y}))
        return;
    // Clears the earlier pick first, so at most one part is pressed as the touch slides from one
    // to the other.
    releaseParts();
    if (_minusSprite == nullptr || _plusSprite == nullptr)
        return; // made with new and never given its parts: nothing to press
    const float minusWidth = _minusSprite->getContentSize().width;
    // The split lies at the minus sprite's width: with 40, an x of 39 is minus and 40 is plus. A
    // part that cannot step any further is not picked, so it neither darkens nor steps.
    if (location.x < minusWidth && (_wraps || _value > _minimumValue)) {
        _touchedPart = Part::MINUS;
        _minusSprite->setColor(kPressedColor);
    } else if (location.x >= minusWidth && (_wraps || _value < _maximumValue)) {
        _touchedPart = Part::PLUS;
        _plusSprite->setColor(kPressedColor);
    }
}

void ControlStepper::releaseParts()
{
    _touchedPart = Part::NONE;
    if (_minusSprite != nullptr)
        _minusSprite->setColor(Color3B::WHITE);
    if (_plusSprite != nullptr)
        _plusSprite->setColor(Color3B::WHITE);
}

void ControlStepper::stepTouchedPart()
{
    // Repeated steps report VALUE_CHANGED only when _continuous is set; the step in onTouchEnded
    // reports it regardless.
    if (_touchedPart == Part::MINUS)
        setValueWithSendingEvent(_value - _stepValue, _continuous);
    else if (_touchedPart == Part::PLUS)
        setValueWithSendingEvent(_value + _stepValue, _continuous);
}

void ControlStepper::startAutorepeat()
{
    _repeating = true;
    // Both timers restart so that each press waits the full delay again.
    _heldFor = _sinceStep = 0.0f;
    scheduleUpdate();
}

void ControlStepper::stopAutorepeat()
{
    _repeating = false;
    unscheduleUpdate();
}

void ControlStepper::update(float dt)
{
    if (!_repeating)
        return;
    _heldFor += dt;
    if (_heldFor < kAutorepeatDelay)
        return;
    // Counting starts in the same update that reaches the delay. With updates of 0.04 seconds, the
    // delay is reached at 0.52 and the first repeat comes at 0.6.
    _sinceStep += dt;
    if (_sinceStep >= kAutorepeatInterval) {
        // Restarts from zero instead of carrying the remainder, so one update makes at most one
        // step, however long it took.
        _sinceStep = 0.0f;
        stepTouchedPart();
    }
}

bool ControlStepper::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    updateLayoutUsingTouchLocation(getTouchLocation(touch));
    if (_autorepeat)
        startAutorepeat();
    return true;
}

void ControlStepper::onTouchMoved(Touch* touch, Event*)
{
    if (isTouchInside(touch)) {
        updateLayoutUsingTouchLocation(getTouchLocation(touch));
        return;
    }
    // Leaving the control ends the repeat for this touch. Sliding back in picks a part again, but
    // only onTouchBegan starts the timer.
    releaseParts();
    stopAutorepeat();
}

void ControlStepper::onTouchEnded(Touch* touch, Event*)
{
    stopAutorepeat();
    if (isTouchInside(touch)) {
        const float minusWidth = _minusSprite != nullptr ? _minusSprite->getContentSize().width : 0.0f;
        const double step = getTouchLocation(touch).x < minusWidth ? -_stepValue : _stepValue;
        // With no part picked, as when pressing minus at the minimum, lifting the touch changes
        // nothing and sends no event.
        if (_touchedPart != Part::NONE)
            setValue(_value + step);
    }
    // Has to come after the step above, because it clears _touchedPart.
    releaseParts();
}

void ControlStepper::onTouchCancelled(Touch*, Event*)
{
    stopAutorepeat();
    releaseParts();
}

} // namespace extension
} // namespace cocos2d
