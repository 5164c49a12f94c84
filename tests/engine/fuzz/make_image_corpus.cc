// Writes the image fuzz seed corpus: a small PNG of each colour type and
// depth, interlaced ones, JPEGs and a few cut files. Run once when the
// fixtures change:  cmake --build build --target make_image_corpus &&
// build/tests/engine/fuzz/make_image_corpus tests/engine/fuzz/image_corpus
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

// The fixture checks what it reads back with GoogleTest's assertions.
#include <gtest/gtest.h>

#include "engine/ImageFixture.h"

using namespace image_fixtures;

namespace {

// Builds small images in memory and writes each one as a seed file. PNGs go from spec through the
// fixture's buildPng; JPEGs come from buildJpeg or, where compressor settings matter, from
// jpegWith and a lambda. Truncated and patched variants are made from finished files. main must
// set this folder before the first write, because write puts it in front of every name.
std::string folder;

// Replaces a file of the same name. The folder must already exist, since ofstream creates no
// directories.
void write(const std::string& name, const std::string& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << bytes;
}

PngSpec spec(int colorType, int depth, bool interlaced, bool transparent)
{
    PngSpec s;
    // An odd width leaves the last byte of a row partly used at low depths: five one-channel
    // pixels at depth 2 take 10 bits.
    s.width = 5;
    s.height = 3;
    s.colorType = colorType;
    s.depth = depth;
    s.interlaced = interlaced;
    if (colorType == kPalette) {
        // One entry for each index the depth can express, 256 at depth 8. The casts wrap, so entry
        // 7 has red 280 - 256 = 24.
        for (int i = 0; i < (1 << depth); ++i)
            s.palette.insert(s.palette.end(), {uint8_t(i * 40), uint8_t(255 - i * 9), uint8_t(i * 77)});
        if (transparent)
            s.trns = {0, 128, 255};
        // The list may not be longer than the palette: depth 1 has two colours, so three alpha
        // values are cut to two. An empty list stays empty.
        s.trns.resize(std::min(s.trns.size(), size_t(1) << depth));
    } else if (transparent) {
        // Without a palette, tRNS names one transparent colour with two bytes per channel whatever
        // the depth; here that colour is all zeros.
        s.trns.assign(size_t(pngChannels(colorType)) * 2, 0);
    }
    return s;
}

// A JPEG whose compressor settings `configure` changes after the defaults:
// each one takes the decoder down another path (sampling, restarts, entropy
// coding, colour transform, scan script).
std::string jpegWith(int width, int height, int channels, J_COLOR_SPACE space,
                     const std::function<void(jpeg_compress_struct&)>& configure)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // Set before jpeg_create_compress, which may already report errors through it. The standard
    // handler exits the program on a fatal error, so no error return is needed below.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0 the library allocates the buffer itself and grows it as
    // needed.
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = channels;
    cinfo.in_color_space = space;
    // Chooses its defaults from in_color_space, so that must be set first; configure comes later
    // so that its changes are not overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 60, TRUE);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * channels);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((i * 37 + cinfo.next_scanline * 59) & 0xff);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Flushes the remaining data and settles bytes and size, so neither may be used before it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<char*>(bytes), size);
    // The library leaves its malloc'd buffer to the caller; the string above already holds a copy.
    std::free(bytes);
    return file;
}

