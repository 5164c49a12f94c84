#pragma once

#include <vector>

#include "engine/2d/actions/ActionInterval.h"

namespace cocos2d {

class Animation;
class SpriteFrame;

// Shows an animation's frames on a sprite, each from its start time (the
// units before it times the delay per unit) for the animation's loops. Frames
// with user information send the "CCAnimationFrameDisplayedNotification"
// event (user data: AnimationFrame::DisplayedEventInfo) when shown. With the
// animation's restoreOriginalFrame the sprite gets its former frame back when
// the action stops.
class Animate : public ActionInterval
{
public:
    static const char* const AnimationFrameDisplayedNotification;

    static Animate* create(Animation* animation);

    Animate() = default;
    ~Animate() override;

    bool initWithAnimation(Animation* animation);
    Animation* getAnimation() const { return _animation; }
    // Takes effect from the next start.
    void setAnimation(Animation* animation);
    // The index of the frame last shown (0 before the first).
    int getCurrentFrameIndex() const { return _currFrameIndex; }

    Animate* clone() const override;
    // The frames in reverse order.
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

private:
    std::vector<float> _splitTimes; // each frame's start, as a fraction of one loop
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr; // retained while running with restoreOriginalFrame
    int _currFrameIndex = 0;
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr; // retained
};

} // namespace cocos2d
