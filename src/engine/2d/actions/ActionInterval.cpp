#include "engine/2d/actions/ActionInterval.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/Node.h"

namespace cocos2d {

namespace {

// Frame times are floats: an action whose end is this close counts as done.
constexpr double kTimeEpsilon = 1e-5;

bool isInstant(const FiniteTimeAction* action)
{
    return dynamic_cast<const ActionInstant*>(action) != nullptr;
}

// An instant action, or one whose duration is none (stretched to the
// shortest time, or a sum of such): it runs whole, at once, when its turn
// comes, as its first step would end it.
bool lastsNoTime(const FiniteTimeAction* action)
{
    return isInstant(action) || (!action->isEndless() && action->getDuration() <= kTimeEpsilon);
}

// The passes of a repeat of what lasts no time all run in the frame the
// repeat starts: what runs after it in a sequence, or the next round of a
// RepeatForever, cannot wait for frames that a count of passes spreads them
// over, since lasting no time they have no share of its time. More than this
// many instant steps (a script's -1 reads as 4294967295, repeats nested in
// repeats multiply) hold that frame for seconds or hours, so the repeat says
// so when it is made.
constexpr double kInstantStepsSaid = 1000000;

void sayInstantPasses(const char* setter, const FiniteTimeAction* action, unsigned int times)
{
    if (!lastsNoTime(action))
        return;
    const double steps = action->instantStepsPerPass() * times;
    if (steps > kInstantStepsSaid)
        log("-----%s: %u passes of an action that lasts no time run in the frame the repeat starts: %.0f instant "
            "steps, which hold that frame-----",
            setter, times, steps);
}

// No rounds last no time, also of an endless action (inf * 0 is NaN); nor do
// rounds of what lasts no time, however many: the repeat runs whole when its
// turn comes, as a sum of stretched durations past the done margin would not.
float repeatedDuration(const FiniteTimeAction* action, unsigned int times)
{
    return times == 0 || lastsNoTime(action) ? 0.0f : action->getDuration() * static_cast<float>(times);
}

// An opacity or colour channel from a tweened value: eases that overshoot
// (back, elastic, Bezier) go past 0..255, and wild ease parameters make it
// not a number (0).
uint8_t byteOf(float value)
{
    return static_cast<uint8_t>(value > 0.0f ? std::fmin(value, 255.0f) : 0.0f);
}

} // namespace

// --- ActionInterval -------------------------------------------------------------

bool ActionInterval::initWithDuration(float duration)
{
    // +inf is an action that never ends. One refused, or none (0 or less),
    // lasts the shortest time, which the first step ends.
    const bool accepted = acceptDuration("action create", duration);
    assignDuration(accepted && duration > 0.0f ? duration : FLT_EPSILON);
    _elapsed = 0.0;
    _firstTick = true;
    return accepted;
}

bool ActionInterval::isDone() const
{
    return !_endless && _elapsed + kTimeEpsilon >= _duration;
}

void ActionInterval::step(float dt)
{
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0;
    } else {
        _elapsed += dt;
    }
    // Of a time that never ends, any time passed is no part.
    if (_endless) {
        update(0.0f);
        return;
    }
    const double t = _elapsed + kTimeEpsilon >= _duration ? 1.0 : _elapsed / _duration;
    update(static_cast<float>(t > 0.0 ? t : 0.0));
}

