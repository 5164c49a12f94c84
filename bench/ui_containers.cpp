// Laying out containers: a vertical box of 200 widgets with linear layout
// parameters, and a list view of 200 items refreshed, against the least the
// same result needs (200 positions computed and set by hand).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutParameter.h"
#include "engine/ui/UIListView.h"

using namespace cocos2d;

namespace {

// Fills a container with 200 identical widgets, then times nothing but repeated repositioning of
// them. Each case alternates one input between two values, the top edge, the box height or the
// item margin, so that successive iterations have new positions to work out. All three take their
// widgets from makeWidget, and both container cases are compared with the same hand-set baseline.
// Each case holds its own reference to the container while it runs and empties the autorelease
// pool at the end, so its objects do not pile up for the next one.
constexpr int kWidgets = 200;

// The vertical margins of 1 above and below make a widget of height 8 take up 10, so 200 of them
// exactly fill a height of 2000. The result is autoreleased and lives on through the parent it is
// added to.
ui::Widget* makeWidget(float height)
{
    ui::Widget* widget = ui::Widget::create();
    widget->setContentSize(Size(50, height));
    auto* parameter = ui::LinearLayoutParameter::create();
    parameter->setMargin(ui::Margin(2, 1, 2, 1));
    parameter->setGravity(ui::LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL);
    widget->setLayoutParameter(parameter);
    return widget;
}

void BM_PositionsSetByHand(benchmark::State& state)
{
    ui::Layout* layout = ui::Layout::create();
    layout->retain();
    layout->setContentSize(Size(100, 2000));
    for (int i = 0; i < kWidgets; ++i)
        layout->addChild(makeWidget(8));
    int frame = 0;
    for (auto _ : state) {
        float top = 2000.0f - static_cast<float>(frame++ % 2);
        for (Node* child : layout->getChildren()) {
            // A widget is placed by its centre: 5 below the top of its slot is the margin of 1
            // plus half the height of 8, and 50 is the middle of the 100 wide layout. With top at
            // 2000 the first child lands at 1995 and the last at 5.
            child->setPosition(Vec2(50.0f, top - 5.0f));
            top -= 10.0f;
        }
        benchmark::DoNotOptimize(layout->getChildren().back()->getPosition());
    }
    // Drops the reference taken by retain above; the pool still holds those from the create calls,
    // so the objects are freed only once it is cleared.
    layout->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_VBoxLayout(benchmark::State& state)
{
    ui::VBox* box = ui::VBox::create(Size(100, 2000));
    box->retain();
    for (int i = 0; i < kWidgets; ++i)
        box->addChild(makeWidget(8));
    int frame = 0;
    for (auto _ : state) {
        // Heights alternate between 2000 and 1999, which shifts the top edge that the children are
        // stacked from. The new size has to be set before the layout is forced, or the pass would
        // work with the old one.
        box->setContentSize(Size(100, 2000.0f - static_cast<float>(frame++ % 2)));
        box->forceDoLayout();
        // Reading the last child keeps the result in use, and in a vertical stack its place
        // depends on all the widgets before it.
        benchmark::DoNotOptimize(box->getChildren().back()->getPosition());
    }
    box->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_ListViewRefresh(benchmark::State& state)
{
    ui::ListView* list = ui::ListView::create();
    list->retain();
    // With items 8 high and a margin of 2, about 30 of the 200 fit into this height.
    list->setContentSize(Size(100, 300));
    list->setItemsMargin(2);
    for (int i = 0; i < kWidgets; ++i)
        list->pushBackCustomItem(makeWidget(8));
    int frame = 0;
    for (auto _ : state) {
        list->setItemsMargin(static_cast<float>(2 + frame++ % 2)); // every item moves
        list->refreshView();
        benchmark::DoNotOptimize(list->getItems().back()->getPosition());
    }
    list->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// Every repetition runs for at least 0.2 seconds, and only the aggregates over the nine are
// reported, not the single runs.
#define ORVANE_UI_BENCHMARK(name)                                                                             \
    BENCHMARK(name)                                                                                           \
        ->Unit(benchmark::kMicrosecond)                                                                       \
        ->MinTime(0.2)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", bench::slowest)                                                            \
        ->ReportAggregatesOnly(true)
ORVANE_UI_BENCHMARK(BM_PositionsSetByHand);
ORVANE_UI_BENCHMARK(BM_VBoxLayout);
ORVANE_UI_BENCHMARK(BM_ListViewRefresh);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The empty sink discards the messages it is handed, which keeps log text out of the
    // benchmark's output.
    setLogSink([](const std::string&) {});
    return bench::runInterleaved(argc, argv,
                                 {{"BM_VBoxLayout", "BM_PositionsSetByHand"},
                                  {"BM_ListViewRefresh", "BM_PositionsSetByHand"}});
}
