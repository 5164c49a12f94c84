#include "engine/platform/Image.h"

#include <cstdlib>

#include "engine/base/Log.h"

namespace cocos2d {

Image::Image() = default;

Image::~Image()
{
    reset();
}

void Image::reset()
{
    std::free(_data);
    _data = nullptr;
    _dataLen = 0;
    _width = _height = 0;
    _fileType = Format::UNKNOWN;
    _renderFormat = TexturePixelFormat::NONE;
    _hasPremultipliedAlpha = false;
    _numberOfMipmaps = 0;
    _filePath.clear();
}

bool Image::initWithImageFile(const std::string& path)
{
    reset();
    log("-----Image: cannot decode %s----", path.c_str());
    return false;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t len)
{
    reset();
    log("-----Image: no decoder----");
    return false;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t len, int width, int height, int bitsPerComponent,
                            bool preMulti)
{
    reset();
    log("-----Image: no decoder----");
    return false;
}

bool Image::hasAlpha() const
{
    return texturePixelFormatHasAlpha(_renderFormat);
}

bool Image::isCompressed() const
{
    return texturePixelFormatInfo(_renderFormat).compressed;
}

int Image::getBitPerPixel() const
{
    return texturePixelFormatBitsPerPixel(_renderFormat);
}

bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    log("-----Image: cannot save %s----", filename.c_str());
    return false;
}

void Image::setPNGPremultipliedAlphaEnabled(bool enabled) {}

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied) {}

Image::Format Image::detectFormat(const unsigned char* data, ssize_t len)
{
    return Format::UNKNOWN;
}

} // namespace cocos2d
