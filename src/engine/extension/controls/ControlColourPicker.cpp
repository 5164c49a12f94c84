/*
 * Joins a hue picker and a saturation-and-brightness picker into one control with one colour. Each
 * child reports VALUE_CHANGED to a handler here, which copies the child's values, recomputes the
 * colour and then sends this control's own VALUE_CHANGED. The children take the touches
 * themselves. They hold callbacks to this object, registered with it as owner, so those are taken
 * back whenever a child is replaced or this control goes.
 */
#include "engine/extension/controls/ControlColourPicker.h"

namespace cocos2d {
namespace extension {

ControlColourPicker* ControlColourPicker::create()
{
    auto* picker = new (std::nothrow) ControlColourPicker();
    return autoreleaseIfInitialised(picker, picker && picker->init());
}

ControlColourPicker::~ControlColourPicker()
{
    releaseSlot(_background);
    // A picker the game keeps on its own no longer calls back into this one.
    if (_huePicker != nullptr)
        _huePicker->removeTargetsOf(this);
    if (_colourPicker != nullptr)
        _colourPicker->removeTargetsOf(this);
    releaseSlot(_huePicker);
    releaseSlot(_colourPicker);
}

bool ControlColourPicker::init()
{
    if (!Control::init())
        return false;
    setBackground(controlSprite("menuColourPanelBackground.png", Size(150, 150)));
    if (_background == nullptr)
        return false;
    // The size comes from the background, so it must be set first; on a 150 by 150 panel the ring
    // is placed at (20, 20) and the square at (35, 35).
    setContentSize(_background->getContentSize());
    const Size size = getContentSize();
    // No target is passed, so the picker arrives without a parent and setOwnedChild adds it here
    // at its own z-order.
    setHuePicker(ControlHuePicker::create(nullptr, Vec2((size.width - 110) / 2, (size.height - 110) / 2)));
    setcolourPicker(ControlSaturationBrightnessPicker::create(nullptr, Vec2((size.width - 80) / 2, (size.height - 80) / 2)));
    if (_huePicker == nullptr || _colourPicker == nullptr)
        return false;
    updateColour();
    return true;
}

void ControlColourPicker::setBackground(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_background, sprite, 0);
    if (sprite != nullptr) {
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2::ZERO);
    }
}

void ControlColourPicker::setHuePicker(ControlHuePicker* picker)
{
    const NodeEventGuard keep(this);
    // Done even when the same picker is set again, so it never ends up with two handlers calling
    // this control.
    if (_huePicker != nullptr)
        _huePicker->removeTargetsOf(this);
    setOwnedChild(_huePicker, picker, 1);
    if (_huePicker != nullptr)
        _huePicker->addTargetWithActionForControlEvents(
            [this](Ref* sender, EventType event) { hueSliderValueChanged(sender, event); },
            static_cast<int>(EventType::VALUE_CHANGED), this);
}

void ControlColourPicker::setcolourPicker(ControlSaturationBrightnessPicker* picker)
{
    const NodeEventGuard keep(this);
    if (_colourPicker != nullptr)
        _colourPicker->removeTargetsOf(this);
    setOwnedChild(_colourPicker, picker, 2);
    if (_colourPicker != nullptr)
        _colourPicker->addTargetWithActionForControlEvents(
            [this](Ref* sender, EventType event) { colourSliderValueChanged(sender, event); },
            static_cast<int>(EventType::VALUE_CHANGED), this);
}

void ControlColourPicker::hueSliderValueChanged(Ref*, EventType)
{
    if (_huePicker != nullptr)
        _hue = _huePicker->getHue();
    // The square is tinted and the colour recomputed before the event goes out, so listeners read
    // the new values.
    if (_colourPicker != nullptr)
        _colourPicker->updateWithHue(_hue);
    updateColour();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlColourPicker::colourSliderValueChanged(Ref*, EventType)
{
    if (_colourPicker != nullptr) {
        _saturation = _colourPicker->getSaturation();
        _brightness = _colourPicker->getBrightness();
    }
    updateColour();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlColourPicker::updateColour()
{
    // Writes the inherited field directly, without going through setColor.
    _realColor = colourFromHSV(_hue, _saturation, _brightness);
}

void ControlColourPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    // Passed on because the children receive touches on their own.
    if (_huePicker != nullptr)
        _huePicker->setEnabled(enabled);
    if (_colourPicker != nullptr)
        _colourPicker->setEnabled(enabled);
}

} // namespace extension
} // namespace cocos2d
