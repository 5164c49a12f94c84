#pragma once

#include <functional>

#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"

namespace cocos2d {

class Renderer;
class TextureCache;

enum class MATRIX_STACK_TYPE
{
    MATRIX_STACK_MODELVIEW,
    MATRIX_STACK_PROJECTION,
    MATRIX_STACK_TEXTURE
};

// What the renderer needs from the layer that runs the frames, handed over
// once at start-up (tests may hand their own).
struct RendererServices
{
    std::function<TextureCache*()> textureCache;
    std::function<Renderer*()> renderer;
    std::function<float()> contentScaleFactor;
    std::function<const Mat4&(MATRIX_STACK_TYPE)> matrix;
    std::function<Vec2()> visibleOrigin;
    std::function<Size()> visibleSize;
};

RendererServices& rendererServices();

namespace services {
TextureCache* textureCache();
Renderer* renderer();
// 1 when nothing was handed.
float contentScaleFactor();
// The identity when nothing was handed.
const Mat4& matrix(MATRIX_STACK_TYPE type);
Vec2 visibleOrigin();
Size visibleSize();
} // namespace services

} // namespace cocos2d
