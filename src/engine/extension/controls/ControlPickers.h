#pragma once

#include <string>

#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/extension/controls/Control.h"

namespace cocos2d {
namespace extension {

// A hue ring: a touch picks the hue by its angle around the centre.
// Both pickers place themselves at their start position in their target
// node and report VALUE_CHANGED for touches.
class ControlHuePicker : public Control
{
public:
    static ControlHuePicker* create(Node* target, Vec2 pos);
    ~ControlHuePicker() override;

    virtual bool initWithTargetAndPos(Node* target, Vec2 pos);

    float getHue() const { return _hue; }
    void setHue(float hue)
    {
        if (acceptFinite("ControlHuePicker setHue", {hue}))
            setHuePercentage(hue / 360.0f);
    }
    float getHuePercentage() const { return _huePercentage; }
    void setHuePercentage(float percentage);
    Sprite* getBackground() const { return _background; }
    void setBackground(Sprite* sprite);
    Sprite* getSlider() const { return _slider; }
    void setSlider(Sprite* sprite);
    const Vec2& getStartPos() const { return _startPos; }

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

private:
    void pickAt(Vec2 location);

    Sprite* _background = nullptr;
    Sprite* _slider = nullptr;
    Vec2 _startPos;
    float _hue = 0.0f;
    float _huePercentage = 0.0f;
};

// A saturation (across) and brightness (up) square.
class ControlSaturationBrightnessPicker : public Control
{
public:
    static ControlSaturationBrightnessPicker* create(Node* target, Vec2 pos);
    ~ControlSaturationBrightnessPicker() override;

    virtual bool initWithTargetAndPos(Node* target, Vec2 pos);
    // Tints the square with the hue (degrees).
    void updateWithHue(float hue);

    float getSaturation() const { return _saturation; }
    float getBrightness() const { return _brightness; }
    Sprite* getBackground() const { return _background; }
    Sprite* getOverlay() const { return _overlay; }
    Sprite* getShadow() const { return _shadow; }
    Sprite* getSlider() const { return _slider; }
    const Vec2& getStartPos() const { return _startPos; }

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

private:
    void pickAt(Vec2 location);

    Sprite* _background = nullptr;
    Sprite* _overlay = nullptr;
    Sprite* _shadow = nullptr;
    Sprite* _slider = nullptr;
    Vec2 _startPos;
    float _saturation = 0.0f;
    float _brightness = 0.0f;
};

// The sprite frame of that name from the frame cache, else a blank sprite of
// the fallback size.
Sprite* controlSprite(const std::string& frameName, const Size& fallback);
// Hue in degrees, saturation and value in 0..1.
Color3B colourFromHSV(float hue, float saturation, float value);

} // namespace extension
} // namespace cocos2d
