#include "engine/platform/PlatformServices.h"

namespace cocos2d {

PlatformServices& platformServices()
{
    static PlatformServices handed;
    return handed;
}

namespace services {

GLView* currentView()
{
    const auto& handed = platformServices().currentView;
    return handed ? handed() : nullptr;
}

void viewResized(GLView* view, const Size& designSize)
{
    if (const auto& handed = platformServices().viewResized)
        handed(view, designSize);
}

void glContextCurrent(bool current)
{
    if (const auto& handed = platformServices().glContextCurrent)
        handed(current);
}

void glStateTouched()
{
    if (const auto& handed = platformServices().glStateTouched)
        handed();
}

bool glAvailable()
{
    const auto& handed = platformServices().glAvailable;
    return handed && handed();
}

void openOnFirstNeed(const void* owner, std::function<void()> open)
{
    if (const auto& handed = platformServices().openOnFirstNeed)
        handed(owner, std::move(open));
}

void dropFirstNeed(const void* owner)
{
    if (const auto& handed = platformServices().dropFirstNeed)
        handed(owner);
}

void meetFirstNeed(const void* owner)
{
    if (const auto& handed = platformServices().meetFirstNeed)
        handed(owner);
}

} // namespace services

} // namespace cocos2d
