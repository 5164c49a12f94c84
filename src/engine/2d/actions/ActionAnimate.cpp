/*
 * Plays an animation on a sprite by turning the progress of an interval action into frame changes.
 * Initialisation works out each frame's start as a fraction of one loop, and update walks through
 * these starts from the next frame due, beginning again when a new loop is entered. The sprite's
 * former frame, if it is to be restored, is held from startWithTarget until stop.
 */
#include "engine/2d/actions/ActionAnimate.h"

#include <cmath>

#include "engine/2d/Animation.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/Director.h"
#include "engine/base/Event.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Log.h"

namespace cocos2d {

const char* const Animate::AnimationFrameDisplayedNotification = "CCAnimationFrameDisplayedNotification";

Animate* Animate::create(Animation* animation)
{
    auto* animate = new Animate();
    return autoreleaseIfInitialised(animate, animate->initWithAnimation(animation));
}

Animate::~Animate()
{
    CC_SAFE_RELEASE(_animation);
    CC_SAFE_RELEASE(_origFrame);
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (!animation) {
        log("-----Animate: no animation-----");
        return false;
    }
    const float singleDuration = animation->getDuration();
    // The action lasts for all loops together: 2 seconds a loop and 3 loops make 6 seconds.
    if (!ActionInterval::initWithDuration(singleDuration * static_cast<float>(animation->getLoops())))
        return false;
    setAnimation(animation);
    _nextFrame = 0;
    _executedLoops = 0;
    _splitTimes.clear();
    _splitTimes.reserve(static_cast<size_t>(animation->getFrames().size()));
    // Frame starts as fractions of a loop; all at 0 for an animation without length.
    float accumulated = 0.0f;
    // With a loop of 2 seconds, 0.5 seconds per unit and frames of 1, 2 and 1 units, the fraction
    // is 0.25 and the starts are 0, 0.25 and 0.75. The test avoids a division by zero.
    const float unitFraction =
        singleDuration > 0.0f ? animation->getDelayPerUnit() / singleDuration : 0.0f;
    for (const AnimationFrame* frame : animation->getFrames()) {
        _splitTimes.push_back(accumulated * unitFraction);
        accumulated += frame->getDelayUnits();
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    // An Animate always plays an animation: a null one is ignored.
    if (!animation || animation == _animation)
        return;
    CC_SAFE_RETAIN(animation);
    CC_SAFE_RELEASE(_animation);
    _animation = animation;
}

Animate* Animate::clone() const
{
    return Animate::create(_animation->clone());
}

Animate* Animate::reverse() const
{
    Vector<AnimationFrame*> frames;
    const auto& forward = _animation->getFrames();
    // The signed index starts at -1 for an empty animation, so the loop doesn't run.
    for (ssize_t i = forward.size() - 1; i >= 0; --i)
        frames.pushBack(forward.at(i)->clone());
    Animation* reversed = Animation::create(frames, _animation->getDelayPerUnit(), _animation->getLoops());
    // Animation::create isn't given this flag, so it is carried over separately.
    reversed->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(reversed);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Lets go of a frame still held from an earlier start that wasn't followed by a stop.
    CC_SAFE_RELEASE_NULL(_origFrame);
    if (_animation->getRestoreOriginalFrame())
        if (auto* sprite = dynamic_cast<Sprite*>(target)) {
            _origFrame = sprite->getSpriteFrame();
            CC_SAFE_RETAIN(_origFrame);
        }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    // Restoring comes before the base class's stop because Action::stop forgets the target.
    if (_origFrame && _target)
        if (auto* sprite = dynamic_cast<Sprite*>(_target))
            sprite->setSpriteFrame(_origFrame);
    CC_SAFE_RELEASE_NULL(_origFrame);
    ActionInterval::stop();
}

void Animate::update(float t)
{
    auto* sprite = dynamic_cast<Sprite*>(_target);
    if (!sprite || !_animation)
        return;
    // Where in the present loop; a new loop starts from the first frame.
    if (t < 1.0f) {
        // At t 0.5 with 3 loops this gives 1.5: loop number 1, halfway through. A t of 1 skips
        // this step, as its remainder would be 0 and the last frames would not be reached.
        t *= static_cast<float>(_animation->getLoops());
        const unsigned int loopNumber = static_cast<unsigned int>(t);
        if (loopNumber > _executedLoops) {
            // Without this the index would stay past the frames already shown, and the new loop
            // would not show them again.
            _nextFrame = 0;
            ++_executedLoops;
        }
        t = std::fmod(t, 1.0f);
    }
    const auto& frames = _animation->getFrames();
    const int count = static_cast<int>(frames.size());
    // Every frame due since the last update is set in turn, so a long frame time still sends the
    // events of the frames it passes over. With starts 0, 0.25 and 0.75, a first update at 0.8 of
    // a loop goes through all three.
    for (int i = _nextFrame; i < count; ++i) {
        if (_splitTimes[static_cast<size_t>(i)] > t)
            break;
        AnimationFrame* frame = frames.at(i);
        _currFrameIndex = i;
        sprite->setSpriteFrame(frame->getSpriteFrame());
        _nextFrame = i + 1;
        if (!frame->getUserInfo().empty()) {
            // The event data lives on the stack and points into the frame, so a listener must copy
            // what it needs before returning.
            AnimationFrame::DisplayedEventInfo info{_target, &frame->getUserInfo()};
            EventCustom event(AnimationFrameDisplayedNotification);
            event.setUserData(&info);
            Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
        }
    }
}

} // namespace cocos2d
