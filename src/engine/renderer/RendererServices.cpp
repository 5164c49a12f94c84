#include "engine/renderer/RendererServices.h"

namespace cocos2d {

RendererServices& rendererServices()
{
    static RendererServices handed;
    return handed;
}

namespace services {

TextureCache* textureCache()
{
    const auto& handed = rendererServices().textureCache;
    return handed ? handed() : nullptr;
}

Renderer* renderer()
{
    const auto& handed = rendererServices().renderer;
    return handed ? handed() : nullptr;
}

float contentScaleFactor()
{
    const auto& handed = rendererServices().contentScaleFactor;
    return handed ? handed() : 1.0f;
}

const Mat4& matrix(MATRIX_STACK_TYPE type)
{
    const auto& handed = rendererServices().matrix;
    return handed ? handed(type) : Mat4::IDENTITY;
}

Vec2 visibleOrigin()
{
    const auto& handed = rendererServices().visibleOrigin;
    return handed ? handed() : Vec2::ZERO;
}

Size visibleSize()
{
    const auto& handed = rendererServices().visibleSize;
    return handed ? handed() : Size::ZERO;
}

} // namespace services

} // namespace cocos2d
