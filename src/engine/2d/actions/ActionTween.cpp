/*
 * Sends a delegate node a linearly changing value along with the key it belongs to. The target is
 * cast to a delegate once at the start, and updates use the stored pointer.
 */
#include "engine/2d/actions/ActionTween.h"

#include "engine/2d/Node.h"
#include "engine/base/Log.h"

namespace cocos2d {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    return newWithDuration<ActionTween>(duration, key, from, to);
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

ActionTween* ActionTween::clone() const
{
    return create(_duration, _key, _from, _to);
}

ActionTween* ActionTween::reverse() const
{
    return create(_duration, _key, _to, _from);
}

void ActionTween::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _delegate = dynamic_cast<ActionTweenDelegate*>(target);
    // The action is not stopped here; update just has no one to call.
    if (!_delegate)
        cocos2d::log("-----ActionTween: the target takes no tweened values----");
}

void ActionTween::update(float t)
{
    // From 10 to 20, a t of 0.5 sends 15.
    if (_delegate)
        _delegate->updateTweenAction(_from + (_to - _from) * t, _key);
}

} // namespace cocos2d
