#pragma once

#include "engine/base/Types.h"

namespace cocos2d {

class Texture2D;

// The vertex colour of a tinted quad: with premultiplied textures the
// opacity scales the colour too.
inline Color4B quadColor(const Color3B& color, uint8_t opacity, bool opacityModifiesRGB)
{
    if (!opacityModifiesRGB)
        return Color4B(color.r, color.g, color.b, opacity);
    return Color4B(static_cast<uint8_t>(color.r * opacity / 255), static_cast<uint8_t>(color.g * opacity / 255),
                   static_cast<uint8_t>(color.b * opacity / 255), opacity);
}

// Nodes whose blending can be set.
class BlendProtocol
{
public:
    virtual ~BlendProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

// Nodes drawn with one texture.
class TextureProtocol : public BlendProtocol
{
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

} // namespace cocos2d
