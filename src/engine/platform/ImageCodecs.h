#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/Data.h"

// The PNG and JPEG codecs behind Image. Each libpng/libjpeg call sequence
// runs in a function that holds only plain C data, so their longjmp error
// exits never skip a C++ destructor.
namespace cocos2d {
namespace image_codecs {

// Packed 8-bit pixels, rows top first: 1 channel grey, 2 grey + alpha,
// 3 RGB, 4 RGBA.
struct Pixels
{
    unsigned char* data = nullptr; // malloc'ed, owned by whoever holds the Pixels
    int width = 0;
    int height = 0;
    int channels = 0;
    bool premultiplied = false; // colours multiplied by alpha

    size_t size() const { return size_t(width) * size_t(height) * size_t(channels); }
};

// Null when width x height pixels may be decoded, else the reason.
const char* refuseSize(uint64_t width, uint64_t height);

// Decoders: true with `out` filled, or false with `error` set. The PNG
// decoder premultiplies images with alpha when asked, row by row as it reads.
bool decodePng(const unsigned char* data, size_t len, bool premultiplyAlpha, Pixels* out, std::string* error);
bool decodeJpeg(const unsigned char* data, size_t len, Pixels* out, std::string* error);

// Encoders: true with the whole file in `file`, or false with `error` set.
bool encodePng(const Pixels& in, Data* file, std::string* error);
bool encodeJpeg(const Pixels& in, int quality, Data* file, std::string* error);

} // namespace image_codecs
} // namespace cocos2d
