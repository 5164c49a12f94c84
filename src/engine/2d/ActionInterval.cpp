/*
 * Turns elapsed time into a fraction t from 0 to 1 and applies it to a node as movement, scale,
 * rotation, opacity or colour. step() advances the clock and calls update(t); Sequence, Spawn and
 * Repeat are intervals too, and pass a local t to the children they retain, while RepeatForever
 * steps its child directly. startWithTarget() has to come first, because it resets the clock and
 * reads the start values that update() works from. Actions with an absolute goal return null from
 * reverse(), and a container holding one does the same.
 */
#include "engine/2d/ActionInterval.h"

#include <cfloat>
#include <cmath>

#include "engine/2d/ActionInstant.h"
#include "engine/2d/Node.h"

namespace cocos2d {

namespace {

// Frame times are floats: an action whose end is this close counts as done.
constexpr double kTimeEpsilon = 1e-5;

// Repeat uses this to hold back partial updates. A null action gives false.
bool isInstant(const FiniteTimeAction* action)
{
    return dynamic_cast<const ActionInstant*>(action) != nullptr;
}

} // namespace

// --- ActionInterval -------------------------------------------------------------

bool ActionInterval::initWithDuration(float duration)
{
    // A zero or negative duration becomes a tiny positive one, so step() never divides by zero. It
    // is below kTimeEpsilon, so isDone() holds at once and the first step() already passes t = 1.
    _duration = duration > 0.0f ? duration : FLT_EPSILON;
    _elapsed = 0.0;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const
{
    return _elapsed + kTimeEpsilon >= _duration;
}

// The first call after a start ignores dt, since that frame time passed before the action began.
// With a duration of 2, two calls of step(0.5) give t = 0 and then t = 0.25.
void ActionInterval::step(float dt)
{
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0;
    } else {
        _elapsed += dt;
    }
    // A finished action gets exactly 1, so it lands on its end value even if the last frame
    // overshoots or falls short by less than the tolerance. The clamp below also covers a clock
    // driven below 0 by a negative dt.
    double t = isDone() ? 1.0 : _elapsed / _duration;
    update(static_cast<float>(t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t)));
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0;
    _firstTick = true;
}

// --- Sequence --------------------------------------------------------------------

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& actions)
{
    if (actions.empty())
        return nullptr;
    // A single action is paired with an empty delay, so the result is still a Sequence.
    if (actions.size() == 1)
        return createWithTwoActions(actions.at(0), DelayTime::create(0.0f));
    FiniteTimeAction* prev = actions.at(0);
    // Builds nested pairs from the left: A, B, C becomes ((A, B), C). With two or more actions the
    // loop runs at least once, so the cast below meets a Sequence.
    for (ssize_t i = 1; i < actions.size(); ++i)
        prev = createWithTwoActions(prev, actions.at(i));
    return static_cast<Sequence*>(prev);
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    auto* seq = new Sequence();
    return autoreleaseIfInitialised(seq, seq->initWithTwoActions(one, two));
}

Sequence::~Sequence()
{
    CC_SAFE_RELEASE(_actions[0]);
    CC_SAFE_RELEASE(_actions[1]);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    if (!one || !two)
        return false;
    float total = one->getDuration() + two->getDuration();
    ActionInterval::initWithDuration(total);
    // The share of the total time that belongs to the first action: 1 s followed by 3 s gives
    // 0.25. If both take no time, 1 leaves the second action to the very end.
    _split = total > 0.0f ? one->getDuration() / total : 1.0f;
    // These references belong to the sequence and are given back in its destructor.
    one->retain();
    two->retain();
    _actions[0] = one;
    _actions[1] = two;
    return true;
}

