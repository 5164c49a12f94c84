#pragma once

#include "engine/2d/ProgressTimer.h"
#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/extension/controls/Control.h"

namespace cocos2d {
namespace extension {

// A round knob: turning a touch around the track's centre turns the value,
// one full turn for the whole range. Reports VALUE_CHANGED.
class ControlPotentiometer : public Control
{
public:
    static ControlPotentiometer* create(const char* backgroundFile, const char* progressFile, const char* thumbFile);

    ControlPotentiometer() = default;
    ~ControlPotentiometer() override;

    bool initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite, ProgressTimer* progressTimer,
                                                       Sprite* thumbSprite);

    float getValue() const { return _value; }
    void setValue(float value);
    float getMinimumValue() const { return _minimumValue; }
    void setMinimumValue(float value);
    float getMaximumValue() const { return _maximumValue; }
    void setMaximumValue(float value);

    Sprite* getThumbSprite() const { return _thumbSprite; }
    void setThumbSprite(Sprite* sprite);
    ProgressTimer* getProgressTimer() const { return _progressTimer; }
    void setProgressTimer(ProgressTimer* timer);
    const Vec2& getPreviousLocation() const { return _previousLocation; }
    void setPreviousLocation(const Vec2& location)
    {
        if (acceptFinite("ControlPotentiometer setPreviousLocation", {location.x, location.y}))
            _previousLocation = location;
    }

    void potentiometerBegan(Vec2 location);
    void potentiometerMoved(Vec2 location);
    // The point where the touch lifted is not read: the turn ends anywhere.
    void potentiometerEnded(Vec2 location);

    float distanceBetweenPointAndPoint(Vec2 point1, Vec2 point2);
    // Degrees from the second line's direction to the first's.
    float angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(Vec2 beginLineA, Vec2 endLineA,
                                                                             Vec2 beginLineB, Vec2 endLineB);

    // Inside the round track, not merely its box.
    bool isTouchInside(Touch* touch) override;
    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;

private:
    Vec2 center() const;

    Sprite* _trackSprite = nullptr;
    ProgressTimer* _progressTimer = nullptr;
    Sprite* _thumbSprite = nullptr;
    Vec2 _previousLocation;
    float _value = 0.0f;
    float _minimumValue = 0.0f;
    float _maximumValue = 1.0f;
};

} // namespace extension
} // namespace cocos2d
