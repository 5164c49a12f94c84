// Writes the image fuzz seed corpus: a small PNG of each colour type and
// depth, interlaced ones, JPEGs and a few cut files. Run once when the
// fixtures change:  cmake --build build --target make_image_corpus &&
// build/tests/engine/fuzz/make_image_corpus tests/engine/fuzz/image_corpus
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/ImageFixture.h"

using namespace image_fixtures;

namespace {

std::string folder;

void write(const std::string& name, const std::string& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << bytes;
}

PngSpec spec(int colorType, int depth, bool interlaced, bool transparent)
{
    PngSpec s;
    s.width = 5;
    s.height = 3;
    s.colorType = colorType;
    s.depth = depth;
    s.interlaced = interlaced;
    if (colorType == kPalette) {
        for (int i = 0; i < (1 << depth); ++i)
            s.palette.insert(s.palette.end(), {uint8_t(i * 40), uint8_t(255 - i * 9), uint8_t(i * 77)});
        if (transparent)
            s.trns = {0, 128, 255};
        s.trns.resize(std::min(s.trns.size(), size_t(1) << depth));
    } else if (transparent) {
        s.trns.assign(size_t(pngChannels(colorType)) * 2, 0);
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    struct Kind { const char* name; int colorType; int depths[5]; };
    const Kind kinds[] = {{"grey", kGrey, {1, 2, 4, 8, 16}},  {"grey_alpha", kGreyAlpha, {8, 16}},
                          {"palette", kPalette, {1, 2, 4, 8}}, {"rgb", kRgb, {8, 16}},
                          {"rgba", kRgba, {8, 16}}};
    for (const Kind& kind : kinds) {
        for (int depth : kind.depths) {
            if (depth == 0)
                break;
            bool transparentKinds = kind.colorType == kGrey || kind.colorType == kRgb || kind.colorType == kPalette;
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
    write("cut_png_header.png", png.substr(0, 40));
    write("cut_png_data.png", png.substr(0, png.size() - 20));
    write("cut_jpeg.jpg", jpeg.substr(0, jpeg.size() / 2));
    write("declares_huge.png", pngDeclaring(8000, 8000));
    return 0;
}
