#pragma once

#include <sys/time.h>

#include <functional>

// The wall clock that stroke timing reads. Tests install their own source so
// that strokes can be timed without sleeping.
namespace gestures {

using TimeSource = std::function<timeval()>;

// An empty source restores the engine's clock (cocos2d::gettimeofday).
void setTimeSource(TimeSource source);
timeval currentTime();
// to - from in microseconds: seconds difference times 1,000,000 plus the
// microseconds difference.
long long elapsedMicroseconds(const timeval& from, const timeval& to);

} // namespace gestures
