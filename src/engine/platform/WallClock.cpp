/*
 * Forwards to the system clock; the leading :: avoids endless self-recursion.
 */
#include "engine/platform/WallClock.h"

namespace cocos2d {

int gettimeofday(struct timeval* tv, struct timezone*)
{
    return ::gettimeofday(tv, nullptr);
}

} // namespace cocos2d
