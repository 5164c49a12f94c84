/*
 * Declares a slider whose state is one value, a full range that fixes the scale of the track, and
 * an allowed range that can hold the value to a part of it. Touches and callers both change the
 * value through setValue, and needsLayout derives the sprite positions from it. The sprite slots
 * start out null and are filled by initWithSprites, which has to succeed before the touch handlers
 * are used, since they use both thumbs unchecked.
 */
#pragma once

#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/extension/controls/Control.h"

namespace cocos2d {
namespace extension {

// A horizontal slider: a thumb dragged along a background, with the progress
// sprite cut to the value. Reports VALUE_CHANGED.
class ControlSlider : public Control
{
public:
    static ControlSlider* create(const char* bgFile, const char* progressFile, const char* thumbFile);
    static ControlSlider* create(const char* bgFile, const char* progressFile, const char* thumbFile,
                                 const char* selectedThumbFile);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);

    ControlSlider() = default;
    ~ControlSlider() override;

    // The three-sprite form derives a greyed selected thumb from the thumb.
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);

    float getValue() const { return _value; }
    // Clamped to the allowed range; reports VALUE_CHANGED.
    virtual void setValue(float value);
    float getMinimumValue() const { return _minimumValue; }
    // Moves the allowed minimum along with the full one, and pushes the maximum up by one above it
    // if the two would meet or cross. The held value is then clamped again, which reports
    // VALUE_CHANGED.
    virtual void setMinimumValue(float value);
    float getMaximumValue() const { return _maximumValue; }
    virtual void setMaximumValue(float value);
    float getMinimumAllowedValue() const { return _minimumAllowedValue; }
    // The allowed setters leave the held value alone: after narrowing the limit, the value is held
    // to it only from the next setValue on. Call them after setMinimumValue and setMaximumValue,
    // which overwrite them.
    void setMinimumAllowedValue(float value) { setFinite("ControlSlider setMinimumAllowedValue", _minimumAllowedValue, value); }
    float getMaximumAllowedValue() const { return _maximumAllowedValue; }
    void setMaximumAllowedValue(float value) { setFinite("ControlSlider setMaximumAllowedValue", _maximumAllowedValue, value); }

    Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    // Resizes the control to the new sprite but does not lay out the thumb and progress again;
    // needsLayout does that.
    void setBackgroundSprite(Sprite* sprite);
    Sprite* getProgressSprite() const { return _progressSprite; }
    void setProgressSprite(Sprite* sprite);
    Sprite* getThumbSprite() const { return _thumbSprite; }
    void setThumbSprite(Sprite* sprite);
    Sprite* getSelectedThumbSprite() const { return _selectedThumbSprite; }
    void setSelectedThumbSprite(Sprite* sprite);

    // The touch in node space, its x held within the track.
    Vec2 locationFromTouch(Touch* touch);

    void needsLayout() override;
    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

private:
    // Expects an x already within the track, as locationFromTouch gives it; y is ignored.
    float valueForLocation(const Vec2& location) const;

    Sprite* _backgroundSprite = nullptr;
    Sprite* _progressSprite = nullptr;
    Sprite* _thumbSprite = nullptr;
    Sprite* _selectedThumbSprite = nullptr;
    Rect _progressRect; // the progress sprite's full texture rectangle
    float _value = 0.0f;
    float _minimumValue = 0.0f;
    // Kept above _minimumValue by the two limit setters, because needsLayout divides by the
    // difference.
    float _maximumValue = 1.0f;
    float _minimumAllowedValue = 0.0f;
    float _maximumAllowedValue = 1.0f;
};

} // namespace extension
} // namespace cocos2d
