#pragma once

#include <cmath>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/2d/actions/Action.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

namespace cocos2d {

// An action's value that is no finite number would put its target at NaN
// or infinity on every frame: the factories refuse it (one log line, no
// action). A duration may be infinite (an action that never ends).
inline bool acceptActionValue(float value)
{
    return acceptFinite("action create", {value});
}
inline bool acceptActionValue(const Vec2& value)
{
    return acceptFinite("action create", {value.x, value.y});
}
inline bool acceptActionValue(const Vec3& value)
{
    return acceptFinite("action create", {value.x, value.y, value.z});
}
inline bool acceptActionValue(const Size& value)
{
    return acceptFinite("action create", {value.width, value.height});
}
template <class Other>
bool acceptActionValue(const Other&)
{
    return true; // counts, flags, colours, objects
}

// A new T (public constructor) given its initWithDuration arguments,
// autoreleased; null when a value is refused or the initialisation fails.
template <class T, class... Args>
T* newWithDuration(float duration, Args&&... args)
{
    if (!(acceptActionValue(args) && ...))
        return nullptr;
    auto* action = new T();
    return autoreleaseIfInitialised(action, action->initWithDuration(duration, std::forward<Args>(args)...));
}

// Where a relative move (MoveBy, JumpBy, BezierBy) puts its target: moves
// made by others since the last frame are kept, so several moves add up.
struct StackedPosition
{
    Vec3 start;
    Vec3 previous;
    void begin(Node* target);
    void place(Node* target, const Vec3& offset, bool is3D);
};

// An action that runs for a duration. Its first step starts the clock (no
// time passes on it); each later step adds the frame time.
class ActionInterval : public FiniteTimeAction
{
public:
    // False, with a log line, for a duration of NaN or -inf (the action then
    // lasts no time); the factories answer null for it.
    bool initWithDuration(float duration);
    float getElapsed() const { return static_cast<float>(_elapsed); }
    // A holder of one action (a RepeatForever, an ease) hands it on.
    virtual void setAmplitudeRate(float amp) { setFinite("setAmplitudeRate", _amplitudeRate, amp); }
    float getAmplitudeRate() const { return _amplitudeRate; }

    bool isDone() const override;
    void step(float dt) override;
    void startWithTarget(Node* target) override;
    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;

protected:
    ActionInterval() = default;

    // The step of an endless action that runs others at once: its time goes
    // to them as seconds, since shares of forever are all 0.
    void stepEndless(float dt, std::initializer_list<FiniteTimeAction*> inner);

    double _elapsed = 0.0;
    bool _firstTick = true;
    float _amplitudeRate = 1.0f;
};

// Runs actions one after another.
class Sequence : public ActionInterval
{
public:
    static Sequence* create(const Vector<FiniteTimeAction*>& actions);
    template <class... Actions>
    static Sequence* create(FiniteTimeAction* first, Actions*... rest)
    {
        Vector<FiniteTimeAction*> list;
        list.pushBack(first);
        (list.pushBack(rest), ...);
        return create(list);
    }
    static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    ~Sequence() override;

    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    double instantStepsPerPass() const override
    {
        return _actions[0]->instantStepsPerPass() + _actions[1]->instantStepsPerPass();
    }

protected:
    Sequence() = default;

    // Runs action `i` to its end at once (started first when it is not
    // running) and stops it; false when its call stopped this sequence.
    bool finish(int i);
    // Moves action `i` to `progress` of its share, unless it has had its end
    // in this pass; one that lasts no time runs whole.
    void advance(int i, float progress);

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    // An instant action, or one that lasts no time, runs whole once in a pass
    // through the sequence, whenever its share is reached. Known once.
    bool _zeroLength[2] = {false, false};
    bool _firstEndless = false;
    float _split = 0.0f;
    int _last = -1;            // the action running, -1 for none
    bool _ended[2] = {false, false}; // run to its end in this pass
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
    void step(float dt) override;
    void update(float t) override;
    double instantStepsPerPass() const override { return _one->instantStepsPerPass() + _two->instantStepsPerPass(); }

protected:
    Spawn() = default;

