#pragma once

#include "engine/base/Types.h"

namespace cocos2d {

class Texture2D;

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
