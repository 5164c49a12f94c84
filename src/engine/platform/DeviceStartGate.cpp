/*
 * Hands out owning locks on one shared mutex; the hold lasts as long as the returned lock object.
 */
#include "engine/platform/DeviceStartGate.h"

namespace cocos2d {
namespace devicestart {

namespace {

std::shared_mutex& deviceStartGate()
{
    // Built on first use, so callers during static initialisation find it ready.
    static std::shared_mutex m;
    return m;
}

} // namespace

std::unique_lock<std::shared_mutex> holdForDevice()
{
    return std::unique_lock<std::shared_mutex>(deviceStartGate());
}

std::shared_lock<std::shared_mutex> holdForDescriptor()
{
    return std::shared_lock<std::shared_mutex>(deviceStartGate());
}

} // namespace devicestart
} // namespace cocos2d