void ActionInterval::stepEndless(float dt, std::initializer_list<FiniteTimeAction*> inner)
{
    // The first step starts the inner actions' clocks as it does this one's.
    const bool first = _firstTick;
    _firstTick = false;
    if (!first)
        _elapsed += dt;
    const unsigned int pass = passNumber();
    for (FiniteTimeAction* action : inner) {
        if (passNumber() != pass)
            return; // a call in an earlier one stopped this action
        action->step(first ? 0.0f : dt);
    }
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
    if (actions.size() == 1)
        return createWithTwoActions(actions.at(0), DelayTime::create(0.0f));
    FiniteTimeAction* prev = actions.at(0);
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
    _zeroLength[0] = lastsNoTime(one);
    _zeroLength[1] = lastsNoTime(two);
    // Two that last no time make one that lasts none: a long row of them
    // adds up to no time, not to a sum of stretched durations.
    const float total = _zeroLength[0] && _zeroLength[1] ? 0.0f : one->getDuration() + two->getDuration();
    ActionInterval::initWithDuration(total);
    _firstEndless = one->isEndless();
    // The share of the time the first action takes; of an endless sequence,
    // an endless first takes all of it, a finite one none. One that lasts no
    // time has no share, not even the sliver of its stretched duration: the
    // second starts with it.
    if (std::isinf(total))
        _split = _firstEndless ? 1.0f : 0.0f;
    else if (_zeroLength[0])
        _split = 0.0f;
    else if (_zeroLength[1])
        _split = 1.0f;
    else
        _split = one->getDuration() / total;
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

Sequence* Sequence::reverse() const
{
    FiniteTimeAction* two = _actions[1]->reverse();
    FiniteTimeAction* one = _actions[0]->reverse();
    return one && two ? createWithTwoActions(two, one) : nullptr;
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _last = -1;
    _ended[0] = _ended[1] = false;
}

void Sequence::stop()
{
    if (_last != -1 && _actions[_last])
        _actions[_last]->stop();
    _last = -1;
    ActionInterval::stop();
}

void Sequence::step(float dt)
{
    if (!_endless) {
        ActionInterval::step(dt);
        return;
    }
    // Endless: each action runs for its own seconds, the second only once
    // the first is done (never, when the first is endless too).
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0;
        dt = 0.0f;
    } else {
        _elapsed += dt;
    }
    if (_last == -1) {
        _last = 0;
        _actions[0]->startWithTarget(_target);
    }
    if (_last == 1) {
        _actions[1]->step(dt);
        return;
    }
    const unsigned int pass = passNumber();
    _actions[0]->step(dt);
    if (passNumber() != pass || !_actions[0]->isDone())
        return;
    // The time past the first action's end goes to the second.
    auto* timed = dynamic_cast<ActionInterval*>(_actions[0]);
    const float over = timed ? timed->getElapsed() - timed->getDuration() : 0.0f;
    _actions[0]->stop();
    _last = 1;
    _actions[1]->startWithTarget(_target);
    _actions[1]->step(0.0f);
    if (passNumber() == pass && over > 0.0f)
        _actions[1]->step(over);
}

bool Sequence::finish(int i)
{
    FiniteTimeAction* action = _actions[i];
    if (_last != i)
        action->startWithTarget(_target);
    _last = i;
    _ended[i] = true;
    const unsigned int pass = passNumber();
    action->update(1.0f);
    // Its call may have stopped this sequence (its target removed), which
    // stopped the action too, or stopped and run it again.
    if (passNumber() != pass)
        return false;
    action->stop();
    _last = -1;
    return true;
}

void Sequence::advance(int i, float progress)
{
    if (_ended[i])
        return;
    if (_zeroLength[i]) {
        finish(i);
        return;
    }
    if (_last != i) {
        _actions[i]->startWithTarget(_target);
        _last = i;
    }
    _actions[i]->update(progress);
}

void Sequence::update(float t)
{
    if (t >= _split && !_firstEndless) {
        // The first action ends before the second starts, also when a long
        // frame skipped all of it.
        if (!_ended[0] && !finish(0))
            return;
        advance(1, _split >= 1.0f ? 1.0f : (t - _split) / (1.0f - _split));
        return;
    }
    if (_last == 1) {
        // Time went back (an easing): the second action is undone, to start
        // again when its share comes back.
        const unsigned int pass = passNumber();
        _actions[1]->update(0.0f);
        if (passNumber() != pass)
            return;
        _actions[1]->stop();
        _last = -1;
    }
    // A first action that had its end holds there for the rest of the pass:
    // it does not run again.
    advance(0, _split > 0.0f ? t / _split : 1.0f);
}

// --- Spawn -----------------------------------------------------------------------

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& actions)
{
    if (actions.empty())
        return nullptr;
    if (actions.size() == 1)
        return createWithTwoActions(actions.at(0), DelayTime::create(0.0f));
    FiniteTimeAction* prev = actions.at(0);
    for (ssize_t i = 1; i < actions.size(); ++i)
        prev = createWithTwoActions(prev, actions.at(i));
    auto* spawn = static_cast<Spawn*>(prev);
    if (spawn)
        spawn->_given = actions;
    return spawn;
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
    _given = Vector<FiniteTimeAction*>{one, two};
    float d1 = one->getDuration(), d2 = two->getDuration();
    ActionInterval::initWithDuration(d1 > d2 ? d1 : d2);
    // The shorter action waits at its end.
    if (d1 > d2)
        two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
    setRetained(_one, one);
    setRetained(_two, two);
    return true;
}

