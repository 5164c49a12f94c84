// Loading the scene-loader tests' layout (a panel with a button, a text and
// a sprite, and the button's timeline) into its node tree from the JSON text
// and from its binary form, against RapidJSON parsing the same JSON text
// alone, and against building the same tree with the same calls written out
// in C++, in the same run: what the tree walk and its checks cost over the
// parse, and over the node construction (labels, textures) itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/CSLoader.h"
#include "engine/cocostudio/NodeTreeBinary.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIText.h"
#include "support/LayoutFixture.h"
#include "support/TempDir.h"

using namespace cocos2d;

namespace {

// The fixture's pictures, in a folder that the loader's JSON path names.
struct Fixture
{
    // Prepares what the benchmarks share: the two pictures on disk, the loader pointed at their
    // folder, and the binary form. The binary is encoded from the parsed JSON text, so both inputs
    // describe the same tree.
    Fixture()
    {
        for (const auto& [name, width, height] : {std::tuple{"box.png", 12, 12}, std::tuple{"bar.png", 40, 8}}) {
            // Four bytes for each pixel, all set to 200, alpha included: 12 * 12 * 4 = 576 bytes
            // for the box and 40 * 8 * 4 = 1280 for the bar.
            std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4), 200);
            auto* image = new Image();
            image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8);
            image->saveToFile(folder.file(name), false);
            image->release();
        }
        loader.setJsonPath(folder.path());
        rapidjson::Document parsed;
        parseJson(parsed, json);
        encodeNodeTreeBinary(parsed, &binary);
    }

    // Members are initialized before the constructor's body runs, so the folder, the loader and
    // the JSON text are ready there; only the binary is still empty and is filled last.
    TempDir folder;
    CSLoader loader;
    const std::string json = layout_fixture::panelDocument();
    std::string binary;
};

// Built on first use and shared until the program ends. The benchmarks reach for it before their
// timed loops, so writing the pictures and encoding the binary is not measured.
Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

// Both forms go through the same loader call; only the content passed in differs, so the two
// loading benchmarks share everything else.
void load(benchmark::State& state, const std::string& content)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        Node* root = f.loader.loadNodeWithContent(content);
        // A null root marks the benchmark as failed, so a load that built nothing cannot pass for
        // a fast one.
        if (!root)
            state.SkipWithError("the fixture did not load");
        benchmark::DoNotOptimize(root);
        // Frees the tree within the iteration that built it. The hand-built variant does the same,
        // so both sides pay for destruction.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

void BM_LoadFixtureJson(benchmark::State& state)
{
    load(state, fixture().json);
}

void BM_LoadFixtureBinary(benchmark::State& state)
{
    load(state, fixture().binary);
}

void BM_ParseJsonOnly(benchmark::State& state)
{
    const std::string& json = fixture().json;
    for (auto _ : state) {
        // A new document for each iteration puts the allocation and release of the parsed tree
        // into the timing, and nothing from the previous parse is reused.
        rapidjson::Document document;
        benchmark::DoNotOptimize(parseJson(document, json).IsError());
    }
}

void BM_HandBuiltTree(benchmark::State& state)
{
    using cocostudio::timeline::ActionTimelineData;
    // The paths are made once, so the loop does not time the joining of folder and file name.
    const std::string box = fixture().folder.file("box.png"), bar = fixture().folder.file("bar.png");
    for (auto _ : state) {
        auto* panel = ui::Layout::create();
        panel->setName("panel");
        panel->setTag(1);
        panel->setActionTag(100);
        // The number given as action tag, here 100, goes into the timeline data as well. The
        // badge, a plain sprite, gets only the timeline data, with 103.
        panel->setUserObject(ActionTimelineData::create(100));
        panel->ignoreContentAdaptWithSize(false);
        panel->setContentSize(Size(200, 120));
        panel->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        panel->setBackGroundColor(Color3B(10, 20, 30));
        panel->setTouchEnabled(true);

        auto* button = ui::Button::create();
        button->setName("start");
        button->setTag(2);
        button->setActionTag(101);
        button->setUserObject(ActionTimelineData::create(101));
        button->setPosition(Vec2(40, 30));
        button->loadTextureNormal(box);
        button->setTitleText("Start");
        button->setTitleFontSize(14);
        // A widget that adapts to its content takes its size from the picture and title. Adapting
        // is switched off first so that the 60 by 24 set next holds, rather than the 12 by 12 of
        // the box picture.
        button->ignoreContentAdaptWithSize(false);
        button->setContentSize(Size(60, 24));
        button->setTouchEnabled(true);
        button->setCallbackName("onStart");
        button->setCallbackType("Click");
        panel->addChild(button);

        auto* title = ui::Text::create();
        title->setName("title");
        title->setTag(3);
        title->setActionTag(102);
        title->setUserObject(ActionTimelineData::create(102));
        title->setPosition(Vec2(100, 100));
        title->setString("Welcome");
        title->setFontSize(18);
        title->setTextColor(Color4B(255, 200, 0, 255));
        panel->addChild(title);

        auto* badge = Sprite::create();
        badge->setName("badge");
        badge->setTag(4);
        badge->setUserObject(ActionTimelineData::create(103));
        badge->setPosition(Vec2(170, 60));
        badge->initWithFile(bar);
        badge->setScale(2);
        badge->setRotation(30);
        badge->setOpacity(128);
        // The order is set before addChild, which takes it over from the child. With 5 the badge
        // is drawn above its siblings, which keep the default 0.
        badge->setLocalZOrder(5);
        panel->addChild(badge);

        benchmark::DoNotOptimize(panel);
        // The panel retains its children, and nothing but the pool holds the panel, so clearing
        // the pool destroys the whole tree.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

#define CSLOADER_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

CSLOADER_BENCHMARK(BM_LoadFixtureJson);
CSLOADER_BENCHMARK(BM_LoadFixtureBinary);
CSLOADER_BENCHMARK(BM_ParseJsonOnly);
CSLOADER_BENCHMARK(BM_HandBuiltTree);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The sink drops its text, so messages logged while loading do not mix with the benchmark's
    // output.
    setLogSink([](const std::string&) {});
    // Each loading benchmark appears twice, once against the parse and once against the hand-built
    // tree. The binary load is also compared with parsing the JSON text. Of the statistics named
    // at the end, "min" and "max" come from the macro above and "median" from the library.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_LoadFixtureJson", "BM_ParseJsonOnly"},
                                  {"BM_LoadFixtureBinary", "BM_ParseJsonOnly"},
                                  {"BM_LoadFixtureJson", "BM_HandBuiltTree"},
                                  {"BM_LoadFixtureBinary", "BM_HandBuiltTree"}},
                                 {"min", "median", "max"});
}
