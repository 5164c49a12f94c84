/*
 * Maps a touch along a horizontal track to a value and draws that value as a thumb position and a
 * cropped progress sprite. The create overloads all lead to the four-sprite initWithSprites, which
 * fills the sprite slots and sets the range to 0..1. During a touch, the point is held within the
 * track, turned into a value and given to setValue, which clamps it, calls needsLayout and sends
 * VALUE_CHANGED. The thumb's position is derived from the value, and the end of a touch reads the
 * value back from it.
 */
#include "engine/extension/controls/ControlSlider.h"

#include <algorithm>

#include "engine/base/FiniteValue.h"

namespace cocos2d {
namespace extension {

namespace {

template <typename... Args>
ControlSlider* makeSlider(Args... args)
{
    auto* slider = new (std::nothrow) ControlSlider();
    return autoreleaseIfInitialised(slider, slider && slider->initWithSprites(args...));
}

} // namespace

ControlSlider* ControlSlider::create(const char* bgFile, const char* progressFile, const char* thumbFile)
{
    return makeSlider(Sprite::create(bgFile), Sprite::create(progressFile), Sprite::create(thumbFile));
}

ControlSlider* ControlSlider::create(const char* bgFile, const char* progressFile, const char* thumbFile,
                                     const char* selectedThumbFile)
{
    return makeSlider(Sprite::create(bgFile), Sprite::create(progressFile), Sprite::create(thumbFile),
                      Sprite::create(selectedThumbFile));
}

ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    return makeSlider(backgroundSprite, progressSprite, thumbSprite);
}

ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                     Sprite* selectedThumbSprite)
{
    return makeSlider(backgroundSprite, progressSprite, thumbSprite, selectedThumbSprite);
}

ControlSlider::~ControlSlider()
{
    releaseSlot(_backgroundSprite);
    releaseSlot(_progressSprite);
    releaseSlot(_thumbSprite);
    releaseSlot(_selectedThumbSprite);
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    // Checked here because the thumb is read on the next step, before the four-sprite form makes
    // its own checks.
    if (thumbSprite == nullptr)
        return false;
    // Shares the thumb's texture and rectangle, so the pressed thumb has the same shape and
    // differs only by its grey tint.
    Sprite* selected = Sprite::createWithTexture(thumbSprite->getTexture(), thumbSprite->getTextureRect());
    if (selected == nullptr)
        return false;
    selected->setColor(Color3B::GRAY);
    return initWithSprites(backgroundSprite, progressSprite, thumbSprite, selected);
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                    Sprite* selectedThumbSprite)
{
    if (backgroundSprite == nullptr || progressSprite == nullptr || thumbSprite == nullptr ||
        selectedThumbSprite == nullptr || !Control::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setBackgroundSprite(backgroundSprite);
    setProgressSprite(progressSprite);
    setThumbSprite(thumbSprite);
    setSelectedThumbSprite(selectedThumbSprite);
    // Set directly and followed by needsLayout, not setValue, so that initialising sends no
    // VALUE_CHANGED.
    _value = _minimumValue = _minimumAllowedValue = 0.0f;
    _maximumValue = _maximumAllowedValue = 1.0f;
    needsLayout();
    return true;
}

void ControlSlider::setBackgroundSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_backgroundSprite, sprite, 0);
    if (sprite == nullptr)
        return;
    const Size size = sprite->getContentSize();
    // The background defines the control's size, and with it the track width that needsLayout and
    // valueForLocation use.
    setContentSize(size);
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    sprite->setPosition(Vec2(size.width / 2, size.height / 2));
}

void ControlSlider::setProgressSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_progressSprite, sprite, 1);
    if (sprite == nullptr)
        return;
    // Keeps the uncropped rectangle as the base for each later crop. It has to be read before
    // needsLayout cuts the sprite, or the full width would be lost.
    _progressRect = sprite->getTextureRect();
    // Anchored on the left so that the bar's left end stays put while its width changes.
    sprite->setAnchorPoint(Vec2(0.0f, 0.5f));
}

void ControlSlider::setThumbSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_thumbSprite, sprite, 2);
    if (sprite != nullptr)
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
}

void ControlSlider::setSelectedThumbSprite(Sprite* sprite)
{
    const NodeEventGuard keep(this);
    setOwnedChild(_selectedThumbSprite, sprite, 2);
    if (sprite != nullptr) {
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        // Hidden until onTouchBegan swaps it with the normal thumb.
        sprite->setVisible(false);
    }
}

