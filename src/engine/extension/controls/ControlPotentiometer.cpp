/*
 * Turns the circling of a touch into a value held between a minimum and a maximum, and shows it
 * through the fill of a progress timer and the rotation of a thumb. The start of a touch stores
 * its point; every later move adds the angle swept since the stored point and then stores the new
 * one. Dragging and the limit setters both end in setValue, which clamps the value, updates the
 * two children and sends VALUE_CHANGED.
 */
#include "engine/extension/controls/ControlPotentiometer.h"

#include <algorithm>
#include <cmath>

namespace cocos2d {
namespace extension {

namespace {

constexpr float kDegreesPerRadian = 57.29577951f;

} // namespace

ControlPotentiometer* ControlPotentiometer::create(const char* backgroundFile, const char* progressFile,
                                                   const char* thumbFile)
{
    Sprite* progressSprite = Sprite::create(progressFile != nullptr ? progressFile : "");
    // A missing progress sprite gives a null timer, which makes the init below return false.
    ProgressTimer* progress = progressSprite != nullptr ? ProgressTimer::create(progressSprite) : nullptr;
    auto* knob = new (std::nothrow) ControlPotentiometer();
    return autoreleaseIfInitialised(
        knob, knob && knob->initWithTrackSprite_ProgressTimer_ThumbSprite(
                          Sprite::create(backgroundFile != nullptr ? backgroundFile : ""), progress,
                          Sprite::create(thumbFile != nullptr ? thumbFile : "")));
}

ControlPotentiometer::~ControlPotentiometer()
{
    releaseSlot(_trackSprite);
    releaseSlot(_progressTimer);
    releaseSlot(_thumbSprite);
}

bool ControlPotentiometer::initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite,
                                                                         ProgressTimer* progressTimer,
                                                                         Sprite* thumbSprite)
{
    // Control::init() stands last, so it runs only when all three parts are present.
    if (trackSprite == nullptr || progressTimer == nullptr || thumbSprite == nullptr || !Control::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(trackSprite->getContentSize());
    setOwnedChild(_trackSprite, trackSprite, 0);
    trackSprite->setPosition(center());
    setProgressTimer(progressTimer);
    setThumbSprite(thumbSprite);
    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    // Going through setValue, not a plain assignment, brings the timer and thumb to the start
    // position, so both must be in place by now.
    setValue(_minimumValue);
    return true;
}

Vec2 ControlPotentiometer::center() const
{
    const Size size = getContentSize();
    return Vec2(size.width / 2, size.height / 2);
}

void ControlPotentiometer::setThumbSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_thumbSprite, sprite, 2);
    if (sprite != nullptr)
        sprite->setPosition(center());
}

void ControlPotentiometer::setProgressTimer(ProgressTimer* timer)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_progressTimer, timer, 1);
    if (timer != nullptr)
        timer->setPosition(center());
}

void ControlPotentiometer::setValue(float value)
{
    if (!acceptFinite("ControlPotentiometer setValue", {value}))
        return;
    // Out-of-range values stick at the nearer limit. With limits 0 and 10, a value of 12 becomes
    // 10, the timer shows 100 percent and the thumb is turned 360 degrees; a value of 2.5 gives 25
    // percent and 90 degrees.
    _value = std::max(_minimumValue, std::min(value, _maximumValue));
    const float range = _maximumValue - _minimumValue;
    const float percent = range > 0 ? (_value - _minimumValue) / range : 0.0f;
    if (_progressTimer != nullptr)
        _progressTimer->setPercentage(percent * 100.0f);
    if (_thumbSprite != nullptr)
        _thumbSprite->setRotation(percent * 360.0f);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlPotentiometer::setMinimumValue(float value)
{
    if (!acceptFinite("ControlPotentiometer setMinimumValue", {value}))
        return;
    _minimumValue = value;
    // The range must not be empty or reversed, so the other limit gives way: a minimum of 5
    // against a maximum of 1 moves the maximum to 6.
    if (_minimumValue >= _maximumValue)
        _maximumValue = _minimumValue + 1.0f;
    // Clamps the held value into the new range. The fill and rotation are worked out again even if
    // the value stays the same, since its share of the range may have changed.
    setValue(_value);
}

void ControlPotentiometer::setMaximumValue(float value)
{
    if (!acceptFinite("ControlPotentiometer setMaximumValue", {value}))
        return;
    _maximumValue = value;
    if (_maximumValue <= _minimumValue)
        _minimumValue = _maximumValue - 1.0f;
    setValue(_value);
}

void ControlPotentiometer::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite != nullptr)
        _thumbSprite->setOpacity(enabled ? 255 : 128);
}

float ControlPotentiometer::distanceBetweenPointAndPoint(Vec2 point1, Vec2 point2)
{
    return point1.distance(point2);
}

float ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
    Vec2 beginLineA, Vec2 endLineA, Vec2 beginLineB, Vec2 endLineB)
{
    const Vec2 a = endLineA - beginLineA;
    const Vec2 b = endLineB - beginLineB;
    // Passing x before y measures each angle clockwise from straight up, so a clockwise turn is
    // positive. From a point straight above the centre to one straight right of it gives 90 - 0 =
    // 90. The raw difference can lie anywhere from -360 to 360; potentiometerMoved folds it.
    return (std::atan2(a.x, a.y) - std::atan2(b.x, b.y)) * kDegreesPerRadian;
}

bool ControlPotentiometer::isTouchInside(Touch* touch)
{
    if (touch == nullptr)
        return false;
    const float radius = getContentSize().width / 2;
    // Measures from the centre with half the width as radius, so the corners of the box do not
    // count and a point exactly on the rim is outside.
    return distanceBetweenPointAndPoint(center(), getTouchLocation(touch)) < radius;
}

void ControlPotentiometer::potentiometerBegan(Vec2 location)
{
    if (!acceptFinite("ControlPotentiometer potentiometerBegan", {location.x, location.y}))
        return;
    setSelected(true);
    if (_thumbSprite != nullptr)
        _thumbSprite->setColor(Color3B::GRAY);
    _previousLocation = location;
}

void ControlPotentiometer::potentiometerMoved(Vec2 location)
{
    if (!acceptFinite("ControlPotentiometer potentiometerMoved", {location.x, location.y}))
        return;
    // Only the direction from the centre matters here, not the distance. Crossing straight down
    // makes the angle jump: from 170 to -170 the difference is -340, which folds to a turn of 20.
    float angle = angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(center(), location, center(),
                                                                                       _previousLocation);
    // The shorter way round.
    if (angle > 180.0f)
        angle -= 360.0f;
    else if (angle < -180.0f)
        angle += 360.0f;
    // A quarter turn clockwise adds a quarter of the range. Turning past a limit is not saved up,
    // because each move starts from the clamped value, so turning back takes effect at once.
    setValue(_value + angle / 360.0f * (_maximumValue - _minimumValue));
    _previousLocation = location;
}

void ControlPotentiometer::potentiometerEnded(Vec2)
{
    if (_thumbSprite != nullptr)
        _thumbSprite->setColor(Color3B::WHITE);
    setSelected(false);
}

bool ControlPotentiometer::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    potentiometerBegan(getTouchLocation(touch));
    return true;
}

void ControlPotentiometer::onTouchMoved(Touch* touch, Event*)
{
    potentiometerMoved(getTouchLocation(touch));
}

void ControlPotentiometer::onTouchEnded(Touch* touch, Event*)
{
    potentiometerEnded(getTouchLocation(touch));
}

} // namespace extension
} // namespace cocos2d
