#pragma once

#include <sys/time.h>

namespace cocos2d {

// Wall-clock time in seconds and microseconds; the zone is not reported.
int gettimeofday(struct timeval* tv, struct timezone* tz = nullptr);

} // namespace cocos2d
