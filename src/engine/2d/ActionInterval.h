/*
 * Declares the actions that change a node over a span of time. Some run other actions, in order,
 * together or repeatedly; others move, scale, rotate, fade or tint the target. The base class
 * holds the clock and the duration test, while derived classes override startWithTarget to prepare
 * for a target and update to apply the progress. Constructors are protected, so outside code gets
 * its objects from the static create functions.
 */
#pragma once

#include <vector>

#include "engine/2d/Action.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

namespace cocos2d {

// An action that runs for a duration. Its first step starts the clock (no
// time passes on it); each later step adds the frame time.
class ActionInterval : public FiniteTimeAction
{
public:
    bool initWithDuration(float duration);
    // The clock itself is a double, because adding many short frame times to a float loses
    // precision. Near 100000 seconds neighbouring floats are about 0.008 apart, so use this value
    // for reading and not for rebuilding the clock.
    float getElapsed() const { return static_cast<float>(_elapsed); }
    void setAmplitudeRate(float amp) { _amplitudeRate = amp; }
    float getAmplitudeRate() const { return _amplitudeRate; }

    bool isDone() const override;
    void step(float dt) override;
    void startWithTarget(Node* target) override;
    // Pure here, so each concrete action must supply its own copy and its own opposite. The
    // narrowed return types let callers keep an ActionInterval pointer without a cast.
    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;

protected:
    ActionInterval() = default;

    double _elapsed = 0.0;
    bool _firstTick = true;
    float _amplitudeRate = 1.0f;
};

// Runs actions one after another.
class Sequence : public ActionInterval
{
public:
    static Sequence* create(const Vector<FiniteTimeAction*>& actions);
    // Takes one or more actions and needs no closing null. The comma fold appends from left to
    // right, so create(a, b, c) fills the list as a, b, c; with a single action the fold does
    // nothing.
    template <class... Actions>
    static Sequence* create(FiniteTimeAction* first, Actions*... rest)
    {
        Vector<FiniteTimeAction*> list;
        list.pushBack(first);
        (list.pushBack(rest), ...);
        // A Vector does not convert to FiniteTimeAction*, so this call picks the list overload and
        // does not come back to the template.
        return create(list);
    }
    static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    ~Sequence() override;

    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Sequence() = default;

    // There are only two slots, so a run of three or more actions has to be held as sequences
    // inside a sequence.
    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    float _split = 0.0f;
    // Starts at -1, which matches neither index of _actions.
    int _last = -1;
};

// Runs actions at the same time; the shorter ones wait at their end.
class Spawn : public ActionInterval
{
public:
    static Spawn* create(const Vector<FiniteTimeAction*>& actions);
    template <class... Actions>
    static Spawn* create(FiniteTimeAction* first, Actions*... rest)
    {
        Vector<FiniteTimeAction*> list;
        list.pushBack(first);
        (list.pushBack(rest), ...);
        return create(list);
    }
    static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    ~Spawn() override;

    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Spawn() = default;

    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

// Runs an action `times` times.
class Repeat : public ActionInterval
{
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    ~Repeat() override;

    bool initWithAction(FiniteTimeAction* action, unsigned int times);
    FiniteTimeAction* getInnerAction() const { return _innerAction; }
    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    // Repeat answers this itself instead of using the base class's test, so a change to the base
    // version does not reach it.
    bool isDone() const override;

protected:
    Repeat() = default;

    FiniteTimeAction* _innerAction = nullptr;
    unsigned int _times = 0;
    unsigned int _total = 0;
};

// Runs an interval action again and again; never done.
class RepeatForever : public ActionInterval
{
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;

    // Takes an ActionInterval, not any FiniteTimeAction. An action without a running time must
    // first be wrapped in an interval action, such as a Sequence.
    bool initWithAction(ActionInterval* action);
    ActionInterval* getInnerAction() const { return _innerAction; }
    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    // The work is done in step, from the raw frame time, and not in update: an endless action has
    // no end against which to measure progress.
    void step(float dt) override;
    bool isDone() const override { return false; }

protected:
    RepeatForever() = default;

    ActionInterval* _innerAction = nullptr;
};

// Changes nothing on its target: update is empty and only the inherited clock runs. Within a
// Sequence it makes a pause between two actions.
class DelayTime : public ActionInterval
{
public:
    static DelayTime* create(float d);
    void update(float time) override {}
    DelayTime* reverse() const override;
    DelayTime* clone() const override;

protected:
    DelayTime() = default;
};

// Moves by a delta; several moves on one target add up.
class MoveBy : public ActionInterval
{
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    static MoveBy* create(float duration, const Vec3& deltaPosition);