Sequence* Sequence::clone() const
{
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

// Reverses each child and swaps their order. If either has no reverse, neither has the sequence.
Sequence* Sequence::reverse() const
{
    FiniteTimeAction* two = _actions[1]->reverse();
    FiniteTimeAction* one = _actions[0]->reverse();
    return one && two ? createWithTwoActions(two, one) : nullptr;
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // -1 means that no child has started. Children are started from update(), not here, so the
    // second one reads its start values only after the first has reached its end.
    _last = -1;
}

void Sequence::stop()
{
    // Only the child that ran last can still be running; update() stops the other one when it
    // changes over.
    if (_last != -1 && _actions[_last])
        _actions[_last]->stop();
    ActionInterval::stop();
}

// Picks the child that t falls in and rescales t to that child's own 0 to 1. With _split 0.25, t =
// 0.4 selects the second child at (0.4 - 0.25) / 0.75 = 0.2. On a change of child the old one is
// brought to its end and stopped before the new one starts.
void Sequence::update(float t)
{
    int found;
    float localT;
    if (t < _split) {
        found = 0;
        localT = _split > 0.0f ? t / _split : 1.0f;
    } else {
        found = 1;
        // With _split at 1 the second child has no measurable time, so it gets its end value at
        // once and the division by zero is avoided.
        localT = _split >= 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
    }

    if (found == 1) {
        if (_last == -1) {
            // The first action never ran (a long frame skipped it): run it whole.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        } else if (_last == 0) {
            // The last frame probably left the first child short of its end. Finishing it here
            // lets the second child start from the exact final state.
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Time went backwards (an easing): undo the second action.
        _actions[1]->update(0.0f);
        _actions[1]->stop();
    }

    // Children are driven by update() and not by step(), so the clock of a plain interval stays at
    // 0 and its isDone() normally stays false. This catches children that report done in another
    // way, such as a Repeat with all its rounds run, and keeps them from being updated again.
    if (found == _last && _actions[found]->isDone())
        return;
    // Starting a child again on every frame would make it read its start values anew, so this
    // happens only on a change.
    if (found != _last)
        _actions[found]->startWithTarget(_target);
    _actions[found]->update(localT);
    _last = found;
}

// --- Spawn -----------------------------------------------------------------------

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& actions)
{
    if (actions.empty())
        return nullptr;
    if (actions.size() == 1)
        return createWithTwoActions(actions.at(0), DelayTime::create(0.0f));
    // Nests pairs as Sequence::create() does, but all of them run over the same time.
    FiniteTimeAction* prev = actions.at(0);
    for (ssize_t i = 1; i < actions.size(); ++i)
        prev = createWithTwoActions(prev, actions.at(i));
    return static_cast<Spawn*>(prev);
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    auto* spawn = new Spawn();
    return autoreleaseIfInitialised(spawn, spawn->initWithTwoActions(one, two));
}

Spawn::~Spawn()
{
    CC_SAFE_RELEASE(_one);
    CC_SAFE_RELEASE(_two);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    if (!one || !two)
        return false;
    // Both children receive the same t, so they need equal durations. For 1 s and 3 s the spawn
    // lasts 3 s, and the shorter child becomes a sequence of itself and a 2 s delay.
    float d1 = one->getDuration(), d2 = two->getDuration();
    ActionInterval::initWithDuration(d1 > d2 ? d1 : d2);
    // The shorter action waits at its end.
    if (d1 > d2)
        two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
    // Retained only after the padding, so that the reference is held on the wrapping sequence
    // where there is one.
    one->retain();
    two->retain();
    _one = one;
    _two = two;
    return true;
}

Spawn* Spawn::clone() const
{
    return createWithTwoActions(_one->clone(), _two->clone());
}

// A padded child is a sequence, so its reverse has the delay first: the shorter action then starts
// late and ends together with the longer one.
Spawn* Spawn::reverse() const
{
    FiniteTimeAction* one = _one->reverse();
    FiniteTimeAction* two = _two->reverse();
    return one && two ? createWithTwoActions(one, two) : nullptr;
}

// Unlike in Sequence, both children start now, because both run from t = 0.
void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    _one->stop();
    _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float t)
{
    _one->update(t);
    _two->update(t);
}

// --- Repeat ----------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    auto* repeat = new Repeat();
    return autoreleaseIfInitialised(repeat, repeat->initWithAction(action, times));
}

Repeat::~Repeat()
{
    CC_SAFE_RELEASE(_innerAction);
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (!action)
        return false;
    // With times 0 the product is 0, which becomes the tiny minimum duration, and isDone() is true
    // from the start.
    ActionInterval::initWithDuration(action->getDuration() * times);
    action->retain();
    _innerAction = action;
    _times = times;
    return true;
}