// Changes only the first component, luma. The chroma components keep the default factor 1, so h
// and v are the chroma reduction: 4 and 1 store chroma at a quarter of the width.
void sampling(jpeg_compress_struct& cinfo, int h, int v)
{
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    // Shorter depth lists are filled up with zeros, which end the loop below; grey uses all five
    // places and ends with the array.
    struct Kind { const char* name; int colorType; int depths[5]; };
    const Kind kinds[] = {{"grey", kGrey, {1, 2, 4, 8, 16}},  {"grey_alpha", kGreyAlpha, {8, 16}},
                          {"palette", kPalette, {1, 2, 4, 8}}, {"rgb", kRgb, {8, 16}},
                          {"rgba", kRgba, {8, 16}}};
    for (const Kind& kind : kinds) {
        for (int depth : kind.depths) {
            if (depth == 0)
                break;
            // Types with their own alpha channel may not carry tRNS, so they skip variant 2.
            bool transparentKinds = kind.colorType == kGrey || kind.colorType == kRgb || kind.colorType == kPalette;
            // Variant 0 is plain, 1 interlaced and 2 has tRNS; palette at depth 4 gives
            // palette4.png, palette4_interlaced.png and palette4_trns.png.
            for (int variant = 0; variant < (transparentKinds ? 3 : 2); ++variant) {
                PngSpec s = spec(kind.colorType, depth, variant == 1, variant == 2);
                std::string name = std::string(kind.name) + std::to_string(depth) +
                                   (variant == 1 ? "_interlaced" : variant == 2 ? "_trns" : "") + ".png";
                write(name, buildPng(s, patternSamples(s)));
            }
        }
    }
    std::string jpeg = buildJpeg(16, 16, 3, quadrantPixels(3), 50);
    write("colour.jpg", jpeg);
    write("grey.jpg", buildJpeg(16, 16, 1, quadrantPixels(1), 50));
    write("colour_progressive.jpg", buildJpeg(16, 16, 3, quadrantPixels(3), 50, true));
    PngSpec rgba = spec(kRgba, 8, false, false);
    std::string png = buildPng(rgba, patternSamples(rgba));
    // Signature and IHDR take 8 + 25 = 33 bytes, so the cut falls 7 bytes into the next chunk.
    write("cut_png_header.png", png.substr(0, 40));
    // IEND is 12 bytes, so this also removes the last 8 bytes of the chunk before it.
    write("cut_png_data.png", png.substr(0, png.size() - 20));
    write("cut_jpeg.jpg", jpeg.substr(0, jpeg.size() / 2));
    // Sizes that are not whole blocks, each chroma sampling the decoder upsamples.
    write("sampling_444.jpg", jpegWith(13, 7, 3, JCS_RGB, [](auto& c) { sampling(c, 1, 1); }));
    write("sampling_422.jpg", jpegWith(19, 9, 3, JCS_RGB, [](auto& c) { sampling(c, 2, 1); }));
    write("sampling_440.jpg", jpegWith(9, 19, 3, JCS_RGB, [](auto& c) { sampling(c, 1, 2); }));
    // With 4:1 sampling a block group is 32 pixels wide, so width 33 puts a single column into the
    // second one.
    write("sampling_411.jpg", jpegWith(33, 5, 3, JCS_RGB, [](auto& c) { sampling(c, 4, 1); }));
    // The interval counts block groups, so a restart marker follows each one but the last.
    write("restarts.jpg", jpegWith(40, 24, 3, JCS_RGB, [](auto& c) { c.restart_interval = 1; }));
    write("optimised_huffman.jpg", jpegWith(24, 24, 3, JCS_RGB, [](auto& c) { c.optimize_coding = TRUE; }));
    write("arithmetic.jpg", jpegWith(24, 16, 3, JCS_RGB, [](auto& c) { c.arith_code = TRUE; }));
    write("arithmetic_progressive.jpg", jpegWith(16, 16, 1, JCS_GRAYSCALE, [](auto& c) {
              c.arith_code = TRUE;
              jpeg_simple_progression(&c);
          }));
    write("grey_progressive_restarts.jpg", jpegWith(30, 20, 1, JCS_GRAYSCALE, [](auto& c) {
              jpeg_simple_progression(&c);
              c.restart_in_rows = 1;
          }));
    // Stored as RGB, without the colour transform: an Adobe marker says so.
    write("rgb_components.jpg", jpegWith(16, 8, 3, JCS_RGB, [](auto& c) { jpeg_set_colorspace(&c, JCS_RGB); }));
    // Colour spaces the decoder refuses.
    write("cmyk.jpg", jpegWith(8, 8, 4, JCS_CMYK, [](auto&) {}));
    write("ycck.jpg", jpegWith(8, 8, 4, JCS_CMYK, [](auto& c) { jpeg_set_colorspace(&c, JCS_YCCK); }));
    write("huge_declared.jpg", [] {
        std::string file = jpegWith(8, 8, 1, JCS_GRAYSCALE, [](auto&) {});
        // The frame header's height and width (after FFC0, length, precision).
        const size_t frame = file.find("\xff\xc0");
        // Marker, length and precision take 2 + 2 + 1 = 5 bytes, then come height and width with
        // two bytes each, hence 9. Both become 0x7fff, 32767, while the compressed data still
        // covers 8 x 8.
        if (frame != std::string::npos && frame + 9 <= file.size())
            file.replace(frame + 5, 4, "\x7f\xff\x7f\xff");
        return file;
    }());
    write("declares_huge.png", pngDeclaring(8000, 8000));
    return 0;
}