Spawn* Spawn::clone() const
{
    Vector<FiniteTimeAction*> copies;
    for (FiniteTimeAction* action : _given)
        copies.pushBack(action->clone());
    return create(copies);
}

Spawn* Spawn::reverse() const
{
    // A finite spawn reverses its padded parts: the shorter part's padding
    // comes first, so its reverse ends with the whole, as the spawn played
    // backwards. An endless spawn has no end to meet (its padding is endless
    // and, reversed, would wait for ever): its parts as given, all of a list,
    // are reversed and start together.
    if (!isEndless()) {
        FiniteTimeAction* one = _one->reverse();
        FiniteTimeAction* two = _two->reverse();
        return one && two ? createWithTwoActions(one, two) : nullptr;
    }
    Vector<FiniteTimeAction*> reversed;
    for (FiniteTimeAction* action : _given) {
        FiniteTimeAction* back = action->reverse();
        if (!back)
            return nullptr;
        reversed.pushBack(back);
    }
    return create(reversed);
}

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

void Spawn::step(float dt)
{
    if (isEndless())
        stepEndless(dt, {_one, _two});
    else
        ActionInterval::step(dt);
}

void Spawn::update(float t)
{
    const unsigned int pass = passNumber();
    _one->update(t);
    // A call in the first may have stopped this spawn: nothing of it runs on.
    if (passNumber() == pass)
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
    ActionInterval::initWithDuration(repeatedDuration(action, times));
    action->retain();
    _innerAction = action;
    _innerLastsNoTime = lastsNoTime(action);
    _times = times;
    sayInstantPasses("Repeat create", action, times);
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

void Repeat::setInnerAction(FiniteTimeAction* action)
{
    if (!action)
        return;
    setRetained(_innerAction, action);
    _innerLastsNoTime = lastsNoTime(action);
    ActionInterval::initWithDuration(repeatedDuration(action, _times));
    sayInstantPasses("Repeat setInnerAction", action, _times);
}

void Repeat::startWithTarget(Node* target)
{
    _total = 0;
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    ActionInterval::stop();
}

bool Repeat::isDone() const
{
    return _total >= _times;
}

void Repeat::step(float dt)
{
    if (isEndless())
        stepEndless(dt, {_innerAction});
    else
        ActionInterval::step(dt);
}

void Repeat::update(float t)
{
    if (_total >= _times)
        return;
    const float scaled = t * static_cast<float>(_times);
    unsigned int due = t >= 1.0f ? _times : static_cast<unsigned int>(std::floor(scaled));
    if (due > _times)
        due = _times;
    const unsigned int pass = passNumber();
    while (_total < due) {
        _innerAction->update(1.0f);
        if (passNumber() != pass)
            return; // the round's call stopped this repeat
        _innerAction->stop();
        ++_total;
        if (_total < _times)
            _innerAction->startWithTarget(_target);
    }
    // One that lasts no time only acts at its end.
    if (_total < _times && !_innerLastsNoTime)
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

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (!action)
        return false;
    // Endless, so that what holds it runs it by its own seconds and is
    // endless too: a duration of none would have it run whole at once.
    ActionInterval::initWithDuration(std::numeric_limits<float>::infinity());
    action->retain();
    _innerAction = action;
    _innerLastsNoTime = lastsNoTime(action);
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

void RepeatForever::setInnerAction(ActionInterval* action)
{
    if (!action)
        return;
    setRetained(_innerAction, action);
    _innerLastsNoTime = lastsNoTime(action);
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void RepeatForever::setDuration(float duration)
{
    if (acceptDuration("RepeatForever setDuration", duration) && !std::isinf(duration))
        log("-----RepeatForever setDuration: %g refused; a RepeatForever never ends-----", duration);
}

void RepeatForever::stop()
{
    // The round it is in ends too: a stop from one of its calls ends it there.
    _innerAction->stop();
    ActionInterval::stop();
}

void RepeatForever::step(float dt)
{
    const unsigned int pass = passNumber();
    _innerAction->step(dt);
    // A call in the round may have stopped this action (its target removed).
    if (passNumber() != pass || !_innerAction->isDone())
        return;
    // Carry the time past the end into the next round.
    const float duration = _innerAction->getDuration();
    float over = _innerAction->getElapsed() - duration;
    if (over < 0.0f)
        over = 0.0f;
    if (duration > 0.0f && over > duration)
        over = std::fmod(over, duration);
    _innerAction->startWithTarget(_target);
    // One that lasts no time runs once a frame: its next round is the next
    // frame's.
    if (_innerLastsNoTime)
        return;
    _innerAction->step(0.0f);
    if (passNumber() == pass)
        _innerAction->step(over);
}

// --- DelayTime ---------------------------------------------------------------------

DelayTime* DelayTime::create(float d)
{
    auto* delay = new DelayTime();
    return autoreleaseIfInitialised(delay, delay->initWithDuration(d));
}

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
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return _is3D ? create(_duration, _positionDelta) : create(_duration, Vec2(_positionDelta.x, _positionDelta.y));
}

MoveBy* MoveBy::reverse() const
{
    Vec3 back(-_positionDelta.x, -_positionDelta.y, -_positionDelta.z);
    return _is3D ? create(_duration, back) : create(_duration, Vec2(back.x, back.y));
}

void StackedPosition::begin(Node* target)
{
    previous = start = target->getPosition3D();
}

void StackedPosition::place(Node* target, const Vec3& offset, bool is3D)
{
    start += target->getPosition3D() - previous;
    Vec3 next = start + offset;
    if (is3D)
        target->setPosition3D(next);
    else
        target->setPosition(next.x, next.y);
    previous = next;
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _track.begin(target);
}

void MoveBy::update(float t)
{
    if (_target)
        _track.place(_target, _positionDelta * t, _is3D);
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
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return _is3D ? create(_duration, _endPosition) : create(_duration, Vec2(_endPosition.x, _endPosition.y));
}

MoveTo* MoveTo::reverse() const
{
    return noReverse();
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    Vec3 start = target->getPosition3D();
    _positionDelta = _endPosition - start;
    if (!_is3D)
        _positionDelta.z = 0.0f;
}

// --- ScaleTo / ScaleBy -----------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    return create(duration, sx, sy, 1.0f);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    if (!acceptActionValue(Vec3(sx, sy, sz)))
        return nullptr;
    auto* scale = new ScaleTo();
    return autoreleaseIfInitialised(scale, scale->initWithDuration(duration, sx, sy, sz));
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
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
    return noReverse();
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
    if (!acceptActionValue(Vec3(sx, sy, sz)))
        return nullptr;
    auto* scale = new ScaleBy();
    return autoreleaseIfInitialised(scale, scale->initWithDuration(duration, sx, sy, sz));
}

ScaleBy* ScaleBy::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    return create(_duration, 1.0f / _endScaleX, 1.0f / _endScaleY, 1.0f / _endScaleZ);
}

