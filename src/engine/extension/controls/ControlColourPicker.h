#pragma once

#include "engine/extension/controls/ControlPickers.h"

namespace cocos2d {
namespace extension {

// A hue ring around a saturation-and-brightness square; its colour (the
// node's colour) follows both. Reports VALUE_CHANGED.
class ControlColourPicker : public Control
{
public:
    static ControlColourPicker* create();
    ~ControlColourPicker() override;

    bool init() override;

    void hueSliderValueChanged(Ref* sender, EventType controlEvent);
    void colourSliderValueChanged(Ref* sender, EventType controlEvent);

    Sprite* getBackground() const { return _background; }
    void setBackground(Sprite* sprite);
    ControlHuePicker* getHuePicker() const { return _huePicker; }
    void setHuePicker(ControlHuePicker* picker);
    // Named with a lower-case c, as scripts know them.
    ControlSaturationBrightnessPicker* getcolourPicker() const { return _colourPicker; }
    void setcolourPicker(ControlSaturationBrightnessPicker* picker);

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override { return false; }

private:
    void updateColour();

    Sprite* _background = nullptr;
    ControlHuePicker* _huePicker = nullptr;
    ControlSaturationBrightnessPicker* _colourPicker = nullptr;
    float _hue = 0.0f;
    float _saturation = 0.0f;
    float _brightness = 0.0f;
};

} // namespace extension
} // namespace cocos2d
