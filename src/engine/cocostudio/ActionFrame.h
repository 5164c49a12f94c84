#pragma once

#include <vector>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Vec2.h"

namespace cocos2d {
class ActionInterval;
}

namespace cocostudio {

// What a key frame of a UI animation changes; the order is the index of the
// kind in an action node's frame lists.
enum FrameType {
    kKeyframeMove = 0,
    kKeyframeScale,
    kKeyframeRotate,
    kKeyframeTint,
    kKeyframeFade,
    kKeyframeMax
};

// How the way into a key frame is eased. Custom is a cubic Bezier of the
// progress given by four easing parameters; the elastic eases take their
// period from the first parameter when there is one.
enum class FrameEaseType {
    Custom = -1,
    Linear = 0,
    Sine_EaseIn, Sine_EaseOut, Sine_EaseInOut,
    Quad_EaseIn, Quad_EaseOut, Quad_EaseInOut,
    Cubic_EaseIn, Cubic_EaseOut, Cubic_EaseInOut,
    Quart_EaseIn, Quart_EaseOut, Quart_EaseInOut,
    Quint_EaseIn, Quint_EaseOut, Quint_EaseInOut,
    Expo_EaseIn, Expo_EaseOut, Expo_EaseInOut,
    Circ_EaseIn, Circ_EaseOut, Circ_EaseInOut,
    Elastic_EaseIn, Elastic_EaseOut, Elastic_EaseInOut,
    Back_EaseIn, Back_EaseOut, Back_EaseInOut,
    Bounce_EaseIn, Bounce_EaseOut, Bounce_EaseInOut,
    TWEEN_EASING_MAX = 10000
};

// One key frame of a widget's animation: where it stands (frame index and
// time) and how the way into it is eased. Each kind yields the interval
// action that takes a widget from wherever it is to the frame's value.
class ActionFrame : public cocos2d::Ref
{
public:
    ActionFrame() = default;

    // The action reaching this frame in `duration` seconds, eased; null for
    // a frame of no kind, and for a duration that is no finite number (an
    // endless one too: the widget would never reach the frame).
    virtual cocos2d::ActionInterval* getAction(float duration);
    // The same, coming from `srcFrame` (kinds that need the way, not only
    // the goal, override it).
    virtual cocos2d::ActionInterval* getAction(float duration, ActionFrame* srcFrame);

    void setFrameIndex(int index) { _frameIndex = index; }
    int getFrameIndex() const { return _frameIndex; }
    void setFrameTime(float time) { cocos2d::setFinite("ActionFrame setFrameTime", _frameTime, time); }
    float getFrameTime() const { return _frameTime; }
    void setFrameType(int type) { _frameType = type; }
    int getFrameType() const { return _frameType; }
    void setEasingType(int type) { _easingType = type; }
    int getEasingType() const { return _easingType; }
    void setEasingParameter(std::vector<float>& parameter)
    {
        if (cocos2d::acceptFinite("ActionFrame setEasingParameter", parameter.data(), parameter.size()))
            _easingParameter = parameter;
    }
    const std::vector<float>& getEasingParameter() const { return _easingParameter; }

protected:
    // Whether `getAction` may make an action of `duration`, with a log line if not.
    static bool acceptDuration(float duration) { return cocos2d::acceptFinite("ActionFrame getAction", {duration}); }
    // `action` under this frame's easing (itself when linear or unknown).
    cocos2d::ActionInterval* getEasingAction(cocos2d::ActionInterval* action) const;

    int _frameIndex = 0;
    float _frameTime = 0.0f;
    int _frameType = kKeyframeMove;
    int _easingType = static_cast<int>(FrameEaseType::Linear);
    std::vector<float> _easingParameter;
};

class ActionMoveFrame : public ActionFrame
{
public:
    ActionMoveFrame() { _frameType = kKeyframeMove; }
    using ActionFrame::getAction;
    cocos2d::ActionInterval* getAction(float duration) override;
    void setPosition(cocos2d::Vec2 position)
    {
        if (cocos2d::acceptFinite("ActionMoveFrame setPosition", {position.x, position.y}))
            _position = position;
    }
    cocos2d::Vec2 getPosition() const { return _position; }

private:
    cocos2d::Vec2 _position;
};

class ActionScaleFrame : public ActionFrame
{
public:
    ActionScaleFrame() { _frameType = kKeyframeScale; }
    using ActionFrame::getAction;
    cocos2d::ActionInterval* getAction(float duration) override;
    void setScaleX(float scaleX) { cocos2d::setFinite("ActionScaleFrame setScaleX", _scaleX, scaleX); }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scaleY) { cocos2d::setFinite("ActionScaleFrame setScaleY", _scaleY, scaleY); }
    float getScaleY() const { return _scaleY; }

private:
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
};

// Alone it turns the shorter way to its angle; coming from another rotation
// frame it turns by the difference, so a key of 270 after 0 is three
// quarters of a turn, as the editor means it.
class ActionRotationFrame : public ActionFrame
{
public:
    ActionRotationFrame() { _frameType = kKeyframeRotate; }
    cocos2d::ActionInterval* getAction(float duration) override;
    cocos2d::ActionInterval* getAction(float duration, ActionFrame* srcFrame) override;
    void setRotation(float rotation) { cocos2d::setFinite("ActionRotationFrame setRotation", _rotation, rotation); }
    float getRotation() const { return _rotation; }

private:
    float _rotation = 0.0f;
};

class ActionFadeFrame : public ActionFrame
{
public:
    ActionFadeFrame() { _frameType = kKeyframeFade; }
    using ActionFrame::getAction;
    cocos2d::ActionInterval* getAction(float duration) override;
    // Clamped to 0..255.
    void setOpacity(int opacity);
    int getOpacity() const { return _opacity; }

private:
    int _opacity = 255;
};

class ActionTintFrame : public ActionFrame
{
public:
    ActionTintFrame() { _frameType = kKeyframeTint; }
    using ActionFrame::getAction;
    cocos2d::ActionInterval* getAction(float duration) override;
    void setColor(cocos2d::Color3B color) { _color = color; }
    cocos2d::Color3B getColor() const { return _color; }

private:
    cocos2d::Color3B _color = cocos2d::Color3B::WHITE;
};

} // namespace cocostudio
