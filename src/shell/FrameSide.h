#pragma once

// A frame side or window coordinate in whole pixels. Sides come from the
// command line and config.json and may lie beyond int; a plain cast of such a
// float is undefined, so they are truncated toward zero and kept inside int.
#include <climits>

inline int truncatedSide(float side)
{
    if (!(side == side)) // NaN
        return 0;
    if (side >= 2147483648.0f)
        return INT_MAX;
    if (side < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(side);
}
