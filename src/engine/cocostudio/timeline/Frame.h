#pragma once

#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Vec2.h"

namespace cocos2d {
class Node;
}

namespace cocostudio {
namespace timeline {

class Timeline;
class ActionTimeline;

// A key frame of one animated property of a node. A timeline enters the key
// that holds the current frame index (which sets the property to the key's
// value) and, when the key tweens, applies the eased share of the way to the
// next key.
class Frame : public cocos2d::Ref
{
public:
    ~Frame() override;

    virtual void setFrameIndex(unsigned int frameIndex) { _frameIndex = frameIndex; }
    virtual unsigned int getFrameIndex() const { return _frameIndex; }
    // Not retained: the timeline owns its frames and clears this when it goes.
    virtual void setTimeline(Timeline* timeline) { _timeline = timeline; }
    virtual Timeline* getTimeline() const { return _timeline; }
    // Retained, so a node taken out of the tree while animated stays valid.
    virtual void setNode(cocos2d::Node* node);
    virtual cocos2d::Node* getNode() const { return _node; }
    virtual void setTween(bool tween) { _tween = tween; }
    virtual bool isTween() const { return _tween; }
    // The easing curve towards the next key (cocostudio::TweenType).
    virtual void setTweenType(int tweenType) { _tweenType = tweenType; }
    virtual int getTweenType() const { return _tweenType; }
    // True for keys that act even when playing skips over their index.
    virtual bool isEnterWhenPassed() const { return _enterWhenPassed; }

    // Sets the property to this key's value; `nextFrame` (null at the last
    // key) is the key a tween moves towards.
    virtual void onEnter(Frame* nextFrame, int currentFrameIndex);
    // Moves the property `percent` (0..1) of the way to the next key, eased;
    // nothing when the key does not tween.
    virtual void apply(float percent);

    virtual Frame* clone() const = 0;

protected:
    Frame() = default;
    // A copy is a new frame with the values, unbound: no node, no timeline.
    Frame(const Frame& other);
    Frame& operator=(const Frame&) = delete;
    // The property at eased progress `percent` from this key to the next.
    virtual void onApply(float percent);

    unsigned int _frameIndex = 0;
    bool _tween = true;
    int _tweenType = 0;
    bool _enterWhenPassed = false;
    Timeline* _timeline = nullptr;
    cocos2d::Node* _node = nullptr;
};

class VisibleFrame : public Frame
{
public:
    static VisibleFrame* create();
    VisibleFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setVisible(bool visible) { _visible = visible; }
    bool isVisible() const { return _visible; }

protected:
    bool _visible = true;
};

// Shows a texture on a sprite node: the image file of that name when there
// is one, else the sprite frame of that name.
class TextureFrame : public Frame
{
public:
    static TextureFrame* create();
    TextureFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setTextureName(const std::string& textureName) { _textureName = textureName; }
    std::string getTextureName() const { return _textureName; }

protected:
    std::string _textureName;
};

class RotationFrame : public Frame
{
public:
    static RotationFrame* create();
    RotationFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setRotation(float rotation) { cocos2d::setFinite("RotationFrame setRotation", _rotation, rotation); }
    float getRotation() const { return _rotation; }

protected:
    void onApply(float percent) override;
    float _rotation = 0, _betweenRotation = 0;
};

class SkewFrame : public Frame
{
public:
    static SkewFrame* create();
    SkewFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setSkewX(float skewx) { cocos2d::setFinite("SkewFrame setSkewX", _skewX, skewx); }
    float getSkewX() const { return _skewX; }
    void setSkewY(float skewy) { cocos2d::setFinite("SkewFrame setSkewY", _skewY, skewy); }
    float getSkewY() const { return _skewY; }

protected:
    void onApply(float percent) override;
    // Sets the node's two angles; the rotation-skew kind sets its rotations.
    virtual void setAngles(float x, float y);
    float _skewX = 0, _skewY = 0;
    float _betweenSkewX = 0, _betweenSkewY = 0;
};

// The skews of SkewFrame, set as the node's rotation skews.
class RotationSkewFrame : public SkewFrame
{
public:
    static RotationSkewFrame* create();
    RotationSkewFrame();
    Frame* clone() const override;

protected:
    void setAngles(float x, float y) override;
};

class PositionFrame : public Frame
{
public:
    static PositionFrame* create();
    PositionFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setPosition(const cocos2d::Vec2& position)
    {
        if (cocos2d::acceptFinite("PositionFrame setPosition", {position.x, position.y}))
            _position = position;
    }
    cocos2d::Vec2 getPosition() const { return _position; }
    void setX(float x) { cocos2d::setFinite("PositionFrame setX", _position.x, x); }
    void setY(float y) { cocos2d::setFinite("PositionFrame setY", _position.y, y); }
    float getX() const { return _position.x; }
    float getY() const { return _position.y; }

protected:
    void onApply(float percent) override;
    cocos2d::Vec2 _position;
    float _betweenX = 0, _betweenY = 0;
};

class ScaleFrame : public Frame
{
public:
    static ScaleFrame* create();
    ScaleFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setScale(float scale)
    {
        if (cocos2d::acceptFinite("ScaleFrame setScale", {scale}))
            _scaleX = _scaleY = scale;
    }
    void setScaleX(float scaleX) { cocos2d::setFinite("ScaleFrame setScaleX", _scaleX, scaleX); }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scaleY) { cocos2d::setFinite("ScaleFrame setScaleY", _scaleY, scaleY); }
    float getScaleY() const { return _scaleY; }

protected:
    void onApply(float percent) override;
    float _scaleX = 1, _scaleY = 1;
    float _betweenScaleX = 0, _betweenScaleY = 0;
};

class AnchorPointFrame : public Frame
{
public:
    static AnchorPointFrame* create();
    AnchorPointFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setAnchorPoint(const cocos2d::Vec2& point)
    {
        if (cocos2d::acceptFinite("AnchorPointFrame setAnchorPoint", {point.x, point.y}))
            _anchorPoint = point;
    }
    cocos2d::Vec2 getAnchorPoint() const { return _anchorPoint; }

protected:
    void onApply(float percent) override;
    cocos2d::Vec2 _anchorPoint;
    cocos2d::Vec2 _between;
};

enum InnerActionType
{
    LoopAction = 0,
    NoLoopAction = 1,
    SingleFrame = 2,
};

// Drives the timeline action of a nested node (an ActionTimelineNode, or a
// node running an ActionTimeline under its own tag): plays a frame range or
// a named animation, looped or once, or holds one frame.
class InnerActionFrame : public Frame
{
public:
    static InnerActionFrame* create();
    InnerActionFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;

