#pragma once

// Lua numbers are doubles; the wire formats need exact integer bit patterns.
// A C++ cast of an out-of-range or non-finite double is undefined, so every
// conversion here is defined for all inputs: non-finite values give 0, finite
// values are truncated toward zero and reduced modulo 2^64 (negative values
// thus become their two's complement, as protobuf encodes them).
#include <cmath>
#include <cstdint>

namespace wire {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

inline uint64_t NumberToUint64(double number)
{
    if (!std::isfinite(number))
        return 0;
    double whole = std::trunc(number);
    if (whole >= -kTwo63 && whole < kTwo63)
        return static_cast<uint64_t>(static_cast<int64_t>(whole));
    // Beyond the signed range the value is a multiple of 2^11, so the
    // reduction and the shift into [0, 2^64) are exact.
    whole = std::fmod(whole, kTwo64);
    if (whole < 0)
        whole += kTwo64;
    if (whole < kTwo63)
        return static_cast<uint64_t>(whole);
    return static_cast<uint64_t>(whole - kTwo63) | (uint64_t(1) << 63);
}

inline int64_t NumberToInt64(double number)
{
    return static_cast<int64_t>(NumberToUint64(number));
}

inline uint32_t NumberToLow32(double number)
{
    return static_cast<uint32_t>(NumberToUint64(number));
}

inline int32_t NumberToInt32(double number)
{
    return static_cast<int32_t>(NumberToLow32(number));
}

inline uint16_t NumberToLow16(double number)
{
    return static_cast<uint16_t>(NumberToUint64(number));
}

} // namespace wire
