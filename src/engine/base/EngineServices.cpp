/*
 * Lets lower modules call services that a higher layer supplies as function objects in one shared
 * struct. Each wrapper looks its function up through handedOrReported and, when it is empty, falls
 * back to a null scheduler, false, the unchanged point or no delivery.
 */
#include "engine/base/EngineServices.h"

#include "engine/base/Log.h"

namespace cocos2d {

EngineServices& engineServices()
{
    static EngineServices handed;
    return handed;
}

namespace services {

void reportNotHandedOver(std::atomic<bool>& reported, const char* name)
{
    // exchange returns the previous value, so when several threads arrive together only one sees
    // false and logs.
    if (!reported.exchange(true))
        log("-----engine service %s used before Director::handServicesDown handed it over----", name);
}

Scheduler* scheduler()
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(engineServices().scheduler, reported, "scheduler");
    return handed ? (*handed)() : nullptr;
}

bool runOnMainThread(std::function<void()>&& function)
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(engineServices().runOnMainThread, reported, "runOnMainThread");
    // The fallback never touches function, and std::move by itself moves nothing, so after that
    // false the caller still holds a usable function.
    return handed ? (*handed)(std::move(function)) : false;
}

Vec2 convertToGL(const Vec2& point)
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(engineServices().convertToGL, reported, "convertToGL");
    return handed ? (*handed)(point) : point;
}

void dispatchEvent(Event* event)
{
    static std::atomic<bool> reported{false};
    if (const auto* handed = handedOrReported(engineServices().dispatchEvent, reported, "dispatchEvent"))
        (*handed)(event);
}

} // namespace services

} // namespace cocos2d