    void setInnerActionType(InnerActionType type) { _innerActionType = type; }
    InnerActionType getInnerActionType() const { return _innerActionType; }
    void setEnterWithName(bool isEnterWithName) { _enterWithName = isEnterWithName; }
    void setStartFrameIndex(int frameIndex) { _startFrameIndex = frameIndex; }
    int getStartFrameIndex() const { return _startFrameIndex; }
    void setEndFrameIndex(int frameIndex) { _endFrameIndex = frameIndex; }
    int getEndFrameIndex() const { return _endFrameIndex; }
    void setAnimationName(const std::string& animationName) { _animationName = animationName; }
    std::string getAnimationName() const { return _animationName; }
    bool isEnterWithName() const { return _enterWithName; }
    void setSingleFrameIndex(int frameIndex) { _singleFrameIndex = frameIndex; }
    int getSingleFrameIndex() const { return _singleFrameIndex; }

    // The nested action this frame drives, or null.
    ActionTimeline* innerAction() const;

protected:
    InnerActionType _innerActionType = LoopAction;
    int _startFrameIndex = 0, _endFrameIndex = 0, _singleFrameIndex = 0;
    std::string _animationName;
    bool _enterWithName = false;
};

class ColorFrame : public Frame
{
public:
    static ColorFrame* create();
    ColorFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setColor(const cocos2d::Color3B& color) { _color = color; }
    cocos2d::Color3B getColor() const { return _color; }

protected:
    void onApply(float percent) override;
    cocos2d::Color3B _color{255, 255, 255};
    int _betweenRed = 0, _betweenGreen = 0, _betweenBlue = 0;
};

class AlphaFrame : public Frame
{
public:
    static AlphaFrame* create();
    AlphaFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setAlpha(uint8_t alpha) { _alpha = alpha; }
    uint8_t getAlpha() const { return _alpha; }

protected:
    void onApply(float percent) override;
    uint8_t _alpha = 255;
    int _betweenAlpha = 0;
};

// Hands itself to the playing action's frame event callback; acts even when
// playing passes over its index.
class EventFrame : public Frame
{
public:
    static EventFrame* create();
    EventFrame();
    void init() {}
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setEvent(const std::string& event) { _event = event; }
    std::string getEvent() const { return _event; }

protected:
    std::string _event;
};

class ZOrderFrame : public Frame
{
public:
    static ZOrderFrame* create();
    ZOrderFrame();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() const override;
    void setZOrder(int zorder) { _zorder = zorder; }
    int getZOrder() const { return _zorder; }

protected:
    int _zorder = 0;
};

} // namespace timeline
} // namespace cocostudio