void ControlSlider::setValue(float value)
{
    if (!acceptFinite("ControlSlider setValue", {value}))
        return;
    // The allowed limits apply first, then the full range. With a range of 0..10 and allowed
    // limits of 2..8, a value of 9 becomes 8; with allowed limits of 0..20, a value of 15 still
    // ends at 10.
    value = std::max(_minimumAllowedValue, std::min(value, _maximumAllowedValue));
    _value = std::max(_minimumValue, std::min(value, _maximumValue));
    needsLayout();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSlider::setMinimumValue(float value)
{
    if (!acceptFinite("ControlSlider setMinimumValue", {value}))
        return;
    // Also resets the allowed minimum, so a narrower one set earlier has to be set again after
    // this call.
    _minimumValue = _minimumAllowedValue = value;
    // Keeps the maximum above the minimum: a minimum of 3 against a maximum of 1 moves the maximum
    // to 4.
    if (_minimumValue >= _maximumValue)
        _maximumValue = _maximumAllowedValue = _minimumValue + 1.0f;
    setValue(_value);
}

void ControlSlider::setMaximumValue(float value)
{
    if (!acceptFinite("ControlSlider setMaximumValue", {value}))
        return;
    _maximumValue = _maximumAllowedValue = value;
    if (_maximumValue <= _minimumValue)
        _minimumValue = _minimumAllowedValue = _maximumValue - 1.0f;
    setValue(_value);
}

void ControlSlider::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite != nullptr)
        _thumbSprite->setOpacity(enabled ? 255 : 128);
}

void ControlSlider::needsLayout()
{
    if (_backgroundSprite == nullptr || _progressSprite == nullptr || _thumbSprite == nullptr)
        return;
    const float range = _maximumValue - _minimumValue;
    const float percent = range > 0 ? (_value - _minimumValue) / range : 0.0f;
    const Size size = getContentSize();
    // For a 200 wide background, a 180 wide progress rectangle and a value of 0.25 in 0..1, the
    // thumb lands at x 50, the progress is cut to 45 and its left end sits at 10.
    const Vec2 thumb(percent * size.width, size.height / 2);
    _thumbSprite->setPosition(thumb);
    // Kept at the same point as the normal thumb, so swapping the two during a touch causes no
    // jump.
    if (_selectedThumbSprite != nullptr)
        _selectedThumbSprite->setPosition(thumb);
    Rect shown = _progressRect;
    shown.size.width = _progressRect.size.width * percent;
    _progressSprite->setTextureRect(shown);
    // Centres the full-width bar on the background; using the cropped width here would make the
    // left end drift with the value.
    _progressSprite->setPosition(Vec2((size.width - _progressRect.size.width) / 2, size.height / 2));
}

Vec2 ControlSlider::locationFromTouch(Touch* touch)
{
    Vec2 location = getTouchLocation(touch);
    // Dragging beyond either end of the track therefore gives that end's value.
    location.x = std::max(0.0f, std::min(location.x, getContentSize().width));
    return location;
}

float ControlSlider::valueForLocation(const Vec2& location) const
{
    const float width = getContentSize().width;
    // A track without width has no usable position, so the minimum is returned instead of dividing
    // by zero.
    const float percent = width > 0 ? location.x / width : 0.0f;
    return _minimumValue + percent * (_maximumValue - _minimumValue);
}

bool ControlSlider::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    setSelected(true);
    _thumbSprite->setVisible(false);
    _selectedThumbSprite->setVisible(true);
    // The thumb goes to the touched point at once; a touch need not start on the thumb.
    setValue(valueForLocation(locationFromTouch(touch)));
    return true;
}

void ControlSlider::onTouchMoved(Touch* touch, Event*)
{
    setValue(valueForLocation(locationFromTouch(touch)));
}

void ControlSlider::onTouchEnded(Touch* touch, Event*)
{
    _thumbSprite->setVisible(true);
    _selectedThumbSprite->setVisible(false);
    setSelected(false);
    // Reads the thumb, not the touch: needsLayout last put it at the clamped value, so the result
    // stays there. This sends a closing VALUE_CHANGED even if nothing was dragged.
    setValue(valueForLocation(_thumbSprite->getPosition()));
}

void ControlSlider::onTouchCancelled(Touch* touch, Event* event)
{
    // A cancelled touch keeps the value reached so far; it does not go back to the one before the
    // touch.
    onTouchEnded(touch, event);
}

} // namespace extension
} // namespace cocos2d
