#pragma once

// Builds PNG and JPEG files in memory for the image tests and the fuzz seed
// corpus. The PNG writer is our own (zlib for the data) so that every colour
// type, bit depth, interlacing and broken header can be written exactly; the
// JPEG writer is libjpeg's.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace image_fixtures {

enum PngColorType
{
    kGrey = 0,
    kRgb = 2,
    kPalette = 3,
    kGreyAlpha = 4,
    kRgba = 6
};

inline int pngChannels(int colorType)
{
    switch (colorType) {
    case kGrey: return 1;
    case kRgb: return 3;
    case kPalette: return 1;
    case kGreyAlpha: return 2;
    case kRgba: return 4;
    }
    return 0;
}

struct PngSpec
{
    uint32_t width = 9;
    uint32_t height = 7;
    int colorType = kRgba;
    int depth = 8;
    bool interlaced = false;
    std::vector<uint8_t> palette; // RGB triples
    std::vector<uint8_t> trns;    // the chunk's bytes as stored
};

// Stored samples, width * height * channels of them, each below 2^depth.
using Samples = std::vector<uint16_t>;

// A deterministic pattern covering the whole sample range of `depth`.
inline Samples patternSamples(const PngSpec& spec)
{
    int channels = pngChannels(spec.colorType);
    uint32_t limit = spec.colorType == kPalette ? uint32_t(spec.palette.size() / 3) : (1u << spec.depth);
    Samples samples;
    for (uint32_t y = 0; y < spec.height; ++y)
        for (uint32_t x = 0; x < spec.width; ++x)
            for (int c = 0; c < channels; ++c)
                samples.push_back(uint16_t((x * 40503u + y * 9973u + uint32_t(c) * 4099u + 7u * x * y) % limit));
    return samples;
}

inline void appendBigEndian(std::string* out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char((value >> shift) & 0xff));
}

inline void appendChunk(std::string* file, const char* type, const std::string& body)
{
    appendBigEndian(file, uint32_t(body.size()));
    std::string typed = std::string(type, 4) + body;
    file->append(typed);
    appendBigEndian(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

inline std::string ihdr(uint32_t width, uint32_t height, int depth, int colorType, bool interlaced)
{
    std::string body;
    appendBigEndian(&body, width);
    appendBigEndian(&body, height);
    body.push_back(char(depth));
    body.push_back(char(colorType));
    body.push_back(0); // deflate
    body.push_back(0); // adaptive filtering
    body.push_back(char(interlaced ? 1 : 0));
    return body;
}

inline std::string zlibCompress(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
              9);
    out.resize(size);
    return out;
}

// The filtered (filter type 0) scanlines of the image, pass by pass when
// interlaced.
inline std::string scanlines(const PngSpec& spec, const Samples& samples)
{
    struct Pass { uint32_t x0, y0, dx, dy; };
    static const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const Pass kWhole[] = {{0, 0, 1, 1}};
    const Pass* passes = spec.interlaced ? kAdam7 : kWhole;
    int passCount = spec.interlaced ? 7 : 1;
    int channels = pngChannels(spec.colorType);
    std::string raw;
    for (int p = 0; p < passCount; ++p) {
        const Pass& pass = passes[p];
        if (pass.x0 >= spec.width || pass.y0 >= spec.height)
            continue; // an empty pass has no scanlines at all
        for (uint32_t y = pass.y0; y < spec.height; y += pass.dy) {
            raw.push_back(0);
            uint32_t bits = 0, held = 0;
            for (uint32_t x = pass.x0; x < spec.width; x += pass.dx) {
                for (int c = 0; c < channels; ++c) {
                    uint16_t sample = samples[(size_t(y) * spec.width + x) * channels + c];
                    if (spec.depth == 16) {
                        raw.push_back(char(sample >> 8));
                        raw.push_back(char(sample & 0xff));
                    } else {
                        held = (held << spec.depth) | sample;
                        bits += uint32_t(spec.depth);
                        if (bits == 8) {
                            raw.push_back(char(held));
                            bits = held = 0;
                        }
                    }
                }
            }
            if (bits > 0)
                raw.push_back(char(held << (8 - bits)));
        }
    }
    return raw;
}

inline std::string buildPng(const PngSpec& spec, const Samples& samples)
{
    std::string file("\x89PNG\r\n\x1a\n", 8);
    appendChunk(&file, "IHDR", ihdr(spec.width, spec.height, spec.depth, spec.colorType, spec.interlaced));
    if (!spec.palette.empty())
        appendChunk(&file, "PLTE", std::string(spec.palette.begin(), spec.palette.end()));
    if (!spec.trns.empty())
        appendChunk(&file, "tRNS", std::string(spec.trns.begin(), spec.trns.end()));
    appendChunk(&file, "IDAT", zlibCompress(scanlines(spec, samples)));
    appendChunk(&file, "IEND", std::string());
    return file;
}

// The same file as buildPng(spec, samples all `value`) for 8-bit samples
// without interlacing, made row by row: huge images of one value cost only
// their compression.
inline std::string uniformPng(const PngSpec& spec, uint8_t value)
{
    EXPECT_EQ(spec.depth, 8);
    EXPECT_FALSE(spec.interlaced);
    const std::string row = std::string(1, '\0') + std::string(size_t(spec.width) * pngChannels(spec.colorType), char(value));
    std::string raw;
    raw.reserve(row.size() * spec.height);
    for (uint32_t y = 0; y < spec.height; ++y)
        raw += row;
    std::string file("\x89PNG\r\n\x1a\n", 8);
    appendChunk(&file, "IHDR", ihdr(spec.width, spec.height, spec.depth, spec.colorType, spec.interlaced));
    appendChunk(&file, "IDAT", zlibCompress(raw));
    appendChunk(&file, "IEND", std::string());
    return file;
}

// A PNG whose header declares width x height but whose data is one tiny row.
inline std::string pngDeclaring(uint32_t width, uint32_t height)
{
    std::string file("\x89PNG\r\n\x1a\n", 8);
    appendChunk(&file, "IHDR", ihdr(width, height, 8, kRgba, false));
    appendChunk(&file, "IDAT", zlibCompress(std::string(5, '\0')));
    appendChunk(&file, "IEND", std::string());
    return file;
}

// libjpeg's encoder; `pixels` holds width * height * channels bytes (1 grey,
// 3 RGB). A scan script, when given, replaces the encoder's own.
inline std::string buildJpeg(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                             int quality = 95, bool progressive = false,
                             const std::vector<jpeg_scan_info>& scans = {})
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    if (!scans.empty()) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * width * channels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<char*>(bytes), size);
    free(bytes);
    return file;
}

// A 16 x 16 picture of four flat quadrants: red, green, blue, white (or four
// greys for one channel).
inline std::vector<uint8_t> quadrantPixels(int channels)
{
    static const uint8_t kRgb[4][3] = {{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {250, 250, 250}};
    static const uint8_t kGreys[4] = {20, 90, 160, 240};
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int quadrant = (y / 8) * 2 + x / 8;
            for (int c = 0; c < channels; ++c)
                pixels.push_back(channels == 1 ? kGreys[quadrant] : kRgb[quadrant][c]);
        }
    return pixels;
}

} // namespace image_fixtures