Repeat* Repeat::clone() const
{
    return create(_innerAction->clone(), _times);
}

Repeat* Repeat::reverse() const
{
    FiniteTimeAction* inner = _innerAction->reverse();
    return inner ? create(inner, _times) : nullptr;
}

void Repeat::startWithTarget(Node* target)
{
    // Rounds are counted from 0 on each start, so the same Repeat can be run again.
    _total = 0;
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    ActionInterval::stop();
}

// Goes by finished rounds and not by time, so rounding in the clock cannot end the action before
// its last round has been completed.
bool Repeat::isDone() const
{
    return _total >= _times;
}

// Finishes the rounds that are due, then moves the current one on. With 3 rounds and t = 0.5,
// scaled is 1.5: round one is completed, round two is started, and it gets update(0.5).
void Repeat::update(float t)
{
    if (_total >= _times)
        return;
    const float scaled = t * static_cast<float>(_times);
    // At the end the count is taken directly, so float rounding in scaled cannot lose the last
    // round.
    unsigned int due = t >= 1.0f ? _times : static_cast<unsigned int>(std::floor(scaled));
    if (due > _times)
        due = _times;
    // A long frame can span several rounds. Each is run to its end and stopped, so none of their
    // effects is skipped.
    while (_total < due) {
        _innerAction->update(1.0f);
        _innerAction->stop();
        ++_total;
        // After the last round the inner action stays stopped and is not started again.
        if (_total < _times)
            _innerAction->startWithTarget(_target);
    }
    // An instant action only acts at its end.
    if (_total < _times && !isInstant(_innerAction))
        _innerAction->update(scaled - static_cast<float>(_total));
}

// --- RepeatForever ---------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    auto* repeat = new RepeatForever();
    return autoreleaseIfInitialised(repeat, repeat->initWithAction(action));
}

RepeatForever::~RepeatForever()
{
    CC_SAFE_RELEASE(_innerAction);
}

// Sets no duration of its own: the inner action's clock decides when a round ends.
bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (!action)
        return false;
    action->retain();
    _innerAction = action;
    return true;
}

RepeatForever* RepeatForever::clone() const
{
    return create(_innerAction->clone());
}

RepeatForever* RepeatForever::reverse() const
{
    ActionInterval* inner = _innerAction->reverse();
    return inner ? create(inner) : nullptr;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    _innerAction->step(dt);
    if (!_innerAction->isDone())
        return;
    // Carry the time past the end into the next round.
    const float duration = _innerAction->getDuration();
    // isDone() allows a small tolerance, so the inner clock can be just short of the duration here
    // and the difference slightly negative.
    float over = _innerAction->getElapsed() - duration;
    if (over < 0.0f)
        over = 0.0f;
    // Drops whole rounds that a long frame skipped: with a duration of 1 and 2.5 s left over, the
    // new round begins 0.5 s in.
    if (duration > 0.0f && over > duration)
        over = std::fmod(over, duration);
    _innerAction->startWithTarget(_target);
    // The first step after a start ignores its time, so this empty one uses that up; otherwise the
    // carried time in the next call would be lost and the loop would drift.
    _innerAction->step(0.0f);
    _innerAction->step(over);
}

// --- DelayTime ---------------------------------------------------------------------

DelayTime* DelayTime::create(float d)
{
    auto* delay = new DelayTime();
    return autoreleaseIfInitialised(delay, delay->initWithDuration(d));
}

// Waiting is the same in both directions, so the reverse is an equal delay.
DelayTime* DelayTime::reverse() const
{
    return create(_duration);
}

DelayTime* DelayTime::clone() const
{
    return create(_duration);
}

// --- MoveBy / MoveTo -----------------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    return finishCreate(new MoveBy(), duration, Vec3(deltaPosition.x, deltaPosition.y, 0.0f), false);
}

MoveBy* MoveBy::create(float duration, const Vec3& deltaPosition)
{
    return finishCreate(new MoveBy(), duration, deltaPosition, true);
}

