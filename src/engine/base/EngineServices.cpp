#include "engine/base/EngineServices.h"

namespace cocos2d {

EngineServices& engineServices()
{
    static EngineServices handed;
    return handed;
}

namespace services {

Scheduler* scheduler()
{
    const auto& handed = engineServices().scheduler;
    return handed ? handed() : nullptr;
}

bool runOnMainThread(std::function<void()>&& function)
{
    const auto& handed = engineServices().runOnMainThread;
    return handed ? handed(std::move(function)) : false;
}

Vec2 convertToGL(const Vec2& point)
{
    const auto& handed = engineServices().convertToGL;
    return handed ? handed(point) : point;
}

void dispatchEvent(Event* event)
{
    if (const auto& handed = engineServices().dispatchEvent)
        handed(event);
}

} // namespace services

} // namespace cocos2d
