/*
 * Blends a progress timer's percentage linearly between two values stored at init, writing the
 * result to the target on each update. The derived action swaps its start value for the target's
 * own percentage when it starts.
 */
#include "engine/2d/actions/ActionProgressTimer.h"

#include "engine/2d/ProgressTimer.h"

namespace cocos2d {

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    return newWithDuration<ProgressFromTo>(duration, fromPercentage, toPercentage);
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const
{
    return create(_duration, _from, _to);
}

ProgressFromTo* ProgressFromTo::reverse() const
{
    return create(_duration, _to, _from);
}

void ProgressFromTo::update(float time)
{
    // From 20 to 80, a time of 0.25 sets 20 + 60 * 0.25 = 35.
    if (auto* timer = dynamic_cast<ProgressTimer*>(_target))
        timer->setPercentage(_from + (_to - _from) * time);
}

ProgressTo* ProgressTo::create(float duration, float percent)
{
    return newWithDuration<ProgressTo>(duration, percent);
}

bool ProgressTo::initWithDuration(float duration, float percent)
{
    return ProgressFromTo::initWithDuration(duration, 0.0f, percent);
}

ProgressTo* ProgressTo::clone() const
{
    return create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const
{
    return noReverse();
}

void ProgressTo::startWithTarget(Node* target)
{
    ProgressFromTo::startWithTarget(target);
    // Replaces the 0 given at init, so a rerun begins at the percentage shown then.
    if (auto* timer = dynamic_cast<ProgressTimer*>(target))
        _from = timer->getPercentage();
}

} // namespace cocos2d
