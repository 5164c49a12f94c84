#pragma once

#include <string>

namespace test_support {

// The signature and IHDR chunk of a PNG of the given size: all that readers
// of an image's size (a character map, say) look at.
inline std::string PngHeader(unsigned width, unsigned height)
{
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (unsigned v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return bytes;
}

} // namespace test_support
