/*
 * Holds the do-nothing defaults of the action base and Speed, a wrapper that scales the time fed
 * to a retained inner action. Speed passes start, stop and step on to that action and takes its
 * end from it, so startWithTarget() has to come before step().
 */
#include "engine/2d/Action.h"

#include "engine/2d/ActionInterval.h"
#include "engine/2d/Node.h"

namespace cocos2d {

Action::Action() : _target(nullptr), _tag(INVALID_TAG) {}

Action::~Action() = default;

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = _target = target;
}

// Clears only _target; _originalTarget keeps the node given at the start.
void Action::stop()
{
    _target = nullptr;
}

void Action::step(float) {}

void Action::update(float) {}

// --- Speed -------------------------------------------------------------------

Speed* Speed::create(ActionInterval* action, float speed)
{
    auto* ret = new Speed();
    if (!ret->initWithAction(action, speed)) {
        delete ret;
        return nullptr;
    }
    ret->autorelease();
    return ret;
}

Speed::~Speed()
{
    CC_SAFE_RELEASE(_innerAction);
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    if (!action)
        return false;
    setInnerAction(action);
    _speed = speed;
    return true;
}

void Speed::setInnerAction(ActionInterval* action)
{
    if (_innerAction == action)
        return;
    // Retaining the new action before releasing the old one keeps it alive if the old one held its
    // last reference.
    CC_SAFE_RETAIN(action);
    CC_SAFE_RELEASE(_innerAction);
    _innerAction = action;
}

Speed* Speed::clone() const
{
    return _innerAction ? Speed::create(_innerAction->clone(), _speed) : nullptr;
}

Speed* Speed::reverse() const
{
    ActionInterval* inner = _innerAction ? _innerAction->reverse() : nullptr;
    return inner ? Speed::create(inner, _speed) : nullptr;
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Speed::stop()
{
    _innerAction->stop();
    Action::stop();
}

// With _speed 2, a frame of 0.1 s advances the inner action by 0.2 s; with 0 it stands still.
void Speed::step(float dt)
{
    _innerAction->step(dt * _speed);
}

bool Speed::isDone() const
{
    return _innerAction->isDone();
}

} // namespace cocos2d
