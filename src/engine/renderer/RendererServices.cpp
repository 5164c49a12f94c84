/*
 * Gives renderer code access to functions that a higher layer stores in one shared table. Each
 * accessor looks up its entry through handedOrReported() and calls it, or returns a neutral value
 * when it gets null back.
 */
#include "engine/renderer/RendererServices.h"

#include "engine/base/EngineServices.h"

namespace cocos2d {

RendererServices& rendererServices()
{
    // Built on the first call, so it is ready whichever static initialiser asks first. Callers get
    // the table itself and fill it in place.
    static RendererServices handed;
    return handed;
}

namespace services {

TextureCache* textureCache()
{
    // Each accessor passes a flag of its own, so the services are tracked separately.
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(rendererServices().textureCache, reported, "textureCache");
    return handed ? (*handed)() : nullptr;
}

Renderer* renderer()
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(rendererServices().renderer, reported, "renderer");
    return handed ? (*handed)() : nullptr;
}

float contentScaleFactor()
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(rendererServices().contentScaleFactor, reported, "contentScaleFactor");
    return handed ? (*handed)() : 1.0f;
}

const Mat4& matrix(MATRIX_STACK_TYPE type)
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(rendererServices().matrix, reported, "matrix");
    // Returned by reference, so a handed function must give a matrix that outlives the call.
    return handed ? (*handed)(type) : Mat4::IDENTITY;
}

Vec2 visibleOrigin()
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(rendererServices().visibleOrigin, reported, "visibleOrigin");
    return handed ? (*handed)() : Vec2::ZERO;
}

Size visibleSize()
{
    static std::atomic<bool> reported{false};
    const auto* handed = handedOrReported(rendererServices().visibleSize, reported, "visibleSize");
    // With a zero size and origin, Renderer::checkVisibility() passes only boxes whose bounds
    // reach the point (0, 0).
    return handed ? (*handed)() : Size::ZERO;
}

} // namespace services

} // namespace cocos2d
