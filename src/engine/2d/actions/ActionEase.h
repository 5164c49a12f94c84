#pragma once

#include <type_traits>

#include "engine/2d/actions/ActionInterval.h"

namespace cocos2d {

// Wraps an interval action and reshapes its time curve.
class ActionEase : public ActionWrapping<ActionInterval>
{
public:
    bool initWithAction(ActionInterval* action, float parameter = 0.0f);
    virtual ActionInterval* getInnerAction() { return _inner; }
    ActionEase* clone() const override = 0;
    ActionEase* reverse() const override = 0;
    void update(float time) override;

protected:
    ActionEase() = default;

    float _parameter = 0.0f;          // the rate or period of the families that have one
};

// Eases of a rate: a power of the time.
class EaseRateAction : public ActionEase
{
public:
    void setRate(float rate) { setFinite("EaseRateAction setRate", _parameter, rate); }
    float getRate() const { return _parameter; }

protected:
    EaseRateAction() = default;
};

// Eases of an elastic spring with a period (0.3 by default).
class EaseElastic : public ActionEase
{
public:
    static constexpr float kDefaultPeriod = 0.3f;
    void setPeriod(float period) { setFinite("EaseElastic setPeriod", _parameter, period); }
    float getPeriod() const { return _parameter; }

protected:
    EaseElastic() = default;
};

class EaseBounce : public ActionEase
{
protected:
    EaseBounce() = default;
};

// Ease-in curves of the families, from 0 at 0 to 1 at 1, with the family's
// parameter. The out and in-out forms are derived from them.
namespace tweenfunc {
float rateIn(float t, float rate);
float sineIn(float t, float);
float exponentialIn(float t, float);
float circleIn(float t, float);
float backIn(float t, float);
// The back curve of the in-out ease, which overshoots further.
float backInOutHalf(float t, float);
// The rate curve of the out ease: t to the power 1 / rate.
float rateOut(float t, float rate);
float bounceIn(float t, float);
float elasticIn(float t, float period);
template <int Power>
float powerIn(float t, float)
{
    return rateIn(t, static_cast<float>(Power));
}
} // namespace tweenfunc

using EaseInCurve = float (*)(float time, float parameter);
enum class EaseShape
{
    In,    // the curve itself
    Out,   // the curve mirrored: 1 - in(1 - t)
    InOut, // the curve in the first half, its mirror in the second
};

template <EaseInCurve In, EaseShape Shape>
float easeShaped(float t, float parameter)
{
    if (t <= 0.0f || t >= 1.0f)
        return t <= 0.0f ? 0.0f : 1.0f;
    switch (Shape) {
    case EaseShape::In:
        return In(t, parameter);
    case EaseShape::Out:
        return 1.0f - In(1.0f - t, parameter);
    default:
        return t < 0.5f ? In(2.0f * t, parameter) / 2.0f : 1.0f - In(2.0f - 2.0f * t, parameter) / 2.0f;
    }
}

// One ease of a family: `Mirror` is the ease whose curve runs this one's
// backwards in time (in and out swap; in-out mirrors itself), so the reverse
// of an eased action replays it backwards.
template <class Self, class Mirror, class Family, EaseInCurve In, EaseShape Shape>
class EaseOf : public Family
{
public:
    static Self* create(ActionInterval* action, float parameter = defaultParameter())
    {
        // A rate or period that is no finite number puts the target at NaN.
        if (!acceptFinite("ActionEase create", {parameter}))
            return nullptr;
        auto* ease = new Self();
        return autoreleaseIfInitialised(ease, ease->initWithAction(action, parameter));
    }
    ActionEase* clone() const override { return create(this->_inner->clone(), this->_parameter); }
    ActionEase* reverse() const override;
    void update(float time) override
    {
        // Extreme finite parameters can still overflow the curve: such a
        // point of it follows the time as it is.
        this->_inner->update(finiteOr(easeShaped<In, Shape>(time, this->_parameter), time));
    }

protected:
    // A rate ease in or out replays backwards as the same ease of the
    // inverse rate; an in-out curve is its own mirror and keeps its rate.
    static float mirroredParameter(float parameter)
    {
        if constexpr (std::is_base_of_v<EaseRateAction, Family> && Shape != EaseShape::InOut)
            return parameter != 0.0f ? 1.0f / parameter : 0.0f;
        return parameter;
    }

private:
    static constexpr float defaultParameter()
    {
        if constexpr (std::is_base_of_v<EaseElastic, Family>)
            return EaseElastic::kDefaultPeriod;
        return 0.0f;
    }
};

// t^r, t^(1/r) and the in-out of t^r; each reverses into itself.
class EaseIn : public EaseOf<EaseIn, EaseIn, EaseRateAction, tweenfunc::rateIn, EaseShape::In> {};
class EaseOut : public EaseOf<EaseOut, EaseOut, EaseRateAction, tweenfunc::rateOut, EaseShape::In> {};
class EaseInOut : public EaseOf<EaseInOut, EaseInOut, EaseRateAction, tweenfunc::rateIn, EaseShape::InOut> {};

class EaseElasticIn; class EaseElasticOut; class EaseElasticInOut;
class EaseElasticIn : public EaseOf<EaseElasticIn, EaseElasticOut, EaseElastic, tweenfunc::elasticIn, EaseShape::In> {};
class EaseElasticOut : public EaseOf<EaseElasticOut, EaseElasticIn, EaseElastic, tweenfunc::elasticIn, EaseShape::Out> {};
class EaseElasticInOut : public EaseOf<EaseElasticInOut, EaseElasticInOut, EaseElastic, tweenfunc::elasticIn, EaseShape::InOut> {};

class EaseBounceIn; class EaseBounceOut; class EaseBounceInOut;
class EaseBounceIn : public EaseOf<EaseBounceIn, EaseBounceOut, EaseBounce, tweenfunc::bounceIn, EaseShape::In> {};
class EaseBounceOut : public EaseOf<EaseBounceOut, EaseBounceIn, EaseBounce, tweenfunc::bounceIn, EaseShape::Out> {};
class EaseBounceInOut : public EaseOf<EaseBounceInOut, EaseBounceInOut, EaseBounce, tweenfunc::bounceIn, EaseShape::InOut> {};

// The plain families: one curve each, with no parameter.
#define CC_EASE_FAMILY(EaseIn_, EaseOut_, EaseInOut_, curve)                                                         \
    class EaseIn_; class EaseOut_; class EaseInOut_;                                                                   \
    class EaseIn_ : public EaseOf<EaseIn_, EaseOut_, ActionEase, curve, EaseShape::In> {};                             \
    class EaseOut_ : public EaseOf<EaseOut_, EaseIn_, ActionEase, curve, EaseShape::Out> {};                           \
    class EaseInOut_ : public EaseOf<EaseInOut_, EaseInOut_, ActionEase, curve, EaseShape::InOut> {};

class EaseBackIn; class EaseBackOut; class EaseBackInOut;
class EaseBackIn : public EaseOf<EaseBackIn, EaseBackOut, ActionEase, tweenfunc::backIn, EaseShape::In> {};
class EaseBackOut : public EaseOf<EaseBackOut, EaseBackIn, ActionEase, tweenfunc::backIn, EaseShape::Out> {};
class EaseBackInOut
    : public EaseOf<EaseBackInOut, EaseBackInOut, ActionEase, tweenfunc::backInOutHalf, EaseShape::InOut> {};
CC_EASE_FAMILY(EaseSineIn, EaseSineOut, EaseSineInOut, tweenfunc::sineIn)
CC_EASE_FAMILY(EaseExponentialIn, EaseExponentialOut, EaseExponentialInOut, tweenfunc::exponentialIn)
CC_EASE_FAMILY(EaseQuadraticActionIn, EaseQuadraticActionOut, EaseQuadraticActionInOut, tweenfunc::powerIn<2>)
CC_EASE_FAMILY(EaseCubicActionIn, EaseCubicActionOut, EaseCubicActionInOut, tweenfunc::powerIn<3>)
CC_EASE_FAMILY(EaseQuarticActionIn, EaseQuarticActionOut, EaseQuarticActionInOut, tweenfunc::powerIn<4>)
CC_EASE_FAMILY(EaseQuinticActionIn, EaseQuinticActionOut, EaseQuinticActionInOut, tweenfunc::powerIn<5>)
CC_EASE_FAMILY(EaseCircleActionIn, EaseCircleActionOut, EaseCircleActionInOut, tweenfunc::circleIn)
#undef CC_EASE_FAMILY

template <class Self, class Mirror, class Family, EaseInCurve In, EaseShape Shape>
ActionEase* EaseOf<Self, Mirror, Family, In, Shape>::reverse() const
{
    ActionInterval* back = this->_inner->reverse();
    return back ? Mirror::create(back, mirroredParameter(this->_parameter)) : nullptr;
}

// A cubic Bezier of the progress: p0 at the start, p3 at the end, p1 and p2
// pulling in between.
class EaseBezierAction : public ActionEase
{
public:
    static EaseBezierAction* create(ActionInterval* action);
    virtual void setBezierParamer(float p0, float p1, float p2, float p3);

    EaseBezierAction* clone() const override;
    EaseBezierAction* reverse() const override;
    void update(float time) override;
    EaseBezierAction() = default;

protected:
    float _p0 = 0, _p1 = 0, _p2 = 0, _p3 = 0;
};

} // namespace cocos2d
