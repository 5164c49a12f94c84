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

// A number read from a file, or one a computation made, that is not finite
// stands for `fallback` (readers skip what they cannot use without a line
// per value).
inline float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace cocos2d