bool MoveBy::initWithDuration(float duration, const Vec3& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    // Goes back through the overload that fits _is3D, so that a 2D move is copied as a 2D move.
    return _is3D ? create(_duration, _positionDelta) : create(_duration, Vec2(_positionDelta.x, _positionDelta.y));
}

MoveBy* MoveBy::reverse() const
{
    Vec3 back(-_positionDelta.x, -_positionDelta.y, -_positionDelta.z);
    return _is3D ? create(_duration, back) : create(_duration, Vec2(back.x, back.y));
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Both begin at the same place, so the first update() sees no movement made by others.
    _previousPosition = _startPosition = target->getPosition3D();
}

void MoveBy::update(float t)
{
    // stop() clears the target, so a late update does nothing.
    if (!_target)
        return;
    // Moves made by others since the last frame are kept (moves add up).
    Vec3 current = _target->getPosition3D();
    // With start 0 and delta 10, t = 0.5 places the node at 5. If other code then moves it to 7,
    // the start shifts to 2, and t = 0.6 gives 8.
    _startPosition += current - _previousPosition;
    Vec3 next = _startPosition + _positionDelta * t;
    if (_is3D)
        _target->setPosition3D(next);
    else
        _target->setPosition(next.x, next.y);
    // Remembers what this action wrote, so that its own movement is not taken for someone else's
    // in the next update.
    _previousPosition = next;
}

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    return finishCreate(new MoveTo(), duration, Vec3(position.x, position.y, 0.0f), false);
}

MoveTo* MoveTo::create(float duration, const Vec3& position)
{
    return finishCreate(new MoveTo(), duration, position, true);
}

bool MoveTo::initWithDuration(float duration, const Vec3& position)
{
    ActionInterval::initWithDuration(duration);
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return _is3D ? create(_duration, _endPosition) : create(_duration, Vec2(_endPosition.x, _endPosition.y));
}

// The start position is known only when the action runs, so there is nothing to go back to.
MoveTo* MoveTo::reverse() const
{
    return nullptr;
}

// Turns the absolute goal into an offset for MoveBy::update(). Movement by others is added there
// too, so it shifts the final position away from _endPosition by the same amount.
void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    Vec3 start = target->getPosition3D();
    _positionDelta = _endPosition - start;
    // A 2D goal is stored with z 0; without this the offset would aim at depth 0 instead of
    // leaving depth out.
    if (!_is3D)
        _positionDelta.z = 0.0f;
}

// --- ScaleTo / ScaleBy -----------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float s)
{
    return create(duration, s, s, s);
}

// The form with two factors aims the z scale at 1, whatever it was before.
ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    return create(duration, sx, sy, 1.0f);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    auto* scale = new ScaleTo();
    return autoreleaseIfInitialised(scale, scale->initWithDuration(duration, sx, sy, sz));
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(duration);
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float t)
{
    if (!_target)
        return;
    _target->setScaleX(_startScaleX + _deltaX * t);
    _target->setScaleY(_startScaleY + _deltaY * t);
    _target->setScaleZ(_startScaleZ + _deltaZ * t);
}

ScaleBy* ScaleBy::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    return create(duration, sx, sy, 1.0f);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    auto* scale = new ScaleBy();
    return autoreleaseIfInitialised(scale, scale->initWithDuration(duration, sx, sy, sz));
}

// Needed because the inherited clone() would build a ScaleTo, which reads the factors as absolute
// scales.
ScaleBy* ScaleBy::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

// Undoes each factor by its reciprocal: scaling by 2 is reversed by scaling by 0.5.
ScaleBy* ScaleBy::reverse() const
{
    return create(_duration, 1.0f / _endScaleX, 1.0f / _endScaleY, 1.0f / _endScaleZ);
}

// The base call has to come first, as it reads the start scales; its absolute deltas are then
// replaced by relative ones. Start 1.5 with factor 2 gives a delta of 1.5 and ends at 3.
void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
    _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

// --- RotateTo / RotateBy ------------------------------------------------------------------

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    return create(duration, dstAngle, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    auto* rotate = new RotateTo();
    return autoreleaseIfInitialised(rotate, rotate->initWithDuration(duration, dstAngleX, dstAngleY));
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY)
{
    ActionInterval::initWithDuration(duration);
    _dstX = dstAngleX;
    _dstY = dstAngleY;
    return true;
}

