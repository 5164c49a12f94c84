/*
 * Keeps the program's one set of platform callbacks and forwards view calls to them; without a
 * usable callback, currentView() gives nullptr and viewResized() does nothing.
 */
#include "engine/platform/PlatformServices.h"

#include "engine/base/EngineServices.h"

namespace cocos2d {

PlatformServices& platformServices()
{
    // Built on the first call, so use during static initialisation also works.
    static PlatformServices handed;
    return handed;
}

namespace services {

GLView* currentView()
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(platformServices().currentView, reported, "currentView");
    return handed ? (*handed)() : nullptr;
}

void viewResized(GLView* view, const Size& designSize)
{
    static std::atomic<bool> reported{false};
    if (const auto* handed = handedOrReported(platformServices().viewResized, reported, "viewResized"))
        (*handed)(view, designSize);
}

} // namespace services

} // namespace cocos2d
