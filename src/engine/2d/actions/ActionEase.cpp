/*
 * Bends the progress passed to an inner action, so that it speeds up, slows down or swings past
 * its ends within the same duration. The tweenfunc curves describe the ease-in side; easeShaped in
 * the header pins both ends and derives the out and in-out forms by mirroring. The Bezier ease
 * bypasses that path and computes its progress from four control values.
 */
#include "engine/2d/actions/ActionEase.h"

#include <cmath>

namespace cocos2d {

bool ActionEase::initWithAction(ActionInterval* action, float parameter)
{
    _parameter = parameter;
    return wrap(action, action ? action->getDuration() : 0.0f);
}

void ActionEase::update(float time)
{
    _inner->update(time);
}

namespace tweenfunc {

float rateIn(float t, float rate)
{
    return std::pow(t, rate);
}

float rateOut(float t, float rate)
{
    // With rate 2, a time of 0.25 becomes 0.5: fast at first, then slower.
    return std::pow(t, 1.0f / rate);
}

float sineIn(float t, float)
{
    return 1.0f - std::cos(t * kPi / 2.0f);
}

float exponentialIn(float t, float)
{
    // At t = 0 this is 2^-10, about 0.001, not 0; easeShaped returns exactly 0 there without
    // calling it.
    return std::pow(2.0f, 10.0f * (t - 1.0f));
}

float circleIn(float t, float)
{
    return 1.0f - std::sqrt(1.0f - t * t);
}

namespace {
float backWithOvershoot(float t, float overshoot)
{
    // Negative while t is below overshoot / (overshoot + 1), about 0.63 for 1.70158, and exactly 1
    // at t = 1.
    return t * t * ((overshoot + 1.0f) * t - overshoot);
}
} // namespace

float backIn(float t, float)
{
    // Pulls back about 10% before it goes.
    return backWithOvershoot(t, 1.70158f);
}

float backInOutHalf(float t, float)
{
    // Each half runs twice as fast, so it pulls back further to look alike.
    return backWithOvershoot(t, 1.70158f * 1.525f);
}

float bounceIn(float t, float)
{
    // Four bounces of falling heights, read backwards in time.
    float u = 1.0f - t;
    // Each branch is a parabola recentred on its own lowest point and raised so that neighbours
    // meet at 1. For t = 0.5, u falls in the second branch, out is 0.765625 and the result
    // 0.234375.
    float out;
    if (u < 1.0f / 2.75f) {
        out = 7.5625f * u * u;
    } else if (u < 2.0f / 2.75f) {
        u -= 1.5f / 2.75f;
        out = 7.5625f * u * u + 0.75f;
    } else if (u < 2.5f / 2.75f) {
        u -= 2.25f / 2.75f;
        out = 7.5625f * u * u + 0.9375f;
    } else {
        u -= 2.625f / 2.75f;
        out = 7.5625f * u * u + 0.984375f;
    }
    return 1.0f - out;
}

float elasticIn(float t, float period)
{
    if (period <= 0.0f)
        period = EaseElastic::kDefaultPeriod;
    // A sine of the period whose amplitude grows exponentially to 1 at the end.
    const float shift = period / 4.0f;
    // The quarter-period shift puts the sine at -1 when t = 1, so the negated product ends at
    // exactly 1.
    return -std::pow(2.0f, 10.0f * (t - 1.0f)) * std::sin((t - 1.0f - shift) * 2.0f * kPi / period);
}

} // namespace tweenfunc

// --- EaseBezierAction ----------------------------------------------------------------

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    auto* ease = new EaseBezierAction();
    return autoreleaseIfInitialised(ease, ease->initWithAction(action));
}

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3)
{
    if (!acceptFinite("EaseBezierAction setBezierParamer", {p0, p1, p2, p3}))
        return;
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

EaseBezierAction* EaseBezierAction::clone() const
{
    EaseBezierAction* ease = create(_inner->clone());
    // create takes no control values, so they have to be copied afterwards.
    ease->setBezierParamer(_p0, _p1, _p2, _p3);
    return ease;
}

EaseBezierAction* EaseBezierAction::reverse() const
{
    ActionInterval* back = _inner->reverse();
    if (!back)
        return nullptr;
    // The curve mirrored in time and value: 1 - B(1 - t).
    EaseBezierAction* ease = create(back);
    // The order flips along with the values: 0, 0.2, 0.9, 1 becomes 0, 0.1, 0.8, 1.
    ease->setBezierParamer(1.0f - _p3, 1.0f - _p2, 1.0f - _p1, 1.0f - _p0);
    return ease;
}

void EaseBezierAction::update(float t)
{
    const float u = 1.0f - t;
    // The curve gives _p0 at t = 0 and _p3 at t = 1, so the inner action completes only when _p3
    // is 1.
    const float eased = u * u * u * _p0 + 3.0f * t * u * u * _p1 + 3.0f * t * t * u * _p2 + t * t * t * _p3;
    _inner->update(finiteOr(eased, t));
}

} // namespace cocos2d
