// Fuzz entry of the image decoders: any bytes given to Image::initWithImageData
// either decode to a whole image or are refused; never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/Log.h"
#include "engine/platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        cocos2d::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    // The last byte picks premultiplication, so both paths are reached.
    cocos2d::Image::setPNGPremultipliedAlphaEnabled(size > 0 && (data[size - 1] & 1));
    cocos2d::Image image;
    if (image.initWithImageData(data, static_cast<ssize_t>(size))) {
        // Touch every pixel byte, so the sanitizer checks the whole buffer.
        unsigned sum = 0;
        for (ssize_t i = 0; i < image.getDataLen(); ++i)
            sum += image.getData()[i];
        if (image.getDataLen() != ssize_t(image.getWidth()) * image.getHeight() * (image.getBitPerPixel() / 8))
            __builtin_trap();
        (void)sum;
    }
    return 0;
}
