// 2 000 moving sprites drawn through one shared filter (a brightness filter
// and a hue filter, FilteredSpriteWithOne), against the same sprites drawn
// with the engine's sprite program in the same run: what a filter adds to a
// frame. Ratios compare times per frame.
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "BenchGL.h"
#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "engine/extension/filters/Filters.h"

using namespace cocos2d;
using namespace cocos2d::extension;

namespace {

constexpr int kSprites = 2000;
constexpr int kWidth = 480, kHeight = 320;

// The first call sets up the view and then the texture, in that order because the upload needs a
// GL context. Later calls return the same pointer, and the reference from new is held for the rest
// of the program.
Texture2D* texture()
{
    static Texture2D* made = [] {
        Director* director = Director::getInstance();
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight)));
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(16 * 16 * 4);
        // The product wraps at 256, which gives uneven bytes: index 8 gives 232, index 9 gives 261
        // - 256 = 5.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 29);
        auto* t = new Texture2D();
        t->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, 16, 16,
                        Size(16, 16));
        director->getOpenGLView()->beginFrame();
        return t;
    }();
    return made;
}

// Moves every sprite a little each frame and draws the scene.
void runScene(benchmark::State& state, const std::function<Sprite*()>& make)
{
    // Called ahead of the check so that the view exists by then. With no GL the function returns
    // before a scene or sprite is made.
    Texture2D* t = texture();
    if (!bench::haveGL(state))
        return;
    Scene* scene = Scene::create();
    // Holds the autoreleased scene until the release after the loop. The vector below keeps bare
    // pointers, good only while the scene owns its children.
    scene->retain();
    std::vector<Sprite*> sprites;
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = make();
        sprite->setTexture(t);
        scene->addChild(sprite);
        sprites.push_back(sprite);
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    long frame = 0;
    for (auto _ : state) {
        // Steps from -4 to 3 and starts over: frame 7 gives 3, frame 8 gives -4 again, so sprites
        // move each frame but never drift.
        const float d = static_cast<float>(frame++ % 8) - 4.0f;
        // Sprite 100 gets x = 700 % 448 + 16 = 268, plus d, and y = 1300 % 288 + 16 = 164.
        for (int i = 0; i < kSprites; ++i)
            sprites[i]->setPosition(static_cast<float>(i * 7 % (kWidth - 32) + 16) + d,
                                    static_cast<float>(i * 13 % (kHeight - 32) + 16));
        scene->render(renderer);
        // Waits until GL has carried out the frame's commands; without it an iteration could end
        // with drawing still pending and its cost left out.
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    scene->release();
    // No main loop empties the pool here, so the autoreleased objects of this run are dropped by
    // hand and do not pile up over the repetitions.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_PlainSprites(benchmark::State& state)
{
    runScene(state, [] { return Sprite::createWithTexture(texture()); });
}

// All sprites of a run share the one filter. The lambda captures only the pointer, so the caller
// must hold a reference until runScene returns.
template <class F>
void filtered(benchmark::State& state, F* filter)
{
    runScene(state, [filter] {
        FilteredSpriteWithOne* sprite = FilteredSpriteWithOne::createWithTexture(texture());
        sprite->setFilter(filter);
        return sprite;
    });
}

void BM_BrightnessFilteredSprites(benchmark::State& state)
{
    // Makes sure the view is set up before the filter is created.
    texture();
    BrightnessFilter* filter = BrightnessFilter::create(0.2f);
    // runScene clears the autorelease pool at its end, which drops the reference create() left
    // there; this one keeps the filter valid until the release below.
    filter->retain();
    filtered(state, filter);
    filter->release();
}

void BM_HueFilteredSprites(benchmark::State& state)
{
    texture();
    HueFilter* filter = HueFilter::create(90);
    filter->retain();
    filtered(state, filter);
    filter->release();
}

#define ORVANE_FILTERS_BENCHMARK(name)                                                                        \
    BENCHMARK(name)                                                                                           \
        ->MeasureProcessCPUTime()                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime()                                                                                       \
        ->MinTime(0.2)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", bench::slowest)                                                            \
        ->ReportAggregatesOnly(true)
ORVANE_FILTERS_BENCHMARK(BM_PlainSprites);
ORVANE_FILTERS_BENCHMARK(BM_BrightnessFilteredSprites);
ORVANE_FILTERS_BENCHMARK(BM_HueFilteredSprites);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    setLogSink([](const std::string&) {});
    // In each pair the filtered run comes first and its baseline second. The strings repeat the
    // function names, so a renamed benchmark must be renamed here too.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_BrightnessFilteredSprites", "BM_PlainSprites"},
                                  {"BM_HueFilteredSprites", "BM_PlainSprites"}});
}
