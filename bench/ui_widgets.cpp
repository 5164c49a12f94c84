// Resizing nine-slice renderers: 1,000 nine-slice sprites each given a new
// preferred size and rebuilt (16 vertices, 54 indices), against 1,000 plain
// sprites each given a new texture rectangle (one quad rebuilt).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/ui/UIScale9Sprite.h"

using namespace cocos2d;

namespace {

// Times one pass over a large set of sprites whose width changes, nine-slice against plain. Both
// benchmarks build their sprites around one shared opaque white texture, then give the whole set a
// new width in each timed pass, so there is fresh geometry to compute. Setup and teardown stay
// outside the timed loop. No main loop runs here, so each benchmark clears the autorelease pool
// itself after releasing its own references.
constexpr int kSprites = 1000;

// The caller owns the one reference that new gives and has to release it.
Texture2D* makeTexture()
{
    std::vector<unsigned char> pixels(32 * 32 * 4, 255);
    auto* texture = new Texture2D();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, 32,
                          32, Size(32, 32));
    return texture;
}

void BM_PlainSpritesRetextured(benchmark::State& state)
{
    Texture2D* texture = makeTexture();
    std::vector<Sprite*> sprites;
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        // createWithTexture returns an autoreleased sprite; this extra reference keeps the pointer
        // in the vector valid until the release loop.
        sprite->retain();
        sprites.push_back(sprite);
    }
    int frame = 0;
    for (auto _ : state) {
        // Widths run from 16 to 31 and start over, so each pass differs from the one before and
        // stays within the 32-pixel texture.
        const float w = static_cast<float>(16 + frame++ % 16);
        for (Sprite* sprite : sprites)
            sprite->setTextureRect(Rect(0, 0, w, 32));
        benchmark::DoNotOptimize(sprites.front()->getQuad());
    }
    for (Sprite* sprite : sprites)
        sprite->release();
    texture->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_NineSliceSpritesResized(benchmark::State& state)
{
    Texture2D* texture = makeTexture();
    std::vector<ui::Scale9Sprite*> sprites;
    for (int i = 0; i < kSprites; ++i) {
        auto* sprite = new ui::Scale9Sprite();
        // The 16 by 16 middle leaves borders of 8 pixels (8 + 16 + 8 = 32). The vector holds the
        // reference from new, so no retain is needed.
        sprite->init(Sprite::createWithTexture(texture), Rect(0, 0, 32, 32), Rect(8, 8, 16, 16));
        sprites.push_back(sprite);
    }
    int frame = 0;
    for (auto _ : state) {
        // Runs from 100 to 149, wider than the 32-pixel source, so the middle is always stretched.
        const float w = static_cast<float>(100 + frame++ % 50);
        for (ui::Scale9Sprite* sprite : sprites) {
            sprite->setPreferredSize(Size(w, 40));
            sprite->updateVertices();
        }
        benchmark::DoNotOptimize(sprites.front()->getVertices());
    }
    for (ui::Scale9Sprite* sprite : sprites)
        sprite->release();
    texture->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

#define ORVANE_UI_BENCHMARK(name)                                                                             \
    BENCHMARK(name)                                                                                           \
        ->Unit(benchmark::kMicrosecond)                                                                       \
        ->MinTime(0.2)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", bench::slowest)                                                            \
        ->ReportAggregatesOnly(true)
ORVANE_UI_BENCHMARK(BM_PlainSpritesRetextured);
ORVANE_UI_BENCHMARK(BM_NineSliceSpritesResized);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    setLogSink([](const std::string&) {});
    return bench::runInterleaved(argc, argv, {{"BM_NineSliceSpritesResized", "BM_PlainSpritesRetextured"}});
}
