/*
 * Reporting half of NET_ASSERT: writes one log line and returns to the caller.
 */
#include "game/tcpclient/NetAssert.h"

#include "engine/base/Log.h"

void NetAssertFailed(const char* condition, const char* file, int line)
{
    cocos2d::log("Assertion failed: %s, file %s, line %d", condition, file, line);
}
