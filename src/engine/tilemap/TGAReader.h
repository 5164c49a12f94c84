#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/Types.h"

namespace cocos2d {

// A TGA image read into RGB pixels, rows bottom first (TGA's own order).
// Reads true-colour and grey images, plain or run-length encoded, of 8, 24
// or 32 bits. Input is untrusted: sizes are checked before allocation and
// runs never pass the image.
struct TGAImage
{
    int width = 0;
    int height = 0;
    std::vector<Color3B> pixels;

    static constexpr int kMaxSide = 4096;

    // False, with a log line, when the bytes are no TGA image this reads.
    bool load(const unsigned char* data, size_t length);
    Color3B* at(int x, int y) { return &pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

} // namespace cocos2d
