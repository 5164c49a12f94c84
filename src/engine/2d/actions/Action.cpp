/*
 * Gives actions their default behaviour and defines two that work through another object: one
 * scales the frame time handed to an inner action, the other moves its target so that a watched
 * node stays mid-screen. A run begins with startWithTarget, goes on through step and ends with
 * stop, and both ends advance the pass number. An action without a reverse leaves its class name
 * in a per-thread slot, which takeWithoutReverse hands out once and clears.
 */
#include "engine/2d/actions/Action.h"

#include <typeinfo>

#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Node.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

namespace {
// A class name, not the action: the action may be gone when it is taken.
thread_local const char* t_withoutReverse = nullptr; // see Action::takeWithoutReverse
} // namespace

Action::Action() : _target(nullptr), _tag(INVALID_TAG) {}

const char* Action::takeWithoutReverse()
{
    const char* name = t_withoutReverse;
    t_withoutReverse = nullptr;
    return name;
}

std::nullptr_t Action::noReverse() const
{
    // Through the dereferenced pointer typeid gives the most derived class, and the name it
    // returns outlives the action.
    t_withoutReverse = typeid(*this).name();
    return nullptr;
}

Action::~Action() = default;

bool Action::isDone() const
{
    // An action that doesn't override this counts as finished from the start.
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = _target = target;
    ++_passNumber;
}

void Action::stop()
{
    _target = nullptr;
    ++_passNumber;
}

void Action::step(float) {}

void Action::update(float) {}

// --- Speed -------------------------------------------------------------------

Speed* Speed::create(ActionInterval* action, float speed)
{
    auto* ret = new Speed();
    return autoreleaseIfInitialised(ret, ret->initWithAction(action, speed));
}

Speed::~Speed()
{
    CC_SAFE_RELEASE(_innerAction);
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    if (!action || !acceptSpeed("Speed create", speed))
        return false;
    setInnerAction(action);
    _speed = speed;
    return true;
}

void Speed::setSpeed(float speed)
{
    setSpeedValue("Speed setSpeed", _speed, speed);
}

void Speed::setInnerAction(ActionInterval* action)
{
    // A Speed always runs an action: a null one is ignored, as Repeat does.
    if (action)
        setRetained(_innerAction, action);
}

Speed* Speed::clone() const
{
    return _innerAction ? Speed::create(_innerAction->clone(), _speed) : nullptr;
}

Speed* Speed::reverse() const
{
    if (!_innerAction)
        return noReverse();
    // A null here is the inner action's answer. Calling noReverse as well would overwrite the name
    // of the part that has no reverse with this wrapper's own.
    ActionInterval* inner = _innerAction->reverse();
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

void Speed::step(float dt)
{
    // The product is taken in double so that it can't overflow before it is bounded: the largest
    // float at speed 2 is cut back to the largest float. An infinite dt at speed 0 gives NaN,
    // which passes no time.
    _innerAction->step(boundedFrameTime(static_cast<double>(dt) * _speed));
}

bool Speed::isDone() const
{
    return _innerAction->isDone();
}

// --- Follow ------------------------------------------------------------------

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    auto* follow = new Follow();
    return autoreleaseIfInitialised(follow, follow->initWithTarget(followedNode, rect));
}

Follow::~Follow()
{
    CC_SAFE_RELEASE(_followedNode);
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    if (!acceptFinite("Follow create", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return false;
    if (!followedNode)
        return false;
    setRetained(_followedNode, followedNode);
    _worldRect = rect;
    _boundarySet = !rect.equals(Rect::ZERO);
    _boundaryFullyCovered = false;

    const Size screen = Director::getInstance()->getWinSize();
    _halfScreenSize = Vec2(screen.width, screen.height) * 0.5f;
    if (!_boundarySet)
        return true;
    // The target's positions at which the rectangle's edges meet the screen's.
    _leftBoundary = screen.width - rect.getMaxX();
    // On a screen 480 wide, a rectangle from x 0 to 1000 gives left -520 and right 0, the range
    // the target's x is clamped to.
    _rightBoundary = -rect.getMinX();
    _bottomBoundary = screen.height - rect.getMaxY();
    _topBoundary = -rect.getMinY();
    // A rectangle smaller than the screen is centred.
    if (_rightBoundary < _leftBoundary)
        _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2.0f;
    // A rectangle from y 0 to 300 on a screen 320 high gives bottom 20 and top 0, so both become
    // 10.
    if (_topBoundary < _bottomBoundary)
        _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2.0f;
    // Each axis then has a single allowed position, and step leaves the target where it is.
    _boundaryFullyCovered = _topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary;
    return true;
}

Follow* Follow::clone() const
{
    // The copy is initialised anew: its bounds come from the window size at that moment and its
    // boundary flag from the rectangle, not from setBoundarySet.
    return create(_followedNode, _worldRect);
}

Follow* Follow::reverse() const
{
    return clone();
}

void Follow::step(float)
{
    if (!_target)
        return;
    // With half a screen of (240, 160) and the node at (300, 160), the target goes to (-60, 0),
    // which brings the node back to the middle.
    Vec2 wanted = _halfScreenSize - _followedNode->getPosition();
    if (_boundarySet) {
        if (_boundaryFullyCovered)
            return;
        wanted.x = clampf(wanted.x, _leftBoundary, _rightBoundary);
        wanted.y = clampf(wanted.y, _bottomBoundary, _topBoundary);
    }
    _target->setPosition(wanted);
}

bool Follow::isDone() const
{
    return !_followedNode->isRunning();
}

void Follow::stop()
{
    _target = nullptr;
    Action::stop();
}

} // namespace cocos2d
