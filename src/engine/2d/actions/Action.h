#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace cocos2d {

class Node;
class ActionInterval;

// A frame time as actions take it: NaN passes no time and one past the
// float range counts as the largest float, so that an action's clock (a
// double) never becomes NaN. Checked where a frame time comes in (the action
// manager, a Speed), not on every action's step.
inline float boundedFrameTime(double dt)
{
    if (std::isnan(dt))
        return 0.0f;
    return static_cast<float>(dt > FLT_MAX ? FLT_MAX : (dt < -FLT_MAX ? -FLT_MAX : dt));
}

// Holds `value` in the retained `slot`, letting go of what it held.
template <class T>
void setRetained(T*& slot, T* value)
{
    if (slot == value)
        return;
    CC_SAFE_RETAIN(value);
    CC_SAFE_RELEASE(slot);
    slot = value;
}

// An action changes its target over time. The action manager steps running
// actions once per frame until they are done.
class Action : public Ref
{
public:
    static const int INVALID_TAG = -1;

    ~Action() override;

    virtual Action* clone() const = 0;
    // Null when the action has no reverse; takeWithoutReverse() then names
    // the part of it that has none.
    virtual Action* reverse() const = 0;
    // The class (its typeid name) of the action whose reverse() last gave
    // none of its own on this thread, not for want of a part's; null when
    // none did since the last take.
    static const char* takeWithoutReverse();

    virtual bool isDone() const;
    // Called before the first step; the target is not retained.
    virtual void startWithTarget(Node* target);
    // Called when done or removed; the target is forgotten.
    virtual void stop();
    // `dt`: seconds since the last frame.
    virtual void step(float dt);
    // `time`: progress from 0 to 1.
    virtual void update(float time);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* target) { _originalTarget = target; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    unsigned int getFlags() const { return _flags; }
    void setFlags(unsigned int flags) { _flags = flags; }

protected:
    Action();

    // What an action without a reverse answers: null, noted for takeWithoutReverse.
    std::nullptr_t noReverse() const;

    // Counts starts and stops. A holder that called into its inner actions
    // goes on only if it is still in the pass it was in: a call may have
    // stopped it, or stopped it and run it again.
    unsigned int passNumber() const { return _passNumber; }

    Node* _originalTarget = nullptr;
    Node* _target;
    int _tag;
    unsigned int _flags = 0;
    unsigned int _passNumber = 0;
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action
{
public:
    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override = 0;
    float getDuration() const { return _duration; }
    // Any duration but NaN and -inf, which are refused with a log line; +inf
    // never ends.
    virtual void setDuration(float duration)
    {
        if (acceptDuration("FiniteTimeAction setDuration", duration))
            assignDuration(duration);
    }
    // Lasts forever (a duration of +inf): never done, and no time passed is
    // a share of it.
    bool isEndless() const { return _endless; }
    // Of an action that lasts no time: how many instant steps one pass of it
    // runs (a repeat's passes times its inner action's). Asked when a repeat
    // is made, never while stepping.
    virtual double instantStepsPerPass() const { return 1.0; }

    // A duration is a number or +inf (an action that never ends); NaN and
    // -inf are refused with one log line naming `who`.
    static bool acceptDuration(const char* who, float duration)
    {
        return acceptFinite(who, {duration}, Infinity::PlusOnly);
    }

protected:
    FiniteTimeAction() = default;

    // Whether it is endless is found here, once, not on every step.
    void assignDuration(float duration)
    {
        _duration = duration;
        _endless = std::isinf(duration);
    }

    float _duration = 0.0f;
    bool _endless = false;
};

// Runs an inner action at a changed rate.
class Speed : public Action
{
public:
    // Null without an action or with a speed below 0 or no finite number.
    static Speed* create(ActionInterval* action, float speed);
    ~Speed() override;

    bool initWithAction(ActionInterval* action, float speed);
    float getSpeed() const { return _speed; }
    // Any finite speed of 0 or more (0 holds the action); one below 0 or no
    // finite number is refused with a log line.
    void setSpeed(float speed);
    ActionInterval* getInnerAction() const { return _innerAction; }
    void setInnerAction(ActionInterval* action);

    Speed* clone() const override;
    Speed* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;

protected:
    Speed() = default;

    float _speed = 1.0f;
    ActionInterval* _innerAction = nullptr;
};

// Keeps a followed node in the middle of the screen by moving the target
// (a layer holding both). With a boundary the target stays where the
// boundary rectangle still covers the screen.
class Follow : public Action
{
public:
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);
    ~Follow() override;

    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);
    bool isBoundarySet() const { return _boundarySet; }
    void setBoundarySet(bool value) { _boundarySet = value; }

    Follow* clone() const override;
    Follow* reverse() const override;
    void step(float dt) override;
    bool isDone() const override;
    void stop() override;
    Follow() = default;

protected:
    Node* _followedNode = nullptr; // retained
    Rect _worldRect;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    Vec2 _halfScreenSize;
    float _leftBoundary = 0, _rightBoundary = 0, _topBoundary = 0, _bottomBoundary = 0;
};

} // namespace cocos2d