void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
    _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

// --- RotateTo / RotateBy / SkewTo / SkewBy ------------------------------------------------

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    return create(duration, dstAngle, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    return newWithDuration<RotateTo>(duration, Vec3(dstAngleX, dstAngleY, 0.0f), false);
}

RotateTo* RotateTo::create(float duration, const Vec3& dstAngle3D)
{
    return newWithDuration<RotateTo>(duration, dstAngle3D, true);
}

bool RotateTo::initWithDuration(float duration, const Vec3& dstAngle, bool is3D)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _dst = dstAngle;
    _is3D = is3D;
    return true;
}

RotateTo* RotateTo::clone() const
{
    return newWithDuration<RotateTo>(_duration, _dst, _is3D);
}

RotateTo* RotateTo::reverse() const
{
    return noReverse();
}

namespace {
// Start angle folded into one turn, and the shorter way to the goal.
void shortestTurn(float* start, float* diff, float goal)
{
    *start = std::fmod(*start, *start > 0.0f ? 360.0f : -360.0f);
    *diff = goal - *start;
    if (*diff > 180.0f)
        *diff -= 360.0f;
    if (*diff < -180.0f)
        *diff += 360.0f;
}

// The angles a rotation works on: the rotation skews, or the 3D rotation.
Vec3 rotationOf(const Node* target, bool is3D)
{
    return is3D ? target->getRotation3D() : Vec3(target->getRotationSkewX(), target->getRotationSkewY(), 0.0f);
}
} // namespace

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _start = rotationOf(target, _is3D);
    shortestTurn(&_start.x, &_diff.x, _dst.x);
    shortestTurn(&_start.y, &_diff.y, _dst.y);
    shortestTurn(&_start.z, &_diff.z, _dst.z);
}

