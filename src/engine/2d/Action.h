#pragma once

#include "engine/base/Ref.h"

namespace cocos2d {

class Node;

// Base of the action chain. Minimal for now: target, tag, clone and the
// instant execution that call-func actions need; the engine core adds the
// action manager, steps and durations.
class Action : public Ref
{
public:
    static const int INVALID_TAG = -1;

    virtual ~Action();

    virtual Action* clone() const = 0;
    Node* getTarget() const { return _target; }
    // The target is not retained.
    void setTarget(Node* target) { _target = target; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action();

    Node* _target;
    int _tag;
};

class FiniteTimeAction : public Action
{
public:
    FiniteTimeAction* clone() const override = 0;
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

} // namespace cocos2d
