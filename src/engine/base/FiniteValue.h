#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "engine/base/Log.h"

namespace cocos2d {

// A number from outside (a script, a file) that is NaN or infinite spreads to
// everything it meets: a node drawn at (nan, nan), a colour or volume of
// NaN, a time scale that turns every time it scales into NaN for good.
// Setters of positions, sizes, colours, durations, speeds and volumes ask
// this first; a refused value is one log line and the setter keeps what it
// had (a factory its default).
enum class Infinity
{
    Refused,
    PlusOnly // +inf alone (no limit, an endless duration, an immovable mass); -inf and NaN are refused
};

inline bool isAcceptedNumber(double value, Infinity infinity = Infinity::Refused)
{
    if (std::isnan(value))
        return false;
    if (!std::isinf(value))
        return true;
    return infinity == Infinity::PlusOnly && value > 0;
}

inline bool acceptFinite(const char* setter, std::initializer_list<double> values,
                         Infinity infinity = Infinity::Refused)
{
    for (double value : values) {
        if (!isAcceptedNumber(value, infinity)) {
            // printf writes LuaJIT's 0/0 as "-nan": a NaN has no sign worth telling.
            const char* text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
            log("-----%s: %s is not a finite number; refused-----", setter, text);
            return false;
        }
    }
    return true;
}

// The same for a run of numbers, such as a matrix's entries.
inline bool acceptFinite(const char* setter, const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!acceptFinite(setter, {values[i]}))
            return false;
    return true;
}

// Sets `field` to `value` unless it is refused as above.
inline bool setFinite(const char* setter, float& field, float value)
{
    if (!acceptFinite(setter, {value}))
        return false;
    field = value;
    return true;
}

// Speeds and time scales (the scheduler's, a cc.Speed's, a physics world's,
// an armature's, a timeline's, a 3D animation's, a skeleton's): a clock
// never runs back, since time run backwards would hold every timed function
// before its first call for good and run actions backwards. A value below 0
// is refused with one line saying what the setter keeps; 0 holds time. The
// same words for any other value that may not go below 0 (a transition time).
inline bool acceptNotBelowZero(const char* setter, double value, double kept)
{
    if (!acceptFinite(setter, {value}))
        return false;
    if (value >= 0)
        return true;
    log("-----%s: %g is below 0; refused, it stays %g-----", setter, value, kept);
    return false;
}

inline bool acceptSpeed(const char* setter, double speed, double kept)
{
    return acceptNotBelowZero(setter, speed, kept);
}

// The same for a factory's speed: what it would make is not made.
inline bool acceptSpeed(const char* factory, double speed)
{
    if (!acceptFinite(factory, {speed}))
        return false;
    if (speed >= 0)
        return true;
    log("-----%s: %g is below 0; refused, nothing is made-----", factory, speed);
    return false;
}

// A scale, step or time that must be above 0 (a content scale factor, a
// stepper's step, a streak's fade): 0 or less is refused with one line
// saying what the setter keeps, or that a factory makes nothing.
inline bool acceptAboveZero(const char* setter, double value, double kept)
{
    if (!acceptFinite(setter, {value}))
        return false;
    if (value > 0)
        return true;
    log("-----%s: %g is not above 0; refused, it stays %g-----", setter, value, kept);
    return false;
}

inline bool acceptAboveZero(const char* factory, double value)
{
    if (!acceptFinite(factory, {value}))
        return false;
    if (value > 0)
        return true;
    log("-----%s: %g is not above 0; refused, nothing is made-----", factory, value);
    return false;
}

// Sets the speed `field` to `value` unless it is refused as above.
inline bool setSpeedValue(const char* setter, float& field, float value)
{
    if (!acceptSpeed(setter, value, field))
        return false;
    field = value;
    return true;
}

// A number read from a file, or one a computation made, that is not finite
// stands for `fallback` (readers skip what they cannot use without a line
// per value).
inline float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace cocos2d
