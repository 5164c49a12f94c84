// Fuzz entry of the image decoders: any bytes given to Image::initWithImageData
// either decode to a whole image or are refused; never a crash or a leak.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/Image.h"

namespace {

void decode(const uint8_t* data, size_t size)
{
    cocos2d::Image image;
    if (!image.initWithImageData(data, static_cast<ssize_t>(size)))
        return;
    // Touch every pixel byte, so the sanitizer checks the whole buffer.
    volatile unsigned sum = 0;
    for (ssize_t i = 0; i < image.getDataLen(); ++i)
        sum = sum + image.getData()[i];
    if (image.getDataLen() != ssize_t(image.getWidth()) * image.getHeight() * (image.getBitPerPixel() / 8))
        __builtin_trap();
}

// A copy of a PNG with every chunk checksum made right, so that mutations
// reach the chunk parsers and the pixel data instead of the checksum test.
std::vector<uint8_t> withRightChecksums(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> png(data, data + size);
    size_t pos = 8;
    while (pos + 12 <= size) {
        uint32_t len = uint32_t(png[pos]) << 24 | uint32_t(png[pos + 1]) << 16 | uint32_t(png[pos + 2]) << 8 | png[pos + 3];
        if (len > size - pos - 12)
            break;
        uint32_t crc = uint32_t(crc32(0, &png[pos + 4], uInt(len + 4)));
        for (int i = 0; i < 4; ++i)
            png[pos + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        pos += 12 + len;
    }
    return png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        cocos2d::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    // The last byte picks premultiplication, so both paths are reached.
    cocos2d::Image::setPNGPremultipliedAlphaEnabled(size > 0 && (data[size - 1] & 1));
    decode(data, size);
    if (cocos2d::Image::detectFormat(data, ssize_t(size)) == cocos2d::Image::Format::PNG) {
        std::vector<uint8_t> repaired = withRightChecksums(data, size);
        decode(repaired.data(), repaired.size());
    }
    return 0;
}
