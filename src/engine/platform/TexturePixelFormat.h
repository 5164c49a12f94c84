/*
 * Maps each pixel format number to the facts needed to size and blend an image: its name, bits per
 * pixel, alpha and compression. One switch holds the whole table, and the two small helpers read
 * their answer from it, so a format is described in a single place. It is all constexpr, so the
 * answers can also be used in constant expressions.
 */
#pragma once

namespace cocos2d {

// Pixel layouts of images and textures; the integer values are those scripts
// pass and receive.
enum class TexturePixelFormat
{
    // Numbering starts at 0 and follows the order of the list, so BGRA8888 is 1; a format inserted
    // in the middle would shift the number of each one after it.
    AUTO,
    BGRA8888,
    RGBA8888,
    RGB888,
    RGB565,
    A8,
    I8,
    AI88,
    RGBA4444,
    RGB5A1,
    PVRTC4,
    PVRTC4A,
    PVRTC2,
    PVRTC2A,
    ETC,
    S3TC_DXT1,
    S3TC_DXT3,
    S3TC_DXT5,
    ATC_RGB,
    ATC_EXPLICIT_ALPHA,
    ATC_INTERPOLATED_ALPHA,
    // Same value as AUTO, so it needs no case of its own below and is reported under the name
    // "AUTO".
    DEFAULT = AUTO,
    NONE = -1
};

struct TexturePixelFormatInfo
{
    const char* name;
    // For block-compressed formats this is the average: 64x64 texels at 4 bits take 64 * 64 * 4 /
    // 8 = 2048 bytes.
    int bitsPerPixel; // 0 for AUTO and NONE
    bool alpha;
    bool compressed;
};

// What a format stores; AUTO, NONE and values outside the list give a
// zero-sized, alpha-less entry.
constexpr TexturePixelFormatInfo texturePixelFormatInfo(TexturePixelFormat format)
{
    switch (format) {
    case TexturePixelFormat::BGRA8888: return {"BGRA8888", 32, true, false};
    case TexturePixelFormat::RGBA8888: return {"RGBA8888", 32, true, false};
    case TexturePixelFormat::RGB888: return {"RGB888", 24, false, false};
    case TexturePixelFormat::RGB565: return {"RGB565", 16, false, false};
    case TexturePixelFormat::A8: return {"A8", 8, true, false};
    case TexturePixelFormat::I8: return {"I8", 8, false, false};
    case TexturePixelFormat::AI88: return {"AI88", 16, true, false};
    case TexturePixelFormat::RGBA4444: return {"RGBA4444", 16, true, false};
    case TexturePixelFormat::RGB5A1: return {"RGB5A1", 16, true, false};
    case TexturePixelFormat::PVRTC4: return {"PVRTC4", 4, false, true};
    case TexturePixelFormat::PVRTC4A: return {"PVRTC4A", 4, true, true};
    case TexturePixelFormat::PVRTC2: return {"PVRTC2", 2, false, true};
    case TexturePixelFormat::PVRTC2A: return {"PVRTC2A", 2, true, true};
    case TexturePixelFormat::ETC: return {"ETC", 4, false, true};
    case TexturePixelFormat::S3TC_DXT1: return {"S3TC_DXT1", 4, false, true};
    case TexturePixelFormat::S3TC_DXT3: return {"S3TC_DXT3", 8, true, true};
    case TexturePixelFormat::S3TC_DXT5: return {"S3TC_DXT5", 8, true, true};
    case TexturePixelFormat::ATC_RGB: return {"ATC_RGB", 4, false, true};
    case TexturePixelFormat::ATC_EXPLICIT_ALPHA: return {"ATC_EXPLICIT_ALPHA", 8, true, true};
    case TexturePixelFormat::ATC_INTERPOLATED_ALPHA: return {"ATC_INTERPOLATED_ALPHA", 8, true, true};
    case TexturePixelFormat::AUTO: return {"AUTO", 0, false, false};
    case TexturePixelFormat::NONE: break;
    }
    // Reached by NONE through its break, and by a number cast from outside the list, such as 99,
    // which matches no case.
    return {"NONE", 0, false, false};
}

constexpr int texturePixelFormatBitsPerPixel(TexturePixelFormat format)
{
    return texturePixelFormatInfo(format).bitsPerPixel;
}

constexpr bool texturePixelFormatHasAlpha(TexturePixelFormat format)
{
    return texturePixelFormatInfo(format).alpha;
}

} // namespace cocos2d
