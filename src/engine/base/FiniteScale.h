#pragma once

#include <cmath>

#include "engine/base/Log.h"

namespace cocos2d {

// Speeds, time scales and rates multiply the times they meet: one that is
// no finite number turns those times into NaN or infinity for good (an
// action that never ends, a clock that never fires again). Their setters
// ask this first; a refused value leaves `kept` with one log line.
inline bool acceptFiniteScale(const char* setter, double value, double kept)
{
    if (std::isfinite(value))
        return true;
    log("-----%s: %g is not a finite number; it stays %g-----", setter, value, kept);
    return false;
}

// Sets `field` to `value` unless it is refused as above.
inline void setFiniteScale(const char* setter, float& field, float value)
{
    if (acceptFiniteScale(setter, value, field))
        field = value;
}

} // namespace cocos2d
