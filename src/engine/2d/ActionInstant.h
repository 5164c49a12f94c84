/*
 * Declares actions that take no time: they keep the default duration of 0 and do their work in
 * execute(). ActionInstant is also a marker type, which Repeat looks for to avoid giving such an
 * action partial updates.
 */
#pragma once

#include <functional>

#include "engine/2d/Action.h"

namespace cocos2d {

class ActionInstant : public FiniteTimeAction
{
public:
    ActionInstant* clone() const override = 0;

protected:
    ActionInstant() = default;
};

// Calls a function when run.
class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& func);

    bool initWithFunction(const std::function<void()>& func);
    virtual void execute();
    CallFunc* clone() const override;

protected:
    CallFunc() = default;

    std::function<void()> _function;
};

// Calls a function with the action's target when run.
class CallFuncN : public CallFunc
{
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);

    bool initWithFunction(const std::function<void(Node*)>& func);
    void execute() override;
    CallFuncN* clone() const override;

protected:
    CallFuncN() = default;

    // Kept apart from the inherited _function, which create() leaves empty and execute() here does
    // not call.
    std::function<void(Node*)> _functionN;
};

} // namespace cocos2d
