/*
 * Converts between degrees and radians and limits a float to a range.
 */
#pragma once

#include <cfloat>

namespace cocos2d {

constexpr float kPi = 3.14159265358979323846f;

inline float degreesToRadians(float degrees) { return degrees * kPi / 180.0f; }
inline float radiansToDegrees(float radians) { return radians * 180.0f / kPi; }

#define CC_DEGREES_TO_RADIANS(__ANGLE__) ((__ANGLE__) * 0.01745329252f)
#define CC_RADIANS_TO_DEGREES(__ANGLE__) ((__ANGLE__) * 57.29577951f)

// A NaN fails both comparisons and is returned as it is; lo should not exceed hi.
inline float clampf(float value, float lo, float hi) { return value < lo ? lo : (value > hi ? hi : value); }

} // namespace cocos2d
