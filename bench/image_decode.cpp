// Decoding a 1024 x 1024 RGBA PNG through Image (with and without
// premultiplied alpha) against libpng's simplified API reading the same file
// into an RGBA buffer, in the same run. Ratios are printed after the runs.

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/Image.h"

namespace {

// Every channel formula below is fitted to this side: x / 4 tops out at 1023 / 4 = 255. A larger
// side would make the gradients wrap round in a byte.
constexpr int kSide = 1024;

// Smooth gradients with a little noise and varied alpha: compresses about as
// well as game art does.
const std::vector<unsigned char>& pngFile()
{
    // Built on the first call and kept until exit. The benchmarks fetch it before their timed
    // loops, so the encoding is not measured, and all three decode the same bytes.
    static const std::vector<unsigned char> file = [] {
        std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
        uint32_t noise = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // A fixed seed and arithmetic modulo 2^32 give the same pixels in every run. The
                // noise is taken from bits 16 and 17 because the lowest bits of such a generator
                // repeat after a few steps.
                noise = noise * 1103515245u + 12345u;
                unsigned char* p = &pixels[(size_t(y) * kSide + x) * 4];
                p[0] = static_cast<unsigned char>(x / 4 + ((noise >> 16) & 3));
                p[1] = static_cast<unsigned char>(y / 4);
                p[2] = static_cast<unsigned char>((x + y) / 8);
                // Tiles of 64 pixels alternate between opaque and a ramp. At y = 0, x = 64 gives
                // tile sum 1 and alpha 255, while x = 128 gives sum 2 and alpha 32.
                p[3] = static_cast<unsigned char>(((x / 64 + y / 64) & 1) ? 255 : x / 4);
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kSide;
        image.height = kSide;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // This is a macro, so image and size are passed without an address. It stores the needed
        // size in size; the zero stride means tightly packed rows.
        png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
        std::vector<unsigned char> out(size);
        png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return file;
}

void decodeThroughImage(benchmark::State& state, bool premultiply)
{
    const std::vector<unsigned char>& file = pngFile();
    // The switch is static, shared by all images, so it is set before the loop and put back to
    // true after it.
    cocos2d::Image::setPNGPremultipliedAlphaEnabled(premultiply);
    for (auto _ : state) {
        // A new Image for each pass keeps its construction and destruction in the time, as the
        // baseline has its malloc and free.
        cocos2d::Image image;
        if (!image.initWithImageData(file.data(), ssize_t(file.size())))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.getData());
    }
    cocos2d::Image::setPNGPremultipliedAlphaEnabled(true);
}

void BM_ImagePremultiplied(benchmark::State& state) { decodeThroughImage(state, true); }
void BM_ImageStraight(benchmark::State& state) { decodeThroughImage(state, false); }

// The baseline: libpng's simplified API, straight into a fresh RGBA buffer.
void BM_LibpngSimplified(benchmark::State& state)
{
    const std::vector<unsigned char>& file = pngFile();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            state.SkipWithError("begin failed");
            break;
        }
        // Begin fills in the file's own format, so RGBA must be requested after it and before
        // PNG_IMAGE_SIZE, which depends on the format: 1024 * 1024 * 4 = 4194304 bytes.
        image.format = PNG_FORMAT_RGBA;
        auto* pixels = static_cast<unsigned char*>(std::malloc(PNG_IMAGE_SIZE(image)));
        if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr))
            state.SkipWithError("finish failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

#define ORVANE_IMAGE_BENCHMARK(name)                                                                          \
    BENCHMARK(name)                                                                                           \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->MinTime(0.05)                                                                                       \
        ->Repetitions(15)                                                                                     \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }) \
        ->ReportAggregatesOnly(true)
ORVANE_IMAGE_BENCHMARK(BM_LibpngSimplified);
ORVANE_IMAGE_BENCHMARK(BM_ImageStraight);
ORVANE_IMAGE_BENCHMARK(BM_ImagePremultiplied);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    cocos2d::setLogSink([](const std::string&) {});
    // The names must match the registered functions. Both Image variants are compared with the one
    // baseline.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_ImageStraight", "BM_LibpngSimplified"},
                                  {"BM_ImagePremultiplied", "BM_LibpngSimplified"}});
}
