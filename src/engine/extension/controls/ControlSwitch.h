/*
 * Declares a touch-driven control assembled from four sprites and, in the longer overloads, two
 * labels. The four touch overrides follow one gesture from its start to its end or cancellation,
 * and they share the on state, the moved flag and the start coordinate kept at the end of the
 * class.
 */
#pragma once

#include "engine/2d/labels/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/extension/controls/Control.h"

namespace cocos2d {
namespace extension {

// An on-off switch the size of its mask: a tap flips it, a drag leaves it on
// the side where the thumb was let go. Reports VALUE_CHANGED.
class ControlSwitch : public Control
{
public:
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                 Label* onLabel, Label* offLabel);

    ControlSwitch() = default;
    ~ControlSwitch() override;

    // The default constructor leaves the sprite and label pointers null, so an object made with
    // new has no parts until one of these two has run.
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);

    void setOn(bool isOn);
    void setOn(bool isOn, bool animated);
    bool isOn() const { return _on; }
    bool hasMoved() const { return _moved; }
    Vec2 locationFromTouch(Touch* touch);

    void needsLayout() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

private:
    void placeThumb(float x);

    // Plain pointers do no reference counting of their own, so whoever assigns one must keep its
    // retain and release paired.
    Sprite* _maskSprite = nullptr;
    Sprite* _onSprite = nullptr;
    Sprite* _offSprite = nullptr;
    Sprite* _thumbSprite = nullptr;
    Label* _onLabel = nullptr;
    Label* _offLabel = nullptr;
    // True from construction, before any call of setOn.
    bool _on = true;
    bool _moved = false;
    float _touchStartX = 0.0f;
};

} // namespace extension
} // namespace cocos2d
