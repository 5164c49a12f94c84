/*
 * Shows an on/off state as a thumb at one of two ends, and changes it by tap or drag. A touch
 * first counts as a tap and becomes a drag once it has moved far enough; from then on the thumb
 * follows it. While dragging, only the picture changes: _on is written when the touch ends,
 * through setOn, which also sends VALUE_CHANGED. placeThumb is shared by the drag and the resting
 * layout, so both show the same sprites for the same thumb position.
 */
#include "engine/extension/controls/ControlSwitch.h"

#include <algorithm>
#include <cmath>

namespace cocos2d {
namespace extension {

namespace {

// How far (points) a touch moves before it counts as a drag, not a tap.
constexpr float kMoveThreshold = 4.0f;

} // namespace

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite)
{
    return create(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                     Label* onLabel, Label* offLabel)
{
    auto* control = new (std::nothrow) ControlSwitch();
    return autoreleaseIfInitialised(
        control,
        control && control->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel));
}

ControlSwitch::~ControlSwitch()
{
    releaseSlot(_maskSprite);
    releaseSlot(_onSprite);
    releaseSlot(_offSprite);
    releaseSlot(_thumbSprite);
    releaseSlot(_onLabel);
    releaseSlot(_offLabel);
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite)
{
    return initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                       Label* onLabel, Label* offLabel)
{
    if (maskSprite == nullptr || onSprite == nullptr || offSprite == nullptr || thumbSprite == nullptr ||
        !Control::init())
        return false;
    setOwnedChild(_maskSprite, maskSprite, 0);
    setOwnedChild(_onSprite, onSprite, 1);
    setOwnedChild(_offSprite, offSprite, 1);
    // The labels are optional and may be null, which is why placeThumb checks them but not the
    // sprites.
    setOwnedChild(_onLabel, onLabel, 2);
    setOwnedChild(_offLabel, offLabel, 2);
    setOwnedChild(_thumbSprite, thumbSprite, 3);
    // The mask only gives the switch its size.
    maskSprite->setVisible(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The size must be known before needsLayout, which works out the thumb and label positions
    // from it.
    setContentSize(maskSprite->getContentSize());
    const Size size = getContentSize();
    for (Node* node : {static_cast<Node*>(maskSprite), static_cast<Node*>(onSprite), static_cast<Node*>(offSprite)})
        node->setPosition(Vec2(size.width / 2, size.height / 2));
    // A new switch starts on, and is laid out without sending VALUE_CHANGED.
    _on = true;
    needsLayout();
    return true;
}

void ControlSwitch::setOn(bool isOn)
{
    setOn(isOn, false);
}

void ControlSwitch::setOn(bool isOn, bool)
{
    _on = isOn;
    needsLayout();
    // Sent on every call, even when the state stays the same.
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSwitch::placeThumb(float x)
{
    const Size size = getContentSize();
    const float half = _thumbSprite->getContentSize().width / 2;
    // Keeps the whole thumb inside. In a 100 wide switch with a 40 wide thumb, x stays within
    // 20..80, so the 100 and 0 that needsLayout asks for become 80 and 20.
    x = std::max(half, std::min(x, size.width - half));
    _thumbSprite->setPosition(Vec2(x, size.height / 2));
    const bool onSide = x >= size.width / 2;
    _onSprite->setVisible(onSide);
    _offSprite->setVisible(!onSide);
    const float quarter = size.width / 4;
    if (_onLabel != nullptr) {
        _onLabel->setVisible(onSide);
        // Each label sits in the half that the thumb leaves free: at width 100 the on label is at
        // 25 while the thumb is on the right, and the off label at 75.
        _onLabel->setPosition(Vec2(quarter, size.height / 2));
    }
    if (_offLabel != nullptr) {
        _offLabel->setVisible(!onSide);
        _offLabel->setPosition(Vec2(3 * quarter, size.height / 2));
    }
}

void ControlSwitch::needsLayout()
{
    if (_thumbSprite != nullptr)
        placeThumb(_on ? getContentSize().width : 0.0f);
}

Vec2 ControlSwitch::locationFromTouch(Touch* touch)
{
    return getTouchLocation(touch);
}

bool ControlSwitch::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    _moved = false;
    _touchStartX = locationFromTouch(touch).x;
    _thumbSprite->setColor(Color3B::GRAY);
    return true;
}

void ControlSwitch::onTouchMoved(Touch* touch, Event*)
{
    const float x = locationFromTouch(touch).x;
    // Once set, _moved lasts for the rest of the touch, so dragging out and back is still a drag.
    // From a start of 50, reaching 54 is a tap and 55 a drag.
    if (std::fabs(x - _touchStartX) > kMoveThreshold)
        _moved = true;
    if (_moved)
        placeThumb(x);
}

void ControlSwitch::onTouchEnded(Touch* touch, Event*)
{
    _thumbSprite->setColor(Color3B::WHITE);
    // A drag settles on the side where the thumb is, using the same midpoint test as placeThumb,
    // so the state matches the sprite shown. A tap flips the state wherever it lands.
    if (_moved)
        setOn(_thumbSprite->getPosition().x >= getContentSize().width / 2, true);
    else
        setOn(!_on, true);
}

void ControlSwitch::onTouchCancelled(Touch* touch, Event*)
{
    _thumbSprite->setColor(Color3B::WHITE);
    // _on was not touched by the drag, so laying out again returns the thumb to its earlier end
    // without an event.
    needsLayout();
}

} // namespace extension
} // namespace cocos2d