    // What runs: the two, the shorter padded with a delay at its end.
    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
    // The actions as given (all of a list, which runs as a chain of spawns of
    // two): a clone pads its own copies afresh, and so does the reverse of an
    // endless spawn (its padding reversed would wait for ever before the
    // shorter parts).
    Vector<FiniteTimeAction*> _given;
};

// Runs an action `times` times.
class Repeat : public ActionInterval
{
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    ~Repeat() override;

    bool initWithAction(FiniteTimeAction* action, unsigned int times);
    FiniteTimeAction* getInnerAction() const { return _innerAction; }
    void setInnerAction(FiniteTimeAction* action);
    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    bool isDone() const override;
    double instantStepsPerPass() const override { return _innerAction->instantStepsPerPass() * _times; }

protected:
    Repeat() = default;

    FiniteTimeAction* _innerAction = nullptr;
    bool _innerLastsNoTime = false; // acts only at the end of each round
    unsigned int _times = 0;
    unsigned int _total = 0;
};

// Runs an interval action again and again; never done.
class RepeatForever : public ActionInterval
{
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;

    bool initWithAction(ActionInterval* action);
    ActionInterval* getInnerAction() const { return _innerAction; }
    void setInnerAction(ActionInterval* action);
    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override { return false; }
    // It never ends: a finite duration would have what holds it run it
    // whole at once, so one is refused with a log line.
    void setDuration(float duration) override;
    void setAmplitudeRate(float amp) override
    {
        ActionInterval::setAmplitudeRate(amp);
        _innerAction->setAmplitudeRate(getAmplitudeRate());
    }

protected:
    RepeatForever() = default;

    ActionInterval* _innerAction = nullptr;
    bool _innerLastsNoTime = false;
};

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
        if (!acceptActionValue(vector)) {
            delete move;
            return nullptr;
        }
        move->_is3D = is3D;
        return autoreleaseIfInitialised(move, move->initWithDuration(duration, vector));
    }

    bool _is3D = false;
    Vec3 _positionDelta;
    StackedPosition _track;
};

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

// Rotates (degrees, clockwise) to an angle by the shorter way round. The 2D
// forms turn the rotation skews X and Y, the 3D form the rotation about x, y, z.
class RotateTo : public ActionInterval
{
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    static RotateTo* create(float duration, const Vec3& dstAngle3D);

    bool initWithDuration(float duration, const Vec3& dstAngle, bool is3D);
    RotateTo* clone() const override;
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    RotateTo() = default;

protected:
    Vec3 _dst, _start, _diff;
    bool _is3D = false;
};

class RotateBy : public RotateTo
{
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    RotateBy() = default;
};

// Skews (degrees) to given angles by the shorter way round.
class SkewTo : public ActionInterval
{
public:
    static SkewTo* create(float duration, float sx, float sy);

    bool initWithDuration(float duration, float sx, float sy);
    SkewTo* clone() const override;
    SkewTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    SkewTo() = default;

protected:
    float _skewX = 0, _skewY = 0;
    float _startSkewX = 0, _startSkewY = 0;
    float _deltaX = 0, _deltaY = 0;
};

class SkewBy : public SkewTo
{
public:
    static SkewBy* create(float duration, float deltaSkewX, float deltaSkewY);

    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;
    SkewBy() = default;
};

// Moves by a delta in `jumps` parabolic hops of a height.
class JumpBy : public ActionInterval
{
public:
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);

    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);
    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    JumpBy() = default;

protected:
    Vec2 _delta;
    float _height = 0;
    int _jumps = 0;
    StackedPosition _track;
};

class JumpTo : public JumpBy
{
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;
    JumpTo() = default;

protected:
    Vec2 _endPosition;
};

// A cubic Bezier curve: two control points and the end point.
typedef struct _ccBezierConfig
{
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
} ccBezierConfig;

inline bool acceptActionValue(const ccBezierConfig& c)
{
    return acceptActionValue(c.endPosition) && acceptActionValue(c.controlPoint_1) &&
           acceptActionValue(c.controlPoint_2);
}

// Moves along a cubic Bezier curve relative to the start.
class BezierBy : public ActionInterval
{
public:
    static BezierBy* create(float t, const ccBezierConfig& c);

    bool initWithDuration(float t, const ccBezierConfig& c);
    BezierBy* clone() const override;
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    BezierBy() = default;

protected:
    ccBezierConfig _config;
    StackedPosition _track;
};

// Moves along a cubic Bezier curve given in absolute points.
class BezierTo : public BezierBy
{
public:
    static BezierTo* create(float t, const ccBezierConfig& c);

