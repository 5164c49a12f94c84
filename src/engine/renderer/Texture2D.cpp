/*
 * Builds GL textures from raw pixels, images or rendered text, updates them and draws them as
 * quads. The different sources end in initWithData, which checks format, size and length before it
 * replaces the GL texture and uploads. Image pixels that need another format are first unpacked to
 * RGBA bytes and packed again one by one. The methods share _name: while it is 0, sizes and
 * sampling parameters are still kept, but updating, tuning and drawing make no GL calls. Drawing
 * runs from drawAtPoint through drawInRect to drawQuad, with _maxS and _maxT marking the part of
 * the texture that holds content.
 */
#include "engine/renderer/Texture2D.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/renderer/RendererServices.h"
#include "engine/base/Log.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/text/FontFreeType.h"
#include "engine/text/TextRenderer.h"

namespace cocos2d {

namespace {

// Shared by the whole process and read only while initWithImage picks a format, so a change
// affects later images and leaves existing textures as they are.
Texture2D::PixelFormat g_defaultAlphaPixelFormat = Texture2D::PixelFormat::AUTO;

// The format and type pair that texImage2D and texSubImage2D both take; the two calls must agree,
// so both get it from glFormatFor.
struct GLFormat
{
    TexelFormat format;
    TexelType type;
};

// The GL upload form of each uncompressed format; false for the others.
bool glFormatFor(Texture2D::PixelFormat format, GLFormat* out)
{
    using PF = Texture2D::PixelFormat;
    // The 16-bit formats pack a whole pixel into one unsigned short, so their type also fixes the
    // bit layout. Values without a case, such as the compressed formats, AUTO and NONE, are
    // refused, and initWithData and updateWithData rely on that to reject them.
    switch (format) {
    case PF::RGBA8888: *out = {TexelFormat::RGBA, TexelType::UnsignedByte}; return true;
    case PF::BGRA8888: *out = {TexelFormat::RGBA, TexelType::UnsignedByte}; return true; // swizzled on upload
    case PF::RGB888: *out = {TexelFormat::RGB, TexelType::UnsignedByte}; return true;
    case PF::RGB565: *out = {TexelFormat::RGB, TexelType::UnsignedShort565}; return true;
    case PF::RGBA4444: *out = {TexelFormat::RGBA, TexelType::UnsignedShort4444}; return true;
    case PF::RGB5A1: *out = {TexelFormat::RGBA, TexelType::UnsignedShort5551}; return true;
    case PF::A8: *out = {TexelFormat::Alpha, TexelType::UnsignedByte}; return true;
    case PF::I8: *out = {TexelFormat::Luminance, TexelType::UnsignedByte}; return true;
    case PF::AI88: *out = {TexelFormat::LuminanceAlpha, TexelType::UnsignedByte}; return true;
    default: return false;
    }
}

// Bytes per pixel of the uncompressed formats (0 for the others).
int bytesPerPixel(Texture2D::PixelFormat format)
{
    // A 16-bit format gives 2. initWithImage also uses the 0 as its test for formats that cannot
    // be converted pixel by pixel.
    return texturePixelFormatInfo(format).compressed ? 0 : texturePixelFormatInfo(format).bitsPerPixel / 8;
}

// One pixel of an uncompressed format as RGBA bytes, and back.
void toRGBA(Texture2D::PixelFormat format, const uint8_t* p, uint8_t* rgba)
{
    using PF = Texture2D::PixelFormat;
    // Formats without alpha become opaque (255). A8 becomes white with the stored alpha, so
    // converted masks can still be tinted.
    switch (format) {
    case PF::RGBA8888: std::memcpy(rgba, p, 4); break;
    case PF::BGRA8888: rgba[0] = p[2]; rgba[1] = p[1]; rgba[2] = p[0]; rgba[3] = p[3]; break;
    case PF::RGB888: rgba[0] = p[0]; rgba[1] = p[1]; rgba[2] = p[2]; rgba[3] = 255; break;
    case PF::A8: rgba[0] = rgba[1] = rgba[2] = 255; rgba[3] = p[0]; break;
    case PF::I8: rgba[0] = rgba[1] = rgba[2] = p[0]; rgba[3] = 255; break;
    case PF::AI88: rgba[0] = rgba[1] = rgba[2] = p[0]; rgba[3] = p[1]; break;
    default: {
        // The low byte comes first in memory, matching put16 in fromRGBA. This branch serves the
        // three 16-bit formats, and whatever is not RGB565 or RGBA4444 is read as RGB5A1, so
        // callers must pass uncompressed formats only.
        const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        if (format == PF::RGB565) {
            // Scaling by 255 / 31 spreads five bits over the full byte range: 31 gives 255 and 16
            // gives 131. Packing 131 again with a shift by 3 returns 16.
            rgba[0] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
            rgba[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
            rgba[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
            rgba[3] = 255;
        } else if (format == PF::RGBA4444) {
            // Red sits in the top four bits, so i = 0 shifts by 12 and i = 3 by 0. Multiplying by
            // 17 repeats the nibble: 15 gives 255 and 8 gives 136.
            for (int i = 0; i < 4; ++i)
                rgba[i] = static_cast<uint8_t>(((v >> (12 - 4 * i)) & 15) * 17);
        } else { // RGB5A1
            rgba[0] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
            rgba[1] = static_cast<uint8_t>(((v >> 6) & 31) * 255 / 31);
            rgba[2] = static_cast<uint8_t>(((v >> 1) & 31) * 255 / 31);
            rgba[3] = (v & 1) ? 255 : 0;
        }
    }
    }
}

// The inverse of toRGBA. Channels the target cannot hold are dropped, and the narrower ones lose
// their low bits by shifting, without rounding or dithering.
void fromRGBA(Texture2D::PixelFormat format, const uint8_t* rgba, uint8_t* p)
{
    using PF = Texture2D::PixelFormat;
    auto put16 = [p](unsigned v) {
        p[0] = static_cast<uint8_t>(v & 0xff);
        p[1] = static_cast<uint8_t>(v >> 8);
    };
    switch (format) {
    case PF::RGBA8888: std::memcpy(p, rgba, 4); break;
    case PF::BGRA8888: p[0] = rgba[2]; p[1] = rgba[1]; p[2] = rgba[0]; p[3] = rgba[3]; break;
    case PF::RGB888: std::memcpy(p, rgba, 3); break;
    case PF::A8: p[0] = rgba[3]; break;
    // The integer weights add up to 1000, so white stays 255 while pure red becomes 255 * 299 /
    // 1000 = 76. I8 loses the alpha; AI88 below keeps it.
    case PF::I8: p[0] = static_cast<uint8_t>((rgba[0] * 299 + rgba[1] * 587 + rgba[2] * 114) / 1000); break;
    case PF::AI88:
        p[0] = static_cast<uint8_t>((rgba[0] * 299 + rgba[1] * 587 + rgba[2] * 114) / 1000);
        p[1] = rgba[3];
        break;
    // Keeps 5, 6 and 5 bits: opaque red (255, 0, 0) gives 31 << 11 = 0xF800.
    case PF::RGB565: put16(((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3)); break;
    case PF::RGBA4444:
        put16(((rgba[0] >> 4) << 12) | ((rgba[1] >> 4) << 8) | ((rgba[2] >> 4) << 4) | (rgba[3] >> 4));
        break;
    case PF::RGB5A1:
        // One bit is left for alpha, so 128 and above become opaque and anything lower becomes
        // fully transparent.
        put16(((rgba[0] >> 3) << 11) | ((rgba[1] >> 3) << 6) | ((rgba[2] >> 3) << 1) | (rgba[3] >= 128 ? 1 : 0));
        break;
    default: break;
    }
}

// Goes through RGBA bytes, so one reader and one writer per format cover every pair. It does no
// bounds check: `data` must hold `pixels` whole pixels without row padding, and both formats must
// be uncompressed.
std::vector<uint8_t> convertPixels(const uint8_t* data, size_t pixels, Texture2D::PixelFormat from,
                                   Texture2D::PixelFormat to)
{
    const int inSize = bytesPerPixel(from), outSize = bytesPerPixel(to);
    std::vector<uint8_t> out(pixels * static_cast<size_t>(outSize));
    uint8_t rgba[4];
    for (size_t i = 0; i < pixels; ++i) {
        toRGBA(from, data + i * static_cast<size_t>(inSize), rgba);
        fromRGBA(to, rgba, out.data() + i * static_cast<size_t>(outSize));
    }
    return out;
}

// A power of two has a single bit set, which v - 1 clears: 64 & 63 is 0, but 96 & 95 is 64. The v
// > 0 test is needed because 0 would pass the bit test.
bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

Texture2D::Texture2D() = default;

// The GL texture is deleted here, so the last release must happen while GL can still be called.
Texture2D::~Texture2D()
{
    releaseGLTexture();
    CC_SAFE_RELEASE(_glProgram);
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    g_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return g_defaultAlphaPixelFormat;
}

unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format) const
{
    return static_cast<unsigned int>(texturePixelFormatInfo(format).bitsPerPixel);
}

const char* Texture2D::getStringForFormat() const
{
    return texturePixelFormatInfo(_pixelFormat).name;
}

// All checks come before releaseGLTexture, so a refused call leaves the present texture and its
// fields untouched. A failed upload is different: the old texture is gone by then, _name is 0 and
// the new sizes stay. Neither case touches _hasPremultipliedAlpha, which initWithImage and
// initWithString set after success.
bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& contentSize)
{
    GLFormat upload{};
    if (!glFormatFor(pixelFormat, &upload)) {
        log("-----Texture2D: pixel format %s cannot be uploaded----", texturePixelFormatInfo(pixelFormat).name);
        return false;
    }
    if (pixelsWide <= 0 || pixelsHigh <= 0) {
        log("-----Texture2D: invalid size %d x %d----", pixelsWide, pixelsHigh);
        return false;
    }
    const GLint maxSize = GL::device().maxTextureSize(4096);
    if (pixelsWide > maxSize || pixelsHigh > maxSize) {
        log("-----Texture2D: %d x %d exceeds the largest texture (%d)----", pixelsWide, pixelsHigh, maxSize);
        return false;
    }
    // Both sides are at most the GL limit, so this cannot overflow.
    const int64_t needed = int64_t(pixelsWide) * pixelsHigh * bytesPerPixel(pixelFormat);
    // The length is signed, so a negative one fails here too. Extra bytes after the needed ones
    // are accepted and ignored.
    if (!data || dataLen < needed) {
        log("-----Texture2D: %lld bytes given for %lld needed----", static_cast<long long>(dataLen),
            static_cast<long long>(needed));
        return false;
    }

    // Declared outside the block because `data` points into it until the upload below is done.
    std::vector<uint8_t> swizzled;
    // GL receives RGBA order while _pixelFormat stays BGRA8888, so updateWithData has to swap the
    // channels in the same way.
    if (pixelFormat == PixelFormat::BGRA8888) {
        swizzled = convertPixels(static_cast<const uint8_t*>(data), size_t(pixelsWide) * size_t(pixelsHigh),
                                 PixelFormat::BGRA8888, PixelFormat::RGBA8888);
        data = swizzled.data();
    }

    releaseGLTexture();
    _pixelFormat = pixelFormat;
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _contentSize = contentSize;
    // The share of the texture that the content covers: content 100 wide in a texture 128 wide
    // gives 0.78125.
    _maxS = contentSize.width / static_cast<float>(pixelsWide);
    _maxT = contentSize.height / static_cast<float>(pixelsHigh);
    // The new GL texture gets only its base level, so earlier mipmaps no longer count until
    // generateMipmap runs again.
    _hasMipmaps = false;
    _texParams = {GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
    GLDevice& device = GL::device();
    _name = device.genTexture();
    if (!_name)
        return true; // the null back end: sizes without pixels
    GL::bindTexture2D(_name);
    // GL's default minifying filter expects mipmaps, and a texture with only its base level would
    // be incomplete under it. Clamping is what GL ES 2.0 requires for sides that are not powers of
    // two.
    device.texParameters(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    const GLenum error = device.texImage2D(upload.format, pixelsWide, pixelsHigh, upload.type, data);
    if (error != GL_NO_ERROR) {
        log("-----Texture2D: upload failed: GL error 0x%x----", error);
        releaseGLTexture();
        return false;
    }
    return true;
}

bool Texture2D::initWithImage(Image* image)
{
    return initWithImage(image, PixelFormat::AUTO);
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image || !image->getData() || image->getWidth() <= 0 || image->getHeight() <= 0) {
        log("-----Texture2D: no image to make a texture from----");
        return false;
    }
    const PixelFormat source = image->getRenderFormat();
    // Only images with alpha follow the default. With a default of RGBA4444, an RGBA8888 image
    // with alpha is converted, while an RGB888 image keeps its own format.
    if (format == PixelFormat::AUTO || format == PixelFormat::NONE)
        format = (image->hasAlpha() && g_defaultAlphaPixelFormat != PixelFormat::AUTO) ? g_defaultAlphaPixelFormat
                                                                                         : source;
    const int width = image->getWidth(), height = image->getHeight();
    const Size contentSize(static_cast<float>(width), static_cast<float>(height));
    bool ok;
    // When either side has no per-pixel form, the requested format is dropped and the image's own
    // is passed on; initWithData then decides whether it can be uploaded.
    if (format == source || bytesPerPixel(source) == 0 || bytesPerPixel(format) == 0) {
        ok = initWithData(image->getData(), image->getDataLen(), source, width, height, contentSize);
    } else {
        // convertPixels reads without a bound, so the source length must be checked here.
        // initWithData would only see the converted buffer, whose size fits by construction.
        const int64_t needed = int64_t(width) * height * bytesPerPixel(source);
        if (image->getDataLen() < needed) {
            log("-----Texture2D: the image holds fewer bytes than its size needs----");
            return false;
        }
        std::vector<uint8_t> converted = convertPixels(image->getData(), size_t(width) * size_t(height), source, format);
        ok = initWithData(converted.data(), static_cast<ssize_t>(converted.size()), format, width, height, contentSize);
    }
    if (ok)
        _hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    return ok;
}

// Checks the size before rounding it, as the definition holds whole sizes: 12.5 becomes 13. The
// remaining work is done by the overload that takes a definition.
bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
                               TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (!FontFreeType::checkFontSize(fontSize, fontName))
        return false;
    FontDefinition definition;
    definition._fontName = fontName;
    definition._fontSize = static_cast<int>(std::lround(fontSize));
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    return initWithString(text, definition);
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    if (!text)
        return false;
    const Size& dimensions = textDefinition._dimensions;
    // Stops NaN or infinite dimensions before the text is laid out.
    if (!acceptFinite("Texture2D initWithString", {dimensions.width, dimensions.height}))
        return false;
    TextBitmap bitmap;
    if (!renderStringToBitmap(text, textDefinition, bitmap))
        return false;
    // The content size equals the bitmap's size, so _maxS and _maxT are 1.
    if (!initWithData(bitmap.rgba.data(), static_cast<ssize_t>(bitmap.rgba.size()), PixelFormat::RGBA8888,
                      bitmap.width, bitmap.height,
                      Size(static_cast<float>(bitmap.width), static_cast<float>(bitmap.height))))
        return false;
    _hasPremultipliedAlpha = bitmap.premultipliedAlpha;
    return true;
}

// The caller must supply width x height tightly packed pixels, since no length is passed to check
// against. An update that fits but finds no GL texture counts as success.
bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    GLFormat upload{};
    // The sums use 64 bits so that a huge offset cannot wrap round and pass. In a texture 128
    // wide, offset 100 with width 28 just fits and width 29 is refused.
    if (!data || !glFormatFor(_pixelFormat, &upload) || offsetX < 0 || offsetY < 0 || width <= 0 || height <= 0 ||
        int64_t(offsetX) + width > _pixelsWide || int64_t(offsetY) + height > _pixelsHigh)
        return false;
    if (!_name)
        return true;
    std::vector<uint8_t> swizzled;
    if (_pixelFormat == PixelFormat::BGRA8888) {
        swizzled = convertPixels(static_cast<const uint8_t*>(data), size_t(width) * size_t(height),
                                 PixelFormat::BGRA8888, PixelFormat::RGBA8888);
        data = swizzled.data();
    }
    GL::bindTexture2D(_name);
    GL::device().texSubImage2D(offsetX, offsetY, width, height, upload.format, upload.type, data);
    return true;
}

// Converts pixels to points: 100 pixels at a scale factor of 2 are 50 points.
Size Texture2D::getContentSize() const
{
    const float scale = services::contentScaleFactor();
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

// Looked up on first use and kept in a mutable field, so a const getter can fill it. If the cache
// has no program, the field stays null and the next call tries again.
GLProgram* Texture2D::getGLProgram() const
{
    if (!_glProgram) {
        _glProgram = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
        CC_SAFE_RETAIN(_glProgram);
    }
    return _glProgram;
}

// Retaining before releasing keeps the program alive when the same one is set again. Null brings
// back the default at the next getGLProgram.
void Texture2D::setGLProgram(GLProgram* program)
{
    CC_SAFE_RETAIN(program);
    CC_SAFE_RELEASE(_glProgram);
    _glProgram = program;
}

// The parameters are stored before the name is checked, so they can be read back even without GL.
void Texture2D::setTexParameters(const TexParams& texParams)
{
    _texParams = texParams;
    if (!_name)
        return;
    GL::bindTexture2D(_name);
    GL::device().texParameters(texParams.minFilter, texParams.magFilter, texParams.wrapS, texParams.wrapT);
}

// Only the minifying filter has mipmap variants in GL, so it alone depends on _hasMipmaps. The
// wrap modes are carried over.
void Texture2D::setAntiAliasTexParameters()
{
    const GLuint minFilter = _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    setTexParameters({minFilter, GL_LINEAR, _texParams.wrapS, _texParams.wrapT});
}

void Texture2D::setAliasTexParameters()
{
    const GLuint minFilter = _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    setTexParameters({minFilter, GL_NEAREST, _texParams.wrapS, _texParams.wrapT});
}

// The filter is left alone, and GL_LINEAR ignores mipmaps; call setAntiAliasTexParameters or
// setAliasTexParameters afterwards to have them sampled.
void Texture2D::generateMipmap()
{
    if (!isPowerOfTwo(_pixelsWide) || !isPowerOfTwo(_pixelsHigh)) {
        log("-----Texture2D::generateMipmap: %d x %d is not a power of two----", _pixelsWide, _pixelsHigh);
        return;
    }
    _hasMipmaps = true;
    if (!_name)
        return;
    GL::bindTexture2D(_name);
    GL::device().generateMipmap();
}

// Clearing the name makes a second call harmless, which matters because initWithData and the
// destructor both call this.
void Texture2D::releaseGLTexture()
{
    if (_name)
        GL::deleteTexture(_name);
    _name = 0;
}

// Both arrays hold four x, y pairs in strip order and must stay valid until drawArrays returns,
// because GL reads them straight from client memory.
void Texture2D::drawQuad(const GLfloat* vertices, const GLfloat* coordinates)
{
    if (!_name)
        return;
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    // Uniforms are written to the program in use, so use() has to come first.
    program->use();
    program->setUniformsForBuiltins();
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    GL::bindTexture2D(_name);
    // With a buffer bound, GL would take the two pointers below as offsets into it instead of
    // addresses.
    GL::bindArrayBuffer(0);
    GLDevice& device = GL::device();
    device.vertexAttribPointer(VERTEX_ATTRIB_POSITION, 2, DataType::Float, false, 0, vertices);
    device.vertexAttribPointer(VERTEX_ATTRIB_TEX_COORD, 2, DataType::Float, false, 0, coordinates);
    device.drawArrays(PrimitiveType::TriangleStrip, 0, 4);
}

void Texture2D::drawAtPoint(const Vec2& point)
{
    if (!acceptFinite("Texture2D drawAtPoint", {point.x, point.y}))
        return;
    // Gives the content's size in pixels: 0.78125 * 128 = 100. Changing _maxS or _maxT therefore
    // changes the size drawn here.
    const GLfloat width = _maxS * _pixelsWide, height = _maxT * _pixelsHigh;
    drawInRect(Rect(point.x, point.y, width, height));
}

void Texture2D::drawInRect(const Rect& rect)
{
    if (!acceptFinite("Texture2D drawInRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    // Strip order: bottom left, bottom right, top left, top right; t = 0 is the top row.
    const GLfloat coordinates[] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    const GLfloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // For a rect at (10, 20) sized 100 x 50 the corners are (10, 20), (110, 20), (10, 70) and
    // (110, 70), matching the coordinates above one for one.
    const GLfloat vertices[] = {x, y, x + w, y, x, y + h, x + w, y + h};
    drawQuad(vertices, coordinates);
}

std::string Texture2D::getDescription() const
{
    return "<Texture2D | Name = " + std::to_string(_name) + " | Dimensions = " + std::to_string(_pixelsWide) + " x " +
           std::to_string(_pixelsHigh) + " | Coordinates = (" + std::to_string(_maxS) + ", " +
           std::to_string(_maxT) + ")>";
}

} // namespace cocos2d