    // Hides the one-argument initWithDuration of the base class, which is then reachable only as
    // ActionInterval::initWithDuration.
    bool initWithDuration(float duration, const Vec3& deltaPosition);
    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    MoveBy() = default;
    // The end of the create functions of both move kinds.
    template <class T>
    static T* finishCreate(T* move, float duration, const Vec3& vector, bool is3D)
    {
        move->_is3D = is3D;
        // T is the concrete class, and initWithDuration is not virtual, so the static type picks
        // the version. For MoveBy the vector is a delta, for MoveTo an end position; calling
        // through a MoveBy pointer would treat a MoveTo's goal as a delta.
        return autoreleaseIfInitialised(move, move->initWithDuration(duration, vector));
    }

    bool _is3D = false;
    Vec3 _positionDelta;
    Vec3 _startPosition;
    Vec3 _previousPosition;
};

// Moves to a fixed position. The goal is kept apart because the delta depends on where the target
// stands at the start: from x = 10 to x = 50 it is 40. Hence startWithTarget is overridden, while
// update is inherited from MoveBy.
class MoveTo : public MoveBy
{
public:
    static MoveTo* create(float duration, const Vec2& position);
    static MoveTo* create(float duration, const Vec3& position);

    bool initWithDuration(float duration, const Vec3& position);
    MoveTo* clone() const override;
    MoveTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    MoveTo() = default;

    Vec3 _endPosition;
};

// Scales each axis to a given factor, whatever the scale was at the start. The delta is end minus
// start, so going from 1 to 3 gives 2.
class ScaleTo : public ActionInterval
{
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);

    bool initWithDuration(float duration, float sx, float sy, float sz);
    ScaleTo* clone() const override;
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ScaleTo() = default;

    float _startScaleX = 1, _startScaleY = 1, _startScaleZ = 1;
    float _endScaleX = 1, _endScaleY = 1, _endScaleZ = 1;
    float _deltaX = 0, _deltaY = 0, _deltaZ = 0;
};

// Scales relative to the target's scale at the start: a factor of 2 on a node at 1.5 ends at 3.
// Only the start differs from ScaleTo; the fields and update are shared.
class ScaleBy : public ScaleTo
{
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);

    ScaleBy* clone() const override;
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    ScaleBy() = default;
};

// Rotates (degrees, clockwise) to an angle by the shorter way round.
class RotateTo : public ActionInterval
{
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);

    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
    RotateTo* clone() const override;
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    RotateTo() = default;

    float _dstX = 0, _dstY = 0;
    float _startX = 0, _startY = 0;
    // The turn left after choosing the shorter way, so it is not always _dst minus _start: from
    // 350 to 10 degrees it is 20, not -340.
    float _diffX = 0, _diffY = 0;
};

// Rotates by an amount added to the starting angle. Size and sign of the delta count in full: 720
// is two clockwise turns, -90 a quarter turn back.
class RotateBy : public ActionInterval
{
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);

    bool initWithDuration(float duration, float deltaAngleX, float deltaAngleY);
    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    RotateBy() = default;

    float _deltaX = 0, _deltaY = 0;
    float _startX = 0, _startY = 0;
};

class FadeTo : public ActionInterval
{
public:
    static FadeTo* create(float duration, uint8_t opacity);

    bool initWithDuration(float duration, uint8_t opacity);
    FadeTo* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    FadeTo() = default;

    // Opacities run from 0 to 255. Their difference can be negative, as in 0 - 255 = -255, so it
    // must be held in a signed or floating type and not in another uint8_t.
    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float d);
    FadeIn* clone() const override;
    // Returns the common base FadeTo, since the opposite of a fade in is not itself a FadeIn.
    FadeTo* reverse() const override;

protected:
    FadeIn() = default;
};

class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float d);
    FadeOut* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeOut() = default;
};

// Blends the target's colour from its value at the start to the given one. Color3B carries no
// opacity, so a tint and a fade can share a Spawn.
class TintTo : public ActionInterval
{
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);

    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
    TintTo* clone() const override;
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    TintTo() = default;

    Color3B _to;
    Color3B _from;
};

} // namespace cocos2d
