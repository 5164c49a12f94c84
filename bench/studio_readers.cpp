// Reading a UI document of 200 widgets (each named, tagged, sized, placed,
// tinted, with a linear layout parameter) and a scene document of 200 nodes (each with an
// attribute component of three values), against building the same trees
// with the same calls written out in C++ in the same run: the cost of the
// JSON forms and their checks over the construction itself.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/cocostudio/Components.h"
#include "engine/cocostudio/GUIReader.h"
#include "engine/cocostudio/SceneReader.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutParameter.h"

using namespace cocos2d;

namespace {

// Both documents and both hand-written loops take their length from here, so the compared trees
// keep the same size.
constexpr int kItems = 200;

std::string joined(const std::function<std::string(int)>& item)
{
    std::string list;
    // The comma goes before every item but the first, because JSON allows none after the last.
    // Items a, b and c give a,b,c.
    for (int i = 0; i < kItems; ++i)
        list += (i ? "," : "") + item(i);
    return list;
}

const std::string& uiDocument()
{
    // The text is put together on the first call and the same string is returned afterwards, so
    // later iterations time the reading alone.
    static const std::string text = R"({"widget": {"class": "Layout", "size": [480, 320], "children": [)"
        + joined([](int i) {
              // Item 7 becomes a Widget named t7 with tag 7 at position [7, 5]. These values are
              // repeated in BM_HandWrittenWidgets, and a change to one side must be made to the
              // other or the ratio compares different trees.
              return R"({"class": "Widget", "name": "t)" + std::to_string(i) + R"(", "tag": )" + std::to_string(i)
                  + R"(, "size": [20, 10], "position": [)" + std::to_string(i)
                  + R"(, 5], "color": [10, 20, 30], "layoutParameter": {"type": "linear", "gravity": 2}})";
          })
        + "]}}";
    return text;
}

const std::string& sceneDocument()
{
    // The three values are an integer, a fraction and a string, matching the setInt, setFloat and
    // setString calls in BM_HandWrittenScene. The two have to change together.
    static const std::string text = R"({"root": {"name": "level", "children": [)" + joined([](int i) {
        return R"({"name": "n)" + std::to_string(i) + R"(", "tag": )" + std::to_string(i) + R"(, "position": [)"
            + std::to_string(i)
            + R"(, 5], "components": [{"type": "ComAttribute", )"
            + R"("values": {"hp": 12, "speed": 1.5, "title": "knight"}}]})";
    }) + "]}}";
    return text;
}

void BM_ReadUIDocument(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(cocostudio::GUIReader::getInstance()->widgetFromJsonText(uiDocument(), "bench.json"));
        // Clearing the pool in each iteration frees the autoreleased objects, so trees do not pile
        // up over the run. The cost of freeing is therefore timed, here and in the hand-written
        // versions alike.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

void BM_HandWrittenWidgets(benchmark::State& state)
{
    for (auto _ : state) {
        ui::Layout* root = ui::Layout::create();
        // A widget that ignores its content size takes one of its own instead, so this is switched
        // off before the size is set. The children need the same.
        root->ignoreContentAdaptWithSize(false);
        root->setContentSize(Size(480, 320));
        for (int i = 0; i < kItems; ++i) {
            ui::Widget* widget = ui::Widget::create();
            widget->ignoreContentAdaptWithSize(false);
            widget->setContentSize(Size(20, 10));
            widget->setName("t" + std::to_string(i));
            widget->setTag(i);
            widget->setPosition(Vec2(static_cast<float>(i), 5));
            widget->setColor(Color3B(10, 20, 30));
            auto* parameter = ui::LinearLayoutParameter::create();
            // TOP is the gravity that the document writes as the number 2.
            parameter->setGravity(ui::LinearLayoutParameter::LinearGravity::TOP);
            widget->setLayoutParameter(parameter);
            // The parent keeps its own reference to the child, so the tree holds together until
            // the pool lets go of the root.
            root->addChild(widget);
        }
        benchmark::DoNotOptimize(root);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

void BM_ReadSceneDocument(benchmark::State& state)
{
    for (auto _ : state) {
        // The result is otherwise unused, and DoNotOptimize stops the compiler from treating it as
        // dead.
        benchmark::DoNotOptimize(
            cocostudio::SceneReader::getInstance()->createNodeWithSceneText(sceneDocument(), "bench.json"));
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

void BM_HandWrittenScene(benchmark::State& state)
{
    for (auto _ : state) {
        Node* root = Node::create();
        root->setName("level");
        for (int i = 0; i < kItems; ++i) {
            Node* node = Node::create();
            node->setName("n" + std::to_string(i));
            node->setTag(i);
            node->setPosition(Vec2(static_cast<float>(i), 5));
            // The component is filled in before it joins the node, and the node is complete before
            // it joins the root. Nothing is looked up again afterwards, which keeps this baseline
            // down to the construction calls.
            auto* attribute = cocostudio::ComAttribute::create();
            attribute->setInt("hp", 12);
            attribute->setFloat("speed", 1.5f);
            attribute->setString("title", "knight");
            node->addComponent(attribute);
            root->addChild(node);
        }
        benchmark::DoNotOptimize(root);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// Both sides of a pair get the same settings. The min and max registered here are not among the
// library's own statistics, and main asks for them by name.
#define STUDIO_BENCHMARK(name)                                                                                     \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

STUDIO_BENCHMARK(BM_ReadUIDocument);
STUDIO_BENCHMARK(BM_HandWrittenWidgets);
STUDIO_BENCHMARK(BM_ReadSceneDocument);
STUDIO_BENCHMARK(BM_HandWrittenScene);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The last list names the statistics to use: median comes from the benchmark library once
    // there are repetitions, while min and max exist only through the macro above. The benchmark
    // names must match the functions exactly.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_ReadUIDocument", "BM_HandWrittenWidgets"},
                                  {"BM_ReadSceneDocument", "BM_HandWrittenScene"}},
                                 {"min", "median", "max"});
}
