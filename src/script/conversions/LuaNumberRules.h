#pragma once

// How a Lua number (a double) becomes each engine field type. Every rule is
// written with explicit range checks: a C++ cast of an out-of-range double is
// undefined behaviour.
#include <cmath>
#include <cstdint>
#include <limits>

namespace cocos2d {
namespace lua_number_rules {

// Truncated toward zero; outside the signed 32-bit range, and NaN, give INT32_MIN.
inline int32_t toInt32(double number)
{
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(number);
}

// Low 32 bits of the signed 64-bit truncation; outside that range, and NaN, give 0.
inline uint32_t toUint32(double number)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(number >= -kTwo63 && number < kTwo63))
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(number)));
}

// Low 16 bits of the signed 32-bit truncation (INT32_MIN's low bits are 0).
inline uint16_t toUshort(double number)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(toInt32(number)));
}

// Low 8 bits of the signed 32-bit truncation.
inline uint8_t toByte(double number)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(toInt32(number)));
}

// Nearest single-precision value; beyond float's range the IEEE result (infinity).
inline float toFloat(double number)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (number > kMax || number < -kMax) {
        // Values that still round down to FLT_MAX stay finite.
        const double roundsToMax = kMax + std::ldexp(1.0, 103);
        if (number < roundsToMax && number > -roundsToMax)
            return static_cast<float>(number > 0 ? kMax : -kMax);
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(number);
}

}  // namespace lua_number_rules
}  // namespace cocos2d
