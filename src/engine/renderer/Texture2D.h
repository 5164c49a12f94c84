#pragma once

#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/platform/TexturePixelFormat.h"

namespace cocos2d {

class GLProgram;
class Image;

// A 2D GL texture: its pixels in one of the engine's pixel formats, its size
// in pixels and the content size it stands for, its sampling parameters and
// the program drawAtPoint/drawInRect use.
//
// Without GL the texture keeps every size, format and parameter and has no
// GL name (0); nothing is drawn.
class Texture2D : public Ref
{
public:
    using PixelFormat = TexturePixelFormat;

    struct TexParams
    {
        unsigned int minFilter;
        unsigned int magFilter;
        unsigned int wrapS;
        unsigned int wrapT;
    };
    // The engine's older name of the same parameters.
    using _TexParams = TexParams;

    Texture2D();
    ~Texture2D() override;

    // The format an image with alpha is converted to when initWithImage is
    // given AUTO; AUTO (the default) keeps the image's own format.
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

    // `data` holds pixelsWide x pixelsHigh pixels of `pixelFormat` without
    // row padding. Row 0 is sampled at t = 0, which the engine's quads put at
    // the top, so an image's rows (top first) show upright. False with a log
    // line for sizes that do not fit, short data or unsupported formats.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    // The image's pixels, converted when `format` asks for another format.
    bool initWithImage(Image* image);
    bool initWithImage(Image* image, PixelFormat format);
    // The text drawn as the definition says (system font, fill, stroke,
    // shadow) into RGBA8888 with premultiplied alpha. False for an unusable
    // font or size (one log line) and for text with no extent.
    bool initWithString(const char* text, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size(0, 0), TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithString(const char* text, const FontDefinition& textDefinition);
    // Replaces a region's pixels (same format as the texture).
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    // Draws the texture with the director's current matrices.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    void setTexParameters(const TexParams& texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    // Needs power-of-two sides (GL ES 2.0); otherwise a log line and nothing.
    void generateMipmap();
    bool hasMipmaps() const { return _hasMipmaps; }
    const TexParams& getTexParameters() const { return _texParams; }

    unsigned int getBitsPerPixelForFormat() const { return getBitsPerPixelForFormat(_pixelFormat); }
    unsigned int getBitsPerPixelForFormat(PixelFormat format) const;
    const char* getStringForFormat() const;
    std::string getDescription() const;

    const Size& getContentSizeInPixels() const { return _contentSize; }
    Size getContentSize() const;
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    void setPremultipliedAlpha(bool premultiplied) { _hasPremultipliedAlpha = premultiplied; }
    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    unsigned int getName() const { return _name; }
    float getMaxS() const { return _maxS; }
    void setMaxS(float maxS) { setFinite("Texture2D setMaxS", _maxS, maxS); }
    float getMaxT() const { return _maxT; }
    void setMaxT(float maxT) { setFinite("Texture2D setMaxT", _maxT, maxT); }
    // The position-texture program unless another was set.
    GLProgram* getGLProgram() const;
    void setGLProgram(GLProgram* program);
    // Frees the GL texture; sizes and format stay.
    void releaseGLTexture();
    // The file the texture was loaded from (set by the texture cache).
    const std::string& getPath() const { return _filePath; }
    void setPath(const std::string& path) { _filePath = path; }

private:
    void drawQuad(const float* vertices, const float* coordinates);

    PixelFormat _pixelFormat = PixelFormat::NONE;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    unsigned int _name = 0;
    float _maxS = 0.0f;
    float _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    TexParams _texParams{TextureFilter::LINEAR, TextureFilter::LINEAR, TextureWrap::CLAMP_TO_EDGE,
                          TextureWrap::CLAMP_TO_EDGE};
    mutable GLProgram* _glProgram = nullptr; // retained
    std::string _filePath;
};

} // namespace cocos2d
