#pragma once

#include "engine/2d/labels/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/extension/controls/Control.h"

namespace cocos2d {
namespace extension {

// A minus and a plus button that step a double-precision value within its
// range (or around it when it wraps); holding one repeats the step.
class ControlStepper : public Control
{
public:
    enum class Part
    {
        MINUS,
        PLUS,
        NONE
    };
    // Seconds before a held part starts repeating, and between repeats.
    static constexpr float kAutorepeatDelay = 0.5f;
    static constexpr float kAutorepeatInterval = 0.1f;

    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);

    ControlStepper() = default;
    ~ControlStepper() override;

    bool initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite);

    void setWraps(bool wraps) { _wraps = wraps; }
    void setMinimumValue(double minimum);
    void setMaximumValue(double maximum);
    void setStepValue(double step);
    void setValue(double value) { setValueWithSendingEvent(value, true); }
    double getValue() const { return _value; }
    // Wraps or clamps `value` into the range; VALUE_CHANGED when `send`.
    void setValueWithSendingEvent(double value, bool send);
    bool isContinuous() const { return _continuous; }

    Sprite* getMinusSprite() const { return _minusSprite; }
    void setMinusSprite(Sprite* sprite);
    Sprite* getPlusSprite() const { return _plusSprite; }
    void setPlusSprite(Sprite* sprite);
    Label* getMinusLabel() const { return _minusLabel; }
    void setMinusLabel(Label* label);
    Label* getPlusLabel() const { return _plusLabel; }
    void setPlusLabel(Label* label);

    // Picks the part under a node-space location and shows it pressed.
    void updateLayoutUsingTouchLocation(Vec2 location);
    void startAutorepeat();
    void stopAutorepeat();

    void needsLayout() override;
    void update(float dt) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

private:
    void stepTouchedPart();
    void releaseParts();

    Sprite* _minusSprite = nullptr;
    Sprite* _plusSprite = nullptr;
    Label* _minusLabel = nullptr;
    Label* _plusLabel = nullptr;
    double _value = 0.0;
    double _minimumValue = 0.0;
    double _maximumValue = 100.0;
    double _stepValue = 1.0;
    bool _wraps = false;
    bool _continuous = true;
    bool _autorepeat = true;
    bool _repeating = false;
    float _heldFor = 0.0f;
    float _sinceStep = 0.0f;
    Part _touchedPart = Part::NONE;
};

} // namespace extension
} // namespace cocos2d
