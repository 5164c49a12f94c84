/*
 * Reads the time from a replaceable source, falling back to the engine's clock while that source
 * is empty, and measures the microseconds between two readings.
 */
#include "gestures/GestureClock.h"

#include "engine/platform/WallClock.h"

namespace gestures {

namespace {

TimeSource& source()
{
    static TimeSource s_source;
    return s_source;
}

} // namespace

void setTimeSource(TimeSource newSource)
{
    source() = std::move(newSource);
}

timeval currentTime()
{
    if (source())
        return source()();
    timeval now{};
    cocos2d::gettimeofday(&now);
    return now;
}

long long elapsedMicroseconds(const timeval& from, const timeval& to)
{
    // From 1 s 900000 to 2 s 100000 gives 1000000 - 800000 = 200000.
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000LL +
           (static_cast<long long>(to.tv_usec) - from.tv_usec);
}

} // namespace gestures
