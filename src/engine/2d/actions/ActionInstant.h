#pragma once

#include <functional>

#include "engine/2d/actions/Action.h"
#include "engine/math/Vec2.h"

namespace cocos2d {

// An action that completes in one step.
class ActionInstant : public FiniteTimeAction
{
public:
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;
    bool isDone() const override { return _done; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    void update(float time) override;

protected:
    ActionInstant() = default;

    bool _done = false;
};

class Show : public ActionInstant
{
public:
    static Show* create();
    void update(float time) override;
    ActionInstant* reverse() const override;
    Show* clone() const override;

protected:
    Show() = default;
};

class Hide : public ActionInstant
{
public:
    static Hide* create();
    void update(float time) override;
    ActionInstant* reverse() const override;
    Hide* clone() const override;

protected:
    Hide() = default;
};

class ToggleVisibility : public ActionInstant
{
public:
    static ToggleVisibility* create();
    void update(float time) override;
    ToggleVisibility* reverse() const override;
    ToggleVisibility* clone() const override;

protected:
    ToggleVisibility() = default;
};

// Removes its target from the parent (with or without cleanup).
class RemoveSelf : public ActionInstant
{
public:
    static RemoveSelf* create(bool isNeedCleanUp = true);
    bool init(bool isNeedCleanUp);
    void update(float time) override;
    RemoveSelf* reverse() const override;
    RemoveSelf* clone() const override;

protected:
    RemoveSelf() = default;

    bool _isNeedCleanUp = true;
};

// Moves its target to a point.
class Place : public ActionInstant
{
public:
    static Place* create(const Vec2& position);
    void update(float time) override;
    Place* reverse() const override;
    Place* clone() const override;

protected:
    Place() = default;

    Vec2 _position;
};

// What FlipX and FlipY act on besides sprites: other nodes that draw a
// mirrored image.
class Flippable
{
public:
    virtual void setFlippedX(bool flippedX) = 0;
    virtual void setFlippedY(bool flippedY) = 0;

protected:
    ~Flippable() = default;
};

// Mirrors a sprite (or a Flippable node) horizontally or vertically; answers
// false for a target that cannot be mirrored, which is left alone.
bool flipTarget(Node* target, bool vertical, bool flipped);

// Mirrors its target horizontally (FlipX) or vertically (FlipY); a target
// that cannot be mirrored is left alone.
template <class Self, bool Vertical>
class FlipAction : public ActionInstant
{
public:
    static Self* create(bool flipped)
    {
        auto* action = new Self();
        action->_flipped = flipped;
        action->autorelease();
        return action;
    }
    void update(float) override { flipTarget(_target, Vertical, _flipped); }
    ActionInstant* reverse() const override { return create(!_flipped); }
    ActionInstant* clone() const override { return create(_flipped); }

protected:
    bool _flipped = false;
};

class FlipX : public FlipAction<FlipX, false> {};
class FlipY : public FlipAction<FlipY, true> {};

// Calls a function when run.
class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& func);
    static CallFunc* create(Ref* target, SEL_CallFunc selector);

    bool initWithFunction(const std::function<void()>& func);
    bool initWithTarget(Ref* target, SEL_CallFunc selector);
    virtual void execute();
    void update(float time) override;
    CallFunc* clone() const override;
    CallFunc* reverse() const override;
    Ref* getTargetCallback() const { return _selectorTarget; }
    // Retained; the selector stays.
    void setTargetCallback(Ref* sel);

    ~CallFunc() override;

protected:
    CallFunc() = default;

    std::function<void()> _function;
    Ref* _selectorTarget = nullptr; // retained
    SEL_CallFunc _callFunc = nullptr;
};

// Calls a function with the action's target when run.
class CallFuncN : public CallFunc
{
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);
    static CallFuncN* create(Ref* target, SEL_CallFuncN selector);

    bool initWithFunction(const std::function<void(Node*)>& func);
    bool initWithTarget(Ref* target, SEL_CallFuncN selector);
    void execute() override;
    CallFuncN* clone() const override;

protected:
    CallFuncN() = default;

    std::function<void(Node*)> _functionN;
    SEL_CallFuncN _callFuncN = nullptr;
};

} // namespace cocos2d