void RotateTo::update(float t)
{
    if (!_target)
        return;
    Vec3 angle = _start + _diff * t;
    if (_is3D) {
        _target->setRotation3D(angle);
    } else {
        _target->setRotationSkewX(angle.x);
        _target->setRotationSkewY(angle.y);
    }
}

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return create(duration, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY)
{
    return newWithDuration<RotateBy>(duration, Vec3(deltaAngleX, deltaAngleY, 0.0f), false);
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    return newWithDuration<RotateBy>(duration, deltaAngle3D, true);
}

RotateBy* RotateBy::clone() const
{
    return newWithDuration<RotateBy>(_duration, _dst, _is3D);
}

RotateBy* RotateBy::reverse() const
{
    return newWithDuration<RotateBy>(_duration, -_dst, _is3D);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _start = rotationOf(target, _is3D);
    _diff = _dst;
}

SkewTo* SkewTo::create(float duration, float sx, float sy)
{
    return newWithDuration<SkewTo>(duration, sx, sy);
}

bool SkewTo::initWithDuration(float duration, float sx, float sy)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _skewX = sx;
    _skewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return create(_duration, _skewX, _skewY);
}

SkewTo* SkewTo::reverse() const
{
    return noReverse();
}

void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startSkewX = target->getSkewX();
    _startSkewY = target->getSkewY();
    shortestTurn(&_startSkewX, &_deltaX, _skewX);
    shortestTurn(&_startSkewY, &_deltaY, _skewY);
}

void SkewTo::update(float t)
{
    if (!_target)
        return;
    _target->setSkewX(_startSkewX + _deltaX * t);
    _target->setSkewY(_startSkewY + _deltaY * t);
}

SkewBy* SkewBy::create(float duration, float deltaSkewX, float deltaSkewY)
{
    return newWithDuration<SkewBy>(duration, deltaSkewX, deltaSkewY);
}

SkewBy* SkewBy::clone() const
{
    return create(_duration, _skewX, _skewY);
}

