/*
 * Wraps plain functions as autoreleased actions: create() stores a copy of the function, and
 * execute() calls it. CallFuncN also hands over the current _target, so a target has to be set
 * before it runs.
 */
#include "engine/2d/ActionInstant.h"

namespace cocos2d {

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    CallFunc* action = new CallFunc();
    action->initWithFunction(func);
    action->autorelease();
    return action;
}

bool CallFunc::initWithFunction(const std::function<void()>& func)
{
    _function = func;
    return true;
}

void CallFunc::execute()
{
    // An empty function is accepted at creation, so it is tested here; calling an empty
    // std::function throws.
    if (_function)
        _function();
}

CallFunc* CallFunc::clone() const
{
    return CallFunc::create(_function);
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    CallFuncN* action = new CallFuncN();
    action->initWithFunction(func);
    action->autorelease();
    return action;
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func)
{
    _functionN = func;
    return true;
}

void CallFuncN::execute()
{
    if (_functionN)
        _functionN(_target);
}

CallFuncN* CallFuncN::clone() const
{
    return CallFuncN::create(_functionN);
}

} // namespace cocos2d
