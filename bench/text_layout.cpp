// Text layout cost: laying out 1 000 strings of 20 Chinese characters each
// with a warm atlas and turning their letters into glyph quads, against
// writing the same quads from a prepared letter array in the same run. The
// first use of a new font size (a face, an atlas, 20 glyphs rendered) is
// measured on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontLookup.h"
#include "engine/text/TextLayout.h"

using namespace cocos2d;

namespace {

constexpr int kStrings = 1000;
constexpr int kLength = 20;
constexpr float kFontSize = 24;

// What a label sends to the renderer per letter: four corners with texture coordinates.
struct Vertex
{
    float x, y, u, v;
};

const std::string& faceFile()
{
    static const std::string face = text::FontLookup::findForCharacter("", U'你').path;
    return face;
}

// 1 000 different strings over the 500 characters from U+4E00.
std::vector<std::u32string> strings()
{
    std::vector<std::u32string> all(kStrings);
    for (int s = 0; s < kStrings; ++s)
        for (int i = 0; i < kLength; ++i)
            all[static_cast<size_t>(s)] += static_cast<char32_t>(0x4E00 + (s * 7 + i * 13) % 500);
    return all;
}

// Writes the visible letters' quads from `out` on; returns the end.
Vertex* emitQuads(const std::vector<LetterRecord>& letters, Vertex* out)
{
    for (const LetterRecord& letter : letters) {
        if (!letter.visible)
            continue;
        const float x = letter.position.x, y = letter.position.y;
        const float w = letter.size.width, h = letter.size.height;
        const float u = letter.rectInPage.origin.x, v = letter.rectInPage.origin.y;
        const float uw = letter.rectInPage.size.width, vh = letter.rectInPage.size.height;
        *out++ = {x, y, u, v + vh};
        *out++ = {x + w, y, u + uw, v + vh};
        *out++ = {x, y + h, u, v};
        *out++ = {x + w, y + h, u + uw, v};
    }
    return out;
}

struct Warm
{
    std::vector<std::u32string> texts = strings();
    std::vector<std::unique_ptr<TextLayout>> layouts;
    std::vector<std::vector<LetterRecord>> prepared;

    Warm()
    {
        TextLayoutSettings settings;
        settings.dimensions = Size(200, 0); // 8 characters a line: every string wraps
        settings.hAlignment = TextHAlignment::CENTER;
        for (const std::u32string& text : texts) {
            auto layout = std::make_unique<TextLayout>();
            layout->setFontAtlas(FontAtlasCache::getFontAtlasTTF(faceFile(), kFontSize));
            layout->setSettings(settings);
            layout->setText(text);
            layout->layout(); // warms the atlas
            prepared.push_back(layout->getLetters());
            layouts.push_back(std::move(layout));
        }
    }
};

Warm& warm()
{
    static Warm* instance = new Warm(); // lives to the end of the run
    return *instance;
}

void BM_LayoutWarmAtlas(benchmark::State& state)
{
    Warm& w = warm();
    std::vector<Vertex> vertices(kStrings * kLength * 4);
    for (auto _ : state) {
        Vertex* out = vertices.data();
        for (size_t i = 0; i < w.layouts.size(); ++i) {
            TextLayout& layout = *w.layouts[i];
            layout.setText(w.texts[i]);
            layout.layout();
            out = emitQuads(layout.getLetters(), out);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void BM_PreparedLetterArray(benchmark::State& state)
{
    Warm& w = warm();
    std::vector<Vertex> vertices(kStrings * kLength * 4);
    for (auto _ : state) {
        Vertex* out = vertices.data();
        for (const std::vector<LetterRecord>& letters : w.prepared)
            out = emitQuads(letters, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}

// A size never used before on every iteration: face, atlas, 20 glyphs.
void BM_FirstUseOfNewFontSize(benchmark::State& state)
{
    static int next = 0;
    const std::u32string text = strings()[0];
    for (auto _ : state) {
        const float size = 12 + static_cast<float>(next++ % 4000) / 100; // 12 .. 52 px in steps of 0.01
        TextLayout layout;
        layout.setFontAtlas(FontAtlasCache::getFontAtlasTTF(faceFile(), size));
        layout.setText(text);
        layout.layout();
        benchmark::DoNotOptimize(layout.getLetters().data());
        layout.setFontAtlas(nullptr);
        state.PauseTiming();
        PoolManager::getInstance()->getCurrentPool()->clear(); // the font goes with its atlas
        state.ResumeTiming();
    }
}

// One string laid out again with its warm atlas: the scale for the first use.
void BM_LayoutOneStringWarm(benchmark::State& state)
{
    TextLayout& layout = *warm().layouts[0];
    for (auto _ : state) {
        layout.setText(warm().texts[0]);
        layout.layout();
        benchmark::DoNotOptimize(layout.getLetters().data());
    }
}

double slowest(const std::vector<double>& times)
{
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

#define TEXT_BENCHMARK(name)                                                                                    \
    BENCHMARK(name)                                                                                            \
        ->Repetitions(9)                                                                                       \
        ->ComputeStatistics("min", bench::fastest)                                                             \
        ->ComputeStatistics("max", slowest)                                                                    \
        ->ReportAggregatesOnly(true)
TEXT_BENCHMARK(BM_PreparedLetterArray)->Unit(benchmark::kMicrosecond);
TEXT_BENCHMARK(BM_LayoutWarmAtlas)->Unit(benchmark::kMicrosecond);
TEXT_BENCHMARK(BM_LayoutOneStringWarm)->Unit(benchmark::kMicrosecond);
TEXT_BENCHMARK(BM_FirstUseOfNewFontSize)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    return bench::runInterleaved(argc, argv,
                                 {{"BM_LayoutWarmAtlas", "BM_PreparedLetterArray"},
                                  {"BM_FirstUseOfNewFontSize", "BM_LayoutOneStringWarm"}});
}