SkewBy* SkewBy::reverse() const
{
    return create(_duration, -_skewX, -_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startSkewX = target->getSkewX();
    _startSkewY = target->getSkewY();
    _deltaX = _skewX;
    _deltaY = _skewY;
}

// --- JumpBy / JumpTo -----------------------------------------------------------------------

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    return newWithDuration<JumpBy>(duration, position, height, jumps);
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    if (jumps < 0)
        return false;
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

JumpBy* JumpBy::clone() const
{
    return create(_duration, _delta, _height, _jumps);
}

JumpBy* JumpBy::reverse() const
{
    return create(_duration, -_delta, _height, _jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _track.begin(target);
}

void JumpBy::update(float t)
{
    if (!_target)
        return;
    // Each hop is a parabola of the given height over its share of the time.
    float hop = std::fmod(t * _jumps, 1.0f);
    if (t >= 1.0f)
        hop = 0.0f;
    float y = _height * 4.0f * hop * (1.0f - hop) + _delta.y * t;
    _track.place(_target, Vec3(_delta.x * t, y, 0.0f), false);
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    JumpTo* jump = newWithDuration<JumpTo>(duration, position, height, jumps);
    if (jump)
        jump->_endPosition = position;
    return jump;
}

JumpTo* JumpTo::clone() const
{
    return create(_duration, _endPosition, _height, _jumps);
}

JumpTo* JumpTo::reverse() const
{
    return noReverse();
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    _delta = _endPosition - target->getPosition();
}

// --- BezierBy / BezierTo ---------------------------------------------------------------------

namespace {
float bezierAt(float a, float b, float c, float d, float t)
{
    float u = 1.0f - t;
    return u * u * u * a + 3.0f * t * u * u * b + 3.0f * t * t * u * c + t * t * t * d;
}
} // namespace

BezierBy* BezierBy::create(float t, const ccBezierConfig& c)
{
    return newWithDuration<BezierBy>(t, c);
}

bool BezierBy::initWithDuration(float t, const ccBezierConfig& c)
{
    if (!ActionInterval::initWithDuration(t))
        return false;
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return create(_duration, _config);
}

BezierBy* BezierBy::reverse() const
{
    // The same curve walked from its end back to its start.
    ccBezierConfig back;
    back.endPosition = -_config.endPosition;
    back.controlPoint_1 = _config.controlPoint_2 - _config.endPosition;
    back.controlPoint_2 = _config.controlPoint_1 - _config.endPosition;
    return create(_duration, back);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _track.begin(target);
}

void BezierBy::update(float t)
{
    if (!_target)
        return;
    const ccBezierConfig& c = _config;
    float x = bezierAt(0.0f, c.controlPoint_1.x, c.controlPoint_2.x, c.endPosition.x, t);
    float y = bezierAt(0.0f, c.controlPoint_1.y, c.controlPoint_2.y, c.endPosition.y, t);
    _track.place(_target, Vec3(x, y, 0.0f), false);
}

BezierTo* BezierTo::create(float t, const ccBezierConfig& c)
{
    BezierTo* bezier = newWithDuration<BezierTo>(t, c);
    if (bezier)
        bezier->_toConfig = c;
    return bezier;
}

BezierTo* BezierTo::clone() const
{
    return create(_duration, _toConfig);
}

BezierTo* BezierTo::reverse() const
{
    return noReverse();
}

void BezierTo::startWithTarget(Node* target)
{
    BezierBy::startWithTarget(target);
    const Vec2& from = target->getPosition();
    _config.controlPoint_1 = _toConfig.controlPoint_1 - from;
    _config.controlPoint_2 = _toConfig.controlPoint_2 - from;
    _config.endPosition = _toConfig.endPosition - from;
}

// --- Blink -----------------------------------------------------------------------------------

Blink* Blink::create(float duration, int blinks)
{
    return newWithDuration<Blink>(duration, blinks);
}

bool Blink::initWithDuration(float duration, int blinks)
{
    if (blinks < 0)
        return false;
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _times = blinks;
    return true;
}

Blink* Blink::clone() const
{
    return create(_duration, _times);
}

Blink* Blink::reverse() const
{
    return clone();
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _originalState = target->isVisible();
}

void Blink::stop()
{
    if (_target)
        _target->setVisible(_originalState);
    ActionInterval::stop();
}

void Blink::update(float t)
{
    if (!_target || isDone() || _times == 0)
        return;
    // Each blink is hidden in the first half of its slice and shown in the second.
    float slice = 1.0f / _times;
    _target->setVisible(std::fmod(t, slice) >= slice / 2.0f);
}

// --- fades and tint ----------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    auto* fade = new FadeTo();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(duration, opacity));
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return noReverse();
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _fromOpacity = target->getOpacity();
}

void FadeTo::update(float t)
{
    if (_target)
        _target->setOpacity(byteOf(_fromOpacity + (_toOpacity - _fromOpacity) * t));
}

namespace {
// A fade's reverse goes back to the opacity the fade started from.
template <class Fade, class Reverse>
Reverse* reverseFade(const Fade* fade)
{
    Reverse* back = Reverse::create(fade->getDuration());
    back->setReverseAction(const_cast<Fade*>(fade));
    return back;
}

} // namespace

FadeIn* FadeIn::create(float d)
{
    auto* fade = new FadeIn();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(d, 255));
}

FadeIn::~FadeIn()
{
    CC_SAFE_RELEASE(_reverseAction);
}

void FadeIn::setReverseAction(FadeTo* action)
{
    setRetained(_reverseAction, action);
}

void FadeIn::startWithTarget(Node* target)
{
    FadeTo::startWithTarget(target);
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 255;
}

FadeIn* FadeIn::clone() const
{
    return create(_duration);
}

FadeTo* FadeIn::reverse() const
{
    return reverseFade<FadeIn, FadeOut>(this);
}

FadeOut* FadeOut::create(float d)
{
    auto* fade = new FadeOut();
    return autoreleaseIfInitialised(fade, fade->initWithDuration(d, 0));
}

