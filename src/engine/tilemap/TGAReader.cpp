/*
 * Decodes a TGA file held in memory into RGB pixels with the bottom row first. load() checks the
 * header, then the data length, decodes plain or run-length pixels into a local vector and swaps
 * it into the image at the very end, so a failed load leaves the image empty with zero sides.
 */
#include "engine/tilemap/TGAReader.h"

#include <algorithm>

#include "engine/base/Log.h"

namespace cocos2d {

namespace {

enum ImageType : uint8_t
{
    kTrueColour = 2,
    kGrey = 3,
    kTrueColourRle = 10,
    kGreyRle = 11,
};

constexpr size_t kHeaderSize = 18;

// Reads bytesPerPixel bytes, which the caller has checked are there. Grey is copied to the three
// channels, and a fourth byte is dropped.
Color3B pixelAt(const unsigned char* p, int bytesPerPixel)
{
    if (bytesPerPixel == 1)
        return Color3B(p[0], p[0], p[0]);
    return Color3B(p[2], p[1], p[0]); // stored BGR(A)
}

} // namespace

bool TGAImage::load(const unsigned char* data, size_t length)
{
    pixels.clear();
    width = height = 0;
    if (!data || length < kHeaderSize)
    {
        log("-----TGA: too short-----");
        return false;
    }
    const size_t idLength = data[0];
    const uint8_t colourMapType = data[1];
    const uint8_t type = data[2];
    // Sides are stored low byte first: bytes 0x40 and 0x01 make 320.
    const int w = data[12] | data[13] << 8;
    const int h = data[14] | data[15] << 8;
    const int bits = data[16];
    const bool topFirst = (data[17] & 0x20) != 0;
    const bool grey = type == kGrey || type == kGreyRle;
    const bool rle = type == kTrueColourRle || type == kGreyRle;
    if (colourMapType != 0 || (type != kTrueColour && type != kGrey && type != kTrueColourRle && type != kGreyRle))
    {
        log("-----TGA: unsupported image type %d-----", static_cast<int>(type));
        return false;
    }
    if ((grey && bits != 8) || (!grey && bits != 24 && bits != 32))
    {
        log("-----TGA: unsupported depth %d-----", bits);
        return false;
    }
    // With both sides at most 4096 the pixel count is at most 16777216, so the byte counts
    // computed below cannot overflow.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    {
        log("-----TGA: size out of range: %d x %d-----", w, h);
        return false;
    }
    const int bpp = bits / 8;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t pos = kHeaderSize + idLength;
    // The position is compared first, because length - pos would wrap around if the ID field ran
    // past the end. Run-length data has no known size yet and is checked packet by packet.
    if (pos > length || (!rle && length - pos < count * static_cast<size_t>(bpp)))
    {
        log("-----TGA: pixel data shorter than declared-----");
        return false;
    }
    std::vector<Color3B> read(count);
    if (!rle)
    {
        for (size_t i = 0; i < count; ++i, pos += static_cast<size_t>(bpp))
            read[i] = pixelAt(data + pos, bpp);
    }
    else
    {
        size_t filled = 0;
        while (filled < count)
        {
            if (pos >= length)
            {
                log("-----TGA: run-length data ends early-----");
                return false;
            }
            const uint8_t header = data[pos++];
            // The low seven bits hold the length less one, so 0x83 is a run of 4 pixels. A packet
            // longer than what is left of the image is cut to fit, and since it holds at least one
            // pixel the loop always advances.
            const size_t run = std::min<size_t>((header & 0x7f) + 1u, count - filled);
            // A set high bit means one stored pixel repeated; a clear one means that many separate
            // pixels follow.
            if (header & 0x80)
            {
                if (length - pos < static_cast<size_t>(bpp))
                    return false;
                const Color3B value = pixelAt(data + pos, bpp);
                pos += static_cast<size_t>(bpp);
                std::fill_n(read.begin() + static_cast<ptrdiff_t>(filled), run, value);
            }
            else
            {
                if (length - pos < run * static_cast<size_t>(bpp))
                {
                    log("-----TGA: run-length data ends early-----");
                    return false;
                }
                for (size_t i = 0; i < run; ++i, pos += static_cast<size_t>(bpp))
                    read[filled + i] = pixelAt(data + pos, bpp);
            }
            filled += run;
        }
    }
    // The file has its top row first, so rows are mirrored. With 5 rows, 0 swaps with 4 and 1 with
    // 3, and the middle one stays.
    if (topFirst)
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(read.begin() + static_cast<ptrdiff_t>(y) * w, read.begin() + static_cast<ptrdiff_t>(y + 1) * w,
                             read.begin() + static_cast<ptrdiff_t>(h - 1 - y) * w);
    width = w;
    height = h;
    pixels.swap(read);
    return true;
}

} // namespace cocos2d
