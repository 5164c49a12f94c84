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

} // namespace services

} // namespace cocos2d