FadeOut::~FadeOut()
{
    CC_SAFE_RELEASE(_reverseAction);
}

void FadeOut::setReverseAction(FadeTo* action)
{
    setRetained(_reverseAction, action);
}

void FadeOut::startWithTarget(Node* target)
{
    FadeTo::startWithTarget(target);
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 0;
}

FadeOut* FadeOut::clone() const
{
    return create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    return reverseFade<FadeOut, FadeIn>(this);
}

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    auto* tint = new TintTo();
    return autoreleaseIfInitialised(tint, tint->initWithDuration(duration, red, green, blue));
}

TintTo* TintTo::create(float duration, const Color3B& color)
{
    return create(duration, color.r, color.g, color.b);
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    return noReverse();
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _from = target->getColor();
}

void TintTo::update(float t)
{
    if (!_target)
        return;
    auto lerp = [t](uint8_t a, uint8_t b) { return byteOf(a + (b - a) * t); };
    _target->setColor(Color3B(lerp(_from.r, _to.r), lerp(_from.g, _to.g), lerp(_from.b, _to.b)));
}

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    return newWithDuration<TintBy>(duration, deltaRed, deltaGreen, deltaBlue);
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const
{
    return create(_duration, _deltaR, _deltaG, _deltaB);
}

TintBy* TintBy::reverse() const
{
    return create(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                  static_cast<int16_t>(-_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _from = target->getColor();
}

void TintBy::update(float t)
{
    if (!_target)
        return;
    auto channel = [t](uint8_t from, int16_t delta) { return byteOf(from + delta * t); };
    _target->setColor(Color3B(channel(_from.r, _deltaR), channel(_from.g, _deltaG), channel(_from.b, _deltaB)));
}

// --- ReverseTime, TargetedAction, ActionFloat ----------------------------------------------------

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    auto* reversed = new ReverseTime();
    return autoreleaseIfInitialised(reversed, reversed->initWithAction(action));
}

bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    return action != _inner && wrap(action, action ? action->getDuration() : 0.0f);
}

ReverseTime* ReverseTime::clone() const
{
    return create(_inner->clone());
}

ReverseTime* ReverseTime::reverse() const
{
    // Reversing twice runs the action forwards again.
    return create(ReverseTime::create(_inner->clone()));
}

void ReverseTime::update(float t)
{
    _inner->update(1.0f - t);
}

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    auto* targeted = new TargetedAction();
    return autoreleaseIfInitialised(targeted, targeted->initWithTarget(target, action));
}

TargetedAction::~TargetedAction()
{
    CC_SAFE_RELEASE(_forcedTarget);
    CC_SAFE_RELEASE(_action);
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    if (!action)
        return false;
    ActionInterval::initWithDuration(action->getDuration());
    setForcedTarget(target);
    setRetained(_action, action);
    return true;
}

void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    setRetained(_forcedTarget, forcedTarget);
}

TargetedAction* TargetedAction::clone() const
{
    return create(_forcedTarget, _action->clone());
}

TargetedAction* TargetedAction::reverse() const
{
    FiniteTimeAction* back = _action->reverse();
    return back ? create(_forcedTarget, back) : nullptr;
}

void TargetedAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_forcedTarget)
        _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop()
{
    if (_forcedTarget)
        _action->stop();
    ActionInterval::stop();
}

void TargetedAction::step(float dt)
{
    if (!isEndless())
        ActionInterval::step(dt);
    else if (_forcedTarget)
        stepEndless(dt, {_action});
}

void TargetedAction::update(float t)
{
    if (_forcedTarget)
        _action->update(t);
}

ActionFloat* ActionFloat::create(float duration, float from, float to, ActionFloatCallback callback)
{
    return newWithDuration<ActionFloat>(duration, from, to, std::move(callback));
}

bool ActionFloat::initWithDuration(float duration, float from, float to, ActionFloatCallback callback)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _from = from;
    _to = to;
    _callback = std::move(callback);
    return true;
}

ActionFloat* ActionFloat::clone() const
{
    return create(_duration, _from, _to, _callback);
}

ActionFloat* ActionFloat::reverse() const
{
    return create(_duration, _to, _from, _callback);
}

void ActionFloat::update(float t)
{
    if (_callback)
        _callback(_from + (_to - _from) * t);
}

} // namespace cocos2d
