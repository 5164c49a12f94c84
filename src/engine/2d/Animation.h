#pragma once

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"

namespace cocos2d {

class Node;
class SpriteFrame;
class Texture2D;

// One frame of an animation: a sprite frame shown for `delayUnits` units of
// the animation's delay, with user information an Animate sends as the
// "CCAnimationFrameDisplayedNotification" event when it is shown.
class AnimationFrame : public Ref
{
public:
    struct DisplayedEventInfo
    {
        Node* target;
        const ValueMap* userInfo;
    };

    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    AnimationFrame() = default;
    ~AnimationFrame() override;

    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return _delayUnits; }
    void setDelayUnits(float delayUnits) { setFinite("AnimationFrame setDelayUnits", _delayUnits, delayUnits); }
    ValueMap& getUserInfo() { return _userInfo; }
    const ValueMap& getUserInfo() const { return _userInfo; }
    void setUserInfo(const ValueMap& userInfo) { _userInfo = userInfo; }

    AnimationFrame* clone() const;

private:
    SpriteFrame* _spriteFrame = nullptr; // retained
    float _delayUnits = 0.0f;
    ValueMap _userInfo;
};

// Frames shown one after another: each for its delay units times the delay
// per unit, the whole `loops` times; with restoreOriginalFrame the sprite
// shows its former frame again when the Animate ends.
class Animation : public Ref
{
public:
    static Animation* create();
    static Animation* create(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                             unsigned int loops = 1);
    // Each frame one unit long.
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& arrayOfSpriteFrameNames, float delay = 0.0f,
                                             unsigned int loops = 1);

    Animation() = default;
    ~Animation() override;

    bool init();
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& arrayOfSpriteFrameNames, float delay = 0.0f,
                              unsigned int loops = 1);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                                 unsigned int loops);

    void addSpriteFrame(SpriteFrame* frame);
    // A frame of the whole image; a missing file adds nothing (log line).
    void addSpriteFrameWithFile(const std::string& filename);
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    float getTotalDelayUnits() const { return _totalDelayUnits; }
    void setDelayPerUnit(float delayPerUnit) { setFinite("Animation setDelayPerUnit", _delayPerUnit, delayPerUnit); }
    float getDelayPerUnit() const { return _delayPerUnit; }
    // One loop's length in seconds.
    float getDuration() const { return _totalDelayUnits * _delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    void setFrames(const Vector<AnimationFrame*>& frames);
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restoreOriginalFrame) { _restoreOriginalFrame = restoreOriginalFrame; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }

    Animation* clone() const;

private:
    float _totalDelayUnits = 0.0f;
    float _delayPerUnit = 0.0f;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame = false;
    unsigned int _loops = 1;
};

} // namespace cocos2d
