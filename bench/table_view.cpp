// A table view's reloadData with its cells answered by Lua functions through
// the script data source (count, size and cell: one Lua call per question),
// against the same table answered by a native data source.
#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include "bindings/ProgramBindings.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/extension/TableView.h"
#include "bindings/ModuleEntries.h"
#include "script/LuaEngine.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;
using namespace cocos2d::extension;

namespace {

// The Lua chunk repeats this count as a literal 1000, and the view and cell sizes as well, so a
// change here must be made there too.
constexpr int kCells = 1000;
// Cells are 40 high, so ten of them fill the height of 400.
const Size kViewSize(100, 400);

class NativeDataSource : public TableViewDataSource
{
public:
    Size tableCellSizeForIndex(TableView*, ssize_t) override { return Size(100, 40); }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t) override
    {
        // A cell that has gone out of use is taken back first, and a new one is made only when the
        // table has none to give. The Lua cell function does the same, so both sides reuse cells
        // alike.
        TableViewCell* cell = table->dequeueCell();
        return cell != nullptr ? cell : TableViewCell::create();
    }
    ssize_t numberOfCellsInTableView(TableView*) override { return kCells; }
};

// The handlers answer the count (8), the size (6) and the cell (7). The size function returns the
// height before the width, 40 and then 100, unlike the native Size(100, 40). The view is a global
// so that luaTableView can fetch it by name.
const char* const kLuaTable = R"lua(
    benchView = cc.TableView:create({width = 100, height = 400})
    benchView:setDirection(1)
    benchView:registerScriptHandler(function() return 1000 end, 8)
    benchView:registerScriptHandler(function() return 40, 100 end, 6)
    benchView:registerScriptHandler(function(t) return t:dequeueCell() or cc.TableViewCell:new() end, 7)
)lua";

TableView* luaTableView()
{
    // The setup runs once, and its result is kept even when it is null, so a failed chunk is not
    // tried again in later repetitions.
    static TableView* view = [] {
        Director::getInstance();
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        LuaEngine* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        lua_State* L = engine->getLuaStack()->getLuaState();
        // The extension types must be registered before the chunk runs, since its first line
        // already needs cc.TableView.
        lua_module_register_extension(L);
        // A non-zero result means the chunk failed to compile or run. The cast gives this return
        // the same type as the last one, which a lambda with a deduced return type requires.
        if (luaL_dostring(L, kLuaTable) != 0)
            return static_cast<TableView*>(nullptr);
        lua_getglobal(L, "benchView");
        auto* table = static_cast<TableView*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        if (table != nullptr)
            table->retain(); // for the whole run
        return table;
    }();
    return view;
}

void BM_NativeDataSourceReload(benchmark::State& state)
{
    // The source lives on the stack and the view refers to it, so the view has to be gone before
    // this function returns. The release and the pool's clear at the end see to that.
    NativeDataSource source;
    TableView* view = TableView::create(&source, kViewSize);
    view->retain();
    // The same direction as setDirection(1) in the Lua chunk.
    view->setDirection(ScrollView::Direction::VERTICAL);
    for (auto _ : state) {
        view->reloadData();
        benchmark::DoNotOptimize(view->getUsedCellCount());
    }
    view->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_LuaDataSourceReload(benchmark::State& state)
{
    // The engine and the view are made before the loop, so their cost stays out of the timing. The
    // view is not released at the end, because later repetitions get the same pointer.
    TableView* view = luaTableView();
    if (view == nullptr) {
        state.SkipWithError("the Lua table view was not made");
        return;
    }
    for (auto _ : state) {
        view->reloadData();
        benchmark::DoNotOptimize(view->getUsedCellCount());
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
}

#define ORVANE_TABLE_BENCHMARK(name)                                                                          \
    BENCHMARK(name)                                                                                           \
        ->Unit(benchmark::kMicrosecond)                                                                       \
        ->MinTime(0.2)                                                                                        \
        ->Repetitions(9)                                                                                      \
        ->ComputeStatistics("min", bench::fastest)                                                            \
        ->ComputeStatistics("max", bench::slowest)                                                            \
        ->ReportAggregatesOnly(true)
ORVANE_TABLE_BENCHMARK(BM_NativeDataSourceReload);
ORVANE_TABLE_BENCHMARK(BM_LuaDataSourceReload);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    setLogSink([](const std::string&) {});
    // The Lua table comes first and the native one is its baseline.
    return bench::runInterleaved(argc, argv, {{"BM_LuaDataSourceReload", "BM_NativeDataSourceReload"}});
}