RotateTo* RotateTo::clone() const
{
    return create(_duration, _dstX, _dstY);
}

RotateTo* RotateTo::reverse() const
{
    return nullptr;
}

namespace {
// Start angle folded into one turn, and the shorter way to the goal.
void shortestTurn(float* start, float* diff, float goal)
{
    *start = std::fmod(*start, *start > 0.0f ? 360.0f : -360.0f);
    *diff = goal - *start;
    // Going from 350 to 10 gives -340, which becomes +20, so the node turns on to 370 and not back
    // through almost a full circle. Exactly 180 either way is left as it is.
    if (*diff > 180.0f)
        *diff -= 360.0f;
    if (*diff < -180.0f)
        *diff += 360.0f;
}
} // namespace

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startX = target->getRotationSkewX();
    _startY = target->getRotationSkewY();
    // The folded start is also what update(0) writes: a node at 450 degrees is set to 90, which
    // looks the same.
    shortestTurn(&_startX, &_diffX, _dstX);
    shortestTurn(&_startY, &_diffY, _dstY);
}

void RotateTo::update(float t)
{
    if (!_target)
        return;
    _target->setRotationSkewX(_startX + _diffX * t);
    _target->setRotationSkewY(_startY + _diffY * t);
}

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return create(duration, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY)
{
    auto* rotate = new RotateBy();
    return autoreleaseIfInitialised(rotate, rotate->initWithDuration(duration, deltaAngleX, deltaAngleY));
}

bool RotateBy::initWithDuration(float duration, float deltaAngleX, float deltaAngleY)
{
    ActionInterval::initWithDuration(duration);
    _deltaX = deltaAngleX;
    _deltaY = deltaAngleY;
    return true;
}

RotateBy* RotateBy::clone() const
{
    return create(_duration, _deltaX, _deltaY);
}

RotateBy* RotateBy::reverse() const
{
    return create(_duration, -_deltaX, -_deltaY);
}

// Angles are not folded here, so a delta of 720 makes two full turns.
void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startX = target->getRotationSkewX();
    _startY = target->getRotationSkewY();
}

void RotateBy::update(float t)
{
    if (!_target)
        return;
    _target->setRotationSkewX(_startX + _deltaX * t);
    _target->setRotationSkewY(_startY + _deltaY * t);
}

// --- fades and tint ----------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    auto* fade = new FadeTo();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(duration, opacity));
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    ActionInterval::initWithDuration(duration);
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _fromOpacity = target->getOpacity();
}

void FadeTo::update(float t)
{
    // The cast drops the fraction: from 0 to 255, t = 0.5 gives 127.
    if (_target)
        _target->setOpacity(static_cast<uint8_t>(_fromOpacity + (_toOpacity - _fromOpacity) * t));
}

FadeIn* FadeIn::create(float d)
{
    auto* fade = new FadeIn();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(d, 255));
}

// Keeps the copy a FadeIn, which can be reversed; a plain FadeTo copy could not.
FadeIn* FadeIn::clone() const
{
    return create(_duration);
}

// The reverse fades to 0, not back to the opacity that the node had before.
FadeTo* FadeIn::reverse() const
{
    return FadeOut::create(_duration);
}

FadeOut* FadeOut::create(float d)
{
    auto* fade = new FadeOut();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(d, 0));
}

FadeOut* FadeOut::clone() const
{
    return create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    return FadeIn::create(_duration);
}

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    auto* tint = new TintTo();
    return autoreleaseIfInitialised(tint, tint->initWithDuration(duration, red, green, blue));
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    ActionInterval::initWithDuration(duration);
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Read at the start and not at creation, so the tint begins from whatever colour the node has
    // by then.
    _from = target->getColor();
}

void TintTo::update(float t)
{
    if (!_target)
        return;
    // The subtraction is done in int, so a falling channel works as well: 200 to 100 at t = 0.25
    // gives 175.
    auto lerp = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t); };
    _target->setColor(Color3B(lerp(_from.r, _to.r), lerp(_from.g, _to.g), lerp(_from.b, _to.b)));
}

} // namespace cocos2d
