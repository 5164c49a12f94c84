/*
 * Provides the hue ring, the saturation-and-brightness square, and the sprite and colour helpers
 * they share with the combined picker. In both pickers a touch goes through getTouchLocation to
 * pickAt, which turns the point into clamped values, moves the slider and leads to VALUE_CHANGED.
 * The parts are created before the first slider placement, because that placement reads the
 * content size taken from the background.
 */
#include "engine/extension/controls/ControlPickers.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {
namespace extension {

namespace {

constexpr float kPi = 3.14159265f;

float clamp01(float value)
{
    return std::max(0.0f, std::min(value, 1.0f));
}

template <typename T>
T* makePicker(Node* target, Vec2 pos)
{
    auto* picker = new (std::nothrow) T();
    return autoreleaseIfInitialised(picker, picker && picker->initWithTargetAndPos(target, pos));
}

void placeInTarget(Node* picker, Node* target, Vec2 pos)
{
    picker->setAnchorPoint(Vec2::ZERO);
    picker->setPosition(pos);
    // With no target the picker stays without a parent, and whoever created it adds it.
    if (target != nullptr && picker->getParent() == nullptr)
        target->addChild(picker);
}

} // namespace

Sprite* controlSprite(const std::string& frameName, const Size& fallback)
{
    if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName))
        return Sprite::createWithSpriteFrame(frame);
    // Without the named frame a plain sprite of the fallback size stands in, so layouts that
    // depend on its size still work.
    Sprite* sprite = Sprite::create();
    if (sprite != nullptr)
        sprite->setTextureRect(Rect(0, 0, fallback.width, fallback.height));
    return sprite;
}

Color3B colourFromHSV(float hue, float saturation, float value)
{
    // Degrees become a position on six sectors of 60. Negative hues count as 0, and 360 wraps
    // round to 0, so the sector stays between 0 and 5.
    hue = std::fmod(std::max(hue, 0.0f), 360.0f) / 60.0f;
    const int sector = static_cast<int>(hue);
    const float f = hue - sector;
    const float p = value * (1 - saturation);
    const float q = value * (1 - saturation * f);
    const float t = value * (1 - saturation * (1 - f));
    // These starting values are the result for sector 0. For hue 90 at full saturation and value,
    // the sector is 1, f and q are 0.5 and p is 0, which gives (128, 255, 0).
    float r = value, g = t, b = p;
    switch (sector) {
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    case 5: r = value, g = p, b = q; break;
    default: break;
    }
    auto byte = [](float c) { return static_cast<unsigned char>(std::lround(clamp01(c) * 255.0f)); };
    return Color3B(byte(r), byte(g), byte(b));
}

ControlHuePicker* ControlHuePicker::create(Node* target, Vec2 pos)
{
    return makePicker<ControlHuePicker>(target, pos);
}

ControlHuePicker::~ControlHuePicker()
{
    releaseSlot(_background);
    releaseSlot(_slider);
}

bool ControlHuePicker::initWithTargetAndPos(Node* target, Vec2 pos)
{
    if (!acceptFinite("ControlHuePicker create", {pos.x, pos.y}) || !Control::init())
        return false;
    // The background sets the content size that setHuePercentage needs below to place the slider.
    setBackground(controlSprite("huePickerBackground.png", Size(110, 110)));
    setSlider(controlSprite("colourPicker.png", Size(8, 8)));
    if (_background == nullptr || _slider == nullptr)
        return false;
    _startPos = pos;
    placeInTarget(this, target, pos);
    setHuePercentage(0.0f);
    return true;
}

void ControlHuePicker::setBackground(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_background, sprite, 0);
    if (sprite == nullptr)
        return;
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(Vec2::ZERO);
    setContentSize(sprite->getContentSize());
}

void ControlHuePicker::setSlider(Sprite* sprite)
{
    setOwnedChild(_slider, sprite, 1);
}

void ControlHuePicker::setHuePercentage(float percentage)
{
    if (!acceptFinite("ControlHuePicker setHuePercentage", {percentage}))
        return;
    // The argument is a fraction from 0 to 1, not a number out of 100: 0.25 means a hue of 90.
    _huePercentage = clamp01(percentage);
    _hue = _huePercentage * 360.0f;
    if (_slider == nullptr)
        return;
    const Size size = getContentSize();
    // On a ring of 110 by 110 the radius is 44, so a fraction of 0 puts the slider at (99, 55) and
    // 0.25 puts it at about (55, 99).
    const float radius = std::min(size.width, size.height) * 0.4f;
    const float angle = _huePercentage * 2 * kPi;
    _slider->setPosition(Vec2(size.width / 2 + radius * std::cos(angle), size.height / 2 + radius * std::sin(angle)));
}

void ControlHuePicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider != nullptr)
        _slider->setOpacity(enabled ? 255 : 128);
}

void ControlHuePicker::pickAt(Vec2 location)
{
    const Size size = getContentSize();
    // Only the direction from the centre counts, not the distance. atan2 gives negative angles
    // below the centre, so a full turn is added: straight down becomes three quarters of a turn,
    // hue 270.
    float angle = std::atan2(location.y - size.height / 2, location.x - size.width / 2);
    if (angle < 0)
        angle += 2 * kPi;
    setHuePercentage(angle / (2 * kPi));
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlHuePicker::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    pickAt(getTouchLocation(touch));
    return true;
}

void ControlHuePicker::onTouchMoved(Touch* touch, Event*)
{
    // There is no inside test, so a drag that leaves the ring keeps turning the hue.
    pickAt(getTouchLocation(touch));
}

ControlSaturationBrightnessPicker* ControlSaturationBrightnessPicker::create(Node* target, Vec2 pos)
{
    return makePicker<ControlSaturationBrightnessPicker>(target, pos);
}

ControlSaturationBrightnessPicker::~ControlSaturationBrightnessPicker()
{
    releaseSlot(_background);
    releaseSlot(_overlay);
    releaseSlot(_shadow);
    releaseSlot(_slider);
}

bool ControlSaturationBrightnessPicker::initWithTargetAndPos(Node* target, Vec2 pos)
{
    if (!acceptFinite("ControlSaturationBrightnessPicker create", {pos.x, pos.y}) || !Control::init())
        return false;
    const Size square(80, 80);
    // The z-orders stack the tinted background, the overlay, the shadow and the slider, from back
    // to front.
    setOwnedChild(_background, controlSprite("colourPickerBackground.png", square), 0);
    setOwnedChild(_overlay, controlSprite("colourPickerOverlay.png", square), 1);
    setOwnedChild(_shadow, controlSprite("colourPickerShadow.png", square), 2);
    setOwnedChild(_slider, controlSprite("colourPicker.png", Size(8, 8)), 3);
    // pickAt uses the slider without a null check and relies on this test.
    if (_background == nullptr || _overlay == nullptr || _shadow == nullptr || _slider == nullptr)
        return false;
    setContentSize(_background->getContentSize());
    for (Sprite* sprite : {_background, _overlay, _shadow}) {
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2::ZERO);
    }
    _startPos = pos;
    placeInTarget(this, target, pos);
    // Starts at zero saturation and brightness. This pickAt sends no event itself; the touch
    // handlers do that.
    pickAt(Vec2::ZERO);
    return true;
}

void ControlSaturationBrightnessPicker::updateWithHue(float hue)
{
    // Tints with the pure hue at full saturation and value, so 240 gives (0, 0, 255). The picked
    // saturation and brightness stay as they are.
    if (_background != nullptr)
        _background->setColor(colourFromHSV(hue, 1.0f, 1.0f));
}

void ControlSaturationBrightnessPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider != nullptr)
        _slider->setOpacity(enabled ? 255 : 128);
}

void ControlSaturationBrightnessPicker::pickAt(Vec2 location)
{
    const Size size = getContentSize();
    // Saturation grows to the right and brightness upwards. On a square of 80 by 80, a touch at
    // (60, 100) gives 0.75 and, clamped, 1, with the slider at (60, 80). A side of zero gives 0
    // instead of a division by zero.
    _saturation = size.width > 0 ? clamp01(location.x / size.width) : 0.0f;
    _brightness = size.height > 0 ? clamp01(location.y / size.height) : 0.0f;
    _slider->setPosition(Vec2(_saturation * size.width, _brightness * size.height));
}

bool ControlSaturationBrightnessPicker::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    pickAt(getTouchLocation(touch));
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
    return true;
}

void ControlSaturationBrightnessPicker::onTouchMoved(Touch* touch, Event*)
{
    // A drag may leave the square: pickAt clamps each axis, so the slider follows along the edge.
    pickAt(getTouchLocation(touch));
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

} // namespace extension
} // namespace cocos2d