    BezierTo* clone() const override;
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;
    BezierTo() = default;

protected:
    ccBezierConfig _toConfig;
};

// Blinks `blinks` times; the visibility is restored when it stops.
class Blink : public ActionInterval
{
public:
    static Blink* create(float duration, int blinks);

    bool initWithDuration(float duration, int blinks);
    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;
    Blink() = default;

protected:
    int _times = 0;
    bool _originalState = true;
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
    friend class FadeIn;
    friend class FadeOut;

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

// A fade to full (FadeIn) or no (FadeOut) opacity. A fade made as the
// reverse of another goes back to the opacity that one started from.
class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float d);
    ~FadeIn() override;
    void setReverseAction(FadeTo* action);
    void startWithTarget(Node* target) override;
    FadeIn* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeIn() = default;
    FadeTo* _reverseAction = nullptr; // retained
};

class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float d);
    ~FadeOut() override;
    void setReverseAction(FadeTo* action);
    void startWithTarget(Node* target) override;
    FadeOut* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeOut() = default;
    FadeTo* _reverseAction = nullptr; // retained
};

class TintTo : public ActionInterval
{
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    static TintTo* create(float duration, const Color3B& color);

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

// Tints by signed deltas per channel; the channels stay within 0..255.
class TintBy : public ActionInterval
{
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    TintBy() = default;

protected:
    int16_t _deltaR = 0, _deltaG = 0, _deltaB = 0;
    Color3B _from;
};

// An interval action that runs another one, its inner action, on its target.
template <class Inner>
class ActionWrapping : public ActionInterval
{
public:
    ~ActionWrapping() override { CC_SAFE_RELEASE(_inner); }
    void startWithTarget(Node* target) override
    {
        ActionInterval::startWithTarget(target);
        _inner->startWithTarget(target);
    }
    void stop() override
    {
        _inner->stop();
        ActionInterval::stop();
    }
    void step(float dt) override
    {
        if (isEndless())
            stepEndless(dt, {_inner});
        else
            ActionInterval::step(dt);
    }
    double instantStepsPerPass() const override { return _inner->instantStepsPerPass(); }
    void setAmplitudeRate(float amp) override
    {
        ActionInterval::setAmplitudeRate(amp);
        if constexpr (std::is_base_of_v<ActionInterval, Inner>)
            _inner->setAmplitudeRate(getAmplitudeRate());
    }

protected:
    // Holds `inner` and lasts `duration`; false without an inner action.
    bool wrap(Inner* inner, float duration)
    {
        if (!inner)
            return false;
        ActionInterval::initWithDuration(duration);
        setRetained(_inner, inner);
        return true;
    }

    Inner* _inner = nullptr; // retained
};

// Runs an action backwards in time.
class ReverseTime : public ActionWrapping<FiniteTimeAction>
{
public:
    static ReverseTime* create(FiniteTimeAction* action);

    bool initWithAction(FiniteTimeAction* action);
    ReverseTime* clone() const override;
    ReverseTime* reverse() const override;
    void update(float time) override;
    ReverseTime() = default;
};

// Runs an action on another node than the one it is run on.
class TargetedAction : public ActionInterval
{
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    ~TargetedAction() override;

    bool initWithTarget(Node* target, FiniteTimeAction* action);
    Node* getForcedTarget() const { return _forcedTarget; }
    void setForcedTarget(Node* forcedTarget);
    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float time) override;
    double instantStepsPerPass() const override { return _action->instantStepsPerPass(); }
    TargetedAction() = default;

protected:
    FiniteTimeAction* _action = nullptr; // retained
    Node* _forcedTarget = nullptr;       // retained
};

// Hands a value running from `from` to `to` to a callback.
class ActionFloat : public ActionInterval
{
public:
    typedef std::function<void(float value)> ActionFloatCallback;

    static ActionFloat* create(float duration, float from, float to, ActionFloatCallback callback);

    bool initWithDuration(float duration, float from, float to, ActionFloatCallback callback);
    ActionFloat* clone() const override;
    ActionFloat* reverse() const override;
    void update(float time) override;
    ActionFloat() = default;

protected:
    float _from = 0, _to = 0;
    ActionFloatCallback _callback;
};

} // namespace cocos2d
