/*
 * Runs actions that take effect in a single update: step ignores the frame time, calls update once
 * and marks the action done, and startWithTarget clears that mark for another run. The effects
 * live in update, not in step, because Repeat and a finite Sequence call update directly. For the
 * callback actions, update goes on to the virtual execute, which picks a selector or a
 * std::function. The create methods return autoreleased objects, so whoever keeps one must retain
 * it.
 */
#include "engine/2d/actions/ActionInstant.h"
#include "engine/base/FiniteValue.h"

#include "engine/2d/Node.h"
#include "engine/2d/Sprite.h"

namespace cocos2d {

namespace {
template <class T>
T* autoreleased(T* action)
{
    action->autorelease();
    return action;
}
} // namespace

// A null target fails both casts and answers false, so FlipAction needs no check of its own.
// Flippable is not a Node, so only a dynamic_cast can find it on a node whose class derives from
// both.
bool flipTarget(Node* target, bool vertical, bool flipped)
{
    if (auto* sprite = dynamic_cast<Sprite*>(target)) {
        vertical ? sprite->setFlippedY(flipped) : sprite->setFlippedX(flipped);
        return true;
    }
    if (auto* flippable = dynamic_cast<Flippable*>(target)) {
        vertical ? flippable->setFlippedY(flipped) : flippable->setFlippedX(flipped);
        return true;
    }
    return false;
}

void ActionInstant::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _done = false;
}

void ActionInstant::step(float)
{
    update(1.0f);
    // Only step sets this: a Sequence that calls update itself leaves it false and keeps its own
    // record of what has ended.
    _done = true;
}

void ActionInstant::update(float) {}

// --- visibility --------------------------------------------------------------

Show* Show::create() { return autoreleased(new Show()); }
void Show::update(float) { if (_target) _target->setVisible(true); }
ActionInstant* Show::reverse() const { return Hide::create(); }
Show* Show::clone() const { return Show::create(); }

Hide* Hide::create() { return autoreleased(new Hide()); }
void Hide::update(float) { if (_target) _target->setVisible(false); }
ActionInstant* Hide::reverse() const { return Show::create(); }
Hide* Hide::clone() const { return Hide::create(); }

ToggleVisibility* ToggleVisibility::create() { return autoreleased(new ToggleVisibility()); }
// The visibility is read when the action runs, so a second update undoes the first; for the same
// reason its reverse is another toggle.
void ToggleVisibility::update(float) { if (_target) _target->setVisible(!_target->isVisible()); }
ToggleVisibility* ToggleVisibility::reverse() const { return ToggleVisibility::create(); }
ToggleVisibility* ToggleVisibility::clone() const { return ToggleVisibility::create(); }

// --- RemoveSelf and Place ---------------------------------------------------------

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    auto* action = new RemoveSelf();
    action->init(isNeedCleanUp);
    return autoreleased(action);
}

bool RemoveSelf::init(bool isNeedCleanUp)
{
    _isNeedCleanUp = isNeedCleanUp;
    return true;
}

// Removing the target can stop this action from inside its own update. Sequence, Spawn and Repeat
// compare passNumber after such a call for that reason, and nothing that needs _target may follow
// it here.
void RemoveSelf::update(float)
{
    if (_target)
        _target->removeFromParentAndCleanup(_isNeedCleanUp);
}

// The node is not put back: the reverse removes its target too.
RemoveSelf* RemoveSelf::reverse() const { return RemoveSelf::create(_isNeedCleanUp); }
RemoveSelf* RemoveSelf::clone() const { return RemoveSelf::create(_isNeedCleanUp); }

// Answers null for a position that acceptFinite refuses, so the result needs a check before it is
// used or put in a sequence.
Place* Place::create(const Vec2& position)
{
    if (!acceptFinite("Place create", {position.x, position.y}))
        return nullptr;
    auto* action = new Place();
    action->_position = position;
    return autoreleased(action);
}

void Place::update(float)
{
    if (_target)
        _target->setPosition(_position);
}

// The position before the move is not remembered, so the reverse goes to the same point.
Place* Place::reverse() const { return Place::create(_position); }
Place* Place::clone() const { return Place::create(_position); }

// --- CallFunc ---------------------------------------------------------------------

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    auto* action = new CallFunc();
    action->initWithFunction(func);
    return autoreleased(action);
}

CallFunc* CallFunc::create(Ref* target, SEL_CallFunc selector)
{
    auto* action = new CallFunc();
    action->initWithTarget(target, selector);
    return autoreleased(action);
}

CallFunc::~CallFunc()
{
    CC_SAFE_RELEASE(_selectorTarget);
}

bool CallFunc::initWithFunction(const std::function<void()>& func)
{
    _function = func;
    return true;
}

bool CallFunc::initWithTarget(Ref* target, SEL_CallFunc selector)
{
    setRetained(_selectorTarget, target);
    _callFunc = selector;
    return true;
}

void CallFunc::setTargetCallback(Ref* sel)
{
    // The kept selector is called on the new object without a type check, so sel must be of the
    // class that the selector belongs to.
    setRetained(_selectorTarget, sel);
}

// The selector wins when both are set. Without its target the call falls back to the function, and
// the test of _function matters because calling an empty std::function throws.
void CallFunc::execute()
{
    if (_callFunc && _selectorTarget)
        (_selectorTarget->*_callFunc)();
    else if (_function)
        _function();
}

void CallFunc::update(float)
{
    execute();
}

CallFunc* CallFunc::clone() const
{
    if (_callFunc)
        return CallFunc::create(_selectorTarget, _callFunc);
    return CallFunc::create(_function);
}

// clone is virtual, so a CallFuncN, which has no reverse of its own, gets a CallFuncN from here.
CallFunc* CallFunc::reverse() const
{
    return clone();
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    auto* action = new CallFuncN();
    action->initWithFunction(func);
    return autoreleased(action);
}

CallFuncN* CallFuncN::create(Ref* target, SEL_CallFuncN selector)
{
    auto* action = new CallFuncN();
    action->initWithTarget(target, selector);
    return autoreleased(action);
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func)
{
    _functionN = func;
    return true;
}

bool CallFuncN::initWithTarget(Ref* target, SEL_CallFuncN selector)
{
    // The base retains the target and releases it in its destructor. It gets no selector, since
    // one that takes a node does not fit _callFunc.
    CallFunc::initWithTarget(target, nullptr);
    _callFuncN = selector;
    return true;
}

void CallFuncN::execute()
{
    if (_callFuncN && _selectorTarget)
        (_selectorTarget->*_callFuncN)(_target);
    else if (_functionN)
        _functionN(_target);
}

// The base's clone would find _callFunc null here and make a plain CallFunc with an empty
// function, losing the callback.
CallFuncN* CallFuncN::clone() const
{
    if (_callFuncN)
        return CallFuncN::create(_selectorTarget, _callFuncN);
    return CallFuncN::create(_functionN);
}

} // namespace cocos2d
